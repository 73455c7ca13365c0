#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include "skin/FadeLabel.h"
#include "skin/HoverButton.h"
#include "skin/LinkLabel.h"

class QLabel;

// The panes' colours: their text and their links.
inline const QColor kPaneText(60, 60, 60);
inline const QColor kPaneLink(0, 153, 51);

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

// A pane's label: fading on white, its text with a shadow, left aligned, without a frame.
CFadeLabel* PaneLabel(QWidget* pane, int id, const QRect& geometry, const QString& text,
                      int duration);

// A pane's link or switch (CLinkLabel, CSwitchLink): one colour in every state, not underlined,
// at the geometry's place and sized to its text.
template <class LinkType>
LinkType* PaneLink(QWidget* pane, int id, const QRect& geometry, const QString& text,
                   const QString& url) {
    auto* link = new LinkType(pane);
    link->setObjectName(QString::number(id));
    link->setText(text);
    link->SetURL(url);
    link->SetColours(kPaneLink, kPaneLink, kPaneLink);
    link->SetUnderline(false);
    link->Attach(geometry);
    return link;
}
