// The dispatcher: one request per tick in the fixed order, clearing against the word as it is
// after the operation, idle ticks running the polls, and never an operation inside another.

#include "tst_logic_fixture.h"

#include <QtTest>

using namespace lumenor;
using namespace lumenor::testing;

class TestDispatcher : public QObject
{
    Q_OBJECT

private slots:
    void priorityOrder();
    void offClickedAfterOnIsServedFirst();
    void tenClicksGiveOneFrame();
    void clickDuringItsOwnOperationIsCleared();
    void clickForAnotherOperationSurvives();
    void commissioningComesLastAndStopsBetweenFrames();
    void shutDownInsideCommissioningSendsNothingMore();
    void jobsOfTwoWindowsOneAfterTheOther();
    void idleTickPolls_data();
    void idleTickPolls();
    void pollSwitchIsReadWhenItsTurnComes();
    void tickInsideAnOperationReturnsAtOnce();
    void stoppedTimerLetsRequestsPileUp();
    void shutDownDropsRequestsAndStopsTheLoop();
    void shutDownInsideAnOperationKeepsTheLoopStopped();
};

void TestDispatcher::priorityOrder()
{
    Rig rig;
    rig.cp.requestGotoScene(2);
    rig.cp.requestUpload();
    rig.cp.requestDirectCommand();
    rig.cp.requestTurnOn();
    rig.cp.requestDownload();
    rig.cp.requestFadeTime();
    rig.cp.requestTurnOff();
    rig.cp.requestArcPower();
    QCOMPARE(rig.cp.RequestWord(), quint16(0x03AF));

    // Each tick serves the first pending bit and sends its frames (of the download, the
    // first). The silent bridge leaves every field of the download unknown, so the upload
    // after it has nothing to send.
    const std::pair<quint16, Frames> steps[] = {
        {0x03AE, {frame(16, 0x00, 254)}},
        {0x03AC, {frame(16, 0x01, 0)}},
        {0x03A8, {frame(16, 163, 0), frame(17, 0x01, 46)}},
        {0x03A0, {frame(18, 0x01, 160)}},
        {0x0380, {frame(16, 0x01, 5)}},
        {0x0300, {frame(0, 0, 0)}},
        {0x0200, {}},
        {0x0000, {frame(16, 0x01, 18)}},
    };
    for (const auto &[word, frames] : steps) {
        rig.port.frames.clear();
        rig.timer.history.clear();
        rig.cp.tick();
        QCOMPARE(rig.cp.RequestWord(), word);
        QCOMPARE(rig.port.frames.mid(0, frames.size()), frames);
        QCOMPARE(rig.timer.history, (QList<bool>{false, true}));
    }
}

void TestDispatcher::offClickedAfterOnIsServedFirst()
{
    Rig rig;
    rig.cp.requestTurnOn();
    rig.cp.requestTurnOff();
    rig.cp.tick();
    QCOMPARE(rig.port.frames, Frames{frame(16, 0x01, 0)});
    rig.cp.tick();
    QCOMPARE(rig.port.frames, (Frames{frame(16, 0x01, 0), frame(16, 0x01, 5)}));
    QCOMPARE(rig.cp.RequestWord(), quint16(0));
}

void TestDispatcher::tenClicksGiveOneFrame()
{
    Rig rig;
    rig.panel.indicatorPoll = false;
    rig.cp.UpdateRate = 255; // keep the idle ticks quiet
    for (int i = 0; i < 10; ++i)
        rig.cp.requestTurnOff();
    for (int i = 0; i < 3; ++i)
        rig.cp.tick();
    QCOMPARE(rig.port.frames, Frames{frame(16, 0x01, 0)});
    QCOMPARE(rig.log.lines.size(), 1);
}

void TestDispatcher::clickDuringItsOwnOperationIsCleared()
{
    Rig rig;
    rig.cp.requestTurnOn();
    rig.pump.onEvents = [&] { rig.cp.requestTurnOn(); };
    rig.cp.tick();
    QCOMPARE(rig.cp.RequestWord(), quint16(0));
    QCOMPARE(rig.port.frames, Frames{frame(16, 0x01, 5)});
}

void TestDispatcher::clickForAnotherOperationSurvives()
{
    Rig rig;
    rig.cp.requestTurnOn();
    rig.pump.onEvents = [&] { rig.cp.requestTurnOff(); };
    rig.cp.tick();
    QCOMPARE(rig.cp.RequestWord(), ReqTurnOff);
    rig.pump.onEvents = nullptr;
    rig.cp.tick();
    QCOMPARE(rig.cp.RequestWord(), quint16(0));
    QCOMPARE(rig.port.frames, (Frames{frame(16, 0x01, 5), frame(16, 0x01, 0)}));
}

void TestDispatcher::commissioningComesLastAndStopsBetweenFrames()
{
    Rig rig;
    rig.cp.requestCommission({CommissionJob::Kind::Identify, 3, {}, {}});
    rig.cp.requestGotoScene(0);
    QCOMPARE(rig.cp.RequestWord(), quint16(ReqJob | ReqGotoScene));
    rig.cp.tick();
    QCOMPARE(rig.port.frames, Frames{frame(16, 0x01, 16)});
    QCOMPARE(rig.cp.RequestWord(), ReqJob);

    // Identify flashes address 3; Stop, clicked while the first frame goes out, ends it with
    // the lamp switched off, and Timer1 stays stopped throughout.
    rig.port.frames.clear();
    rig.timer.history.clear();
    rig.pump.onEvents = [&] {
        QVERIFY(!rig.timer.enabled);
        rig.cp.stopCommission();
    };
    rig.cp.tick();
    QCOMPARE(rig.port.frames, (Frames{frame(16, 0x07, 5), frame(16, 0x07, 0)}));
    QCOMPARE(rig.timer.history, (QList<bool>{false, true}));
    QCOMPARE(rig.cp.RequestWord(), quint16(0));
}

void TestDispatcher::shutDownInsideCommissioningSendsNothingMore()
{
    Rig rig;
    rig.cp.requestCommission({CommissionJob::Kind::Identify, 3, {}, {}});
    // The window closes while the lamp is lit, after the first frame.
    int events = 0;
    rig.pump.onEvents = [&] {
        if (++events == 2)
            rig.cp.shutDown();
    };
    rig.cp.tick();
    QCOMPARE(rig.port.frames, Frames{frame(16, 0x07, 5)});
    QVERIFY(!rig.timer.enabled);
    QVERIFY(rig.log.lines.isEmpty());
}

void TestDispatcher::jobsOfTwoWindowsOneAfterTheOther()
{
    Rig rig;
    rig.cp.requestCommission({CommissionJob::Kind::Identify, 3, {}, {}});
    rig.cp.requestBusScan();
    // The Commissioning window's Stop reaches its own job only.
    rig.cp.stopCommission();
    QCOMPARE(rig.cp.RequestWord(), ReqJob);

    // The scan first, whatever the order of the clicks; the identify still waits.
    rig.cp.tick();
    QVERIFY(!rig.port.frames.isEmpty());
    QCOMPARE(rig.port.frames.first(), frame(18, dali::Address(dali::ShortAddress{0}).commandByte(),
                                            dali::QueryDeviceType.number));
    QVERIFY(!rig.port.frames.contains(frame(16, 0x07, 5)));
    QCOMPARE(rig.cp.RequestWord(), ReqJob);

    // The stopped identify ends before its first flash, with the OFF of every stopped one.
    rig.port.frames.clear();
    rig.cp.tick();
    QCOMPARE(rig.port.frames, Frames{frame(16, 0x07, 0)});
    QCOMPARE(rig.cp.RequestWord(), quint16(0));
}

void TestDispatcher::idleTickPolls_data()
{
    QTest::addColumn<bool>("indicator");
    QTest::addColumn<bool>("lightLevel");
    QTest::addColumn<Frames>("frames");

    const QByteArray power = frame(18, 0x01, 147);
    const QByteArray gear = frame(18, 0x01, 145);
    const QByteArray level = frame(18, 0x01, 160);
    const QByteArray status = frame(1, 0, 0);
    QTest::newRow("both") << true << true << Frames{power, gear, level, status};
    QTest::newRow("indicator only") << true << false << Frames{power, gear, status};
    QTest::newRow("light level only") << false << true << Frames{level, status};
    QTest::newRow("neither") << false << false << Frames{status};
}

void TestDispatcher::idleTickPolls()
{
    QFETCH(bool, indicator);
    QFETCH(bool, lightLevel);
    QFETCH(Frames, frames);

    Rig rig;
    rig.cp.UpdateRate = 0;
    rig.panel.lightLevelRate = QStringLiteral("0");
    rig.panel.indicatorPoll = indicator;
    rig.panel.lightLevelPoll = lightLevel;
    rig.queryAnswers = {{147, queryAnswer(255)}, {145, queryAnswer(255)}, {160, queryAnswer(100)}};
    rig.statusReply = statusAnswer(0);
    rig.cp.tick();
    QCOMPARE(rig.port.frames, frames);
    QVERIFY(rig.timer.enabled);
}

void TestDispatcher::pollSwitchIsReadWhenItsTurnComes()
{
    Rig rig;
    rig.cp.UpdateRate = 0;
    rig.panel.lightLevelRate = QStringLiteral("0");
    rig.panel.lightLevelPoll = true;
    rig.queryAnswers = {{147, queryAnswer(255)}, {145, queryAnswer(255)}, {160, queryAnswer(100)}};
    rig.statusReply = statusAnswer(0);
    // The operator unchecks "Light Level Polling" while the indicator poll waits.
    rig.pump.onEvents = [&] { rig.panel.lightLevelPoll = false; };
    rig.cp.tick();
    QCOMPARE(rig.port.frames, (Frames{frame(18, 0x01, 147), frame(18, 0x01, 145), frame(1, 0, 0)}));
}

void TestDispatcher::tickInsideAnOperationReturnsAtOnce()
{
    Rig rig;
    rig.cp.requestTurnOn();
    QList<quint16> wordsSeen;
    // A port selection restarts Timer1 while the transaction lets events through, and a
    // tick arrives in the middle of the operation.
    rig.pump.onEvents = [&] {
        rig.timer.setEnabled(true);
        rig.cp.tick();
        wordsSeen.append(rig.cp.RequestWord());
    };
    rig.cp.tick();
    QVERIFY(!wordsSeen.isEmpty());
    for (quint16 word : wordsSeen)
        QCOMPARE(word, ReqTurnOn);
    QCOMPARE(rig.port.frames, Frames{frame(16, 0x01, 5)});
    QCOMPARE(rig.log.lines.size(), 1);
    QCOMPARE(rig.cp.RequestWord(), quint16(0));
    QVERIFY(!rig.cp.operationRunning());
}

void TestDispatcher::stoppedTimerLetsRequestsPileUp()
{
    Rig rig;
    rig.port.deviceMissing = true;
    FakeStartUpView view(rig.clock);
    QVERIFY(!rig.cp.startUp(view));
    QVERIFY(!rig.timer.enabled);
    rig.cp.requestTurnOff();
    rig.cp.requestTurnOn();
    QCOMPARE(rig.cp.RequestWord(), quint16(ReqTurnOff | ReqTurnOn));
    QVERIFY(!rig.panel.slidersEnabled);

    // A refused selection leaves everything stopped.
    rig.port.refuseCommPort = true;
    rig.cp.SelectSerialPort(1);
    QVERIFY(!rig.timer.enabled);
    QVERIFY(!rig.panel.slidersEnabled);
    // and stops a loop that was running.
    rig.timer.enabled = true;
    rig.cp.SelectSerialPort(1);
    QVERIFY(!rig.timer.enabled);
    QCOMPARE(rig.log.lines.last(), rig.stamped("  ERROR: Port 2 is not responding..."));

    // A port selection starts the loop, with the sliders; the requests are served one per
    // tick in order.
    rig.port.refuseCommPort = false;
    rig.port.deviceMissing = false;
    rig.cp.SelectSerialPort(1);
    QVERIFY(rig.timer.enabled);
    QVERIFY(rig.panel.slidersEnabled);
    rig.cp.tick();
    rig.cp.tick();
    QCOMPARE(rig.port.frames, (Frames{frame(16, 0x01, 0), frame(16, 0x01, 5)}));
}

void TestDispatcher::shutDownDropsRequestsAndStopsTheLoop()
{
    Rig rig;
    rig.cp.requestTurnOn();
    rig.cp.shutDown();
    QCOMPARE(rig.cp.RequestWord(), quint16(0));
    QVERIFY(!rig.timer.enabled);
    rig.cp.tick();
    QVERIFY(rig.port.frames.isEmpty());
}

void TestDispatcher::shutDownInsideAnOperationKeepsTheLoopStopped()
{
    Rig rig;
    rig.cp.requestTurnOn();
    rig.cp.requestTurnOff();
    // Quit while the OFF transaction lets events through, before its frame goes out: the
    // port is closed under it, and nothing restarts the loop afterwards.
    rig.pump.onEvents = [&] { rig.cp.shutDown(); };
    rig.cp.tick();
    QVERIFY(!rig.timer.enabled);
    QVERIFY(!rig.port.PortOpen());
    QCOMPARE(rig.cp.RequestWord(), quint16(0));
    rig.pump.onEvents = nullptr;
    rig.cp.tick();
    QVERIFY(rig.port.frames.isEmpty());
}

QTEST_MAIN(TestDispatcher)
#include "tst_logic_dispatcher.moc"
