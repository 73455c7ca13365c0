#pragma once

#include <QRect>
#include <QString>

class CHoverButton;
class QComboBox;
class QLabel;
class QWidget;

// The controls the box dialogs share: each carries its control id as its object name.

template <class T>
T* Control(T* control, int id, const QRect& geometry) {
    control->setObjectName(QString::number(id));
    control->setGeometry(geometry);
    return control;
}

CHoverButton* ImageButton(QWidget* parent, int id, const char* sheet, const QString& text,
                          const QRect& geometry);

// Plain text on the dialog's background.
QLabel* Label(QWidget* parent, int id, const QString& text, const QRect& geometry);

// The drive list: "自动分配" for 0, then every free letter from D up. The entry of `selected`
// is chosen, "自动分配" for 0; a letter that is not free leaves no entry chosen.
void FillDriveList(QComboBox* list, char16_t selected = 0);

// The letter the drive list reads: 0 for "自动分配" and for no entry, else its first character.
char16_t ChosenDriveLetter(const QComboBox* list);
