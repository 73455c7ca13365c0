// Renders the registered windows to PNG files: `kestrova_screenshots <folder> [name...]`, or
// `kestrova_screenshots --check` to render them all without writing (the test suite's smoke run).
#include "Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <string>
#include <vector>

#include "WindowDriver.h"
#include "skin/ToolkitChinese.h"
#include "skin/XMessageBoxHandler.h"

namespace {

struct Entry {
    QString name;
    ScreenshotRender render;
};

std::vector<Entry>& Registry() {
    static std::vector<Entry> entries;
    return entries;
}

// A picture of one colour means the window drew nothing.
bool ShowsSomething(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first) return true;
    return false;
}

}  // namespace

CScreenshot::CScreenshot(const char* name, ScreenshotRender render) {
    Registry().push_back({QString::fromUtf8(name), std::move(render)});
}

QImage Photograph(QWidget& window) {
    window.show();
    QTest::qWait(50);
    return window.grab().toImage();
}

QImage PhotographModal(const std::function<void()>& call, int afterMs) {
    QImage image;
    WhenModal([&image, afterMs](QWidget* modal) {
        QTimer::singleShot(afterMs, modal, [&image, modal] {
            image = modal->grab().toImage();
            CloseModal(modal);
        });
    });
    call();
    return image;
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    InstallToolkitChinese();
    InstallXMessageBox();
    QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: kestrova_screenshots <folder> [name...] | --check\n");
        return 2;
    }
    const bool check = arguments.first() == QStringLiteral("--check");
    const QDir folder(arguments.takeFirst());
    if (!check && !QDir().mkpath(folder.path())) return 1;

    int failures = 0;
    QStringList written;
    for (const Entry& entry : Registry()) {
        if (!arguments.isEmpty() && !arguments.contains(entry.name)) continue;
        const QImage image = entry.render();
        const QString file = entry.name + QStringLiteral(".png");
        if (!ShowsSomething(image) || (!check && !image.save(folder.filePath(file)))) {
            std::fprintf(stderr, "%s: not rendered\n", qPrintable(entry.name));
            ++failures;
            continue;
        }
        written << file;
        std::printf("%s %dx%d\n", qPrintable(file), image.width(), image.height());
    }
    // A full run leaves only the pictures of windows that still exist, and the installed program's
    // own picture, which `make run` takes on a virtual display rather than this tool.
    if (!check && arguments.isEmpty() && failures == 0) {
        const QString takenByMakeRun = QStringLiteral("manager-on-display.png");
        for (const QString& old : folder.entryList({QStringLiteral("*.png")}, QDir::Files))
            if (!written.contains(old) && old != takenByMakeRun)
                QFile::remove(folder.filePath(old));
    }
    return failures == 0 ? 0 : 1;
}
