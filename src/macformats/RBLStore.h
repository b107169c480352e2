#pragma once
// The resource versions a diff of two RBL revisions shows, kept for the
// resolver of resource conflicts and for the readable resource diff.
//
// A unit is one resource line of the diff: its type, ID, attributes, name and
// age (0 the older revision, the "<" lines; 1 the newer, the ">" lines). Its
// data goes to a storage file of the store's own in the private temporary
// folder, so that a diff of large resources does not stay in memory; the unit
// keeps the offset and size.
//
// Units are ordered by unsigned type, then signed ID, then age. The order of
// lines in RBL text is not transitive for types from both halves of the byte
// range, so it cannot key a sorted list; this one can, and it is never stored.
//
// Storage file failures throw CRBLStoreError.

#include "foundation/String.h"
#include "platform/MacFiles.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

class CRBLStoreError : public std::runtime_error {
public:
    CRBLStoreError(char const* what, OSErr err) : std::runtime_error(what), mErr(err) {}
    OSErr Code() const { return mErr; }

private:
    OSErr mErr;
};

class CRBLDiffUnit {
public:
    uint32_t mType = 0;
    int16_t mIndex = 0;
    uint16_t mAttributes = 0;
    uint8_t mAge = 0; // 0 older ("<"), 1 newer (">")
    CString mName{""};
    uint64_t mOffset = 0; // of the data in the storage file
    uint32_t mSize = 0;
    std::vector<uint8_t> mData; // only until the store takes the unit
};

// <0, 0, >0: type (unsigned), ID, age.
int parr_compare(CRBLDiffUnit const& a, CRBLDiffUnit const& b);

class CRBLStore {
public:
    CRBLStore() = default;
    ~CRBLStore();
    CRBLStore(CRBLStore const&) = delete;
    CRBLStore& operator=(CRBLStore const&) = delete;

    // Takes the unit. A unit of the same resource and the other age that is
    // identical (attributes, name, data) is no change: both are dropped
    // ("*** identical diff" at level 1). A unit of the same resource and age
    // replaces the one stored. Throws CRBLStoreError.
    void AddResource(std::unique_ptr<CRBLDiffUnit> unit);
    // The stored version of a resource: true when there is one. `data` gets a
    // copy of its bytes. Throws CRBLStoreError.
    bool GetDiffInfo(uint32_t type, int16_t id, uint8_t age, std::vector<uint8_t>& data, CString& name,
                     uint16_t& attributes);
    // A unit of either age exists.
    bool HasResource(uint32_t type, int16_t id) const;
    size_t Count() const { return mUnits.size(); }
    CRBLDiffUnit const& Unit(size_t i) const { return *mUnits[i]; }
    // A copy of unit i with its data read back. Throws CRBLStoreError.
    std::unique_ptr<CRBLDiffUnit> CopyUnit(size_t i);
    // Closes and deletes the storage file, forgets every unit.
    void ClearStore();
    // Bytes written to the storage file.
    uint64_t Total() const { return mTotal; }

private:
    void OpenStorage();
    void ReadData(CRBLDiffUnit const& unit, std::vector<uint8_t>& data);
    // Index of the unit, or of where it would go.
    size_t Find(uint32_t type, int16_t id, uint8_t age) const;

    std::vector<std::unique_ptr<CRBLDiffUnit>> mUnits;
    FSSpec mStorageSpec;
    int16_t mRefNum = 0;
    uint64_t mTotal = 0;
};
