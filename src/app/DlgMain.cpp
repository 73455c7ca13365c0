#include "app/DlgMain.h"

#include <QLabel>

#include "app/PaneKestrova.h"
#include "platform/MessageBoxSeam.h"

// A placeholder until the main window is built: the window's size and title, the title shown in
// its top strip, with the safe-box pane in place.
CDlgMain::CDlgMain(bool silent, QWidget* parent)
    : QDialog(parent), m_silent(silent), m_paneKestrova(new CPaneKestrova(this)) {
    setFixedSize(kWidth, kHeight);
    setWindowTitle(QString::fromUtf16(kProductTitle));
    m_paneKestrova->move(8, 115);
    auto* title = new QLabel(windowTitle(), this);
    title->setGeometry(8, 1, 300, 18);
}

void CDlgMain::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_silent = false;
    m_paneKestrova->RestartFades();
}
