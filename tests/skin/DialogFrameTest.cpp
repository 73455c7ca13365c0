// Message boxes as an X11 window manager sees them: dialogs whose frame offers no minimise or
// maximise, and a close button only where the box may be closed. Read back from the display by
// xprop, as another client (the window manager) reads them; then what two of Debian's window
// managers make of them.
#include <signal.h>

#include <QProcess>
#include <QWidget>
#include <QtTest>

#include "OnVirtualDisplay.h"
#include "WindowDriver.h"
#include "platform/ChildProcess.h"
#include "skin/XMessageBoxHandler.h"

namespace {

// The Motif hints' bits a window manager acts on.
constexpr uint32_t kHintsFunctions = 1u << 0;
constexpr uint32_t kHintsDecorations = 1u << 1;
constexpr uint32_t kFunctionAll = 1u << 0;
constexpr uint32_t kFunctionMinimise = 1u << 3;
constexpr uint32_t kFunctionMaximise = 1u << 4;
constexpr uint32_t kFunctionClose = 1u << 5;
constexpr uint32_t kDecorationAll = 1u << 0;
constexpr uint32_t kDecorationMinimise = 1u << 5;
constexpr uint32_t kDecorationMaximise = 1u << 6;

// A property of a window as xprop prints it, after "= " (or "# " for a window id); empty when the
// window has none.
QString Property(QWidget* window, const char* name) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                          QString::fromLatin1(name)});
    if (!xprop.waitForFinished(10000)) {
        xprop.kill();
        xprop.waitForFinished(1000);
        return {};
    }
    const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    // "NAME(TYPE) = value", or "NAME(WINDOW): window id # 0x..." for a window.
    const qsizetype equals = line.indexOf(QStringLiteral(" = "));
    if (equals >= 0) return line.mid(equals + 3);
    const qsizetype id = line.indexOf(QStringLiteral(" # "));
    return id < 0 ? QString() : line.mid(id + 3);
}

}  // namespace

class DialogFrameTest : public QObject {
    Q_OBJECT
private slots:
    void boxesAreDialogsWithoutMinimiseOrMaximise_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<uint>("style");
        QTest::addColumn<bool>("closable");
        const int system = int(MessageBoxKind::Extended);
        const int toolkit = int(MessageBoxKind::Plain);
        QTest::newRow("the system's OK box") << system << uint(kMbOk | kMbIconError) << true;
        QTest::newRow("the system's Yes/No question")
            << system << uint(kMbYesNo | kMbIconQuestion) << false;
        QTest::newRow("the toolkit's OK box") << toolkit << uint(kMbOk) << true;
        QTest::newRow("the toolkit's Yes/No question") << toolkit << uint(kMbYesNo) << false;
    }
    void boxesAreDialogsWithoutMinimiseOrMaximise() {
        QFETCH(int, kind);
        QFETCH(uint, style);
        QFETCH(bool, closable);
        QString type, hints;
        WhenModal([&](QWidget* box) {
            type = Property(box, "_NET_WM_WINDOW_TYPE");
            hints = Property(box, "_MOTIF_WM_HINTS");
            CloseModal(box);
        });
        MessageBoxRequest request;
        request.kind = MessageBoxKind(kind);
        request.text = u"保险箱正在使用中";
        request.caption = u"Morvane保险箱";
        request.style = style;
        CXMessageBoxHandler handler;
        (void)handler.Show(request);  // the answer is the test's own close

        QVERIFY2(type.startsWith(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG")), qPrintable(type));
        // flags, functions, decorations, input mode, status
        const QStringList fields = hints.split(QStringLiteral(", "));
        QCOMPARE(fields.size(), 5);
        bool parsed = false;
        const uint32_t flags = fields[0].toUInt(&parsed, 16);
        QVERIFY(parsed);
        const uint32_t functions = fields[1].toUInt(&parsed, 16);
        QVERIFY(parsed);
        const uint32_t decorations = fields[2].toUInt(&parsed, 16);
        QVERIFY(parsed);
        // Both named: a frame without them gets the window manager's defaults, every button.
        QVERIFY2((flags & kHintsFunctions) && (flags & kHintsDecorations), qPrintable(hints));
        // With the "all" bit the listed functions and decorations are the ones taken away.
        QVERIFY2(!(functions & kFunctionAll) && !(decorations & kDecorationAll), qPrintable(hints));
        QVERIFY2(!(functions & (kFunctionMinimise | kFunctionMaximise)), qPrintable(hints));
        QVERIFY2(!(decorations & (kDecorationMinimise | kDecorationMaximise)), qPrintable(hints));
        QCOMPARE(bool(functions & kFunctionClose), closable);
    }

    // What window managers honour of it: a fixed size takes maximising away on both; icewm also
    // honours the hints' minimise and close, openbox offers minimise (and close) to every dialog
    // but minimises a box together with the window it is transient for, so a box can never hide
    // and leave its owner blocked in sight.
    void windowManagersNeverMaximiseOrHideABoxAlone_data() {
        QTest::addColumn<QString>("windowManager");
        QTest::addColumn<bool>("minimises");
        QTest::newRow("openbox") << "openbox" << true;
        QTest::newRow("icewm") << "icewm" << false;
    }
    void windowManagersNeverMaximiseOrHideABoxAlone() {
        QFETCH(QString, windowManager);
        QFETCH(bool, minimises);
        const std::string program = FindProgram(windowManager.toStdString());
        QVERIFY2(!program.empty(), "not installed (scripts/install-deps.sh)");
        const pid_t manager = SpawnProgram({program}, {.dieWithParent = true});
        QVERIFY(manager > 0);
        const auto stop = qScopeGuard([manager] {
            kill(manager, SIGTERM);
            if (!WaitProgram(manager, 10000)) kill(manager, SIGKILL);
            WaitProgram(manager);
        });
        QVERIFY(WaitUntil(
            [] {
                QProcess xprop;
                xprop.start(QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                return xprop.waitForFinished(10000) &&
                       xprop.readAllStandardOutput().contains("window id");
            },
            10000));

        QWidget owner;
        owner.setWindowTitle(QStringLiteral("owner"));
        owner.resize(400, 300);
        owner.show();
        QTest::qWait(500);  // taken in by the window manager
        QString actions, transientFor, boxState, ownerState;
        WhenModal([&](QWidget* box) {
            // The window manager lists what it allows once it has taken the box in.
            WaitUntil(
                [&] { return !(actions = Property(box, "_NET_WM_ALLOWED_ACTIONS")).isEmpty(); },
                10000);
            transientFor = Property(box, "WM_TRANSIENT_FOR");
            QTest::qWait(500);  // mapped and framed
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("windowminimize"), QString::number(box->winId())});
            QTest::qWait(1000);
            boxState = Property(box, "_NET_WM_STATE");
            ownerState = Property(&owner, "_NET_WM_STATE");
            CloseModal(box);
        });
        MessageBoxRequest request;
        request.text = u"是否强行关闭所有打开的保险箱?";
        request.caption = u"Morvane保险箱";
        request.style = kMbYesNo | kMbIconQuestion;
        request.owner = &owner;
        CXMessageBoxHandler handler;
        (void)handler.Show(request);

        QVERIFY2(!actions.isEmpty(), "the window manager did not take the box in");
        QVERIFY2(!actions.contains(QStringLiteral("MAXIMIZE")), qPrintable(actions));
        QCOMPARE(transientFor, QStringLiteral("0x") + QString::number(owner.winId(), 16));
        const bool boxHidden = boxState.contains(QStringLiteral("_NET_WM_STATE_HIDDEN"));
        QVERIFY2(boxHidden == minimises, qPrintable(boxState + " / " + ownerState));
        QVERIFY2(!boxHidden || ownerState.contains(QStringLiteral("_NET_WM_STATE_HIDDEN")),
                 qPrintable(ownerState));
        QCOMPARE(actions.contains(QStringLiteral("_NET_WM_ACTION_MINIMIZE")), minimises);
    }
};

int main(int argc, char** argv) {
    return RunOnVirtualDisplay<DialogFrameTest>(argc, argv);
}

#include "DialogFrameTest.moc"
