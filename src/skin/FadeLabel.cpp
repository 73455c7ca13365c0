/*
 * Draws one line of text, and optionally a caption box to its left, whose colours move linearly
 * from the background to their targets. SetText restarts an elapsed clock and a 10 ms timer, and
 * each tick only schedules a repaint. paintEvent derives the fade step from the clock, so the
 * colour depends on time passed and not on how many ticks arrived. The timer stops once more than
 * a second has passed since SetText.
 */
#include "skin/FadeLabel.h"

#include <QPainter>
#include <QTimerEvent>

#include <algorithm>

namespace {

// Both the timer's interval and the unit in which fade durations and elapsed time are counted.
constexpr int kTickMs = 10;
constexpr qint64 kFadeTimerMs = 1000;

const QColor kDefaultBackground(210, 210, 210);
const QColor kDefaultText(0, 0, 60);

// "新宋体" is the label's font; where it is missing the Chinese fonts after it keep the glyphs.
QFont LabelFont(const QString& family) {
    QFont font;
    // Families are tried in order, so a glyph missing from the first comes from the next one that
    // has it.
    font.setFamilies({family, QStringLiteral("NSimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(12);
    return font;
}

// A sunken frame: shadow along the top and left, highlight along the bottom and right.
void DrawSunkenFrame(QPainter& painter, const QRect& rect, const QColor& shadow,
                     const QColor& highlight) {
    // The top and left shadow lines stop one pixel short, so the corners go to the highlight. For
    // a 10x5 rect, the top line covers x 0..8 and the right line covers x 9.
    painter.fillRect(rect.left(), rect.top(), rect.width() - 1, 1, shadow);
    painter.fillRect(rect.left(), rect.top(), 1, rect.height() - 1, shadow);
    painter.fillRect(rect.right(), rect.top(), 1, rect.height(), highlight);
    painter.fillRect(rect.left(), rect.bottom(), rect.width(), 1, highlight);
}

}  // namespace

CFadeLabel::CFadeLabel(QWidget* parent) : QWidget(parent) {
    ResetColours();
    m_textFont = LabelFont(QStringLiteral("新宋体"));
    // The caption shares the text font until SetText names a caption font.
    m_captionFont = m_textFont;
    // Started here so elapsed() is valid for a paint before the first SetText.
    m_started.start();
}

void CFadeLabel::ResetColours() {
    m_background = kDefaultBackground;
    m_textColour = kDefaultText;
    m_captionColour = kDefaultText;
}

void CFadeLabel::SetText(const QString& text, const QString& caption, int duration,
                         bool resetColours, const QString& textFont, const QString& captionFont) {
    m_text = text;
    m_caption = caption;
    m_duration = duration;
    if (!textFont.isEmpty()) m_textFont = LabelFont(textFont);
    if (!captionFont.isEmpty()) m_captionFont = LabelFont(captionFont);
    if (resetColours) ResetColours();
    m_started.restart();
    // Starting an active QBasicTimer restarts it, so repeated SetText calls keep a single timer.
    m_timer.start(kTickMs, this);
    update();
}

void CFadeLabel::SetColours(const QColor& background, const QColor& text, const QColor& caption) {
    m_background = background;
    m_textColour = text;
    m_captionColour = caption;
    update();
}

void CFadeLabel::SetFrame(bool on) {
    m_frame = on;
    update();
}

void CFadeLabel::SetShadow(bool on) {
    m_shadow = on;
    update();
}

void CFadeLabel::SetAlignment(Qt::Alignment alignment) {
    // Vertical bits are dropped because paintEvent always adds AlignVCenter itself.
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    update();
}

QColor CFadeLabel::FadedColour(const QColor& background, const QColor& target, qint64 elapsed,
                               int duration) {
    // A duration of zero or less shows the target at once. Otherwise each channel moves linearly
    // and truncates: from 210 toward 0 at elapsed 5 of 10, it gives 105.
    if (elapsed >= duration) return target;
    auto channel = [&](int from, int to) {
        return static_cast<int>(from - static_cast<double>(elapsed) * (from - to) / duration);
    };
    return QColor(channel(background.red(), target.red()),
                  channel(background.green(), target.green()),
                  channel(background.blue(), target.blue()));
}

QColor CFadeLabel::ShadowColour(const QColor& background) {
    // A background channel of 210 gives 185; one of 20 clamps to 0.
    return QColor(std::max(background.red() - kShadowDarker, 0),
                  std::max(background.green() - kShadowDarker, 0),
                  std::max(background.blue() - kShadowDarker, 0));
}

void CFadeLabel::timerEvent(QTimerEvent* event) {
    // Timers other than the fade timer go to the base class.
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // The tick that stops the timer still repaints, so the last frame is drawn.
    if (m_started.elapsed() > kFadeTimerMs) m_timer.stop();
    update();
}

void CFadeLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Whole 10 ms units: 237 ms counts as 23.
    const qint64 elapsed = m_started.elapsed() / kTickMs;
    const bool hasCaption = !m_caption.isEmpty();
    const QRect captionRect(0, 0, kCaptionWidth, height());
    // The caption box spans 49 pixels and the text starts at 50, leaving a one-pixel gap between
    // them; without a caption the text fills the widget.
    const QRect textRect = hasCaption ? QRect(kTextLeft, 0, width() - kTextLeft, height()) : rect();

    if (hasCaption) painter.fillRect(captionRect, m_background);
    painter.fillRect(textRect, m_background);
    if (m_frame) {
        const QColor shadow = palette().color(QPalette::Dark);
        const QColor highlight = palette().color(QPalette::Light);
        if (hasCaption) DrawSunkenFrame(painter, captionRect, shadow, highlight);
        DrawSunkenFrame(painter, textRect, shadow, highlight);
    }
    // One line, "&" drawn as itself: no mnemonic flag is ever passed.
    const int lineFlags = Qt::TextSingleLine | Qt::AlignVCenter;
    if (hasCaption) {
        painter.setFont(m_captionFont);
        painter.setPen(FadedColour(m_background, m_captionColour, elapsed, m_duration));
        painter.drawText(captionRect, lineFlags | Qt::AlignHCenter, m_caption);
    }
    painter.setFont(m_textFont);
    const int textFlags = lineFlags | static_cast<int>(m_alignment);
    if (m_shadow) {
        // The shadow fades as well and is drawn first, 2 pixels down and right, so the text is
        // painted over it.
        painter.setPen(FadedColour(m_background, ShadowColour(m_background), elapsed, m_duration));
        painter.drawText(textRect.translated(kShadowOffset, kShadowOffset), textFlags, m_text);
    }
    painter.setPen(FadedColour(m_background, m_textColour, elapsed, m_duration));
    painter.drawText(textRect, textFlags, m_text);
}
