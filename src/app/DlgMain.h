#pragma once

#include <QEventLoop>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "skin/SkinDialog.h"

class CHoverButton;
class CImageMenu;
class CPaneAbout;
class CPaneKestrova;
class CPaneNetBox;
class CTrayIcon;

// The main window: 680 × 488, frameless, drawn from the skin's images; two page buttons, the tabs
// of each page and one content area at (8, 115) showing one of three panes. Start-up runs it
// (Run) until the close sequence agrees to end the run; hiding to the notification area does not
// end it. The main window owns the tray icon and handles the tray menu's commands.
class CDlgMain final : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 680;
    static constexpr int kHeight = 488;

    // Control ids and commands.
    static constexpr int kIdClose = 1000;
    static constexpr int kIdMin = 1001;
    static constexpr int kIdLogo = 1002;
    static constexpr int kIdGeneral = 1003;
    static constexpr int kIdAbout = 1004;
    static constexpr int kIdTabKestrova = 1005;
    static constexpr int kIdTabNetBox = 1006;
    static constexpr int kIdTabQelAbout = 1007;
    static constexpr int kCommandAbout = 16;
    static constexpr int kCommandShowMain = 32772;
    static constexpr int kCommandExit = 32782;
    static constexpr int kFirstBoxCommand = 1126;
    static constexpr int kBoxCommandLow = 1124;
    static constexpr int kBoxCommandHigh = 1224;

    using ShellOpenFunction = std::function<uint32_t(std::u16string_view target)>;

    explicit CDlgMain(bool silent, QWidget* parent = nullptr);
    ~CDlgMain() override;

    // Shows the window (or, with the silent flag, only the tray icon) and runs until the close
    // sequence ends the run.
    void Run();
    bool IsRunning() const { return m_loop != nullptr; }

    // The close request of the close button, the tray's exit entry and the update check: runs
    // the close sequence and ends the run when it agrees.
    void RequestClose();

    // A command of the window's buttons, its title menu or the tray menu.
    void OnCommand(int command);

    // Refills the tray menu and TrayCommandMap from the catalogue.
    void FillTrayMenu(CImageMenu& menu);
    const std::map<int, std::u16string>& TrayCommandMap() const { return m_trayCommandMap; }

    // The menu of a right click in the title strip (in place of the system menu a frameless
    // window lacks): "关于 Kestrova(&A)...".
    CImageMenu* TitleMenu() const { return m_titleMenu; }
    void ShowAboutBox();

    bool GeneralPage() const { return m_generalPage; }
    bool ListTab() const { return m_listTab; }
    bool IsSilent() const { return m_silent; }

    CPaneKestrova* PaneKestrova() const { return m_paneKestrova; }
    CPaneNetBox* PaneNetBox() const { return m_paneNetBox; }
    CPaneAbout* PaneAbout() const { return m_paneAbout; }
    CTrayIcon* TrayIcon() const { return m_trayIcon; }
    CHoverButton* Button(int id) const;

    // The shell's open behind the logo, for tests.
    void SetShellOpen(ShellOpenFunction shellOpen) { m_shellOpen = std::move(shellOpen); }

protected:
    void OnEnter() override;
    void OnEscape() override;
    void OnCloseRequest() override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CHoverButton* AddButton(int id, const QString& text, const char* sheet, const QRect& geometry,
                            bool chosenImages);
    void ShowGeneralPage();
    void ShowAboutPage();
    void ChooseListTab(bool list);
    void MinimiseToTray();
    void ShowFromTray();
    void OpenBoxFromTray(int command);
    void OnTrayAreaChanged(bool available);

    bool m_silent;
    bool m_generalPage = true;
    bool m_listTab = true;
    bool m_closing = false;
    bool m_shownForLostArea = false;  // on the task bar while the notification area is gone
    QEventLoop* m_loop = nullptr;
    std::map<int, std::u16string> m_trayCommandMap;
    std::map<int, CHoverButton*> m_buttons;
    CPaneKestrova* m_paneKestrova;
    CPaneNetBox* m_paneNetBox;
    CPaneAbout* m_paneAbout;
    CTrayIcon* m_trayIcon;
    CImageMenu* m_titleMenu;
    ShellOpenFunction m_shellOpen;
};
