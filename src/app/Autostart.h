#pragma once

// The autostart value: "QelKestrova" under the machine's Run key, the program and "/silent". The
// registry mirrors it as the desktop's autostart entry of the person who writes it.

// Writes the value (on) or deletes it (off; a value that is not there is deleted already).
// Throws CReg::CRegException when the registry refuses.
void SetAutostartValue(bool on);

// Makes the value, and with it the entry, agree with the catalogue's LoadOnStart: a desktop's
// own switch-off or a reinstallation may have changed the entry since the mode was chosen. A
// failure is logged; the pane keeps showing the catalogue's mode.
void MatchAutostartToCatalogue();
