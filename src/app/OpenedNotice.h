#pragma once

// Shows a drive root in the file manager; a failure is logged, since the user still has the
// drive.
void ShowDriveInFileManager(char16_t letter);

// Tells the user a box has opened and shows its drive, on a worker of its own so that the caller
// returns at once: after a second the box "文件保险箱打开成功!" with a 3-second count-down, then
// the drive in the file manager. Call on the GUI thread of a running application; the workers
// end with the application object and never outlive it.
void ShowOpenedNotice(char16_t letter);
