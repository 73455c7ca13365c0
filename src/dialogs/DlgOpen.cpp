/*
 * Asks for one box's password before it is opened. The constructor lays out the box name, a masked
 * password field and the OK and cancel buttons. OnOK ends the dialog only after CheckPassword
 * accepts. Because the typed text is copied into the record before every check, Box() holds the
 * last text checked.
 */
#include "dialogs/DlgOpen.h"

#include <QLineEdit>

#include "dialogs/DialogControls.h"
#include "platform/MessageBoxSeam.h"
#include "skin/HoverButton.h"
#include "skin/SkinImages.h"
#include "skin/ToQString.h"

CDlgOpen::CDlgOpen(const SafeBox& box, QWidget* owner)
    : CSkinDialog(owner, QSize(kWidth, kHeight), skin::kOpenTitle, skin::kOpenBody),
      m_box(box),
      m_password(new QLineEdit(this)) {
    setWindowTitle(ToQString(kProductTitle));
    Label(this, kIdNameCaption, QStringLiteral("保险箱名:"), QRect(25, 45, 80, 20));
    Label(this, kIdName, ToQString(m_box.name), QRect(105, 45, 190, 20));
    Label(this, kIdPasswordCaption, QStringLiteral("访问密码:"), QRect(25, 75, 80, 20));
    m_password->setObjectName(QString::number(kIdPassword));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setGeometry(105, 70, 190, 22);
    // A key refused at the field's own limit runs the check, which then names the length.
    connect(m_password, &QLineEdit::inputRejected, this, [this] { CheckPassword(); });
    auto* ok = ImageButton(this, kIdOkButton, skin::kButtonOk, QStringLiteral("确定"),
                           QRect(65, 108, 75, 25));
    auto* cancel = ImageButton(this, kIdCancelButton, skin::kButtonCancel, QStringLiteral("取消"),
                               QRect(180, 108, 75, 25));
    AddCloseButton(QRect(296, 2, 22, 14));
    connect(ok, &CHoverButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &CHoverButton::clicked, this, [this] { OnCancel(); });
    m_password->setFocus(Qt::OtherFocusReason);
}

void CDlgOpen::OnOK() {
    // On refusal the dialog stays open; CheckAccessPassword has already shown the reason and
    // returned the focus to the field.
    if (CheckPassword()) CSkinDialog::OnOK();
}

bool CDlgOpen::CheckPassword() {
    // The text is stored before CheckAccessPassword judges it, so the record holds it whether or
    // not it is then accepted.
    m_box.password = m_password->text().toStdU16String();
    return CheckAccessPassword(this, m_password);
}
