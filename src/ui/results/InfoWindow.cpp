/*
 * Builds a result window around a document and its view, keeps its place on screen in the
 * preferences, and routes menu commands. Copy, Paste and the navigation commands act on the view.
 * Other sandbox commands are checked with InfoCommandStatus and passed to the session with the
 * window's file. Placement runs once in the constructor; after that, each move or resize restarts
 * a half-second timer whose end stores the frame.
 */
#include "ui/results/InfoWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "app/CVSClientApp.h"
#include "filesystem/FileSystemUtils.h"
#include "foundation/CommandNumbers.h"
#include "ui/Inspector.h"
#include "ui/QtText.h"
#include "ui/WindowPlace.h"
#include "ui/results/InfoWindowCommands.h"

namespace {
constexpr OSType kWindowGeometry = FourCC("WGeo");
}

CInfoWindow::CInfoWindow(short kind, CLongFSSpec const& file, CInfoWindowSession* session,
                         std::unique_ptr<CLockableBozo> doc, CInfoShowBase* view, std::string const& title,
                         CCommander* super)
    : CMenuWindow(kind, super, nullptr, session ? session->SandboxWindow() : nullptr), mFile(file), mSession(session),
      mDoc(std::move(doc)), mView(view)
{
    setObjectName(QStringLiteral("InfoWindow"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    mPath = new QLabel(body);
    mPath->setTextFormat(Qt::PlainText);
    mPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mPath->setContentsMargins(4, 2, 4, 0);
    CString folder;
    // The label reads as the folder path, a colon, then the file name.
    PathNameFromVolAndDir(file.mVRefNum, file.mDirID, folder, 1);
    mPath->setText(FromMac(folder) + QLatin1Char(':') + FromMac(file.mName));
    layout->addWidget(mPath);
    mView->setParent(body);
    layout->addWidget(mView, 1);
    setCentralWidget(body);
    // Typing in the view searches its lines without regard to case.
    mFind = new CKeyFindFilter(mView, *mView, CKeyFindAttachment::ECaseRule::kInsensitive);
    // Copy's enabled state follows the selection, so the menus are refreshed on each change.
    connect(mView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [] { CMenuWindow::UpdateAllMenus(); });
    SetWindowTitleMac(title);
    mPlaceTimer.setSingleShot(true);
    mPlaceTimer.setInterval(500);
    connect(&mPlaceTimer, &QTimer::timeout, this, [this] { SavePlace(); });
    Place();
}

void CInfoWindow::Place()
{
    // Keeps the move and resize events caused here from restarting the save timer.
    mPlacing = true;
    QRect r(QPoint(60, 60), QSize(640, 480));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        r.moveTopLeft(screen->availableGeometry().topLeft() + QPoint(60, 60));
    if (gAppP)
        if (auto const bytes = gAppP->Prefs().GetResource(kWindowGeometry, Kind()))
            if (auto const stored = GeometryRect(*bytes))
                r = *stored;
    int right = 0, down = 0;
    // The offset comes from the count of windows of this kind, stepping a new window away from the
    // stored frame.
    CWindow::StaggerOffset(CWindow::CountOfKind(Kind()), right, down);
    r.translate(right, down);
    // A frame whose centre is on no screen goes to 50, 50, shrunk to the primary screen if larger.
    r = KeptOnScreen(r, QPoint(50, 50));
    resize(r.size());
    move(r.topLeft());
    mPlacing = false;
}

// The place of a kind is the one of its only window: with several open, the
// others stand where they were stepped to.
void CInfoWindow::SavePlace()
{
    if (!gAppP || CWindow::CountOfKind(Kind()) != 1)
        return;
    auto const bytes = GeometryBytes(QRect(pos(), size()));
    // Writes only on a real change, since the timer fires after every pause in dragging.
    if (gAppP->Prefs().GetResource(kWindowGeometry, Kind()) != bytes)
        gAppP->Prefs().PutResource(kWindowGeometry, Kind(), "Window Geometry", bytes);
}

void CInfoWindow::moveEvent(QMoveEvent* event)
{
    CMenuWindow::moveEvent(event);
    // Moves and resizes before the window is shown come from setup and are not stored.
    if (!mPlacing && isVisible())
        mPlaceTimer.start();
}

void CInfoWindow::resizeEvent(QResizeEvent* event)
{
    CMenuWindow::resizeEvent(event);
    if (!mPlacing && isVisible())
        mPlaceTimer.start();
}

void CInfoWindow::changeEvent(QEvent* event)
{
    CMenuWindow::changeEvent(event);
    // The item in focus is the window's file.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && mSession)
        if (CInspector* inspector = CInspector::Shared())
            inspector->TellFocusNode(mSession->FindNode(mFile), nullptr);
}

CInfoWindow::~CInfoWindow()
{
    // The view reads the document: it goes first.
    delete mView;
    mView = nullptr;
}

CInfoWindow* CInfoWindow::FindWindow(CWindowDesc const& desc)
{
    for (CWindow* w : CWindow::WindowList())
        if (auto* info = dynamic_cast<CInfoWindow*>(w); info && info->Desc() == desc)
            return info;
    return nullptr;
}

CInfoWindow* CInfoWindow::FindInfoWindow(short kind, CLongFSSpec const& file)
{
    return FindWindow({file, kind, nullptr});
}

QString CInfoWindow::SelectedText() const
{
    auto rows = mView->selectionModel()->selectedRows();
    // selectedRows need not be in row order, so the rows are sorted into document order.
    std::sort(rows.begin(), rows.end(), [](QModelIndex const& a, QModelIndex const& b) { return a.row() < b.row(); });
    QString out;
    for (QModelIndex const& i : rows)
        out += i.data().toString() + QLatin1Char('\n');
    return out;
}

void CInfoWindow::FindCommandStatus(long command, SCommandStatus& status)
{
    switch (command) {
    case kCmdCopy:
        status.enabled = mView->selectionModel()->hasSelection();
        return;
    case kCmdPaste:
        // Paste is always offered because it goes to the find filter, not to the document.
        status.enabled = true;
        return;
    default:
        break;
    }
    const bool running = mSession && !mSession->HasNoThreads();
    CCVSVInfTree const* node = mSession ? mSession->FindNode(mFile) : nullptr;
    // InfoCommandStatus returns false for commands it does not judge, and those fall to the base
    // window.
    if (!InfoCommandStatus(command, Kind(), node, running, status))
        CMenuWindow::FindCommandStatus(command, status);
}

bool CInfoWindow::ObeyCommand(long command, void* param)
{
    switch (command) {
    case kCmdCopy:
        QApplication::clipboard()->setText(SelectedText());
        return true;
    case kCmdPaste:
        mView->setFocus();
        mFind->Paste();
        return true;
    default:
        break;
    }
    switch (ClassifyInfoCommand(command)) {
    case EInfoCommand::kNotMine:
        return CMenuWindow::ObeyCommand(command, param);
    // Commands never allowed here are consumed without acting.
    case EInfoCommand::kNever:
        return true;
    case EInfoCommand::kNavigate:
        switch (command) {
        case kCmdNextHilit:
            mView->Navigate(ENavigation::kNextHilit);
            break;
        case kCmdPreviousHilit:
            mView->Navigate(ENavigation::kPreviousHilit);
            break;
        case kCmdNextBlock:
            mView->Navigate(ENavigation::kNextBlock);
            break;
        // Any other navigation command steps to the previous block.
        default:
            mView->Navigate(ENavigation::kPreviousBlock);
            break;
        }
        return true;
    case EInfoCommand::kPassOn:
        break;
    }
    // Status is checked again before acting; a disabled command, or any command without a session,
    // is swallowed and reported as handled.
    SCommandStatus status;
    FindCommandStatus(command, status);
    if (!status.enabled || !mSession)
        return true;
    // The session acts on this file only, with both remaining arguments empty.
    return mSession->ObeyFileCommand(command, mFile, {}, {});
}
