#pragma once

#include <QDialog>

class CPaneKestrova;

// The main window: 680 × 488, run modally by start-up with the silent flag; it holds the panes in
// its content area at (8, 115) and tells the visible pane to restart its fades whenever it is
// shown. Start-up builds against the constructor and exec().
class CDlgMain : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 680;
    static constexpr int kHeight = 488;

    explicit CDlgMain(bool silent, QWidget* parent = nullptr);

    CPaneKestrova* PaneKestrova() const { return m_paneKestrova; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_silent;
    CPaneKestrova* m_paneKestrova;
};
