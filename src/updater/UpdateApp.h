#pragma once

// The updater's application object: sets up the log's folders, runs the update window and, once
// it has closed after a verified download, has root's installer step install it.
class CUpdateApp {
public:
    // The program: the process's exit code. It takes no arguments.
    int Run(char* programName);
    // The window and the installer step, on the running application.
    void RunUpdate();
    // Runs root's installer step through pkexec on the person's download and waits for it; when
    // it does not end in 0 (the prompt declined, the file refused, the installer failed) that is
    // logged and told in one message box. The step's exit status, -1 when it did not start.
    int RunInstallStep();
};
