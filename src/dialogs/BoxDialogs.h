#pragma once

// The manager's dialogs that create, import and edit safe boxes and set the default storage
// folder, as the safe-box pane, the settings area and start-up run them. Each runs modally on the
// GUI thread and returns when it has closed; the caller rebuilds its lists from the catalogue
// afterwards, since the dialogs keep no records. These four signatures are what the pane, the
// settings area and start-up build against: keep them.

class QWidget;
struct SafeBox;

// The new-box dialog and its creation worker. True when a box was created (added, opened,
// formatted and closed again); the caller then reloads its list without keeping the selection.
bool RunNewDialog(QWidget* owner);

// The append dialog. True when it ended with OK: a container file was imported, or Enter closed
// it without importing (the caller's reload then finds the list unchanged).
bool RunAppendDialog(QWidget* owner);

// The properties dialog on a copy of the box. kIdOk after a successful save, else kIdCancel.
int RunPropertyDialog(QWidget* owner, const SafeBox& box);

// The password change dialog of a closed box. kIdOk when the password was changed, else
// kIdCancel.
int RunChangePasswordDialog(QWidget* owner, const SafeBox& box);

// The default storage path dialog; owner is null on the first run at start-up. kIdOk when a path
// was accepted (stored or unchanged), else kIdCancel.
int RunSetPathDialog(QWidget* owner);
