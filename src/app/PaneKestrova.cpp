/*
 * Shows the catalogue's safe boxes as an icon list, the selected box's details in fading labels,
 * and a settings column with switches and help links. Every action reads the first selected item's
 * name, looks it up in g_catalogue, then calls RefreshList. RefreshList rebuilds all items from
 * the catalogue with signals blocked and redraws the details once. The context menu, the New and
 * Append buttons and double clicks all feed the same action methods. The start-mode switch writes
 * the autostart value first, and only then changes, saves and shows the catalogue's flag.
 */
#include "app/PaneKestrova.h"

#include <QContextMenuEvent>
#include <QListWidget>
#include <QPainter>
#include <QSignalBlocker>

#include "app/Autostart.h"
#include "app/OpenLoop.h"
#include "dialogs/BoxDialogs.h"
#include "engine/ContainerFile.h"
#include "engine/Reg.h"
#include "engine/SafeBoxCatalogue.h"
#include "log/ICLog.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/MessageBoxSeam.h"
#include "platform/WinError.h"
#include "skin/Controls.h"
#include "skin/FadeLabel.h"
#include "skin/HoverButton.h"
#include "skin/ImageMenu.h"
#include "skin/LinkLabel.h"
#include "skin/MessageBoxes.h"
#include "skin/SkinImages.h"
#include "skin/SwitchLink.h"
#include "skin/ToQString.h"

namespace {

// Fade argument for the value and settings labels; captions are always given 0, as RestartFades
// shows.
constexpr int kValueFade = 100;
// Stored under kImageRole on each item and chosen from the box's mounted flag in RefreshList.
constexpr int kImageClosed = 0;
constexpr int kImageOpen = 1;
constexpr int kListImageSize = 40;

// The geometry is in pane coordinates, and the path is appended to the site prefix to form the
// link's target.
struct Link {
    int id;
    const char* text;
    QRect geometry;
    const char* path;
};

// The first four links sit in one column at x 446, 20 pixels apart from y 210; the last stands
// alone at (590, 300).
const Link kHelpLinks[] = {
    {CPaneKestrova::kIdLinkIntroduction,
     "全免费文件保险箱问世",
     {446, 210, 250, 20},
     "/kestrova/index.asp"},
    {CPaneKestrova::kIdLinkGuide, "文件保险箱使用指南", {446, 230, 250, 20}, "/kestrova/help.asp"},
    {CPaneKestrova::kIdLinkDefaultPath,
     "文件保险箱默认保存路径说明",
     {446, 250, 250, 20},
     "/kestrova/help2.asp"},
    {CPaneKestrova::kIdLinkForum,
     "文件保险箱专用讨论区",
     {446, 270, 250, 20},
     "/bbs/ShowForum.asp?ForumID=10"},
    {CPaneKestrova::kIdLinkMore, "了解更多 >>", {590, 300, 100, 20}, "/"},
};

// The Run key already holds the new mode; a catalogue that cannot be written keeps the flag
// for this run only, which the log records for whoever wonders at the next start.
void SaveStartMode() {
    // Only logged: the in-memory flag and the label already show the new mode whatever Save
    // returns.
    if (!g_catalogue.Save())
        g_log.Log(KESTROVA_SOURCE, __LINE__, kLogLevelWarning, u"保存开机启动方式失败");
}

}  // namespace

CPaneKestrova::CPaneKestrova(QWidget* parent) : QWidget(parent), m_list(new QListWidget(this)) {
    setFixedSize(kWidth, kHeight);

    // The list's control id is kept as its object name.
    m_list->setObjectName(QString::number(kIdList));
    m_list->setGeometry(15, 190, 365, 80);
    m_list->setViewMode(QListView::IconMode);
    m_list->setFlow(QListView::LeftToRight);
    m_list->setWrapping(true);
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setIconSize(QSize(kListImageSize, kListImageSize));
    // Room for the image and a name of four Chinese characters below it.
    m_list->setGridSize(QSize(76, 62));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    // The menu goes where the event says the click was: the window's own idea of its position
    // may still be the origin until the window manager's first configure reaches it.
    m_list->installEventFilter(this);
    // Context-menu events can reach either the list or its viewport, so both are filtered, and
    // eventFilter consumes them.
    m_list->viewport()->installEventFilter(this);
    // The selection stays visible while another control has the focus.
    QPalette colours = m_list->palette();
    // Copies the active highlight colours into the inactive group for both roles.
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    }
    m_list->setPalette(colours);
    // RefreshList blocks this signal during a rebuild and calls ShowDetails itself afterwards.
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CPaneKestrova::ShowDetails);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OpenSelected(); });

    auto* newButton =
        ImageButton(this, kIdNew, skin::kButtonNew, QStringLiteral("新建"), QRect(310, 60, 70, 20));
    auto* appendButton = ImageButton(this, kIdAppend, skin::kButtonAppend, QStringLiteral("追加"),
                                     QRect(310, 145, 70, 20));
    connect(newButton, &CHoverButton::clicked, this, [this] { NewBox(); });
    connect(appendButton, &CHoverButton::clicked, this, [this] { AppendBox(); });

    // RestartFades walks all three entries, so each must be set here.
    m_captions[0] =
        PaneLabel(this, kIdNameCaption, QRect(15, 275, 60, 20), QStringLiteral("保险箱名:"), 0);
    m_captions[1] =
        PaneLabel(this, kIdStateCaption, QRect(15, 295, 60, 20), QStringLiteral("当前状态:"), 0);
    m_captions[2] = PaneLabel(this, kIdDescriptionCaption, QRect(15, 315, 60, 20),
                              QStringLiteral("描述信息:"), 0);
    m_nameValue = PaneLabel(this, kIdNameValue, QRect(80, 275, 300, 20), QString(), kValueFade);
    m_stateValue = PaneLabel(this, kIdStateValue, QRect(80, 295, 300, 20), QString(), kValueFade);
    m_descriptionValue =
        PaneLabel(this, kIdDescriptionValue, QRect(80, 315, 300, 20), QString(), kValueFade);

    // The settings area comes first; RefreshList ends in ShowDetails, which needs the value labels
    // created just above.
    AddSettingsArea();
    RefreshList(false);
}

void CPaneKestrova::AddSettingsArea() {
    m_startModeLabel = PaneLabel(this, kIdStartModeLabel, QRect(446, 49, 120, 15),
                                 QStringLiteral("程序启动方式"), kValueFade);
    m_upgradeLabel = PaneLabel(this, kIdUpgradeLabel, QRect(446, 69, 120, 15),
                               QStringLiteral("自动升级功能开启"), kValueFade);
    PaneLabel(this, kIdDefaultPathLabel, QRect(446, 89, 120, 15),
              QStringLiteral("设置默认保存路径"), kValueFade);
    PaneLabel(this, kIdVersion, QRect(446, 145, 150, 20), QStringLiteral("当前程序版本: V 1.3.0.0"),
              kValueFade);

    // The same test ShowStartMode uses, so the switch's first text matches what a toggle later
    // shows.
    const QString startMode =
        g_catalogue.LoadOnStart() != 0 ? QStringLiteral("开机启动") : QStringLiteral("手工启动");
    m_startModeSwitch = PaneLink<CSwitchLink>(this, kIdStartModeSwitch, QRect(590, 50, 120, 15),
                                              startMode, QString());
    auto* upgrade = PaneLink<CSwitchLink>(this, kIdUpgradeSwitch, QRect(590, 70, 120, 15),
                                          QStringLiteral("升级设置"), QString());
    auto* defaultPath = PaneLink<CSwitchLink>(this, kIdDefaultPathSwitch, QRect(590, 90, 120, 15),
                                              QStringLiteral("系统设置"), QString());
    // All three switches go to RunSwitch, which tells them apart by control id.
    for (CSwitchLink* link : {m_startModeSwitch, upgrade, defaultPath})
        connect(link, &CSwitchLink::Activated, this, &CPaneKestrova::RunSwitch);

    const QString site = QStringLiteral(KESTROVA_WEB_SITE);
    for (const Link& link : kHelpLinks) {
        PaneLink<CLinkLabel>(this, link.id, link.geometry, QString::fromUtf8(link.text),
                             site + QString::fromUtf8(link.path));
    }
}

// The selection is remembered by row index, not by name: if the catalogue's order changed, the
// same row now holds another box. Example: row 2 was selected and the catalogue now holds two
// boxes; 2 < 2 fails, nothing is selected, and the details come out empty.
void CPaneKestrova::RefreshList(bool keep) {
    int selected = -1;
    if (keep && !m_list->selectedItems().isEmpty())
        selected = m_list->row(m_list->selectedItems().first());
    {
        // clear and setCurrentRow would each emit itemSelectionChanged and run ShowDetails
        // mid-rebuild. The blocker's scope ends before the single ShowDetails call below.
        const QSignalBlocker quiet(m_list);
        m_list->clear();
        for (const SafeBox& box : g_catalogue.Boxes()) {
            const int image = box.mounted != 0 ? kImageOpen : kImageClosed;
            auto* item = new QListWidgetItem(
                SkinIcon(image == kImageOpen ? skin::kBoxOpen : skin::kBoxClosed),
                ToQString(box.name), m_list);
            item->setData(kImageRole, image);
        }
        // In single-selection mode this selects exactly that row.
        if (selected >= 0 && selected < m_list->count()) m_list->setCurrentRow(selected);
    }
    ShowDetails();
}

// Without a selection, or when the name is no longer in the catalogue, all three labels are set to
// empty text.
void CPaneKestrova::ShowDetails() {
    QString name;
    QString state;
    QString description;
    SafeBox box;
    if (SelectedBox(box)) {
        // sizeMB is cast to int for %d; a box "A" of 50 gives "A (50 M)".
        name = ToQString(FormatText(u"%s (%d M)", box.name.c_str(), int(box.sizeMB)));
        // A box mounted at E gives the drive as "E:\" after the open state text.
        state = box.mounted != 0 ? ToQString(FormatText(u"打开  盘符: %c:\\", box.mountedLetter))
                                 : QStringLiteral("关闭");
        description = ToQString(box.description);
    }
    // Called even with empty strings, so a cleared selection also clears the labels.
    m_nameValue->SetText(name, QString(), kValueFade);
    m_stateValue->SetText(state, QString(), kValueFade);
    m_descriptionValue->SetText(description, QString(), kValueFade);
}

void CPaneKestrova::RestartFades() {
    // Texts stay unchanged; captions and the two settings labels restart with fade 0, the values
    // with kValueFade.
    for (CFadeLabel* caption : m_captions) caption->SetText(caption->Text(), QString(), 0);
    for (CFadeLabel* label : {m_startModeLabel, m_upgradeLabel})
        label->SetText(label->Text(), QString(), 0);
    for (CFadeLabel* value : {m_nameValue, m_stateValue, m_descriptionValue})
        value->SetText(value->Text(), QString(), kValueFade);
}

// The copy in box is the catalogue's current record for the displayed name, not anything cached in
// the list item; returns false when nothing is selected or Find fails.
bool CPaneKestrova::SelectedBox(SafeBox& box) const {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty()) return false;
    return g_catalogue.Find(selected.first()->text().toStdU16String(), box);
}

void CPaneKestrova::OpenSelected() {
    SafeBox box;
    if (!SelectedBox(box)) return;
    RunOpenLoop(this, box.name);
    // Refreshed whatever the open loop did, so the icon and the state line follow the mount.
    RefreshList(true);
}

void CPaneKestrova::CloseSelected() {
    SafeBox box;
    if (!SelectedBox(box)) return;
    // An invalid box is refused before its mounted flag is even looked at.
    if (box.valid == 0) {
        ShowError(this, u"当前保险箱处于无效状态,无法关闭!");
        return;
    }
    if (box.mounted == 0) return;
    bool inUse = false;
    // First try without force; CloseBox reports through inUse whether the box was busy.
    bool closed = g_catalogue.CloseBox(box.name, false, inUse);
    // Only a busy box leads to the question. A No answer leaves closed false, so the error
    // follows.
    if (!closed && inUse) {
        if (Ask(this,
                u"当前保险箱正处于使用中,是否强行关闭?\n注意: 强行关闭可能导致部分数据损失。") ==
            kIdYes) {
            closed = g_catalogue.CloseBox(box.name, true, inUse);
        }
        if (!closed) {
            ShowError(this, u"保险箱关闭失败!");
            return;
        }
    }
    // A close that failed for another reason shows through the state the catalogue reports.
    RefreshList(true);
}

void CPaneKestrova::ShowProperties() {
    SafeBox box;
    // Open boxes are skipped here as well as in the menu, because RunMenuCommand can call this for
    // any selection.
    if (!SelectedBox(box) || box.mounted != 0) return;
    RunPropertyDialog(this, box);
    RefreshList(true);
}

void CPaneKestrova::UnloadSelected() {
    SafeBox box;
    if (!SelectedBox(box) || box.mounted != 0) return;
    if (Ask(this,
            u"是否确认要卸载当前保险箱?\n提示: 卸载保险箱并不会删除保险箱文件\n"
            u"      之后也可以用追加保险箱的方式将已经卸载的保险箱重新载入。") != kIdYes) {
        return;
    }
    // The row is gone, so the selection is not kept; on failure the list is left as it was.
    if (g_catalogue.Remove(box.name)) RefreshList(false);
}

void CPaneKestrova::DeleteSelected() {
    SafeBox box;
    if (!SelectedBox(box) || box.mounted != 0) return;
    if (Ask(this,
            u"是否确认要删除当前保险箱?\n注意: 保险箱文件将会被删除,保险箱内的所有资料都将丢失") !=
        kIdYes) {
        return;
    }
    if (Ask(this, u"请再次确认删除动作") != kIdYes) return;
    // A failed removal stops here, before any file is touched and without a refresh.
    if (!g_catalogue.Remove(box.name)) return;
    // The box has left the catalogue either way; a file that is no longer recognisably the box's
    // container (another file put in its place, a linked folder on the way) stays, and the
    // person hears of it, since they asked for it to go.
    if (!DeleteContainerFile(box.path) && FileExists(box.path)) TellContainerKept(box);
    RefreshList(false);
}

void CPaneKestrova::TellContainerKept(const SafeBox& box) {
    // A file still recognised as a container means the removal itself failed. Otherwise the file
    // at that path is no longer a container and was left in place.
    if (IsKestrovaContainer(box.path)) {
        g_log.Log(KESTROVA_SOURCE, __LINE__, kLogLevelWarning,
                  u"The container %s of the deleted box %s could not be removed", box.path.c_str(),
                  box.name.c_str());
        ShowError(this, FormatText(u"保险箱文件删除失败,文件已保留:\n%s", box.path.c_str()));
        return;
    }
    g_log.Log(KESTROVA_SOURCE, __LINE__, kLogLevelWarning,
              u"The file %s of the deleted box %s was kept: it is no recognisable container "
              u"reached without a link",
              box.path.c_str(), box.name.c_str());
    ShowError(this, FormatText(u"保险箱文件已保留,没有删除:\n%s\n"
                               u"该文件已不是可识别的Morvane保险箱文件。",
                               box.path.c_str()));
}

void CPaneKestrova::ChangeSelectedPassword() {
    SafeBox box;
    if (!SelectedBox(box) || box.mounted != 0) return;
    RunChangePasswordDialog(this, box);
    RefreshList(true);
}

void CPaneKestrova::NewBox() {
    if (RunNewDialog(this)) RefreshList(false);
}

void CPaneKestrova::AppendBox() {
    if (RunAppendDialog(this)) RefreshList(false);
}

// An open box enables only Close; a closed box enables every entry except Close. The menu has this
// as its Qt parent but is owned by the returned pointer.
std::unique_ptr<CImageMenu> CPaneKestrova::BuildContextMenu() {
    SafeBox box;
    if (!SelectedBox(box)) return nullptr;
    auto menu = std::make_unique<CImageMenu>(this);
    const bool open = box.mounted != 0;
    menu->AddEntry(kCommandOpen, QStringLiteral("打开保险箱"))->setEnabled(!open);
    menu->AddEntry(kCommandClose, QStringLiteral("关闭保险箱"))->setEnabled(open);
    menu->addSeparator();
    menu->AddEntry(kCommandProperties, QStringLiteral("保险箱属性"), skin::kMenuProperties)
        ->setEnabled(!open);
    menu->addSeparator();
    menu->AddEntry(kCommandUnload, QStringLiteral("卸载保险箱"))->setEnabled(!open);
    menu->AddEntry(kCommandDelete, QStringLiteral("删除保险箱"))->setEnabled(!open);
    menu->addSeparator();
    menu->AddEntry(kCommandChangePassword, QStringLiteral("修改密码"))->setEnabled(!open);
    return menu;
}

bool CPaneKestrova::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ContextMenu &&
        (watched == m_list || watched == m_list->viewport())) {
        // Uses the event's global position, as the constructor explains; returning true stops the
        // list's own handling.
        ShowContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CPaneKestrova::ShowContextMenu(const QPoint& position) {
    // The menu is destroyed when this returns, after its chosen command has run.
    const std::unique_ptr<CImageMenu> menu = BuildContextMenu();
    if (!menu) return;
    RunMenuCommand(menu->Track(position));
}

void CPaneKestrova::RunMenuCommand(int command) {
    switch (command) {
        case kCommandOpen:
            OpenSelected();
            break;
        case kCommandClose:
            CloseSelected();
            break;
        case kCommandProperties:
            ShowProperties();
            break;
        case kCommandUnload:
            UnloadSelected();
            break;
        case kCommandDelete:
            DeleteSelected();
            break;
        case kCommandChangePassword:
            ChangeSelectedPassword();
            break;
        // Any value that is not one of the six commands is ignored.
        default:
            break;
    }
}

void CPaneKestrova::RunSwitch(int controlId) {
    switch (controlId) {
        case kIdStartModeSwitch:
            ToggleAutostart();
            break;
        case kIdDefaultPathSwitch:
            RunSetPathDialog(this);
            break;
        default:  // the upgrade switch does nothing
            break;
    }
}

void CPaneKestrova::ToggleAutostart() {
    // The registry is written before the flag changes. If it throws, the method returns early, so
    // the catalogue, the label and the saved file all keep the old mode.
    if (g_catalogue.LoadOnStart() != 0) {
        if (Ask(this, u"确认要取消开机时程序的自动加载?") != kIdYes) return;
        try {
            SetAutostartValue(false);
        } catch (const CReg::CRegException& failure) {
            // The format takes the code twice: once as a hex number, and once through its system
            // text in ShowAutostartFailure.
            ShowAutostartFailure(u"取消开机自动加载失败!\nErrCode=0x%08X(%s)",
                                 failure.GetErrorCode());
            return;
        }
        g_catalogue.SetLoadOnStart(0);
        SaveStartMode();
        ShowStartMode();
        ShowInformation(this, u"取消开机自动加载成功!\n下次系统启动时,本程序将不会再自动启动。");
        return;
    }
    if (Ask(this, u"确认要设置为开机时自动启动本程序?") != kIdYes) return;
    try {
        SetAutostartValue(true);
    } catch (const CReg::CRegException& failure) {
        ShowAutostartFailure(u"设置开机自动加载失败!\nErrCode=0x%08X(%s)", failure.GetErrorCode());
        return;
    }
    g_catalogue.SetLoadOnStart(1);
    SaveStartMode();
    ShowStartMode();
    ShowInformation(this, u"开机自动加载设置成功!\n下次系统启动时,本程序会自动启动。");
}

void CPaneKestrova::ShowStartMode() {
    // Re-setting the same text restarts the label's fade.
    m_startModeLabel->SetText(m_startModeLabel->Text(), QString(), kValueFade);
    m_startModeSwitch->hide();
    // The text comes from the flag just set. SizeToText fits the switch to it between hide and
    // show.
    m_startModeSwitch->setText(g_catalogue.LoadOnStart() != 0 ? QStringLiteral("开机启动")
                                                              : QStringLiteral("手工启动"));
    m_startModeSwitch->SizeToText();
    m_startModeSwitch->show();
}

void CPaneKestrova::ShowAutostartFailure(const char16_t* format, uint32_t errorCode) {
    // errorCode fills %08X, and its system text fills %s.
    ShowError(this, FormatText(format, errorCode, SystemErrorText(errorCode).c_str()));
}

void CPaneKestrova::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs after the base handler on every showing, so the labels fade in again each time the pane
    // appears.
    RestartFades();
}

void CPaneKestrova::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintSkinImage(painter, skin::kPaneKestrova, rect());
}
