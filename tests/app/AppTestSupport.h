#pragma once

#include <QString>
#include <QTimer>

#include <functional>

#include "LogText.h"
#include "WindowDriver.h"
#include "app/DlgMain.h"
#include "app/KestrovaApp.h"
#include "engine/ProductKey.h"

// Runs the application object; `during` runs once the main window is running, and must end the
// run (usually with RequestClose). A window that comes up before it (the first run's path dialog)
// goes to `before`, which must end it; by default it is ended as cancelled.
inline int RunApp(CKestrovaApp& app, const std::function<void(CDlgMain&)>& during,
                  const std::function<void(QWidget*)>& before = CloseModal) {
    QTimer poll;
    bool started = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CDlgMain* window = app.MainWindow();
        if (!window) {
            if (QWidget* modal = ActiveModal()) before(modal);
            return;
        }
        if (started || !window || !window->IsRunning()) return;
        started = true;
        during(*window);
    });
    poll.start(10);
    return app.Run();
}

inline void SetInitFlag(uint32_t value) {
    OpenProductKey().SetValue(u"InitFlag", value, REG_DWORD);
}

inline uint32_t DeviceNumberValue() {
    uint32_t value = 0xFFFFFFFF;
    OpenProductKey().QueryValue(u"KestrovaDeviceNumber", value);
    return value;
}
