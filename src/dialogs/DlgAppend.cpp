/*
 * Imports an existing container. Browse fills the path and proposes a name taken from the file. OK
 * checks, in order, that a name is present, that the file exists, its size range and that it is a
 * container; it then hands a SafeBox to the catalogue's Import and closes with OK only when that
 * succeeds. Each failed check refuses with the focus on the field to change, and the window stays
 * open.
 */
#include "dialogs/DlgAppend.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cstdint>

#include "dialogs/DialogControls.h"
#include "dialogs/StoragePath.h"
#include "engine/ContainerFile.h"
#include "engine/SafeBox.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/FileSystem.h"
#include "platform/MessageBoxSeam.h"
#include "skin/FileChoosers.h"
#include "skin/HoverButton.h"
#include "skin/MessageBoxes.h"
#include "skin/SkinImages.h"
#include "skin/ToQString.h"

namespace {

// An imported container may hold 8 to 4096 MB, both bounds included.
constexpr uint32_t kSmallestMB = 8;
constexpr uint32_t kLargestMB = 4096;

// Containers are named "*.kva" in any letter case; the chooser matches its patterns so.
const QString kContainerFilter = QStringLiteral("Morvane保险箱文件 (*.KVA)");

// The file name without its folder, cut before its last dot; empty when it has no dot.
QString NameOfContainer(const QString& path) {
    // Only backslashes split off folders. When there is none, lastIndexOf gives -1, so mid(0)
    // keeps the whole path. For C:\data\box.v2.kva the name is box.v2.
    const QString file = path.mid(path.lastIndexOf(u'\\') + 1);
    const qsizetype dot = file.lastIndexOf(u'.');
    return dot < 0 ? QString() : file.left(dot);
}

}  // namespace

CDlgAppend::CDlgAppend(QWidget* owner)
    : CSkinDialog(owner, QSize(kWidth, kHeight), skin::kDialogTitle, skin::kAppendBody) {
    setWindowTitle(ToQString(kProductTitle));
    AddCloseButton(QRect(426, 2, 22, 14));

    // Created in tab order.
    m_name = Control(new QLineEdit(this), kIdName, QRect(112, 100, 100, 21));
    m_path = Control(new QLineEdit(this), kIdPath, QRect(112, 125, 244, 21));
    auto* browse = ImageButton(this, kIdBrowse, skin::kButtonBrowse, QStringLiteral("浏览..."),
                               QRect(360, 125, 55, 21));
    m_drive = Control(new QComboBox(this), kIdDrive, QRect(112, 150, 100, 21));
    m_description = Control(new QPlainTextEdit(this), kIdDescription, QRect(112, 175, 303, 38));
    m_description->setTabChangesFocus(true);
    auto* append = ImageButton(this, kIdAppendButton, skin::kButtonOk, QStringLiteral("确定"),
                               QRect(122, 237, 75, 25));
    auto* cancel = ImageButton(this, kIdCancelButton, skin::kButtonCancel, QStringLiteral("取消"),
                               QRect(250, 237, 75, 25));

    // No letter is passed, so the automatic entry is chosen.
    FillDriveList(m_drive);

    connect(m_path, &QLineEdit::editingFinished, this, [this] { ShowWindowsForm(m_path); });
    connect(browse, &CHoverButton::clicked, this, &CDlgAppend::OnBrowse);
    connect(append, &CHoverButton::clicked, this, &CDlgAppend::OnAppend);
    connect(cancel, &CHoverButton::clicked, this, &CDlgAppend::OnCancel);

    m_name->setFocus();
}

void CDlgAppend::OnBrowse() {
    const QString path = ChooseOpenFile(this, QStringLiteral("选择要导入的文件保险箱文件"),
                                        kContainerFilter, ChooserStart(m_path->text()));
    if (path.isEmpty()) return;
    m_path->setText(path);
    // The name follows every chosen file and overwrites whatever was typed; a file name without a
    // dot clears it.
    m_name->setText(NameOfContainer(path));
}

void CDlgAppend::OnAppend() {
    if (m_name->text().isEmpty()) {
        Refuse(this, u"保险箱名字不能为空!", m_name);
        return;
    }
    // Applied to the field before it is read, so the checks and the stored path use the text the
    // field shows afterwards.
    ShowWindowsForm(m_path);
    const std::u16string path = m_path->text().toStdU16String();
    if (!FileExists(path)) {
        Refuse(this, u"要导入的保险箱文件不存在!", m_path);
        return;
    }
    // Both bounds are inclusive: 8 and 4096 pass, 7 and 4097 are refused.
    const uint32_t sizeMB = GetContainerSizeMB(path);
    // The size is the file's: its field is the one to change.
    if (sizeMB < kSmallestMB || sizeMB > kLargestMB) {
        Refuse(this, u"要追加的保险箱大小不符合Morvane保险箱的标准!", m_path);
        return;
    }
    // Only a container: the catalogue's Delete removes the file it names, as root.
    if (!IsKestrovaContainer(path)) {
        Refuse(this, u"要追加的文件不是Morvane保险箱文件!", m_path);
        return;
    }

    SafeBox box;
    box.name = m_name->text().toStdU16String();
    box.path = path;
    box.sizeMB = sizeMB;
    // 0 when the automatic entry is chosen.
    box.driveLetter = ChosenDriveLetter(m_drive);
    box.description = m_description->toPlainText().toStdU16String();

    // On failure the window stays open with every field as entered, so the user can try again.
    if (!g_catalogue.Import(box)) {
        ShowError(this, u"文件保险箱追加失败!");
        return;
    }
    ShowInformation(this, u"文件保险箱追加成功!");
    // Closes with OK only after a successful import; RunAppendDialog reads this as true.
    OnOK();
}
