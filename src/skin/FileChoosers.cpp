/*
 * Lets the user pick a folder or an existing file with Qt's own dialog, taking and returning
 * Windows-form paths converted through WindowsToHost and HostToWindows. A process-wide answerer,
 * set under a mutex by SetChooserAnswerer, can take a request in place of the dialog. Choose
 * copies the answerer under the lock and calls it after releasing the lock, so an answerer may
 * itself call SetChooserAnswerer without blocking on the lock. A cancelled dialog, and a chosen
 * path that no drive holds, both give an empty string.
 */
#include "skin/FileChoosers.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QList>
#include <QUrl>

#include <mutex>
#include <string>

#include "platform/ShellOpen.h"
#include "platform/WindowsPath.h"
#include "skin/ToQString.h"

namespace {

// A function-local static is constructed on first use, and that construction is thread-safe.
std::mutex& AnswererLock() {
    static std::mutex lock;
    return lock;
}

ChooserAnswerer& Answerer() {
    static ChooserAnswerer answerer;
    return answerer;
}

QString HostFolder(const QString& windowsPath) {
    std::string host;
    // An empty path, or one that cannot be translated, gives an empty string, so Choose falls back
    // to the home folder.
    if (windowsPath.isEmpty() || WindowsToHost(windowsPath.toStdU16String(), host) != 0) return {};
    return QString::fromStdString(host);
}

QString WindowsForm(const QString& hostPath) {
    if (hostPath.isEmpty()) return {};
    return ToQString(HostToWindows(hostPath.toStdString()));
}

// The folder of a host path, or the nearest one above it that exists; empty when none does.
QString ExistingFolder(QString hostPath) {
    // For "/home/u/x/y.txt", where only x exists, the loop steps to "/home/u/x" and returns it.
    while (!hostPath.isEmpty()) {
        const QFileInfo info(hostPath);
        if (info.isDir()) return info.absoluteFilePath();
        const QString parent = info.absolutePath();
        // At the filesystem root the parent equals the path itself, which ends the climb.
        if (parent == hostPath) break;
        hostPath = parent;
    }
    return {};
}

QString Choose(const ChooserRequest& request) {
    ChooserAnswerer answerer;
    {
        std::lock_guard guard(AnswererLock());
        answerer = Answerer();
    }
    if (answerer) return answerer(request);

    const QString home = QString::fromStdString(DesktopPersonHome());
    QString start = ExistingFolder(HostFolder(request.start));
    if (start.isEmpty()) start = ExistingFolder(home);
    // The order of fallbacks is the requested start folder, then home, then the filesystem root.
    if (start.isEmpty()) start = QDir::rootPath();

    const bool folder = request.kind == ChooserRequest::Kind::Folder;
    QFileDialog dialog(request.owner, request.title, start);
    // The non-native dialog is what makes these options and the findChild lookups below take
    // effect.
    QFileDialog::Options options = QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly;
    if (folder) options |= QFileDialog::ShowDirsOnly;
    dialog.setOptions(options);
    // Read-only guards deleting and renaming but not the menu's new folder: cut all three off
    // from what they do, whatever enables them.
    for (const char* name : {"qt_new_folder_action", "qt_rename_action", "qt_delete_action"}) {
        if (auto* action = dialog.findChild<QAction*>(QLatin1String(name))) {
            // Disconnecting every receiver of triggered makes the actions inert, even if something
            // later shows or enables them again.
            action->disconnect(SIGNAL(triggered(bool)));
            action->setVisible(false);
        }
    }
    dialog.setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (!folder && !request.filter.isEmpty()) {
        // The filter shows by its name alone; its patterns match file names in any letter case.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
        dialog.setNameFilter(request.filter);
    }
    // The sidebar offers only the filesystem root and, when known, the home folder.
    QList<QUrl> places{QUrl::fromLocalFile(QDir::rootPath())};
    if (!home.isEmpty()) places << QUrl::fromLocalFile(home);
    dialog.setSidebarUrls(places);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return WindowsForm(dialog.selectedFiles().constFirst());
}

}  // namespace

ChooserAnswerer SetChooserAnswerer(ChooserAnswerer answerer) {
    std::lock_guard guard(AnswererLock());
    // The previous answerer is handed back so the caller can restore it afterwards.
    std::swap(Answerer(), answerer);
    return answerer;
}

QString ChooseFolder(QWidget* owner, const QString& title, const QString& start) {
    return Choose({ChooserRequest::Kind::Folder, owner, title, {}, start});
}

QString ChooseOpenFile(QWidget* owner, const QString& title, const QString& filter,
                       const QString& start) {
    return Choose({ChooserRequest::Kind::OpenFile, owner, title, filter, start});
}
