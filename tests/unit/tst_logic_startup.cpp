// Start-up (caption, saved texts, settings, splash wait, port probe), shut-down and the
// Program Setup window's Update.

#include "core/version.h"
#include "tst_logic_fixture.h"

#include <QtTest>

using namespace lumenor;
using namespace lumenor::testing;

// Runs ControlPanel's startUp, shutDown and updateSettings on the fixture's fake clock, port,
// timer and panel, and judges them by what those fakes recorded. Each test builds its own Rig, so
// no state carries over. The start-up tests hand in a FakeStartUpView, which keeps the caption and
// the clock times at which the splash appeared and went. Tests that must act in the middle of the
// splash do so from the event pump's onEvents hook.
class TestStartUp : public QObject
{
    Q_OBJECT

private slots:
    void startUpSucceeds();
    void splashWait_data();
    void splashWait();
    void ticksDuringTheSplashAreServed();
    void failedProbe();
    void shutDownClosesAnOpenPort();
    void shutDownDuringTheSplashEndsStartUp();
    void update_data();
    void update();
};

void TestStartUp::startUpSucceeds()
{
    Rig rig;
    FakeStartUpView view(rig.clock);
    // Differs from the 500 in the event timer field, so the check below proves that startUp passes
    // the setting on to the timer.
    rig.timer.intervalMs = 50;
    rig.cp.SavedAddressText = QStringLiteral("stale");
    rig.panel.updateRate = QStringLiteral("20");
    rig.panel.eventTimer = QStringLiteral("500");

    QVERIFY(rig.cp.startUp(view));

    QCOMPARE(view.caption, QStringLiteral("Lumenor  v2.0.9"));
    QCOMPARE(mainWindowCaption(), view.caption);
    QCOMPARE(rig.cp.SavedAddressText, QStringLiteral("0"));
    QCOMPARE(rig.cp.SavedGroupText, QStringLiteral("1"));
    QCOMPARE(rig.cp.UpdateRate, 20);
    QCOMPARE(rig.cp.EventTimerInterval, 500);
    QCOMPARE(rig.timer.intervalMs, 500);
    QVERIFY(view.shownAtMs >= 0);
    QVERIFY(view.hiddenAtMs > view.shownAtMs);
    // The probe opens and closes the port and says nothing to the bridge.
    QCOMPARE(rig.port.opens, 1);
    QCOMPARE(rig.port.closes, 1);
    QVERIFY(!rig.port.PortOpen());
    QCOMPARE(rig.port.Settings(), QStringLiteral("2400,N,8,1"));
    QVERIFY(rig.port.rts);
    QVERIFY(rig.port.written.isEmpty());
    QVERIFY(rig.panel.slidersEnabled);
    QVERIFY(rig.timer.enabled);
    QVERIFY(rig.log.lines.isEmpty());
}

// The splash stays until the clock's seconds have changed three times, not for a fixed 3000 ms.
// From 10.900 it ends at 13.000, after 2100 ms; from 59.999 it ends at second 2 of the next
// minute, after 1 + 2000 ms.
void TestStartUp::splashWait_data()
{
    QTest::addColumn<int>("startSecond");
    QTest::addColumn<int>("startMsec");
    QTest::addColumn<int>("endSecond");
    QTest::addColumn<int>("waitedMs");

    QTest::newRow("58 wraps over the minute") << 58 << 0 << 1 << 3000;
    QTest::newRow("10.9 ends at 13") << 10 << 900 << 13 << 2100;
    QTest::newRow("59.999") << 59 << 999 << 2 << 2001;
}

void TestStartUp::splashWait()
{
    QFETCH(int, startSecond);
    QFETCH(int, startMsec);
    QFETCH(int, endSecond);
    QFETCH(int, waitedMs);

    Rig rig;
    FakeStartUpView view(rig.clock);
    rig.clock.setTime(10, 30, startSecond, startMsec);
    QVERIFY(rig.cp.startUp(view));
    QCOMPARE(view.hiddenAtMs - view.shownAtMs, qint64(waitedMs));
    QCOMPARE(QTime::fromMSecsSinceStartOfDay(int(view.hiddenAtMs)).second(), endSecond);
    // The wait sleeps in the event loop, at most once per second.
    QVERIFY(rig.pump.waitCalls <= 3);
}

// A request made before start-up is carried out by a tick that comes while the splash is still
// waiting, and start-up then goes on to succeed.
void TestStartUp::ticksDuringTheSplashAreServed()
{
    Rig rig;
    FakeStartUpView view(rig.clock);
    rig.cp.requestTurnOn();
    bool ticked = false;
    rig.pump.onEvents = [&] {
        if (!ticked && view.shownAtMs >= 0) {
            // Set before tick(), so that events pumped from inside the tick cannot start another
            // one.
            ticked = true;
            rig.cp.tick();
        }
    };
    QVERIFY(rig.cp.startUp(view));
    // One frame in all, to short address 0, whose address byte is 2 x 0 + 1 = 0x01; the port probe
    // adds none.
    QCOMPARE(rig.port.frames, Frames{frame(16, 0x01, 5)});
    QCOMPARE(rig.cp.RequestWord(), quint16(0));
}

// The probe comes after the splash, so even with the device missing the caption is set and the
// splash is shown and hidden before startUp returns false.
void TestStartUp::failedProbe()
{
    Rig rig;
    FakeStartUpView view(rig.clock);
    rig.port.deviceMissing = true;

    QVERIFY(!rig.cp.startUp(view));

    QCOMPARE(view.caption, QStringLiteral("Lumenor  v2.0.9"));
    QVERIFY(view.hiddenAtMs >= 0);
    QCOMPARE(rig.log.lines, (QStringList{rig.stamped(" No devices found on I/O ..."),
                                         rig.stamped("  /dev/fake1: No such file or directory")}));
    QVERIFY(!rig.timer.enabled);
    QVERIFY(!rig.panel.slidersEnabled);
    // Nothing else was changed: the status lamps stay at rest.
    QCOMPARE(rig.panel.lampColour[Lamp::IOStat], colours::LampRest);
    QCOMPARE(rig.panel.lampCaption[Lamp::IOStat], QStringLiteral("I/O NA"));
}

void TestStartUp::shutDownClosesAnOpenPort()
{
    Rig rig;
    rig.port.setPortOpen(true);
    rig.cp.requestDownload();
    rig.cp.shutDown();
    QVERIFY(!rig.port.PortOpen());
    QCOMPARE(rig.cp.RequestWord(), quint16(0));
    QVERIFY(!rig.timer.enabled);
}

void TestStartUp::shutDownDuringTheSplashEndsStartUp()
{
    Rig rig;
    FakeStartUpView view(rig.clock);
    // From a whole second the undisturbed wait would last 3000 ms, to second 23, so an end after
    // 500 ms can only come from shutDown.
    rig.clock.setTime(10, 30, 20, 0);
    // Something wakes the wait half a second in; the window is closed then.
    rig.port.deliverLater(500, QByteArray(1, 0));
    qint64 closedAtMs = -1;
    rig.pump.onEvents = [&] {
        // Passes over events pumped in the millisecond the splash appears, so the window closes
        // only after time has moved on; closedAtMs also keeps shutDown from being called twice.
        if (closedAtMs < 0 && view.shownAtMs >= 0 && rig.clock.ms() > view.shownAtMs) {
            closedAtMs = rig.clock.ms();
            rig.cp.shutDown();
        }
    };
    QVERIFY(!rig.cp.startUp(view));
    // The splash went at once, the port was never probed, nothing logged, no main loop.
    QCOMPARE(closedAtMs - view.shownAtMs, qint64(500));
    QCOMPARE(view.hiddenAtMs, closedAtMs);
    QCOMPARE(rig.port.opens, 0);
    QVERIFY(rig.log.lines.isEmpty());
    QVERIFY(!rig.timer.enabled);
    QVERIFY(!rig.panel.slidersEnabled);
}

void TestStartUp::update_data()
{
    QTest::addColumn<QString>("rateText");
    QTest::addColumn<QString>("timerText");
    QTest::addColumn<int>("updateRate");
    QTest::addColumn<int>("eventTimerInterval");
    QTest::addColumn<int>("timerInterval");
    QTest::addColumn<bool>("reset");

    // Before each row: UpdateRate 20, EventTimerInterval 500, Timer1 at 500 ms.
    QTest::newRow("10 and 200") << "10"
                                << "200" << 10 << 200 << 200 << false;
    QTest::newRow("event timer 0 stops the ticks") << "20"
                                                   << "0" << 20 << 0 << 0 << false;
    // A refused rate ends the update before the event timer is stored: the valid 200 is not taken
    // and 500 stays.
    QTest::newRow("update rate 300") << "300"
                                     << "200" << 20 << 500 << 500 << true;
    // The rate is stored before the event timer text is refused, so 15 stays in force.
    QTest::newRow("15 and letters") << "15"
                                    << "abc" << 15 << 500 << 500 << true;
    // -5 reaches EventTimerInterval before the timer refuses it; the timer itself keeps 500.
    QTest::newRow("-5 is refused by the timer") << "20"
                                                << "-5" << 20 << -5 << 500 << true;
    QTest::newRow("above 32767") << "20"
                                 << "32768" << 20 << 500 << 500 << true;
    QTest::newRow("32767") << "0"
                           << "32767" << 0 << 32767 << 32767 << false;
}

void TestStartUp::update()
{
    QFETCH(QString, rateText);
    QFETCH(QString, timerText);
    QFETCH(int, updateRate);
    QFETCH(int, eventTimerInterval);
    QFETCH(int, timerInterval);
    QFETCH(bool, reset);

    Rig rig;
    // Set straight on the field, which leaves the history empty; an entry there at the end would
    // mean that updateSettings had switched the timer.
    rig.timer.enabled = false;
    rig.panel.updateRate = rateText;
    rig.panel.eventTimer = timerText;

    rig.cp.updateSettings();

    QCOMPARE(rig.cp.UpdateRate, updateRate);
    QCOMPARE(rig.cp.EventTimerInterval, eventTimerInterval);
    QCOMPARE(rig.timer.intervalMs, timerInterval);
    // The reset writes fixed texts, not the values in force: in the "update rate 300" row the
    // interval stays 500 while its field reads 100.
    QCOMPARE(rig.panel.updateRate, reset ? QStringLiteral("20") : rateText);
    QCOMPARE(rig.panel.eventTimer, reset ? QStringLiteral("100") : timerText);
    // Update leaves the timer's enabled state alone and logs nothing.
    QVERIFY(rig.timer.history.isEmpty());
    QVERIFY(rig.log.lines.isEmpty());
}

QTEST_MAIN(TestStartUp)
#include "tst_logic_startup.moc"
