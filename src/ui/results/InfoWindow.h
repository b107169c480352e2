#pragma once
// A result window: one document of one file of a sandbox (a diff, the
// conflicts in a file, and later a log or an annotation), shown by a
// CInfoShow, with the path of the file above it. It steps through its
// document's marked lines and hands the sandbox commands chosen while it is in
// front on to its session with its own file, so that they act on that file
// alone (InfoWindowCommands.h says which and when).
//
// The window owns its document. Its session is reached through the small
// CInfoWindowSession interface; without one only the window's own commands
// work.
//
// A window is known by its description: one window per file and kind, so
// asking for it again finds the open one. A new window takes the place last
// stored for its kind, stepped right and down by the number of windows of its
// kind already open; it stores its place after the user moved or resized it
// while it is the only one of its kind.

#include <QLabel>
#include <QTimer>
#include <memory>
#include <string>

#include "documents/LockableBozo.h"
#include "filesystem/LongFSSpec.h"
#include "ui/MenuWindow.h"
#include "ui/results/InfoShow.h"
#include "ui/results/InfoWindowSession.h"
#include "ui/results/KeyFind.h"

// What a window shows: its file, its kind and the session it belongs to. Two
// descriptions are the same window when kind and file agree, whatever the
// session.
struct CWindowDesc {
    CLongFSSpec file;
    short kind = 0;
    CInfoWindowSession* session = nullptr;
    bool operator==(CWindowDesc const& other) const { return kind == other.kind && file == other.file; }
};

class CInfoWindow : public CMenuWindow {
    Q_OBJECT
public:
    // A window of `kind` (kWindowDiff, kWindowConflicts, ...) showing `doc`,
    // titled `title` (Mac Roman). Not shown yet.
    template <class LINEINFO>
    static CInfoWindow* Create(short kind, CLongFSSpec const& file, CInfoWindowSession* session,
                               std::unique_ptr<CBozo<LINEINFO>> doc, std::string const& title, CCommander* super)
    {
        auto* view = new CInfoShow<LINEINFO>(*doc);
        return new CInfoWindow(kind, file, session, std::move(doc), view, title, super);
    }
    ~CInfoWindow() override;

    // The first listed result window with that description, or null.
    static CInfoWindow* FindWindow(CWindowDesc const& desc);
    // The open result window of a kind for a file, or null: one per file and kind.
    static CInfoWindow* FindInfoWindow(short kind, CLongFSSpec const& file);

    CWindowDesc Desc() const { return {mFile, Kind(), mSession}; }
    CLongFSSpec const& File() const { return mFile; }
    CInfoWindowSession* Session() const { return mSession; }
    // The session was replaced (or went away: null).
    void TellSession(CInfoWindowSession* session) { mSession = session; }
    CInfoShowBase* View() const { return mView; }
    CKeyFindFilter* Find() const { return mFind; }
    QLabel* PathLabel() const { return mPath; }
    // The selected lines, each followed by a line feed.
    QString SelectedText() const;

    bool ObeyCommand(long command, void* param) override;
    void FindCommandStatus(long command, SCommandStatus& status) override;

protected:
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A window whose document comes later (TakeDocument), for subclasses that
    // keep a typed reference to it.
    void TakeDocument(std::unique_ptr<CLockableBozo> doc) { mDoc = std::move(doc); }
    CInfoWindow(short kind, CLongFSSpec const& file, CInfoWindowSession* session, std::unique_ptr<CLockableBozo> doc,
                CInfoShowBase* view, std::string const& title, CCommander* super);

private:
    // The stored place of the kind, stepped by the windows of the kind open.
    void Place();
    void SavePlace();
    CLongFSSpec mFile;
    CInfoWindowSession* mSession;
    std::unique_ptr<CLockableBozo> mDoc;
    CInfoShowBase* mView;
    CKeyFindFilter* mFind;
    QLabel* mPath;
    QTimer mPlaceTimer;
    bool mPlacing = false;
};
