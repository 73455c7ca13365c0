#pragma once

#include <QWidget>

// The picture pane of the main window: one full-size image that introduces network safe boxes
// as a feature still in preparation. 664 × 346; nothing else.
class CPaneNetBox final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 664;
    static constexpr int kHeight = 346;

    explicit CPaneNetBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
