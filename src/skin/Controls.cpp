#include "skin/Controls.h"

#include <QLabel>

QLabel* Label(QWidget* parent, int id, const QString& text, const QRect& geometry) {
    auto* label = Control(new QLabel(text, parent), id, geometry);
    label->setTextFormat(Qt::PlainText);
    return label;
}
