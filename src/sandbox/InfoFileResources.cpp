/*
 * Reads the two view settings of a CVS folder from the sidecar of its information file, and writes
 * one of them at a time. Reading goes from the sidecar's bytes to an AppleDouble decode, then to
 * its resource fork, then to resources 'FExp' and 'FFil' of ID 0. Any failure stops the read and
 * leaves `out` with what it already holds. A write needs the information file to exist, so
 * StoreInfoResource may save the folder first.
 */
#include "sandbox/InfoFileResources.h"

#include "foundation/Log.h"
#include "foundation/SaveResource.h"
#include "platform/AppleDouble.h"
#include "platform/ResourceFile.h"
#include "sandbox/CVSVInfTree.h"
#include "sandbox/InfoFile.h"

#include <cstring>
#include <fcntl.h>

namespace {
// Creator and type that each resource write passes to SaveResource for the information file.
constexpr OSType kCreatorFnwr = 0x466E7772; // 'Fnwr'
constexpr OSType kTypeTEXT = 0x54455854;    // 'TEXT'
} // namespace

void ReadInfoResources(std::string const& infoFilePath, SInfoResources& out)
{
    ReadInfoResourcesAt(AT_FDCWD, infoFilePath, out);
}

void ReadInfoResourcesAt(int dirFd, std::string const& infoFilePath, SInfoResources& out)
{
    // The sidecar is the last path component with "._" before it: "CVS.sandboxinfo/CVS" gives
    // "CVS.sandboxinfo/._CVS", and "CVS" gives "._CVS".
    const size_t slash = infoFilePath.rfind('/');
    const std::string sidecar = slash == std::string::npos
                                    ? "._" + infoFilePath
                                    : infoFilePath.substr(0, slash + 1) + "._" + infoFilePath.substr(slash + 1);
    std::string bytes;
    // Every read error, not only fnfErr, counts as no sidecar and is not logged.
    if (ReadWholeFileAt(dirFd, sidecar.c_str(), bytes) != noErr)
        return; // none: the defaults
    CAppleDouble ad;
    std::string why;
    CResourceFile rf;
    auto const* p = reinterpret_cast<uint8_t const*>(bytes.data());
    if (!ad.Decode(p, bytes.size(), &why)) {
        GLogPrintf(kLogWarning, "The settings of the CVS sandbox info \xD2%s\xD3 cannot be read (%s).",
                   infoFilePath.c_str(), why.c_str());
        return;
    }
    std::vector<uint8_t> const& fork = ad.ResourceFork();
    if (fork.empty())
        return;
    if (rf.Decode(fork.data(), fork.size(), &why) != noErr) {
        GLogPrintf(kLogWarning, "The settings of the CVS sandbox info \xD2%s\xD3 cannot be read (%s).",
                   infoFilePath.c_str(), why.c_str());
        return;
    }
    // Fewer than 2 bytes leaves hasExpanded false. The value is read big-endian and any nonzero
    // value becomes 1: bytes 01 00 give 256, which becomes 1.
    if (CResourceFile::SResource const* r = rf.Get(kExpandedResType, 0); r && r->data.size() >= 2) {
        out.hasExpanded = true;
        out.expanded = ((r->data[0] << 8) | r->data[1]) != 0 ? 1 : 0;
    }
    // hasFilter is set even when the text does not parse; filterParsed tells the caller which case
    // it is.
    if (CResourceFile::SResource const* r = rf.Get(kFilterResType, 0)) {
        out.hasFilter = true;
        out.filterParsed = out.filter.FromString(reinterpret_cast<char const*>(r->data.data()), r->data.size());
    }
}

bool StoreInfoResource(CCVSVInfTree* folder, OSType type)
{
    // Folders marked discarded by a rescan are never written.
    if (!folder || !folder->IsCVSDir() || folder->Contents()->mDiscarded)
        return false;
    FSSpec info;
    OSErr err = folder->SandboxInfoFileFSSpec(info, true);
    // With no information file yet, the folder is marked unsaved so that the save of only unsaved
    // folders writes it; the location is then asked for again.
    if (err == fnfErr) {
        // A resource needs its file: write the folder's data first.
        folder->MarkUnsaved();
        folder->SaveDir(false, true);
        err = folder->SandboxInfoFileFSSpec(info, true);
    }
    if (err != noErr) {
        GLogPrintf(kLogError, "Failed to store the view settings of \xD2%s\xD3. [error = %hd]",
                   folder->mName.IsNull() ? "" : folder->mName.c_str(), err);
        return false;
    }
    CDirData const* d = folder->Contents();
    bool ok;
    if (type == kExpandedResType) {
        // Two bytes, big-endian: {0, 1} means expanded.
        char data[2] = {0, static_cast<char>(d->mExpanded ? 1 : 0)};
        // The resource name is a Pascal string: the length byte 15, then the 15 characters.
        ok = SaveResource(info, false, kCreatorFnwr, kTypeTEXT, 0, kExpandedResType, 0,
                          reinterpret_cast<unsigned char const*>("\x0F"
                                                                 "Folder Expanded"),
                          2, data);
    } else {
        CString text = d->mFilter.ToString();
        // The length counts the terminating NUL, which is part of the stored form.
        ok = SaveResource(info, false, kCreatorFnwr, kTypeTEXT, 0, kFilterResType, 0,
                          reinterpret_cast<unsigned char const*>("\x0F"
                                                                 "Filter Settings"),
                          text.Length() + 1, text.c_str());
    }
    if (!ok)
        GLogPrintf(kLogError, "Failed to store the view settings of \xD2%s\xD3.",
                   folder->mName.IsNull() ? "" : folder->mName.c_str());
    return ok;
}
