#pragma once

#include <string>
#include <string_view>

class CDlgMain;

// The application object: runs the start-up sequence, the main window and the close steps in
// their fixed order. main() makes the QApplication, builds the object with the command line and
// returns what Run returns.
class CKestrovaApp {
public:
    // The whole command line as the system reports it, program path included.
    explicit CKestrovaApp(std::u16string commandLine);

    // The process's exit code: 0, also when a start-up check refused the start.
    int Run();

    // The main window while it runs, else nullptr (GUI thread only).
    CDlgMain* MainWindow() const { return m_mainWindow; }

    // "/silent" (any case) as the last thing on the trimmed command line, after something.
    static bool IsSilentCommandLine(std::u16string_view commandLine);
    static bool IsSupportedOs();
    static bool IsAdministrator();

    // The main window's close request: asks before closing open boxes by force, then resets the
    // driver's device count. True when the run may end; false keeps the program running.
    static bool RunCloseSequence(CDlgMain* mainWindow);

private:
    std::u16string m_commandLine;
    CDlgMain* m_mainWindow = nullptr;
};
