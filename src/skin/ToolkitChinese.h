#pragma once

// The toolkit's own dialogs (the file chooser's "查找范围", "文件名", "打开", "取消") speak Chinese
// as the rest of the program does: Qt's Chinese translations, installed on the application.
// False when the translations are not installed; the dialogs then stay in English.
bool InstallToolkitChinese();
