#include "skin/XMessageBoxHandler.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include "skin/ToQString.h"
#include "skin/XMessageBox.h"

namespace {

int ShowPlainBox(const MessageBoxRequest& request) {
    const bool yesNo = (request.style & 0xF) == kMbYesNo;
    // Without a caption of its own the box shows the default caption for errors.
    QMessageBox box(QMessageBox::NoIcon,
                    request.caption.empty() ? QStringLiteral("Error") : ToQString(request.caption),
                    ToQString(request.text),
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    static_cast<QWidget*>(request.owner));
    switch (box.exec()) {
        case QMessageBox::Yes:
            return kIdYes;
        case QMessageBox::No:
            return kIdNo;
        default:
            return kIdOk;
    }
}

}  // namespace

int CXMessageBoxHandler::ShowOnGuiThread(const MessageBoxRequest& request) {
    if (request.kind == MessageBoxKind::Plain) return ShowPlainBox(request);
    // On the heap: when the owner goes away while the box is open, it takes the box with it.
    QPointer<CXMessageBox> box =
        new CXMessageBox(static_cast<QWidget*>(request.owner), ToQString(request.text),
                         ToQString(request.caption), request.style, request.countdownSeconds);
    const int result = box->exec();
    if (!box) return kIdCancel;
    delete box;
    return result;
}

int CXMessageBoxHandler::Show(const MessageBoxRequest& request) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<QApplication*>(app)) return kIdCancel;
    if (QThread::currentThread() == app->thread()) return ShowOnGuiThread(request);
    // A blocking queued call from the GUI thread to itself would never return; that case ran
    // directly above.
    int result = kIdCancel;
    QMetaObject::invokeMethod(
        app, [&request, &result] { result = ShowOnGuiThread(request); },
        Qt::BlockingQueuedConnection);
    return result;
}

void InstallXMessageBox() {
    static CXMessageBoxHandler handler;
    SetMessageBoxHandler(&handler);
}
