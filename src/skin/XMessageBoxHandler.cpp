#include "skin/XMessageBoxHandler.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

#include "skin/DialogFrame.h"
#include "skin/ToQString.h"
#include "skin/XMessageBox.h"

namespace {

// The toolkit's message box with the frame of a dialog: a Yes/No question (which Escape does
// not end either) has no close button.
class CPlainBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        OfferDialogFunctions(this, (standardButtons() & QMessageBox::Yes) == 0);
    }
};

int ShowPlainBox(const MessageBoxRequest& request) {
    const bool yesNo = (request.style & 0xF) == kMbYesNo;
    // Without a caption of its own the box shows the default caption for errors.
    CPlainBox box(QMessageBox::NoIcon,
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

// Hands `done` the box's answer once; kIdCancel when the box went away without one (or never
// came: a call queued to the GUI thread that is dropped at the end still answers).
class CAnswerOnce {
public:
    explicit CAnswerOnce(MessageBoxDone done) : m_done(std::move(done)) {}
    CAnswerOnce(const CAnswerOnce&) = delete;
    CAnswerOnce& operator=(const CAnswerOnce&) = delete;
    ~CAnswerOnce() { Give(kIdCancel); }

    void Give(int result) {
        MessageBoxDone done;
        {
            std::lock_guard guard(m_lock);
            done = std::exchange(m_done, nullptr);
        }
        if (done) done(result);
    }

private:
    std::mutex m_lock;
    MessageBoxDone m_done;
};

// Closes its box, unanswered, when a stop is requested: at once on the GUI thread, queued from
// any other. A child of the box, so it goes with it; its callback then has ended.
class CStopCloser : public QObject {
public:
    CStopCloser(CXMessageBox* box, std::stop_token stop)
        : QObject(box), m_callback(std::move(stop), [box] { Close(box); }) {}

private:
    static void Close(CXMessageBox* box) {
        if (QThread::currentThread() == box->thread()) {
            box->done(kIdCancel);
            return;
        }
        QMetaObject::invokeMethod(
            box, [box] { box->done(kIdCancel); }, Qt::QueuedConnection);
    }

    std::stop_callback<std::function<void()>> m_callback;
};

void OpenWithoutWaiting(const MessageBoxRequest& request, const std::stop_token& stop,
                        const std::shared_ptr<CAnswerOnce>& answer) {
    if (stop.stop_requested()) return;
    auto* box =
        new CXMessageBox(CXMessageBox::NoOwner{}, ToQString(request.text),
                         ToQString(request.caption), request.style, request.countdownSeconds);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QDialog::finished, box, [answer](int result) { answer->Give(result); });
    box->ShowWithoutWaiting();
    // After showing: a stop that came meanwhile closes the box right here.
    new CStopCloser(box, stop);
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

void CXMessageBoxHandler::ShowWithoutWaiting(const MessageBoxRequest& request, std::stop_token stop,
                                             MessageBoxDone done) {
    auto answer = std::make_shared<CAnswerOnce>(std::move(done));
    QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<QApplication*>(app)) return;
    if (QThread::currentThread() == app->thread()) {
        OpenWithoutWaiting(request, stop, answer);
        return;
    }
    QMetaObject::invokeMethod(
        app, [request, stop, answer] { OpenWithoutWaiting(request, stop, answer); },
        Qt::QueuedConnection);
}

void InstallXMessageBox() {
    static CXMessageBoxHandler handler;
    SetMessageBoxHandler(&handler);
}
