#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>

// A static text used as a hyperlink: a click asks the shell to open the URL; the text takes the
// hover colour while the mouse is over it, else the visited colour once a click succeeded, else
// the link colour.
class CLinkLabel : public QLabel {
    Q_OBJECT
public:
    // The shell's open, replaceable so that a test decides its result.
    using ShellOpenFunction = std::function<uint32_t(std::u16string_view target)>;

    explicit CLinkLabel(QWidget* parent = nullptr);

    void SetURL(const QString& url);
    QString URL() const { return m_url; }
    // An invalid hover colour stands for the palette's highlight colour.
    void SetColours(const QColor& link, const QColor& visited, const QColor& hover = QColor());
    void SetUnderline(bool on);
    void SetAutoSize(bool on);
    void SetShellOpen(ShellOpenFunction shellOpen);

    // Puts the link at its place: an empty URL takes the text, an empty text takes the URL; then
    // the font, the size (when auto-sizing), the hand cursor and the URL as tool tip. The
    // alignment set before decides which edges the auto-size keeps.
    void Attach(const QRect& geometry);
    // Resizes the link to its text, keeping the centre, the right or the left edge as the
    // horizontal alignment says, and the vertical centre or the top edge.
    void SizeToText();

    bool IsVisited() const { return m_visited; }
    bool IsHovering() const { return m_hovering; }
    QColor CurrentColour() const;

    // "Unable to open hyperlink:\n\n" and the reason for the shell's error code.
    static QString HyperlinkErrorText(uint32_t code);

protected:
    // A click: open the URL; a switch overrides it to run its settings action instead.
    virtual void OnClicked();

    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetHovering(bool hovering);
    void ApplyColour();

    QString m_url;
    QColor m_link{0, 0, 238};
    QColor m_visitedColour{85, 26, 139};
    QColor m_hover;
    bool m_underline = true;
    bool m_autoSize = true;
    bool m_visited = false;
    bool m_hovering = false;
    bool m_attached = false;
    ShellOpenFunction m_shellOpen;
};
