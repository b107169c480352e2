/*
 * Encodes a file's type, creator and resource fork as RBL text held in memory. EncodeFile reads
 * these from disk and hands them to Encode. Encode builds the resource table, writes the fixed
 * header, then a "#" line and a resource line per entry, and keeps the text only when every step
 * succeeded.
 */
#include "macformats/RBLWriter.h"

#include "foundation/Log.h"
#include "macformats/RBLCodec.h"
#include "macformats/RBLResourceTable.h"
#include "platform/MacFiles.h"
#include "platform/ResourceFile.h"

#include <cstdio>
#include <vector>

bool CRBLWriter::EncodeFile(FSSpec const& file)
{
    // Cleared first, so any failure leaves Text() empty.
    mText.clear();
    FInfo info;
    OSErr err = FSpGetFInfo(file, &info);
    if (err != noErr) {
        GLogPrintf(kLogError, "Failed to get finder info of \xD2%s\xD3. [error = %ld]", Shown(), long(err));
        return false;
    }
    CResourceFile fork;
    if (FSpReadResourceFile(file, fork) != noErr) {
        GLogPrintf(kLogError, "Failed to open resource fork of \xD2%s\xD3.", Shown());
        return false;
    }
    return Encode(info.fdType, info.fdCreator, fork);
}

bool CRBLWriter::Encode(OSType type, OSType creator, CResourceFile const& fork)
{
    mText.clear();
    std::vector<SResourceInfo> table;
    uint64_t total = 0;
    long err = BuildResourceTable(kRBLCodeBase, fork, table, total);
    if (err != 0) {
        GLogPrintf(kLogError, "Failed to scan resource fork of \xD2%s\xD3 [error = %ld].", Shown(), err);
        return false;
    }
    // The size is known before encoding. For example, two resources with lines of 30 and 50 bytes
    // give 43 + 4 + 80 = 127.
    uint64_t const length = kRBLHeaderLength + 2 * uint64_t(table.size()) + total;
    std::string text;
    text.reserve(length);
    char line[32];
    text += kRBLMagic;
    text += "#\n";
    // This line is 10 bytes. With the 9-byte magic, the 2-byte "#\n" and the 22-byte type and
    // creator line, the header comes to 43.
    std::snprintf(line, sizeof line, "*VER:%04lu\n", 0ul);
    text += line;
    std::snprintf(line, sizeof line, "%s%08x:%08x\n", "*TC:", unsigned(type), unsigned(creator));
    text += line;
    if (!FW_CHECK(text.size() == kRBLHeaderLength))
        return false;

    for (auto const& info : table) {
        text += "#\n";
        ERBLEncodeResult result = EncodeResource(kRBLCodeBase, fork, info, text);
        // kSizeChanged sends the user to check the file; every other result is logged as out of
        // memory.
        if (result != ERBLEncodeResult::kEncoded) {
            auto chars = TypeChars(info.mType);
            if (result == ERBLEncodeResult::kSizeChanged)
                GLogPrintf(kLogError, "Failed to encode resource (%s,%hd). Please check file \xD2%s\xD3.", chars.text,
                           info.mIndex, Shown());
            else
                GLogPrintf(kLogError, "Failed to encode resource (%s,%hd) of \xD2%s\xD3. Out of memory.", chars.text,
                           info.mIndex, Shown());
            return false;
        }
    }
    if (!FW_CHECK(text.size() == length))
        return false;
    mText = std::move(text);
    return true;
}
