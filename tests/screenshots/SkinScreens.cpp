// The widget kit on one sheet (windows, panes, buttons in every state, icons, a menu), for
// looking at the images together.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>

#include <memory>

#include "Screenshots.h"
#include "platform/MessageBoxSeam.h"
#include "skin/FadeLabel.h"
#include "skin/HoverButton.h"
#include "skin/ImageMenu.h"
#include "skin/LinkLabel.h"
#include "skin/SkinDialog.h"
#include "skin/SkinImages.h"
#include "skin/SwitchLink.h"

namespace {

// Each detail label gets kText for its second and third colours, and each link gets kLink for all
// three, so a link shows one colour whatever state it is in.
const QColor kText(60, 60, 60);
const QColor kLink(0, 153, 51);

// Paints the named skin image over its whole rectangle on every repaint, and gives the sheet a
// pane background that buttons, lists and labels can be children of.
class ImageWidget : public QWidget {
public:
    // The geometry is fixed at construction, so children placed in this widget's coordinates line
    // up with the painted image from the first paint.
    ImageWidget(const QString& image, const QRect& geometry, QWidget* parent)
        : QWidget(parent), m_image(image) {
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        PaintSkinImage(painter, m_image, rect());
    }

private:
    QString m_image;
};

// The normal and chosen image sets both come from the one sheet name; chosen=true marks the
// selected page and tab buttons. The parent owns the button through Qt's parent chain, so the
// returned pointer needs no delete.
CHoverButton* Button(QWidget* parent, const QString& sheet, const QRect& geometry,
                     bool chosen = false) {
    auto* button = new CHoverButton(parent);
    button->SetImages(CHoverButton::Images::FromSheet(sheet));
    button->SetChosenImages(CHoverButton::Images::ChosenFromSheet(sheet));
    button->SetChosen(chosen);
    button->setGeometry(geometry);
    return button;
}

// Captions and values both use this one look: white first colour, no frame, shadowed text,
// left-aligned.
CFadeLabel* Detail(QWidget* pane, const QRect& geometry, const QString& text) {
    auto* label = new CFadeLabel(pane);
    label->setGeometry(geometry);
    label->SetColours(Qt::white, kText, kText);
    label->SetFrame(false);
    label->SetShadow(true);
    label->SetAlignment(Qt::AlignLeft);
    label->SetText(text);
    return label;
}

// Works for any link type that offers setText, SetColours, SetUnderline and Attach; it is used
// with CSwitchLink and CLinkLabel. Attach takes the geometry in place of setGeometry.
template <typename Link>
Link* AddLink(QWidget* pane, const QRect& geometry, const QString& text) {
    auto* link = new Link(pane);
    link->setText(text);
    link->SetColours(kLink, kLink, kLink);
    link->SetUnderline(false);
    link->Attach(geometry);
    return link;
}

// Builds the main window by hand from skin parts with fixed sample boxes, rather than from
// CDlgMain, so the sheet does not depend on the catalogue. The caller owns the returned top-level
// widget.
QWidget* MainWindow() {
    auto* window = new CSkinDialog(nullptr, QSize(680, 488), skin::kMainTitle, skin::kMainBody);
    // The two title-bar buttons take no focus, so neither shows a focus state in the picture.
    Button(window, skin::kButtonMin, QRect(636, 1, 19, 14))->setFocusPolicy(Qt::NoFocus);
    Button(window, skin::kButtonClose, QRect(656, 1, 22, 14))->setFocusPolicy(Qt::NoFocus);
    Button(window, skin::kButtonLogo, QRect(449, 30, 223, 65));
    Button(window, skin::kPageGeneral, QRect(26, 23, 72, 63), true);
    Button(window, skin::kPageAbout, QRect(109, 23, 72, 63));
    Button(window, skin::kTabKestrova, QRect(12, 86, 83, 31), true);
    Button(window, skin::kTabNetBox, QRect(95, 86, 83, 31));

    // Everything added to the pane below uses pane coordinates; the pane itself sits at (8, 115)
    // in the window.
    auto* pane = new ImageWidget(skin::kPaneKestrova, QRect(8, 115, 664, 346), window);
    Button(pane, skin::kButtonNew, QRect(310, 60, 70, 20));
    Button(pane, skin::kButtonAppend, QRect(310, 145, 70, 20));
    auto* list = new QListWidget(pane);
    list->setGeometry(15, 190, 365, 80);
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(40, 40));
    list->setFrameShape(QFrame::NoFrame);
    list->addItem(new QListWidgetItem(SkinIcon(skin::kBoxClosed), QStringLiteral("工作资料")));
    list->addItem(new QListWidgetItem(SkinIcon(skin::kBoxOpen), QStringLiteral("家庭照片")));
    list->addItem(new QListWidgetItem(SkinIcon(skin::kBoxClosed), QStringLiteral("合同")));
    // Row 1 is the open box, which matches the detail values written below it.
    list->setCurrentRow(1);
    const QString captions[] = {QStringLiteral("保险箱名:"), QStringLiteral("当前状态:"),
                                QStringLiteral("描述信息:")};
    const QString values[] = {QStringLiteral("家庭照片 (200 M)"),
                              QStringLiteral("打开  盘符: E:\\"),
                              QStringLiteral("2025 年以来的家庭照片 & 视频")};
    // Row i sits at y = 275 + 20 * i, so the rows fall at 275, 295 and 315, with the caption in a
    // 60 px column at x 15 and the value from x 80.
    for (int i = 0; i < 3; ++i) {
        Detail(pane, QRect(15, 275 + 20 * i, 60, 20), captions[i]);
        Detail(pane, QRect(80, 275 + 20 * i, 300, 20), values[i]);
    }
    Detail(pane, QRect(446, 49, 120, 15), QStringLiteral("程序启动方式"));
    Detail(pane, QRect(446, 69, 120, 15), QStringLiteral("自动升级功能开启"));
    Detail(pane, QRect(446, 89, 120, 15), QStringLiteral("设置默认保存路径"));
    Detail(pane, QRect(446, 145, 150, 20), QStringLiteral("当前程序版本: V 1.3.0.0"));
    AddLink<CSwitchLink>(pane, QRect(590, 50, 120, 15), QStringLiteral("手工启动"));
    AddLink<CSwitchLink>(pane, QRect(590, 70, 120, 15), QStringLiteral("升级设置"));
    AddLink<CSwitchLink>(pane, QRect(590, 90, 120, 15), QStringLiteral("系统设置"));
    const QString links[] = {
        QStringLiteral("全免费文件保险箱问世"), QStringLiteral("文件保险箱使用指南"),
        QStringLiteral("文件保险箱默认保存路径说明"), QStringLiteral("文件保险箱专用讨论区")};
    // The four links are stacked 20 px apart, at y 210, 230, 250 and 270.
    for (int i = 0; i < 4; ++i)
        AddLink<CLinkLabel>(pane, QRect(446, 210 + 20 * i, 250, 20), links[i]);
    AddLink<CLinkLabel>(pane, QRect(590, 300, 100, 20), QStringLiteral("了解更多 >>"));
    return window;
}

// closeX places the 22 px close button near the right edge: with a width of 450 and closeX 426 it
// ends at 448, and with a width of 320 and closeX 296 it ends at 318.
QWidget* Dialog(QSize size, const char* title, const char* body, int closeX) {
    auto* dialog = new CSkinDialog(nullptr, size, title, body);
    dialog->AddCloseButton(QRect(closeX, 2, 22, 14));
    return dialog;
}

// Processing pending events lets the show and layout take effect before the grab; unlike
// Photograph, there is no 50 ms wait.
QImage Grab(QWidget* widget) {
    widget->show();
    QApplication::processEvents();
    return widget->grab().toImage();
}

// Each part is grabbed on its own and drawn at a fixed spot on a 1400x1060 canvas. The unique_ptrs
// own the top-level widgets and delete them when the function returns.
QImage SkinKitSheet() {
    QImage sheet(1400, 1060, QImage::Format_RGB32);
    sheet.fill(QColor(226, 232, 228));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);

    const std::unique_ptr<QWidget> mainWindow(MainWindow());
    painter.drawImage(20, 20, Grab(mainWindow.get()));

    const std::unique_ptr<QWidget> newDialogOwner(
        Dialog(QSize(450, 396), skin::kDialogTitle, skin::kNewBody, 426));
    QWidget* newDialog = newDialogOwner.get();
    // Fields 2 and 4 become combo boxes, each holding its text as its only item; the rest are line
    // edits, and 5 to 7 are left empty.
    const QRect fields[] = {{112, 99, 100, 21},  {296, 99, 60, 21},   {360, 99, 55, 21},
                            {112, 124, 244, 21}, {112, 149, 100, 21}, {112, 174, 303, 38},
                            {112, 240, 244, 21}, {112, 265, 244, 21}};
    const QString texts[] = {QStringLiteral("工作资料"),
                             QStringLiteral("200"),
                             QStringLiteral("M"),
                             QStringLiteral("D:\\Qel Kestrova\\工作资料.kva"),
                             QStringLiteral("自动分配"),
                             QString(),
                             QString(),
                             QString()};
    for (int i = 0; i < 8; ++i) {
        // The cast gives both branches of the conditional the same QWidget* type.
        QWidget* field = i == 2 || i == 4 ? static_cast<QWidget*>(new QComboBox(newDialog))
                                          : new QLineEdit(texts[i], newDialog);
        if (auto* combo = qobject_cast<QComboBox*>(field)) combo->addItem(texts[i]);
        field->setGeometry(fields[i]);
    }
    auto* progress = new QProgressBar(newDialog);
    progress->setGeometry(20, 305, 410, 16);
    progress->setValue(40);
    auto* status = new CFadeLabel(newDialog);
    status->setGeometry(20, 323, 410, 15);
    status->SetText(QStringLiteral("正在创建保险箱文件..."));
    Button(newDialog, skin::kButtonBrowse, QRect(360, 124, 55, 21));
    Button(newDialog, skin::kButtonOk, QRect(122, 355, 75, 25));
    Button(newDialog, skin::kButtonCancel, QRect(250, 355, 75, 25));
    painter.drawImage(720, 20, Grab(newDialog));

    const std::unique_ptr<QWidget> openDialogOwner(
        Dialog(QSize(320, 147), skin::kOpenTitle, skin::kOpenBody, 296));
    QWidget* openDialog = openDialogOwner.get();
    auto* name = new QLabel(QStringLiteral("保险箱名:    工作资料"), openDialog);
    name->setGeometry(25, 45, 270, 20);
    auto* password = new QLabel(QStringLiteral("访问密码:"), openDialog);
    password->setGeometry(25, 75, 80, 20);
    auto* passwordEdit = new QLineEdit(openDialog);
    passwordEdit->setGeometry(105, 70, 190, 22);
    Button(openDialog, skin::kButtonOk, QRect(65, 108, 75, 25));
    Button(openDialog, skin::kButtonCancel, QRect(180, 108, 75, 25));
    painter.drawImage(720, 436, Grab(openDialog));

    // Every button of the sheets in its states, and the icons.
    int y = 600;
    const char* sheets[] = {skin::kButtonOk, skin::kButtonCancel, skin::kButtonBrowse,
                            skin::kButtonNew, skin::kButtonAppend};
    const char* states[] = {"-normal", "-pressed", "-focused", "-disabled"};
    for (const char* button : sheets) {
        for (int i = 0; i < 4; ++i) {
            const QPixmap image = SkinPixmap(QString(button) + states[i]);
            painter.drawPixmap(1080 + i * 80, 440 + (y - 600), image);
        }
        y += 32;
    }
    const char* tabs[] = {skin::kPageGeneral, skin::kPageAbout};
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < 4; ++i) {
            // The tab rows reuse the first three state suffixes and show "-chosen" in the fourth
            // column, at y 610 and 680, with columns 78 px apart.
            const char* state = i == 3 ? "-chosen" : states[i];
            painter.drawPixmap(1080 + i * 78, 610 + t * 70, SkinPixmap(QString(tabs[t]) + state));
        }
    }
    // x runs on across both icon rows: the 40 px icons go at 1080 and 1130, the 16 px ones at
    // 1180, 1206 and 1232, and the program icon at 1262.
    int x = 1080;
    for (const char* icon : {skin::kBoxClosed, skin::kBoxOpen}) {
        painter.drawPixmap(x, 760, SkinPixmap(icon, QSize(40, 40)));
        x += 50;
    }
    for (const char* icon : {skin::kMenuBoxClosed, skin::kMenuBoxOpen, skin::kMenuProperties}) {
        painter.drawPixmap(x, 772, SkinPixmap(icon, QSize(16, 16)));
        x += 26;
    }
    painter.drawPixmap(x + 4, 752, SkinPixmap(skin::kProgramIcon, QSize(48, 48)));

    constexpr int kShow = 32772, kExit = 32782, kFirstBox = 1126;
    CImageMenu menu;
    // SetDefaultEntry takes what AddEntry returns for the first entry; the box entries get
    // kFirstBox and kFirstBox + 1.
    menu.SetDefaultEntry(menu.AddEntry(kShow, QStringLiteral("显示主窗口")));
    menu.addSeparator();
    menu.AddEntry(kFirstBox, QStringLiteral("工作资料 (关闭)"), skin::kMenuBoxClosed);
    menu.AddEntry(kFirstBox + 1, QStringLiteral("家庭照片 (盘符: E:\\)"), skin::kMenuBoxOpen);
    menu.addSeparator();
    menu.AddEntry(kExit, QStringLiteral("退出程序"));
    menu.adjustSize();
    painter.drawImage(1080, 820, Grab(&menu));

    // The two panes sit side by side in a 1340 px holder, and only its left 1040 px are copied, so
    // the about pane shows 364 of its 664 px.
    QWidget panes;
    panes.resize(1340, 346);
    new ImageWidget(skin::kPaneNetBox, QRect(0, 0, 664, 346), &panes);
    new ImageWidget(skin::kPaneAbout, QRect(676, 0, 664, 346), &panes);
    painter.drawImage(20, 528 + 170, Grab(&panes).copy(0, 0, 1040, 346));
    // Painting ends before the sheet is returned.
    painter.end();
    return sheet;
}

// The function itself serves as the render, so the sheet is rebuilt on each run.
const CScreenshot kSkinKit("skin-kit", SkinKitSheet);

const CScreenshot kMessageBoxError("msgbox-error", [] {
    // With the default afterMs of 0, the box is photographed as soon as it comes up, then closed
    // as cancelled.
    return PhotographModal([] {
        XMessageBox(nullptr, u"文件保险箱已经有一个实例启动了\n无法运行第二个实例", kProductTitle,
                    kMbIconError);
    });
});

// The update question as it counts down: the default button reads "Yes = 4".
const CScreenshot kMessageBoxCountdown("msgbox-countdown", [] {
    // The 2300 ms delay sets which point of the countdown the picture catches.
    return PhotographModal(
        [] {
            const XMessageBoxParams params{5};
            XMessageBox(nullptr, u"程序检测到文件保险箱有新版本存在,是否下载最新版本?",
                        kProductTitle, kMbYesNo, &params);
        },
        2300);
});

}  // namespace
