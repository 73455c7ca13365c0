/*
 * Runs each dialog modally on a stack object and turns how it ended into the caller's result: a
 * bool for the new and append dialogs, kIdOk or kIdCancel for the other three.
 */
#include "dialogs/BoxDialogs.h"

#include <QWidget>

#include "dialogs/DlgAppend.h"
#include "dialogs/DlgChangePassword.h"
#include "dialogs/DlgNew.h"
#include "dialogs/DlgProperty.h"
#include "dialogs/DlgSetPath.h"
#include "engine/SafeBox.h"
#include "platform/MessageBoxSeam.h"

bool RunNewDialog(QWidget* owner) {
    CDlgNew dialog(owner);
    // The exec result is ignored here: only Created tells whether a box now exists, however the
    // window was closed.
    dialog.exec();
    return dialog.Created();
}

bool RunAppendDialog(QWidget* owner) {
    CDlgAppend dialog(owner);
    return dialog.exec() == CSkinDialog::kOk;
}

int RunPropertyDialog(QWidget* owner, const SafeBox& box) {
    CDlgProperty dialog(box, owner);
    return dialog.exec() == CSkinDialog::kOk ? kIdOk : kIdCancel;
}

int RunChangePasswordDialog(QWidget* owner, const SafeBox& box) {
    CDlgChangePassword dialog(box, owner);
    return dialog.exec() == CSkinDialog::kOk ? kIdOk : kIdCancel;
}

int RunSetPathDialog(QWidget* owner) {
    CDlgSetPath dialog(owner);
    return dialog.exec() == CSkinDialog::kOk ? kIdOk : kIdCancel;
}
