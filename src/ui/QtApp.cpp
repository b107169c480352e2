#include "ui/QtApp.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>
#include <QTimer>

#include "settings/Preferences.h"
#include "foundation/Log.h"
#include "platform/MacTypes.h"
#include "platform/Threads.h"
#include "ui/AlertBox.h"
#include "ui/CheckoutDialog.h"
#include "ui/InfoDialogs.h"
#include "ui/ImportDialog.h"
#include "ui/TagDialog.h"
#include "ui/TyperCheckDialog.h"
#include "ui/DiffDialog.h"
#include "ui/UpdateDialog.h"
#include "ui/CommentWindow.h"
#include "ui/ConsoleWindow.h"
#include "ui/Dialogs.h"
#include "ui/Icon.h"
#include "ui/Inspector.h"
#include "documents/KeyFindAttachment.h"
#include "ui/Instance.h"
#include "ui/LoginProfilePanel.h"
#include "ui/PreferencesDialog.h"
#include "ui/QtMainLoop.h"
#include "ui/QtText.h"
#include "ui/QtChangeDialogs.h"
#include "ui/RerootDialog.h"
#include "ui/WindowPlace.h"
#include "ui/CVSSessionWindow.h"

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "BuildInfo.h"

namespace {
// Preference resource of two bytes per window kind. A nonzero second byte means the window was
// visible.
constexpr OSType kWindowVisibility = FourCC("WVis");
// Preference resource holding the GeometryBytes of a window's position and size.
constexpr OSType kWindowGeometry = FourCC("WGeo");

// Leaves the widget as it is when nothing is stored or the bytes do not parse. Otherwise
// KeptOnScreen moves the stored rectangle onto a present screen, using the primary screen's
// top-left corner as the fallback.
void RestoreGeometry(CPreferences& prefs, short kind, QWidget* w)
{
    auto const b = prefs.GetResource(kWindowGeometry, kind);
    auto const stored = b ? GeometryRect(*b) : std::nullopt;
    if (!stored)
        return;
    // Keep it on a screen that exists now.
    QPoint const fallback =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry().topLeft() : QPoint();
    QRect const r = KeptOnScreen(*stored, fallback);
    w->resize(r.size());
    w->move(r.topLeft());
}

// SIGTERM, SIGINT and SIGHUP (a session that ends, Ctrl+C in a terminal)
// end the program as Quit does, so that the preferences and the window
// places are saved. The handler only writes a byte into a pipe; the event
// loop reads it.
int gQuitPipe[2] = {-1, -1};

// Only the async-signal-safe write happens here, and errno is restored so the interrupted code
// sees its own value. Because the pipe is non-blocking, a full pipe drops the byte instead of
// blocking the handler, and one pending byte is enough to quit.
void QuitSignalHandler(int)
{
    int const saved = errno;
    char const b = 1;
    [[maybe_unused]] ssize_t const n = ::write(gQuitPipe[1], &b, 1);
    errno = saved;
}

// Owns the pipe, the notifier and the three installed handlers, and restores the previous actions
// on destruction. Copying is deleted because there is only one global pipe.
class CQuitOnSignals {
public:
    explicit CQuitOnSignals(std::function<void()> quit)
    {
        // If the pipe cannot be made, no handler is installed, the signals keep their previous
        // actions, and the destructor does nothing.
        if (::pipe2(gQuitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        mNotifier = std::make_unique<QSocketNotifier>(gQuitPipe[0], QSocketNotifier::Read);
        QObject::connect(mNotifier.get(), &QSocketNotifier::activated, [quit = std::move(quit)] {
            char buf[16];
            // Drains every pending byte, so that several signals arriving together lead to one
            // quit call. The non-blocking read returns -1 once the pipe is empty, which ends the
            // loop.
            while (::read(gQuitPipe[0], buf, sizeof buf) > 0) {
            }
            quit();
        });
        struct sigaction sa {};
        sa.sa_handler = QuitSignalHandler;
        sigemptyset(&sa.sa_mask);
        // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
        // EINTR.
        sa.sa_flags = SA_RESTART;
        for (int i = 0; i < 3; ++i)
            ::sigaction(kSignals[i], &sa, &mOld[i]);
    }
    ~CQuitOnSignals()
    {
        if (!mNotifier)
            return;
        // The old actions go back before the pipe closes, so a late signal cannot write to a
        // closed or reused descriptor.
        for (int i = 0; i < 3; ++i)
            ::sigaction(kSignals[i], &mOld[i], nullptr);
        mNotifier.reset();
        ::close(gQuitPipe[0]);
        ::close(gQuitPipe[1]);
        gQuitPipe[0] = gQuitPipe[1] = -1;
    }
    CQuitOnSignals(CQuitOnSignals const&) = delete;
    CQuitOnSignals& operator=(CQuitOnSignals const&) = delete;

private:
    static constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction mOld[3]{};
    std::unique_ptr<QSocketNotifier> mNotifier;
};

} // namespace

CQtFace::CQtFace(SRunOptions const& options) : mOptions(options)
{
}

CQtFace::~CQtFace()
{
    // Operations without a sandbox use the application as their breaker:
    // stop them and let them end before it goes.
    if (mApp && !mApp->HasNoThreads()) {
        // Operations that use the application as their breaker are told to abort. The loop then
        // keeps handling events in 50 ms slices so they can finish, and gives up after 15000 ms.
        mApp->TellCVSOperationStatus(CCVSThreadBreaker::kAbort);
        QElapsedTimer t;
        t.start();
        while (!mApp->HasNoThreads() && t.elapsed() < 15000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    // Visibility is recorded while the windows still exist; they are deleted further down.
    RememberVisibility();
    if (mApp) {
        for (auto [kind, w] : {std::pair<short, QWidget*>{kWindowConsole, mConsole}, {kWindowComment, mComment}})
            if (w) {
                auto const bytes = GeometryBytes(QRect(w->pos(), w->size()));
                // Writes the geometry only when it differs from the stored bytes, so an unchanged
                // window leaves the preferences untouched.
                if (mApp->Prefs().GetResource(kWindowGeometry, kind) != bytes)
                    mApp->Prefs().PutResource(kWindowGeometry, kind, "Window Geometry", bytes);
            }
    }
    // The filter is removed before mConsole is deleted, so eventFilter never compares against a
    // freed window.
    qApp->removeEventFilter(this);
    delete mConsole;
    mConsole = nullptr;
    delete mComment;
    mComment = nullptr;
    mInspector.reset();
    // The global is cleared only if it is still this object's provider, so a provider installed by
    // someone else is left alone.
    if (ChangeDialogs() == mChangeDialogs.get())
        SetChangeDialogs(nullptr);
    mChangeDialogs.reset();
    if (TagDialogs() == mTagDialogs.get())
        SetTagDialogs(nullptr);
    mTagDialogs.reset();
    // The application goes after the windows and providers that were given a pointer to it, and
    // the log and the loop go after the application.
    mApp.reset();
    SetAlertSink(mOldSink);
    if (gConsoleP == mLog.get())
        gConsoleP = nullptr;
    mLog.reset();
    mLoop.reset();
}

// Creates the channel, parented to this object. An empty socket path or a failed listen only logs
// a warning. Otherwise each folder list from a later start brings the console forward and opens
// every folder by its absolute path.
void CQtFace::ListenForOthers()
{
    QString const path = CInstanceChannel::SocketPath();
    mChannel = new CInstanceChannel(this);
    if (path.isEmpty() || !mChannel->Listen(path, [this](QStringList const& folders) {
            ShowConsole();
            for (QString const& f : folders)
                mApp->OpenDocument(QFileInfo(f).absoluteFilePath().toStdString());
        }))
        GLogPrintf(kLogWarning, "Other starts of Fennelwright cannot hand their folders to this one.");
}

// Returns false without creating anything when another instance took the folders.
bool CQtFace::Start(QStringList const& folders)
{
    if (mOptions.singleInstance && CInstanceChannel::HandOver(CInstanceChannel::SocketPath(), folders))
        return false;

    mLoop = std::make_unique<CQtMainLoop>();
    mLog = std::make_unique<CConsole>();
    // The global console is set as soon as the log exists, so everything created after it can log.
    gConsoleP = mLog.get();
    mAlertSink = std::make_unique<CQtAlertSink>();
    // The replaced sink is kept so the destructor can put it back.
    mOldSink = SetAlertSink(mAlertSink.get());
    mApp = std::make_unique<CCVSClientApp>(mOptions.prefsPath);
    mApp->SetFace(this);
    InstallUpdateDialogs();
    InstallInfoDialogs();
    InstallDiffDialog();
    mChangeDialogs = std::make_unique<CQtChangeDialogs>(*mApp);
    SetChangeDialogs(mChangeDialogs.get());
    mTagDialogs = std::make_unique<CQtTagDialogs>();
    SetTagDialogs(mTagDialogs.get());
    // Find-as-you-type follows the search direction and the file-list case
    // preference of the application.
    CKeyFindAttachment::SetSearchForwardsSource([] { return !gAppP || gAppP->SearchDirection(); });
    CKeyFindAttachment::SetPreferenceCaseSource(
        [] { return gAppP && gAppP->Prefs().mValues.caseSensitiveFileList != 0; });
    // The inspector's tab is kept as a preference setting whose default is 1.
    mInspector = std::make_unique<CInspector>(
        mApp.get(), [this] { return mApp->Prefs().GetSetting(kSettingInspectorTab, 1); },
        [this](long tab) { (void)mApp->Prefs().PutSetting(kSettingInspectorTab, tab); });

    qApp->installEventFilter(this);
    // Back in the foreground: the sandboxes may have changed meanwhile.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) {
            mWasInactive = true;
            return;
        }
        // OnResume runs only on a change from inactive back to active, not on every active notice.
        if (mWasInactive && mApp)
            mApp->OnResume();
        mWasInactive = false;
    });
    mConsole = new CConsoleWindow(mApp.get());
    // Folders dropped on the log window open as sandboxes.
    mConsole->setAcceptDrops(true);
    RestoreGeometry(mApp->Prefs(), kWindowConsole, mConsole);
    auto visible = [this](short kind) {
        auto v = mApp->Prefs().GetResource(kWindowVisibility, kind);
        // A window counts as visible when there is no resource, the resource does not have 2
        // bytes, or its second byte is nonzero. For example, {0, 0} hides the window and a missing
        // resource shows it.
        return !v || v->size() != 2 || (*v)[1] != 0;
    };
    bool const showComment = visible(kWindowComment);
    // The console is forced visible when the comment window is hidden, so at least one window
    // appears.
    bool const showConsole = visible(kWindowConsole) || !showComment;
    if (showConsole)
        mConsole->show();
    // The rest waits until the first window is on the screen.
    mAfterFirstPaint = [this, folders, showComment] {
        mComment = new CCommentWindowQt(mApp.get());
        // Default place is 20 pixels to the right of the console; a stored geometry on the next
        // line overrides it.
        mComment->move(mConsole->pos() + QPoint(mConsole->width() + 20, 0));
        RestoreGeometry(mApp->Prefs(), kWindowComment, mComment);
        if (showComment)
            mComment->show();
        if (mOptions.singleInstance)
            ListenForOthers();
        SPlatformFacts facts;
        facts.appearance = "Qt " + std::string(qVersion()) + " (" + QGuiApplication::platformName().toStdString() +
                           ", " + QApplication::style()->name().toStdString() + ")";
        mApp->ShowCopyright(facts);
        for (QString const& f : folders)
            mApp->OpenDocument(QFileInfo(f).absoluteFilePath().toStdString());
        short const splash = mApp->Prefs().mValues.splashTime;
        if (splash > 0)
            ShowAboutBox(static_cast<unsigned short>(splash));
    };
    // With no window shown yet, no paint would reach the event filter, so the deferred start is
    // queued directly.
    if (!showConsole)
        QTimer::singleShot(0, this, [this] { FirstPainted(); });
    return true;
}

bool CQtFace::eventFilter(QObject* watched, QEvent* event)
{
    // Accepts any drag that carries URLs and consumes it. On a drop, only the local files among
    // the URLs are opened, each by its absolute path.
    if (watched == mConsole && (event->type() == QEvent::DragEnter || event->type() == QEvent::Drop)) {
        auto* e = static_cast<QDropEvent*>(event);
        if (!e->mimeData()->hasUrls())
            return false;
        e->acceptProposedAction();
        if (event->type() == QEvent::Drop)
            for (QUrl const& u : e->mimeData()->urls())
                if (u.isLocalFile())
                    mApp->OpenDocument(QFileInfo(u.toLocalFile()).absoluteFilePath().toStdString());
        return true;
    }
    // The first paint of any widget queues FirstPainted once. The queued call runs after the paint
    // has finished.
    if (!mPainted && event->type() == QEvent::Paint && watched->isWidgetType()) {
        mPainted = true;
        QTimer::singleShot(0, this, [this] { FirstPainted(); });
    }
    return QObject::eventFilter(watched, event);
}

void CQtFace::FirstPainted()
{
    if (mOptions.firstPainted)
        mOptions.firstPainted();
    // The function is moved out and explicitly set to null before it is called, because a
    // moved-from std::function has an unspecified state. This way a later call finds nothing to
    // run.
    if (auto after = std::move(mAfterFirstPaint)) {
        mAfterFirstPaint = nullptr;
        after();
    }
}

void CQtFace::RememberVisibility()
{
    if (!mApp)
        return;
    for (auto [kind, w] : {std::pair<short, QWidget*>{kWindowConsole, mConsole}, {kWindowComment, mComment}})
        if (w) {
            // Stores {0, 1} for a visible window and {0, 0} for a hidden one, and writes only when
            // the bytes change.
            std::vector<uint8_t> const v = {0, static_cast<uint8_t>(w->isVisible() ? 1 : 0)};
            if (mApp->Prefs().GetResource(kWindowVisibility, kind) != v)
                mApp->Prefs().PutResource(kWindowVisibility, kind, "Window Visibility", v);
        }
}

void CQtFace::ShowConsole()
{
    mConsole->ShowWindow();
}

bool CQtFace::InspectorVisible() const
{
    return mInspector && mInspector->WindowIsVisible();
}

void CQtFace::ShowInspector(bool show)
{
    if (!mInspector)
        return;
    if (show)
        mInspector->ShowWindow(true);
    else
        mInspector->HideWindow();
}

void CQtFace::ShowCommentWindow()
{
    if (mComment)
        mComment->SelectWindow();
}

void CQtFace::ChooseDocument()
{
    // An empty result means the user cancelled, so nothing is opened.
    QString const dir = QFileDialog::getExistingDirectory(QApplication::activeWindow(), QStringLiteral("Open Sandbox"),
                                                          QDir::homePath());
    if (!dir.isEmpty())
        mApp->OpenDocument(QFileInfo(dir).absoluteFilePath().toStdString());
}

void CQtFace::DoPreferences()
{
    CPreferencesDialog dlg(*mApp, -1, QApplication::activeWindow());
    dlg.exec();
}

bool CQtFace::LoginDialog(unsigned short index, bool passwordOnly)
{
    CLoginDialog dlg(mApp->Profiles(), index, passwordOnly, QApplication::activeWindow());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // Only an accepted dialog copies the panel's edited profiles back into the application's
    // table.
    dlg.Panel()->Editor().CopyFromTable(mApp->Profiles());
    return true;
}

bool CQtFace::ModuleListDialog(unsigned short& index)
{
    CModuleListDialog dlg(mApp->Profiles(), index, QApplication::activeWindow());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    index = dlg.Chosen();
    return true;
}

bool CQtFace::CheckoutDialog(bool exportOnly, SCheckoutMemory& memory, unsigned short& profile, bool prune,
                             SCheckoutChoice& choice)
{
    QStringList names;
    for (CLoginProfile* p : mApp->Profiles())
        names << (p->Description().Empty() ? QStringLiteral(" ") : FromMac(p->Description()));
    CCheckoutDialog::SRemembered start;
    start.module = FromMac(memory.module);
    start.folderName = FromMac(memory.folderName);
    // decodeName and encodeName convert between the file system's byte encoding and QString.
    start.destination = QFile::decodeName(memory.destination.c_str());
    start.profile = profile;
    CCheckoutDialog dlg(exportOnly, names, start, prune, QApplication::activeWindow());
    bool const ok = dlg.exec() == QDialog::Accepted;
    // The remembered fields are written back even on Cancel; the choice is set only on OK.
    CCheckoutDialog::SRemembered const end = dlg.Remembered();
    memory.module = ToMacLine(end.module);
    memory.folderName = ToMacLine(end.folderName);
    memory.destination = QFile::encodeName(end.destination).toStdString();
    // A negative profile, such as -1 when no profile is selected, is stored as 0.
    profile = static_cast<unsigned short>(std::max(0, end.profile));
    if (ok)
        choice = dlg.Choice();
    return ok;
}

bool CQtFace::ImportDialog(SImportChoice& choice, unsigned short& profile)
{
    QStringList names;
    for (CLoginProfile* p : mApp->Profiles())
        names << (p->Description().Empty() ? QStringLiteral(" ") : FromMac(p->Description()));
    SImportChoice start = choice;
    // The first showing starts with the stored comment; a dialog shown again
    // keeps what the user entered.
    if (start.message.empty() && gCommentatorP)
        start.message = gCommentatorP->DialogStartText(mApp->Prefs().mValues.commentCopyMode);
    CImportDialog dlg(start, names, profile, QApplication::activeWindow());
    bool const ok = dlg.exec() == QDialog::Accepted;
    // The choice and the profile are written back whether or not the dialog was accepted; the
    // return value tells which.
    choice = dlg.Choice();
    profile = static_cast<unsigned short>(std::max(0, dlg.Profile()));
    return ok;
}

int CQtFace::ImportCheckList(TPtrArray<CFileTyperTestEntry> const& entries)
{
    CTyperCheckDialog dlg(entries, "Import", mApp.get(), QApplication::activeWindow());
    return dlg.Run();
}

void CQtFace::ShowAboutBox(unsigned short ticks)
{
    // With ticks 0 the box is modal, as from the menu. Otherwise it shows as a non-modal splash.
    // WA_DeleteOnClose frees it either way.
    auto* box = new CAboutBox(FromMac(mApp->Version(false)), ticks, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (ticks == 0)
        box->exec();
    else
        box->show(); // the splash closes itself; the windows stay live meanwhile
}

void CQtFace::Quit()
{
    // After the menu's own handling has returned.
    QTimer::singleShot(0, this, [] { QApplication::closeAllWindows(); });
}

void CQtFace::MakeSessionWindow(CCVSSession& session)
{
    // The window is created without a parent, then shown and brought to the front.
    auto* w = new CCVSSessionWindow(&session);
    w->show();
    w->SelectWindow();
}

bool CQtFace::RerootDialog(CCVSSession& session, unsigned short& chosen)
{
    CRerootDialog dlg(session, chosen, QApplication::activeWindow());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    chosen = dlg.Chosen();
    return true;
}

bool CQtFace::FilterDialog(CCVSVInfFilter&)
{
    GAlert(kAlertNote, "%s is not available yet in this version of Fennelwright.", "The filter dialog");
    return false;
}

void CQtFace::OpenItems(std::vector<std::string> const& paths)
{
    // Each path goes to the desktop's default handler for that file.
    for (std::string const& p : paths)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(p)));
}

void CQtFace::RevealItem(std::string const& path)
{
    // The file manager shows the folder that holds the item.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absolutePath()));
}

int RunFennelwright(int argc, char** argv, SRunOptions const& options)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("fennelwright"));
    QApplication::setApplicationDisplayName(QStringLiteral("Fennelwright"));
    QApplication::setApplicationVersion(QStringLiteral(FW_VERSION_STRING));
    QApplication::setDesktopFileName(QStringLiteral("fennelwright"));
    QApplication::setWindowIcon(QIcon(FennelwrightIcon(128)));
    // The first argument is the program name and is removed; the rest are taken as folders to
    // open.
    QStringList folders = QApplication::arguments();
    folders.removeFirst();
    CQtFace face(options);
    // Before the start, so that no signal finds the default action; a quit
    // asked for meanwhile waits in the pipe until the event loop runs.
    CQuitOnSignals const quitOnSignals([] {
        QApplication::closeAllWindows();
        QApplication::quit();
    });
    // When another instance took over, the program ends with 0 without running the event loop.
    if (!face.Start(folders))
        return 0;
    int const rc = QApplication::exec();
    return rc;
}
