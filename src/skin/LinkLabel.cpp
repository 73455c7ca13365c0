/*
 * Turns a plain-text label into a clickable link, coloured by rewriting the palette's WindowText
 * role whenever its state changes. Setters that change the text's size resize only once Attach has
 * marked the label placed, so settings can come before placement. The first mouse move starts the
 * hover and grabs the mouse, so the move that leaves still arrives and ends it. A left release
 * inside the label runs OnClicked, which calls the replaceable shell open and either marks the
 * link visited or beeps and shows HyperlinkErrorText.
 */
#include "skin/LinkLabel.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>

#include "platform/Format.h"
#include "platform/ShellOpen.h"
#include "skin/ToQString.h"

CLinkLabel::CLinkLabel(QWidget* parent) : QLabel(parent), m_shellOpen(ShellOpen) {
    setTextFormat(Qt::PlainText);
    // A static text's own alignment: left and top; vertical centring is asked for explicitly.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMouseTracking(true);
    ApplyColour();
}

void CLinkLabel::SetURL(const QString& url) {
    m_url = url;
    // Before Attach only the URL is kept; Attach sets the tool tip and the size itself.
    if (!m_attached) return;
    setToolTip(m_url);
    if (m_autoSize) SizeToText();
}

void CLinkLabel::SetColours(const QColor& link, const QColor& visited, const QColor& hover) {
    m_link = link;
    m_visitedColour = visited;
    m_hover = hover;
    ApplyColour();
}

void CLinkLabel::SetUnderline(bool on) {
    m_underline = on;
    QFont linkFont = font();
    linkFont.setUnderline(on);
    setFont(linkFont);
    if (m_attached && m_autoSize) SizeToText();
}

void CLinkLabel::SetAutoSize(bool on) {
    m_autoSize = on;
    if (m_attached && m_autoSize) SizeToText();
}

void CLinkLabel::SetShellOpen(ShellOpenFunction shellOpen) {
    m_shellOpen = std::move(shellOpen);
}

void CLinkLabel::Attach(const QRect& geometry) {
    setGeometry(geometry);
    if (m_url.isEmpty()) m_url = text();
    if (text().isEmpty()) setText(m_url);
    m_attached = true;
    SetUnderline(m_underline);
    if (m_autoSize) SizeToText();
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_url);
}

void CLinkLabel::SizeToText() {
    const QSize size = QFontMetrics(font()).size(Qt::TextSingleLine, text());
    const QRect old = geometry();
    int left = old.left();
    if (alignment() & Qt::AlignHCenter) {
        // E.g. a 100-pixel-wide box holding 60-pixel text: centred, the left edge moves by (100 -
        // 60) / 2 = 20; right-aligned it moves by 40; otherwise it stays.
        left += (old.width() - size.width()) / 2;
    } else if (alignment() & Qt::AlignRight) {
        left = old.left() + old.width() - size.width();
    }
    int top = old.top();
    if (alignment() & Qt::AlignVCenter) top += (old.height() - size.height()) / 2;
    setGeometry(left, top, size.width(), size.height());
}

QColor CLinkLabel::CurrentColour() const {
    // The visited colour shows only after a successful click.
    if (m_hovering) return m_hover.isValid() ? m_hover : palette().color(QPalette::Highlight);
    return m_visited ? m_visitedColour : m_link;
}

QString CLinkLabel::HyperlinkErrorText(uint32_t code) {
    const char16_t* reason = nullptr;
    switch (code) {
        case 0:
            reason = u"The operating system is out\nof memory or resources.";
            break;
        case 2:
            reason = u"The specified file was not found.";
            break;
        case 3:
            reason = u"The specified path was not found.";
            break;
        case 5:
            reason = u"The operating system denied\naccess to the specified file.";
            break;
        case 8:
            reason = u"There was not enough memory to complete the operation.";
            break;
        case 11:
            reason = u"The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
            break;
        case 26:
            reason = u"A sharing violation occurred. ";
            break;
        case 27:
            reason = u"The filename association is\nincomplete or invalid.";
            break;
        case 28:
            reason = u"The DDE transaction could not\nbe completed because the request timed out.";
            break;
        case 29:
            reason = u"The DDE transaction failed.";
            break;
        case 30:
            reason =
                u"The DDE transaction could not\nbe completed because other DDE transactions\n"
                u"were being processed.";
            break;
        case 31:
            reason = u"There is no application associated\nwith the given filename extension.";
            break;
        case 32:
            reason = u"The specified dynamic-link library was not found.";
            break;
        default:
            break;
    }
    // A code with no listed reason is put by number into the unknown-error text.
    const std::u16string text =
        reason ? std::u16string(reason)
               : FormatText(u"Unknown Error (%d) occurred.", static_cast<int>(code));
    return QStringLiteral("Unable to open hyperlink:\n\n") + ToQString(text);
}

void CLinkLabel::OnClicked() {
    const uint32_t result = m_shellOpen(m_url.toStdU16String());
    // Only results above 32 count as success; 32 and below are taken as error codes.
    if (result > 32) {
        m_visited = true;
        ApplyColour();
        return;
    }
    QApplication::beep();
    QMessageBox::warning(this, QApplication::applicationDisplayName(), HyperlinkErrorText(result));
}

void CLinkLabel::mouseMoveEvent(QMouseEvent* event) {
    // Any move while not hovering starts the hover; later moves come through the grab even from
    // outside, and one outside ends it.
    if (!m_hovering) {
        SetHovering(true);
    } else if (!rect().contains(event->position().toPoint())) {
        SetHovering(false);
    }
    QLabel::mouseMoveEvent(event);
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // The message box of a failed click must get the mouse.
        SetHovering(false);
        OnClicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

// Where the mouse grab is not granted (some platforms refuse it) the leave still ends the hover.
void CLinkLabel::leaveEvent(QEvent* event) {
    SetHovering(false);
    QLabel::leaveEvent(event);
}

void CLinkLabel::SetHovering(bool hovering) {
    if (m_hovering == hovering) return;
    m_hovering = hovering;
    if (hovering) {
        // The grab is released only while this label still holds it.
        grabMouse();
    } else if (QWidget::mouseGrabber() == this) {
        releaseMouse();
    }
    ApplyColour();
}

void CLinkLabel::ApplyColour() {
    QPalette linkPalette = palette();
    linkPalette.setColor(QPalette::WindowText, CurrentColour());
    setPalette(linkPalette);
}
