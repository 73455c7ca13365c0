/*
 * One update attempt runs at a time as a CUpdateWorker owned through m_worker, started by the
 * button and reported back through queued signals that drive the status line, the activity bar and
 * its timer. Every way of closing (the busy button, the close box, Escape, a successful ending)
 * goes through done, which first stops the attempt: both clients are cancelled, the thread is
 * given 100 ms, then joined, and only then does the modal loop end. A counter stamps each attempt
 * so that signals still queued from one that was cut off change nothing.
 */
#include "updater/UpdateDlg.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include "platform/DebugOutput.h"
#include "platform/MessageBoxSeam.h"
#include "skin/SkinImages.h"
#include "skin/XMessageBox.h"
#include "updater/AboutDlg.h"

namespace {

// 236 x 89 dialog units in a 12-point font.
constexpr QSize kWindowSize(472, 178);
// The timer only moves the bar: each tick adds kProgressStep, so the bar goes from 0 to 100 in ten
// ticks, five seconds, and then stays full.
constexpr int kTimerMs = 500;
constexpr int kProgressStep = 10;  // the platform's default step of a progress bar
constexpr int kProgressMax = 100;
// How long a closing window waits for a cancelled attempt.
constexpr int kWorkerGraceMs = 100;
// Seconds the success box counts down, passed as its countdownSeconds.
constexpr uint32_t kFinalBoxCountdown = 5;

constexpr const char kTitle[] = "Morvane文件保险箱更新程序 V1.0";
constexpr const char kStartText[] = "开始更新";
constexpr const char kCancelText[] = "取消更新";

}  // namespace

// Nothing runs until the button is clicked; the timer is only connected here and waits for
// DownloadPhaseStarted.
CUpdateDlg::CUpdateDlg(std::string publicKeyPem, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_publicKeyPem(std::move(publicKeyPem)) {
    setWindowTitle(QString::fromUtf8(kTitle));
    setWindowIcon(SkinIcon(skin::kProgramIcon));
    setFixedSize(kWindowSize);
    QFont font = this->font();
    font.setPixelSize(14);
    setFont(font);

    auto* greeting = new QLabel(
        QString::fromUtf8("欢迎使用Morvane文件保险箱更新程序，请点击按钮开始更新。"), this);
    greeting->setGeometry(16, 18, 440, 22);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QString::number(kIdProgress));
    m_progress->setRange(0, kProgressMax);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setGeometry(16, 54, 440, 18);

    auto* label = new QLabel(QString::fromUtf8("当前状态:"), this);
    label->setGeometry(16, 88, 76, 22);
    m_status = new QLabel(this);
    m_status->setObjectName(QString::number(kIdStatus));
    m_status->setGeometry(92, 88, 364, 22);

    m_button = new QPushButton(QString::fromUtf8(kStartText), this);
    m_button->setObjectName(QString::number(kIdButton));
    m_button->setGeometry(356, 132, 100, 28);
    m_button->setDefault(true);
    connect(m_button, &QPushButton::clicked, this, &CUpdateDlg::OnButton);

    m_timer.setInterval(kTimerMs);
    connect(&m_timer, &QTimer::timeout, this, &CUpdateDlg::OnTimer);
}

CUpdateDlg::~CUpdateDlg() {
    StopAttempt();
}

void CUpdateDlg::OnButton() {
    // While an attempt runs, the button shows the cancel text; clicking it closes the window
    // accepted, and done stops the worker first, so Downloaded stays false because StartAttempt
    // cleared it.
    if (Updating()) {
        done(QDialog::Accepted);
        return;
    }
    StartAttempt();
}

void CUpdateDlg::StartAttempt() {
    m_downloaded = false;
    m_button->setText(QString::fromUtf8(kCancelText));
    // The counter is bumped before the worker is made, and each lambda captures this attempt's
    // number.
    const int attempt = ++m_attempt;
    m_worker = std::make_unique<CUpdateWorker>(m_publicKeyPem);
    // Each signal is checked against the attempt that sent it: one cut off by a close may have
    // queued signals that arrive after it.
    auto current = [this, attempt] { return m_worker && attempt == m_attempt; };
    // current() also needs m_worker, so even this attempt's queued signals are dropped once
    // OnEnded or StopAttempt has reset it.
    connect(m_worker.get(), &CUpdateWorker::StatusChanged, this, [this, current](const QString& s) {
        if (!current()) return;
        m_status->setText(s);
        emit StatusShown(s);
    });
    connect(m_worker.get(), &CUpdateWorker::DownloadPhaseStarted, this, [this, current] {
        if (current()) m_timer.start();
    });
    connect(m_worker.get(), &CUpdateWorker::DownloadBodyStarted, this, [this, current] {
        if (current()) m_progress->setRange(0, kProgressMax);
    });
    connect(m_worker.get(), &CUpdateWorker::DownloadPhaseEnded, this, [this, current] {
        if (!current()) return;
        // DownloadPhaseEnded comes before Ended, so the bar shows full and the timer has stopped
        // by the time the outcome is handled.
        m_progress->setValue(kProgressMax);
        m_timer.stop();
    });
    connect(m_worker.get(), &CUpdateWorker::Ended, this,
            [this, current](CUpdateWorker::Ending ending) {
                if (current()) OnEnded(ending);
            });
    m_worker->Start();
}

// A running attempt is cancelled through its clients, which end whatever they wait for at
// once; the worker never waits for this thread, so waiting for it cannot hang.
void CUpdateDlg::StopAttempt() {
    m_timer.stop();
    if (!m_worker) return;
    // A false result only writes a debug line; Join below still waits with no limit.
    if (!m_worker->Cancel(kWorkerGraceMs)) {
        OutputDebugNarrow("update: the worker did not end within 100 ms of its cancel");
    }
    m_worker->Join();
    // The worker is destroyed only after its thread has been joined.
    m_worker.reset();
}

void CUpdateDlg::OnTimer() {
    // Example: at 90 the bar goes to min(100, 100) = 100; at 100 it stays at 100.
    m_progress->setValue(std::min(m_progress->value() + kProgressStep, m_progress->maximum()));
}

void CUpdateDlg::OnEnded(CUpdateWorker::Ending ending) {
    // Ended is the worker's last signal, so the join here waits at most for its thread to return.
    m_worker->Join();
    if (ending == CUpdateWorker::Ending::Succeeded) {
        m_downloaded = true;
        XMessageBoxParams params;
        params.countdownSeconds = kFinalBoxCountdown;
        // The box is modal and counts down; m_worker is still set while it shows, so Updating()
        // stays true until it is reset below.
        XMessageBoxA(this, "更新操作顺利完成!", "Morvane文件保险箱更新程序", kMbIconInformation,
                     &params);
        m_worker.reset();
        m_progress->setValue(0);
        // With m_worker already reset, the StopAttempt inside done only stops the timer.
        done(QDialog::Accepted);
        return;
    }
    m_button->setText(QString::fromUtf8(kStartText));
    // After a failure the window stays open with the start text, so the person can start a new
    // attempt.
    m_worker.reset();
    // The network failure leaves the bar where it stood.
    if (ending == CUpdateWorker::Ending::Idle) m_progress->setValue(0);
}

void CUpdateDlg::reject() {
    done(QDialog::Rejected);
}

void CUpdateDlg::done(int result) {
    // The worker is stopped before QDialog::done, so exec returns only after its thread has ended;
    // the destructor's second StopAttempt finds no worker.
    StopAttempt();
    QDialog::done(result);
}

void CUpdateDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // A new menu is built on each right click; the entry opens the modal about box.
    menu.addAction(QString::fromUtf8("关于 Update(&A)..."), this, &CUpdateDlg::ShowAbout);
    menu.exec(event->globalPos());
}

void CUpdateDlg::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}
