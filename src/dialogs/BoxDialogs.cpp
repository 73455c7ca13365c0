#include "dialogs/BoxDialogs.h"

#include <QWidget>

#include "dialogs/DlgAppend.h"
#include "dialogs/DlgNew.h"
#include "dialogs/DlgProperty.h"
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
    CDlgAppend dialog(owner);
    return dialog.exec() == CSkinDialog::kOk;
}

int RunPropertyDialog(QWidget* owner, const SafeBox& box) {
    CDlgProperty dialog(box, owner);
    return dialog.exec();
}

int RunSetPathDialog(QWidget* owner) {
    ShowNotReady(owner);
    return kIdCancel;
}
