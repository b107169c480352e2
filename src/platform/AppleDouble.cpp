/*
 * Reads and writes AppleDouble sidecars. Each holds a 26-byte header, then a table of 12-byte
 * big-endian descriptors (id, offset, length), then the entry data. CAppleDouble keeps the entries
 * in mEntries and the 16 filler bytes in mFiller. DecodeFrom reads through a ReadAt callback and
 * may leave a large resource fork deferred, recording only its offset and length. Decode, given
 * the whole file in memory, loads any deferred bytes at once. The accessors rewrite single entries
 * and drop those that would hold only empty values. Encode lays the entries out again in a fixed
 * order, moving the file offsets inside a Finder-info attribute block.
 */
#include "platform/AppleDouble.h"
#include "platform/BigEndian.h"
#include "platform/ResourceFile.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace fw::be;

// Appends the four big-endian bytes of v.
void Append32(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t b[4];
    Put32(b, v);
    out.insert(out.end(), b, b + 4);
}

constexpr size_t kHeaderSize = 26;
constexpr size_t kDescriptorSize = 12;
constexpr size_t kFinderInfoSize = 32;

// macOS keeps extended attributes in the tail of a long Finder information
// entry. The block starts at the first 4-byte boundary after the 32 bytes of
// Finder information; offsets inside it count from the start of the file.
constexpr uint32_t kAttrMagic = 0x41545452; // "ATTR"
constexpr size_t kAttrHeaderSize = 36;      // magic, tag, total, start, length, 3 reserved, flags, count
constexpr size_t kAttrEntryFixed = 11;      // offset, length, flags, name length

// Moves the file offsets of an ATTR block inside an entry that moved from
// `oldOffset` to `newOffset`. Leaves the bytes alone when the block is not
// well formed (it is kept verbatim then, as an unknown tail).
void ShiftAttrBlock(std::vector<uint8_t>& entry, uint32_t oldOffset, uint32_t newOffset)
{
    // An entry that did not move needs no change.
    if (oldOffset == newOffset)
        return;
    // The block begins at an offset aligned in the file, not in the entry.
    size_t start = kFinderInfoSize;
    // For example, with oldOffset 50, 50 + 32 = 82 is not a multiple of 4, so start grows to 34
    // and the block begins at file offset 84.
    while ((oldOffset + start) % 4 != 0)
        ++start;
    if (entry.size() < start + kAttrHeaderSize)
        return;
    uint8_t* h = entry.data() + start;
    if (Get32(h) != kAttrMagic)
        return;
    // Encode pads the output so that this holds for the entries it writes.
    if ((oldOffset % 4) != (newOffset % 4))
        return; // alignment would change; keep verbatim
    int64_t delta = int64_t(newOffset) - int64_t(oldOffset);
    // The entry count is the last two bytes of the 36-byte header.
    uint16_t count = Get16(h + 34);
    // Check everything first, then change.
    size_t pos = start + kAttrHeaderSize;
    std::vector<size_t> offsetsAt;
    // This first pass only records positions. An entry that runs past the end returns before any
    // byte has changed.
    for (uint16_t i = 0; i < count; ++i) {
        if (pos + kAttrEntryFixed > entry.size())
            return;
        uint8_t nameLen = entry[pos + 10];
        offsetsAt.push_back(pos);
        // Each entry is its fixed part plus its name, rounded up to a multiple of 4. A name length
        // of 5 gives 16 bytes; a name length of 6 gives 20.
        pos += (kAttrEntryFixed + nameLen + 3) & ~size_t(3);
    }
    auto shift = [&](uint8_t* p) {
        int64_t v = int64_t(Get32(p)) + delta;
        // A value that would leave the 32-bit range is left as it was rather than wrapped.
        if (v >= 0 && v <= int64_t(UINT32_MAX))
            Put32(p, uint32_t(v));
    };
    shift(h + 8);  // total size
    shift(h + 12); // data start
    // Moves only the first field of each attribute entry, its data offset; lengths stay.
    for (size_t at : offsetsAt)
        shift(entry.data() + at);
}

int32_t DateAt(CAppleDouble::SEntry const* e, size_t index)
{
    // A null entry, or one too short for the 4-byte field at `index`, gives kUnknownDate. Index 2,
    // for example, needs 12 bytes.
    if (!e || e->bytes.size() < (index + 1) * 4)
        return CAppleDouble::kUnknownDate;
    return int32_t(Get32(e->bytes.data() + index * 4));
}

} // namespace

// A well-formed resource fork that holds no resources.
static bool IsBlankFork(std::vector<uint8_t> const& bytes)
{
    // An empty fork is absent, not blank.
    if (bytes.empty())
        return false;
    CResourceFile rf;
    // Blank only when the fork decodes without error and holds no resource types.
    return rf.Decode(bytes.data(), bytes.size()) == noErr && rf.CountTypes() == 0;
}

bool CAppleDouble::Decode(uint8_t const* bytes, size_t length, std::string* why)
{
    // Null bytes with a length are read as empty input, so the header check fails.
    if (!bytes)
        length = 0;
    auto read = [&](uint64_t off, uint8_t* out, size_t len) {
        // Comparing len with length - off, after off <= length, avoids an overflowing sum.
        if (off > length || len > length - off)
            return false;
        if (len)
            std::memcpy(out, bytes + off, len);
        return true;
    };
    if (!DecodeFrom(read, length, why))
        return false;
    // Everything given is in memory already: nothing stays deferred.
    for (auto& e : mEntries)
        if (e.deferred) {
            // DecodeFrom already checked that oldOffset plus deferredLength lies within length, so
            // this copy stays in range.
            e.bytes.assign(bytes + e.oldOffset, bytes + e.oldOffset + e.deferredLength);
            e.deferred = false;
            e.deferredLength = 0;
        }
    return true;
}

bool CAppleDouble::DecodeFrom(ReadAt const& read, uint64_t length, std::string* why)
{
    // Cleared first so a failed decode leaves nothing of an earlier one. fail clears again for
    // entries added since.
    mEntries.clear();
    std::memset(mFiller, 0, sizeof mFiller);
    auto fail = [&](char const* reason) {
        mEntries.clear();
        std::memset(mFiller, 0, sizeof mFiller);
        if (why)
            *why = reason;
        return false;
    };
    uint8_t header[kHeaderSize];
    if (length < kHeaderSize || !read(0, header, kHeaderSize))
        return fail("shorter than an AppleDouble header");
    if (Get32(header) != kMagic)
        return fail("not an AppleDouble file (bad magic number)");
    uint32_t version = Get32(header + 4);
    if (version != kVersion2 && version != 0x00010000)
        return fail("unknown AppleDouble version");
    std::memcpy(mFiller, header + 8, 16);
    size_t count = Get16(header + 24);
    // The count is bounded before the table is allocated. With length 50, at most two descriptors
    // fit ((50 - 26) / 12).
    if (count > (length - kHeaderSize) / kDescriptorSize)
        return fail("entry table runs past the end");
    std::vector<uint8_t> table(count * kDescriptorSize);
    if (!read(kHeaderSize, table.data(), table.size()))
        return fail("entry table runs past the end");
    for (size_t i = 0; i < count; ++i) {
        uint8_t const* d = table.data() + i * kDescriptorSize;
        uint32_t id = Get32(d);
        uint32_t off = Get32(d + 4);
        uint32_t len = Get32(d + 8);
        if (id == 0)
            return fail("entry with ID 0");
        // The same overflow-free check as in Decode's reader.
        if (off > length || len > length - off)
            return fail("entry runs past the end");
        // Duplicate ids are refused, so Find's first match is the only one.
        for (auto const& e : mEntries)
            if (e.id == id)
                return fail("entry appears twice");
        SEntry e;
        e.id = id;
        e.oldOffset = off;
        // A resource fork longer than kSmallFork is not read. Only its offset and length are kept,
        // its bytes stay empty and blank stays false.
        if (id == kResourceFork && len > kSmallFork) {
            e.deferred = true;
            e.deferredLength = len;
        } else {
            // Every other entry over kMaxEntry fails the whole decode.
            if (len > kMaxEntry)
                return fail("an entry is too large");
            e.bytes.resize(len);
            if (!read(off, e.bytes.data(), len))
                return fail("entry runs past the end");
            // Only a resource fork can be blank.
            e.blank = id == kResourceFork && IsBlankFork(e.bytes);
        }
        mEntries.push_back(std::move(e));
    }
    return true;
}

bool CAppleDouble::ForkDeferred() const
{
    auto e = Find(kResourceFork);
    return e && e->deferred;
}

uint64_t CAppleDouble::DeferredForkOffset() const
{
    // Zero when the fork is absent or already loaded.
    return ForkDeferred() ? Find(kResourceFork)->oldOffset : 0;
}

uint32_t CAppleDouble::DeferredForkLength() const
{
    return ForkDeferred() ? Find(kResourceFork)->deferredLength : 0;
}

uint64_t CAppleDouble::ResourceForkLength() const
{
    auto e = Find(kResourceFork);
    // A blank fork reports length 0 even though it holds bytes.
    if (!e || e->blank)
        return 0;
    return e->deferred ? e->deferredLength : e->bytes.size();
}

bool CAppleDouble::HasBlankFork() const
{
    auto e = Find(kResourceFork);
    return e && e->blank;
}

void CAppleDouble::TakeResourceForkEntry(CAppleDouble const& from)
{
    // Removed even when `from` has none, so afterwards this fork matches `from`'s: absent,
    // deferred or loaded, blank flag included.
    Remove(kResourceFork);
    if (auto e = from.Find(kResourceFork))
        mEntries.push_back(*e);
}

void CAppleDouble::Encode(std::vector<uint8_t>& out) const
{
    std::vector<SEntry const*> order;
    auto take = [&](uint32_t id) {
        if (auto e = Find(id))
            order.push_back(e);
    };
    // Fixed order: Finder info, dates, Mac file info, then the other entries in stored order, with
    // the resource fork last.
    take(kFinderInfo);
    take(kFileDates);
    take(kMacFileInfo);
    for (auto const& e : mEntries)
        if (e.id != kFinderInfo && e.id != kFileDates && e.id != kMacFileInfo && e.id != kResourceFork)
            order.push_back(&e);
    // Taken last, so a deferred fork writes no bytes. Its descriptor points at the end of the
    // output with the deferred length, and the fork's bytes belong right there.
    take(kResourceFork);

    out.clear();
    Append32(out, kMagic);
    Append32(out, kVersion2);
    out.insert(out.end(), mFiller, mFiller + 16);
    // The entry count goes out as a 16-bit big-endian value.
    out.push_back(uint8_t(order.size() >> 8));
    out.push_back(uint8_t(order.size()));
    size_t tableAt = out.size();
    // The table is reserved now and filled as each entry's offset becomes known.
    out.resize(out.size() + order.size() * kDescriptorSize);
    for (size_t i = 0; i < order.size(); ++i) {
        SEntry const* e = order[i];
        // Keep the file alignment of an ATTR block as macOS laid it out.
        if (e->id == kFinderInfo && e->bytes.size() > kFinderInfoSize)
            while (out.size() % 4 != e->oldOffset % 4)
                out.push_back(0);
        uint32_t off = uint32_t(out.size());
        // A copy, so the stored entry keeps its old offset and Encode stays const.
        std::vector<uint8_t> bytes = e->bytes;
        // The padding makes both offsets agree modulo 4, so the block can be shifted. For example,
        // oldOffset 82 with the output at 120 pads to 122, a delta of 40.
        if (e->id == kFinderInfo && bytes.size() > kFinderInfoSize)
            ShiftAttrBlock(bytes, e->oldOffset, off);
        out.insert(out.end(), bytes.begin(), bytes.end());
        uint8_t* d = out.data() + tableAt + i * kDescriptorSize;
        Put32(d, e->id);
        Put32(d + 4, off);
        // A deferred entry declares its deferred length though none of its bytes were written.
        Put32(d + 8, e->deferred ? e->deferredLength : uint32_t(bytes.size()));
    }
}

// True when every entry holds only default values, and true for no entries. Any unknown id is
// content.
bool CAppleDouble::IsEmpty() const
{
    for (auto const& e : mEntries) {
        switch (e.id) {
        case kResourceFork:
            // A deferred fork counts as content, since it was never read.
            if (e.deferred || (!e.bytes.empty() && !e.blank))
                return false;
            break;
        case kFinderInfo:
            // Finder info with an attribute tail is never empty.
            if (e.bytes.size() > kFinderInfoSize)
                return false;
            if (std::any_of(e.bytes.begin(), e.bytes.end(), [](uint8_t b) { return b != 0; }))
                return false;
            break;
        case kMacFileInfo:
            if (e.bytes.size() >= 4 && Get32(e.bytes.data()) != 0)
                return false;
            break;
        case kFileDates:
            // The modify date (index 1) is not looked at, as in SetDates.
            if (DateAt(&e, 0) != kUnknownDate || DateAt(&e, 2) != kUnknownDate)
                return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

CAppleDouble::SEntry const* CAppleDouble::Find(uint32_t id) const
{
    for (auto const& e : mEntries)
        if (e.id == id)
            return &e;
    return nullptr;
}

CAppleDouble::SEntry* CAppleDouble::FindMutable(uint32_t id)
{
    for (auto& e : mEntries)
        if (e.id == id)
            return &e;
    return nullptr;
}

void CAppleDouble::Remove(uint32_t id)
{
    // Removes every entry with this id; after a decode there is at most one.
    mEntries.erase(std::remove_if(mEntries.begin(), mEntries.end(), [id](SEntry const& e) { return e.id == id; }),
                   mEntries.end());
}

void CAppleDouble::Put(uint32_t id, std::vector<uint8_t> bytes)
{
    // Worked out before the bytes are moved from.
    bool blank = id == kResourceFork && IsBlankFork(bytes);
    if (auto e = FindMutable(id)) {
        e->bytes = std::move(bytes);
        // A new value ends any deferred state.
        e->deferred = false;
        e->deferredLength = 0;
        e->blank = blank;
        return;
    }
    SEntry e;
    e.id = id;
    e.bytes = std::move(bytes);
    e.blank = blank;
    mEntries.push_back(std::move(e));
}

void CAppleDouble::PutEntry(SEntry const& entry)
{
    // Copies the whole entry, including oldOffset and the deferred and blank flags.
    if (auto e = FindMutable(entry.id))
        *e = entry;
    else
        mEntries.push_back(entry);
}

void CAppleDouble::GetFinderInfo(uint8_t out[32]) const
{
    std::memset(out, 0, kFinderInfoSize);
    auto e = Find(kFinderInfo);
    // A shorter entry leaves the rest of `out` zero.
    if (e && !e->bytes.empty())
        std::memcpy(out, e->bytes.data(), std::min(e->bytes.size(), kFinderInfoSize));
}

void CAppleDouble::SetFinderInfo(uint8_t const in[32])
{
    if (auto e = FindMutable(kFinderInfo)) {
        // A short entry is first grown with zeros to the full 32 bytes.
        if (e->bytes.size() < kFinderInfoSize)
            e->bytes.resize(kFinderInfoSize);
        std::memcpy(e->bytes.data(), in, kFinderInfoSize); // the attribute tail stays
        return;
    }
    Put(kFinderInfo, std::vector<uint8_t>(in, in + kFinderInfoSize));
}

std::vector<uint8_t> const& CAppleDouble::ResourceFork() const
{
    // A static empty vector, so a reference can be returned for an absent, blank or deferred fork.
    // ForkDeferred tells the deferred case apart.
    static const std::vector<uint8_t> kNone;
    auto e = Find(kResourceFork);
    return e && !e->blank && !e->deferred ? e->bytes : kNone;
}

void CAppleDouble::SetResourceFork(std::vector<uint8_t> bytes)
{
    // An empty value removes the fork unless the present one is blank.
    if (bytes.empty()) {
        auto e = Find(kResourceFork);
        if (!e || !e->blank)
            Remove(kResourceFork); // a blank one stays as it was
    } else {
        Put(kResourceFork, std::move(bytes));
    }
}

int32_t CAppleDouble::CreateDate() const
{
    return DateAt(Find(kFileDates), 0);
}
int32_t CAppleDouble::ModifyDate() const
{
    return DateAt(Find(kFileDates), 1);
}
int32_t CAppleDouble::BackupDate() const
{
    return DateAt(Find(kFileDates), 2);
}

void CAppleDouble::SetDates(int32_t create, int32_t modify, int32_t backup)
{
    // When create and backup are both unknown, the entry is removed whatever modify holds.
    // Otherwise it is written as 16 bytes, with the fourth date unknown.
    if (create == kUnknownDate && backup == kUnknownDate) {
        Remove(kFileDates);
        return;
    }
    std::vector<uint8_t> b(16);
    Put32(b.data(), uint32_t(create));
    Put32(b.data() + 4, uint32_t(modify));
    Put32(b.data() + 8, uint32_t(backup));
    Put32(b.data() + 12, uint32_t(kUnknownDate));
    Put(kFileDates, std::move(b));
}

bool CAppleDouble::Locked() const
{
    auto e = Find(kMacFileInfo);
    // The lowest bit of the first 4-byte word.
    return e && e->bytes.size() >= 4 && (Get32(e->bytes.data()) & 1) != 0;
}

void CAppleDouble::SetLocked(bool locked)
{
    auto e = FindMutable(kMacFileInfo);
    // The other bits of the word are kept, but the entry is rewritten as just these 4 bytes.
    uint32_t v = (e && e->bytes.size() >= 4) ? Get32(e->bytes.data()) : 0;
    v = locked ? (v | 1) : (v & ~uint32_t(1));
    // A zero word removes the entry, so IsEmpty sees no Mac file info.
    if (v == 0) {
        Remove(kMacFileInfo);
        return;
    }
    std::vector<uint8_t> b(4);
    Put32(b.data(), v);
    Put(kMacFileInfo, std::move(b));
}

// ---- Finder information, big-endian as in the sidecar entry -------------

void EncodeFInfo(FInfo const& f, uint8_t* p)
{
    // Writes 16 bytes at p; the caller provides the room.
    Put32(p, f.fdType);
    Put32(p + 4, f.fdCreator);
    Put16(p + 8, f.fdFlags);
    // The vertical coordinate comes before the horizontal one.
    Put16(p + 10, uint16_t(f.fdLocation.v));
    Put16(p + 12, uint16_t(f.fdLocation.h));
    Put16(p + 14, uint16_t(f.fdFldr));
}

void DecodeFInfo(uint8_t const* p, FInfo& f)
{
    f.fdType = Get32(p);
    f.fdCreator = Get32(p + 4);
    f.fdFlags = Get16(p + 8);
    // The int16_t casts restore signed values: 0xFFFF becomes -1.
    f.fdLocation.v = int16_t(Get16(p + 10));
    f.fdLocation.h = int16_t(Get16(p + 12));
    f.fdFldr = int16_t(Get16(p + 14));
}

void EncodeFXInfo(FXInfo const& f, uint8_t* p)
{
    // Writes 16 bytes at p, in the same big-endian layout DecodeFXInfo reads.
    Put16(p, uint16_t(f.fdIconID));
    for (int i = 0; i < 3; ++i)
        Put16(p + 2 + 2 * i, uint16_t(f.fdReserved[i]));
    // Script and extended flags take one byte each.
    p[8] = uint8_t(f.fdScript);
    p[9] = uint8_t(f.fdXFlags);
    Put16(p + 10, uint16_t(f.fdComment));
    Put32(p + 12, uint32_t(f.fdPutAway));
}

void DecodeFXInfo(uint8_t const* p, FXInfo& f)
{
    f.fdIconID = int16_t(Get16(p));
    for (int i = 0; i < 3; ++i)
        f.fdReserved[i] = int16_t(Get16(p + 2 + 2 * i));
    f.fdScript = int8_t(p[8]);
    f.fdXFlags = int8_t(p[9]);
    f.fdComment = int16_t(Get16(p + 10));
    f.fdPutAway = int32_t(Get32(p + 12));
}
