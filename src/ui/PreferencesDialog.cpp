/*
 * Builds the tabbed preferences dialog and writes it back. The constructor fills a General tab of
 * form widgets from the application's preference values, a Logins tab with the login profile
 * panel, and two tabs of typer lists. Nothing is written until OK: accept first makes the profile
 * panel store its current profile, then copies every widget, both typer lists and the profile
 * editor back into the application, and saves the preferences. Cancel is the plain QDialog reject,
 * so it only closes the dialog.
 */
#include "ui/PreferencesDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/CVSClientApp.h"
#include "settings/Comment.h"
#include "ui/LoginProfilePanel.h"
#include "ui/TyperList.h"

namespace {
// Makes a check box with a Latin-1 label and a start state. Qt's parent ownership frees it with
// the page.
QCheckBox* Check(QWidget* parent, char const* text, bool on)
{
    auto* c = new QCheckBox(QString::fromLatin1(text), parent);
    c->setChecked(on);
    return c;
}

// Wraps a typer list in a page with a hint and Copy, Paste and Delete buttons. The buttons connect
// straight to the list's slots, so the page keeps no state of its own. The list gets stretch 1 so
// it takes the spare height.
QWidget* TyperPage(CTyperList* list, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    auto* hint =
        new QLabel(QStringLiteral("First match wins. Drag to reorder; copy, paste and drop typer text."), page);
    hint->setTextFormat(Qt::PlainText);
    layout->addWidget(hint);
    layout->addWidget(list, 1);
    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton(QStringLiteral("Copy"), page);
    auto* paste = new QPushButton(QStringLiteral("Paste"), page);
    auto* remove = new QPushButton(QStringLiteral("Delete"), page);
    QObject::connect(copy, &QPushButton::clicked, list, &CTyperList::Copy);
    QObject::connect(paste, &QPushButton::clicked, list, &CTyperList::Paste);
    QObject::connect(remove, &QPushButton::clicked, list, &CTyperList::DeleteSelected);
    buttons->addWidget(copy);
    buttons->addWidget(paste);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return page;
}
} // namespace

// showTyper is the row of a translator to preselect. A negative or out-of-range value preselects
// nothing.
CPreferencesDialog::CPreferencesDialog(CCVSClientApp& app, int showTyper, QWidget* parent) : QDialog(parent), mApp(app)
{
    setObjectName(QStringLiteral("PreferencesDialog"));
    setWindowTitle(QStringLiteral("Preferences"));
    SPreferenceValues const& v = app.Prefs().mValues;
    mTabs = new QTabWidget(this);

    auto* general = new QWidget(mTabs);
    auto* form = new QFormLayout(general);
    mCommentCopyMode = new QComboBox(general);
    mCommentCopyMode->addItems({QStringLiteral("Offer the whole comment and remember the message sent"),
                                QStringLiteral("Offer only the text selected in the comment window"),
                                QStringLiteral("Offer nothing")});
    // The clamp keeps an out-of-range stored mode from leaving the combo box with no current item.
    // For example, a stored 5 selects the third entry, and OK then writes 2.
    mCommentCopyMode->setCurrentIndex(std::clamp<int>(v.commentCopyMode, 0, 2));
    mEncoding = new QComboBox(general);
    mEncoding->addItems({QStringLiteral("None"), QStringLiteral("ISO Latin 1"), QStringLiteral("Windows Latin 1")});
    // Combo index 1 and 2 stand for the two Latin-1 constants, and any other stored value shows as
    // None. Because accept maps back the same way, pressing OK turns an unknown value into
    // kCommentEncodingNone.
    mEncoding->setCurrentIndex(v.commentTextEncoding == kCommentEncodingISOLatin1       ? 1
                               : v.commentTextEncoding == kCommentEncodingWindowsLatin1 ? 2
                                                                                        : 0);
    mPruneFolders = Check(general, "Prune empty folders", app.Prefs().CVSOption(0));
    mCreateFolders = Check(general, "Create new folders on update", app.Prefs().CVSOption(1));
    mIconSize = new QComboBox(general);
    mIconSize->addItems({QStringLiteral("None"), QStringLiteral("12 pixels"), QStringLiteral("16 pixels")});
    // Only 0 and 12 have entries of their own. Any other stored size, such as 20, shows as 16
    // pixels, and accept then writes 16.
    mIconSize->setCurrentIndex(v.iconSize == 0 ? 0 : v.iconSize == 12 ? 1 : 2);
    mDiffScroll = Check(general, "Move new diff and conflict windows to the first difference", v.diffScrollMode != 0);
    mDiffLog = Check(general, "Also write the raw output of diff, log and annotate to the message log",
                     v.diffLogMode != 0);
    mSplash = new QSpinBox(general);
    // The upper bound equals the largest short, so the cast in accept cannot overflow.
    mSplash->setRange(0, 32767);
    mSplash->setSuffix(QStringLiteral(" ticks (1/60 s)"));
    mSplash->setValue(v.splashTime);
    mCaseSensitive = Check(general, "Sort and search file lists case-sensitively", v.caseSensitiveFileList != 0);
    // The box is the inverse of SearchDirection, which is true for forwards. It is checked when
    // that call returns false.
    mSearchBackwards = Check(general, "Search backwards", !app.Prefs().SearchDirection());
    mLongNames = Check(general, "Use long file names", v.useLongFilenames != 0);
    mConfirmTrash = Check(general, "Confirm moving items to the trash", v.confirmTrash != 0);
    mTabWidth = new QSpinBox(general);
    mTabWidth->setRange(1, 32);
    // A stored width outside 1 to 32 is clamped for display; for example 0 shows as 1 and is saved
    // as 1 on OK.
    mTabWidth->setValue(std::clamp<int>(v.tabWidth, 1, 32));
    form->addRow(QStringLiteral("Comment copy mode:"), mCommentCopyMode);
    form->addRow(QStringLiteral("Comment text encoding:"), mEncoding);
    form->addRow(QStringLiteral("CVS commands:"), mPruneFolders);
    // Rows with an empty label place their check box under the heading of the row above.
    form->addRow(QString(), mCreateFolders);
    form->addRow(QStringLiteral("Icon size:"), mIconSize);
    form->addRow(QStringLiteral("Diff:"), mDiffScroll);
    form->addRow(QString(), mDiffLog);
    form->addRow(QStringLiteral("About box at start-up:"), mSplash);
    form->addRow(QStringLiteral("File lists:"), mCaseSensitive);
    form->addRow(QString(), mSearchBackwards);
    form->addRow(QString(), mLongNames);
    form->addRow(QString(), mConfirmTrash);
    form->addRow(QStringLiteral("Tab width:"), mTabWidth);
    mTabs->addTab(general, QStringLiteral("General"));

    mProfiles = new CLoginProfilePanel(app.Profiles(), app.Prefs().LastProfileIndex(), false, mTabs);
    mTabs->addTab(mProfiles, QStringLiteral("Logins"));
    mTranslators = new CTyperList(app.Typers().mTranslators, false, mTabs);
    mFilters = new CTyperList(app.Typers().mIgnoreFilters, true, mTabs);
    mTabs->addTab(TyperPage(mTranslators, mTabs), QStringLiteral("Translators"));
    mTabs->addTab(TyperPage(mFilters, mTabs), QStringLiteral("Ignore Filters"));
    // Index 2 is the Translators tab, because the tabs are added in the order General, Logins,
    // Translators, Ignore Filters.
    if (showTyper >= 0 && showTyper < mTranslators->Count()) {
        mTranslators->setCurrentRow(showTyper);
        mTabs->setCurrentIndex(2);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mTabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CPreferencesDialog::accept()
{
    // The profile panel must accept its pending edits first. If it refuses, the dialog stays open
    // on the Logins tab and no preference has been changed yet.
    if (!mProfiles->StoreCurrentProfile()) {
        mTabs->setCurrentWidget(mProfiles);
        return;
    }
    CPreferences& prefs = mApp.Prefs();
    // The profile that the editor shows becomes the last-used profile setting.
    prefs.PutSetting(kSettingLastProfile, mProfiles->Editor().Shown());
    SPreferenceValues& v = prefs.mValues;
    int const enc = mEncoding->currentIndex();
    v.commentTextEncoding = enc == 1   ? kCommentEncodingISOLatin1
                            : enc == 2 ? kCommentEncodingWindowsLatin1
                                       : kCommentEncodingNone;
    // The lists and the profile editor hold the edits until here; these calls copy them into the
    // application's sets.
    mTranslators->CopyOut(mApp.Typers().mTranslators);
    mFilters->CopyOut(mApp.Typers().mIgnoreFilters);
    mProfiles->Editor().CopyFromTable(mApp.Profiles());
    v.commentCopyMode = static_cast<short>(mCommentCopyMode->currentIndex());
    prefs.SetCVSOption(0, mPruneFolders->isChecked());
    prefs.SetCVSOption(1, mCreateFolders->isChecked());
    int const icon = mIconSize->currentIndex();
    // Maps the combo index back to pixels: 0 becomes 0, 1 becomes 12, and 2 becomes 16.
    v.iconSize = static_cast<short>(icon == 0 ? 0 : icon == 1 ? 12 : 16);
    v.diffScrollMode = mDiffScroll->isChecked() ? 1 : 0;
    v.diffLogMode = mDiffLog->isChecked() ? 1 : 0;
    v.splashTime = static_cast<short>(mSplash->value());
    prefs.CaseSensitiveFileList(mCaseSensitive->isChecked());
    prefs.SearchDirection(!mSearchBackwards->isChecked());
    v.useLongFilenames = mLongNames->isChecked() ? 1 : 0;
    prefs.ConfirmTrash(mConfirmTrash->isChecked());
    v.tabWidth = static_cast<short>(mTabWidth->value());
    // Saved before QDialog::accept, so the file is written before exec returns to the caller.
    mApp.SavePreferences();
    QDialog::accept();
}
