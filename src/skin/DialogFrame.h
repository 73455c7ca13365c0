#pragma once

class QWidget;

// What the window manager's frame of a dialog offers: moving, and closing only when the dialog
// may be closed; never minimising or maximising. Qt's own hints to an X11 window manager ask for
// every function when a dialog has no close button, so they are replaced here; other platforms
// keep Qt's. Call it when the window is about to show (its native window exists then).
void OfferDialogFunctions(QWidget* window, bool closable);
