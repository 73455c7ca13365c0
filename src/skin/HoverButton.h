#pragma once

#include <QAbstractButton>
#include <QString>

// An image button that shows its focused image while the mouse is over it. Page and tab buttons
// carry a second set of images for the chosen state and swap between the two sets.
class CHoverButton final : public QAbstractButton {
    Q_OBJECT
public:
    // Image names as SkinImages takes them; an empty name falls back to the normal image (a
    // missing disabled image draws the normal one faded).
    struct Images {
        QString normal;
        QString pressed;
        QString focused;
        QString disabled;

        // "<sheet>#<button>" gives "<sheet>#<button>-normal" and so on.
        static Images FromSheet(const QString& button);
        // The chosen look of a page or tab button: "-chosen" in every state but disabled.
        static Images ChosenFromSheet(const QString& button);
    };

    explicit CHoverButton(QWidget* parent = nullptr);

    void SetImages(const Images& images);
    void SetChosenImages(const Images& images);
    void SetChosen(bool chosen);
    bool IsChosen() const { return m_chosen; }
    void SetHandCursor(bool on);

    // True while the button draws its focused image: the mouse is over it or it has the focus.
    bool ShowsFocusLook() const;
    // The image the button draws now.
    QString CurrentImage() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetHovering(bool hovering);

    Images m_images;
    Images m_chosenImages;
    bool m_chosen = false;
    bool m_hovering = false;
};
