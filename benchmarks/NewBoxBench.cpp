// One creation through the new-box dialog and its worker, typed into the real widgets
// (offscreen), on the driver daemon that scripts/bench-new-box.sh starts in its own prefix.
// Usage: kestrova-new-box-bench <name> <size MB> <folder, Windows path>
// Prints "<name> <seconds from the create button to the dialog's end> <first message>".
#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

#include "MessageBoxRecorder.h"
#include "WindowDriver.h"
#include "dialogs/BoxDialogs.h"
#include "dialogs/DlgNew.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/FileSystem.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: kestrova-new-box-bench <name> <size MB> <folder>\n");
        return 2;
    }
    CMessageBoxRecorder messages;
    // A fresh work folder has no catalogue yet: the first create writes it.
    if (!g_catalogue.Load() && FileExists(g_catalogue.CatalogueFilePath())) {
        std::fprintf(stderr, "cannot read the catalogue\n");
        return 2;
    }
    g_catalogue.SetDefaultDataPath(arguments[3].toStdU16String());

    QElapsedTimer clock;
    WhenModal(
        [&](QWidget* modal) {
            TypeInto(modal, CDlgNew::kIdName, arguments[1]);
            TypeInto(modal, CDlgNew::kIdSize, arguments[2]);
            TypeInto(modal, CDlgNew::kIdPassword, QStringLiteral("bench-pw"));
            TypeInto(modal, CDlgNew::kIdConfirm, QStringLiteral("bench-pw"));
            clock.start();
            PressButton(modal, CDlgNew::kIdCreateButton);
        },
        10000);
    const bool created = RunNewDialog(nullptr);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const auto texts = messages.Texts();
    std::printf(
        "%s %.3f %s\n", qPrintable(arguments[1]), seconds,
        texts.empty() ? "-" : QString::fromStdU16String(texts.front()).toUtf8().constData());
    // The catalogue keeps at most four boxes: the next round starts without this one.
    (void)g_catalogue.Remove(arguments[1].toStdU16String());  // a box not created is not there
    return created ? 0 : 1;
}
