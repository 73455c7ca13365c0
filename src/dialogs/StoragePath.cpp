#include "dialogs/StoragePath.h"

#include "platform/DriveInfo.h"
#include "platform/FileSystem.h"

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
