#include "app/PaneKestrova.h"

// A placeholder until the pane is built: an empty white pane of the right size.
CPaneKestrova::CPaneKestrova(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);
}

void CPaneKestrova::RefreshList(bool /*keep*/) {}

void CPaneKestrova::RestartFades() {}
