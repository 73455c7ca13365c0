#include "app/OpenLoop.h"

#include <QWidget>

#include "engine/SafeBoxCatalogue.h"
#include "platform/MessageBoxSeam.h"

// A placeholder until the open dialog is built: it says so and opens nothing.
void RunOpenLoop(QWidget* owner, const std::u16string& name) {
    SafeBox box;
    if (!g_catalogue.Find(name, box)) return;
    XMessageBox(owner, u"该功能尚在开发中。", kProductTitle, kMbIconInformation | kMbOk);
}
