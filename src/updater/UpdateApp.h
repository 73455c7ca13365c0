#pragma once

// The updater's application object: sets up the log's folders, runs the update window and, once
// it has closed after a verified download, starts the installer.
class CUpdateApp {
public:
    // The program: the process's exit code.
    int Run(int argc, char** argv);
    // The window and the installer's start, on the running application.
    void RunUpdate();
};
