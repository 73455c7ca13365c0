/*
 * Tests CLinkLabel's sizing on Attach, its error texts, clicks, hover and colours, and
 * CSwitchLink's signal. SetShellOpen replaces the real open call with a lambda that records the
 * target and returns a code, so no browser starts; in these cases 42 acts as success and 32 as
 * failure. Clicks land at (2, 2), inside any attached label.
 */
#include "skin/LinkLabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "skin/SwitchLink.h"

namespace {

const QString kText = QStringLiteral("全免费文件保险箱问世");
const QString kUrl = QStringLiteral("http://www.morvane.com/kestrova/index.asp");

void Click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
}

}  // namespace

class LinkLabelTest : public QObject {
    Q_OBJECT
private slots:
    void autoSizeKeepsTheEdgeTheAlignmentNames_data() {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QString>("kept");
        QTest::newRow("left") << int(Qt::AlignLeft | Qt::AlignTop) << "left top";
        QTest::newRow("centred") << int(Qt::AlignHCenter | Qt::AlignTop) << "centre top";
        QTest::newRow("right") << int(Qt::AlignRight | Qt::AlignTop) << "right top";
        QTest::newRow("centre image") << int(Qt::AlignLeft | Qt::AlignVCenter) << "left middle";
    }
    void autoSizeKeepsTheEdgeTheAlignmentNames() {
        QFETCH(int, alignment);
        QFETCH(QString, kept);
        QWidget pane;
        auto* link = new CLinkLabel(&pane);
        link->setText(kText);
        link->setAlignment(Qt::Alignment(alignment));
        // Attach shrinks the label to its underlined text size and places it inside this rectangle
        // according to the alignment.
        const QRect place(100, 50, 250, 40);
        link->Attach(place);

        QFont underlined = pane.font();
        underlined.setUnderline(true);
        const QSize size = QFontMetrics(underlined).size(Qt::TextSingleLine, kText);
        QCOMPARE(link->size(), size);
        QVERIFY(size.width() < place.width());
        const QRect got = link->geometry();
        if (kept.startsWith(u"left")) QCOMPARE(got.left(), 100);
        // Centring halves with integers: for a text 180 wide, left = 100 + 70 / 2 = 135.
        if (kept.startsWith(u"centre")) QCOMPARE(got.left(), 100 + (250 - size.width()) / 2);
        // The right edge stays at 100 + 250 = 350.
        if (kept.startsWith(u"right")) QCOMPARE(got.left() + got.width(), 350);
        if (kept.endsWith(u"top")) QCOMPARE(got.top(), 50);
        // Vertical centring: a text 16 high gives top = 50 + 24 / 2 = 62.
        if (kept.endsWith(u"middle")) QCOMPARE(got.top(), 50 + (40 - size.height()) / 2);
    }

    void attachFillsAnEmptyUrlOrTextFromTheOther() {
        CLinkLabel byText;
        byText.setText(kText);
        byText.Attach(QRect(0, 0, 300, 20));
        // With no URL the text becomes the URL; with no text the URL becomes the text and the
        // tooltip.
        QCOMPARE(byText.URL(), kText);

        CLinkLabel byUrl;
        byUrl.SetURL(kUrl);
        byUrl.Attach(QRect(0, 0, 300, 20));
        QCOMPARE(byUrl.text(), kUrl);
        QCOMPARE(byUrl.toolTip(), kUrl);
        QVERIFY(byUrl.font().underline());
        QCOMPARE(byUrl.cursor().shape(), Qt::PointingHandCursor);
    }

    void errorTextNamesTheShellsReason_data() {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("reason");
        QTest::newRow("2") << 2u << "The specified file was not found.";
        // The reason is compared character for character, this trailing space included.
        QTest::newRow("26 keeps its blank") << 26u << "A sharing violation occurred. ";
        QTest::newRow("31") << 31u
                            << "There is no application associated\nwith the given filename "
                               "extension.";
        // Codes without a known reason, here 4 and 33, give a generic text that carries the
        // number.
        QTest::newRow("4 unknown") << 4u << "Unknown Error (4) occurred.";
        QTest::newRow("33 unknown") << 33u << "Unknown Error (33) occurred.";
    }
    void errorTextNamesTheShellsReason() {
        QFETCH(uint, code);
        QFETCH(QString, reason);
        QCOMPARE(CLinkLabel::HyperlinkErrorText(code), "Unable to open hyperlink:\n\n" + reason);
    }

    void successfulClickOpensTheUrlAndMarksVisited() {
        CLinkLabel link;
        link.SetURL(kUrl);
        link.setText(kText);
        link.Attach(QRect(0, 0, 300, 20));
        QString opened;
        link.SetShellOpen([&](std::u16string_view target) {
            opened = QString::fromStdU16String(std::u16string(target));
            return 42u;
        });
        // The unvisited colour shows before the click; a successful open switches to the visited
        // colour.
        QCOMPARE(link.CurrentColour(), QColor(0, 0, 238));
        Click(&link);
        QCOMPARE(opened, kUrl);
        QVERIFY(link.IsVisited());
        QCOMPARE(link.CurrentColour(), QColor(85, 26, 139));
    }

    void failedClickWarnsAndStaysUnvisited() {
        CLinkLabel link;
        link.SetURL(kUrl);
        link.Attach(QRect(0, 0, 300, 20));
        link.SetShellOpen([](std::u16string_view) { return 32u; });
        QString shown;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Click blocks in the warning box's own event loop; this zero-delay timer runs inside that
        // loop, records the text and icon and presses OK so that Click returns.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            shown = box->text();
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        });
        Click(&link);
        QCOMPARE(shown, CLinkLabel::HyperlinkErrorText(32));
        QCOMPARE(icon, QMessageBox::Warning);
        // A failed open leaves the label unvisited and in its unvisited colour.
        QVERIFY(!link.IsVisited());
        QCOMPARE(link.CurrentColour(), QColor(0, 0, 238));
    }

    void hoverCapturesTheMouseUntilItMovesOut() {
        QWidget pane;
        pane.resize(400, 100);
        auto* link = new CLinkLabel(&pane);
        link->setText(kText);
        link->SetColours(QColor(0, 153, 51), QColor(0, 153, 51));
        link->Attach(QRect(10, 10, 300, 20));
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));

        QTest::mouseMove(link, QPoint(3, 3));
        QTRY_VERIFY(link->IsHovering());
        // While hovering, the label grabs the mouse, so it still receives the move to y 60,
        // outside its own height, and the hover ends there.
        QCOMPARE(QWidget::mouseGrabber(), link);
        // The hover colour comes from the palette's Highlight role, not from SetColours.
        QCOMPARE(link->CurrentColour(), link->palette().color(QPalette::Highlight));

        QTest::mouseMove(link, QPoint(3, 60));
        QTRY_VERIFY(!link->IsHovering());
        QVERIFY(QWidget::mouseGrabber() != link);
        QCOMPARE(link->CurrentColour(), QColor(0, 153, 51));
    }

    void switchRunsItsActionInsteadOfOpening() {
        constexpr int kStartModeSwitchId = 1027;
        CSwitchLink link;
        // The object name carries the id that Activated sends.
        link.setObjectName(QString::number(kStartModeSwitchId));
        link.setText(QStringLiteral("手工启动"));
        link.Attach(QRect(0, 0, 120, 15));
        bool opened = false;
        link.SetShellOpen([&](std::u16string_view) {
            opened = true;
            return 42u;
        });
        QSignalSpy activated(&link, &CSwitchLink::Activated);
        Click(&link);
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.first().first().toInt(), kStartModeSwitchId);
        // A switch emits Activated with its id and does not call the shell-open hook.
        QVERIFY(!opened);
    }
};

QTEST_MAIN(LinkLabelTest)
#include "LinkLabelTest.moc"
