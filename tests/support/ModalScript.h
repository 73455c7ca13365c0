#pragma once

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

#include "WindowDriver.h"
#include "dialogs/DlgOpen.h"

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
