#include "dialogs/BoxDialogs.h"

#include <QWidget>

#include "dialogs/DlgNew.h"
#include "dialogs/DlgSetPath.h"
#include "engine/SafeBox.h"
#include "platform/MessageBoxSeam.h"

// Placeholders until the dialogs are built: each says so and ends as cancelled, so every caller's
// cancel path already runs for real.

namespace {

void ShowNotReady(QWidget* owner) {
    XMessageBox(owner, u"该功能尚在开发中。", kProductTitle, kMbIconInformation | kMbOk);
}

}  // namespace

bool RunNewDialog(QWidget* owner) {
    CDlgNew dialog(owner);
    dialog.exec();
    return dialog.Created();
}

bool RunAppendDialog(QWidget* owner) {
    ShowNotReady(owner);
    return false;
}

int RunPropertyDialog(QWidget* owner, const SafeBox& /*box*/) {
    ShowNotReady(owner);
    return kIdCancel;
}

int RunSetPathDialog(QWidget* owner) {
    CDlgSetPath dialog(owner);
    return dialog.exec() == CSkinDialog::kOk ? kIdOk : kIdCancel;
}
