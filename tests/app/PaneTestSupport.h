#pragma once

#include <QFile>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "WindowDriver.h"
#include "dialogs/DlgOpen.h"
#include "platform/DeviceControl.h"

// Answers the modal windows that come up, in order, from a script; a window beyond the script is
// cancelled and counted, so a flow that shows one window too many ends instead of hanging.
class CModalScript : public QObject {
public:
    using Step = std::function<void(QWidget* modal)>;

    CModalScript() {
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] { Poll(); });
        m_poll.start(10);
    }

    CModalScript& Then(Step step) {
        m_steps.push_back(std::move(step));
        return *this;
    }
    // An open dialog: types the password and presses OK; a null text presses Cancel.
    CModalScript& ThenPassword(const QString& password) {
        return Then([password](QWidget* modal) {
            if (password.isNull()) {
                PressButton(modal, CDlgOpen::kIdCancelButton);
                return;
            }
            TypeInto(modal, CDlgOpen::kIdPassword, password);
            PressButton(modal, CDlgOpen::kIdOkButton);
        });
    }

    int Seen() const { return m_seen; }
    int Extra() const { return m_extra; }
    const QStringList& Classes() const { return m_classes; }

private:
    void Poll() {
        QWidget* modal = ActiveModal();
        if (!modal || modal == m_handled || !modal->isVisible()) return;
        m_handled = modal;
        ++m_seen;
        m_classes << modal->metaObject()->className();
        if (m_steps.empty()) {
            ++m_extra;
            CloseModal(modal);
            return;
        }
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        step(modal);
    }

    QTimer m_poll;
    QPointer<QWidget> m_handled;
    std::deque<Step> m_steps;
    int m_seen = 0;
    int m_extra = 0;
    QStringList m_classes;
};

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
