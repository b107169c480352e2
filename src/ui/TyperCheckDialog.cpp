/*
 * Presents the translator check for a set of CFileTyperTestEntry items. A tab bar holds five
 * views, each labelled with how many entries match it. Below it sit a four-column list of the
 * entries in the current view and two comment lines for the selected entry. Buttons and
 * application events store a result code in mResult, which Run returns once the modal loop ends.
 * mShown mirrors the list rows, so a row index maps straight to its entry.
 */
#include "ui/TyperCheckDialog.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/CVSClientApp.h"
#include "foundation/Log.h"
#include "typers/FileTyper.h"
#include "ui/PreferencesDialog.h"
#include "ui/QtText.h"

namespace {
// Indexed by view number minus one, the same offset the tab bar uses, so the names must stay in
// the order of the view constants.
char const* const kViewNames[] = {"All Items", "Folders", "Dangerous", "Skipped", "To Be Added"};

// Joins the storage format option and the keyword option with two spaces for the "Stored as"
// column.
QString Format(unsigned char storage, unsigned char keyword)
{
    return FromMac(StorageFormatOption(storage, false)) + QStringLiteral("  ") +
           FromMac(KeywordSubstOption(keyword, false));
}
} // namespace

CTyperCheckDialog::CTyperCheckDialog(TPtrArray<CFileTyperTestEntry> const& entries, std::string const& operation,
                                     CCVSClientApp* app, QWidget* parent)
    : QDialog(parent), mOperation(operation), mApp(app)
{
    setObjectName(QStringLiteral("TyperCheckDialog"));
    // Only pointers are kept, so the entries must outlive the dialog.
    for (CFileTyperTestEntry* e : entries)
        mEntries.push_back(e);
    setWindowTitle(FromMac(operation + " Check Results"));
    auto* layout = new QVBoxLayout(this);
    mViews = new QTabBar(this);
    for (short v = kFTViewAll; v <= kFTViewAdded; ++v) {
        unsigned long n = 0;
        for (auto* e : mEntries)
            n += e->MatchesFilter(v) ? 1 : 0;
        QString const name = QString::fromLatin1(kViewNames[v - 1]);
        // For example, three dangerous entries give the tab "Dangerous (3)", shown in red, while
        // none gives "Dangerous (none)" in the normal colour.
        int const tab =
            mViews->addTab(n ? QStringLiteral("%1 (%2)").arg(name).arg(n) : name + QStringLiteral(" (none)"));
        if (v == kFTViewDanger && n)
            mViews->setTabTextColor(tab, QColor(0xC0, 0x10, 0x10));
    }
    layout->addWidget(mViews);
    mList = new QTreeWidget(this);
    mList->setRootIsDecorated(false);
    mList->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Stored as"), QStringLiteral("Type"), QStringLiteral("Creator")});
    mList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(mList, 1);
    mComment1 = new QLabel(this);
    mComment2 = new QLabel(this);
    for (QLabel* l : {mComment1, mComment2}) {
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        layout->addWidget(l);
    }
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* typers = buttons->addButton(QStringLiteral("Translators\u2026"), QDialogButtonBox::ResetRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* go =
        buttons->addButton(QString::fromStdString(MacRomanToUtf8(operation)), QDialogButtonBox::AcceptRole);
    go->setDefault(true);
    // The Translators button needs the app for its typer list and its preferences dialog.
    typers->setEnabled(mApp != nullptr);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // mResult starts at 2, so closing the window any other way also counts as cancel.
        mResult = 1;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        mResult = 2;
        reject();
    });
    connect(typers, &QPushButton::clicked, this, [this] { EditTypers(); });
    layout->addWidget(buttons);
    connect(mViews, &QTabBar::currentChanged, this, [this](int i) { ShowView(static_cast<short>(i + 1)); });
    connect(mList, &QTreeWidget::currentItemChanged, this, [this] { ShowComments(); });
    // Items may be renamed or moved while the program is in the background.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        // Only the first deactivation of a visible dialog counts; any later one finds mResult
        // already at 4.
        if (s != Qt::ApplicationInactive || !isVisible() || mResult == 4)
            return;
        mResult = 4;
        done(QDialog::Rejected);
    });
    resize(640, 420);
    ShowView(kFTViewAll);
}

void CTyperCheckDialog::ShowView(short view)
{
    // Setting the tab emits currentChanged, which calls ShowView again with a matching index and
    // fills the list there; returning here keeps the list from being filled twice.
    if (mViews->currentIndex() != view - 1) {
        mViews->setCurrentIndex(view - 1); // comes back here
        return;
    }
    mList->clear();
    mShown.clear();
    for (auto* e : mEntries) {
        if (!e->MatchesFilter(view))
            continue;
        // mShown grows in step with the rows, so row i is always mShown[i].
        mShown.push_back(e);
        auto* item = new QTreeWidgetItem(mList);
        item->setText(0, FromMac(e->mName));
        if (e->mIsFolder) {
            item->setText(1, QStringLiteral("Folder"));
        } else {
            item->setText(1, e->mSkip ? QStringLiteral("skipped") : Format(e->mStorage, e->mKeyword));
            item->setText(2, FromMac(OSTypeAsString(e->mType, false)));
            item->setText(3, FromMac(OSTypeAsString(e->mCreator, false)));
        }
        if (e->Danger())
            item->setForeground(0, QColor(0xC0, 0x10, 0x10));
    }
    // The first row is selected so its comments show at once; an empty view leaves no selection.
    if (mList->topLevelItemCount())
        mList->setCurrentItem(mList->topLevelItem(0));
    ShowComments();
}

void CTyperCheckDialog::ShowComments()
{
    int const i = mList->currentItem() ? mList->indexOfTopLevelItem(mList->currentItem()) : -1;
    // No selection, or a row outside mShown, clears both comment lines.
    if (i < 0 || i >= static_cast<int>(mShown.size())) {
        mComment1->clear();
        mComment2->clear();
        return;
    }
    mComment1->setText(FromMac(mShown[static_cast<size_t>(i)]->CommentLine1()));
    mComment2->setText(FromMac(mShown[static_cast<size_t>(i)]->CommentLine2()));
}

void CTyperCheckDialog::EditTypers()
{
    if (!mApp)
        return;
    // Show the translator that decides the selected file, if any.
    int show = -1;
    int const i = mList->currentItem() ? mList->indexOfTopLevelItem(mList->currentItem()) : -1;
    if (i >= 0 && i < static_cast<int>(mShown.size())) {
        auto const* e = mShown[static_cast<size_t>(i)];
        auto const& list = mApp->Typers().mTranslators;
        // The first import translator that matches the entry's name, type and creator wins; show
        // stays -1 when none matches or nothing is selected.
        for (int k = 0; k < list.Count() && show < 0; ++k)
            if (list[k]->Matches(kFTImportTranslator, e->mName, e->mType, e->mCreator))
                show = k;
    }
    CPreferencesDialog prefs(*mApp, show, this);
    // Accepted preferences may have changed the translators, so the dialog ends with result 3 and
    // the caller can check again.
    if (prefs.exec() == QDialog::Accepted) {
        mResult = 3;
        done(QDialog::Rejected);
    }
}

int CTyperCheckDialog::Run()
{
    // The return value of exec is not used; mResult records how the dialog ended.
    exec();
    if (mResult == 4)
        GAlert(kAlertStop,
               "Fennelwright got pushed to the back while preparing an %s. New items might have been renamed or "
               "moved. To resume the %s, please click \xD2"
               "Check\xC9\xD3 later.",
               mOperation.c_str(), mOperation.c_str());
    return mResult;
}
