// The application shell's windows.
#include "Screenshots.h"
#include "app/DlgMain.h"

namespace {

const CScreenshot kMainWindow("main-window", [] {
    CDlgMain window(false);
    return Photograph(window);
});

}  // namespace
