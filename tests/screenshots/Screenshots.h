#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

// The pictures of docs/screenshots: every window and dialog that exists, rendered offscreen on a
// test machine of its own (the program runs through tests/isolate.sh, so the catalogue, the
// prefix and the fake devices a picture sets up are its own). To add a window, define a
// CScreenshot at namespace scope in the file of its layer (SkinScreens.cpp, DialogScreens.cpp,
// AppScreens.cpp); the name becomes the file name:
//
//     const CScreenshot kOpenDialog("open-dialog", [] {
//         CDlgOpen dialog(nullptr, box);
//         return Photograph(dialog);
//     });
//
// A modal window that runs inside a call is photographed from within that call:
//
//     const CScreenshot kQuestion("question-countdown", [] {
//         return PhotographModal([] { XMessageBox(...); }, 1200);
//     });

using ScreenshotRender = std::function<QImage()>;

struct CScreenshot {
    CScreenshot(const char* name, ScreenshotRender render);
};

// Shows the window (offscreen), lets it settle, and takes its picture.
QImage Photograph(QWidget& window);

// Runs `call`, which opens a modal window; afterMs after that window came up (for a count-down or
// a fade to reach the state worth showing) it is photographed and ended as cancelled.
QImage PhotographModal(const std::function<void()>& call, int afterMs = 0);
