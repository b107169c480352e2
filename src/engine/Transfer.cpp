// What a client thread moves over its transport: bounded reads of lines and
// response parts, and the counts of the statistics line.

#include <algorithm>

#include "engine/CVSClientThread.h"
#include "engine/EngineErrors.h"
#include "engine/TransferStatistics.h"
#include "transport/HosePipe.h"

char CCVSClientThread::ReceiveShortLine(unsigned long max, unsigned long& len, char term)
{
    if (max + 1 > mLineBuffer.size())
        max = static_cast<unsigned long>(mLineBuffer.size() - 1);
    FlushSends();
    len = max;
    char stop = mHosePipe->ReceiveLine(mLineBuffer.data(), len, term);
    if (len > max)
        len = max;
    mLineBuffer[len] = 0;
    return stop;
}

char CCVSClientThread::ReadResponsePart(std::vector<char>& buf, std::size_t& used, char term, std::size_t limit,
                                        std::size_t step)
{
    FlushSends();
    for (;;) {
        if (buf.size() < used + 2) {
            if (buf.size() >= limit + 1) {
                GLogPrintf(kLogError, "A response from the CVS server is longer than %lu bytes.",
                           static_cast<unsigned long>(limit));
                ThrowHoseCode(kCVSErrUnexpectedResponse);
            }
            // Grow geometrically: a long line must not cost a copy per block.
            std::size_t want = std::max(buf.size() * 2, buf.size() + step);
            buf.resize(std::min(want, limit + 1));
        }
        // A long line is read a slice at a time, and the baton goes round
        // between slices: a line of many megabytes that keeps arriving never
        // blocks, so the main thread would otherwise wait for all of it, and
        // Stop would go unheard.
        unsigned long const room = static_cast<unsigned long>(
            std::min<std::size_t>(buf.size() - used - 1, kResponseReadSlice));
        unsigned long len = room;
        char stop = mHosePipe->ReceiveLine(buf.data() + used, len, term);
        if (len > room)
            len = room;
        used += len;
        if (stop != 0)
            return stop;
        if (len < room) {
            // The transport ran out of data in the middle of a response: the
            // server has gone.
            ThrowHoseCode(kHoseRemoteDisconnect);
        }
        if (!UpdateYieldAndCheckAbort())
            ThrowHoseCode(kHoseOperationAborted);
    }
}

void CCVSClientThread::UpdateStatus(bool final)
{
    if (!mHosePipe)
        return;
    STransferCounts c;
    c.sent = mHosePipe->SentBytes();
    c.received = mHosePipe->ReceivedBytes();
    if (mCompressing && mHosePipe->HoseNext()) {
        c.compressed = true;
        c.wireSent = mHosePipe->HoseNext()->SentBytes();
        c.wireReceived = mHosePipe->HoseNext()->ReceivedBytes();
        c.level = static_cast<unsigned short>(mLoginProfile.CompressionLevel());
    }
    // Elapsed time on the monotonic clock: a change of the wall clock (or of
    // daylight saving time) must not make it negative.
    auto elapsed = std::chrono::steady_clock::now() - mConnectStart;
    c.elapsed = static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    std::string line = FormatTransferStatistics(c);
    if (final)
        GLogPrintf(kLogInfo, "[%s]", line.c_str());
    else
        GLogStatusPrintf("%s.", line.c_str());
}
