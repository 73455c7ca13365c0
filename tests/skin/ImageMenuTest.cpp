/*
 * Builds a CImageMenu the way the tray menu is built and checks each entry's command id, position,
 * default bolding and icon.
 */
#include "skin/ImageMenu.h"

#include <QtTest>

#include "skin/SkinImages.h"

class ImageMenuTest : public QObject {
    Q_OBJECT
private slots:
    // Built the way the tray menu is: entries inserted between the separators by position.
    void entriesKeepCommandsImagesAndTheirPlace() {
        constexpr int kShow = 32772, kExit = 32782, kFirstBox = 1126;
        CImageMenu menu;
        QAction* show = menu.AddEntry(kShow, QStringLiteral("显示主窗口"));
        menu.SetDefaultEntry(show);
        menu.addSeparator();
        menu.addSeparator();
        menu.AddEntry(kExit, QStringLiteral("退出程序"));
        // Before these inserts the list is show, separator, separator, exit; inserting at 2 and
        // then at 3 gives show, separator, box, box, separator, exit.
        menu.InsertEntry(2, kFirstBox, QStringLiteral("工作资料 (关闭)"), skin::kMenuBoxClosed);
        menu.InsertEntry(3, kFirstBox + 1, QStringLiteral("照片 (盘符: E:\\)"), skin::kMenuBoxOpen);

        const QList<QAction*> entries = menu.actions();
        QCOMPARE(entries.size(), 6);
        QCOMPARE(CImageMenu::CommandOf(entries[2]), kFirstBox);
        QCOMPARE(CImageMenu::CommandOf(entries[3]), kFirstBox + 1);
        QVERIFY(entries[4]->isSeparator());
        QCOMPARE(menu.Entry(kExit), entries[5]);
        // An entry's object name is its command number in decimal.
        QCOMPARE(entries[2]->objectName(), QString::number(kFirstBox));

        QCOMPARE(menu.defaultAction(), show);
        QVERIFY(show->font().bold());
        QVERIFY(!entries[2]->font().bold());
        const QPixmap image = entries[3]->icon().pixmap(CImageMenu::kImageSize);
        QVERIFY(!image.isNull());
        // The open box's icon must differ from the closed-box image, so each entry carries the
        // image it was given.
        QVERIFY(image.toImage() != SkinPixmap(skin::kMenuBoxClosed, QSize(16, 16)).toImage());
        // An entry added without an image has no icon.
        QVERIFY(entries[0]->icon().isNull());
    }
};

QTEST_MAIN(ImageMenuTest)
#include "ImageMenuTest.moc"
