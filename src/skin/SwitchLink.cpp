/*
 * A click emits Activated with the object name read as a number.
 */
#include "skin/SwitchLink.h"

CSwitchLink::CSwitchLink(QWidget* parent) : CLinkLabel(parent) {}

int CSwitchLink::ControlId() const {
    return objectName().toInt();
}

void CSwitchLink::OnClicked() {
    emit Activated(ControlId());
}
