/*
 * Tests the skinned message box and the XMessageBox entries that InstallXMessageBox routes to it.
 * It checks the layout against text measured with the message font and the style's icon size,
 * button rows and their widths, captions, the default button, how Escape and close behave in OK
 * boxes and in questions, count-down labels and the result bit, stopping a count-down, calls from
 * a worker thread, owner choice and placement, and the plain and narrow entries. Boxes run modally
 * are answered from WhenModal callbacks. cleanup fails any test that leaves a modal window open.
 * Expected pixels are recomputed from QFontMetrics rather than fixed, so they follow whatever font
 * the run has.
 */
#include "skin/XMessageBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <thread>

#include "WindowDriver.h"
#include "platform/MessageBoxSeam.h"
#include "skin/XMessageBoxHandler.h"

namespace {

// An int copy of the count-down bit, so that it can be OR'd with the int button ids in
// comparisons.
constexpr int kBit31 = static_cast<int>(kCountdownResultBit);

QPushButton* Button(QWidget* box, int id) {
    return FindControl<QPushButton>(box, id);
}

// Keeps every label the button shows, in order, while boxes come and go.
class LabelWatch {
public:
    // Every 25 ms reads the text of the given button on the active modal box and appends it only
    // when it differs from the last label kept. Each count-down step is therefore recorded once
    // however many samples it spans. The watch must exist before the box runs, because its timer
    // fires from the box's own event loop.
    explicit LabelWatch(int buttonId) {
        m_timer.setInterval(25);
        QObject::connect(&m_timer, &QTimer::timeout, [this, buttonId] {
            QPushButton* button = Button(ActiveModal(), buttonId);
            if (button && (m_labels.isEmpty() || m_labels.last() != button->text()))
                m_labels.push_back(button->text());
        });
        m_timer.start();
    }
    const QStringList& Labels() const { return m_labels; }

private:
    QTimer m_timer;
    QStringList m_labels;
};

QFontMetrics MessageFont() {
    // Uses the font Qt applies to QMessageBox, which the box is measured against.
    return QFontMetrics(QApplication::font("QMessageBox"));
}

int IconSize() {
    return QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
}

int MaxTextWidth(bool withIcon) {
    // Half the primary screen's width, moved by the icon. For example, with a 1024-pixel-wide
    // screen and a 32-pixel icon this gives 512 - 32 + 64 = 544, and 592 without the icon.
    const int half = QGuiApplication::primaryScreen()->geometry().width() / 2;
    return withIcon ? half - IconSize() + 64 : half + 80;
}

// Greedy wrapping at spaces, as a reader of the layout rules would do it by hand.
QStringList WrapWords(const QString& text, int maxWidth) {
    const QFontMetrics metrics = MessageFont();
    QStringList lines;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > maxWidth) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
    }
    // The last line is kept after the loop, since no overflow closes it.
    lines.push_back(line);
    return lines;
}

}  // namespace

class XMessageBoxTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { InstallXMessageBox(); }

    void cleanup() { QVERIFY(!ActiveModal()); }

    void layoutFollowsMeasuredText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("style");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("textWidth");

        const QFontMetrics metrics = MessageFont();
        const QString oneLine = QString::fromUtf16(u"文件保险箱打开成功!");
        const QString first = QString::fromUtf16(u"文件保险箱已经有一个实例启动了");
        const QString second = QString::fromUtf16(u"无法运行第二个实例");
        const QString twoLines = first + QLatin1Char('\n') + second;
        const int twoWidth =
            std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second));
        const QString amp = QStringLiteral("Save && Exit & go");
        const QString tab = QStringLiteral("a\tb");
        // Expects the tab to reach the stop at eight 'x' widths, after which only the width of 'b'
        // is added.
        const int tabWidth = metrics.horizontalAdvance(QLatin1Char('x')) * 8 +
                             metrics.horizontalAdvance(QLatin1Char('b'));

        QString longText;
        // Forty phrases make text long enough to wrap on either width.
        for (int i = 0; i < 40; ++i) longText += QStringLiteral("container%1 is locked ").arg(i);
        longText = longText.trimmed();

        // Each case runs once without an icon and once with the error icon, since the icon changes
        // both the offset and the maximum width.
        for (const uint icon : {0u, uint(kMbIconError)}) {
            const QByteArray suffix = icon ? " with icon" : " without icon";
            QTest::newRow("one line" + suffix)
                << oneLine << icon << 1 << metrics.horizontalAdvance(oneLine);
            QTest::newRow("two lines" + suffix) << twoLines << icon << 2 << twoWidth;
            QTest::newRow("ampersand shown" + suffix)
                << amp << icon << 1 << metrics.horizontalAdvance(amp);
            QTest::newRow("tab expanded" + suffix) << tab << icon << 1 << tabWidth;
            // The expected line count and widest line come from wrapping the text by hand at the
            // same maximum width.
            const QStringList wrapped = WrapWords(longText, MaxTextWidth(icon != 0));
            int widest = 0;
            for (const QString& line : wrapped)
                widest = std::max(widest, metrics.horizontalAdvance(line));
            QTest::newRow("long wrapped" + suffix)
                << longText << icon << int(wrapped.size()) << widest;
        }
    }

    void layoutFollowsMeasuredText() {
        QFETCH(QString, text);
        QFETCH(uint, style);
        QFETCH(int, lines);
        QFETCH(int, textWidth);
        // The last argument is the count-down; 0 means none.
        CXMessageBox box(nullptr, text, QStringLiteral("caption"), style, 0);

        const QFontMetrics metrics = MessageFont();
        const int w = textWidth;
        // One line's height plus a line spacing for each further line. With height 16 and spacing
        // 18, for example, two lines give 34.
        const int h = metrics.height() + (lines - 1) * metrics.lineSpacing();
        // Guards the test data: every row that wraps must fit the maximum width.
        QVERIFY2(w <= MaxTextWidth(style != 0) || lines == 1, "wrapped beyond the maximum width");

        auto* label = box.findChild<QLabel*>(QString::number(CXMessageBox::kIdText));
        auto* icon = box.findChild<QLabel*>(QString::number(CXMessageBox::kIdIcon));
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        // The icon pushes the text right by its size plus 8.
        const int shift = style ? IconSize() + 8 : 0;
        const QRect textRect = label->geometry();
        QCOMPARE(textRect.left(), 16 + shift);
        QCOMPARE(textRect.top(), 16);
        // The label's right edge is expected 28 pixels past the text width, plus the shift. For
        // example, a width of 200 without an icon puts it at 228, within 2 pixels.
        QVERIFY2(qAbs(textRect.right() + 1 - (w + 28 + shift)) <= 2,
                 qPrintable(QStringLiteral("text right %1, expected %2")
                                .arg(textRect.right() + 1)
                                .arg(w + 28 + shift)));
        QVERIFY2(qAbs(textRect.bottom() + 1 - (h + 21)) <= 2,
                 qPrintable(QStringLiteral("text bottom %1, expected %2")
                                .arg(textRect.bottom() + 1)
                                .arg(h + 21)));

        // The buttons start below whichever is lower, the text or the icon.
        int lower = textRect.bottom() + 1;
        int clientWidth = textRect.right() + 1;
        QCOMPARE(bool(icon), style != 0);
        if (icon) {
            QCOMPARE(icon->geometry(), QRect(8, 8, IconSize() + 2, IconSize() + 2));
            QVERIFY(!icon->pixmap().isNull());
            // With an icon, the box extends 8 pixels past the text.
            clientWidth = textRect.right() + 1 + 8;
            lower = std::max(lower, icon->geometry().bottom() + 1);
        }
        // A row of one 78-pixel button at an 84-pixel pitch needs at least 84 + 26 = 110 pixels.
        clientWidth = std::max(clientWidth, 1 * 84 + 26);
        QCOMPARE(box.width(), clientWidth);

        QPushButton* ok = Button(&box, kIdOk);
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        // OK is centred and placed 10 below the content. The box ends 45 below the content, which
        // leaves 12 under the 23-pixel button.
        QCOMPARE(ok->geometry(), QRect((clientWidth - 78) / 2, lower + 10, 78, 23));
        QCOMPARE(box.height(), lower + 45);
    }

    void shortQuestionWidensToItsButtons() {
        CXMessageBox box(nullptr, QStringLiteral("?"), QString(), kMbYesNo, 0);
        const int rowTop = MessageFont().height() + 21 + 10;
        // Two buttons need 2 * 84 + 26 = 194 pixels. Yes sits at 16 and No at 16 + 84 = 100.
        QCOMPARE(box.width(), 2 * 84 + 26);
        QCOMPARE(Button(&box, kIdYes)->geometry(), QRect(16, rowTop, 78, 23));
        QCOMPARE(Button(&box, kIdNo)->geometry(), QRect(100, rowTop, 78, 23));
        QCOMPARE(Button(&box, kIdYes)->text(), QStringLiteral("&Yes"));
        QCOMPARE(Button(&box, kIdNo)->text(), QStringLiteral("&No"));
    }

    // The count-down's wider buttons keep 16 pixels on each side too.
    void countdownButtonsStayInsideTheBox() {
        CXMessageBox box(nullptr, QStringLiteral("?"), QString(), kMbYesNo, 5);
        const int rowTop = MessageFont().height() + 21 + 10;
        // The count-down buttons are 100 wide: No at 16 + 100 + 6 = 122, and the box is 122 + 100
        // + 16 = 238 wide.
        QCOMPARE(Button(&box, kIdYes)->geometry(), QRect(16, rowTop, 100, 23));
        QCOMPARE(Button(&box, kIdNo)->geometry(), QRect(122, rowTop, 100, 23));
        QCOMPARE(box.width(), 238);
    }

    void emptyCaptionReadsError() {
        // An empty caption gives the title "Error"; any other caption is shown as given.
        QCOMPARE(CXMessageBox(nullptr, QStringLiteral("x"), QString(), 0, 0).windowTitle(),
                 QStringLiteral("Error"));
        const QString title = QString::fromUtf16(kProductTitle);
        QCOMPARE(CXMessageBox(nullptr, QStringLiteral("x"), title, 0, 0).windowTitle(), title);
    }

    void enterPressesTheDefaultButton_data() {
        QTest::addColumn<uint>("defaultBits");
        QTest::addColumn<int>("expected");
        // No default bits selects the first button. A value past the two buttons falls back to the
        // first as well.
        QTest::newRow("none") << 0u << kIdYes;
        QTest::newRow("second") << 0x100u << kIdNo;
        QTest::newRow("out of range") << 0x500u << kIdYes;
    }

    void enterPressesTheDefaultButton() {
        QFETCH(uint, defaultBits);
        QFETCH(int, expected);
        WhenModal([expected](QWidget* box) {
            // The default button must also hold the focus, so that Enter reaches it.
            QVERIFY(Button(box, expected)->isDefault());
            QCOMPARE(box->focusWidget(), Button(box, expected));
            QTest::keyClick(box, Qt::Key_Return);
        });
        QCOMPARE(XMessageBox(nullptr, u"继续吗?", kProductTitle,
                             kMbYesNo | kMbIconQuestion | defaultBits),
                 expected);
    }

    void okBoxClosesWithOkOnEscapeAndClose() {
        // An OK-only box treats both Escape and closing the window as OK.
        WhenModal([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
        QCOMPARE(XMessageBox(nullptr, u"出错了", kProductTitle, kMbIconError), kIdOk);
        WhenModal([](QWidget* box) {
            QVERIFY(box->windowFlags() & Qt::WindowCloseButtonHint);
            box->close();
        });
        QCOMPARE(XMessageBox(nullptr, u"出错了", kProductTitle, kMbIconError), kIdOk);
    }

    // Only an answer ends it; the access key of "&No" is one.
    void questionIgnoresEscapeAndClose() {
        WhenModal([](QWidget* box) {
            // A question shows no close button, and both Escape and close() leave it open.
            QVERIFY(!(box->windowFlags() & Qt::WindowCloseButtonHint));
            QTest::keyClick(box, Qt::Key_Escape);
            QVERIFY(!box->close());
            QTest::qWait(50);
            QVERIFY(box->isVisible());
            // Waits until the box is active, so that the Alt+N access key reaches it.
            QVERIFY(QTest::qWaitForWindowActive(box));
            QTest::keyClick(box, Qt::Key_N, Qt::AltModifier);
        });
        QCOMPARE(XMessageBox(nullptr, u"删除吗?", kProductTitle, kMbYesNo | kMbIconQuestion),
                 kIdNo);
    }

    void countdownPressesOkAfterCountingDown() {
        LabelWatch watch(kIdOk);
        const XMessageBoxParams params{3};
        QElapsedTimer clock;
        clock.start();
        const int result = XMessageBox(nullptr, u"文件保险箱打开成功!", kProductTitle,
                                       kMbIconInformation, &params);
        const qint64 elapsed = clock.elapsed();
        // The bit marks an answer given by the count-down. Boxes that are answered by a press
        // return the bare id.
        QCOMPARE(result, kIdOk | kBit31);
        // The first sample shows the plain label before the count starts. Each step from 3 to 1
        // then appears once, and the box answers when the count runs out.
        QCOMPARE(watch.Labels(), QStringList({"OK", "OK = 3", "OK = 2", "OK = 1"}));
        QVERIFY2(elapsed >= 3900 && elapsed < 9000, qPrintable(QString::number(elapsed)));
    }

    void countdownAnswersAQuestionWithYes() {
        LabelWatch watch(kIdYes);
        const XMessageBoxParams params{5};
        const int result = XMessageBox(nullptr, u"发现新版本,是否升级?", kProductTitle,
                                       kMbYesNo | kMbIconQuestion, &params);
        QCOMPARE(result, kIdYes | kBit31);
        // Index 1 is the first count label, because index 0 holds the plain label.
        QCOMPARE(watch.Labels().value(1), QStringLiteral("&Yes = 5"));
        QCOMPARE(watch.Labels().last(), QStringLiteral("&Yes = 1"));
    }

    void pressOnTheBoxStopsTheCountdownForGood() {
        WhenModal([](QWidget* box) {
            QPushButton* ok = Button(box, kIdOk);
            QVERIFY(WaitForText(box, kIdOk, QStringLiteral("OK = 3")));
            // A press anywhere on the box, here on its text, restores the plain label at once.
            // After 3.5 s the box is still open.
            QTest::mousePress(box->findChild<QLabel*>(QString::number(CXMessageBox::kIdText)),
                              Qt::LeftButton);
            QCOMPARE(ok->text(), QStringLiteral("OK"));
            QTest::qWait(3500);
            QVERIFY(box->isVisible());
            QCOMPARE(ok->text(), QStringLiteral("OK"));
            PressButton(box, kIdOk);
        });
        const XMessageBoxParams params{3};
        QCOMPARE(XMessageBox(nullptr, u"x", kProductTitle, kMbIconInformation, &params), kIdOk);
    }

    // Also: a count-down above 999 starts at 10.
    void buttonPressStopsTheCountdown() {
        WhenModal([](QWidget* box) {
            QPushButton* ok = Button(box, kIdOk);
            // A count of 1000 is shown starting at 10.
            QVERIFY(WaitForText(box, kIdOk, QStringLiteral("OK = 10")));
            QTest::mousePress(ok, Qt::LeftButton);
            QCOMPARE(ok->text(), QStringLiteral("OK"));
            // The release completes the click, so the box answers OK without the count-down bit.
            QTest::mouseRelease(ok, Qt::LeftButton);
        });
        const XMessageBoxParams params{1000};
        QCOMPARE(XMessageBox(nullptr, u"x", kProductTitle, 0, &params), kIdOk);
    }

    void workerThreadGetsThePressedButton() {
        std::atomic<int> answer{-1};
        std::atomic<bool> onGuiThread{false};
        WhenModal([&onGuiThread](QWidget* box) {
            // The box is built on the GUI thread even though the call comes from the worker.
            onGuiThread = box->thread() == QThread::currentThread();
            PressButton(box, kIdNo);
        });
        std::thread worker([&answer] {
            answer = XMessageBox(nullptr, u"worker", kProductTitle, kMbYesNo | kMbIconQuestion);
        });
        // Polling keeps the GUI event loop running, so the box can appear and be answered while
        // the worker waits.
        QTRY_VERIFY_WITH_TIMEOUT(answer != -1, 10000);
        worker.join();
        QCOMPARE(answer.load(), kIdNo);
        QVERIFY(onGuiThread);
    }

    void ownerRuleAndPlacement() {
        QDialog modal;
        modal.setGeometry(40, 60, 400, 300);
        modal.setModal(true);
        modal.show();
        QVERIFY(QTest::qWaitForWindowExposed(&modal));

        QWidget* seenOwner = nullptr;
        QPoint seenCentre;
        WhenModal([&](QWidget* box) {
            seenOwner = box->parentWidget();
            seenCentre = box->frameGeometry().center();
            PressButton(box, kIdOk);
        });
        // With no owner given while a modal dialog is shown, that dialog becomes the owner and the
        // box is centred on it.
        XMessageBox(nullptr, u"owned by the modal dialog", kProductTitle, 0);
        QCOMPARE(seenOwner, &modal);
        QVERIFY((seenCentre - modal.frameGeometry().center()).manhattanLength() <= 2);
        modal.hide();

        QWidget other;
        other.setGeometry(300, 400, 300, 200);
        WhenModal([&](QWidget* box) {
            seenOwner = box->parentWidget();
            seenCentre = box->frameGeometry().center();
            PressButton(box, kIdOk);
        });
        // An explicitly named owner becomes the parent even though it is not shown.
        XMessageBox(&other, u"owned by the named window", kProductTitle, 0);
        QCOMPARE(seenOwner, &other);
        QVERIFY((seenCentre - other.frameGeometry().center()).manhattanLength() <= 2);
    }

    void ownerlessBoxSitsInTheScreenCentre() {
        // The constructor alone places an ownerless box in the centre of the primary screen's free
        // area.
        CXMessageBox box(nullptr, QStringLiteral("x"), QString(), 0, 0);
        QVERIFY(!box.parentWidget());
        const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        QVERIFY((box.frameGeometry().center() - screenCentre).manhattanLength() <= 2);
    }

    void plainBoxHasNoIconAndTheDefaultCaption() {
        WhenModal([](QWidget* widget) {
            // The plain entry shows a standard QMessageBox, with no icon and the "Error" caption
            // for an empty one.
            auto* box = qobject_cast<QMessageBox*>(widget);
            QVERIFY(box);
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
            QCOMPARE(box->text(), QString::fromUtf16(u"该文件已在列表中"));
            box->button(QMessageBox::Ok)->click();
        });
        QCOMPARE(PlainMessageBox(nullptr, u"该文件已在列表中", u"", 0), kIdOk);
    }

    void narrowEntryShowsTheSameBox() {
        // The narrow-string entry shows the same box, and its caption and text match the wide
        // forms of the same literals.
        WhenModal([](QWidget* box) {
            QCOMPARE(box->windowTitle(), QString::fromUtf16(u"升级"));
            QCOMPARE(box->findChild<QLabel*>(QString::number(CXMessageBox::kIdText))->text(),
                     QString::fromUtf16(u"下载失败"));
            PressButton(box, kIdOk);
        });
        QCOMPARE(XMessageBoxA(nullptr, "下载失败", "升级", kMbIconError), kIdOk);
    }
};

QTEST_MAIN(XMessageBoxTest)
#include "XMessageBoxTest.moc"
