/*
 * Draws an image button whose picture is chosen at paint time from one of two image sets, the
 * plain one or the chosen one, by its enabled, pressed and hover-or-focus state. Mouse tracking
 * and the enter, leave and move handlers keep the hover flag. Every setter that changes what is
 * drawn schedules a repaint only when something changed or was replaced. The size hint always
 * comes from the plain set's normal image, so that image sets the button's size.
 */
#include "skin/HoverButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "skin/SkinImages.h"

CHoverButton::Images CHoverButton::Images::FromSheet(const QString& button) {
    return {button + QStringLiteral("-normal"), button + QStringLiteral("-pressed"),
            button + QStringLiteral("-focused"), button + QStringLiteral("-disabled")};
}

CHoverButton::Images CHoverButton::Images::ChosenFromSheet(const QString& button) {
    const QString chosen = button + QStringLiteral("-chosen");
    return {chosen, chosen, chosen, button + QStringLiteral("-disabled")};
}

CHoverButton::CHoverButton(QWidget* parent) : QAbstractButton(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
}

void CHoverButton::SetImages(const Images& images) {
    m_images = images;
    update();
}

void CHoverButton::SetChosenImages(const Images& images) {
    m_chosenImages = images;
    update();
}

void CHoverButton::SetChosen(bool chosen) {
    if (m_chosen == chosen) return;
    m_chosen = chosen;
    update();
}

void CHoverButton::SetHandCursor(bool on) {
    if (on) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

bool CHoverButton::ShowsFocusLook() const {
    return m_hovering || hasFocus();
}

QString CHoverButton::CurrentImage() const {
    // The chosen set counts only when its normal image is named, so a button given no chosen
    // images keeps drawing its plain set while chosen.
    const Images& set = m_chosen && !m_chosenImages.normal.isEmpty() ? m_chosenImages : m_images;
    QString name;
    if (!isEnabled()) {
        name = set.disabled;
    } else if (isDown()) {
        name = set.pressed;
    } else if (ShowsFocusLook()) {
        name = set.focused;
    }
    // A state image that is unnamed or missing from the skin gives way to the normal one; e.g. a
    // disabled button with no "-disabled" image draws "-normal", which paintEvent then fades.
    if (name.isEmpty() || !SkinImageExists(name)) name = set.normal;
    return name;
}

QSize CHoverButton::sizeHint() const {
    return SkinPixmap(m_images.normal).size();
}

void CHoverButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QString image = CurrentImage();
    // Without a disabled image, the normal one drawn faded still tells the state.
    if (!isEnabled() && image == (m_chosen ? m_chosenImages.normal : m_images.normal)) {
        painter.setOpacity(0.45);
    }
    PaintSkinImage(painter, image, rect());
}

void CHoverButton::mouseMoveEvent(QMouseEvent* event) {
    // While the button is held, moves keep arriving after the pointer leaves, so this test clears
    // the hover when a press is dragged off the button.
    SetHovering(rect().contains(event->position().toPoint()));
    QAbstractButton::mouseMoveEvent(event);
}

void CHoverButton::enterEvent(QEnterEvent* event) {
    SetHovering(true);
    QAbstractButton::enterEvent(event);
}

void CHoverButton::leaveEvent(QEvent* event) {
    SetHovering(false);
    QAbstractButton::leaveEvent(event);
}

void CHoverButton::SetHovering(bool hovering) {
    if (m_hovering == hovering) return;
    m_hovering = hovering;
    update();
}
