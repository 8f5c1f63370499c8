// The bridge transaction against a scripted fake device and a fake clock: frames, pauses,
// reply classification, the query's retries and the port failure path, all without waiting.

#include "bridge/bridgelink.h"
#include "fakepanel.h"
#include "fakes.h"
#include "scheduler/iolamp.h"

#include <QTest>

using namespace lumenor;
using namespace lumenor::fakes;

namespace {

struct Rig
{
    FakeClock clock{10 * 3600 * 1000}; // 10:00:00.000
    FakeSerialPort port{clock};
    FakeEventPump pump{clock, &port};
    FakeLog log;
    FakeLamps lamps;
    BridgeLink bridge{port, clock, pump, log};
    // Lt_IO watches the transactions, as the window's does.
    IoLamp ioLamp{lamps};

    Rig() { bridge.addObserver(&ioLamp); }
};

// One scripted answer per query attempt: bytes sent back after the frame, optionally the
// second byte 20 ms after the first. An empty answer is a silent bridge.
struct Answer
{
    QByteArray bytes;
    bool split = false;
};

void scriptAnswers(Rig &rig, QList<Answer> answers)
{
    auto queue = std::make_shared<QList<Answer>>(std::move(answers));
    rig.port.respond = [queue](const QByteArray &) -> QList<Delivery> {
        if (queue->isEmpty())
            return {};
        const Answer a = queue->takeFirst();
        if (a.split && a.bytes.size() == 2)
            return {{5, a.bytes.left(1)}, {25, a.bytes.mid(1)}};
        return {{5, a.bytes}};
    };
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

} // namespace

Q_DECLARE_METATYPE(QList<Answer>)

class TestTransaction : public QObject
{
    Q_OBJECT
private slots:
    void classification();
    void frameAndPauses();
    void invalidBridgeCommandWritesNothing_data();
    void invalidBridgeCommandWritesNothing();
    void statusByte_data();
    void statusByte();
    void silentStatusWait();
    void query_data();
    void query();
    void queryRetries_data();
    void queryRetries();
    void staleBytesBeforeTransactionDiscarded();
    void replyWaitSecondsField_data();
    void replyWaitSecondsField();
    void replyWaitLetsEventsThrough();
    void lateReplyNotTakenForTheNextAnswer();
    void silentBridgeHeldOffBetweenAttempts();
    void timelyBridgeNotHeldBack();
    void shutDownEndsTheHoldOff();
    void portMissing();
    void failureAfterOpenLeavesPortForNextTransaction();
    void unplugDuringWait();
    void selectSerialPort();
    void selectSerialPortRefused();
    void selectedPortMissing();
    void shutDownDuringReplyWait();
};

void TestTransaction::classification()
{
    const QList<int> noReply{0, 8, 9, 10, 16, 17, 19};
    for (int b = 0; b < 256; ++b) {
        BridgeCommandKind expected = BridgeCommandKind::Invalid;
        if (noReply.contains(b))
            expected = BridgeCommandKind::NoReply;
        else if (b == 1)
            expected = BridgeCommandKind::StatusByte;
        else if (b == 18)
            expected = BridgeCommandKind::Query;
        QVERIFY2(classifyBridgeCommand(b) == expected, qPrintable(QString::number(b)));
    }
}

void TestTransaction::frameAndPauses()
{
    Rig rig;
    QCOMPARE(rig.bridge.SendBridgeCommand(16, 0xFF, 5), ReplyNotExpected);
    QCOMPARE(rig.port.frames, QVector<QByteArray>{bytes({16, 255, 5})});
    QCOMPARE(rig.port.written.size(), 3);
    QVERIFY(rig.port.written[0].sinceOpenMs >= 20);
    QVERIFY(rig.port.written[1].atMs - rig.port.written[0].atMs >= 10);
    QVERIFY(rig.port.written[2].atMs - rig.port.written[1].atMs >= 10);
    QCOMPARE(rig.port.reads, 0);
    QCOMPARE(rig.port.opens, 1);
    QCOMPARE(rig.port.closes, 1);
    QVERIFY(!rig.port.PortOpen());
    QCOMPARE(rig.port.Settings(), QStringLiteral("2400,N,8,1"));
    QVERIFY(!rig.port.dtr);
    QVERIFY(rig.port.rts);
    QCOMPARE(rig.lamps.ioLampHistory, (QList<QRgb>{colours::LampBusy, colours::LampRest}));
    QVERIFY(rig.pump.processCalls >= 1);
    QCOMPARE(rig.clock.pauses, (QList<int>{20, 10, 10}));
    QVERIFY(rig.log.lines.isEmpty());
}

void TestTransaction::invalidBridgeCommandWritesNothing_data()
{
    QTest::addColumn<int>("bridgeCommand");
    for (int b : {2, 5, 20, 200, 255})
        QTest::newRow(qPrintable(QString::number(b))) << b;
}

void TestTransaction::invalidBridgeCommandWritesNothing()
{
    QFETCH(int, bridgeCommand);
    Rig rig;
    QCOMPARE(rig.bridge.SendBridgeCommand(bridgeCommand, 1, 2), ReplyInvalid);
    QVERIFY(rig.port.written.isEmpty());
    QCOMPARE(rig.port.opens, 1);
    QCOMPARE(rig.port.closes, 1);
    QCOMPARE(rig.lamps.ioLampHistory, (QList<QRgb>{colours::LampBusy, colours::LampRest}));
}

void TestTransaction::statusByte_data()
{
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<int>("expected");
    QTest::newRow("ok") << QList<Answer>{{bytes({0})}} << 0;
    QTest::newRow("overload") << QList<Answer>{{bytes({4})}} << 4;
    // Both bytes are there when the first is read: the first counts, the rest goes with
    // the closing port.
    QTest::newRow("two bytes waiting") << QList<Answer>{{bytes({2, 9})}} << 2;
    QTest::newRow("silent") << QList<Answer>{} << int(ReplyNone);
}

void TestTransaction::statusByte()
{
    QFETCH(QList<Answer>, answers);
    QFETCH(int, expected);
    Rig rig;
    scriptAnswers(rig, answers);
    QCOMPARE(int(rig.bridge.SendBridgeCommand(1, 0, 0)), expected);
    QCOMPARE(rig.port.frames.size(), 1);
    QCOMPARE(rig.port.inputMode, 1);
    QVERIFY(!rig.port.PortOpen());
}

void TestTransaction::silentStatusWait()
{
    Rig rig;
    // Lamp must be green all through the wait.
    QList<QRgb> lampDuringWait;
    rig.pump.onEvents = [&] { lampDuringWait.append(rig.lamps.lampColour[Lamp::IO]); };
    const qint64 before = rig.clock.ms();
    QCOMPARE(rig.bridge.SendBridgeCommand(1, 0, 0), ReplyNone);
    const qint64 waited = rig.clock.ms() - before - 40; // less the frame's pauses
    QVERIFY2(waited >= 1000 && waited <= 2000, qPrintable(QString::number(waited)));
    QVERIFY(!lampDuringWait.isEmpty());
    for (QRgb c : lampDuringWait)
        QCOMPARE(c, colours::LampBusy);
    QCOMPARE(rig.lamps.lampColour[Lamp::IO], colours::LampRest);
    // The wait blocks for the deadline instead of spinning.
    QVERIFY2(rig.pump.waitCalls <= 3, qPrintable(QString::number(rig.pump.waitCalls)));
}

void TestTransaction::query_data()
{
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("frames");

    QTest::newRow("answer on first attempt") << QList<Answer>{{bytes({255, 42})}} << 42 << 1;
    QTest::newRow("answer YES") << QList<Answer>{{bytes({255, 255})}} << 255 << 1;
    QTest::newRow("answer zero") << QList<Answer>{{bytes({255, 0})}} << 0 << 1;
    QTest::newRow("marker and data 20 ms apart")
        << QList<Answer>{{bytes({255, 42}), true}} << 42 << 1;
    QTest::newRow("marker 0 five times")
        << QList<Answer>(5, Answer{bytes({0})}) << int(ReplyNone) << 5;
    QTest::newRow("silent") << QList<Answer>{} << int(ReplyInvalid) << 5;
    QTest::newRow("marker 7 then answer")
        << QList<Answer>{{bytes({7})}, {bytes({255, 10})}} << 10 << 2;
    QTest::newRow("0 then 9 four times: last attempt wins")
        << QList<Answer>{{bytes({0})}, {bytes({9})}, {bytes({9})}, {bytes({9})}, {bytes({9})}}
        << int(ReplyInvalid) << 5;
    QTest::newRow("marker without data byte, then answer")
        << QList<Answer>{{bytes({255})}, {bytes({255, 77})}} << 77 << 2;
    // A stray byte behind an invalid marker must not be read as the next attempt's marker.
    QTest::newRow("leftover byte discarded before the next attempt")
        << QList<Answer>{{bytes({7, 255})}, {bytes({255, 10})}} << 10 << 2;
}

void TestTransaction::query()
{
    QFETCH(QList<Answer>, answers);
    QFETCH(int, expected);
    QFETCH(int, frames);
    Rig rig;
    scriptAnswers(rig, answers);
    QCOMPARE(int(rig.bridge.SendBridgeCommand(18, 1, 160)), expected);
    QCOMPARE(rig.port.frames.size(), frames);
    for (const QByteArray &f : rig.port.frames)
        QCOMPARE(f, bytes({18, 1, 160}));
    QCOMPARE(rig.port.opens, 1);
    QVERIFY(!rig.port.PortOpen());
    QVERIFY(rig.log.lines.isEmpty());
}

void TestTransaction::queryRetries_data()
{
    QTest::addColumn<int>("retries");
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("frames");
    const int onInvalid = int(QueryRetries::OnInvalid), never = int(QueryRetries::Never);

    QTest::newRow("on invalid: clean no answer asked once")
        << onInvalid << QList<Answer>(5, Answer{bytes({0})}) << int(ReplyNone) << 1;
    QTest::newRow("on invalid: answer") << onInvalid << QList<Answer>{{bytes({255, 3})}} << 3 << 1;
    QTest::newRow("on invalid: stray marker asked again")
        << onInvalid << QList<Answer>{{bytes({7})}, {bytes({0})}} << int(ReplyNone) << 2;
    QTest::newRow("on invalid: collisions five times")
        << onInvalid << QList<Answer>(5, Answer{bytes({1})}) << int(ReplyInvalid) << 5;
    QTest::newRow("never: collision returned at once")
        << never << QList<Answer>(5, Answer{bytes({1})}) << int(ReplyInvalid) << 1;
    QTest::newRow("never: no answer")
        << never << QList<Answer>{{bytes({0})}} << int(ReplyNone) << 1;
    QTest::newRow("never: YES") << never << QList<Answer>{{bytes({255, 255})}} << 255 << 1;
}

void TestTransaction::queryRetries()
{
    QFETCH(int, retries);
    QFETCH(QList<Answer>, answers);
    QFETCH(int, expected);
    QFETCH(int, frames);
    Rig rig;
    scriptAnswers(rig, answers);
    const DaliFrame compare{0xA9, 0, false, true, QueryRetries(retries)};
    QCOMPARE(int(rig.bridge.send(compare)), expected);
    QCOMPARE(rig.port.frames.size(), frames);
    for (const QByteArray &f : rig.port.frames)
        QCOMPARE(f, bytes({18, 0xA9, 0}));
    QCOMPARE(rig.port.opens, 1);
}

void TestTransaction::staleBytesBeforeTransactionDiscarded()
{
    Rig rig;
    // The bridge chattered while the port was closed.
    rig.port.deliverLater(0, bytes({5, 5}));
    scriptAnswers(rig, {{bytes({0})}});
    QCOMPARE(rig.bridge.SendBridgeCommand(1, 0, 0), 0);
}

void TestTransaction::replyWaitSecondsField_data()
{
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("msec");
    QTest::addColumn<int>("endSecond");
    QTest::newRow("58 to 0") << 58 << 300 << 0;
    QTest::newRow("59 to 1") << 59 << 999 << 1;
    QTest::newRow("10.9 to 12") << 10 << 900 << 12;
    QTest::newRow("start of a second") << 30 << 0 << 32;
}

void TestTransaction::replyWaitSecondsField()
{
    QFETCH(int, second);
    QFETCH(int, msec);
    QFETCH(int, endSecond);
    Rig rig;
    rig.port.setPortOpen(true);
    rig.clock.setTime(10, 0, second, msec);
    QCOMPARE(rig.bridge.ReadBridgeByte(), ReplyNone);
    QCOMPARE(rig.clock.now().second(), endSecond);
    QCOMPARE(rig.clock.now().msec(), 0); // ends right when the field moves on, not later
}

void TestTransaction::replyWaitLetsEventsThrough()
{
    Rig rig;
    rig.port.setPortOpen(true);
    rig.port.deliverLater(700, bytes({33}));
    int passes = 0;
    rig.pump.onEvents = [&] { ++passes; };
    const qint64 before = rig.clock.ms();
    QCOMPARE(rig.bridge.ReadBridgeByte(), 33);
    QCOMPARE(rig.clock.ms() - before, 700); // ends as soon as the byte is there
    QVERIFY(passes >= 1);
}

void TestTransaction::lateReplyNotTakenForTheNextAnswer()
{
    Rig rig; // 10:00:00.000: the status wait runs until 10:00:02
    // The status byte comes 2.5 s late, after the wait gave up; the query's answer comes in
    // time, but after that late byte.
    rig.port.respond = [](const QByteArray &f) -> QList<Delivery> {
        if (f[0] == 1)
            return {{2500, bytes({4})}};
        return {{900, bytes({255, 42})}};
    };
    QCOMPARE(rig.bridge.SendBridgeCommand(1, 0, 0), ReplyNone);
    const qint64 unanswered = rig.port.written.last().atMs;
    QCOMPARE(rig.bridge.SendBridgeCommand(18, 1, 160), 42);
    // Asked once: the late 4 was not read as a marker.
    QCOMPARE(rig.port.frames.size(), 2);
    QVERIFY(rig.port.written[3].atMs - unanswered >= LateReplyHoldOff.count());
    // The hold-off lets events through, as the reply wait does.
    QVERIFY(rig.pump.waitCalls >= 2);
}

void TestTransaction::silentBridgeHeldOffBetweenAttempts()
{
    Rig rig;
    QCOMPARE(rig.bridge.SendBridgeCommand(18, 1, 160), ReplyInvalid);
    QCOMPARE(rig.port.frames.size(), 5);
    for (int attempt = 1; attempt < 5; ++attempt) {
        const qint64 gap =
            rig.port.written[attempt * 3].atMs - rig.port.written[attempt * 3 - 1].atMs;
        QVERIFY2(gap >= LateReplyHoldOff.count() + 20, qPrintable(QString::number(gap)));
    }
    // Also the next transaction waits out the last attempt's late reply.
    const qint64 last = rig.port.written.last().atMs;
    QCOMPARE(rig.bridge.SendBridgeCommand(16, 1, 5), ReplyNotExpected);
    QVERIFY(rig.port.written.last().atMs - last >= LateReplyHoldOff.count());
}

void TestTransaction::timelyBridgeNotHeldBack()
{
    Rig rig;
    rig.port.respond = [](const QByteArray &f) -> QList<Delivery> {
        switch (f[0]) {
        case 1:
            return {{5, bytes({0})}};
        case 18:
            return {{5, f[2] == char(145) ? bytes({0}) : bytes({255, 42})}};
        default:
            return {};
        }
    };
    const qint64 start = rig.clock.ms();
    QCOMPARE(rig.bridge.SendBridgeCommand(1, 0, 0), 0);
    QCOMPARE(rig.bridge.SendBridgeCommand(18, 1, 160), 42);
    QCOMPARE(rig.bridge.SendBridgeCommand(18, 1, 145), ReplyNone); // marker 0 five times
    QCOMPARE(rig.bridge.SendBridgeCommand(16, 1, 5), ReplyNotExpected);
    // Eight frames, each after its own pauses only, each answer read as soon as it came.
    QCOMPARE(rig.port.frames.size(), 8);
    QCOMPARE(rig.clock.pauses.size(), 8 * 3);
    QCOMPARE(rig.clock.ms() - start, 8 * 40 + 7 * 5);
}

void TestTransaction::shutDownEndsTheHoldOff()
{
    Rig rig;
    QCOMPARE(rig.bridge.SendBridgeCommand(1, 0, 0), ReplyNone); // silent: a late reply may come
    qint64 shutDownAtMs = -1;
    const int waitsBefore = rig.pump.waitCalls;
    rig.pump.onEvents = [&] {
        // The first wait of the query is its hold-off: no frame has gone out yet.
        if (shutDownAtMs < 0 && rig.pump.waitCalls > waitsBefore) {
            QCOMPARE(rig.port.frames.size(), 1);
            shutDownAtMs = rig.clock.ms();
            rig.bridge.beginShutDown();
            rig.port.setPortOpen(false);
        }
    };
    QCOMPARE(rig.bridge.SendBridgeCommand(18, 1, 160), PortFailure);
    // Shut-down came while the query was held back: it ends there, nothing more goes out.
    QVERIFY(shutDownAtMs >= 0);
    QCOMPARE(rig.clock.ms(), shutDownAtMs);
    QCOMPARE(rig.port.frames.size(), 1);
    QVERIFY(rig.log.lines.isEmpty());
}

void TestTransaction::portMissing()
{
    Rig rig;
    rig.port.deviceMissing = true;
    QCOMPARE(rig.bridge.SendBridgeCommand(16, 1, 5), PortFailure);
    // The fixed line, then the device and the reason in the timed form.
    QCOMPARE(rig.log.lines, (QStringList{"No devices found on I/O ...",
                                         "10:00:00  /dev/fake1: No such file or directory"}));
    QVERIFY(!rig.port.PortOpen());
    QVERIFY(rig.port.written.isEmpty());
    // The lamp never went green.
    QVERIFY(rig.lamps.ioLampHistory.isEmpty());
    QCOMPARE(rig.lamps.lampColour[Lamp::IO], colours::LampRest);
}

void TestTransaction::failureAfterOpenLeavesPortForNextTransaction()
{
    Rig rig;
    rig.port.failOutputAfterBytes = 1;
    QCOMPARE(rig.bridge.SendBridgeCommand(16, 1, 5), PortFailure);
    QVERIFY(rig.port.PortOpen());
    // The lamp does not stay green: the transaction is over, even though it failed.
    QCOMPARE(rig.lamps.ioLampHistory, (QList<QRgb>{colours::LampBusy, colours::LampRest}));
    QCOMPARE(rig.log.lines,
             (QStringList{"No devices found on I/O ...", "10:00:00  /dev/fake1: write failed"}));

    rig.port.failOutputAfterBytes = -1;
    QCOMPARE(rig.bridge.SendBridgeCommand(16, 1, 5), ReplyNotExpected);
    QVERIFY(!rig.port.PortOpen());
    QCOMPARE(rig.port.opens, 2); // closed at step 1, opened afresh
    QCOMPARE(rig.lamps.lampColour[Lamp::IO], colours::LampRest);
}

void TestTransaction::unplugDuringWait()
{
    Rig rig;
    bool pulled = false;
    rig.pump.onEvents = [&] {
        if (!pulled && rig.port.frames.size() == 1) {
            pulled = true;
            rig.port.loseDevice();
        }
    };
    QCOMPARE(rig.bridge.SendBridgeCommand(18, 1, 160), PortFailure);
    QCOMPARE(rig.port.frames.size(), 1); // no further attempts on a lost port
    QCOMPARE(rig.log.lines.size(), 2);
    QCOMPARE(rig.log.lines.first(), QStringLiteral("No devices found on I/O ..."));
    QCOMPARE(rig.lamps.lampColour[Lamp::IO], colours::LampRest);
    // Next transaction fails cleanly, and after replugging it works again.
    QCOMPARE(rig.bridge.SendBridgeCommand(16, 1, 5), PortFailure);
    rig.port.deviceMissing = false;
    QCOMPARE(rig.bridge.SendBridgeCommand(16, 1, 5), ReplyNotExpected);
}

void TestTransaction::selectSerialPort()
{
    Rig rig;
    rig.port.setPortOpen(true); // left open by an earlier failure
    QVERIFY(rig.bridge.SelectSerialPort(2));
    QVERIFY(!rig.port.PortOpen());
    QCOMPARE(rig.port.CommPort(), 3);
    QCOMPARE(rig.port.Settings(), QStringLiteral("2400,N,8,1"));
    QVERIFY(rig.port.rts);
    QCOMPARE(rig.log.lines, QStringList{QStringLiteral("10:00:00  Port 3 selected...")});
}

void TestTransaction::selectSerialPortRefused()
{
    Rig rig;
    rig.port.refuseCommPort = true;
    QVERIFY(!rig.bridge.SelectSerialPort(1));
    QCOMPARE(rig.log.lines,
             QStringList{QStringLiteral("10:00:00  ERROR: Port 2 is not responding...")});
    QCOMPARE(rig.port.CommPort(), 1);
}

void TestTransaction::selectedPortMissing()
{
    Rig rig;
    QVERIFY(rig.bridge.SelectSerialPort(2));
    rig.port.deviceMissing = true; // nothing on port 3
    QCOMPARE(rig.log.lines.last(), QStringLiteral("10:00:00  Port 3 selected..."));
    QCOMPARE(rig.bridge.SendBridgeCommand(16, 1, 5), PortFailure);
    QCOMPARE(rig.log.lines.mid(rig.log.lines.size() - 2),
             (QStringList{"No devices found on I/O ...",
                          "10:00:00  /dev/fake3: No such file or directory"}));
    QCOMPARE(rig.lamps.lampColour[Lamp::IO], colours::LampRest);
}

// Shut-down closes the port from inside a query's reply wait (a click on Quit).
void TestTransaction::shutDownDuringReplyWait()
{
    Rig rig;
    bool closed = false;
    qint64 closedAtMs = -1;
    rig.pump.onEvents = [&] {
        if (!closed && rig.port.frames.size() == 1) {
            closed = true;
            closedAtMs = rig.clock.ms();
            rig.bridge.beginShutDown();
            rig.port.setPortOpen(false);
        }
    };
    QCOMPARE(rig.bridge.SendBridgeCommand(18, 1, 160), PortFailure);
    // The wait returned at once: no further attempt, no time passed, nothing logged, and the
    // port stays closed.
    QVERIFY(closed);
    QCOMPARE(rig.clock.ms(), closedAtMs);
    QCOMPARE(rig.port.frames.size(), 1);
    QCOMPARE(rig.port.opens, 1);
    QVERIFY(!rig.port.PortOpen());
    QVERIFY(rig.log.lines.isEmpty());
    QVERIFY(rig.bridge.shuttingDown());

    // Operations that run on between their steps get PortFailure at once, without the port.
    QCOMPARE(rig.bridge.SendBridgeCommand(16, 1, 5), PortFailure);
    QCOMPARE(rig.port.opens, 1);
    QCOMPARE(rig.port.frames.size(), 1);
    QVERIFY(rig.log.lines.isEmpty());
}

QTEST_GUILESS_MAIN(TestTransaction)
#include "tst_bridge_transaction.moc"
