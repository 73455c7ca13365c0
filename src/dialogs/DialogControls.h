#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include "skin/HoverButton.h"

class QComboBox;
class QLabel;

// Placing a dialog's controls: each carries its control id as its object name, so that the
// dialog's code and its tests find it by what it is.

template <class T>
T* Control(T* control, int id, const QRect& geometry) {
    control->setObjectName(QString::number(id));
    control->setGeometry(geometry);
    return control;
}

// A skinned image button from a sheet of the kit (skin::kButtonOk, ...) with its text.
inline CHoverButton* ImageButton(QWidget* parent, int id, const char* sheet, const QString& text,
                                 const QRect& geometry) {
    auto* button = Control(new CHoverButton(parent), id, geometry);
    button->SetImages(CHoverButton::Images::FromSheet(sheet));
    button->setText(text);
    return button;
}

// Plain text on the dialog's background.
QLabel* Label(QWidget* parent, int id, const QString& text, const QRect& geometry);

// The drive list: "自动分配" for 0, then every free letter from D up. The entry of `selected`
// is chosen, "自动分配" for 0; a letter that is not free leaves no entry chosen.
void FillDriveList(QComboBox* list, char16_t selected = 0);

// The letter the drive list reads: 0 for "自动分配" and for no entry, else its first character.
char16_t ChosenDriveLetter(const QComboBox* list);
