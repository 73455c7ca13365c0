// The append dialog with a container file chosen.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "Screenshots.h"
#include "WindowDriver.h"
#include "dialogs/DlgAppend.h"

namespace {

const CScreenshot kAppendDialog("append-dialog", [] {
    CDlgAppend dialog;
    auto* name = FindControl<QLineEdit>(&dialog, CDlgAppend::kIdName);
    name->setText(QStringLiteral("家庭照片"));
    FindControl<QLineEdit>(&dialog, CDlgAppend::kIdPath)
        ->setText(QStringLiteral("D:\\备份\\家庭照片.kva"));
    FindControl<QComboBox>(&dialog, CDlgAppend::kIdDrive)->setCurrentText(QStringLiteral("P"));
    FindControl<QPlainTextEdit>(&dialog, CDlgAppend::kIdDescription)
        ->setPlainText(QStringLiteral("旧电脑上的照片"));
    dialog.show();
    QApplication::processEvents();
    name->deselect();  // the focus selected it
    return Photograph(dialog);
});

// Its file chooser: the toolkit's own dialog, speaking Chinese with the rest of the program.
const CScreenshot kAppendChooser("append-chooser", [] {
    CDlgAppend dialog;
    dialog.show();
    return PhotographModal([&dialog] { PressButton(&dialog, CDlgAppend::kIdBrowse); }, 800);
});

}  // namespace
