#include "app/TrayIcon.h"

#include <QWidget>

#include "skin/ImageMenu.h"

namespace {

// How often the notification area is looked for while the icon is in it: the desktop does not
// tell a program that its panel restarted.
constexpr int kAreaWatchMs = 1000;

CTrayIcon::Availability& AvailabilityOverride() {
    static CTrayIcon::Availability availability;
    return availability;
}

}  // namespace

CTrayIcon::Availability CTrayIcon::SetAvailability(Availability availability) {
    Availability previous = std::move(AvailabilityOverride());
    AvailabilityOverride() = std::move(availability);
    return previous;
}

bool CTrayIcon::IsAvailable() {
    if (const Availability& availability = AvailabilityOverride()) return availability();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

CTrayIcon::CTrayIcon(QObject* parent)
    : QObject(parent), m_icon(new QSystemTrayIcon(this)), m_menu(new CImageMenu()) {
    m_menu->setObjectName(QString::number(kIdMenu));
    // An empty catalogue's menu has two separators side by side; both show.
    m_menu->setSeparatorsCollapsible(false);
    m_icon->setContextMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, [this] { emit MenuAboutToShow(m_menu); });
    connect(m_menu, &QMenu::triggered, this,
            [this](QAction* entry) { emit Command(CImageMenu::CommandOf(entry)); });
    connect(m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { OnNotify(reason); });
    m_areaWatch.setInterval(kAreaWatchMs);
    connect(&m_areaWatch, &QTimer::timeout, this, &CTrayIcon::WatchArea);
}

CTrayIcon::~CTrayIcon() {
    RemoveIcon();
    delete m_menu;  // a menu without a parent widget: the tray icon does not own it
}

bool CTrayIcon::AddIcon(QWidget* owner, const QString& toolTip, const QIcon& icon) {
    if (!owner || !IsAvailable()) return false;
    m_owner = owner;
    m_icon->setIcon(icon);
    m_icon->setToolTip(toolTip);
    m_icon->show();
    m_added = m_icon->isVisible();
    m_areaAvailable = true;
    if (m_added) m_areaWatch.start();
    return m_added;
}

void CTrayIcon::RemoveIcon() {
    if (!m_added) return;
    m_areaWatch.stop();
    m_icon->hide();
    m_added = false;
}

void CTrayIcon::WatchArea() {
    const bool available = IsAvailable();
    if (available == m_areaAvailable) return;
    m_areaAvailable = available;
    if (available) {
        // Shown again, the icon registers with the new area.
        m_icon->hide();
        m_icon->show();
    }
    emit AreaChanged(available);
}

void CTrayIcon::OnNotify(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::DoubleClick:
        case QSystemTrayIcon::Trigger:
            if (m_owner) m_owner->activateWindow();
            emit Command(kShowCommand);
            break;
        default:
            break;
    }
}
