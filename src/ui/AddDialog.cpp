/*
 * Builds the Add dialog on the message dialog, with one popup for keyword substitution and one for
 * storage format. Each popup item carries its numeric code as item data. The codes passed in are
 * preselected, and Choice reads the message and both codes back.
 */
#include "ui/AddDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "typers/FileTyper.h"
#include "ui/QtText.h"

namespace {

// The popup items and the codes they stand for.
constexpr unsigned short kKeywordCodes[] = {0, 1, 2, 3, 4, 5, 6, 8};
// Code 4 (and 8 above) is the per-file "As the file typers say" choice. The other codes are shown
// with their option text.
constexpr unsigned short kStorageCodes[] = {0, 1, 2, 4};

} // namespace

CAddDialog::CAddDialog(SAddChoice const& choice, std::string const& counts, QWidget* parent)
    : CMessageDialog("Add", counts, choice.message, parent)
{
    setObjectName(QStringLiteral("AddDialog"));
    mKeyword = new QComboBox(this);
    mKeyword->setObjectName(QStringLiteral("KEYW"));
    for (unsigned short code : kKeywordCodes) {
        QString const text = code == 0   ? QStringLiteral("None")
                             : code == 8 ? QStringLiteral("As the file typers say")
                                         : FromMac(KeywordSubstOption(code, false));
        mKeyword->addItem(text, code);
        // A code not in the list leaves the popup at its first item, which Qt makes current when
        // that item is added.
        if (code == choice.keyword)
            mKeyword->setCurrentIndex(mKeyword->count() - 1);
    }
    mStorage = new QComboBox(this);
    mStorage->setObjectName(QStringLiteral("STOR"));
    for (unsigned short code : kStorageCodes) {
        QString const text =
            code == 4 ? QStringLiteral("As the file typers say") : FromMac(StorageFormatOption(code, true));
        mStorage->addItem(text, code);
        if (code == choice.storage)
            mStorage->setCurrentIndex(mStorage->count() - 1);
    }
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Keyword substitution:"), mKeyword);
    form->addRow(QStringLiteral("Storage format:"), mStorage);
    // The form is appended to the base dialog's vertical layout before Finish runs.
    static_cast<QVBoxLayout*>(layout())->addLayout(form);
    Finish();
}

SAddChoice CAddDialog::Choice() const
{
    SAddChoice c;
    c.message = Message();
    // The stored code is read back, not the index, so reordering the items keeps the meaning.
    c.keyword = static_cast<unsigned short>(mKeyword->currentData().toUInt());
    c.storage = static_cast<unsigned short>(mStorage->currentData().toUInt());
    return c;
}
