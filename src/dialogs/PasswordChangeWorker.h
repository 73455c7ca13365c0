#pragma once

#include <QObject>

#include <string>

#include "platform/WorkerThread.h"

// The password change of one box, off the GUI thread: the driver derives a key from each of the
// two passwords, which takes a noticeable moment. Runs on a thread of its own and reports once
// through Finished, which reaches the dialog queued on the GUI thread.
class CPasswordChangeWorker final : public QObject {
    Q_OBJECT
public:
    CPasswordChangeWorker(std::u16string name, std::u16string oldPassword,
                          std::u16string newPassword);
    // Joins the thread, then wipes the passwords.
    ~CPasswordChangeWorker() override;

    void Start();
    // Once Finished has arrived the thread has ended, or is about to.
    void Join() { m_thread.Join(); }

signals:
    // The catalogue's result with its two flags (SafeBoxCatalogue::ChangePassword).
    void Finished(bool changed, bool passwordWrong, bool boxOpen);

private:
    void Run();

    std::u16string m_name;
    std::u16string m_oldPassword;
    std::u16string m_newPassword;
    CWorkerThread m_thread;
};
