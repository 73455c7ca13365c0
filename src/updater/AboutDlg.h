#pragma once

#include <QDialog>

// The updater's about box: its name and version, the maker and one button.
class CAboutDlg final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kIdOkButton = 1;

    explicit CAboutDlg(QWidget* parent = nullptr);
};
