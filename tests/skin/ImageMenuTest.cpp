#include "skin/ImageMenu.h"

#include <QtTest>

#include "skin/SkinImages.h"

class ImageMenuTest : public QObject {
    Q_OBJECT
private slots:
    // Built the way the tray menu is: entries inserted between the separators by position.
    void entriesKeepCommandsImagesAndTheirPlace() {
        CImageMenu menu;
        QAction* show = menu.AddEntry(32772, QStringLiteral("显示主窗口"));
        menu.SetDefaultEntry(show);
        menu.addSeparator();
        menu.addSeparator();
        menu.AddEntry(32782, QStringLiteral("退出程序"));
        menu.InsertEntry(2, 1126, QStringLiteral("工作资料 (关闭)"), skin::kMenuBoxClosed);
        menu.InsertEntry(3, 1127, QStringLiteral("照片 (盘符: E:\\)"), skin::kMenuBoxOpen);

        const QList<QAction*> entries = menu.actions();
        QCOMPARE(entries.size(), 6);
        QCOMPARE(CImageMenu::CommandOf(entries[2]), 1126);
        QCOMPARE(CImageMenu::CommandOf(entries[3]), 1127);
        QVERIFY(entries[4]->isSeparator());
        QCOMPARE(menu.Entry(32782), entries[5]);
        QCOMPARE(entries[2]->objectName(), QStringLiteral("1126"));

        QCOMPARE(menu.defaultAction(), show);
        QVERIFY(show->font().bold());
        QVERIFY(!entries[2]->font().bold());
        const QPixmap image = entries[3]->icon().pixmap(CImageMenu::kImageSize);
        QVERIFY(!image.isNull());
        QVERIFY(image.toImage() != SkinPixmap(skin::kMenuBoxClosed, QSize(16, 16)).toImage());
        QVERIFY(entries[0]->icon().isNull());
    }
};

QTEST_MAIN(ImageMenuTest)
#include "ImageMenuTest.moc"
