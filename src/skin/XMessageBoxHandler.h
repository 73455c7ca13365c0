#pragma once

#include "platform/MessageBoxSeam.h"

// Shows the seam's boxes with the real widgets: the extended box as CXMessageBox, the plain one
// as the toolkit's standard box. Callable from any thread; widgets are made on the GUI thread
// only. Without a GUI application nothing is shown and the answer is kIdCancel.
class CXMessageBoxHandler : public IMessageBoxHandler {
public:
    int Show(const MessageBoxRequest& request) override;
    void ShowWithoutWaiting(const MessageBoxRequest& request, std::stop_token stop,
                            MessageBoxDone done) override;

private:
    static int ShowOnGuiThread(const MessageBoxRequest& request);
};

// Installs the handler as the process's message seam, for the life of the process. Both programs
// call it at start-up.
void InstallXMessageBox();
