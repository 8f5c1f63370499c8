// The bridge's framing, replies and faults, with synthetic arrival times: no serial line.

#include "sim/bridge.h"

#include <QtTest>

using namespace lumenor::sim;
using namespace std::chrono_literals;

namespace {

BusTime ms(int value)
{
    return BusTime{std::chrono::milliseconds(value)};
}

// What the PC does: the bytes of one frame 10 ms apart.
BridgeStep feed(Bridge &bridge, const QByteArray &frame, int startMs, int pauseMs = 10)
{
    // The steps of the single bytes are joined in order, so the result reads as one step for the
    // whole frame. The bridge keeps a partial frame between calls, so a second feed() can complete
    // what a shorter one left behind.
    BridgeStep all;
    for (qsizetype i = 0; i < frame.size(); ++i) {
        // Byte i arrives at startMs + i * pauseMs: a three-byte frame fed at 100 has its last byte
        // at 120.
        const BridgeStep s = bridge.receive(quint8(frame[i]), ms(startMs + int(i) * pauseMs));
        all.frames += s.frames;
        all.bus += s.bus;
        all.replies += s.replies;
    }
    return all;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Joins the reply bytes and so loses how many writes there were and when they went out; tests that
// care about either look at step.replies.
QByteArray replyBytes(const BridgeStep &step)
{
    QByteArray b;
    for (const Transmission &t : step.replies)
        b += t.bytes;
    return b;
}

} // namespace

class TstSimBridge : public QObject
{
    Q_OBJECT

private slots:
    void bridgeCommands_data();
    void bridgeCommands();
    void replyTiming_data();
    void replyTiming();
    void sendTwiceCarriesOutConfiguration();
    void gapResynchronises_data();
    void gapResynchronises();
    void expireDropsStalePartialFrame();
    void faults();
};

void TstSimBridge::bridgeCommands_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("overload");
    QTest::addColumn<QByteArray>("reply");
    // Frames the bus has to see: none for a command that the bridge handles or ignores itself, two
    // for send twice.
    QTest::addColumn<int>("busFrames");

    // Default installation: short 0-3, 0 and 1 in group 0.
    QTest::newRow("status normal") << bytes({1, 0, 0}) << false << bytes({0}) << 0;
    QTest::newRow("status overloaded") << bytes({1, 0, 0}) << true << bytes({4}) << 0;
    // The second byte is the address: 0x01 is 2 * 0 + 1, short 0 with the command bit set, and
    // 0x05 is short 2. In the reply 255 announces an answer byte, while 0 (no answer) and 1
    // (collision) stand alone.
    QTest::newRow("query to a present gear")
        << bytes({18, 0x01, 160}) << false << bytes({255, 0}) << 1;
    QTest::newRow("query answered YES")
        << bytes({18, 0x05, 145}) << false << bytes({255, 255}) << 1;
    // 0x51 is 81 = 2 * 40 + 1, so short 40, which is not installed. The query still goes out on
    // the bus, hence one frame.
    QTest::newRow("query to an absent gear") << bytes({18, 0x51, 160}) << false << bytes({0}) << 1;
    QTest::newRow("query to a group of two: collision")
        << bytes({18, 0x81, 145}) << false << bytes({1}) << 1;
    // A NO is silence on the bus, so the reply is the same 0 as for an absent gear.
    QTest::newRow("query NO: no answer") << bytes({18, 0x01, 146}) << false << bytes({0}) << 1;
    QTest::newRow("send once") << bytes({16, 0xFF, 5}) << false << QByteArray() << 1;
    QTest::newRow("send twice") << bytes({17, 0x01, 46}) << false << QByteArray() << 2;
    for (int accepted : {0, 8, 9, 10, 19})
        QTest::addRow("bridge command %d: accepted", accepted)
            << bytes({accepted, 0x01, 5}) << false << QByteArray() << 0;
    QTest::newRow("bridge command 5: ignored") << bytes({5, 0x01, 5}) << false << QByteArray() << 0;
    QTest::newRow("bridge command 200: ignored")
        << bytes({200, 0x01, 5}) << false << QByteArray() << 0;
}

void TstSimBridge::bridgeCommands()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, overload);
    QFETCH(QByteArray, reply);
    QFETCH(int, busFrames);

    Bus bus(Installation::defaultInstallation());
    Bridge bridge(bus);
    BridgeFaults f;
    f.overload = overload;
    bridge.setFaults(f);
    const BridgeStep step = feed(bridge, frame, 20);
    // One record per frame, also for commands the bridge ignores. Its times are those of the bytes
    // as fed: 20, 30 and 40 ms.
    QCOMPARE(step.frames.size(), 1);
    QCOMPARE(step.frames[0].bytes, frame);
    QCOMPARE(step.frames[0].byteTimesMs, (QVector<qint64>{20, 30, 40}));
    QVERIFY(step.frames[0].complete);
    QCOMPARE(replyBytes(step), reply);
    QVERIFY(step.replies.size() <= 1); // marker and answer byte go out in one write
    QCOMPARE(step.bus.size(), busFrames);
}

void TstSimBridge::replyTiming_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<double>("timeScale");
    QTest::addColumn<int>("earliestUs"); // after the last byte
    QTest::addColumn<int>("latestUs");

    // forward frame 15.8 ms, answer after 2.9-9.2 ms, backward frame 9.2 ms
    QTest::newRow("answer") << bytes({18, 0x01, 160}) << 1.0 << 15833 + 2917 + 9167
                            << 15833 + 9167 + 9167;
    // Equal bounds demand an exact time, 15833 + 9167 = 25000 us: with no gear answering there is
    // no spread.
    QTest::newRow("no answer: when the answer window closes")
        << bytes({18, 0x51, 160}) << 1.0 << 15833 + 9167 << 15833 + 9167;
    QTest::newRow("status byte") << bytes({1, 0, 0}) << 1.0 << 1000 << 1000;
    // Half of 27917 and 34167 us is 13958 and 17083 after integer division; the extra microsecond
    // on each side leaves room for rounding.
    QTest::newRow("answer at half time")
        << bytes({18, 0x01, 160}) << 0.5 << (15833 + 2917 + 9167) / 2 - 1
        << (15833 + 9167 + 9167) / 2 + 1;
    QTest::newRow("answer as fast as possible") << bytes({18, 0x01, 160}) << 0.0 << 0 << 0;
}

void TstSimBridge::replyTiming()
{
    QFETCH(QByteArray, frame);
    QFETCH(double, timeScale);
    QFETCH(int, earliestUs);
    QFETCH(int, latestUs);

    Bus bus(Installation::defaultInstallation(), timeScale);
    Bridge bridge(bus, timeScale);
    // Twenty rounds, because an answer may come anywhere between the bounds. The 1000 ms between
    // rounds outlast the slowest reply, about 34 ms, so no round runs into the one before.
    for (int round = 0; round < 20; ++round) {
        const int start = round * 1000;
        const BridgeStep step = feed(bridge, frame, start);
        QCOMPARE(step.replies.size(), 1);
        // start + 20 is the arrival of the third byte, as feed() spaces the bytes 10 ms apart.
        const auto after = (step.replies[0].at - ms(start + 20)).count();
        QVERIFY2(after >= earliestUs && after <= latestUs, qPrintable(QString::number(after)));
    }
}

void TstSimBridge::sendTwiceCarriesOutConfiguration()
{
    Bus bus(Installation::defaultInstallation());
    Bridge bridge(bus);
    feed(bridge, bytes({16, 0xA3, 6}), 0);                            // DTR := 6
    const BridgeStep once = feed(bridge, bytes({16, 0x03, 46}), 100); // short 1, fade time
    // A single copy of a configuration command changes nothing yet, although the DTR already holds
    // 6.
    QCOMPARE(bus.gear(1, ms(200))->fadeTime, 0);
    QCOMPARE(once.bus.last().meaning,
             QStringLiteral("short 1: STORE DTR AS FADE TIME (config, waiting for repeat)"));
    // The single copy was complete at 120 ms and this frame is complete at 320 ms, too late to be
    // its repeat. Bridge command 17 therefore has to supply both copies itself.
    const BridgeStep twice = feed(bridge, bytes({17, 0x03, 46}), 300);
    QCOMPARE(bus.gear(1, ms(400))->fadeTime, 6);
    QCOMPARE(twice.bus.size(), 2);
    QCOMPARE(twice.bus[1].meaning,
             QStringLiteral("short 1: STORE DTR AS FADE TIME (config, carried out)"));
    // The copies must stay within 100 ms of each other, or the second would not count as a repeat.
    QVERIFY(twice.bus[1].atMs - twice.bus[0].atMs < 100);
}

void TstSimBridge::gapResynchronises_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("dropped");

    QTest::newRow("50 ms pause: same frame") << 50 << 0;
    QTest::newRow("150 ms pause: frame starts again") << 150 << 1;
}

void TstSimBridge::gapResynchronises()
{
    QFETCH(int, gapMs);
    QFETCH(int, dropped);

    Bus bus(Installation::defaultInstallation());
    Bridge bridge(bus);
    // the third byte of a query to short 2 is lost; the next frame is a query to short 0
    BridgeStep s = feed(bridge, bytes({18, 0x05}), 0);
    // The last byte before the pause came at 10 ms, so this frame starts at 60 or 160 ms and gapMs
    // is exactly the silence between the two.
    s.frames += feed(bridge, bytes({18, 0x01, 160}), 10 + gapMs).frames;
    QCOMPARE(int(std::count_if(s.frames.begin(), s.frames.end(),
                               [](const FrameRecord &f) { return !f.complete; })),
             dropped);
    if (dropped) {
        QCOMPARE(s.frames[0].bytes, bytes({18, 0x05}));
        QCOMPARE(s.frames[1].bytes, bytes({18, 0x01, 160}));
        // and the frame after that is read in step too
        const BridgeStep next = feed(bridge, bytes({18, 0x01, 145}), 1000);
        QCOMPARE(next.frames.size(), 1);
        QCOMPARE(replyBytes(next), bytes({255, 255}));
    } else {
        // After the short pause the 18 of the next frame is taken as the missing third byte. The
        // two bytes behind it are left to begin another frame, so the bridge is out of step until
        // a longer pause.
        QCOMPARE(s.frames[0].bytes, bytes({18, 0x05, 18}));
    }
}

void TstSimBridge::expireDropsStalePartialFrame()
{
    Bus bus(Installation::defaultInstallation());
    Bridge bridge(bus);
    feed(bridge, bytes({18}), 0);
    // A missing deadline becomes 0 through value_or() and fails the comparison.
    QCOMPARE(bridge.partialFrameDeadline().value_or(BusTime{}) > ms(100), true);
    // Before the deadline expire() has to leave the partial frame alone; at 101 ms the same byte
    // comes out as an incomplete frame.
    QVERIFY(bridge.expire(ms(90)).frames.isEmpty());
    const BridgeStep s = bridge.expire(ms(101));
    QCOMPARE(s.frames.size(), 1);
    QVERIFY(!s.frames[0].complete);
    QVERIFY(!bridge.partialFrameDeadline());
}

// One bridge goes through the faults in turn, with each query later than the last so that bus time
// only rises. f is cleared before each new fault, otherwise the previous one would stay set and
// mix with it.
void TstSimBridge::faults()
{
    Bus bus(Installation::defaultInstallation());
    Bridge bridge(bus);
    const QByteArray query = bytes({18, 0x01, 160});
    BridgeFaults f;

    f.lateAnswers = true;
    bridge.setFaults(f);
    BridgeStep s = feed(bridge, query, 0);
    QCOMPARE(replyBytes(s), bytes({255, 0}));
    // The last byte arrives at 20 ms. Only the time is wrong here: the answer itself is still the
    // usual one.
    QVERIFY(s.replies[0].at >= ms(20 + 2500));

    f = {};
    f.markerGapMs = 20;
    bridge.setFaults(f);
    s = feed(bridge, query, 10000);
    QCOMPARE(s.replies.size(), 2);
    QCOMPARE(s.replies[0].bytes, bytes({255}));
    QCOMPARE(s.replies[1].bytes, bytes({0}));
    QCOMPARE(s.replies[1].at - s.replies[0].at, BusTime{20ms});

    f = {};
    f.invalidMarkerProbability = 1.0;
    bridge.setFaults(f);
    // A probability of 1.0 spoils each reply, and the marker may differ from one to the next, so a
    // single query would prove little.
    for (int i = 0; i < 20; ++i) {
        s = feed(bridge, query, 20000 + i * 100);
        QCOMPARE(replyBytes(s).size(), 1);
        const quint8 marker = quint8(replyBytes(s)[0]);
        QVERIFY(marker != 0 && marker != 255);
    }

    f = {};
    f.silent = true;
    bridge.setFaults(f);
    s = feed(bridge, query, 30000);
    QVERIFY(s.replies.isEmpty());
    QVERIFY(s.bus.isEmpty());
    // A silent bridge still reads and records the frame; it just passes nothing on and replies
    // nothing.
    QCOMPARE(s.frames.size(), 1);
    s = feed(bridge, bytes({1, 0, 0}), 30100);
    QVERIFY(s.replies.isEmpty());

    // Now the bridge works and the gear are mute. The bridge then reports no answer with a 0,
    // unlike a silent bridge, which sends no byte at all.
    bridge.setFaults({});
    bus.setGearSilent(true);
    s = feed(bridge, query, 40000);
    QCOMPARE(replyBytes(s), bytes({0}));
}

QTEST_APPLESS_MAIN(TstSimBridge)
#include "tst_sim_bridge.moc"
