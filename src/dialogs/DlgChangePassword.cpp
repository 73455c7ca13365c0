/*
 * Changes one closed box's password. Validate runs the access check on the old field and the
 * new-password checks on the new one, then refuses a new password equal to the old. StartWorker
 * locks the buttons and hands the box name and both passwords to a CPasswordChangeWorker. Its
 * Finished signal reaches OnFinished, which drops the worker and then closes with OK, cancels when
 * the box is open, or refuses with the old password selected.
 */
#include "dialogs/DlgChangePassword.h"

#include <QLineEdit>

#include "dialogs/DialogControls.h"
#include "dialogs/PasswordChangeWorker.h"
#include "skin/FadeLabel.h"
#include "skin/HoverButton.h"
#include "skin/MessageBoxes.h"
#include "skin/SkinImages.h"
#include "skin/ToQString.h"

namespace {

constexpr int kStatusFade = 100;
const QColor kStatusText(60, 60, 60);

QLineEdit* PasswordField(QWidget* dialog, int id, const QRect& geometry) {
    auto* field = Control(new QLineEdit(dialog), id, geometry);
    field->setEchoMode(QLineEdit::Password);
    return field;
}

}  // namespace

CDlgChangePassword::CDlgChangePassword(const SafeBox& box, QWidget* owner)
    : CSkinDialog(owner, QSize(kWidth, kHeight), skin::kDialogTitle, skin::kPasswordBody),
      m_box(box) {
    setWindowTitle(ToQString(kProductTitle));
    AddCloseButton(QRect(426, 2, 22, 14));

    // The name is a plain label: the box cannot be renamed here.
    Label(this, kIdName, ToQString(m_box.name), QRect(112, 100, 300, 20));
    // Created in tab order.
    m_oldPassword = PasswordField(this, kIdOldPassword, QRect(112, 125, 244, 21));
    m_newPassword = PasswordField(this, kIdNewPassword, QRect(112, 168, 244, 21));
    m_confirm = PasswordField(this, kIdConfirm, QRect(112, 193, 244, 21));
    m_status = Control(new CFadeLabel(this), kIdStatus, QRect(20, 224, 410, 15));
    m_ok = ImageButton(this, kIdOkButton, skin::kButtonOk, QStringLiteral("确定"),
                       QRect(122, 257, 75, 25));
    m_cancel = ImageButton(this, kIdCancelButton, skin::kButtonCancel, QStringLiteral("取消"),
                           QRect(250, 257, 75, 25));

    m_status->SetColours(Qt::white, kStatusText, Qt::black);
    m_status->SetFrame(false);
    m_status->SetShadow(true);
    m_status->SetAlignment(Qt::AlignLeft);

    connect(m_ok, &CHoverButton::clicked, this, &CDlgChangePassword::OnOK);
    connect(m_cancel, &CHoverButton::clicked, this, &CDlgChangePassword::OnCancel);
    m_oldPassword->setFocus();
}

CDlgChangePassword::~CDlgChangePassword() {
    // Only a window ended from outside (a test) goes while its worker runs.
    StopThread();
}

bool CDlgChangePassword::Validate() {
    if (!CheckAccessPassword(this, m_oldPassword) ||
        !CheckNewPassword(this, m_newPassword, m_confirm))
        return false;
    // The driver would re-wrap the key under the same password: a change that changes nothing.
    if (m_newPassword->text() == m_oldPassword->text()) {
        Refuse(this, u"新密码与原密码相同,请输入一个不同的新密码!", m_newPassword);
        return false;
    }
    return true;
}

void CDlgChangePassword::OnOK() {
    // A second click or Enter while the worker runs does nothing, so at most one worker exists at
    // a time.
    if (WorkerRunning() || !Validate()) return;
    StartWorker();
}

void CDlgChangePassword::StartWorker() {
    // The buttons are locked before the worker exists, so nothing can close the window between
    // Start and the report.
    SetRunning(true);
    m_status->SetText(QStringLiteral("正在修改密码,请稍候......"), QString(), kStatusFade);
    // Built from the fields' text at this moment.
    m_worker = std::make_unique<CPasswordChangeWorker>(
        m_box.name, m_oldPassword->text().toStdU16String(), m_newPassword->text().toStdU16String());
    // Connected before Start, so a report that comes at once is not missed.
    connect(m_worker.get(), &CPasswordChangeWorker::Finished, this,
            &CDlgChangePassword::OnFinished);
    m_worker->Start();
}

void CDlgChangePassword::OnFinished(bool changed, bool passwordWrong, bool boxOpen) {
    // Drops the worker first, so WorkerRunning turns false and Escape and the close request work
    // again whatever the outcome.
    StopThread();
    m_status->SetText(QString(), QString(), kStatusFade);
    if (changed) {
        ShowInformation(this, u"文件保险箱密码修改成功!");
        // Calls the base OnOK, not this class's override, which would run Validate and start
        // another worker.
        CSkinDialog::OnOK();
        return;
    }
    SetRunning(false);
    if (boxOpen) {
        ShowError(this, u"请先关闭保险箱!");
        // The box has to be closed elsewhere first, so the dialog cancels and
        // RunChangePasswordDialog returns kIdCancel.
        OnCancel();
        return;
    }
    // A container that cannot be read (gone, no permission) is not the password's fault: the
    // catalogue logs why.
    Refuse(this, passwordWrong ? u"保险箱访问密码错误!" : u"文件保险箱密码修改失败!",
           m_oldPassword);
    // Selected so that typing replaces the rejected old password.
    m_oldPassword->selectAll();
}

void CDlgChangePassword::SetRunning(bool running) {
    // The close button is locked too; OnEscape and OnCloseRequest cover the keyboard and the
    // window manager.
    for (QWidget* control : {static_cast<QWidget*>(m_ok), static_cast<QWidget*>(m_cancel),
                             static_cast<QWidget*>(CloseButton())})
        control->setEnabled(!running);
}

void CDlgChangePassword::StopThread() {
    // The worker has reported or is about to: the driver answers every change.
    m_worker.reset();
}

void CDlgChangePassword::OnEscape() {
    // Escape is ignored while a worker runs, so the window cannot end under it.
    if (!WorkerRunning()) CSkinDialog::OnEscape();
}

void CDlgChangePassword::OnCloseRequest() {
    if (!WorkerRunning()) CSkinDialog::OnCloseRequest();
}
