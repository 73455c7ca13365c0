// The manager's entry: the toolkit, then the application object runs the program.
#include <QApplication>
#include <QStringList>

#include <cstdlib>
#include <memory>

#include "app/KestrovaApp.h"
#include "platform/ShellOpen.h"
#include "skin/ToolkitArguments.h"
#include "skin/ToolkitChinese.h"
#include "skin/XMessageBoxHandler.h"

namespace {

// The toolkit aborts where it finds no window system; the start-up checks still report then,
// through the debugger output.
bool HasWindowSystem() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // The toolkit looks for a session bus once, when it starts.
    KeepRootOffSessionBuses();
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    ToolkitArguments toolkitArguments(argv[0]);
    std::unique_ptr<QApplication> application;
    if (HasWindowSystem()) {
        application = std::make_unique<QApplication>(toolkitArguments.argc, toolkitArguments.argv);
        InstallToolkitChinese();  // without the translations the toolkit's dialogs stay English
        InstallXMessageBox();
    }
    CKestrovaApp app(arguments.join(QLatin1Char(' ')).toStdU16String());
    return app.Run();
}
