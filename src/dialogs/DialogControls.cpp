#include "dialogs/DialogControls.h"

#include <QComboBox>

#include "engine/DriveLetters.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/MessageBoxSeam.h"

namespace {

const QString kAutomatic = QStringLiteral("自动分配");

}  // namespace

void Refuse(QWidget* dialog, const char16_t* text, QWidget* focus) {
    XMessageBox(dialog, text, kProductTitle, kMbIconError | kMbOk);
    focus->setFocus();
}

void FillDriveList(QComboBox* list, char16_t selected) {
    list->clear();
    list->addItem(kAutomatic);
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
    return text == kAutomatic || text.isEmpty() ? 0 : text.at(0).unicode();
}

QString ChooserStart(const QString& fieldPath) {
    return fieldPath.isEmpty() ? QString::fromStdU16String(g_catalogue.DefaultDataPath())
                               : fieldPath;
}
