#pragma once

#include <QDialog>
#include <QTimer>

#include <memory>
#include <string>

#include "updater/UpdateWorker.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The updater's one window: a greeting, an activity bar, the current status and one button that
// starts an attempt and, while one runs, closes the window instead. A right click on the window
// offers the about box.
class CUpdateDlg final : public QDialog {
    Q_OBJECT
public:
    // Control ids, as the window's controls carry them in their object names.
    static constexpr int kIdButton = 1;
    static constexpr int kIdProgress = 1000;
    static constexpr int kIdStatus = 1001;

    // The installer's signature must verify with publicKeyPem.
    explicit CUpdateDlg(std::string publicKeyPem, QWidget* parent = nullptr);
    ~CUpdateDlg() override;

    bool Updating() const { return m_worker != nullptr; }
    // The installer was written and verified, and the window closed after telling so: the
    // program runs it.
    bool Downloaded() const { return m_downloaded; }

    // The window's about box, also from tests.
    void ShowAbout();

signals:
    // The status line shows a new text.
    void StatusShown(const QString& status);

public slots:
    // The close box and Escape: the window closes as the busy button closes it.
    void reject() override;
    void done(int result) override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnButton();
    void StartAttempt();
    void StopAttempt();
    void OnTimer();
    void OnEnded(CUpdateWorker::Ending ending);

    std::string m_publicKeyPem;
    QPushButton* m_button = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QTimer m_timer;
    std::unique_ptr<CUpdateWorker> m_worker;
    int m_attempt = 0;  // signals of an attempt that has been cut off are ignored
    bool m_downloaded = false;
};
