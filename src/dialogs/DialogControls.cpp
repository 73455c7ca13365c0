#include "dialogs/DialogControls.h"

#include <QComboBox>
#include <QLabel>

#include "engine/DriveLetters.h"

namespace {

const QString kAutomatic = QStringLiteral("自动分配");

}  // namespace

QLabel* Label(QWidget* parent, int id, const QString& text, const QRect& geometry) {
    auto* label = Control(new QLabel(text, parent), id, geometry);
    label->setTextFormat(Qt::PlainText);
    return label;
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
