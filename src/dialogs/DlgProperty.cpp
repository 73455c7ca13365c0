/*
 * Edits one box's preferred drive letter and description. The constructor shows the name, size and
 * path as fixed labels and fills the two editable controls from the given record. OnSave copies
 * those two fields back into its own copy and hands the whole record to the catalogue's Update.
 * Only a successful update closes the dialog with OK; a failure leaves it open for another try.
 */
#include "dialogs/DlgProperty.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

#include "dialogs/DialogControls.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/Format.h"
#include "platform/MessageBoxSeam.h"
#include "skin/HoverButton.h"
#include "skin/MessageBoxes.h"
#include "skin/SkinImages.h"
#include "skin/ToQString.h"

CDlgProperty::CDlgProperty(const SafeBox& box, QWidget* owner)
    : CSkinDialog(owner, QSize(kWidth, kHeight), skin::kDialogTitle, skin::kPropertyBody),
      m_box(box) {
    setWindowTitle(ToQString(kProductTitle));
    AddCloseButton(QRect(426, 2, 22, 14));

    Label(this, kIdName, ToQString(m_box.name), QRect(112, 105, 100, 20));
    // The size is shown as a whole megabyte count; for example, 1024 reads as "1024 M".
    Label(this, kIdSize, ToQString(FormatText(u"%d M", int(m_box.sizeMB))),
          QRect(300, 105, 100, 20));
    Label(this, kIdPath, ToQString(m_box.path), QRect(112, 128, 303, 20));
    // Created in tab order.
    m_drive = Control(new QComboBox(this), kIdDrive, QRect(112, 150, 100, 21));
    m_description = Control(new QPlainTextEdit(this), kIdDescription, QRect(112, 175, 303, 38));
    // Tab moves the focus to the buttons instead of typing a tab character into the description.
    m_description->setTabChangesFocus(true);
    auto* save = ImageButton(this, kIdSaveButton, skin::kButtonOk, QStringLiteral("确定"),
                             QRect(122, 237, 75, 25));
    auto* cancel = ImageButton(this, kIdCancelButton, skin::kButtonCancel, QStringLiteral("取消"),
                               QRect(250, 237, 75, 25));

    FillDriveList(m_drive, m_box.driveLetter);
    m_description->setPlainText(ToQString(m_box.description));

    connect(save, &CHoverButton::clicked, this, &CDlgProperty::OnSave);
    connect(cancel, &CHoverButton::clicked, this, &CDlgProperty::OnCancel);

    m_drive->setFocus();
}

void CDlgProperty::OnSave() {
    m_box.driveLetter = ChosenDriveLetter(m_drive);
    m_box.description = m_description->toPlainText().toStdU16String();
    // On failure the edits stay both in m_box and in the fields, so pressing OK again retries with
    // them.
    if (!g_catalogue.Update(m_box)) {
        ShowError(this, u"文件保险箱属性更新失败!");
        return;
    }
    ShowInformation(this, u"文件保险箱属性更新成功!");
    OnOK();
}
