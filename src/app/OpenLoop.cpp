/*
 * Looks the box up by name, refuses an invalid one and only shows an open one's drive. Otherwise
 * it repeats the open dialog until OpenBox succeeds, the user cancels, or a failure other than a
 * wrong password ends it.
 */
#include "app/OpenLoop.h"

#include <QWidget>

#include "app/OpenedNotice.h"
#include "dialogs/DlgOpen.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/MessageBoxSeam.h"
#include "skin/MessageBoxes.h"

void RunOpenLoop(QWidget* owner, const std::u16string& name) {
    SafeBox box;
    if (!g_catalogue.Find(name, box)) return;
    if (box.valid == 0) {
        ShowError(owner, u"当前保险箱处于无效状态,无法打开!");
        return;
    }
    if (box.mounted != 0) {
        ShowDriveInFileManager(box.mountedLetter);
        return;
    }
    // Only a wrong password comes back here; each pass builds a fresh dialog from the copy found
    // before the loop.
    for (;;) {
        CDlgOpen dialog(box, owner);
        if (dialog.exec() != CDlgOpen::kOk) return;
        bool letterBusy = false;
        bool passwordMatched = false;
        if (g_catalogue.OpenBox(name, dialog.Box().password, false, letterBusy, passwordMatched)) {
            SafeBox opened;
            // The earlier copy predates the open, so the mounted letter is read back from the
            // catalogue.
            if (g_catalogue.Find(name, opened)) ShowOpenedNotice(owner, opened.mountedLetter);
            return;
        }
        if (letterBusy) {
            ShowError(owner,
                      u"该保险箱所对应的盘符已经被其他设备占用\n"
                      u"请在该保险系属性中将盘符设置为其他空闲盘符或者自动分配之后再尝试打开!");
            return;
        }
        // The password was right: asking for it again would not help.
        if (passwordMatched) {
            ShowError(owner, u"保险箱打开失败!");
            return;
        }
        ShowError(owner, u"保险箱访问密码错误!");
    }
}
