// The requests of a client thread: gathered sends, and the command stage
// (root, compression, the working base, the operation's requests).

#include <cstring>

#include "engine/CVSClientThread.h"
#include "engine/WipeSecret.h"
#include "platform/MacFiles.h"
#include "transport/GZIPHosePipe.h"
#include "transport/HosePipe.h"

void CCVSClientThread::Send(char const* text)
{
    // A null text sends nothing and logs nothing.
    if (!text)
        return;
    NoteRequestLine(text);
    // The text is only gathered here. It leaves when the gathered size reaches the profile's
    // BufferSize or when FlushSends is called.
    SendData(text, static_cast<unsigned long>(std::strlen(text)));
}

void CCVSClientThread::SendData(void const* data, unsigned long len)
{
    mPendingSends.append(static_cast<char const*>(data), len);
    if (mPendingSends.size() >= mLoginProfile.BufferSize())
        FlushSends();
}

void CCVSClientThread::FlushSends()
{
    // With no pipe the gathered text stays in place and is not wiped.
    if (mPendingSends.empty() || !mHosePipe)
        return;
    try {
        mHosePipe->SendData(mPendingSends.data(), static_cast<unsigned long>(mPendingSends.size()));
    } catch (...) {
        // The buffer is wiped and emptied whether the send succeeds or throws, so a failed send
        // leaves no password text behind.
        DiscardSends();
        throw;
    }
    DiscardSends();
}

void CCVSClientThread::DiscardSends()
{
    // The gathered text may hold the scrambled password.
    WipeSecret(mPendingSends.data(), mPendingSends.size());
    mPendingSends.clear();
}

void CCVSClientThread::SendPieces(std::initializer_list<std::string_view> pieces)
{
    // The offset lets NoteRequestLine see only this line. It reads from start up to the buffer's
    // terminating NUL.
    std::size_t const start = mPendingSends.size();
    for (std::string_view piece : pieces)
        mPendingSends.append(piece);
    NoteRequestLine(mPendingSends.c_str() + start);
    if (mPendingSends.size() >= mLoginProfile.BufferSize())
        FlushSends();
}

void CCVSClientThread::SendLine(char const* prefix, CString const& value)
{
    // A null value is sent as an empty value, so the line keeps its "\n".
    SendPieces({prefix, value.c_str() ? value.c_str() : "", "\n"});
}

void CCVSClientThread::ExecuteCVSCommand()
{
    SendLine("Root ", AskRoot());
    // Root is the first request of the command stage.
    mCommandStageReached = true;

    short level = mLoginProfile.CompressionLevel();
    if (level != 0) {
        char line[40];
        FormatBoundedF(line, sizeof line, "Gzip-stream %ld\n", static_cast<long>(level));
        Send(line);
        // The flush sends Gzip-stream uncompressed. After it, every send goes through the gzip
        // pipe, which is handed the released old pipe.
        FlushSends();
        mHosePipe = std::make_unique<CGZIPHosePipe>(mHosePipe.release(), static_cast<unsigned short>(level),
                                                    mLoginProfile.BufferSize());
        mCompressing = true;
    }

    ChooseWorkingBase();
    if (!mVInfBase) {
        // Nothing to work relative to (a sandbox with nothing selected).
        GLogPrintf(kLogError, "Nothing selected to send to CVS server \xD2%s\xD3.", AskHost().c_str());
        StartDisconnect();
        return;
    }
    std::string basePath;
    if (GetDirPath(static_cast<int32_t>(mVInfBase->DirID()), basePath) != noErr)
        basePath = mBaseFolder;
    static char const kBaseFormat[] = "CVS base folder . is \xD2%s\xD3";
    CString base(basePath.c_str());
    // The path is cut at its front so the formatted log line stays within about 257 bytes.
    base.ShortenAtFrontTo(257 - static_cast<long>(std::strlen(kBaseFormat)), true);
    GLogPrintf(kLogInfo, kBaseFormat, base.c_str());

    // An operation of several commands may have met the conversation's end
    // (an error, a Stop) while it still had requests to send.
    if (SendRequests(nullptr, nullptr) || mConversationOver) {
        PreprocessCVSCommand();
        ProcessResponses();
        PostprocessCVSCommand();
    } else {
        // When the user asked to stop, nothing is logged; the thread only disconnects.
        if (!mStopRequested.load())
            GLogPrintf(kLogSerious, "Failed to send requests to CVS server \xD2%s\xD3.", AskHost().c_str());
        StartDisconnect();
    }
}

void CCVSClientThread::ChooseWorkingBase()
{
    CDirData* top = mVInfParent ? mVInfParent->Contents() : nullptr;
    // The base is the highest selection under the first child. With no children it is the parent
    // itself.
    if (top && top->mChildren.Count() > 0)
        mVInfBase = top->mChildren[0]->FindHighestSelection();
    else
        mVInfBase = mVInfParent;
}

void CCVSClientThread::UseTree(CCVSVInfTree* tree)
{
    // Any tree owned before is released, and the given tree is only pointed at.
    mOwnedParent.reset();
    mVInfParent = tree;
}

void CCVSClientThread::DetachBreaker()
{
    if (mBreaker)
        mBreaker->Detach(this);
    mBreaker = nullptr;
}

void CCVSClientThread::PostprocessCVSCommand()
{
    // Pruning happens only when the job asks for it and a tree is present.
    if (!mJob || !mJob->Option(CCVSJob::kPruneEmptyFolders) || !mVInfParent || !mVInfParent->Contents())
        return;
    TPtrArray<CCVSVInfTree>& children = mVInfParent->Contents()->mChildren;
    for (int i = 0; i < children.Count(); ++i)
        if (children[i]->PruneEmptyFolders(1, HaveSession()) > 0)
            mViewUpdateKind = kViewRescan;
}
