// The append dialog with a container file chosen.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "Screenshots.h"
#include "WindowDriver.h"
#include "dialogs/DlgAppend.h"
#include "engine/ContainerFile.h"
#include "engine/SafeBox.h"
#include "platform/FileSystem.h"
#include "skin/FileChoosers.h"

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

// Its file chooser, read-only, in the folder of a container.
const CScreenshot kAppendChooser("append-chooser", [] {
    CreateFolderTree(u"C:\\备份");
    SafeBox box;
    box.path = u"C:\\备份\\家庭照片.kva";
    box.sizeMB = 8;
    (void)CreateContainerFile(box);  // a scene that cannot be set up shows in its picture
    return PhotographModal(
        [] {
            ChooseOpenFile(nullptr, QStringLiteral("选择要导入的文件保险箱文件"),
                           QStringLiteral("Morvane保险箱文件 (*.[kK][vV][aA])"),
                           QStringLiteral("C:\\备份\\家庭照片.kva"));
        },
        800);
});

}  // namespace
