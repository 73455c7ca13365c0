#include "skin/FileChoosers.h"

#include <QFileDialog>

#include <mutex>
#include <string>

#include "platform/WindowsPath.h"
#include "skin/ToQString.h"

namespace {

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
    if (windowsPath.isEmpty() || WindowsToHost(windowsPath.toStdU16String(), host) != 0) return {};
    return QString::fromStdString(host);
}

QString WindowsForm(const QString& hostPath) {
    if (hostPath.isEmpty()) return {};
    return ToQString(HostToWindows(hostPath.toStdString()));
}

QString Choose(const ChooserRequest& request) {
    ChooserAnswerer answerer;
    {
        std::lock_guard guard(AnswererLock());
        answerer = Answerer();
    }
    if (answerer) return answerer(request);
    const QString start = HostFolder(request.start);
    if (request.kind == ChooserRequest::Kind::Folder) {
        return WindowsForm(QFileDialog::getExistingDirectory(request.owner, request.title, start,
                                                             QFileDialog::ShowDirsOnly));
    }
    return WindowsForm(
        QFileDialog::getOpenFileName(request.owner, request.title, start, request.filter));
}

}  // namespace

ChooserAnswerer SetChooserAnswerer(ChooserAnswerer answerer) {
    std::lock_guard guard(AnswererLock());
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
