#pragma once
// The log document of one file: the server's "log" output for it, grouped in
// nested blocks that a window can fold.
//
// Blocks are made while the lines arrive. Each has a key: a counter as eight
// hex digits (a new section raises it), followed for tags and revisions by the
// revision's comparable form with every component inverted. Ordering blocks by
// key keeps the sections in arrival order, puts the revisions newest first,
// and a branch's blocks right after the revision or tag whose key is their
// prefix. When the document is finished the lines are put in block order,
// every block learns how many blocks it holds (itself included), and the
// headings of the tag, revision and branch blocks say how many they hold.
//
// Line types: 1 header and section lines, 2 comment lines (and the revisions
// heading), 3 revision and tag lines (highlighted).
//
// Header, description and comment lines are the repository users' text: with
// a converter set they are stored converted (to the encoding the comments are
// written in); tag and revision lines are cvs's own and stay as they are.
//
// Saved form: the common part, then the block count and per block its first
// line, line count and sub-block count, all 32-bit big-endian. A loaded
// document has its blocks in that order, without keys.

#include "documents/SimpleLineBozo.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The saved form of a block.
struct SLogRevisionBlock {
    static constexpr size_t kFileSize = 12;
    uint32_t mFirstLine = 0;
    uint32_t mLineCount = 0;
    uint32_t mSubBlocks = 0;
};

class CLogRevisionBlock {
public:
    // Kinds: the reader's state when the block was made.
    enum : short { kHeader = 0, kSymbolicNames = 1, kAfterKeywords = 2, kDescription = 3, kRevisions = 4 };

    // counter 0 gives the empty key (the document's root block).
    CLogRevisionBlock(unsigned long counter, char const* revision, short kind, uint32_t firstLine);
    CLogRevisionBlock(SLogRevisionBlock const& saved);

    unsigned long Depth() const { return static_cast<unsigned long>(mKey.Length() < 0 ? 0 : mKey.Length()) / 8; }

    CString mKey;
    short mKind = kHeader;
    uint32_t mFirstLine = 0;
    uint32_t mLineCount = 1;
    uint32_t mSubBlocks = 1; // itself and the blocks nested in it
};

// Key order (strcmp).
int parr_compare(CLogRevisionBlock& a, CLogRevisionBlock& b);

class CLogBozo : public CSimpleLineBozo {
public:
    enum : unsigned short { kLineHeader = 1, kLineComment = 2, kLineRevision = 3 };
    enum : short { kLBSRevisions = CLogRevisionBlock::kRevisions };

    using TextConverter = std::function<std::string(std::string_view)>;

    CLogBozo(unsigned short tabWidth, FSSpec const* saveSpec) : CSimpleLineBozo(tabWidth, saveSpec) {}

    void SetConverter(TextConverter converter) { mConverter = std::move(converter); }

    // One line of the file's log, after its "Working file:" line (the
    // revision separators and the closing line are not added).
    void AddLogLine(char const* line);
    bool SawRevision() const { return mSawRevision; }

    // Orders the lines by block and writes the headings (once; nothing for a
    // document without lines).
    void Finish() override;
    void Clear() override;

    size_t NumBlocks() const { return mBlocks.size(); }
    CLogRevisionBlock const& Block(size_t i) const { return *mBlocks[i]; }

    // Whether text is a whole revision number ("1.2", "1.2.0.4", "1.1.1").
    static bool IsRevisionNumber(char const* text);

protected:
    void SaveExtra(std::vector<uint8_t>& out) override;
    void LoadExtra(uint8_t const* data, size_t size) override;
    uint64_t MaxExtraSize() const override;

private:
    // Makes a block and returns its index in mBlocks.
    size_t NewBlock(char const* revision, short kind);
    void AddOwned(size_t block, unsigned short type, char const* text);
    // The same for the users' text (converted when there is a converter).
    void AddConverted(size_t block, unsigned short type, char const* text);
    void Rewrite(CLogRevisionBlock& block);

    TextConverter mConverter;
    std::vector<std::unique_ptr<CLogRevisionBlock>> mBlocks;
    std::vector<uint32_t> mLineBlock; // per line, the index in mBlocks of its block (while filling)
    unsigned long mBlockCounter = 0;
    short mState = CLogRevisionBlock::kHeader;
    size_t mRecentBlock = 0; // the block continuation lines go to
    bool mSawRevision = false;
    bool mFinished = false;
};
