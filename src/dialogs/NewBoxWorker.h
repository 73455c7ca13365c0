#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

#include "engine/SafeBox.h"
#include "platform/MessageBoxSeam.h"
#include "platform/WorkerThread.h"

// The creation worker of the new-box dialog, on a thread of its own: adds the box (creating its
// container), opens it, formats its volume as NTFS through the platform's formatting library and
// closes it. It reports through its signals, which reach the dialog queued on the GUI thread, and
// never holds a widget; its message boxes go through the seam, owned by the window it was given,
// while it waits for them. One creation runs at a time.
class CNewBoxWorker final : public QObject {
    Q_OBJECT
public:
    // box: the checked record, password included. messageOwner: the window owning its boxes.
    CNewBoxWorker(const SafeBox& box, MessageBoxOwner messageOwner, QObject* parent = nullptr);
    // Joins the thread.
    ~CNewBoxWorker() override;

    void Start();
    bool IsRunning() const { return m_thread.IsRunning(); }
    // Once Ended has arrived the thread has ended, or is about to.
    void Join() { m_thread.Join(); }

signals:
    void StatusChanged(const QString& text);
    void ProgressChanged(int value);
    // The creep timer moves the bar while the container file is written.
    void CreepStarted();
    void CreepStopped();
    // Created: the box was added, opened and formatted (successfully or not); the dialog closes.
    // Otherwise the dialog is given back to the user.
    void Ended(bool created);

private:
    void Run();
    void Fail(const char16_t* text);
    void ShowBox(const char16_t* text, uint32_t icon);

    friend uint8_t NewBoxFormatCallback(uint32_t command, uint32_t subAction, void* actionInfo);

    SafeBox m_box;
    MessageBoxOwner m_messageOwner;
    bool m_formatSucceeded = false;
    CWorkerThread m_thread;
};

// The format callback: progress fills the bar from 50 to 100, a "done" reporting failure marks
// the format as failed. Always goes on. It reaches the worker formatting on its own thread.
uint8_t NewBoxFormatCallback(uint32_t command, uint32_t subAction, void* actionInfo);
