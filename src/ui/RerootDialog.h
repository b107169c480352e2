#pragma once
// The dialog of "Change login of sandbox": a popup of the login profiles and
// what choosing one would set. OK is off while the chosen profile is the one
// the sandbox uses already.

#include <QDialog>

class CCVSSession;
class QComboBox;
class QDialogButtonBox;
class QLabel;

class CRerootDialog : public QDialog {
    Q_OBJECT
public:
    CRerootDialog(CCVSSession& session, unsigned short preselect, QWidget* parent = nullptr);
    unsigned short Chosen() const;
    QComboBox* Popup() const { return mPopup; }
    QLabel* Caption() const { return mCaption; }
    bool OKEnabled() const;

private:
    void Show();
    CCVSSession& mSession;
    QComboBox* mPopup;
    QLabel* mCaption;
    QLabel* mHost;
    QLabel* mRoot;
    QLabel* mUser;
    QLabel* mMethod;
    QLabel* mPort;
    QDialogButtonBox* mButtons;
};
