/*
 * Fixed-size pane whose only content is a skin image painted over its whole rect.
 */
#include "app/PaneNetBox.h"

#include <QPainter>

#include "skin/SkinImages.h"

CPaneNetBox::CPaneNetBox(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
}

void CPaneNetBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintSkinImage(painter, skin::kPaneNetBox, rect());
}
