#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QString>

class CHoverButton;

// The base of the skinned windows: frameless and of fixed size, centred on the screen its owner
// is on (else on the primary screen) when first shown, painted from a title strip image 19
// pixels high and a body image below it inside a one-pixel black frame, and dragged by the
// title strip only. exec() gives 1
// for OK and 2 for cancel; Enter and Escape run OnEnter and OnEscape, which each window decides.
class CSkinDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;
    static constexpr int kTitleHeight = 19;
    static constexpr int kIdCloseButton = 1000;

    CSkinDialog(QWidget* owner, QSize size, const QString& titleImage, const QString& bodyImage);

    // The close button (kIdCloseButton) at the window's place for it; a click is a close
    // request.
    CHoverButton* AddCloseButton(const QRect& geometry);
    CHoverButton* CloseButton() const { return m_closeButton; }

    void SetBodyImage(const QString& bodyImage);
    // The title strip's image, which shows the caption the user reads.
    const QString& TitleImage() const { return m_titleImage; }

    // Runs the window modally; never Qt's 0: a rejection counts as cancel.
    int exec() override;

    // Qt's rejection paths (the window manager's close, QDialog::reject callers) are the close
    // request.
    void reject() override;

protected:
    // Enter outside a control that keeps it: OK by default.
    virtual void OnEnter();
    // Escape: cancel by default.
    virtual void OnEscape();
    // Close button, Alt+F4, the window manager's close: cancel by default. A window that refuses
    // to close just returns without ending.
    virtual void OnCloseRequest();
    virtual void OnOK();
    virtual void OnCancel();

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void CentreOnScreen();

    QString m_titleImage;
    QString m_bodyImage;
    CHoverButton* m_closeButton = nullptr;
    bool m_placed = false;
    bool m_dragging = false;
    QPoint m_dragGrab;  // where the strip was pressed, in the window
};
