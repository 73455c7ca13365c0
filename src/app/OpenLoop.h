#pragma once

#include <string>

class QWidget;

// Opens one safe box for the user, as the list pane's double click and open entry and the tray
// menu's box entries do: an invalid box is refused with its message, an open one only has its
// drive shown, a closed one runs the open dialog and OpenBox until it opens, the user cancels,
// the letter is busy or the open fails past a right password; once open, the opened notice
// follows on a worker of its own and the drive is shown. Runs on the GUI thread; the caller
// refreshes its list from the catalogue afterwards. `name` is the box's name in the catalogue; a
// name it lacks does nothing.
void RunOpenLoop(QWidget* owner, const std::u16string& name);
