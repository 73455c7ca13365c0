#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QString>
#include <QWidget>

// A one-line text, optionally with a caption box at its left, whose colours rise from the
// background colour to their own over a fade duration given in units of 10 ms.
class CFadeLabel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCaptionWidth = 49;
    static constexpr int kTextLeft = 50;
    static constexpr int kShadowOffset = 2;
    static constexpr int kShadowDarker = 25;

    explicit CFadeLabel(QWidget* parent = nullptr);

    // Stores the texts and starts a new fade. A non-empty font name replaces that font's family;
    // resetColours brings back the default colours.
    void SetText(const QString& text, const QString& caption = QString(), int duration = 0,
                 bool resetColours = false, const QString& textFont = QString(),
                 const QString& captionFont = QString());
    void SetColours(const QColor& background, const QColor& text, const QColor& caption);
    void SetFrame(bool on);
    void SetShadow(bool on);
    // Horizontal alignment of the text: Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight.
    void SetAlignment(Qt::Alignment alignment);

    QString Text() const { return m_text; }
    QString Caption() const { return m_caption; }
    int Duration() const { return m_duration; }
    QColor Background() const { return m_background; }
    QColor TextColour() const { return m_textColour; }
    QColor CaptionColour() const { return m_captionColour; }
    bool IsFading() const { return m_timer.isActive(); }

    // The colour drawn `elapsed` units (10 ms each) into a fade of `duration` units.
    static QColor FadedColour(const QColor& background, const QColor& target, qint64 elapsed,
                              int duration);
    // The shadow's colour: the background less 25 in each channel, not below 0.
    static QColor ShadowColour(const QColor& background);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void ResetColours();

    QString m_text;
    QString m_caption;
    QColor m_background;
    QColor m_textColour;
    QColor m_captionColour;
    bool m_frame = true;
    bool m_shadow = false;
    Qt::Alignment m_alignment = Qt::AlignHCenter;
    QFont m_textFont;
    QFont m_captionFont;
    int m_duration = 0;
    QElapsedTimer m_started;
    QBasicTimer m_timer;
};
