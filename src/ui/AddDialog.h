#pragma once
// The add dialog: the message, the keyword substitution and the storage
// format of the new files (either may be left to the file typers).

#include "operations/ChangeCommands.h"
#include "ui/MessageDialog.h"

class QComboBox;

class CAddDialog : public CMessageDialog {
    Q_OBJECT
public:
    CAddDialog(SAddChoice const& choice, std::string const& counts, QWidget* parent = nullptr);
    SAddChoice Choice() const;
    QComboBox* Keyword() const { return mKeyword; }
    QComboBox* Storage() const { return mStorage; }

private:
    QComboBox* mKeyword;
    QComboBox* mStorage;
};
