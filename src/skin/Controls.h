#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include "skin/HoverButton.h"

class QLabel;

// Placing a window's controls: each carries its control id as its object name, so that the
// window's code, its tests and the screenshots find it by what it is.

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

// Plain text on the window's background.
QLabel* Label(QWidget* parent, int id, const QString& text, const QRect& geometry);
