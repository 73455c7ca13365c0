// The manager's entry: the toolkit, then the application object runs the program.
#include <QApplication>
#include <QStringList>

#include "app/KestrovaApp.h"
#include "platform/ShellOpen.h"

int main(int argc, char** argv) {
    // Run as root for a desktop user, the notification area is on that user's session bus,
    // which the toolkit looks for once, when it starts.
    UseDesktopSessionBus();
    QApplication application(argc, argv);
    const QString commandLine = QCoreApplication::arguments().join(QLatin1Char(' '));
    CKestrovaApp app(commandLine.toStdU16String());
    return app.Run();
}
