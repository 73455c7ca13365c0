/*
 * Builds a fixed-size skinned about dialog: a close button, the program icon, three lines of text
 * and an OK button that closes it through OnOK.
 */
#include "app/DlgAbout.h"

#include <QLabel>

#include "skin/Controls.h"
#include "skin/HoverButton.h"
#include "skin/SkinImages.h"

CDlgAbout::CDlgAbout(QWidget* owner)
    : CSkinDialog(owner, QSize(320, 147), skin::kAboutTitle, skin::kOpenBody) {
    setWindowTitle(QStringLiteral("关于Morvane文件保险箱"));
    AddCloseButton(QRect(296, 2, 22, 14));

    auto* icon = new QLabel(this);
    icon->setGeometry(22, 34, 40, 40);
    icon->setPixmap(SkinPixmap(skin::kProgramIcon, QSize(40, 40)));

    const QString lines[] = {QStringLiteral("Morvane文件保险箱 V1.2"),
                             QStringLiteral("Morvane 出品,全免费软件"),
                             QStringLiteral(KESTROVA_WEB_SITE)};
    for (int i = 0; i < 3; ++i) {
        auto* line = new QLabel(lines[i], this);
        // Lines sit 22 pixels apart from y 32, so the third spans 76 to 96, above the OK button at
        // 108; only the first is bold.
        line->setGeometry(76, 32 + 22 * i, 230, 20);
        if (i == 0) {
            QFont bold = line->font();
            bold.setBold(true);
            line->setFont(bold);
        }
    }

    auto* ok = ImageButton(this, kIdOkButton, skin::kButtonOk, QStringLiteral("确定"),
                           QRect(122, 108, 75, 25));
    connect(ok, &CHoverButton::clicked, this, [this] { OnOK(); });
}
