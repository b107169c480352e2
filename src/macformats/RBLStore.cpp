/*
 * Keeps the resource versions of a diff as a sorted vector of units whose data lives in a
 * temporary storage file. AddResource appends a unit's bytes to that file, records their offset
 * and size, frees the copy in memory and inserts the unit at its sorted place. ReadData,
 * GetDiffInfo and CopyUnit read the bytes back. The file is created for the first unit stored and
 * is closed and deleted by ClearStore, which the destructor also calls.
 */
#include "macformats/RBLStore.h"

#include "filesystem/FileSystemUtils.h"
#include "foundation/Log.h"
#include "macformats/RBLCodec.h"
#include "macformats/RBLResourceTable.h"

#include <cstring>

int parr_compare(CRBLDiffUnit const& a, CRBLDiffUnit const& b)
{
    if (a.mType != b.mType)
        return a.mType < b.mType ? -1 : 1;
    if (a.mIndex != b.mIndex)
        return a.mIndex < b.mIndex ? -1 : 1;
    return int(a.mAge) - int(b.mAge);
}

CRBLStore::~CRBLStore()
{
    ClearStore();
}

size_t CRBLStore::Find(uint32_t type, int16_t id, uint8_t age) const
{
    CRBLDiffUnit key;
    key.mType = type;
    key.mIndex = id;
    key.mAge = age;
    // A lower bound: the index of the first unit not before the key, or the size when every unit
    // is before it.
    size_t lo = 0, hi = mUnits.size();
    while (lo < hi) {
        size_t const mid = lo + (hi - lo) / 2;
        if (parr_compare(*mUnits[mid], key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool CRBLStore::HasResource(uint32_t type, int16_t id) const
{
    // Searching with age 0 lands on the resource's age-0 unit if there is one, otherwise on its
    // age-1 unit, so testing type and ID alone finds either age.
    size_t const i = Find(type, id, 0);
    return i < mUnits.size() && mUnits[i]->mType == type && mUnits[i]->mIndex == id;
}

void CRBLStore::OpenStorage()
{
    if (mRefNum > 0)
        return;
    FSSpec spec;
    CreateNewFSSpec(spec, kNewSpecInTempFolder);
    OSErr err = FSpCreate(spec, FourCC("Fnwr"), FourCC("bina"), 0);
    if (err != noErr)
        throw CRBLStoreError("cannot create the resource diff storage file", err);
    err = FSpOpenDF(spec, fsRdWrPerm, &mRefNum);
    if (err != noErr) {
        // The created file is deleted when it cannot be opened, since without a reference number
        // nothing would close or delete it later.
        mRefNum = 0;
        (void)FSpDelete(spec);
        throw CRBLStoreError("cannot open the resource diff storage file", err);
    }
    mStorageSpec = spec;
    mTotal = 0;
}

void CRBLStore::ReadData(CRBLDiffUnit const& unit, std::vector<uint8_t>& data)
{
    data.assign(unit.mSize, 0);
    // Empty data never touches the file, so it reads fine even before any storage exists.
    if (unit.mSize == 0)
        return;
    long count = long(unit.mSize);
    // With no storage open the read fails with rfNumErr; a read that comes up short is reported as
    // eofErr.
    OSErr err = mRefNum > 0 ? SetFPos(mRefNum, fsFromStart, long(unit.mOffset)) : OSErr(rfNumErr);
    if (err == noErr)
        err = FSRead(mRefNum, &count, data.data());
    if (err != noErr || count != long(unit.mSize))
        throw CRBLStoreError("cannot read the resource diff storage file", err != noErr ? err : eofErr);
}

void CRBLStore::AddResource(std::unique_ptr<CRBLDiffUnit> unit)
{
    if (!unit)
        return;
    // Looks for the other age of the same resource. When the new unit has age 1 and no age-0 unit
    // exists, the search can land on a stored age-1 unit, which the age test below rules out.
    size_t const other = Find(unit->mType, unit->mIndex, unit->mAge ? 0 : 1);
    if (other < mUnits.size() && mUnits[other]->mType == unit->mType && mUnits[other]->mIndex == unit->mIndex &&
        mUnits[other]->mAge != unit->mAge) {
        CRBLDiffUnit const& o = *mUnits[other];
        // The cheap fields are compared first; the stored bytes are read back only when these
        // already match.
        if (o.mAttributes == unit->mAttributes && o.mName == unit->mName && o.mSize == unit->mData.size()) {
            std::vector<uint8_t> stored;
            ReadData(o, stored);
            if (stored == unit->mData) {
                GLogPrintf(kLogNotable, "*** identical diff (%s,%hd).", TypeChars(unit->mType).text, unit->mIndex);
                // An unchanged resource is no part of the diff, so the other unit is erased and
                // the new one is dropped along with its unique_ptr. The erased unit's bytes stay
                // in the file.
                mUnits.erase(mUnits.begin() + long(other));
                return;
            }
        }
    }
    if (unit->mData.size() > kRBLMaxResourceSize)
        throw CRBLStoreError("resource too large for the resource diff", memFullErr);
    // Opened even for empty data, so a stored unit always means a storage file exists.
    OpenStorage();
    // Data is appended: after units of 10 and 20 bytes, the next one starts at offset 30.
    unit->mOffset = mTotal;
    unit->mSize = uint32_t(unit->mData.size());
    if (!unit->mData.empty()) {
        long count = long(unit->mData.size());
        OSErr err = SetFPos(mRefNum, fsFromStart, long(mTotal));
        if (err == noErr)
            err = FSWrite(mRefNum, &count, unit->mData.data());
        if (err != noErr || count != long(unit->mData.size()))
            throw CRBLStoreError("cannot write the resource diff storage file", err != noErr ? err : dskFulErr);
        mTotal += unit->mData.size();
    }
    std::vector<uint8_t>().swap(unit->mData);
    size_t const at = Find(unit->mType, unit->mIndex, unit->mAge);
    // A unit with the same key replaces the stored one; the old bytes remain in the file and in
    // Total.
    if (at < mUnits.size() && parr_compare(*mUnits[at], *unit) == 0)
        mUnits[at] = std::move(unit);
    else
        mUnits.insert(mUnits.begin() + long(at), std::move(unit));
}

bool CRBLStore::GetDiffInfo(uint32_t type, int16_t id, uint8_t age, std::vector<uint8_t>& data, CString& name,
                            uint16_t& attributes)
{
    // Cleared first, so a missing unit leaves empty data, an empty name and zero attributes.
    data.clear();
    name = "";
    attributes = 0;
    size_t const i = Find(type, id, age);
    if (i >= mUnits.size() || mUnits[i]->mType != type || mUnits[i]->mIndex != id || mUnits[i]->mAge != age)
        return true;
    ReadData(*mUnits[i], data);
    name = mUnits[i]->mName;
    attributes = mUnits[i]->mAttributes;
    return true;
}

std::unique_ptr<CRBLDiffUnit> CRBLStore::CopyUnit(size_t i)
{
    if (!FW_CHECK(i < mUnits.size()))
        return nullptr;
    auto copy = std::make_unique<CRBLDiffUnit>();
    CRBLDiffUnit const& u = *mUnits[i];
    copy->mType = u.mType;
    copy->mIndex = u.mIndex;
    copy->mAttributes = u.mAttributes;
    copy->mAge = u.mAge;
    copy->mName = u.mName;
    copy->mOffset = u.mOffset;
    copy->mSize = u.mSize;
    ReadData(u, copy->mData);
    return copy;
}

void CRBLStore::ClearStore()
{
    mUnits.clear();
    if (mRefNum > 0) {
        (void)FSClose(mRefNum);
        mRefNum = 0;
        OSErr err = FSpDelete(mStorageSpec);
        // fnfErr is passed over silently, since the file is already gone.
        if (err != noErr && err != fnfErr)
            GLogPrintf(kLogWarning, "Failed to delete the resource diff storage file. [error = %ld]", long(err));
    }
    mTotal = 0;
}
