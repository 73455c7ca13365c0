#pragma once

// Shows an open box in the file manager: the folder in which the driver shows it to its person,
// else its drive root. A failure is logged with its reason; false then.
bool OpenDriveInFileManager(char16_t letter);
// The same on the GUI thread, where a failure also tells the user: "无法打开保险箱所在的驱动器!".
void ShowDriveInFileManager(char16_t letter);

// Tells the user a box has opened and shows its drive, on a worker of its own so that the caller
// returns at once: after a second the box "文件保险箱打开成功!" with a 3-second count-down, then
// the drive in the file manager. Call on the GUI thread of a running application; the workers
// end with the application object and never outlive it.
void ShowOpenedNotice(char16_t letter);
