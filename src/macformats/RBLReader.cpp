/*
 * Reads RBL text in chunks of any size and passes each resource to a CRBLReceiver. Feed copies
 * bytes into a fixed buffer, moving unconsumed bytes to its front, and Process runs a state
 * machine over it: the magic header, then comment, side-marker, "*" header and resource lines. A
 * resource's data is decoded in pieces of whole 8-character groups, so only a header line and the
 * head and name of a resource line must fit the buffer. After Finish or any failure, Feed and
 * Finish return false, and Fail drops partial data.
 */
#include "macformats/RBLReader.h"

#include "foundation/Log.h"
#include "macformats/RBLCodec.h"
#include "macformats/RBLResourceTable.h"
#include "macformats/RBLWriter.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

uint8_t const* FindByte(uint8_t const* from, uint8_t const* to, uint8_t byte)
{
    return static_cast<uint8_t const*>(std::memchr(from, byte, size_t(to - from)));
}

// Parses digits of base 10 or 16 at `text` up to `end`; false when there is
// none or the number does not fit 32 bits (then `value` is 0xFFFFFFFF).
bool ParseNumber(uint8_t const*& text, uint8_t const* end, unsigned base, uint32_t& value)
{
    // Counts in 64 bits and saturates at 0xFFFFFFFF, yet keeps reading digits so `text` ends past
    // the whole number; "4294967296" in base 10 fails as not fitting.
    uint64_t v = 0;
    bool any = false, fits = true;
    for (; text < end; ++text) {
        unsigned d;
        uint8_t c = *text;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        any = true;
        v = v * base + d;
        if (v > 0xFFFFFFFFu) {
            fits = false;
            v = 0xFFFFFFFFu;
        }
    }
    value = uint32_t(v);
    return any && fits;
}

} // namespace

CRBLReader::CRBLReader(CString shownName, CRBLReceiver& receiver, size_t bufferSize)
    : mShownName(std::move(shownName)), mReceiver(receiver), mBuffer(std::max(bufferSize, kMinBufferSize))
{
}

// Returns false so callers can end with "return Fail();".
bool CRBLReader::Fail()
{
    mFailed = true;
    mData.clear();
    mData.shrink_to_fit();
    return false;
}

bool CRBLReader::BadByte(uint8_t byte, char const* note)
{
    // mTextPos is the text offset of the first unconsumed byte, that is, where the current line
    // begins.
    GLogPrintf(kLogError, "Bad byte %02x at pos %lu in RBL file \xD2%s\xD3%s.", unsigned(byte), (unsigned long)mTextPos,
               Shown(), note);
    return Fail();
}

void CRBLReader::Consume(size_t n)
{
    mStart += n;
    mTextPos += n;
    // mScanned says how far the current line was already searched; a new line starts at mStart, so
    // the search starts over.
    mScanned = 0;
}

bool CRBLReader::Feed(uint8_t const* bytes, size_t length)
{
    if (mFailed || mFinished)
        return false;
    while (length > 0) {
        // Moves the unconsumed bytes to the front so all free room is at the end.
        if (mStart > 0) {
            std::memmove(mBuffer.data(), mBuffer.data() + mStart, mEnd - mStart);
            mEnd -= mStart;
            mStart = 0;
        }
        size_t n = std::min(length, mBuffer.size() - mEnd);
        std::memcpy(mBuffer.data() + mEnd, bytes, n);
        mEnd += n;
        bytes += n;
        length -= n;
        // Each copied part is processed before more is copied, so consumed bytes make room for the
        // rest.
        if (!Process(false))
            return false;
    }
    return true;
}

bool CRBLReader::Finish()
{
    if (mFailed || mFinished)
        return false;
    // With atEnd, a line still incomplete is an error rather than a wait.
    if (!Process(true))
        return false;
    mFinished = true;
    return true;
}

bool CRBLReader::ReadAll(CRBLSource& source)
{
    std::vector<uint8_t> chunk(mBuffer.size());
    for (;;) {
        long n = source.Read(chunk.data(), chunk.size());
        if (n < 0)
            return Fail();
        if (n == 0)
            return Finish();
        if (!Feed(chunk.data(), size_t(n)))
            return false;
    }
}

// Takes every complete line (and every whole data piece) in the buffer. With
// `atEnd` nothing more will come, so an incomplete line is an error.
bool CRBLReader::Process(bool atEnd)
{
    uint8_t* const buf = mBuffer.data();
    for (;;) {
        size_t const avail = mEnd - mStart;
        bool const full = avail == mBuffer.size();
        uint8_t const* const line = buf + mStart;
        uint8_t const* const end = buf + mEnd;
        switch (mState) {
        case EState::kMagic:
            // Waits for the whole magic unless no more text will come.
            if (avail < kRBLMagicLength && !atEnd)
                return true;
            if (avail < kRBLMagicLength || std::memcmp(line, kRBLMagic, kRBLMagicLength) != 0) {
                GLogPrintf(kLogError, "Invalid RBL magic header in file \xD2%s\xD3.", Shown());
                return Fail();
            }
            Consume(kRBLMagicLength);
            mState = EState::kResHead;
            continue;

        case EState::kSkipLine: {
            uint8_t const* lf = FindByte(line, end, '\n');
            if (!lf) {
                // Without an LF the whole buffer belongs to the skipped line and is dropped.
                Consume(avail);
                break;
            }
            Consume(size_t(lf - line) + 1);
            mState = EState::kResHead;
            continue;
        }

        case EState::kResHead: {
            // Text ending on a line boundary is complete, even at the end.
            if (avail == 0)
                return true;
            uint8_t const first = line[0];
            switch (first) {
            case '#':
                mState = EState::kSkipLine;
                continue;
            case '<':
            case '=':
            case '>':
                mSide = first == '<' ? rcvConflictLocal : first == '=' ? rcvConflictRep : rcvNoConflict;
                mState = EState::kSkipLine;
                continue;
            case '!':
                return BadByte(first, " (stray magic marker)");
            case '*': {
                // The search resumes at mScanned, so bytes searched in earlier calls are not
                // searched again.
                uint8_t const* lf = FindByte(line + mScanned, end, '\n');
                if (!lf) {
                    mScanned = avail;
                    // A full buffer with no LF means the header line can never fit.
                    if (full)
                        return BadByte(first, " (RBL header line too long)");
                    if (atEnd)
                        return Truncated();
                    return true;
                }
                size_t length = size_t(lf - line);
                if (!HeaderLine(length))
                    return false;
                Consume(length + 1);
                continue;
            }
            default:
                break;
            }
            // Any other first byte must be a code base 7 character.
            if (DecodeByte(kRBLCodeBase, first) == 255)
                return BadByte(first, "");
            // A resource line: its head and name end at the TAB.
            uint8_t const* stop = line + mScanned;
            // The TAB ends head and name; an LF before it stops the search too, and
            // DecodeResourceHead then returns null.
            for (; stop < end && *stop != '\t' && *stop != '\n'; ++stop) {
            }
            if (stop == end) {
                mScanned = avail;
                if (!full && !atEnd)
                    return true;
                uint32_t type = 0;
                uint8_t head[7] = {};
                // Eight characters hold the 7 head bytes; type (bytes 0 to 3) and ID (bytes 4 and
                // 5, high byte first) are decoded only for the message, the type staying 0 when
                // they don't decode.
                uint32_t const headLength = EncodedLength(kRBLCodeBase, 7);
                if (avail >= headLength && DecodeBlock(kRBLCodeBase, line, headLength, head) == 7)
                    type = (uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) | (uint32_t(head[2]) << 8) | head[3];
                GLogPrintf(kLogError, "RBL encoded header of resource (%s,%d) doesn't fit in receive buffer.",
                           TypeChars(type).text, int(int16_t((head[4] << 8) | head[5])));
                return Fail();
            }
            // The length includes the stopping byte; requiring data == stop + 1 means the head and
            // name ended at that TAB.
            uint8_t const* data = DecodeResourceHead(kRBLCodeBase, line, size_t(stop - line) + 1, mResName, mResType,
                                                     mResID, mResAttributes);
            if (!data || data != stop + 1)
                return Fail();
            Consume(size_t(data - line));
            mData.clear();
            mState = EState::kResData;
            continue;
        }

        case EState::kResData: {
            uint8_t const* lf = FindByte(line, end, '\n');
            if (lf) {
                if (!DataPiece(size_t(lf - line), true))
                    return false;
                Consume(size_t(lf - line) + 1);
                mState = EState::kResHead;
                continue;
            }
            // Whole 8-character groups decode to exactly 7 bytes without padding, so pieces
            // decoded apart join up. Example: 21 characters give a piece of 16 (14 bytes), and 5
            // wait for more.
            size_t piece = avail / 8 * 8;
            if (piece > 0) {
                if (!DataPiece(piece, false))
                    return false;
                Consume(piece);
            }
            break;
        }
        }
        // Only here when the buffer holds no complete line any more.
        return atEnd ? Truncated() : true;
    }
}

bool CRBLReader::Truncated()
{
    GLogPrintf(kLogError, "RBL file \xD2%s\xD3 ends inside a line (pos %lu).", Shown(), (unsigned long)mTextPos);
    return Fail();
}

bool CRBLReader::HeaderLine(size_t length)
{
    uint8_t const* const line = mBuffer.data() + mStart;
    uint8_t const* const end = line + length;
    // The version needs at least four characters after "*VER:".
    if (length >= 5 && std::memcmp(line, "*VER:", 5) == 0) {
        if (length < 9)
            return BadByte(line[0], " (RBL version field incomplete)");
        uint8_t const* p = line + 5;
        uint32_t version = 0;
        bool parsed = ParseNumber(p, end, 10, version);
        // Any digits that read as nonzero make the file too new: only version 0 is read.
        if (p != line + 5 && version != 0) {
            GLogPrintf(kLogError, "RBL version of file \xD2%s\xD3 too new [%lu > %lu].", Shown(),
                       (unsigned long)version, 0ul);
            return Fail();
        }
        if (!parsed || p != end)
            return Fail();
        return true;
    }
    if (length >= 4 && std::memcmp(line, "*TC:", 4) == 0) {
        // 21 = 4 + 8 + 1 + 8: "*TC:", two eight-digit hex numbers and the byte between them.
        if (length < 21)
            return BadByte(line[0], " (RBL type/creator field incomplete)");
        uint8_t const* p = line + 4;
        uint32_t type = 0, creator = 0;
        if (!ParseNumber(p, end, 16, type) || p == end)
            return Fail();
        // Steps over the byte that follows the type's digits.
        ++p;
        if (!ParseNumber(p, end, 16, creator) || p != end)
            return Fail();
        if (!mReceiver.SetTypeCreator(mSide, type, creator))
            return Fail();
        // The repository side's type and creator reach the receiver but are not kept in mType and
        // mCreator.
        if (mSide != rcvConflictRep) {
            mType = type;
            mCreator = creator;
        }
        return true;
    }
    return BadByte(line[0], " (unknown RBL header)");
}

bool CRBLReader::DataPiece(size_t length, bool last)
{
    if (length > 0) {
        uint8_t const* const text = mBuffer.data() + mStart;
        uint32_t const L = uint32_t(length);
        uint32_t const n = OriginalLength(kRBLCodeBase, L);
        // A piece of a length no data has, or one that would carry the
        // resource past the largest size, is refused before anything grows.
        if (EncodedLength(kRBLCodeBase, n) != L)
            return Fail();
        // Written as a subtraction so nothing overflows; mData.size() never exceeds the largest
        // size, since each earlier piece passed this same check.
        if (n > kRBLMaxResourceSize - mData.size()) {
            GLogPrintf(kLogError, "Failed to %s for file %s. [error = %hd]", "enlarge handle", Shown(), memFullErr);
            return Fail();
        }
        size_t const old = mData.size();
        mData.resize(old + n);
        // Decodes into the newly added tail.
        if (DecodeBlock(kRBLCodeBase, text, L, mData.data() + old) != n)
            return Fail();
    }
    if (!last)
        return true;
    if (mSide == rcvConflictRep)
        mHadRepositorySide = true;
    std::vector<uint8_t> data;
    // The swap leaves mData empty for the next resource.
    data.swap(mData);
    // A receiver that refuses the resource makes the whole read fail.
    return mReceiver.AddResource(mSide, mResAttributes, std::move(data), mResType, mResID, mResName) || Fail();
}
