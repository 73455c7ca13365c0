#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>

class CImageMenu;
class QWidget;

// The program's icon in the desktop's notification area while the main window is hidden. Its
// menu is rebuilt by the owner each time it is about to show (MenuAboutToShow); a chosen entry
// and the host's activation of the icon arrive as commands (Command).
class CTrayIcon : public QObject {
    Q_OBJECT
public:
    // The command an activation of the icon sends: "显示主窗口".
    static constexpr int kShowCommand = 32772;
    // The menu's id.
    static constexpr int kIdMenu = 151;

    // Whether the desktop has a notification area; tests decide it (an empty function restores
    // the desktop's answer).
    using Availability = std::function<bool()>;
    static Availability SetAvailability(Availability availability);
    static bool IsAvailable();

    explicit CTrayIcon(QObject* parent = nullptr);
    ~CTrayIcon() override;

    // Adds the icon with its tool tip; refused (false, nothing added) without an owner window or
    // a notification area. The added flag takes the answer.
    bool AddIcon(QWidget* owner, const QString& toolTip, const QIcon& icon);
    // Removes an added icon; nothing for one that was never added.
    void RemoveIcon();
    bool IsAdded() const { return m_added; }

    QSystemTrayIcon* Icon() const { return m_icon; }
    CImageMenu* Menu() const { return m_menu; }

signals:
    void MenuAboutToShow(CImageMenu* menu);
    void Command(int command);
    // While the icon is added: the notification area went away (a panel restart), or came back
    // and holds the icon again.
    void AreaChanged(bool available);

protected:
    // The host's notifications about the icon: a double click (XEmbed trays) or the host's
    // activation (StatusNotifierItem hosts report a single click) shows the main window; the
    // context menu is the host's to show.
    virtual void OnNotify(QSystemTrayIcon::ActivationReason reason);

private:
    void WatchArea();

    QSystemTrayIcon* m_icon;
    QTimer m_areaWatch;
    bool m_areaAvailable = true;
    CImageMenu* m_menu;
    QWidget* m_owner = nullptr;
    bool m_added = false;
};
