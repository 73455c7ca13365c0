// The password change dialog of a closed box with the three passwords typed.
#include <QLineEdit>

#include "Screenshots.h"
#include "dialogs/DlgChangePassword.h"
#include "skin/FadeLabel.h"

namespace {

const CScreenshot kChangePasswordDialog("change-password-dialog", [] {
    SafeBox box;
    box.name = u"工作资料";
    box.sizeMB = 200;
    box.path = u"C:\\Qel Kestrova\\工作资料.kva";
    CDlgChangePassword dialog(box);
    for (const int id : {CDlgChangePassword::kIdOldPassword, CDlgChangePassword::kIdNewPassword,
                         CDlgChangePassword::kIdConfirm})
        dialog.findChild<QLineEdit*>(QString::number(id))->setText(QStringLiteral("secret"));
    return Photograph(dialog);
});

}  // namespace
