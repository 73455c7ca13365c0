#pragma once

class QWidget;

// Shows an open box in the file manager: the folder in which the driver shows it to its person,
// else its drive root. A failure is logged with its reason; false then.
bool OpenDriveInFileManager(char16_t letter);
// The same, and a failure also tells the user: "无法打开保险箱所在的驱动器!". GUI thread.
void ShowDriveInFileManager(char16_t letter);

// Tells the user a box has opened and shows its drive, on a worker of its own so that the caller
// returns at once: after a second the box "文件保险箱打开成功!" with a 3-second count-down, owned
// by no window and blocking none, then, once it was answered, the drive in the file manager.
// GUI thread. The notice ends with `window`'s top-level window (the main window): a notice still
// waiting or up then closes at once and opens nothing.
void ShowOpenedNotice(QWidget* window, char16_t letter);
