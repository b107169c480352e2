/*
 * Builds the inspector window and the CInspector that owns it. The window shows one label per
 * kFields entry plus editor and watcher lists on two tabs, and Show fills them from an
 * SInspectorFields. CInspector computes fresh fields whenever the focus is told and keeps the
 * latest copy. It creates the window lazily on the first ShowWindow and pushes the kept fields
 * into it, while the chosen tab is read and written through the two callbacks. The first
 * CInspector made is registered as the shared one until it is destroyed.
 */
#include "ui/Inspector.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include "platform/framework/Window.h"
#include "ui/QtText.h"

namespace {
struct SFieldName {
    char const* name;
    char const* label;
};
// Each name becomes a label's object name, which Field looks up, so the names must stay unique
// among the window's children.
constexpr SFieldName kFields[] = {
    {"path", "Path:"},       {"shortName", "Short name:"}, {"lock", "Lock:"},   {"type", "Type:"},
    {"creator", "Creator:"}, {"owner", "Owner:"},          {"group", "Group:"}, {"others", "Others:"},
};
} // namespace

CInspectorWindow::CInspectorWindow(CCommander* super) : CMenuWindow(kWindowInspector, super)
{
    setObjectName(QStringLiteral("InspectorWindow"));
    SetWindowTitleMac("Inspector");
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    auto* form = new QFormLayout;
    for (SFieldName const& f : kFields) {
        auto* label = new QLabel(QStringLiteral("-"), body);
        label->setObjectName(QLatin1String(f.name));
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
        form->addRow(QLatin1String(f.label), label);
    }
    layout->addLayout(form);
    mTabs = new QTabWidget(body);
    mEditors = new QTreeWidget(mTabs);
    mEditors->setHeaderLabels(
        {QStringLiteral("User"), QStringLiteral("Date"), QStringLiteral("Host"), QStringLiteral("Folder")});
    mWatchers = new QTreeWidget(mTabs);
    mWatchers->setHeaderLabels({QStringLiteral("User"), QStringLiteral("Watches")});
    for (QTreeWidget* t : {mEditors, mWatchers}) {
        t->setRootIsDecorated(false);
        t->setUniformRowHeights(true);
    }
    mTabs->addTab(mEditors, QStringLiteral("Editors"));
    mTabs->addTab(mWatchers, QStringLiteral("Watchers"));
    layout->addWidget(mTabs, 1);
    setCentralWidget(body);
    // tabBarClicked gives -1 for a click off any tab, which is dropped; tab indexes 0 and 1 are
    // reported as 1 (editors) and 2 (watchers).
    connect(mTabs, &QTabWidget::tabBarClicked, this, [this](int index) {
        if (onTabChosen && index >= 0)
            onTabChosen(index + 1);
    });
    resize(420, 420);
    // Every field starts with the texts for no node until a focus is told.
    TellFocusNode(nullptr);
}

QLabel* CInspectorWindow::Field(char const* name) const
{
    return findChild<QLabel*>(QLatin1String(name));
}

void CInspectorWindow::SelectTab(int tab)
{
    // Only 2 selects the watchers tab; any other value, such as 0 or 3, falls back to editors.
    mTabs->setCurrentIndex(tab == 2 ? 1 : 0);
}

int CInspectorWindow::SelectedTab() const
{
    return mTabs->currentIndex() + 1;
}

void CInspectorWindow::TellFocusNode(CCVSVInfTree* node)
{
    Show(InspectorFields(node));
}

void CInspectorWindow::Show(SInspectorFields const& f)
{
    Field("path")->setText(FromMac(f.path));
    // The short name is converted as UTF-8 rather than through FromMac, since it usually holds the
    // disk name.
    Field("shortName")->setText(QString::fromStdString(f.shortName));
    Field("lock")->setText(FromMac(f.lock));
    Field("type")->setText(FromMac(f.type));
    Field("creator")->setText(FromMac(f.creator));
    Field("owner")->setText(FromMac(f.owner));
    Field("group")->setText(FromMac(f.group));
    Field("others")->setText(FromMac(f.others));
    mEditors->clear();
    for (auto const& e : f.editors)
        new QTreeWidgetItem(mEditors, {FromMac(e[0]), FromMac(e[1]), FromMac(e[2]), FromMac(e[3])});
    mWatchers->clear();
    for (auto const& w : f.watchers)
        new QTreeWidgetItem(mWatchers, {FromMac(w[0]), FromMac(w[1])});
}

CInspector* CInspector::sShared = nullptr;

CInspector::CInspector(CCommander* super, std::function<long()> readTab, std::function<void(long)> writeTab)
    : mSuper(super), mReadTab(std::move(readTab)), mWriteTab(std::move(writeTab))
{
    if (!sShared)
        sShared = this;
}

CInspector::~CInspector()
{
    if (sShared == this)
        sShared = nullptr;
}

void CInspector::MakeWindow()
{
    if (mWindow)
        return;
    mWindow = std::make_unique<CInspectorWindow>(mSuper);
    // Without a reader the editors tab, 1, is shown.
    mWindow->SelectTab(mReadTab ? int(mReadTab()) : 1);
    mWindow->onTabChosen = [this](int tab) {
        if (mWriteTab)
            mWriteTab(tab);
    };
}

void CInspector::TellFocusNode(CCVSVInfTree* node, CCVSSession*)
{
    // The fields are kept even while no window exists, so a later ShowWindow shows the latest
    // focus.
    mLast = InspectorFields(node);
    if (mWindow)
        mWindow->Show(mLast);
}

void CInspector::ShowWindow(bool select)
{
    MakeWindow();
    mWindow->Show(mLast);
    if (select)
        mWindow->SelectWindow();
    else
        mWindow->show();
}

void CInspector::HideWindow()
{
    // Hiding keeps the window and its tab, and ShowWindow reuses it.
    if (mWindow)
        mWindow->hide();
}

bool CInspector::WindowIsVisible() const
{
    return mWindow && mWindow->isVisible();
}
