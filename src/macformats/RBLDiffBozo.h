#pragma once
// The diff of two revisions of a file stored as RBL, as resources.
//
// Every "<" and ">" line of the server's diff is an RBL line: separators are
// passed over, the type and creator line is shown as such, and a resource
// line is decoded into a unit of the store (CRBLStore). A document with a save
// file turns the store into a readable comparison when it is finished: per
// resource either its one version, or the older and the newer version side by
// side (name, length, attributes, and the data as a hex dump with the rows
// that differ marked). The resolver of resource conflicts keeps a document
// without a save file and reads the store instead.
//
// Lines that do not decode are shown as such and counted (BadLines): a diff
// with such lines does not describe the changes completely.

#include "documents/DiffBozo.h"
#include "macformats/RBLStore.h"

class CRBLDiffBozo : public CDiffBozo {
public:
    enum : unsigned short { kLineHeading = 2 };

    CRBLDiffBozo(unsigned short tabWidth, FSSpec const* documentFile) : CDiffBozo(tabWidth, documentFile) {}

    void Finish() override;

    CRBLStore& Store() { return mStore; }
    // Data lines that did not decode, and failures of the store.
    unsigned long BadLines() const { return mBadLines; }

    // The readable comparison of the store's units; empties the store.
    void AddDiffBlock();
    void AddSingleDiff(CRBLDiffUnit const& unit);
    void AddDiffPair(CRBLDiffUnit const& older, CRBLDiffUnit const& newer);

protected:
    void AddDiffDataLine(std::string_view line) override;
    void AddSeparator(std::string_view instruction) override;

private:
    void AddText(unsigned short type, char const* prefix, std::string_view line);
    void AddHexRows(unsigned short type, std::vector<uint8_t> const& data);

    CRBLStore mStore;
    unsigned long mBadLines = 0;
};
