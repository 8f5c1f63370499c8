// The program as a whole: the load step with its splash window and port probe, and the three
// ways of ending the program.

#include "uitest.h"

#include "ui/slider.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

using namespace lumenor;
using namespace lumenor::uitest;

namespace {

constexpr char ChildVariable[] = "LUMENOR_UI_TEST_CHILD";
constexpr char ClosingMarker[] = "closing during the operation";
constexpr char DestroyedMarker[] = "main window destroyed";

// A pseudo-terminal standing in for a serial port that exists; nobody answers on it.
class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_slave = QString::fromLocal8Bit(ptsname(m_master));
    }
    ~PseudoTerminal()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    QString slave() const { return m_slave; }
    // Reads what the program wrote; returns how many bytes that was.
    qsizetype drain()
    {
        qsizetype total = 0;
        char buffer[64];
        for (;;) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
                return total;
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                return total;
            total += n;
        }
    }
    // True once nobody holds the serial end open any more.
    bool hungUp() const
    {
        pollfd p{m_master, 0, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }

private:
    int m_master = -1;
    QString m_slave;
};

struct SplashSeen
{
    bool visible = false;
    QSize size;
    Qt::WindowFlags flags;
};

// Looks for the splash window a moment into the load step.
void watchSplash(SplashSeen &seen)
{
    QTimer::singleShot(400, [&seen] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("Splash") && w->isVisible()) {
                seen.visible = true;
                seen.size = w->size();
                seen.flags = w->windowFlags();
            }
        }
    });
}

bool splashVisible()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("Splash") && w->isVisible())
            return true;
    return false;
}

} // namespace

class StartUpTest : public QObject
{
    Q_OBJECT
private slots:
    void probeFails();
    void probeSucceeds();
    void shutDown_data();
    void shutDown();
    void closeDuringOperationEndsAtOnce();
    void closeDuringOperationChild();
};

void StartUpTest::probeFails()
{
    Main main(missingPorts());
    // Timer1 runs from the moment the window exists.
    QVERIFY(main.timer().isEnabled());
    QCOMPARE(main.timer().interval(), Main::InitialTimerInterval);

    SplashSeen seen;
    watchSplash(seen);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!main.load());
    QVERIFY(clock.elapsed() >= 1900); // the splash stays for 2 to 3 seconds

    QVERIFY(seen.visible);
    QCOMPARE(seen.size, QSize(455, 417));
    QCOMPARE(seen.flags & Qt::WindowType_Mask, Qt::SplashScreen); // not in the task bar
    QVERIFY(seen.flags & Qt::FramelessWindowHint);
    QVERIFY(!splashVisible());

    QCOMPARE(main.windowTitle(), QStringLiteral("Lumenor  v2.0.9"));
    QCOMPARE(main.log().count(), 2);
    const QString line = main.log().entry(1);
    const QString message = QStringLiteral(" No devices found on I/O ...");
    QVERIFY2(line.endsWith(message) && line.size() > message.size(), qPrintable(line));
    // Then why, on the device the port stands for.
    const QString why = main.log().entry(0);
    const QString reason =
        QStringLiteral("  /nonexistent/lumenor-test-port-1: No such file or directory");
    QVERIFY2(why.endsWith(reason) && why.size() > reason.size(), qPrintable(why));
    // The main loop stays stopped, the sliders unusable, the settings applied.
    QVERIFY(!main.timer().isEnabled());
    QCOMPARE(main.timer().interval(), 500);
    QCOMPARE(main.control().UpdateRate, 20);
    QVERIFY(!main.powerSlider()->isEnabled());
    QVERIFY(!main.fadeSlider()->isEnabled());
    QVERIFY(!main.progSetup().isVisible()); // created for start-up, hidden

    // Requests only pile up now.
    showAndWait(main);
    QTest::mouseClick(main.findChild<QPushButton *>(QStringLiteral("C_TurnOn")), Qt::LeftButton);
    QTest::qWait(150);
    QCOMPARE(int(main.control().RequestWord()), int(ReqTurnOn));
    QCOMPARE(main.log().count(), 2);
}

void StartUpTest::probeSucceeds()
{
    PseudoTerminal pty;
    QVERIFY(!pty.slave().isEmpty());
    PortMap ports = missingPorts();
    ports.setOverride(1, pty.slave());
    Main main(ports);

    QVERIFY(main.load());
    QCOMPARE(main.windowTitle(), QStringLiteral("Lumenor  v2.0.9"));
    QCOMPARE(main.log().count(), 0);
    QVERIFY(main.timer().isEnabled());
    QCOMPARE(main.timer().interval(), 500);
    QVERIFY(main.powerSlider()->isEnabled());
    QVERIFY(main.fadeSlider()->isEnabled());
    QVERIFY(!main.serialPort().PortOpen()); // the probe closes what it opened
    QVERIFY(!splashVisible());
}

void StartUpTest::shutDown_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Quit") << "C_Quit";
    QTest::newRow("Exit") << "ExitProgram";
    QTest::newRow("close box") << "close";
}

void StartUpTest::shutDown()
{
    QFETCH(QString, how);
    auto main = quietMain();
    showAndWait(*main);
    showAndWait(main->infoStackWindow());
    showAndWait(main->sendDirect());
    QTest::mouseClick(main->findChild<QPushButton *>(QStringLiteral("C_TurnOn")), Qt::LeftButton);
    QCOMPARE(int(main->control().RequestWord()), int(ReqTurnOn));
    main->timer().setEnabled(true);

    QTimer::singleShot(0, main.get(), [&main, how] {
        if (how == QLatin1String("C_Quit"))
            QTest::mouseClick(main->findChild<QPushButton *>(how), Qt::LeftButton);
        else if (how == QLatin1String("ExitProgram"))
            main->findChild<QAction *>(how)->trigger();
        else
            main->close();
    });
    QTimer failSafe;
    failSafe.setSingleShot(true);
    connect(&failSafe, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    failSafe.start(5000);
    // The main loop ends: the program would return from main() here.
    QCOMPARE(QApplication::exec(), 0);

    QVERIFY(!main->isVisible());
    QVERIFY(!main->infoStackWindow().isVisible());
    QVERIFY(!main->sendDirect().isVisible());
    QCOMPARE(int(main->control().RequestWord()), 0); // pending requests are dropped
    QVERIFY(!main->timer().isEnabled());
    QVERIFY(!main->serialPort().PortOpen());
    QCOMPARE(main->log().count(), 0); // ON was never served
}

// The program is closed while an operation waits for a reply on the line. The child below
// runs the program's own shape in a process of its own (window, main loop, then the window's
// destruction as main() returns) and reports what it saw.
void StartUpTest::closeDuringOperationEndsAtOnce()
{
    if (qEnvironmentVariableIsSet(ChildVariable))
        QSKIP("runs as the child");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("closeDuringOperationChild")});
    QVERIFY(child.waitForFinished(15000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(output.contains(QLatin1String(ClosingMarker)), qPrintable(output));
    // The main loop ended normally, before the reply wait (2 s) would have: at once.
    const QRegularExpression ended(QStringLiteral("main loop ended with (-?\\d+) after (\\d+) ms"));
    const QRegularExpressionMatch match = ended.match(output);
    QVERIFY2(match.hasMatch(), qPrintable(output));
    QCOMPARE(match.captured(1).toInt(), 0);
    QVERIFY2(match.captured(2).toInt() < 1500, qPrintable(output));
    // Shut-down closed the port: the bridge saw the line hang up before any destructor ran,
    // and the operation did not go on (no second attempt of the query, no reopening).
    QVERIFY2(output.contains(QLatin1String("device: hung up, 0 bytes after the close")),
             qPrintable(output));
    // Then the window and everything it owns were destroyed, and the process ended normally.
    const qsizetype endedAt = output.indexOf(QLatin1String("main loop ended"));
    const qsizetype destroyedAt = output.indexOf(QLatin1String(DestroyedMarker));
    QVERIFY2(destroyedAt > endedAt, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String(", 0 failed,")), qPrintable(output));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

void StartUpTest::closeDuringOperationChild()
{
    if (!qEnvironmentVariableIsSet(ChildVariable))
        QSKIP("run by closeDuringOperationEndsAtOnce");
    PseudoTerminal pty;
    QVERIFY(!pty.slave().isEmpty());
    PortMap ports = missingPorts();
    ports.setOverride(1, pty.slave());
    auto main = std::make_unique<Main>(ports);
    connect(main.get(), &QObject::destroyed, [] {
        std::puts(DestroyedMarker);
        std::fflush(stdout);
    });
    showAndWait(*main);
    // A query: up to five attempts of two seconds each for an answer that never comes.
    main->sendDirect().bridgeCommandField()->setText(QStringLiteral("18"));
    main->sendDirect().commandField()->setText(QStringLiteral("160"));
    QTest::mouseClick(main->sendDirect().findChild<QPushButton *>(QStringLiteral("C_Send")),
                      Qt::LeftButton);
    main->timer().setEnabled(true);

    QElapsedTimer sinceClose;
    qsizetype bytesBeforeClose = -1;
    QTimer::singleShot(400, main.get(), [&] {
        if (!main->control().operationRunning())
            return;
        bytesBeforeClose = pty.drain();
        std::puts(ClosingMarker);
        std::fflush(stdout);
        sinceClose.start();
        main->close();
    });
    QTimer failSafe;
    failSafe.setSingleShot(true);
    connect(&failSafe, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    failSafe.start(8000);
    const int code = QApplication::exec();
    std::printf("main loop ended with %d after %lld ms\n", code,
                sinceClose.isValid() ? sinceClose.elapsed() : -1LL);
    QCOMPARE(bytesBeforeClose, qsizetype(3)); // one frame went out before the close
    std::printf("device: %s, %lld bytes after the close\n", pty.hungUp() ? "hung up" : "still open",
                static_cast<long long>(pty.drain()));
    std::fflush(stdout);
    main.reset(); // as main() returns
}

QTEST_MAIN(StartUpTest)
#include "tst_ui_startup.moc"
