#include "ui/results/InfoWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QVBoxLayout>
#include <algorithm>

#include "filesystem/FileSystemUtils.h"
#include "foundation/CommandNumbers.h"
#include "ui/QtText.h"
#include "ui/results/InfoWindowCommands.h"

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
    PathNameFromVolAndDir(file.mVRefNum, file.mDirID, folder, 1);
    mPath->setText(FromMac(folder) + QLatin1Char(':') + FromMac(file.mName));
    layout->addWidget(mPath);
    mView->setParent(body);
    layout->addWidget(mView, 1);
    setCentralWidget(body);
    mFind = new CKeyFindFilter(mView, *mView, CKeyFindAttachment::ECaseRule::kInsensitive);
    connect(mView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [] { CMenuWindow::UpdateAllMenus(); });
    SetWindowTitleMac(title);
    resize(640, 480);
}

CInfoWindow::~CInfoWindow()
{
    // The view reads the document: it goes first.
    delete mView;
    mView = nullptr;
}

CInfoWindow* CInfoWindow::FindInfoWindow(short kind, CLongFSSpec const& file)
{
    for (CWindow* w : CWindow::AllWindows())
        if (w->Kind() == kind)
            if (auto* info = dynamic_cast<CInfoWindow*>(w); info && info->File() == file)
                return info;
    return nullptr;
}

QString CInfoWindow::SelectedText() const
{
    auto rows = mView->selectionModel()->selectedRows();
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
        status.enabled = true;
        return;
    default:
        break;
    }
    const bool running = mSession && !mSession->HasNoThreads();
    CCVSVInfTree const* node = mSession ? mSession->FindNode(mFile) : nullptr;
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
        default:
            mView->Navigate(ENavigation::kPreviousBlock);
            break;
        }
        return true;
    case EInfoCommand::kPassOn:
        break;
    }
    SCommandStatus status;
    FindCommandStatus(command, status);
    if (!status.enabled || !mSession)
        return true;
    return mSession->ObeyFileCommand(command, mFile, {}, {});
}
