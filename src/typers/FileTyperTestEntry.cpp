/*
 * Decides, for one item of the check list shown before an add, whether its storage format and
 * keyword settings would lose data, and builds the two lines of text shown for it. The three loss
 * checks share one rule: folders and skipped items never count. Danger joins the three checks with
 * the sandbox skip, and MatchesFilter uses Danger to pick entries for the danger view.
 * CommentLine2 reports a loss before any skip reason. parr_compare orders entries by name, and the
 * shared static sCaseSensitive decides whether case counts.
 */
#include "typers/FileTyperTestEntry.h"

#include <cstring>

#include "foundation/Log.h"
#include "foundation/TextUtils.h"
#include "platform/MacTypes.h"
#include "typers/FileTyper.h"

// Starts case-sensitive, so names compare with strcmp until the preference changes this.
bool CFileTyperTestEntry::sCaseSensitive = true;

CFileTyperTestEntry::CFileTyperTestEntry(FSSpec const& location, CString const& name, unsigned long rsrcSize,
                                         unsigned long dataSize, unsigned long type, unsigned long creator,
                                         unsigned char storage, unsigned char keyword, bool isFolder,
                                         unsigned char skip)
    : mLocation(location), mName(name), mRsrcSize(rsrcSize), mDataSize(dataSize), mType(type), mCreator(creator),
      mStorage(storage), mKeyword(keyword), mIsFolder(isFolder), mSkip(skip)
{
}

bool CFileTyperTestEntry::BinDataCorrupted() const
{
    // A file of unknown type (0) is never flagged, and neither is -kb or resource-by-line storage.
    // Example: type 'APPL', data fork storage, keyword -kkv gives true.
    return !mIsFolder && mSkip == kFTSkipNone && mType != 0 && mType != FourCC("TEXT") && mStorage != kSFResByLine &&
           mKeyword != kKWBinary;
}

bool CFileTyperTestEntry::DataForkDiscarded() const
{
    // For a non-TEXT file, only data bytes count. An empty data fork loses nothing, but a TEXT
    // file is flagged even when its data fork is empty.
    return !mIsFolder && mSkip == kFTSkipNone && mStorage == kSFResByLine &&
           (mType == FourCC("TEXT") || mDataSize != 0);
}

bool CFileTyperTestEntry::ResourceForkDiscarded() const
{
    // TEXT files are exempt. Any other file stored as data fork is flagged only when it has
    // resource bytes.
    return !mIsFolder && mSkip == kFTSkipNone && mType != FourCC("TEXT") && mStorage == kSFDataFork && mRsrcSize != 0;
}

bool CFileTyperTestEntry::Danger() const
{
    // A sandbox skip counts as danger even though the item is not added, so the danger view lists
    // it too.
    return BinDataCorrupted() || DataForkDiscarded() || ResourceForkDiscarded() || mSkip == kFTSkipSandbox;
}

bool CFileTyperTestEntry::MatchesFilter(short which) const
{
    switch (which) {
    case kFTViewAll:
        return true;
    case kFTViewFolders:
        return mIsFolder;
    case kFTViewDanger:
        return Danger();
    case kFTViewSkipped:
        return mSkip != kFTSkipNone;
    case kFTViewAdded:
        return mSkip == kFTSkipNone;
    // An unknown view code matches no entry.
    default:
        return false;
    }
}

std::string CFileTyperTestEntry::CommentLine1() const
{
    if (mIsFolder)
        return "This item is a folder.";
    // Example: data 1200, resource 0 gives "size: D = 1200". Both sizes printed as long still fit
    // in 80 bytes.
    char sizes[80];
    if (mDataSize && mRsrcSize)
        FormatBoundedF(sizes, sizeof sizes, "sizes: D = %ld, R = %ld", long(mDataSize), long(mRsrcSize));
    else if (mDataSize)
        FormatBoundedF(sizes, sizeof sizes, "size: D = %ld", long(mDataSize));
    else if (mRsrcSize)
        FormatBoundedF(sizes, sizeof sizes, "size: R = %ld", long(mRsrcSize));
    else
        std::strcpy(sizes, "empty file");
    char out[256];
    // The codes use the short display form (textForm false), not the stored text form.
    FormatBoundedF(out, sizeof out, "File by creator '%s' of type '%s' [%s].", OSTypeAsString(mCreator, false).c_str(),
                   OSTypeAsString(mType, false).c_str(), sizes);
    return out;
}

std::string CFileTyperTestEntry::CommentLine2() const
{
    // The loss checks all require kFTSkipNone, so they never meet the skip cases below. Corruption
    // is tested first, so a file that also loses its resource fork shows only the corruption text.
    if (BinDataCorrupted())
        return "Adding this file to the repository is very likely to corrupt its binary data contents. Please check "
               "storage format and keyword substitution settings in the Filters/Translators.";
    if (DataForkDiscarded())
        return "Adding this file to the repository will loose its data fork. Please check storage format setting in "
               "the Filters/Translators.";
    if (ResourceForkDiscarded())
        return "Adding this file to the repository will loose its resource fork. Please check storage format setting "
               "in the Filters/Translators.";
    // kFTSkipNone reaches default, which gives an empty second line.
    switch (mSkip) {
    case kFTSkipSandbox:
        return "It contains an item named \xD2"
               "CVS\xD3 and seems to be checked out from a CVS repository. It "
               "can't be added again.";
    case kFTSkipBadName:
        return "The selected file's name has non-ASCII characters or a '/' in it. Therefore the file cannot be "
               "added to the repository.";
    case kFTSkipReservedName:
        return "The selected file has got a reserved name. It cannot be added to the repository.";
    case kFTSkipFiltered:
        return std::string("According to the current Filters/Translators settings, this ") +
               (mIsFolder ? "folder" : "file") + " will not be added to the repository.";
    default:
        return std::string();
    }
}

int parr_compare(CFileTyperTestEntry& a, CFileTyperTestEntry& b)
{
    // A null name compares as an empty string, so it sorts before every non-empty name.
    char const* x = a.mName.IsNull() ? "" : a.mName.c_str();
    char const* y = b.mName.IsNull() ? "" : b.mName.c_str();
    return CFileTyperTestEntry::sCaseSensitive ? std::strcmp(x, y) : StrCmpNoCase(x, y);
}
