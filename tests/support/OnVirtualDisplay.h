#pragma once

#include <QApplication>
#include <QtTest>

#include <cstdio>

#include "VirtualDisplay.h"

// The main of a QtTest suite that needs a real X display (what a window manager or a
// notification area sees of a window): the suite runs on an Xvfb of its own, through the
// toolkit's X11 platform.
template <class Suite>
int RunOnVirtualDisplay(int argc, char** argv) {
    const CVirtualDisplay display;
    if (display.Name().empty()) {
        std::fputs("cannot start a virtual display (Xvfb)\n", stderr);
        return 1;
    }
    qputenv("DISPLAY", display.Name().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    Suite suite;
    return QTest::qExec(&suite, argc, argv);
}
