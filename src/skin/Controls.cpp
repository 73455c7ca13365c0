/*
 * Builds labels through the header's Control helper, which names and places them. Label forces
 * plain text so markup is shown as typed; PaneLabel styles a CFadeLabel in the pane colours and
 * starts its fade.
 */
#include "skin/Controls.h"

#include <QLabel>

QLabel* Label(QWidget* parent, int id, const QString& text, const QRect& geometry) {
    auto* label = Control(new QLabel(text, parent), id, geometry);
    label->setTextFormat(Qt::PlainText);
    return label;
}

CFadeLabel* PaneLabel(QWidget* pane, int id, const QRect& geometry, const QString& text,
                      int duration) {
    auto* label = Control(new CFadeLabel(pane), id, geometry);
    label->SetColours(Qt::white, kPaneText, kPaneText);
    label->SetFrame(false);
    label->SetShadow(true);
    label->SetAlignment(Qt::AlignLeft);
    label->SetText(text, QString(), duration);
    return label;
}
