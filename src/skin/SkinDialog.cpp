#include "skin/SkinDialog.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "skin/HoverButton.h"
#include "skin/SkinImages.h"

CSkinDialog::CSkinDialog(QWidget* owner, QSize size, const QString& titleImage,
                         const QString& bodyImage)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      m_titleImage(titleImage),
      m_bodyImage(bodyImage) {
    setFixedSize(size);
    setWindowIcon(SkinIcon(skin::kProgramIcon));
}

CHoverButton* CSkinDialog::AddCloseButton(const QRect& geometry) {
    m_closeButton = new CHoverButton(this);
    m_closeButton->setObjectName(QString::number(kIdCloseButton));
    m_closeButton->setText(QStringLiteral("Close"));
    m_closeButton->SetImages(CHoverButton::Images::FromSheet(skin::kButtonClose));
    m_closeButton->setGeometry(geometry);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    connect(m_closeButton, &CHoverButton::clicked, this, [this] { close(); });
    return m_closeButton;
}

void CSkinDialog::SetBodyImage(const QString& bodyImage) {
    m_bodyImage = bodyImage;
    update();
}

int CSkinDialog::exec() {
    const int result = QDialog::exec();
    return result == QDialog::Rejected ? kCancel : result;
}

void CSkinDialog::reject() {
    OnCloseRequest();
}

void CSkinDialog::OnEnter() {
    OnOK();
}

void CSkinDialog::OnEscape() {
    OnCancel();
}

void CSkinDialog::OnCloseRequest() {
    OnCancel();
}

void CSkinDialog::OnOK() {
    done(kOk);
}

void CSkinDialog::OnCancel() {
    done(kCancel);
}

void CSkinDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintSkinImage(painter, m_titleImage, QRectF(0, 0, width(), kTitleHeight));
    PaintSkinImage(painter, m_bodyImage, QRectF(0, kTitleHeight, width(), height() - kTitleHeight));
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

void CSkinDialog::keyPressEvent(QKeyEvent* event) {
    const bool plain =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        OnEnter();
        return;
    }
    if (plain && event->key() == Qt::Key_Escape) {
        OnEscape();
        return;
    }
    // Not QDialog's: it would press an auto-default button or reject.
    QWidget::keyPressEvent(event);
}

void CSkinDialog::showEvent(QShowEvent* event) {
    // Push buttons in a dialog become auto-default and would take Enter away from OnEnter.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    if (!m_placed) {
        m_placed = true;
        CentreOnScreen();
    }
    QDialog::showEvent(event);
}

void CSkinDialog::CentreOnScreen() {
    // The middle of the display the person works on, not of the owner's frame.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void CSkinDialog::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton && point.y() >= 0 && point.y() < kTitleHeight) {
        // The window manager moves the window where it can (Wayland allows nothing else), but
        // it is told where the drag starts from the window's own idea of its position, which
        // until the window manager's first configure reaches it may still be the origin. The
        // press's screen position is the server's: where the two differ, the strip moves the
        // window by hand, from the press alone, and the move puts the window's idea right.
        const bool placed = mapToGlobal(point) == event->globalPosition().toPoint();
        if (placed && windowHandle() && windowHandle()->startSystemMove()) return;
        m_dragging = true;
        m_dragGrab = point;
        return;
    }
    QDialog::mousePressEvent(event);
}

void CSkinDialog::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        move(event->globalPosition().toPoint() - m_dragGrab);
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CSkinDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        return;
    }
    QDialog::mouseReleaseEvent(event);
}
