#pragma once

#include <QWidget>

#include <functional>

#include "skin/LinkLabel.h"

// The About page of the main window: the maker's description and links to its web site and its
// other free programs, beside the product's band. 664 × 346.
class CPaneAbout final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 664;
    static constexpr int kHeight = 346;
    // Control ids of the links, from the first on.
    static constexpr int kIdFirstLink = 1040;

    explicit CPaneAbout(QWidget* parent = nullptr);

    // The shell's open behind every link, for tests.
    void SetShellOpen(const CLinkLabel::ShellOpenFunction& shellOpen);

protected:
    void paintEvent(QPaintEvent* event) override;
};
