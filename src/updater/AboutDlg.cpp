#include "updater/AboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "skin/SkinImages.h"

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle(QString::fromUtf8("关于文件保险箱更新程序"));
    setFixedSize(336, 110);

    auto* icon = new QLabel(this);
    icon->setPixmap(SkinPixmap(skin::kProgramIcon, QSize(32, 32)));
    icon->setGeometry(18, 18, 32, 32);

    auto* name = new QLabel(QString::fromUtf8("文件保险箱更新程序 V1.0"), this);
    name->setGeometry(66, 18, 170, 20);
    auto* maker = new QLabel(QStringLiteral("Copyright (C) 2008 Morvane"), this);
    maker->setGeometry(66, 44, 170, 20);

    auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
    ok->setObjectName(QString::number(kIdOkButton));
    ok->setGeometry(248, 18, 72, 26);
    ok->setDefault(true);
    // Clicking ends the dialog with kIdOkButton, the same number as the button's object name.
    // Escape and the frame's close button go through QDialog's reject instead.
    connect(ok, &QPushButton::clicked, this, [this] { done(kIdOkButton); });
}
