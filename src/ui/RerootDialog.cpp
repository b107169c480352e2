/*
 * Builds a dialog that offers the login profiles of CCVSSession::Host() in a popup, with
 * plain-text labels for the sandbox folder, a caption and the host, root, user, method and port of
 * the chosen profile. Show refills these labels from the chosen profile whenever the popup's index
 * changes. It also turns OK on only while that profile is not the one the session reports as
 * current. Chosen, Popup, Caption and OKEnabled let the caller read the result and the state of
 * the dialog.
 */
#include "ui/RerootDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/CVSSession.h"
#include "ui/Dialogs.h"
#include "ui/QtText.h"

namespace {
// Plain text keeps profile fields that contain markup characters from being read as rich text.
QLabel* Plain(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}
} // namespace

CRerootDialog::CRerootDialog(CCVSSession& session, unsigned short preselect, QWidget* parent)
    : QDialog(parent), mSession(session)
{
    setObjectName(QStringLiteral("RerootDialog"));
    setWindowTitle(QStringLiteral("Change Login of Sandbox"));
    auto* layout = new QVBoxLayout(this);
    auto* path = Plain(this);
    path->setText(QString::fromStdString(session.Folder()));
    layout->addWidget(path);
    mPopup = new QComboBox(this);
    PopulateLoginProfilePopup(mPopup, CCVSSession::Host()->Profiles());
    layout->addWidget(mPopup);
    mCaption = Plain(this);
    layout->addWidget(mCaption);
    auto* form = new QFormLayout;
    mHost = Plain(this);
    mRoot = Plain(this);
    mUser = Plain(this);
    mMethod = Plain(this);
    mPort = Plain(this);
    form->addRow(QStringLiteral("Host:"), mHost);
    form->addRow(QStringLiteral("Root:"), mRoot);
    form->addRow(QStringLiteral("User:"), mUser);
    form->addRow(QStringLiteral("Method:"), mMethod);
    form->addRow(QStringLiteral("Port:"), mPort);
    layout->addLayout(form);
    mButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(mButtons);
    connect(mButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(mButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A preselect beyond the popup's items is ignored, and the popup keeps its own starting index.
    if (preselect < mPopup->count())
        mPopup->setCurrentIndex(preselect);
    // The signal is connected only after preselecting, and Show is then called by hand, so the
    // labels are filled once at construction.
    connect(mPopup, &QComboBox::currentIndexChanged, this, [this] { Show(); });
    Show();
}

unsigned short CRerootDialog::Chosen() const
{
    // An empty popup reports -1, which is clamped to 0; Show's bound check then leaves the labels
    // alone.
    return static_cast<unsigned short>(std::max(0, mPopup->currentIndex()));
}

bool CRerootDialog::OKEnabled() const
{
    return mButtons->button(QDialogButtonBox::Ok)->isEnabled();
}

void CRerootDialog::Show()
{
    CLoginProfileList& list = CCVSSession::Host()->Profiles();
    unsigned short const i = Chosen();
    if (i >= list.Count())
        return;
    CLoginProfile const& p = *list[i];
    // Local profiles have no host, user or port, so those three labels read "n/a".
    bool const local = p.LoginMethod() == kLoginLocal;
    mHost->setText(local ? QStringLiteral("n/a") : FromMac(p.Host()));
    mRoot->setText(FromMac(p.Root()));
    mUser->setText(local ? QStringLiteral("n/a") : FromMac(p.User()));
    mMethod->setText(QString::fromLatin1(p.LoginTypeString()));
    unsigned short const port = p.Port(false);
    if (local)
        mPort->setText(QStringLiteral("n/a"));
    else
        mPort->setText(QString::number(port) + (port == DefaultPort(static_cast<unsigned short>(p.LoginMethod()))
                                                    ? QStringLiteral(" (default)")
                                                    : QStringLiteral(" (custom)")));
    bool const current = mSession.ProfileIsCurrent(p);
    mCaption->setText(QString::fromLatin1(CCVSSession::RerootCaption(current)));
    // OKEnabled reads this button state back.
    mButtons->button(QDialogButtonBox::Ok)->setEnabled(!current);
}
