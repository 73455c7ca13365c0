/*
 * Helpers shared by the dialogs' path fields: a check of a storage path's drive, normalising the
 * trailing backslash, and converting a typed host path into the Windows form shown in the field.
 */
#include "dialogs/StoragePath.h"

#include <QLineEdit>

#include "platform/DriveInfo.h"
#include "platform/FileSystem.h"
#include "platform/WindowsPath.h"

const char16_t* StorageDriveRefusal(std::u16string_view path) {
    // Exactly "X:\": FolderExists would also take a bare "X:".
    const std::u16string_view root = path.substr(0, 3);
    if (root.size() != 3 || !FolderExists(root)) return u"路径所在的磁盘不存在,请重新选择一个路径!";
    if (GetDriveTypeOf(root) != kDriveFixed) return u"路径所在的磁盘非本地磁盘,请重新选择一个路径!";
    return nullptr;
}

QString WithOneBackslash(QString folder) {
    while (folder.endsWith(u'\\')) folder.chop(1);
    return folder + u'\\';
}

QString WindowsFormOfTyped(const QString& typed) {
    // Only text starting with '/' is treated as a host path.
    if (!typed.startsWith(u'/')) return typed;
    const std::u16string windows = HostToWindows(typed.toStdString());
    // An empty conversion means no drive holds the path, so the typed text stays as it was.
    return windows.empty() ? typed : QString::fromStdU16String(windows);
}

void ShowWindowsForm(QLineEdit* pathField) {
    const QString windows = WindowsFormOfTyped(pathField->text());
    // setText is called only on a real change, because it would reset the field's cursor and undo
    // history.
    if (windows != pathField->text()) pathField->setText(windows);
}
