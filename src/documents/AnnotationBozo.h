#pragma once
// The annotation document of one file: every line of the file with the
// revision that last changed it, its author and date, as the server's
// annotate command printed them:
//
//   1.2          (alice    13-Dec-26): the line's text
//
// Each distinct revision gets one item (SAnnotationItem); a line's record
// holds the index of its item. Revision numbers and user names are stored in
// the text block once and found again through a pool sorted by their bytes.
// When the file's log document is known, saving adds to every item the log
// lines of its revision, so the window can show the message of a line.
//
// Highlighting works per item: a line is highlighted exactly when its item
// is. A loaded document starts with every item highlighted.
//
// Saved form: the common part, then the item count and the items (20 bytes
// each: user offset, revision offset, date, log text offset, log line count
// * 2 + highlight mark), all 32-bit big-endian.

#include "documents/Bozo.h"

#include <string_view>
#include <vector>

struct SAnnotationItem {
    static constexpr size_t kFileSize = 20;
    uint32_t mUser = 0;     // offset of the user's name in the text block
    uint32_t mRevision = 0; // offset of the revision
    uint32_t mDate = 0;     // seconds, the day the revision was made
    uint32_t mLogText = 0;  // offset of its first log line (0 when none)
    uint32_t mLogCountAndMark = 0;

    uint32_t LogCount() const { return mLogCountAndMark >> 1; }
    bool Marked() const { return mLogCountAndMark & 1; }
    void SetMark(bool on) { mLogCountAndMark = (mLogCountAndMark & ~1u) | (on ? 1u : 0u); }
};

// A pooled string: its offset in the text block and the index of the item
// it is the revision of (-1 when none).
struct SStringPoolItem {
    uint32_t mOffset = 0;
    int32_t mItem = -1;
};

class CAnnotationBozo : public CBozo<SAnnotationLine> {
public:
    // Kinds of HighlightAnnotations.
    enum : short {
        kHiliteAll = 1,
        kHiliteNone = 2,
        kHiliteUser = 4,
        kHiliteNotUser = 5,
        kHiliteRevBefore = 7,
        kHiliteRevAtMost = 8,
        kHiliteRevEqual = 9,
        kHiliteRevAtLeast = 10,
        kHiliteRevAfter = 11,
        kHiliteDateBefore = 13,
        kHiliteDateAtMost = 14,
        kHiliteDateOn = 15,
        kHiliteDateAtLeast = 16,
        kHiliteDateAfter = 17
    };

    // logSpec: the file's log document (null or unnamed when there is none).
    CAnnotationBozo(unsigned short tabWidth, FSSpec const* saveSpec, FSSpec const* logSpec);

    // One line of the server's output. False (and nothing added) when it is
    // not an annotated line.
    bool AddLine(char const* line);

    // Appends the length-prefixed string to the text block, or finds an equal
    // one there; returns its offset (at most 255 bytes are kept).
    uint32_t AddStringVerbatimShared(std::string_view text);

    size_t NumItems() const { return mAnnotations.size(); }
    SAnnotationItem const& Item(size_t i) const { return mAnnotations[i]; }
    // The log lines of item i.
    std::vector<std::string> ItemLog(size_t i) const;
    // The item of line i (-1 past the end).
    long LineItem(unsigned long i) const;
    std::string LineUser(unsigned long i) const;
    std::string LineRevision(unsigned long i) const;
    unsigned long LineDate(unsigned long i) const;
    // Selects the item of line i; false when it was selected already.
    bool SelectAnnoLine(unsigned long i);
    bool LineAnnoSelected(unsigned long i) const;
    long SelectedItem() const { return mSelected; }

    // Adds the log lines of each item's revision from the log document.
    void AddLogInfos();
    // The title names the greatest revision: "Annotation for 1.3 of".
    void CalcLatestRevision();
    CString const& LatestRevision() const { return mLatestRevision; }
    // Sets every item's mark by the kind's rule; other kinds change nothing.
    void HighlightAnnotations(short kind, char const* value);
    bool IsHilit(unsigned long line) const override;

    void Finish() override;
    void Clear() override;

protected:
    // A new line of item `item` holding text (TABs expanded, at most 255 bytes).
    virtual void AddLineContent(uint32_t item, char const* text);
    // The same without TAB expansion.
    void AddLineVerbatim(uint32_t item, char const* text);

    void SaveExtra(std::vector<uint8_t>& out) override;
    void LoadExtra(uint8_t const* data, size_t size) override;
    uint64_t MaxExtraSize() const override;

private:
    std::string_view StringAt(uint32_t offset) const;
    // The pool position of text, or where it would go; found tells which.
    size_t PoolFind(std::string_view text, bool& found) const;
    uint32_t AppendString(std::string_view text);

    std::vector<SAnnotationItem> mAnnotations;
    std::vector<SStringPoolItem> mPool;
    CString mLatestRevision;
    FSSpec mLogSpec;
    bool mHaveLog = false;
    bool mLogInfosAdded = false;
    long mSelected = -1;
};
