#include "skin/XMessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

#include <algorithm>

#include "platform/Text.h"
#include "skin/DialogFrame.h"

namespace {

constexpr int kMargin = 16;
constexpr int kIconPos = 8;
constexpr int kButtonWidth = 78;
constexpr int kCountdownButtonWidth = 100;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
constexpr int kRowGap = 10;
constexpr int kBottomMargin = 12;
constexpr int kMaxTextLength = 65535;
constexpr int kCountdownTickMs = 1000;

constexpr uint32_t kButtonSetMask = 0xF;
constexpr uint32_t kIconMask = 0xF0;
constexpr uint32_t kIconWarning = 0x30;
constexpr uint32_t kDefaultButtonShift = 8;
constexpr uint32_t kDefaultButtonMask = 0xF;

// The box belongs to the window the user is looking at when the caller names none.
QWidget* ResolveOwner(QWidget* owner) {
    if (!owner) owner = QApplication::activeModalWidget();
    if (!owner) owner = QApplication::activeWindow();
    return owner ? owner->window() : nullptr;
}

QMargins FrameMargins(const QWidget* window) {
    const QRect client = window->geometry();
    const QRect outer = window->frameGeometry();
    return QMargins(client.left() - outer.left(), client.top() - outer.top(),
                    outer.right() - client.right(), outer.bottom() - client.bottom());
}

bool HasStandardIcon(uint32_t style, QStyle::StandardPixmap& icon) {
    switch (style & kIconMask) {
        case kMbIconError:
            icon = QStyle::SP_MessageBoxCritical;
            return true;
        case kMbIconQuestion:
            icon = QStyle::SP_MessageBoxQuestion;
            return true;
        case kIconWarning:
            icon = QStyle::SP_MessageBoxWarning;
            return true;
        case kMbIconInformation:
            icon = QStyle::SP_MessageBoxInformation;
            return true;
        default:
            return false;
    }
}

}  // namespace

CXMessageBox::CXMessageBox(QWidget* owner, const QString& text, const QString& caption,
                           uint32_t style, uint32_t countdownSeconds)
    : CXMessageBox(OwnedBy{ResolveOwner(owner)}, text, caption, style, countdownSeconds) {}

CXMessageBox::CXMessageBox(NoOwner, const QString& text, const QString& caption, uint32_t style,
                           uint32_t countdownSeconds)
    : CXMessageBox(OwnedBy{nullptr}, text, caption, style, countdownSeconds) {}

CXMessageBox::CXMessageBox(OwnedBy owner, const QString& text, const QString& caption,
                           uint32_t style, uint32_t countdownSeconds)
    : QDialog(owner.window), m_countdownLeft(countdownSeconds) {
    m_yesNo = (style & kButtonSetMask) == kMbYesNo;
    setWindowTitle(caption.isEmpty() ? QStringLiteral("Error") : caption);
    // A Yes/No question has no close button: the user must answer it.
    Qt::WindowFlags flags =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (!m_yesNo) flags |= Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    setFont(QApplication::font("QMessageBox"));

    const int iconSize = AddIcon(style);
    const QRect textRect = AddText(text, iconSize);
    const int lowerEdge = std::max(textRect.bottom() + 1, iconSize ? kIconPos + iconSize + 2 : 0);
    const int clientWidth = textRect.right() + 1 + (iconSize ? kIconPos : 0);

    if (m_yesNo) {
        AddButton(QStringLiteral("&Yes"), kIdYes);
        AddButton(QStringLiteral("&No"), kIdNo);
    } else {
        AddButton(QStringLiteral("OK"), kIdOk);
    }
    LayOutButtons(clientWidth, lowerEdge);

    const uint32_t defaultIndex = (style >> kDefaultButtonShift) & kDefaultButtonMask;
    const auto chosen = static_cast<qsizetype>(defaultIndex);
    m_defaultButton = m_buttons[chosen < m_buttons.size() ? chosen : 0];
    m_defaultResult = m_defaultButton->property("result").toInt();
    m_defaultButton->setDefault(true);
    m_defaultButton->setFocus();

    m_countdownTimer.setTimerType(Qt::PreciseTimer);
    m_countdownTimer.setInterval(kCountdownTickMs);
    connect(&m_countdownTimer, &QTimer::timeout, this, &CXMessageBox::OnCountdownTick);

    PlaceOnOwner(parentWidget());
}

// Returns the icon's size, 0 when the style names no icon.
int CXMessageBox::AddIcon(uint32_t style) {
    QStyle::StandardPixmap kind{};
    if (!HasStandardIcon(style, kind)) return 0;
    const int size = this->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    auto* icon = new QLabel(this);
    icon->setObjectName(QString::number(CXMessageBox::kIdIcon));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    icon->setPixmap(this->style()->standardIcon(kind, nullptr, this).pixmap(size, size));
    icon->setGeometry(kIconPos, kIconPos, size + 2, size + 2);
    return size;
}

// Measures the text within the maximum width and places its control; returns its rectangle.
QRect CXMessageBox::AddText(const QString& text, int iconSize) {
    const QScreen* screen =
        parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const int halfScreen = screen ? screen->geometry().width() / 2 : 400;
    const int maxWidth = iconSize ? halfScreen - iconSize + 64 : halfScreen + 80;

    const QString shown = text.left(kMaxTextLength);
    // No mnemonic flag: "&" is measured and drawn as itself.
    const QRect measured = fontMetrics().boundingRect(QRect(0, 0, maxWidth, QWIDGETSIZE_MAX),
                                                      Qt::TextWordWrap | Qt::TextExpandTabs, shown);
    const int w = measured.width();
    const int h = measured.height();

    const int shift = iconSize ? iconSize + kIconPos : 0;
    const QRect rect(QPoint(kMargin + shift, kMargin), QPoint(w + 28 + shift - 1, h + 21 - 1));
    auto* label = new QLabel(this);
    label->setObjectName(QString::number(CXMessageBox::kIdText));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(shown);
    label->setGeometry(rect);
    // The control is wider and taller than the measured text; wrapping within exactly the
    // measured width keeps the lines as they were measured.
    label->setContentsMargins(0, 0, rect.width() - w, rect.height() - h);
    return rect;
}

// Centres the row below the lower edge and sizes the box around it.
void CXMessageBox::LayOutButtons(int clientWidth, int lowerEdge) {
    const auto count = static_cast<int>(m_buttons.size());
    const int buttonWidth = m_countdownLeft > 0 ? kCountdownButtonWidth : kButtonWidth;
    const int rowWidth = count * buttonWidth + (count - 1) * kButtonGap;
    // The row keeps 16 pixels on each side; with the wider count-down buttons too, or they
    // would stick out of the box.
    clientWidth = std::max(clientWidth, rowWidth + 2 * kMargin);
    const int rowTop = lowerEdge + kRowGap;
    int x = (clientWidth - rowWidth) / 2;
    for (QPushButton* button : m_buttons) {
        button->setGeometry(x, rowTop, buttonWidth, kButtonHeight);
        x += buttonWidth + kButtonGap;
    }
    setFixedSize(clientWidth, rowTop + kButtonHeight + kBottomMargin);
}

void CXMessageBox::AddButton(const QString& label, int result) {
    auto* button = new QPushButton(label, this);
    button->setObjectName(QString::number(result));
    button->setProperty("result", result);
    connect(button, &QPushButton::pressed, this, &CXMessageBox::StopCountdown);
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    m_buttons.push_back(button);
}

// Centred on the owner's frame, else on the screen. Until the window manager has framed the box,
// the owner's frame is the best guess of the box's frame.
void CXMessageBox::PlaceOnOwner(QWidget* owner) {
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect target = screen->availableGeometry();
    if (owner) target = owner->frameGeometry();
    QMargins frame = FrameMargins(this);
    if (frame.isNull() && owner) frame = FrameMargins(owner);
    const QSize frameSize = size().grownBy(frame);
    QPoint topLeft(target.x() + (target.width() - frameSize.width()) / 2,
                   target.y() + (target.height() - frameSize.height()) / 2);
    // Keep the box on the screen when the owner sits near an edge.
    const QRect available = screen->availableGeometry();
    if (frameSize.width() <= available.width())
        topLeft.setX(
            std::clamp(topLeft.x(), available.left(), available.right() + 1 - frameSize.width()));
    if (frameSize.height() <= available.height())
        topLeft.setY(
            std::clamp(topLeft.y(), available.top(), available.bottom() + 1 - frameSize.height()));
    move(topLeft);
}

int CXMessageBox::exec() {
    // Qt offers one alert sound for every icon type.
    QApplication::beep();
    return QDialog::exec();
}

void CXMessageBox::ShowWithoutWaiting() {
    QApplication::beep();
    show();
}

void CXMessageBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    // A question must be answered: its frame has no close button.
    OfferDialogFunctions(this, !m_yesNo);
    if (m_opened) return;
    m_opened = true;
    PlaceOnOwner(parentWidget());
    if (m_countdownLeft > 0 && !m_countdownStopped) m_countdownTimer.start();
}

void CXMessageBox::OnCountdownTick() {
    if (m_countdownLeft > 0) {
        if (m_defaultButtonLabel.isNull()) m_defaultButtonLabel = m_defaultButton->text();
        m_defaultButton->setText(
            QStringLiteral("%1 = %2").arg(m_defaultButtonLabel).arg(m_countdownLeft));
        --m_countdownLeft;
        return;
    }
    m_countdownTimer.stop();
    done(static_cast<int>(static_cast<uint32_t>(m_defaultResult) | kCountdownResultBit));
}

void CXMessageBox::StopCountdown() {
    if (m_countdownStopped) return;
    m_countdownStopped = true;
    m_countdownTimer.stop();
    if (!m_defaultButtonLabel.isNull()) m_defaultButton->setText(m_defaultButtonLabel);
}

void CXMessageBox::mousePressEvent(QMouseEvent* event) {
    // Presses on the icon and the text reach here too: labels leave them to their parent.
    if (event->button() == Qt::LeftButton) StopCountdown();
    QDialog::mousePressEvent(event);
}

// Escape and the close button end an OK box with OK; a question ignores them.
void CXMessageBox::reject() {
    if (!m_yesNo) done(kIdOk);
}

int XMessageBoxA(QWidget* owner, const char* text, const char* caption, uint32_t style,
                 const XMessageBoxParams* params) {
    return XMessageBox(owner, TextFromUtf8(text ? text : ""), TextFromUtf8(caption ? caption : ""),
                       style, params);
}
