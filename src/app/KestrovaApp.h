#pragma once

// The application object: runs the start-up sequence, the main window and the close steps in
// their fixed order. main() builds it and returns what Run returns.
class CKestrovaApp {
public:
    // The process's exit code.
    int Run();
};
