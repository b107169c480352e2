// Mac names and disk names, and the error codes of errno values.

#include "platform/MacFilesPrivate.h"

#include "platform/MacRoman.h"

#include <utf8proc.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Any byte of 0x80 or above makes the name non-ASCII.
bool IsAscii(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// utf8proc allocates the composed result, which is copied and freed here. A failure gives an empty
// string, which MacNameToDisk rejects as a bad name. Input stops at the first NUL because c_str is
// used.
std::string Nfc(std::string const& utf8)
{
    utf8proc_uint8_t* r = utf8proc_NFC(reinterpret_cast<utf8proc_uint8_t const*>(utf8.c_str()));
    if (!r)
        return std::string();
    std::string out(reinterpret_cast<char*>(r));
    std::free(r);
    return out;
}

} // namespace

namespace fw::macfiles {

// Examples: "a" gives ".", "/a" gives "/", and "/a/b" gives "/a". A trailing slash is not
// stripped: "/a/" gives "/a".
std::string DirName(std::string const& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BaseName(std::string const& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Joining onto the root avoids a double slash: ("/", "x") gives "/x".
std::string Join(std::string const& dir, std::string const& name)
{
    return dir == "/" ? "/" + name : dir + "/" + name;
}

} // namespace fw::macfiles

using namespace fw::macfiles;

// ---- Errors ----------------------------------------------------------------

OSErr OSErrFromErrno(int err)
{
    // Each listed errno maps to its File Manager code. Anything unlisted becomes ioErr.
    switch (err) {
    case 0:
        return noErr;
    case ENOENT:
        return fnfErr;
    case EEXIST:
        return dupFNErr;
    case EACCES:
    case EPERM:
        return permErr;
    case EROFS:
        return wPrErr;
    case ENOSPC:
    case EDQUOT:
        return dskFulErr;
    case ENAMETOOLONG:
        return bdNamErr;
    case ENOTEMPTY:
    case EBUSY:
        return fBsyErr;
    case ENOTDIR:
        return dirNFErr;
    case EISDIR:
    case ELOOP:
        return notAFileErr;
    case EXDEV:
        return diffVolErr;
    case EMFILE:
    case ENFILE:
        return tmfoErr;
    case ENOMEM:
        return memFullErr;
    case EINVAL:
        return paramErr;
    default:
        return ioErr;
    }
}

// ---- Names -----------------------------------------------------------------

std::string FSpName(FSSpec const& spec)
{
    // The name is a Pascal string: byte 0 holds the length and the text follows.
    return std::string(reinterpret_cast<char const*>(spec.name + 1), spec.name[0]);
}

void FSpSetName(FSSpec& spec, std::string_view macName)
{
    // Names longer than 255 bytes are cut to 255 so that the length fits the one length byte.
    size_t n = std::min<size_t>(macName.size(), 255);
    spec.name[0] = uint8_t(n);
    if (n)
        std::memcpy(spec.name + 1, macName.data(), n);
}

bool IsReservedName(std::string_view macName)
{
    return macName.size() >= 2 && macName[0] == '.' && macName[1] == '_';
}

OSErr MacNameToDisk(std::string_view macName, std::string& diskName)
{
    diskName.clear();
    // The 255 limit counts Mac bytes. "." and ".." are refused because they would name the folder
    // itself or its parent on disk.
    if (macName.empty() || macName.size() > 255 || macName == "." || macName == "..")
        return bdNamErr;
    if (macName.find('/') != std::string_view::npos || macName.find('\0') != std::string_view::npos)
        return bdNamErr;
    // Pure ASCII passes through unchanged. Other names become UTF-8 in NFC and must then fit
    // NAME_MAX, since each high Mac byte can grow to several UTF-8 bytes.
    if (IsAscii(macName)) {
        diskName.assign(macName);
        return noErr;
    }
    std::string utf8 = Nfc(MacRomanToUtf8(macName));
    if (utf8.empty() || utf8.size() > NAME_MAX)
        return bdNamErr;
    diskName = std::move(utf8);
    return noErr;
}

OSErr DiskNameToMac(std::string_view diskName, std::string& macName)
{
    macName.clear();
    if (diskName.empty() || diskName.size() > NAME_MAX)
        return bdNamErr;
    if (IsAscii(diskName)) {
        macName.assign(diskName);
        return noErr;
    }
    bool lossless = false;
    std::string mac = Utf8ToMacRoman(diskName, &lossless);
    // Any character with no Mac Roman byte, or a result over 255 bytes, means the name cannot be
    // shown as a Mac name.
    if (!lossless || mac.size() > 255)
        return kNameNotMacRoman;
    std::string back;
    // The round trip must give back the exact disk name. A disk name not already in NFC would come
    // back different and is rejected, so each Mac name maps to one disk name.
    if (MacNameToDisk(mac, back) != noErr || back != diskName)
        return kNameNotMacRoman;
    macName = std::move(mac);
    return noErr;
}
