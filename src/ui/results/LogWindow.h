#pragma once
// The log window: a file's log, and two fields that name the revisions a
// Diff of the file compares (diff-from and diff-to). A revision chosen in the
// log becomes either one (921, 922), the two can be swapped (923), and Diff
// (1005) hands both to the session with the file. The lines of the two
// revisions carry a mark while a field names them; editing a field by hand
// drops its mark.
//
// Beside the log, the file's revision tree (CLogGraphView, drawn from the
// same document). Clicking its nodes fills the fields in turn, diff-from
// first, as choosing the node's line as diff-from and then as diff-to would
// (with the same rule: not while an operation of the session runs); the nodes
// the fields name carry the fields' colours, and the node of the log's
// current line follows it.

#include <QLineEdit>
#include <string>
#include <string_view>

#include "documents/LogBozo.h"
#include "ui/results/LogGraphView.h"
#include "ui/results/InfoWindow.h"

class CLogWindow : public CInfoWindow {
    Q_OBJECT
public:
    static CLogWindow* Create(CLongFSSpec const& file, CInfoWindowSession* session, std::unique_ptr<CLogBozo> doc,
                              std::string const& title, CCommander* super);

    // The revision a line of the log names: the revision number a revision
    // line begins with, or the tag name of a tag line; empty for other lines.
    static std::string LineRevision(std::string_view text, bool isRevisionLine);

    // The revision of the selected line ("" when none or not a revision).
    std::string SelectedRevision() const;
    void SetDiffRevision(int which);
    void SwapDiffRevisions();
    // The two fields (Mac Roman, control characters dropped; "-" counts as empty).
    void GetDiffRevisions(std::string& from, std::string& to) const;
    // Marks the lines whose revision the fields name.
    void UpdateDiffRevisions();
    QLineEdit* Field(int which) const { return which ? mTo : mFrom; }
    CLogGraphView* Graph() const { return mGraph; }
    // A node of the graph was clicked: its revision goes into the field whose
    // turn it is.
    void ChooseGraphNode(int node);

    bool ObeyCommand(long command, void* param) override;
    void FindCommandStatus(long command, SCommandStatus& status) override;

private:
    CLogWindow(CLongFSSpec const& file, CInfoWindowSession* session, std::unique_ptr<CLogBozo> doc, CInfoShowBase* view,
               std::string const& title, CCommander* super);
    std::string Revision(long line) const;
    CLogBozo& mLog;
    QLineEdit* mFrom;
    QLineEdit* mTo;
    CLogGraphView* mGraph;
    int mNextGraphField = 0;
};
