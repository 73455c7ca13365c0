// The open dialog with a password typed.
#include <QApplication>
#include <QLineEdit>

#include "Screenshots.h"
#include "WindowDriver.h"
#include "dialogs/DlgOpen.h"

namespace {

const CScreenshot kOpenDialog("open-dialog", [] {
    SafeBox box;
    box.name = u"工作资料";
    CDlgOpen dialog(box, nullptr);
    auto* password = FindControl<QLineEdit>(&dialog, CDlgOpen::kIdPassword);
    password->setText(QStringLiteral("secret"));
    dialog.show();
    QApplication::processEvents();
    password->deselect();  // the focus selected it
    return Photograph(dialog);
});

}  // namespace
