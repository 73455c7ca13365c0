#include "app/DlgMain.h"

#include <QApplication>
#include <QMouseEvent>

#include "app/DlgAbout.h"
#include "app/KestrovaApp.h"
#include "app/OpenLoop.h"
#include "app/PaneAbout.h"
#include "app/PaneKestrova.h"
#include "app/PaneNetBox.h"
#include "app/TrayIcon.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/Format.h"
#include "platform/MessageBoxSeam.h"
#include "platform/ShellOpen.h"
#include "skin/Controls.h"
#include "skin/HoverButton.h"
#include "skin/ImageMenu.h"
#include "skin/SkinImages.h"
#include "skin/ToQString.h"

namespace {

const QRect kContentArea(8, 115, 664, 346);

}  // namespace

CDlgMain::CDlgMain(bool silent, QWidget* parent)
    : CSkinDialog(parent, QSize(kWidth, kHeight), skin::kMainTitle, skin::kMainBody),
      m_silent(silent),
      m_paneKestrova(new CPaneKestrova(this)),
      m_paneNetBox(new CPaneNetBox(this)),
      m_paneAbout(new CPaneAbout(this)),
      m_trayIcon(new CTrayIcon(this)),
      m_titleMenu(new CImageMenu(this)),
      m_shellOpen(ShellOpen) {
    // A normal window, not a dialog: a task-bar entry that can be minimised, which is where the
    // window goes when the desktop has no notification area.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowSystemMenuHint);
    m_titleMenu->AddEntry(kCommandAbout, QStringLiteral("关于 Kestrova(&A)..."));
    setWindowTitle(ToQString(kProductTitle));

    AddButton(kIdMin, QStringLiteral("Min"), skin::kButtonMin, QRect(636, 1, 19, 14), false)
        ->setFocusPolicy(Qt::NoFocus);
    m_buttons[kIdClose] = AddCloseButton(QRect(656, 1, 22, 14));
    AddButton(kIdLogo, QStringLiteral("Logo"), skin::kButtonLogo, QRect(449, 30, 223, 65), false)
        ->SetHandCursor(true);
    AddButton(kIdGeneral, QStringLiteral("General"), skin::kPageGeneral, QRect(26, 23, 72, 63),
              true)
        ->SetChosen(true);
    AddButton(kIdAbout, QStringLiteral("About"), skin::kPageAbout, QRect(109, 23, 72, 63), true);
    AddButton(kIdTabKestrova, QStringLiteral("Kestrova"), skin::kTabKestrova, QRect(12, 86, 83, 31),
              true)
        ->SetChosen(true);
    AddButton(kIdTabNetBox, QStringLiteral("NetBox"), skin::kTabNetBox, QRect(95, 86, 83, 31),
              true);
    CHoverButton* qelAbout = AddButton(kIdTabQelAbout, QStringLiteral("Qel About"), skin::kTabAbout,
                                       QRect(12, 86, 165, 31), true);
    qelAbout->SetChosen(true);
    qelAbout->hide();

    for (QWidget* pane :
         {static_cast<QWidget*>(m_paneKestrova), static_cast<QWidget*>(m_paneNetBox),
          static_cast<QWidget*>(m_paneAbout)}) {
        pane->setGeometry(kContentArea);
    }
    m_paneNetBox->hide();
    m_paneAbout->hide();

    connect(m_trayIcon, &CTrayIcon::MenuAboutToShow, this,
            [this](CImageMenu* menu) { FillTrayMenu(*menu); });
    connect(m_trayIcon, &CTrayIcon::Command, this, [this](int command) { OnCommand(command); });
    connect(m_trayIcon, &CTrayIcon::AreaChanged, this, &CDlgMain::OnTrayAreaChanged);
}

CDlgMain::~CDlgMain() = default;

CHoverButton* CDlgMain::AddButton(int id, const QString& text, const char* sheet,
                                  const QRect& geometry, bool chosenImages) {
    auto* button = ImageButton(this, id, sheet, text, geometry);
    if (chosenImages) button->SetChosenImages(CHoverButton::Images::ChosenFromSheet(sheet));
    connect(button, &CHoverButton::clicked, this, [this, id] { OnCommand(id); });
    m_buttons[id] = button;
    return button;
}

CHoverButton* CDlgMain::Button(int id) const {
    const auto found = m_buttons.find(id);
    return found == m_buttons.end() ? nullptr : found->second;
}

void CDlgMain::Run() {
    // Hidden to the notification area the window is no longer shown, but the program goes on.
    QApplication::setQuitOnLastWindowClosed(false);
    QEventLoop loop;
    m_loop = &loop;
    if (!m_silent) {
        show();
    } else if (!m_trayIcon->AddIcon(this, windowTitle(), windowIcon())) {
        // Without a notification area a hidden window could never be reached again, and a
        // second start is refused: show it.
        show();
    }
    loop.exec(QEventLoop::DialogExec);
    m_loop = nullptr;
    hide();
}

void CDlgMain::RequestClose() {
    // A second request while the close sequence asks its question is the same request.
    if (m_closing || !m_loop) return;
    m_closing = true;
    const QPointer<CDlgMain> self(this);
    const bool end = CKestrovaApp::RunCloseSequence(this);
    if (!self) return;
    m_closing = false;
    if (end && m_loop) m_loop->quit();
}

void CDlgMain::OnCommand(int command) {
    switch (command) {
        case kIdClose:
        case kCommandExit:
            RequestClose();
            return;
        case kIdMin:
            MinimiseToTray();
            return;
        case kIdLogo:
            m_shellOpen(u"" KESTROVA_WEB_SITE);
            return;
        case kIdGeneral:
            if (!m_generalPage) ShowGeneralPage();
            return;
        case kIdAbout:
            if (m_generalPage) ShowAboutPage();
            return;
        case kIdTabKestrova:
            if (!m_listTab) ChooseListTab(true);
            return;
        case kIdTabNetBox:
            if (m_listTab) ChooseListTab(false);
            return;
        case kIdTabQelAbout:
            return;  // the About page's only tab
        case kCommandAbout:
            ShowAboutBox();
            return;
        case kCommandShowMain:
            ShowFromTray();
            return;
        default:
            if (command >= kBoxCommandLow && command <= kBoxCommandHigh) OpenBoxFromTray(command);
            return;
    }
}

void CDlgMain::ShowGeneralPage() {
    Button(kIdGeneral)->SetChosen(true);
    Button(kIdAbout)->SetChosen(false);
    Button(kIdTabQelAbout)->hide();
    m_paneAbout->hide();
    Button(kIdTabKestrova)->show();
    Button(kIdTabNetBox)->show();
    m_paneKestrova->setVisible(m_listTab);
    m_paneNetBox->setVisible(!m_listTab);
    m_generalPage = true;
}

void CDlgMain::ShowAboutPage() {
    Button(kIdGeneral)->SetChosen(false);
    Button(kIdAbout)->SetChosen(true);
    Button(kIdTabQelAbout)->show();
    m_paneAbout->show();
    Button(kIdTabKestrova)->hide();
    Button(kIdTabNetBox)->hide();
    m_paneKestrova->hide();
    m_paneNetBox->hide();
    m_generalPage = false;
}

void CDlgMain::ChooseListTab(bool list) {
    m_paneKestrova->setVisible(list);
    m_paneNetBox->setVisible(!list);
    Button(kIdTabKestrova)->SetChosen(list);
    Button(kIdTabNetBox)->SetChosen(!list);
    m_listTab = list;
    m_generalPage = true;
}

void CDlgMain::MinimiseToTray() {
    if (m_trayIcon->AddIcon(this, windowTitle(), windowIcon())) {
        hide();
    } else {
        // No notification area (or it refused the icon): the task bar keeps the program
        // reachable.
        showMinimized();
    }
}

// A hidden window whose icon has lost its notification area could never be reached again (and a
// second start is refused): it waits on the task bar until the area is back.
void CDlgMain::OnTrayAreaChanged(bool available) {
    if (!available) {
        if (isVisible()) return;
        m_shownForLostArea = true;
        showMinimized();
        return;
    }
    if (!m_shownForLostArea) return;
    m_shownForLostArea = false;
    // Still minimised: back into the area; brought up by the user meanwhile: shown, as after
    // "显示主窗口".
    if (isMinimized()) {
        hide();
    } else {
        m_trayIcon->RemoveIcon();
    }
}

void CDlgMain::ShowFromTray() {
    m_shownForLostArea = false;
    m_trayIcon->RemoveIcon();
    m_silent = false;
    m_paneKestrova->RefreshList(true);
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void CDlgMain::FillTrayMenu(CImageMenu& menu) {
    menu.clear();
    menu.SetDefaultEntry(menu.AddEntry(kCommandShowMain, QStringLiteral("显示主窗口")));
    menu.addSeparator();
    m_trayCommandMap.clear();
    int command = kFirstBoxCommand;
    for (const SafeBox& box : g_catalogue.Boxes()) {
        const std::u16string text =
            box.mounted ? FormatText(u"%s (盘符: %c:\\)", box.name.c_str(), box.mountedLetter)
                        : FormatText(u"%s (关闭)", box.name.c_str());
        menu.AddEntry(command, ToQString(text),
                      box.mounted ? skin::kMenuBoxOpen : skin::kMenuBoxClosed);
        m_trayCommandMap[command] = box.name;
        ++command;
    }
    menu.addSeparator();
    menu.AddEntry(kCommandExit, QStringLiteral("退出程序"));
}

void CDlgMain::OpenBoxFromTray(int command) {
    const auto found = m_trayCommandMap.find(command);
    if (found == m_trayCommandMap.end()) return;
    // The list pane is rebuilt when the window is shown again.
    RunOpenLoop(this, found->second);
}

void CDlgMain::ShowAboutBox() {
    CDlgAbout about(this);
    about.exec();
}

void CDlgMain::OnEnter() {
    // Keyboard dismissal is not part of this window: Enter and Escape do nothing.
}

void CDlgMain::OnEscape() {}

void CDlgMain::OnCloseRequest() {
    RequestClose();
}

void CDlgMain::showEvent(QShowEvent* event) {
    CSkinDialog::showEvent(event);
    m_silent = false;
}

void CDlgMain::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::RightButton && point.y() >= 0 && point.y() < kTitleHeight) {
        OnCommand(m_titleMenu->Track(event->globalPosition().toPoint()));
        return;
    }
    CSkinDialog::mousePressEvent(event);
}
