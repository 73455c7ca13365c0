#pragma once

#include <QDialog>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QVector>

#include <cstdint>

#include "platform/MessageBoxSeam.h"

class QPushButton;

// The system's own message box: laid out in pixels from the text, an optional standard icon and
// a row of buttons, with an optional count-down that presses the default button by itself.
// Build and exec it on the GUI thread; other threads go through the message-box seam.
class CXMessageBox final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kIdIcon = 1000;
    static constexpr int kIdText = 1001;

    // owner may be null: the active modal widget or, failing that, the active window owns it.
    CXMessageBox(QWidget* owner, const QString& text, const QString& caption, uint32_t style,
                 uint32_t countdownSeconds);
    // A box that no window owns, centred on the screen.
    struct NoOwner {};
    CXMessageBox(NoOwner, const QString& text, const QString& caption, uint32_t style,
                 uint32_t countdownSeconds);

    // Sounds the alert of the icon type, then runs the box; returns the pressed button's result,
    // with kCountdownResultBit set when the count-down pressed it.
    int exec() override;
    // Sounds the alert, then shows the box and returns at once; finished() brings the result
    // as exec() would return it.
    void ShowWithoutWaiting();

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

public slots:
    void reject() override;

private:
    struct OwnedBy {
        QWidget* window;
    };
    CXMessageBox(OwnedBy owner, const QString& text, const QString& caption, uint32_t style,
                 uint32_t countdownSeconds);

    int AddIcon(uint32_t style);
    QRect AddText(const QString& text, int iconSize);
    void AddButton(const QString& label, int result);
    void LayOutButtons(int clientWidth, int lowerEdge);
    void PlaceOnOwner(QWidget* owner);
    void OnCountdownTick();
    void StopCountdown();

    bool m_yesNo = false;
    QVector<QPushButton*> m_buttons;
    QPushButton* m_defaultButton = nullptr;
    int m_defaultResult = kIdOk;

    bool m_opened = false;
    QTimer m_countdownTimer;
    uint32_t m_countdownLeft = 0;
    bool m_countdownStopped = false;
    QString m_defaultButtonLabel;  // read at the first tick
};

// The updater's entry: UTF-8 texts, the same box as the UTF-16 seam shows, from any thread.
int XMessageBoxA(QWidget* owner, const char* text, const char* caption, uint32_t style,
                 const XMessageBoxParams* params = nullptr);
