// Sending a file's contents ("Modified") in its storage format: the data
// fork alone, AppleSingle, or the resource fork as RBL text.
//
// Every format is measured before the "Modified" line goes out, and exactly
// the announced number of bytes follows it: the server reads that many bytes
// as the file, so one byte more or less would turn the following requests
// into file contents (or the file's tail into requests). A file that shrinks
// while it is read is padded with zero bytes to its announced length and the
// send fails; a file that grows is cut at it.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/CVSClientThread.h"
#include "engine/RequestText.h"
#include "filesystem/FileSystemUtils.h"
#include "macformats/AppleSingleEncoder.h"
#include "macformats/RBLWriter.h"

namespace {

char const kChangedWhileSent[] = "Could not send file \xD2%s\xD3 [it changed while being sent].";

// Closes a data fork on every way out.
struct StForkCloser {
    int16_t ref = 0;
    ~StForkCloser()
    {
        if (ref > 0)
            (void)FSClose(ref);
    }
};

bool IsBinaryOption(CString const& options)
{
    return options.c_str() && std::strstr(options.c_str(), "-kb") != nullptr;
}

void SendModifiedHead(CCVSClientThread& t, CString const& name, CString const& mode, unsigned long long length)
{
    t.SendLine("Modified ", name);
    t.SendLine("", mode);
    char size[32];
    std::snprintf(size, sizeof size, "%llu\n", length);
    t.Send(size);
}

void SendPadding(CCVSClientThread& t, unsigned long long count)
{
    std::vector<char> zeros(std::min<unsigned long long>(count, t.LoginProfile().BufferSize()), 0);
    while (count > 0) {
        unsigned long const n = static_cast<unsigned long>(std::min<unsigned long long>(count, zeros.size()));
        t.SendData(zeros.data(), n);
        count -= n;
    }
}

} // namespace

void CCVSClientThread::NoteRequestLine(char const* text)
{
    if (std::strncmp(text, "Kopt ", 5) == 0) {
        char const* end = std::strchr(text + 5, '\n');
        mPendingKopt = end ? CString(text + 5, static_cast<int>(end - text - 5)) : CString(text + 5);
    } else if (std::strncmp(text, "Modified ", 9) == 0 || std::strncmp(text, "Is-modified ", 12) == 0) {
        mPendingKopt = CString();
    }
}

CString CCVSClientThread::EffectiveKeywordOption(CCVSVInfTree const* node) const
{
    return mPendingKopt.IsNull() ? node->mOptions : mPendingKopt;
}

bool CCVSClientThread::SendModified(CCVSVInfTree* node)
{
    if (!FW_CHECK(node))
        return false;
    CString const& name = node->mName;
    if (!RequestNameFits(name))
        return false;
    FSSpec file;
    OSErr err = node->FileFSSpec(file);
    if (err != noErr) {
        GLogPrintf(kLogError, "Could not open file \xD2%s\xD3 to read. [error = %hd]", name.c_str(), err);
        return false;
    }
    CString const mode = GetAccessPrivileges(file);
    switch (node->mStorage) {
    case kStorageDataFork:
        return SendModifiedDF(file, name, mode, EffectiveKeywordOption(node));
    case kStorageAppleSingle:
        return SendModifiedAppleSingle(file, name, mode);
    case kStorageRBL:
        return SendModifiedResByLine(file, name, mode);
    default:
        FW_FAIL("Bad storage format.");
        return false;
    }
}

namespace {

// A text file's line ends as the repository keeps them: CR becomes LF, and
// a CR LF pair (a file written elsewhere) is one line end, not two. `pendingCR`
// carries a CR that ended the previous piece. Returns the bytes kept in buf.
long ToRepositoryLineEnds(char* buf, long count, bool& pendingCR)
{
    long out = 0;
    for (long i = 0; i < count; ++i) {
        char const c = buf[i];
        if (c == '\n' && pendingCR) {
            pendingCR = false; // the LF of a CR LF pair: its CR already stood for it
            continue;
        }
        pendingCR = c == '\r';
        buf[out++] = pendingCR ? '\n' : c;
    }
    return out;
}

} // namespace

bool CCVSClientThread::SendModifiedDF(FSSpec& file, CString const& name, CString const& mode, CString const& options)
{
    StForkCloser fork;
    OSErr err = FSpOpenDF(file, fsRdPerm, &fork.ref);
    long length = 0;
    if (err == noErr)
        err = GetEOF(fork.ref, &length);
    if (err != noErr) {
        GLogPrintf(kLogError, "Could not open file \xD2%s\xD3 to read. [error = %hd]", name.c_str(), err);
        return false;
    }
    bool const convert = !IsBinaryOption(options);
    std::vector<char> buf(mLoginProfile.BufferSize());

    // A text file is measured as it will be sent: without the LF of each CR
    // LF pair.
    unsigned long long announced = static_cast<unsigned long long>(length);
    if (convert) {
        bool pendingCR = false;
        unsigned long long left = announced;
        while (left > 0) {
            long count = static_cast<long>(std::min<unsigned long long>(left, buf.size()));
            err = FSRead(fork.ref, &count, buf.data());
            if (count <= 0)
                break;
            left -= static_cast<unsigned long long>(count);
            announced -= static_cast<unsigned long long>(count - ToRepositoryLineEnds(buf.data(), count, pendingCR));
            if (err != noErr)
                break;
        }
        if (left != 0 || SetFPos(fork.ref, fsFromStart, 0) != noErr) {
            GLogPrintf(kLogError, "Could not read file \xD2%s\xD3. [error = %hd]", name.c_str(), err);
            return false;
        }
    }

    SendModifiedHead(*this, name, mode, announced);
    bool pendingCR = false;
    unsigned long long fileLeft = static_cast<unsigned long long>(length);
    unsigned long long left = announced;
    while (left > 0) {
        long count = static_cast<long>(std::min<unsigned long long>(fileLeft, buf.size()));
        long const want = count;
        err = count > 0 ? FSRead(fork.ref, &count, buf.data()) : noErr;
        if (count < 0)
            count = 0;
        fileLeft -= static_cast<unsigned long long>(count);
        long kept = convert ? ToRepositoryLineEnds(buf.data(), count, pendingCR) : count;
        bool const grew = static_cast<unsigned long long>(kept) > left;
        if (grew)
            kept = static_cast<long>(left); // a file that changed since it was measured is cut at its announced length
        SendData(buf.data(), static_cast<unsigned long>(kept));
        left -= static_cast<unsigned long long>(kept);
        if (count < want || grew || (want == 0 && left > 0)) {
            SendPadding(*this, left);
            if (err == noErr || err == eofErr)
                GLogPrintf(kLogError, kChangedWhileSent, name.c_str());
            else
                GLogPrintf(kLogError, "Could not read file \xD2%s\xD3. [error = %hd]", name.c_str(), err);
            return false;
        }
        if (!UpdateYieldAndCheckAbort())
            return false;
    }
    return true;
}

bool CCVSClientThread::SendModifiedAppleSingle(FSSpec& file, CString const& name, CString const& mode)
{
    if (name.Length() >= 32) {
        GLogPrintf(kLogError, "Could not send file \xD2%s\xD3 as AppleSingle [name too long].", name.c_str());
        return false;
    }
    CAppleSingleEncoder encoder(name);
    if (!encoder.Open(file))
        return false;

    unsigned long long left = encoder.Length();
    SendModifiedHead(*this, name, mode, left);
    std::vector<uint8_t> buf(mLoginProfile.BufferSize());
    while (left > 0) {
        long const n = encoder.Read(buf.data(), static_cast<size_t>(std::min<unsigned long long>(left, buf.size())));
        if (n <= 0) {
            // The encoder has said why (the data fork shrank, or a read failed).
            SendPadding(*this, left);
            return false;
        }
        SendData(buf.data(), static_cast<unsigned long>(n));
        left -= static_cast<unsigned long long>(n);
        if (!UpdateYieldAndCheckAbort())
            return false;
    }
    return true;
}

bool CCVSClientThread::SendModifiedResByLine(FSSpec& file, CString const& name, CString const& mode)
{
    // The text is built whole before anything is sent: its length is known
    // and no later read of the fork can fall short of it.
    CRBLWriter writer(name);
    if (!writer.EncodeFile(file))
        return false;
    std::string const& text = writer.Text();

    SendModifiedHead(*this, name, mode, text.size());
    std::size_t const piece = mLoginProfile.BufferSize();
    for (std::size_t done = 0; done < text.size();) {
        std::size_t const n = std::min(piece, text.size() - done);
        SendData(text.data() + done, static_cast<unsigned long>(n));
        done += n;
        if (!UpdateYieldAndCheckAbort())
            return false;
    }
    return true;
}
