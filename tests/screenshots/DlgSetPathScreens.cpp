// The default storage path dialog with its drive table: the test machine's own disk, an NTFS
// disk the user has just double-clicked, and a RAM disk that cannot hold boxes.
#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>
#include <QtTest>

#include "MessageBoxRecorder.h"
#include "Screenshots.h"
#include "TestDrives.h"
#include "WindowDriver.h"
#include "dialogs/DlgSetPath.h"
#include "engine/SafeBoxCatalogue.h"

namespace {

const CScreenshot kSetPathDialog("setpath-dialog", [] {
    CMessageBoxRecorder messages;
    g_catalogue.SetDefaultDataPath(u"C:\\Qel Kestrova");
    const CNtfsDrive ntfs(u'D');
    const CTmpfsDrive ramDisk(u'R');
    CDlgSetPath dialog;
    dialog.show();
    QApplication::processEvents();
    auto* table = FindControl<QTreeWidget>(&dialog, CDlgSetPath::kIdDrives);
    const QList<QTreeWidgetItem*> ntfsRows =
        table->findItems(QStringLiteral("D"), Qt::MatchExactly);
    if (!ntfsRows.isEmpty()) {
        const QPoint point = table->visualItemRect(ntfsRows.first()).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, point);
    }
    const QImage image = Photograph(dialog);
    g_catalogue.SetDefaultDataPath(u"");
    return image;
});

}  // namespace
