/*
 * Helpers shared by the box dialogs: the refusal (error box, then focus), filling and reading the
 * drive letter list, the chooser's start folder, and the two password checks. Each check stops at
 * its first failed rule and refuses with that rule's message.
 */
#include "dialogs/DialogControls.h"

#include <QComboBox>
#include <QLineEdit>

#include "engine/DriveLetters.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/MessageBoxSeam.h"
#include "skin/MessageBoxes.h"
#include "skin/ToQString.h"

namespace {

const QString kAutomatic = QStringLiteral("自动分配");

}  // namespace

void Refuse(QWidget* dialog, const char16_t* text, QWidget* focus) {
    ShowError(dialog, text);
    focus->setFocus();
}

void FillDriveList(QComboBox* list, char16_t selected) {
    list->clear();
    list->addItem(kAutomatic);
    // A nonzero letter starts at -1 and gets an index only if the free list holds it. Index 0 is
    // the automatic entry, so letters begin at 1.
    int chosen = selected == 0 ? 0 : -1;
    for (const char16_t letter : ListFreeDriveLetters()) {
        if (letter == selected) chosen = list->count();
        list->addItem(QChar(letter));
    }
    // Qt chooses the first entry by itself; a taken letter must show none.
    list->setCurrentIndex(chosen);
}

char16_t ChosenDriveLetter(const QComboBox* list) {
    const QString text = list->currentText();
    // Reads the text, not the index: an empty list or a current index of -1 gives an empty text,
    // and so 0.
    return text == kAutomatic || text.isEmpty() ? 0 : text.at(0).unicode();
}

QString ChooserStart(const QString& fieldPath) {
    return fieldPath.isEmpty() ? ToQString(g_catalogue.DefaultDataPath()) : fieldPath;
}

bool CheckAccessPassword(QWidget* dialog, QLineEdit* password) {
    const QString text = password->text();
    const char16_t* refusal = nullptr;
    if (text.isEmpty()) {
        refusal = u"保险箱访问密码不能为空!";
    } else if (static_cast<size_t>(text.size()) > kMaxPasswordLength) {
        refusal = u"保险箱访问密码不能超过32位!";
    }
    if (!refusal) return true;
    Refuse(dialog, refusal, password);
    return false;
}

bool CheckNewPassword(QWidget* dialog, QLineEdit* password, QLineEdit* confirm) {
    const QString text = password->text();
    const char16_t* refusal = nullptr;
    if (text.isEmpty()) {
        refusal = u"文件保险箱的密码不能为空!";
    } else if (text != confirm->text()) {
        refusal = u"文件保险箱的二次密码输入不匹配,请重新输入!";
    } else if (!FitsKeyField(text.toStdU16String())) {
        refusal = u"文件保险箱的密码长度不能超过32位,请重新输入!";
    }
    if (!refusal) return true;
    Refuse(dialog, refusal, password);
    return false;
}
