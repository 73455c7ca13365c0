#pragma once

// The updater's application object: sets up the log's folders, runs the update window and, once
// it has closed after a verified download, starts the installer.
class CUpdateApp {
public:
    // The program: the process's exit code. It takes no arguments.
    int Run(char* programName);
    // The window and the installer's start, on the running application.
    void RunUpdate();
};
