// The bus scan on a scripted bridge: one frame for an absent address, retries only on invalid
// replies, the details of a present ballast, stop between addresses, a silent bridge and a
// port failure; and the scan as the main loop's operation.

#include "dali/busscan.h"
#include "dali/commands.h"
#include "tst_logic_fixture.h"

#include <QtTest>

using namespace lumenor;
using namespace lumenor::testing;

namespace {

// A bus of simulated ballasts at the far end of the fake port: each answers the queries
// the scan asks with fixed values; every other address is absent.
struct Ballast
{
    int deviceType = 6;
    int actual = 0;
    int min = 1;
    int max = 254;
    int physMin = 1;
    quint16 groups = 0;
    int status = 0;
};

struct ScanRig : Rig
{
    std::map<int, Ballast> ballasts;           // by short address
    std::map<int, QList<int>> presenceMarkers; // scripted markers of QUERY DEVICE TYPE, in turn
    bool bridgeSilent = false;

    ScanRig()
    {
        port.respond = [this](const QByteArray &f) -> QList<Delivery> {
            if (bridgeSilent)
                return {};
            const int bc = quint8(f[0]);
            if (bc == bridgecommand::Status)
                return statusAnswer(0);
            if (bc != bridgecommand::Query)
                return {};
            const int address = quint8(f[1]) >> 1;
            const int command = quint8(f[2]);
            if (command == dali::QueryDeviceType.number) {
                QList<int> &script = presenceMarkers[address];
                if (!script.isEmpty()) {
                    const int marker = script.takeFirst();
                    return {Delivery{5, QByteArray(1, char(marker))}};
                }
            }
            const auto it = ballasts.find(address);
            if (it == ballasts.end())
                return queryNoAnswer();
            const Ballast &b = it->second;
            switch (command) {
            case dali::QueryControlGear.number:
                return queryAnswer(dali::Yes);
            case dali::QueryDeviceType.number:
                return queryAnswer(b.deviceType);
            case dali::QueryActualLevel.number:
                return queryAnswer(b.actual);
            case dali::QueryMinLevel.number:
                return queryAnswer(b.min);
            case dali::QueryMaxLevel.number:
                return queryAnswer(b.max);
            case dali::QueryPhysicalMinimumLevel.number:
                return queryAnswer(b.physMin);
            case dali::QueryGroups0To7.number:
                return queryAnswer(b.groups & 0xFF);
            case dali::QueryGroups8To15.number:
                return queryAnswer(b.groups >> 8);
            case dali::QueryStatus.number:
                return queryAnswer(b.status);
            default:
                return queryNoAnswer();
            }
        };
    }

    int framesTo(int address, int command) const
    {
        int n = 0;
        for (const QByteArray &f : port.frames)
            if (quint8(f[1]) == ((address << 1) | 1) && quint8(f[2]) == command)
                ++n;
        return n;
    }
};

} // namespace

class TestBusScan : public QObject
{
    Q_OBJECT

private slots:
    void absentAddressesCostOneFrameEach();
    void invalidRepliesAreAskedAgain_data();
    void invalidRepliesAreAskedAgain();
    void detailsOfAPresentBallast();
    void missingDetailIsAProblem();
    void stopTakesEffectBeforeTheNextAddress();
    void silentBridgeEndsTheScan();
    void portFailureEndsTheScan();
    void mainLoopOperation();
    void shutDownEndsTheScan();
};

// The scan on a session of its own, as every front end runs it.
ScanResult scan(BridgeLink &bridge, JobListener *listener = nullptr,
                std::function<bool()> stop = {})
{
    BusSession session(bridge, std::move(stop));
    return BusScan(session).run(listener);
}

// Hears the progress and the ballasts as a front end would.
struct Heard : JobListener
{
    std::function<void(int)> onProgress;
    std::function<void(const ScannedBallast &)> onBallast;
    void progress(const JobProgress &p) override
    {
        if (onProgress)
            onProgress(p.done);
    }
    void ballastScanned(const ScannedBallast &b) override
    {
        if (onBallast)
            onBallast(b);
    }
};

void TestBusScan::absentAddressesCostOneFrameEach()
{
    ScanRig rig;
    rig.ballasts[5] = {};
    QList<int> progress;
    Heard heard;
    heard.onProgress = [&](int done) { progress << done; };
    const ScanResult result = scan(rig.bridge, &heard);

    QCOMPARE(result.end.how, RunEnd::How::Done);
    QVERIFY(result.clean());
    QCOMPARE(result.ballasts.size(), 1);
    QCOMPARE(result.ballasts[0].address, 5);
    // 63 absent addresses, one frame each, and the present one: QUERY DEVICE TYPE, which is the
    // presence question, plus 7 details (its answer is not asked again).
    QCOMPARE(rig.port.frames.size(), 63 + 1 + 7);
    for (int a = 0; a < dali::ShortAddresses; ++a) {
        QCOMPARE(rig.framesTo(a, dali::QueryDeviceType.number), 1);
        QCOMPARE(rig.framesTo(a, dali::QueryControlGear.number), 0);
    }
    QCOMPARE(progress.size(), 64);
    QCOMPARE(progress.last(), 64);
}

void TestBusScan::invalidRepliesAreAskedAgain_data()
{
    QTest::addColumn<QList<int>>("markers"); // scripted presence markers of address 9
    QTest::addColumn<int>("frames");         // QUERY DEVICE TYPE frames to address 9
    QTest::addColumn<bool>("garbled");

    QTest::newRow("one collision, then no answer") << QList<int>{0x01} << 2 << false;
    QTest::newRow("two stray markers, then no answer") << QList<int>{7, 200} << 3 << false;
    QTest::newRow("no answer at once") << QList<int>{0} << 1 << false;
    QTest::newRow("garbled every time") << QList<int>{1, 1, 1, 1, 1, 1} << 5 << true;
}

void TestBusScan::invalidRepliesAreAskedAgain()
{
    QFETCH(QList<int>, markers);
    QFETCH(int, frames);
    QFETCH(bool, garbled);
    ScanRig rig;
    rig.presenceMarkers[9] = markers;
    const ScanResult result = scan(rig.bridge);

    QCOMPARE(rig.framesTo(9, dali::QueryDeviceType.number), frames);
    QCOMPARE(result.garbled, garbled ? QVector<int>{9} : QVector<int>{});
    QCOMPARE(result.clean(), !garbled);
    // A garbled address makes the scan ask the bridge whether it is there at all.
    const Frames status{frame(bridgecommand::Status, 0, 0)};
    QCOMPARE(rig.port.frames.count(status[0]), garbled ? 1 : 0);
    QCOMPARE(result.end.how, RunEnd::How::Done);
}

void TestBusScan::detailsOfAPresentBallast()
{
    ScanRig rig;
    // In groups 1 and 16, lamp failure (status bit 1) with other bits set.
    rig.ballasts[17] = {8, 120, 40, 200, 30, 0x8001, 0x07};
    rig.ballasts[63] = {0, 0, 85, 254, 85, 0x0000, 0x04};
    const ScanResult result = scan(rig.bridge);

    QCOMPARE(result.ballasts.size(), 2);
    const ScannedBallast &b = result.ballasts[0];
    QCOMPARE(b.address, 17);
    QCOMPARE(b.deviceType, 8);
    QCOMPARE(b.actualLevel, 120);
    QCOMPARE(b.minLevel, 40);
    QCOMPARE(b.maxLevel, 200);
    QCOMPARE(b.physicalMinimum, 30);
    QCOMPARE(b.groupNumbers(), (QVector<int>{1, 16}));
    QCOMPARE(b.lampFailure, true);
    QCOMPARE(result.ballasts[1].address, 63);
    QCOMPARE(result.ballasts[1].lampFailure, false);
    QVERIFY(result.ballasts[1].groupNumbers().isEmpty());
}

void TestBusScan::missingDetailIsAProblem()
{
    ScanRig rig;
    rig.ballasts[3] = {};
    // The ballast answers its presence but not its level, which is asked five times.
    auto respond = rig.port.respond;
    rig.port.respond = [respond](const QByteArray &f) {
        if (quint8(f[0]) == bridgecommand::Query && quint8(f[2]) == dali::QueryActualLevel.number)
            return queryNoAnswer();
        return respond(f);
    };
    const ScanResult result = scan(rig.bridge);

    QCOMPARE(result.ballasts.size(), 1);
    QVERIFY(!result.ballasts[0].actualLevel);
    QVERIFY(!result.ballasts[0].complete());
    QCOMPARE(result.ballasts[0].maxLevel, 254);
    QCOMPARE(result.problems, QStringList{"short 3: no answer to QUERY ACTUAL LEVEL"});
    QCOMPARE(rig.framesTo(3, dali::QueryActualLevel.number), QueryAttempts);
    QVERIFY(!result.clean());
}

void TestBusScan::stopTakesEffectBeforeTheNextAddress()
{
    ScanRig rig;
    rig.ballasts[2] = {};
    rig.ballasts[4] = {};
    bool stop = false;
    Heard heard;
    // Stop arrives while address 2's details are being read: they are finished, 3 is not asked.
    heard.onBallast = [&](const ScannedBallast &) { stop = true; };
    const ScanResult result = scan(rig.bridge, &heard, [&] { return stop; });

    QCOMPARE(result.end.how, RunEnd::How::Stopped);
    QCOMPARE(result.addressesDone, 3);
    QCOMPARE(result.ballasts.size(), 1);
    QVERIFY(result.ballasts[0].complete());
    QCOMPARE(rig.framesTo(3, dali::QueryControlGear.number), 0);
}

void TestBusScan::silentBridgeEndsTheScan()
{
    ScanRig rig;
    rig.bridgeSilent = true;
    const ScanResult result = scan(rig.bridge);
    QCOMPARE(result.end.how, RunEnd::How::BridgeSilent);
    // Address 0 with its retries, then the status poll that found the bridge silent.
    QCOMPARE(rig.port.frames.size(), QueryAttempts + 1);
    QCOMPARE(rig.port.frames.last(), frame(bridgecommand::Status, 0, 0));
}

void TestBusScan::portFailureEndsTheScan()
{
    ScanRig rig;
    rig.port.deviceMissing = true;
    const ScanResult result = scan(rig.bridge);
    QCOMPARE(result.end.how, RunEnd::How::PortFailure);
    QCOMPARE(rig.port.opens, 0);
    // One failed opening, reported once: the scan does not go on to the other addresses.
    QCOMPARE(rig.log.lines.count(QString::fromLatin1(PortFailureLine)), 1);
}

namespace {
struct RecordingView : BusScanView
{
    QStringList events;
    void scanStarted() override { events << QStringLiteral("started"); }
    void scanProgress(int done) override
    {
        if (done == 64)
            events << QStringLiteral("progress 64");
    }
    void ballastFound(const ScannedBallast &b) override
    {
        events << QStringLiteral("found %1").arg(b.address);
    }
    void scanFinished(const ScanResult &r) override
    {
        events << QStringLiteral("finished %1").arg(r.ballasts.size());
    }
};
} // namespace

void TestBusScan::mainLoopOperation()
{
    ScanRig rig;
    rig.ballasts[0] = {};
    rig.ballasts[63] = {};
    RecordingView view;
    rig.cp.setBusScanView(&view);
    rig.cp.requestBusScan();
    rig.cp.requestTurnOn();
    QCOMPARE(rig.cp.RequestWord(), quint16(ReqJob | ReqTurnOn));

    // The eight operations of the main window go first.
    rig.cp.tick();
    QCOMPARE(rig.port.frames.size(), 1);
    QCOMPARE(rig.cp.RequestWord(), ReqJob);

    rig.timer.history.clear();
    rig.cp.tick();
    QCOMPARE(view.events,
             (QStringList{"started", "found 0", "found 63", "progress 64", "finished 2"}));
    QCOMPARE(rig.cp.RequestWord(), quint16(0));
    // Timer1 is stopped for the whole scan and running again afterwards.
    QCOMPARE(rig.timer.history, (QList<bool>{false, true}));

    // Stop clicked before the request is served: nothing is asked.
    view.events.clear();
    rig.port.frames.clear();
    rig.cp.requestBusScan();
    rig.cp.stopBusScan();
    rig.cp.tick();
    QCOMPARE(rig.port.frames.size(), 0);
    QCOMPARE(view.events, (QStringList{"started", "finished 0"}));
}

void TestBusScan::shutDownEndsTheScan()
{
    ScanRig rig;
    rig.ballasts[1] = {};
    RecordingView view;
    rig.cp.setBusScanView(&view);
    rig.cp.requestBusScan();
    // The window closes while address 1's details are being read.
    rig.pump.onEvents = [&] {
        if (rig.port.frames.size() == 3)
            rig.cp.shutDown();
    };
    rig.cp.tick();
    QCOMPARE(rig.port.frames.size(), 3);
    QCOMPARE(view.events, QStringList{"started"});
    QVERIFY(!rig.timer.enabled);
}

QTEST_MAIN(TestBusScan)
#include "tst_logic_busscan.moc"
