#pragma once
// The annotation window: every line of a file with the revision that last
// changed it, the log of the selected line's revision below, and a rule that
// highlights the lines whose revision, author or date match (the highlight
// mode popup and its filter text). Next and Previous step through the
// highlighted lines.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "documents/AnnotationBozo.h"
#include "ui/results/InfoWindow.h"

class CAnnotateWindow : public CInfoWindow {
    Q_OBJECT
public:
    static CAnnotateWindow* Create(CLongFSSpec const& file, CInfoWindowSession* session,
                                   std::unique_ptr<CAnnotationBozo> doc, std::string const& title, CCommander* super);

    // The popup's item number is the highlight kind (1 all, 2 none, 4 and 5
    // the author, 7 to 11 the revision, 13 to 17 the date).
    QComboBox* HighlightMode() const { return mHighlightMode; }
    QLineEdit* HighlightFilter() const { return mHighlightFilter; }
    QLabel* Explanation() const { return mExplanation; }
    QListWidget* RevisionView() const { return mRevisionView; }
    CAnnotationBozo& Document() const { return mAnnotation; }

    // A change of the popup or of the filter text.
    void ListenToMessage(long message, void* param) override;
    // Highlights again with the popup's kind and the filter's text.
    void ReHighlight();

    // The messages, named after the two controls ('HILM', 'HILF').
    enum : long { kMsgHighlightMode = 0x48494C4D, kMsgHighlightFilter = 0x48494C46 };

private:
    CAnnotateWindow(CLongFSSpec const& file, CInfoWindowSession* session, std::unique_ptr<CAnnotationBozo> doc,
                    CInfoShowBase* view, std::string const& title, CCommander* super);
    void ShowRevisionOf(long line);
    CAnnotationBozo& mAnnotation;
    QComboBox* mHighlightMode;
    QLineEdit* mHighlightFilter;
    QLabel* mExplanation;
    QListWidget* mRevisionView;
};
