#include "app/PaneAbout.h"

#include <QLabel>
#include <QPainter>

#include "skin/Controls.h"
#include "skin/SkinImages.h"
#include "skin/ToQString.h"

namespace {

const QColor kHeading(0, 120, 45);

// Both strings are UTF-16 literals converted with ToQString; the path is appended directly to the
// site prefix, so each one starts with "/".
struct AboutLink {
    const char16_t* text;
    const char16_t* path;
};

constexpr AboutLink kLinks[] = {
    {u"Morvane 官方网站", u"/"},
    {u"全免费文件保险箱问世", u"/kestrova/index.asp"},
    {u"Morvane 其他免费软件", u"/soft/index.asp"},
    {u"文件保险箱专用讨论区", u"/bbs/ShowForum.asp?ForumID=10"},
};

// The label is parented to pane, so Qt deletes it with the pane. A translucent background lets the
// painted skin show through. Only the size and weight of the inherited font change, and the colour
// goes in through the palette's WindowText role.
QLabel* AddText(QWidget* pane, const QRect& geometry, const QString& text, const QColor& colour,
                int pointSize, bool bold) {
    auto* label = new QLabel(text, pane);
    label->setGeometry(geometry);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

}  // namespace

CPaneAbout::CPaneAbout(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);

    AddText(this, QRect(230, 28, 400, 24), QStringLiteral("关于 Morvane"), kHeading, 12, true);
    AddText(this, QRect(230, 62, 400, 90),
            QStringLiteral("Morvane 专注于个人电脑上的数据安全,为家庭和办公用户提供简单、"
                           "可靠而且完全免费的小工具。文件保险箱把您的私密文件锁进加密的保险箱,"
                           "只有知道访问密码的人才能打开。"),
            kPaneText, 9, false);
    AddText(this, QRect(230, 128, 400, 20), QStringLiteral("更多信息与产品"), kHeading, 10, true);

    const QString site = QStringLiteral(KESTROVA_WEB_SITE);
    int id = kIdFirstLink;
    int y = 158;
    for (const AboutLink& entry : kLinks) {
        PaneLink<CLinkLabel>(this, id++, QRect(236, y, 250, 20), ToQString(entry.text),
                             site + ToQString(entry.path));
        y += 24;
    }
    AddText(this, QRect(230, 300, 400, 20), QStringLiteral("Copyright © Morvane. 保留所有权利。"),
            kPaneText, 8, false);
}

void CPaneAbout::SetShellOpen(const CLinkLabel::ShellOpenFunction& shellOpen) {
    for (CLinkLabel* link : findChildren<CLinkLabel*>()) link->SetShellOpen(shellOpen);
}

void CPaneAbout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintSkinImage(painter, skin::kPaneAbout, rect());
}
