#pragma once
// CBozo<LINEINFO>: a line document, an append-only list of short lines that
// holds the output of a command (diff, log, annotation, a file's conflicts)
// so that a window can show it later without asking the server again.
//
// Each line is a length-prefixed string (at most 255 bytes) in one text
// block, and a LINEINFO record (LineInfo.h) in one record block that points
// at it. The blocks grow in fixed steps of 1000 records and 4000 bytes; those
// are the counts the document shows (NumAllocatedLines, TextSize), while the
// storage underneath grows geometrically, so appending stays amortised
// constant however long the document gets. The text block is grown before a
// line is written so that one maximal line always fits, and never past the
// record's offset range: a document that would pass it throws memFullErr like
// any growth failure, and the caller abandons it.
//
// Growth may move the blocks; callers that hold addresses from LineText or
// LineInfo pin the document with StBozoLocker. Growth that would have to move
// pinned storage throws memFullErr.
//
// A document is filled on one thread, finished, saved once (Save) and deleted;
// a window later loads it (Load). Failures throw CBozoError.
//
// Documents with data of their own (the log's blocks, the annotation's
// revisions) save it behind the common part (SaveExtra) and read it back from
// there (LoadExtra); the common part's header tells where it ends.

#include "documents/BozoFile.h"
#include "documents/GrowBlock.h"
#include "documents/LineInfo.h"
#include "documents/LockableBozo.h"
#include "foundation/String.h"
#include "foundation/Log.h"
#include "platform/MacFiles.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

template <class LINEINFO>
class CBozo : public CLockableBozo {
public:
    static constexpr uint32_t kLineStep = 1000;
    static constexpr uint32_t kTextStep = 4000;
    static constexpr uint32_t kMaxLineLength = 255;

    // An empty document saving to `saveSpec` (none when null or unnamed).
    CBozo(unsigned short tabWidth, FSSpec const* saveSpec);
    ~CBozo() override = default;
    CBozo(CBozo const&) = delete;
    CBozo& operator=(CBozo const&) = delete;

    bool Lock() override;
    void Unlock() override;
    void SaveSelf(int16_t refNum) override;
    void LoadSelf(int16_t refNum) override;
    void Finish() override {}
    void Clear() override;
    // Whether line i counts as highlighted (for MarkFirstLast).
    virtual bool IsHilit(unsigned long line) const { return false; }

    // One more step of records when all are used.
    void ExtendLineHeaders();
    // One more step of text when fewer than 256 bytes are free.
    void ExtendTextHandle();
    // Appends a NUL-terminated text to the last string of the block (at
    // `offset`) until it holds 255 bytes; TABs become spaces up to the next
    // multiple of the tab width (when it is not 0).
    void AppendText(uint32_t offset, char const* text);
    void AppendToLastLine(char const* text);

    // Line i's length byte, or null past the end.
    unsigned char const* LineText(unsigned long i) const;
    LINEINFO* LineInfo(unsigned long i);
    LINEINFO const* LineInfo(unsigned long i) const;
    bool LineTextStartsWithNonSpace(unsigned long i) const;
    // Sets the first mark on the first highlighted line and the last mark on
    // the last one; clears every other mark.
    void MarkFirstLast();

    // Creates the save file and writes the document into it (nothing when the
    // document has no lines). The file must not exist; on any failure it is
    // removed again, so a file that exists was written whole.
    void Save();
    // Replaces the contents with the document saved in `spec`.
    void Load(FSSpec const& spec);
    // The same from a saved document's bytes (what LoadSelf reads).
    void LoadFromBytes(uint8_t const* data, size_t size);
    // The bytes SaveSelf writes (after Finish).
    std::vector<uint8_t> SavedBytes();

    unsigned long NumLines() const { return mUsedLines; }
    unsigned long NumAllocatedLines() const { return mNumLines; }
    uint32_t TextSize() const { return mTextSize; }
    uint32_t UsedText() const { return mUsedText; }
    unsigned short TabWidth() const { return mTabWidth; }
    bool IsLocked() const { return mLocked; }
    CString const& Title() const { return mTitle; }
    void SetTitle(CString const& title) { mTitle = title.IsNull() ? CString("") : title; }
    FSSpec const& SaveFileSpec() const { return mSaveFileSpec; }
    // How often the storage underneath moved (it grows geometrically).
    unsigned long StorageMoves() const { return mStorageMoves; }

protected:
    // What follows the common part of the saved form (nothing here).
    virtual void SaveExtra(std::vector<uint8_t>& out) {}
    // Reads what follows the common part (all of it must be taken); throws
    // CBozoError(kBozoDamagedErr) when it does not fit the document.
    virtual void LoadExtra(uint8_t const* data, size_t size)
    {
        if (size != 0)
            throw CBozoError(kBozoDamagedErr);
    }
    // The largest extra part a document of text size maxText could save.
    virtual uint64_t MaxExtraSize() const { return 0; }

    template <class T>
    void GrowTo(CGrowBlock<T>& block, size_t size);
    // Feeds the saved form to `put(bytes, count)` in pieces.
    template <class Put>
    void WriteImage(Put&& put);
    void Decode(uint8_t const* data, size_t size);

    FSSpec mSaveFileSpec;
    CGrowBlock<uint8_t> mText; // size() == mTextSize
    uint32_t mTextSize = 0;
    uint32_t mUsedText = 0;
    CGrowBlock<LINEINFO> mLines; // size() == mNumLines
    uint32_t mNumLines = 0;
    uint32_t mUsedLines = 0;
    unsigned short mTabWidth = 0;
    CString mTitle;
    bool mLocked = false;
    unsigned long mStorageMoves = 0;
};

// ---- Implementation ----------------------------------------------------------------

template <class LINEINFO>
CBozo<LINEINFO>::CBozo(unsigned short tabWidth, FSSpec const* saveSpec) : mTabWidth(tabWidth), mTitle("")
{
    if (saveSpec)
        mSaveFileSpec = *saveSpec;
    GrowTo(mLines, kLineStep);
    mNumLines = kLineStep;
    GrowTo(mText, kTextStep);
    mTextSize = kTextStep;
}

template <class LINEINFO>
template <class T>
void CBozo<LINEINFO>::GrowTo(CGrowBlock<T>& block, size_t size)
{
    if (size > block.capacity()) {
        if (mLocked)
            throw CBozoError(memFullErr);
        try {
            block.reserve(std::max(size, block.capacity() * 2));
        } catch (std::bad_alloc const&) {
            throw CBozoError(memFullErr);
        } catch (std::length_error const&) {
            throw CBozoError(memFullErr);
        }
        ++mStorageMoves;
    }
    block.resize(size);
}

template <class LINEINFO>
bool CBozo<LINEINFO>::Lock()
{
    if (mLocked)
        return false;
    mLocked = true;
    return true;
}

template <class LINEINFO>
void CBozo<LINEINFO>::Unlock()
{
    mLocked = false;
}

template <class LINEINFO>
void CBozo<LINEINFO>::Clear()
{
    if (!FW_CHECK(!mLocked))
        return;
    mText = CGrowBlock<uint8_t>();
    mLines = CGrowBlock<LINEINFO>();
    mTextSize = mUsedText = 0;
    mNumLines = mUsedLines = 0;
    mTitle = "";
}

template <class LINEINFO>
void CBozo<LINEINFO>::ExtendLineHeaders()
{
    if (mUsedLines < mNumLines)
        return;
    GrowTo(mLines, size_t(mNumLines) + kLineStep);
    mNumLines += kLineStep;
}

template <class LINEINFO>
void CBozo<LINEINFO>::ExtendTextHandle()
{
    if (uint64_t(mUsedText) + 256 <= mTextSize)
        return;
    // Offsets past the record's range would wrap onto other lines' text.
    if (uint64_t(mTextSize) + kTextStep > LINEINFO::kMaxText)
        throw CBozoError(memFullErr);
    GrowTo(mText, size_t(mTextSize) + kTextStep);
    mTextSize += kTextStep;
}

template <class LINEINFO>
void CBozo<LINEINFO>::AppendText(uint32_t offset, char const* text)
{
    if (!text)
        return;
    if (!FW_CHECK(offset < mUsedText && uint64_t(offset) + 1 + mText[offset] == mUsedText))
        return;
    uint32_t length = mText[offset];
    if (length >= kMaxLineLength || !*text)
        return;
    if (uint64_t(mUsedText) + (kMaxLineLength - length) > mTextSize)
        ExtendTextHandle();
    uint8_t* out = mText.data() + offset + 1;
    if (mTabWidth == 0) {
        const size_t n = strnlen(text, kMaxLineLength - length);
        std::memcpy(out + length, text, n);
        length += uint32_t(n);
    } else {
        for (char const* p = text; *p && length < kMaxLineLength; ++p) {
            if (*p == '\t') {
                do
                    out[length++] = ' ';
                while (length % mTabWidth != 0 && length < kMaxLineLength);
            } else {
                out[length++] = uint8_t(*p);
            }
        }
    }
    mUsedText += length - mText[offset];
    mText[offset] = uint8_t(length);
}

template <class LINEINFO>
void CBozo<LINEINFO>::AppendToLastLine(char const* text)
{
    if (!FW_CHECK(mUsedLines > 0))
        return;
    ExtendTextHandle();
    AppendText(mLines[mUsedLines - 1].Offset(), text);
}

template <class LINEINFO>
unsigned char const* CBozo<LINEINFO>::LineText(unsigned long i) const
{
    if (i >= mUsedLines)
        return nullptr;
    return mText.data() + mLines[i].Offset();
}

template <class LINEINFO>
LINEINFO* CBozo<LINEINFO>::LineInfo(unsigned long i)
{
    return i < mUsedLines ? &mLines[i] : nullptr;
}

template <class LINEINFO>
LINEINFO const* CBozo<LINEINFO>::LineInfo(unsigned long i) const
{
    return i < mUsedLines ? &mLines[i] : nullptr;
}

template <class LINEINFO>
bool CBozo<LINEINFO>::LineTextStartsWithNonSpace(unsigned long i) const
{
    unsigned char const* s = LineText(i);
    return s && s[0] != 0 && s[1] != ' ';
}

template <class LINEINFO>
void CBozo<LINEINFO>::MarkFirstLast()
{
    long first = -1, last = -1;
    for (uint32_t i = 0; i < mUsedLines; ++i) {
        mLines[i].ClearMarks();
        if (IsHilit(i)) {
            if (first < 0)
                first = long(i);
            last = long(i);
        }
    }
    if (first >= 0) {
        mLines[size_t(first)].SetFirstHilit();
        mLines[size_t(last)].SetLastHilit();
    }
}

template <class LINEINFO>
template <class Put>
void CBozo<LINEINFO>::WriteImage(Put&& put)
{
    const long titleLength = mTitle.Length() < 0 ? 0 : mTitle.Length();
    if (titleLength > long(kBozoMaxTitle))
        throw CBozoError(paramErr);
    uint8_t head[4];
    fw::be::Put32(head, uint32_t(titleLength));
    put(head, 4);
    if (titleLength > 0)
        put(reinterpret_cast<uint8_t const*>(mTitle.c_str()), size_t(titleLength));
    uint8_t counts[8];
    fw::be::Put32(counts, mUsedLines);
    fw::be::Put32(counts + 4, mUsedText);
    put(counts, 8);
    uint8_t chunk[8192];
    constexpr size_t kPerChunk = sizeof chunk / LINEINFO::kFileSize;
    for (uint32_t i = 0; i < mUsedLines;) {
        size_t n = 0;
        for (; n < kPerChunk && i < mUsedLines; ++n, ++i)
            mLines[i].Write(chunk + n * LINEINFO::kFileSize);
        put(chunk, n * LINEINFO::kFileSize);
    }
    if (mUsedText)
        put(mText.data(), mUsedText);
}

template <class LINEINFO>
std::vector<uint8_t> CBozo<LINEINFO>::SavedBytes()
{
    Finish();
    std::vector<uint8_t> out;
    WriteImage([&](uint8_t const* p, size_t n) { out.insert(out.end(), p, p + n); });
    SaveExtra(out);
    return out;
}

template <class LINEINFO>
void CBozo<LINEINFO>::SaveSelf(int16_t refNum)
{
    Finish();
    auto put = [&](uint8_t const* p, size_t n) {
        long count = long(n);
        const OSErr err = FSWrite(refNum, &count, p);
        if (err != noErr)
            throw CBozoError(err);
        if (count != long(n))
            throw CBozoError(dskFulErr);
    };
    WriteImage(put);
    std::vector<uint8_t> extra;
    SaveExtra(extra);
    if (!extra.empty())
        put(extra.data(), extra.size());
}

template <class LINEINFO>
void CBozo<LINEINFO>::Save()
{
    if (mUsedLines == 0)
        return;
    if (!FW_CHECK(mSaveFileSpec.name[0] != 0))
        throw CBozoError(paramErr);
    OSErr err = FSpCreate(mSaveFileSpec, 0, 0, 0);
    if (err != noErr)
        throw CBozoError(err);
    int16_t refNum = 0;
    err = FSpOpenDF(mSaveFileSpec, fsWrPerm, &refNum);
    if (err == noErr) {
        try {
            SaveSelf(refNum);
        } catch (...) {
            (void)FSClose(refNum);
            (void)FSpDelete(mSaveFileSpec);
            throw;
        }
        err = FSClose(refNum);
    }
    if (err != noErr) {
        (void)FSpDelete(mSaveFileSpec);
        throw CBozoError(err);
    }
}

template <class LINEINFO>
void CBozo<LINEINFO>::Decode(uint8_t const* data, size_t size)
{
    SBozoFileParts parts;
    const size_t common = BozoCommonSize(data, size, LINEINFO::kFileSize);
    if (SplitBozoFile(data, common, LINEINFO::kFileSize, LINEINFO::kMaxText, parts))
        throw CBozoError(kBozoDamagedErr);
    for (uint32_t i = 0; i < parts.lineCount; ++i) {
        LINEINFO record;
        record.Read(parts.records + size_t(i) * LINEINFO::kFileSize);
        if (!BozoStringInside(parts.text, parts.textSize, record.Offset()))
            throw CBozoError(kBozoDamagedErr);
    }
    GrowTo(mLines, parts.lineCount);
    GrowTo(mText, parts.textSize);
    for (uint32_t i = 0; i < parts.lineCount; ++i)
        mLines[i].Read(parts.records + size_t(i) * LINEINFO::kFileSize);
    if (parts.textSize)
        std::memcpy(mText.data(), parts.text, parts.textSize);
    mNumLines = mUsedLines = parts.lineCount;
    mTextSize = mUsedText = parts.textSize;
    mTitle =
        parts.titleLength ? CString(reinterpret_cast<char const*>(parts.title), int(parts.titleLength)) : CString("");
    LoadExtra(data + common, size - common);
}

template <class LINEINFO>
void CBozo<LINEINFO>::LoadFromBytes(uint8_t const* data, size_t size)
{
    Clear();
    try {
        Decode(data, size);
    } catch (...) {
        Clear();
        throw;
    }
}

template <class LINEINFO>
void CBozo<LINEINFO>::LoadSelf(int16_t refNum)
{
    long eof = 0;
    OSErr err = GetEOF(refNum, &eof);
    if (err != noErr)
        throw CBozoError(err);
    if (eof < 0 || uint64_t(eof) > MaxBozoFileSize(LINEINFO::kFileSize, LINEINFO::kMaxText) + MaxExtraSize())
        throw CBozoError(kBozoDamagedErr);
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(eof));
    } catch (std::bad_alloc const&) {
        throw CBozoError(memFullErr);
    }
    if (eof > 0) {
        long count = eof;
        err = FSRead(refNum, &count, bytes.data());
        if (err != noErr)
            throw CBozoError(err);
        if (count != eof)
            throw CBozoError(eofErr);
    }
    LoadFromBytes(bytes.data(), bytes.size());
}

template <class LINEINFO>
void CBozo<LINEINFO>::Load(FSSpec const& spec)
{
    Clear();
    int16_t refNum = 0;
    const OSErr err = FSpOpenDF(spec, fsRdPerm, &refNum);
    if (err != noErr)
        throw CBozoError(err);
    try {
        LoadSelf(refNum);
    } catch (...) {
        (void)FSClose(refNum);
        Clear();
        throw;
    }
    (void)FSClose(refNum);
}

extern template class CBozo<SInfoLine>;
extern template class CBozo<SAnnotationLine>;
