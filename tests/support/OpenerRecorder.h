#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <filesystem>

#include "WindowDriver.h"
#include "platform/DeviceControl.h"

// Stands in for the desktop's opener for its lifetime: every target the shell opens is written
// down. Without `records` there is no opener at all, and the shell's open fails.
class COpenerRecorder {
public:
    explicit COpenerRecorder(bool records = true)
        : m_folder(std::filesystem::path(std::getenv("KESTROVA_TEST_ROOT")) / "opener") {
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        if (records) {
            const auto script = m_folder / "xdg-open";
            QFile file(QString::fromStdString(script.string()));
            file.open(QIODevice::WriteOnly);
            file.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
            file.close();
            std::filesystem::permissions(script, std::filesystem::perms(0755));
        }
        qputenv("KESTROVA_TOOL_PATH", QByteArray::fromStdString(m_folder.string()));
        // We open as ourselves: no desktop user to switch to.
        qunsetenv("SUDO_USER");
        qunsetenv("PKEXEC_UID");
    }
    ~COpenerRecorder() { qunsetenv("KESTROVA_TOOL_PATH"); }

    QStringList Opened() const {
        QFile file(QString::fromStdString((m_folder / "opened").string()));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    bool WaitForOpened(int count, int timeoutMs = 5000) const {
        return WaitUntil([&] { return Opened().size() >= count; }, timeoutMs);
    }

private:
    std::filesystem::path m_folder;
};

// The host folder the shell opens for a drive letter bound to a driver device: its volume.
inline QString VolumeFolderOf(char16_t letter) {
    const std::filesystem::path volume =
        std::filesystem::path(DeviceFolderHost(unsigned(letter - u'A'))) / "volume";
    std::filesystem::create_directories(volume);
    return QString::fromStdString(volume.string());
}
