#pragma once
// The sandbox information file of a CVS folder: F/CVS.sandboxinfo/CVS (the
// old layout kept it as F/CVS). Its data is text, one record per line, fields
// separated by the byte 0xA5; its resource fork (the "._CVS" sidecar) holds
// the folder's view settings, see InfoFileResources.h.
//
// The parse (text to records) and the write (folder node to text) are pure;
// the rest reads and writes the disk. A rewrite goes to a temporary file in
// CVS.sandboxinfo that takes the old one's place only when every byte was
// written: a failed save leaves the old file whole, no litter, and the folder
// unsaved.

#include "foundation/String.h"
#include "platform/MacFiles.h"
#include "sandbox/CVSVInfFilter.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class CCVSVInfTree;

// The version this program writes; files of a higher one are not read.
constexpr short sCVSVInfTreeVersion = 9;

constexpr char kInfoFolderName[] = "CVS.sandboxinfo";
constexpr char kInfoFileName[] = "CVS";
// The previous contents after a rewrite; its inode takes the next rewrite.
constexpr char kInfoSpareName[] = "CVS.previous";

// One "D" or "F" record.
struct SInfoFileEntry {
    bool isDir = false;
    CString name;
    CString storage; // "", "d", "a" or "r"
    CString revision, conflict, options, tag, baseRevision;
    unsigned long cvsDate = 0;
    unsigned long baseDate = 0;
    bool needsUpdate = false;
    bool baseNeedsUpdate = false;
};

// What one information file says, whatever its version.
struct SInfoFileRecords {
    short version = 1;
    bool hasConnection = false; // a "C" record
    bool hasRoot = false;       // an "R" record
    CString user, host, root, repository, tag;
    unsigned short port = 0;
    bool isStatic = false;
    unsigned char expanded = 1; // from a "v" record (versions 1-4)
    bool hasDataFilter = false; // an "f" record (versions 1-7)
    CCVSVInfFilter dataFilter;
    std::vector<SInfoFileEntry> entries; // in the order of the file
    // Damage found (each kind is logged once per file by the parse).
    long corrupted = 0;       // D/F records dropped
    long unknown = 0;         // lines of no known kind
    bool lastLineCut = false; // the text does not end with a line end
};

enum EInfoParse {
    kInfoParsed = 0,
    kInfoTooNew = 1,       // a version above sCVSVInfTreeVersion (alerted)
    kInfoInconsistent = 2, // an "r" record in a file of version 6 or lower (alerted)
    kInfoStopped = 3,      // the caller's check of the repository spec said stop
};

// Parses the text of an information file. `shownName` names the folder in
// messages. `onSpec`, when given, is called as soon as both the "C" and the
// "R" record have been read; returning false stops the parse (kInfoStopped).
EInfoParse ParseInfoFile(char const* text, size_t length, SInfoFileRecords& out, char const* shownName,
                         std::function<bool(SInfoFileRecords const&)> const& onSpec = {});

// Whether a name from a record can stand for an item of the folder.
bool IsGoodRecordName(char const* name, size_t length);

// The text of the folder's information file (version 9).
std::string InfoFileText(CCVSVInfTree const& folder);
// Appends the one record of a node ("D" for a CVS folder, "F" for a file
// under CVS, nothing for other nodes or nodes marked deleted).
void AppendInfoRecord(std::string& out, CCVSVInfTree const& node);

// ---- Disk

// What a folder holds in the way of an information file.
enum EInfoLookup {
    kInfoNone = 0,       // nothing
    kInfoCurrent = 1,    // CVS.sandboxinfo/CVS
    kInfoOldLayout = 2,  // a regular file CVS in the folder
    kInfoForeignDir = 3, // a folder CVS of command-line cvs: not ours
};
EInfoLookup LookUpInfoFile(std::string const& folderPath);

// Location of the folder's information file: 0 when it exists, fnfErr when it
// does not, other errors as they come. With `create` the folder is first put
// into the current layout (CVS.sandboxinfo made, an old-layout file moved in;
// a move never replaces anything).
OSErr SandboxInfoFileFSSpec(short vRefNum, long dirID, FSSpec& out, bool create);

// Makes CVS.sandboxinfo (moving an old-layout file into it); noErr when it
// exists afterwards.
OSErr PrepareInfoFolder(std::string const& folderPath);

// Writes `text` as the information file of the folder at `folderPath`.
// `replace`: an information file is known to be there and is replaced;
// otherwise the new file never replaces one that appeared meanwhile, unless
// that one is of a version this program reads. Returns noErr, or the error
// after logging it; on error nothing of the attempt is left on disk.
OSErr WriteInfoFile(std::string const& folderPath, char const* shownName, std::string const& text, bool replace);

// Reads the whole data of a file (any length). noErr, fnfErr or another error.
// The second form takes a path relative to an open folder (or AT_FDCWD).
OSErr ReadWholeFile(std::string const& path, std::string& out);
OSErr ReadWholeFileAt(int dirFd, char const* path, std::string& out);
