#include "ui/ConsoleWindow.h"

#include <QApplication>
#include <QCache>
#include <QClipboard>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/CVSClientApp.h"
#include "app/Commands.h"
#include "ui/QtText.h"

namespace {

// Paints the log's lines. Each new line repaints the window's worth of lines
// above it; a line's text is laid out once for the width it is shown at and
// kept, so those repaints only draw it.
class CLogLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, QStyleOptionViewItem const& option, QModelIndex const& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        QWidget const* widget = opt.widget;
        QStyle const* style = widget ? widget->style() : QApplication::style();
        QString const text = opt.text;
        opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget); // background, selection, focus
        if (text.isEmpty())
            return;
        // The whole row: log lines have no icon and no check box.
        QRect const area = opt.rect;
        int const margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        QRect const inside = area.adjusted(margin, 0, -margin, 0);
        QStaticText const& line = Line(index.row(), text, opt.font, inside.width(), opt.textElideMode);
        QPalette::ColorGroup const group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                                : QPalette::Inactive;
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(
            group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
        painter->setClipRect(area);
        painter->drawStaticText(QPointF(inside.left(), inside.top() + (inside.height() - line.size().height()) / 2),
                                line);
        painter->restore();
    }

private:
    struct SLine {
        QString text;
        QFont font;
        int width = 0;
        QStaticText shown;
    };
    // The laid-out text of a row, made anew when the row shows another text
    // (the log is a ring: rows move up once it is full), font or width.
    QStaticText const& Line(int row, QString const& text, QFont const& font, int width, Qt::TextElideMode elide) const
    {
        SLine* line = mLines.object(row);
        if (!line || line->width != width || line->text != text || line->font != font) {
            line = new SLine{text, font, width, {}};
            line->shown.setTextFormat(Qt::PlainText);
            line->shown.setText(text);
            line->shown.prepare(QTransform(), font);
            if (line->shown.size().width() > width) { // cut short as the standard painting does
                line->shown.setText(QFontMetrics(font).elidedText(text, elide, width));
                line->shown.prepare(QTransform(), font);
            }
            mLines.insert(row, line);
        }
        return line->shown;
    }
    mutable QCache<int, SLine> mLines{512};
};

} // namespace

int CConsoleModel::rowCount(QModelIndex const& parent) const
{
    return parent.isValid() ? 0 : mRows;
}

QVariant CConsoleModel::data(QModelIndex const& index, int role) const
{
    if (!gConsoleP || !index.isValid() || index.row() >= mRows)
        return {};
    short level = 0;
    unsigned char const* p = gConsoleP->AskEntry(static_cast<unsigned long>(index.row()), &level);
    if (!p)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return FromMac(std::string_view(reinterpret_cast<char const*>(p + 1), p[0]));
    case Qt::FontRole: {
        // Three text styles: plain, notable (bold; warnings also italic), errors.
        static QFont const plain = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        static QFont const bold = [] {
            QFont f = plain;
            f.setBold(true);
            return f;
        }();
        static QFont const warning = [] {
            QFont f = bold;
            f.setItalic(true);
            return f;
        }();
        return level == 0 ? plain : level == 2 ? warning : bold;
    }
    case Qt::ForegroundRole:
        if (level >= 3)
            return QColor(0xB0, 0x10, 0x10);
        if (level >= 1)
            return QColor(0x10, 0x30, 0x80);
        return {};
    default:
        return {};
    }
}

void CConsoleModel::Grow(int count)
{
    if (count > mRows) {
        beginInsertRows({}, mRows, count - 1);
        mRows = count;
        endInsertRows();
    }
}

void CConsoleModel::RefreshAll()
{
    int const count = gConsoleP ? static_cast<int>(gConsoleP->Count()) : 0;
    Grow(count);
    if (mRows > 0)
        emit dataChanged(index(0), index(mRows - 1));
}

CConsoleWindow::CConsoleWindow(CCommander* super) : CMenuWindow(kWindowConsole, super)
{
    setObjectName(QStringLiteral("ConsoleWindow"));
    SetWindowTitleMac("Message Log");
    mModel = new CConsoleModel(this);
    mView = new QListView(this);
    mView->setModel(mModel);
    mView->setUniformItemSizes(true); // every line the same height
    mView->setItemDelegate(new CLogLineDelegate(mView));
    mView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mView->setSelectionBehavior(QAbstractItemView::SelectRows);
    mView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setCentralWidget(mView);
    mStatus = new QLabel(this);
    mStatus->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(mStatus, 1);
    mProgress = new QLabel(this);
    mProgress->setTextFormat(Qt::PlainText);
    mProgressBar = new QProgressBar(this);
    mProgressBar->setRange(0, 0); // nobody knows the total in advance: a busy bar
    mProgressBar->setMaximumWidth(120);
    mStop = new QPushButton(tr("Stop"), this);
    connect(mStop, &QPushButton::clicked, this, [] {
        CCommander::ProcessCommand(kCmdStop);
        CMenuWindow::UpdateAllMenus();
    });
    statusBar()->addPermanentWidget(mProgress);
    statusBar()->addPermanentWidget(mProgressBar);
    statusBar()->addPermanentWidget(mStop);
    mProgressTimer = new QTimer(this);
    mProgressTimer->setInterval(200);
    connect(mProgressTimer, &QTimer::timeout, this, [this] { ShowProgress(); });
    mStatusTimer = new QTimer(this);
    mStatusTimer->setSingleShot(true);
    connect(mStatusTimer, &QTimer::timeout, this, [this] { ShowStatus(); });
    ShowProgress();
    resize(720, 420);
    if (gConsoleP) {
        mModel->RefreshAll();
        gConsoleP->SetListener(this);
        ShowStatus();
    }
    connect(mView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [] { CMenuWindow::UpdateAllMenus(); });
}

CConsoleWindow::~CConsoleWindow()
{
    if (gConsoleP && gConsoleP->Listener() == this)
        gConsoleP->SetListener(nullptr);
}

void CConsoleWindow::ShowWindow()
{
    // A window that comes back without new lines returns to where it was;
    // one that stayed open keeps its place.
    bool const reopened = !isVisible();
    bool const bottom = !gConsoleP || gConsoleP->NewLines() || (reopened && mHiddenAt < 0);
    mModel->RefreshAll();
    SelectWindow();
    if (bottom) {
        mView->scrollToBottom();
    } else if (reopened) {
        mView->doItemsLayout(); // the scroll range must know every row first
        mView->verticalScrollBar()->setValue(mHiddenAt);
    }
    if (gConsoleP)
        gConsoleP->ClearNewLines();
}

void CConsoleWindow::hideEvent(QHideEvent* event)
{
    mHiddenAt = mView->verticalScrollBar()->value();
    if (gConsoleP)
        gConsoleP->ClearNewLines();
    CMenuWindow::hideEvent(event);
}

bool CConsoleWindow::ObeyCommand(long command, void* param)
{
    switch (command) {
    case kCmdCopy:
        QApplication::clipboard()->setText(SelectedText());
        return true;
    case kCmdSaveLog:
        if (gConsoleP && gConsoleP->DoSave() == 0)
            GLogPrintf(kLogInfo, "Log saved as \xD2%s\xD3.", Utf8ToMacRoman(gConsoleP->LastSavedPath()).c_str());
        return true;
    default:
        return CMenuWindow::ObeyCommand(command, param);
    }
}

void CConsoleWindow::FindCommandStatus(long command, SCommandStatus& status)
{
    switch (command) {
    case kCmdCopy:
        status.enabled = mView->selectionModel()->hasSelection();
        return;
    case kCmdSaveLog:
        status.enabled = true;
        return;
    default:
        CMenuWindow::FindCommandStatus(command, status);
    }
}

QString CConsoleWindow::SelectedText() const
{
    auto rows = mView->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](QModelIndex const& a, QModelIndex const& b) { return a.row() < b.row(); });
    QString out;
    for (QModelIndex const& i : rows)
        out += i.data().toString() + QLatin1Char('\n');
    return out;
}

void CConsoleWindow::LinesChanged(unsigned long count)
{
    mLinesTold.store(count);
    CatchUpLater();
}

void CConsoleWindow::Refresh()
{
    mRefreshTold.store(true);
    CatchUpLater();
}

void CConsoleWindow::CatchUpLater()
{
    // An operation logs hundreds of lines in a burst: the window catches up
    // with all of them at once, not line by line.
    if (mCatchUpPosted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this, [this] { CatchUp(); }, Qt::QueuedConnection);
}

void CConsoleWindow::CatchUp()
{
    mCatchUpPosted.store(false); // what is told from now on posts again
    mModel->Grow(static_cast<int>(mLinesTold.load()));
    if (mRefreshTold.exchange(false)) {
        mModel->RefreshAll();
        if (isVisible())
            mView->scrollToBottom();
    }
}

void CConsoleWindow::StatusChanged(unsigned char const*)
{
    QMetaObject::invokeMethod(
        this, [this] { StatusCame(); }, Qt::QueuedConnection);
}

namespace {
// An operation changes its status many times a second; each change lays the
// status bar out and paints it again. The line changes at most this often
// and always ends on the latest status.
constexpr int kStatusPauseMs = 100;
} // namespace

void CConsoleWindow::StatusCame()
{
    if (mStatusTimer->isActive())
        return; // the latest is shown when the pause ends
    qint64 const since = mStatusShown.isValid() ? mStatusShown.elapsed() : kStatusPauseMs;
    if (since >= kStatusPauseMs)
        ShowStatus();
    else
        mStatusTimer->start(static_cast<int>(kStatusPauseMs - since));
}

void CConsoleWindow::ShowStatus()
{
    if (!gConsoleP)
        return;
    unsigned char const* s = gConsoleP->Status();
    QString const text = FromMac(std::string_view(reinterpret_cast<char const*>(s + 1), s[0]));
    if (text != mStatus->text()) {
        mStatus->setText(text);
        mStatusShown.start();
    }
}

void CConsoleWindow::ListenToMessage(long message, void* param)
{
    CMenuWindow::ListenToMessage(message, param);
    // May come from a client thread that starts or ends.
    if (message == kMsgWindowListChanged)
        QMetaObject::invokeMethod(
            this, [this] { ShowProgress(); }, Qt::QueuedConnection);
}

void CConsoleWindow::ShowProgress()
{
    bool const running = gAppP && !gAppP->HasNoThreads();
    if (running) {
        mProgress->setText(FromMac(gAppP->ProgressText()));
        if (!mProgressTimer->isActive())
            mProgressTimer->start();
    } else {
        mProgressTimer->stop();
    }
    mProgress->setVisible(running);
    mProgressBar->setVisible(running);
    mStop->setVisible(running);
    mStop->setEnabled(running && gAppP->CVSOperationStatus() != CCVSThreadBreaker::kAbort);
}
