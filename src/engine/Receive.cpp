// Receiving a file from the server: the entry, mode and size lines, then the
// bytes, written into a temporary file beside the target in the storage
// format the first bytes show, then put in place and recorded.
//
// The target is never written directly: a new file is the temporary file
// renamed (never over anything), an existing one gets the temporary file's
// contents by an exchange, so that a failure at any point leaves the working
// file as it was. Whatever fails, the temporary file goes and the stream
// stays in step (CStreamSkipper), except after the user's Stop and when the
// stream itself ends early, which end the conversation.

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/CVSClientThread.h"
#include "engine/EngineErrors.h"
#include "engine/RepositoryNames.h"
#include "engine/RequestText.h"
#include "engine/StreamSkipper.h"
#include "platform/MacClock.h"
#include "filesystem/FileSystemUtils.h"
#include "foundation/TextUtils.h"
#include "macformats/AppleSingle.h"
#include "macformats/AppleSingleDecoder.h"
#include "macformats/RBLReader.h"
#include "macformats/RBLResolver.h"
#include "macformats/RBLWriter.h"
#include "transport/HosePipe.h"

namespace {

// A null CString becomes "", so the result can go to printf and strlen.
char const* Text(CString const& s)
{
    return s.c_str() ? s.c_str() : "";
}

// Used only as the error number printed in the ran-out-of-data message; it is never thrown.
constexpr long kRanOutOfData = -31069;

// A file size as the server must write it: decimal digits only, no sign, no
// leading zero, at most kMaxFileSize.
std::optional<unsigned long long> ParseFileSize(CString const& text)
{
    // For example, "0" and "1234" are taken, while "", "007", "+5" and "12a" are refused. The
    // 16-digit cap keeps v from overflowing before it is compared with kMaxFileSize.
    char const* s = Text(text);
    size_t const n = std::strlen(s);
    if (n == 0 || n > 16 || (n > 1 && s[0] == '0'))
        return std::nullopt;
    unsigned long long v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    if (v > CCVSClientThread::kMaxFileSize)
        return std::nullopt;
    return v;
}

} // namespace

// What one receive works with.
struct CCVSClientThread::SReceive {
    // Runs on every way out of a receipt. A resolver still owned here is abandoned, and a
    // temporary file still marked as ours is deleted. PutInPlace releases the resolver and clears
    // tempMade for whatever it keeps.
    ~SReceive()
    {
        if (resolver)
            resolver->Abandon();
        if (tempMade)
            (void)FSpDelete(temp);
    }

    unsigned short flags = 0;
    char const* verb = "updated";
    CString localPath, folder, fileName, repositoryDir;
    CString entryLine;
    CString name, revision, conflict, options, tag;
    CString oldRevision, backupName;
    OSType creator = 0, type = 0;
    unsigned char lineStyle = kLSUnix;
    bool binary = false;

    // length is the value of the size line and streamRead counts the stream bytes consumed so far;
    // together they say how much of the file is still on the wire.
    unsigned long long length = 0;
    unsigned long long streamRead = 0;
    // buf holds bytes read but not yet written; bufUsed is how many of them.
    std::vector<char> buf;
    unsigned long bufUsed = 0;

    FSSpec target; // where the file goes
    bool targetExists = false;
    // The target was not expected to exist: it is taken only when it already
    // holds exactly what arrived (a file a broken earlier run put in place
    // without recording it), else it is in the way.
    bool mustMatch = false;
    SCatInfo targetInfo;   // when it exists
    FSSpec temp;           // the temporary file
    bool tempMade = false; // it exists and is ours to delete
    // The format the first bytes revealed: 'a' AppleSingle, 'r' the RBL text, 'd' plain data.
    // PutInPlace records this letter with the entry.
    char storage = 'd';
    bool haveFinderInfo = false;
    FInfo finderInfo{};
    FXInfo extFinderInfo{};
    bool haveTypeCreator = false;
    OSType newType = 0, newCreator = 0;
    std::unique_ptr<CRBLResolver> resolver;
};

// The job's typers are used only when they hold at least one translator or ignore filter.
// Otherwise the default typers are parsed from DefaultTyperText once per client thread object and
// kept.
CFileTyperSet const& CCVSClientThread::Typers()
{
    if (mJob && (mJob->Typers().mTranslators.Count() > 0 || mJob->Typers().mIgnoreFilters.Count() > 0))
        return mJob->Typers();
    if (!mHaveDefaultTypers) {
        mDefaultTypers.AddFromText(DefaultTyperText());
        mHaveDefaultTypers = true;
    }
    return mDefaultTypers;
}

// ---------------------------------------------------------------------------
// Stream bookkeeping

unsigned long CCVSClientThread::ReceiveDataX(unsigned long long length, unsigned long long& streamRead, char* buf,
                                             unsigned long bufLen, unsigned long& bufUsed)
{
    // Reads at most what both the buffer and the file have left. For example, length 10000,
    // streamRead 9000, bufLen 4096 and bufUsed 0 give want 1000. A full buffer or a complete file
    // returns 0 without touching the stream.
    if (streamRead >= length || bufUsed >= bufLen)
        return 0;
    unsigned long want = bufLen - bufUsed;
    if (length - streamRead < want)
        want = static_cast<unsigned long>(length - streamRead);
    unsigned long got = want;
    HosePipe()->ReceiveData(buf + bufUsed, got);
    // A transport that reports more than was asked is clamped, so the counts never pass length.
    if (got > want)
        got = want;
    if (got == 0) {
        // The file is not complete and the stream has nothing more: the server
        // has gone, and nothing that follows could be read in step.
        mStreamAbandoned = true;
        ThrowHoseCode(kCVSErrShortRead);
    }
    streamRead += got;
    bufUsed += got;
    // The other threads get their turn every few ticks and the status line
    // every 0.1 s, not after every block: a block of a fast transfer takes
    // microseconds.
    unsigned long const now = TickCount();
    if (now - mLastYieldTime >= kYieldTicks) {
        if (now - mLastStatusTime >= kStatusTicks) {
            mLastStatusTime = now;
            UpdateStatus(false);
        }
        SafeYield();
    }
    return got;
}

void CCVSClientThread::SkipFile(unsigned long long n)
{
    // Discards exactly n bytes, in blocks of the profile's buffer size. A zero read means the
    // stream ended early and is thrown as kCVSErrShortRead.
    std::vector<char> buf(mLoginProfile.BufferSize());
    while (n > 0) {
        unsigned long want = static_cast<unsigned long>(buf.size());
        if (n < want)
            want = static_cast<unsigned long>(n);
        unsigned long got = want;
        HosePipe()->ReceiveData(buf.data(), got);
        if (got == 0 || got > want)
            ThrowHoseCode(kCVSErrShortRead);
        n -= got;
    }
}

// ---------------------------------------------------------------------------
// The receipt

bool CCVSClientThread::ReceiveCVSFile(CString localPath, CString const& repositoryDir, unsigned short flags,
                                      bool pathOK)
{
    // r lives for the whole receipt, so its destructor cleans up on every return and throw below.
    SReceive r;
    r.flags = flags;
    r.verb = (flags & kReceiveRetrieve) ? "retrieved" : "updated";
    r.localPath = localPath;
    r.repositoryDir = repositoryDir;
    // All three lines are read before anything is checked, so even a refused file leaves the
    // stream at its bytes.
    CString const entry = ReceiveProtocolLine();
    CString const mode = ReceiveProtocolLine();
    CString const size = ReceiveProtocolLine();
    std::optional<unsigned long long> const length = ParseFileSize(size);
    if (!length) {
        // Where the file ends is unknown: nothing after it can be read.
        GLogPrintf(kLogError, "File \xD2%s\xD3 not %s. [invalid size \xD2%s\xD3]", Text(localPath), r.verb, Text(size));
        mStreamAbandoned = true;
        ThrowHoseCode(kCVSErrUnexpectedResponse);
    }
    r.length = *length;
    // mModeText is a member that PutInPlace reads for SetPrivileges. Every exit below clears it,
    // so it never applies to a later file.
    mModeText = mode;
    r.entryLine = entry;
    bool ok = false;
    {
        // The skipper is built from the length and the running count before any early exit. A
        // refused path or a failure therefore still passes through it on the way out of this
        // scope.
        CStreamSkipper skipper(*this, r.length, r.streamRead);
        if (!pathOK) {
            mModeText = CString();
            return false;
        }
        try {
            ok = ReceiveInto(r);
        } catch (CHoseException const& e) {
            // The stream ended inside the file: a pipe reads nothing more, a
            // connection reports the server's disconnect.
            if (e.Code() == kCVSErrShortRead || e.Code() == kHoseRemoteOrderlyDisconnect ||
                e.Code() == kHoseRemoteDisconnect)
                GLogPrintf(kLogError, "Ran out of data when receiving file \xD2%s\xD3. [error = %ld]",
                           Text(r.localPath), static_cast<long>(kRanOutOfData));
            GLogPrintf(kLogError, "File \xD2%s\xD3 not %s.", Text(r.localPath), r.verb);
            mModeText = CString();
            throw;
        } catch (...) {
            GLogPrintf(kLogError, "File \xD2%s\xD3 not %s.", Text(r.localPath), r.verb);
            mModeText = CString();
            throw;
        }
    }
    mModeText = CString();
    // A stream abandoned for the user's Stop ends quietly with the result. A stream abandoned for
    // any other reason can't be read in step any more, so the conversation is ended.
    if (mStreamAbandoned && !Aborted())
        ThrowHoseCode(kCVSErrShortRead);
    return ok;
}

bool CCVSClientThread::ReceiveInto(SReceive& r)
{
    CString const& entry = r.entryLine;
    SplitPath(r.localPath, r.folder, r.fileName);
    // The entry must hold no control byte, must decode, and must name exactly the last component
    // of the path. For example, path "sub/a.c" needs an entry for "a.c".
    if (HasControlByte(entry) ||
        DecodeCVSEntry(entry, r.name, r.revision, r.conflict, r.options, r.tag) == kBadCVSEntry ||
        r.name != r.fileName) {
        GLogPrintf(kLogError, "File \xD2%s\xD3 not %s. [entry \xD2%s\xD3 does not match]", Text(r.localPath), r.verb,
                   Text(entry));
        return false;
    }
    if (!IsSafeLocalName(Text(r.fileName))) {
        GLogPrintf(kLogError, "File \xD2%s\xD3 in folder \xD2%s\xD3 not %s. [name is invalid]", Text(r.fileName),
                   Text(r.folder), r.verb);
        return false;
    }
    unsigned long creator = 0, type = 0;
    // The typers choose creator, type and line style from the file name. "-kb" in the entry's
    // options marks the file binary, which later turns off line-end conversion.
    Typers().ExportSettings(r.fileName, creator, type, r.lineStyle);
    r.creator = static_cast<OSType>(creator);
    r.type = static_cast<OSType>(type);
    r.binary = std::strstr(Text(r.options), "-kb") != nullptr;
    // Without mVInfBase there is no folder to resolve the path against, so nothing is written.
    if (!mVInfBase)
        return false;
    short const vRefNum = static_cast<short>(mVInfBase->VRefNum());
    long const dirID = mVInfBase->DirID();

    // A retrieved copy gets a name framed with its revision, trimmed to the volume's name limit,
    // and the path is rebuilt around that name. The framed name is checked again because framing
    // changed it.
    if (r.flags & kReceiveRetrieve) {
        CString name = r.fileName;
        FrameFileName(CString(""), r.revision, name, static_cast<unsigned short>(MaxFileNameLen(vRefNum)));
        r.fileName = name;
        r.localPath = r.folder.Empty() ? name : r.folder + "/" + name;
        if (!IsSafeLocalName(Text(r.fileName))) {
            GLogPrintf(kLogError, "File \xD2%s\xD3 in folder \xD2%s\xD3 not %s. [name is invalid]", Text(r.fileName),
                       Text(r.folder), r.verb);
            return false;
        }
    }

    // The old revision and any backup name are passed on to the RBL resolver. The node's backup
    // name is cleared, so one backup serves one receipt only.
    if (CCVSVInfTree* node = mVInfBase->FindFile(r.localPath)) {
        r.oldRevision = node->mRevision;
        r.backupName = node->mBackupName;
        node->mBackupName = "";
    }

    // fnfErr is not a failure here: it means a new file, and the spec is completed with the file
    // name.
    short const look = OpenPath(vRefNum, dirID, Text(r.localPath), &r.target);
    if (look != noErr && look != fnfErr) {
        GLogPrintf(kLogError, "File \xD2%s\xD3 not %s. [error = %ld]", Text(r.localPath), r.verb,
                   static_cast<long>(look));
        return false;
    }
    if (look == fnfErr) {
        FSpSetName(r.target, Text(r.fileName));
    } else {
        r.targetExists = true;
        OSErr const err = FSpGetCatInfo(r.target, &r.targetInfo);
        if (err != noErr) {
            GLogPrintf(kLogError, "File \xD2%s\xD3 not %s. [error = %ld]", Text(r.localPath), r.verb,
                       static_cast<long>(err));
            return false;
        }
        if (r.targetInfo.kind != ENodeKind::kFile) {
            // Never written through: a link may point out of the sandbox.
            char const* what = r.targetInfo.kind == ENodeKind::kFolder    ? "a folder"
                               : r.targetInfo.kind == ENodeKind::kSymlink ? "a symbolic link"
                                                                          : "a special file";
            GLogPrintf(kLogError, "File \xD2%s\xD3 not %s. [there is %s in the way]", Text(r.localPath), r.verb, what);
            return false;
        }
        // An existing file where a new one was announced, outside a fetch, is taken only if
        // SameDataAsTarget finds it identical.
        if ((r.flags & kReceiveMustBeNew) && !(r.flags & kReceiveFetch))
            r.mustMatch = true;
    }

    // The temporary file: beside the target, or for a fetch in the private
    // temporary folder.
    r.temp = r.target;
    // Outside a fetch, the temporary file must share the target's folder, so that a rename or an
    // exchange puts it in place without moving it between folders.
    CreateNewFSSpec(r.temp, (r.flags & kReceiveFetch) ? kNewSpecInTempFolder : kNewSpecCryptic);
    if (!(r.flags & kReceiveFetch) && r.temp.parID != r.target.parID) {
        FW_FAIL("!(tmpFsp.vRefNum == fsp.vRefNum)");
        return false;
    }

    // The first bytes tell the format.
    r.buf.assign(static_cast<size_t>(ReceiveBlock()) + 1, 0);
    // The head is read until it reaches the AppleSingle header size or the file ends. Those bytes
    // stay in r.buf and are the first the chosen format receives.
    unsigned long const bufLen = ReceiveBlock();
    while (r.bufUsed < applesingle::kHeaderSize && r.streamRead < r.length)
        ReceiveDataX(r.length, r.streamRead, r.buf.data(), bufLen, r.bufUsed);
    auto const* head = reinterpret_cast<uint8_t const*>(r.buf.data());
    bool ok;
    // AppleSingle is tried first, then the RBL marker. Anything else, including an empty file, is
    // stored as plain data.
    if (applesingle::LooksLikeAppleSingle(head, r.bufUsed)) {
        r.storage = 'a';
        ok = ReceiveCVSFileAppleSingle(r);
    } else if (r.bufUsed >= kRBLMagicLength && std::memcmp(head, kRBLMagic, kRBLMagicLength) == 0) {
        r.storage = 'r';
        ok = ReceiveCVSFileResByLine(r);
    } else {
        r.storage = 'd';
        ok = ReceiveCVSFileDF(r);
    }
    if (!ok) {
        GLogPrintf(kLogError, "File \xD2%s\xD3 not %s.", Text(r.localPath), r.verb);
        return false;
    }
    return PutInPlace(r);
}

// ---------------------------------------------------------------------------
// The formats

bool CCVSClientThread::ReceiveCVSFileDF(SReceive& r)
{
    std::string const tempName = FSpName(r.temp);
    // tempMade is set as soon as the file exists, so any later failure leaves its deletion to the
    // SReceive destructor.
    OSErr err = FSpCreate(r.temp, r.creator, r.type, 0);
    if (err != noErr) {
        GLogPrintf(kLogError, "Could not create file \xD2%s/%s\xD3. [error = %ld]", Text(r.folder), tempName.c_str(),
                   static_cast<long>(err));
        return false;
    }
    r.tempMade = true;
    int16_t ref = 0;
    err = FSpOpenDF(r.temp, fsWrPerm, &ref);
    if (err != noErr) {
        GLogPrintf(kLogError, "Could not open file \xD2%s/%s\xD3. [error = %ld]", Text(r.folder), tempName.c_str(),
                   static_cast<long>(err));
        return false;
    }
    // Each LF becomes a CR in place, byte for byte, so counts and the file length are unchanged.
    // Binary files and the Unix line style are written exactly as received.
    bool const convert = !r.binary && r.lineStyle != kLSUnix;
    unsigned long const bufLen = ReceiveBlock();
    unsigned long long written = 0;
    bool ok = true;
    // The first pass writes the head ReceiveInto already read; each later pass first reads the
    // next block. The loop ends once streamRead reaches length.
    for (;;) {
        if (convert)
            for (unsigned long i = 0; i < r.bufUsed; ++i)
                if (r.buf[i] == '\n')
                    r.buf[i] = '\r';
        long count = static_cast<long>(r.bufUsed);
        err = r.bufUsed ? FSWrite(ref, &count, r.buf.data()) : noErr;
        if (err != noErr || count != static_cast<long>(r.bufUsed)) {
            // On a short write only the bytes actually written are counted, for the message.
            written += static_cast<unsigned long long>(count > 0 ? count : 0);
            GLogPrintf(kLogError, "Failed to write file \xD2%s/%s\xD3 after %lld of %lld bytes. [error = %ld]",
                       Text(r.folder), tempName.c_str(), static_cast<long long>(written),
                       static_cast<long long>(r.length), static_cast<long>(err));
            ok = false;
            break;
        }
        written += r.bufUsed;
        r.bufUsed = 0;
        if (r.streamRead >= r.length)
            break;
        ReceiveDataX(r.length, r.streamRead, r.buf.data(), bufLen, r.bufUsed);
        // A Stop marks the stream abandoned, which ReceiveCVSFile checks after the receipt.
        if (!UpdateYieldAndCheckAbort()) {
            mStreamAbandoned = true;
            ok = false;
            break;
        }
    }
    // The file is closed on every path, including after the write failures above.
    err = FSClose(ref);
    if (!ok)
        return false;
    if (err != noErr) {
        GLogPrintf(kLogError, "Failed to write file \xD2%s/%s\xD3 after %lld of %lld bytes. [error = %ld]",
                   Text(r.folder), tempName.c_str(), static_cast<long long>(written), static_cast<long long>(r.length),
                   static_cast<long>(err));
        return false;
    }
    // Replacing the data fork keeps the resource fork.
    if (r.targetExists && r.targetInfo.rsrcLength > 0)
        return CopyFork(kCopyResourceFork, r.temp, r.target);
    return true;
}

bool CCVSClientThread::ReceiveCVSFileAppleSingle(SReceive& r)
{
    // The decoder makes its own temporary file beside the place it is given.
    FSSpec place = r.target;
    // For a fetch the decoder is given the temporary spec instead, so its file lands in the
    // temporary folder rather than beside the working file.
    if (r.flags & kReceiveFetch)
        place = r.temp;
    CAppleSingleDecoder decoder(place, r.localPath, r.length);
    // Type and creator from the typers are applied only when no file exists yet.
    if (!r.targetExists)
        decoder.SetNewFileTypeCreator(r.type, r.creator);
    decoder.Feed(reinterpret_cast<uint8_t const*>(r.buf.data()), r.bufUsed);
    r.bufUsed = 0;
    // The callback yields and checks for a Stop before each read, returning -1 to end decoding.
    // Each read fills the decoder's buffer from its start because used is 0.
    bool const ok = decoder.ReadFrom(
        [this, &r](uint8_t* into, size_t max) -> long {
            if (!UpdateYieldAndCheckAbort()) {
                mStreamAbandoned = true;
                return -1;
            }
            unsigned long used = 0;
            return static_cast<long>(ReceiveDataX(r.length, r.streamRead, reinterpret_cast<char*>(into),
                                                  static_cast<unsigned long>(max), used));
        },
        mLoginProfile.BufferSize());
    if (!ok)
        return false;
    // The decoder's own temporary file becomes the one to put in place. With tempMade set, its
    // deletion on failure falls to the SReceive destructor.
    r.temp = decoder.Temp();
    decoder.Release();
    r.tempMade = true;
    if (decoder.HasFinderInfo()) {
        r.haveFinderInfo = true;
        decoder.GetFinderInfo(r.finderInfo, r.extFinderInfo);
    }
    return true;
}

bool CCVSClientThread::ReceiveCVSFileResByLine(SReceive& r)
{
    // The resolver makes the temporary file (at r.temp) from what it is given;
    // resources of the repository's side of a conflict go to a file of its own.
    r.resolver = std::make_unique<CRBLResolver>(r.localPath, r.temp, r.oldRevision, r.revision);
    // The reader's buffer is at least CRBLReader::kMinBufferSize, even when the profile's buffer
    // size is smaller.
    CRBLReader reader(r.localPath, *r.resolver,
                      std::max<size_t>(mLoginProfile.BufferSize(), CRBLReader::kMinBufferSize));
    unsigned long const bufLen = mLoginProfile.BufferSize();
    bool ok = reader.Feed(reinterpret_cast<uint8_t const*>(r.buf.data()), r.bufUsed);
    r.bufUsed = 0;
    while (ok && r.streamRead < r.length) {
        if (!UpdateYieldAndCheckAbort()) {
            mStreamAbandoned = true;
            ok = false;
            break;
        }
        ReceiveDataX(r.length, r.streamRead, r.buf.data(), bufLen, r.bufUsed);
        ok = reader.Feed(reinterpret_cast<uint8_t const*>(r.buf.data()), r.bufUsed);
        r.bufUsed = 0;
    }
    if (ok)
        ok = reader.Finish();
    CString conflict = r.conflict;
    // FinishRBLReceive decides the outcome and may change the conflict text. The new text is kept
    // only when the outcome is not a failure.
    ERBLReceiveResult const result = FinishRBLReceive(reader, ok, r.resolver, conflict);
    if (result == ERBLReceiveResult::kFailed)
        return false;
    r.conflict = conflict;
    r.tempMade = true;
    r.haveTypeCreator = true;
    // Type and creator carried in the text win; a zero from the reader falls back to the typers'
    // values.
    r.newType = reader.FileType() ? reader.FileType() : r.type;
    r.newCreator = reader.FileCreator() ? reader.FileCreator() : r.creator;
    // The text carries the resource fork only: the data fork stays.
    SCatInfo info;
    // Only the success of this look-up is used: it confirms the temporary file exists before it is
    // put in place.
    if (FSpGetCatInfo(r.temp, &info) != noErr) {
        GLogPrintf(kLogError, "Failed to read info of \xD2%s\xD3.", Text(r.localPath));
        return false;
    }
    if (r.targetExists && r.targetInfo.dataLength > 0)
        return CopyFork(kCopyDataFork, r.temp, r.target);
    return true;
}

// ---------------------------------------------------------------------------
// Putting the file in place and recording it

bool CCVSClientThread::SameDataAsTarget(SReceive const& r)
{
    // Only a plain data-fork file can be told to be the same.
    if (r.storage != 'd' || r.targetInfo.rsrcLength > 0 || r.targetInfo.locked)
        return false;
    std::string tempPath, targetPath;
    if (FSpGetPath(r.temp, tempPath) != noErr || FSpGetPath(r.target, targetPath) != noErr)
        return false;
    std::ifstream a(tempPath, std::ios::binary), b(targetPath, std::ios::binary);
    if (!a || !b)
        return false;
    // Both files are read in 64 KiB blocks. A different count or different bytes mean the files
    // differ. Two reads that both return nothing mean the same data, provided neither stream
    // failed.
    std::vector<char> x(65536), y(65536);
    for (;;) {
        a.read(x.data(), static_cast<std::streamsize>(x.size()));
        b.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (a.gcount() != b.gcount() || std::memcmp(x.data(), y.data(), static_cast<size_t>(a.gcount())) != 0)
            return false;
        if (a.gcount() == 0)
            return !a.bad() && !b.bad();
    }
}

bool CCVSClientThread::PutInPlace(SReceive& r)
{
    std::string const tempName = FSpName(r.temp);
    // On success SetSpec keeps both the spec and the file, so neither is deleted here. If it
    // refuses, both are removed, and the receipt still returns true.
    if (r.flags & kReceiveFetch) {
        // A fetched revision is for comparing only: its resources stay as
        // they came.
        r.resolver.reset();
        auto* spec = new FSSpec(r.temp);
        if (mVInfBase->SetSpec(kSpecFetched, r.localPath, spec)) {
            r.tempMade = false;
            return true;
        }
        delete spec;
        OSErr const err = FSpDelete(r.temp);
        r.tempMade = false;
        if (err != noErr) {
            GLogPrintf(kLogError, "Failed to delete temporary file \xD2%s\xD3. [error = %ld]", tempName.c_str(),
                       static_cast<long>(err));
            mViewUpdateKind = kViewRescan;
        }
        return true;
    }

    // The temporary file keeps tempMade, so the destructor deletes it. The stream's Finder
    // information is dropped because the existing file is recorded unchanged.
    if (r.mustMatch) {
        if (!SameDataAsTarget(r)) {
            GLogPrintf(kLogError, "File \xD2%s\xD3 not %s. [there is a file in the way]", Text(r.localPath), r.verb);
            return false;
        }
        // Nothing to put in place: the file is recorded as it is.
        r.resolver.reset();
        r.haveFinderInfo = r.haveTypeCreator = false;
    } else if (!r.targetExists) {
        // Because the temporary file sits in the target's folder, the rename alone puts it in
        // place. This branch runs only when no target existed.
        FSSpec moved = r.temp;
        OSErr const err = FSpRename(moved, Text(r.fileName));
        if (err != noErr) {
            GLogPrintf(kLogError, "Failed to rename %s/%s to %s. [error = %ld]", Text(r.folder), tempName.c_str(),
                       Text(r.localPath), static_cast<long>(err));
            mViewUpdateKind = kViewRescan;
            return false;
        }
        r.tempMade = false;
    } else {
        unsigned short mode = 0;
        bool const gotMode = GetAccessPrivilegesBin(r.target, mode) == 0;
        // Bit 0x80 of the mode is set and the lock cleared for the exchange. Both are put back
        // only if the exchange fails.
        if (gotMode && !(mode & 0x80))
            (void)SetAccessPrivilegesBin(r.target, mode | 0x80);
        if (r.targetInfo.locked)
            (void)FSpRstFLock(r.target);
        // After the exchange, the target holds the received contents and the temporary file holds
        // the old ones, which are deleted below.
        OSErr err = FSpExchangeFiles(r.temp, r.target);
        if (err != noErr) {
            GLogPrintf(kLogError, "Failed to exchange %s/%s and %s. [error = %ld]", Text(r.folder), tempName.c_str(),
                       Text(r.localPath), static_cast<long>(err));
            // The working file stays as it was.
            if (gotMode && !(mode & 0x80))
                (void)SetAccessPrivilegesBin(r.target, mode);
            if (r.targetInfo.locked)
                (void)FSpSetFLock(r.target);
            mViewUpdateKind = kViewRescan;
            return false;
        }
        // On a conflict, the backup that BackupExistingFile made beside the target is handed to
        // the resolver by name.
        if (!r.conflict.Empty() && r.resolver) {
            if (!r.backupName.Empty()) {
                FSSpec backup = r.target;
                FSpSetName(backup, Text(r.backupName));
                r.resolver->SetBackupSpec(backup);
            }
            mViewUpdateKind = kViewRescan;
        }
        // A failed deletion does not undo the exchange: the new contents are already in place, and
        // the view is only rescanned.
        err = FSpDelete(r.temp);
        r.tempMade = false;
        if (err != noErr) {
            GLogPrintf(kLogError, "Failed to delete %s/%s [%s]. [error = %ld]", Text(r.folder), tempName.c_str(),
                       Text(r.fileName), static_cast<long>(err));
            mViewUpdateKind = kViewRescan;
        }
    }

    // Finder information from the stream.
    if (r.haveFinderInfo)
        (void)SetFinderInfo(r.localPath, r.target, r.finderInfo, r.extFinderInfo);
    else if (r.haveTypeCreator)
        (void)SetTypeAndCreator(r.localPath, r.target, r.newType, r.newCreator);

    // A retrieved copy is recorded with empty storage, revision, conflict, options and tag, and a
    // zero date.
    if (r.flags & kReceiveRetrieve) {
        FW_CHECK_MSG(!r.resolver, "!(!resolver)");
        r.resolver.reset();
        UpdateCVS(r.localPath, r.repositoryDir, CString(""), CString(""), CString(""), CString(""), CString(""), 0,
                  nullptr);
        return true;
    }
    if (r.flags & kReceiveUpToDate)
        DiscardBaseInfo(r.localPath);
    // The mode line's text is applied only when one was received for this file.
    if (!mModeText.IsNull())
        (void)SetPrivileges(r.target, r.localPath, mModeText);
    // A file counts as unchanged only under kReceiveUpToDate with a revision other than "0".
    bool const unchanged = (r.flags & kReceiveUpToDate) && r.revision != "0";
    unsigned long date = 0;
    OSErr const err = GetModificationDate(r.target, date);
    if (err != noErr) {
        GLogPrintf(kLogError, "Failed to read info of \xD2%s\xD3. [error = %ld]", Text(r.localPath),
                   static_cast<long>(err));
        date = 0;
    }
    if (!unchanged) {
        // A merged file differs from the repository's revision: it shows as
        // modified, and its folder's information is written at once.
        mSaveAtOnce = true;
        // For example, a modification date of 1000 is recorded as 999, so the recorded date
        // differs from the file's own.
        if (date > 0)
            --date;
    }
    char const letter[2] = {r.storage, 0};
    // release passes the resolver's ownership to UpdateCVS, so the SReceive destructor no longer
    // abandons it.
    UpdateCVS(r.localPath, r.repositoryDir, CString(letter), r.revision, r.conflict, r.options, r.tag, date,
              r.resolver.release());
    return true;
}

// ---------------------------------------------------------------------------
// "Copy-file"

bool CCVSClientThread::BackupExistingFile(CString localPath, CString const&, CString const&)
{
    if (!mVInfBase)
        return false;
    FSSpec spec;
    short const vRefNum = static_cast<short>(mVInfBase->VRefNum());
    short err = OpenPath(vRefNum, mVInfBase->DirID(), Text(localPath), &spec);
    if (err == noErr) {
        SCatInfo info;
        err = FSpGetCatInfo(spec, &info);
        if (err == noErr && info.kind != ENodeKind::kFile)
            err = notAFileErr;
    }
    // A missing file is logged but counts as success, since there is nothing to back up. Any other
    // error, including a path that is not a file, fails.
    if (err != noErr) {
        GLogPrintf(kLogError, "Can't backup file \xD2%s\xD3. [error = %hd]", Text(localPath), err);
        return err == fnfErr;
    }
    CCVSVInfTree* node = mVInfBase->FindFile(localPath);
    CString revision("");
    if (node)
        revision = node->mRevision;
    else
        GLogPrintf(kLogWarning, "File \xD2%s\xD3 is backed up without its revision: the sandbox does not list it.",
                   Text(localPath));
    CString name(FSpName(spec).c_str());
    // The backup name is the file name framed with the revision followed by "work". It is then
    // made unique in its folder and checked like any local name.
    FrameFileName(CString(""), revision + "work", name, static_cast<unsigned short>(MaxFileNameLen(vRefNum)));
    if (MakeUniqueInFolder(spec.vRefNum, spec.parID, name) != noErr || !IsSafeLocalName(Text(name))) {
        GLogPrintf(kLogError, "Can't backup file \xD2%s\xD3. [error = %hd]", Text(localPath),
                   static_cast<short>(bdNamErr));
        return false;
    }
    // Only RBL files remember the backup name. ReceiveInto picks it up later, and PutInPlace hands
    // it to the resolver on a conflict.
    if (node && node->mStorage == kStorageRBL)
        node->mBackupName = name;
    OSErr const copied = FSpCopyFileLongFSSpec(spec, CLongFSSpec(name, spec.vRefNum, spec.parID));
    // The view is rescanned whether or not the copy worked, since a partial copy may exist.
    mViewUpdateKind = kViewRescan;
    if (copied != noErr)
        GLogPrintf(kLogError, "Can't backup file \xD2%s\xD3. [error = %hd]", Text(localPath), copied);
    return copied == noErr;
}
