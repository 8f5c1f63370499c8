// Commissioning against the simulated bridge and bus, on the fake clock: the random address
// search, its faults, re-addressing and identify. The simulator's gear are the judge of what
// the frames did.

#include "dali/commissioning.h"
#include "simulatedbridge.h"

#include <QtTest>
#include <algorithm>

using namespace lumenor;
using namespace lumenor::fakes;

namespace {

constexpr int Initialise = 0xA5, Randomise = 0xA7, Compare = 0xA9, Terminate = 0xA1;
constexpr int ProgramShortAddress = 0xB7, Dtr = 0xA3, Withdraw = 0xAB;

struct Rig
{
    explicit Rig(const QString &installation, quint32 seed = 1)
        : sim(port, clock, *sim::Installation::parse(installation), seed)
    {
    }

    FakeClock clock;
    FakeSerialPort port{clock};
    FakeEventPump pump{clock, &port};
    FakeLog log;
    BridgeLink bridge{port, clock, pump, log};
    SimulatedBridge sim;
    BusSession session{bridge};
    Commissioning commissioning{session};

    // Every gear's short address, in installation order ("-" for none).
    QString addresses() const
    {
        QStringList out;
        for (const sim::GearState &g : sim.allGear())
            out << (g.shortAddress < 0 ? QStringLiteral("-") : QString::number(g.shortAddress));
        return out.join(QLatin1Char(','));
    }
    int framesOf(int bridgeCommand, int first) const
    {
        return int(std::count_if(sim.frames.begin(), sim.frames.end(), [&](const auto &f) {
            return quint8(f.bytes[0]) == bridgeCommand && quint8(f.bytes[1]) == first;
        }));
    }
    QByteArray lastFrame() const
    {
        return sim.frames.isEmpty() ? QByteArray() : sim.frames.last().bytes;
    }
};

class Listener : public JobListener
{
public:
    void progress(const JobProgress &p) override { lines << p.text; }
    void ballastCommissioned(const BallastResult &result) override { results << result; }
    QStringList lines;
    QVector<BallastResult> results;
};

QString outcomes(const CommissionReport &report)
{
    QStringList out;
    for (const BallastResult &b : report.ballasts) {
        switch (b.outcome) {
        case BallastResult::Outcome::Addressed:
            out << QStringLiteral("ok");
            break;
        case BallastResult::Outcome::NotVerified:
            out << QStringLiteral("not verified");
            break;
        case BallastResult::Outcome::NoFreeAddress:
            out << QStringLiteral("no address");
            break;
        }
    }
    out.sort();
    return out.join(QLatin1Char(','));
}

QByteArray frame(int a, int b, int c)
{
    QByteArray f;
    f.append(char(a)).append(char(b)).append(char(c));
    return f;
}

} // namespace

Q_DECLARE_METATYPE(CommissionMode)
Q_DECLARE_METATYPE(ReaddressResult::Outcome)

class TstLogicCommissioning : public QObject
{
    Q_OBJECT
private slots:
    void commission_data();
    void commission();
    void stopEndsWithTerminate_data();
    void stopEndsWithTerminate();
    void shutDownStillSendsTerminate_data();
    void shutDownStillSendsTerminate();
    void compareWithoutGearEndsTheSearch();
    void oneNewBallastCostsOneSearch();
    void silentBridgeOrMissingPort();
    void readdress_data();
    void readdress();
    void readdressStopped_data();
    void readdressStopped();
    void identifyFlashes();
};

void TstLogicCommissioning::commission_data()
{
    QTest::addColumn<QString>("installation");
    QTest::addColumn<CommissionMode>("mode");
    QTest::addColumn<QString>("addresses"); // afterwards, in installation order
    QTest::addColumn<QString>("outcomes");  // of the ballasts found, sorted
    QTest::addColumn<int>("randomises");    // RANDOMISE frames (send twice: one frame each)
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("invalidMarkers"); // share of query replies the bridge garbles
    QTest::addColumn<int>("seed");              // random addresses and garbled replies

    QTest::newRow("3 new beside 2 addressed get the lowest free")
        << "gear 0\ngear 1\nunaddressed\nunaddressed\nunaddressed" << CommissionMode::NewGear
        << "*0,1,2,3,4"
        << "ok,ok,ok" << 1 << true << 0.0 << 7;
    QTest::newRow("new ones fill the gaps")
        << "gear 1\ngear 3\nunaddressed\nunaddressed\nunaddressed" << CommissionMode::NewGear
        << "*1,3,0,2,4"
        << "ok,ok,ok" << 1 << true << 0.0 << 7;
    QTest::newRow("nothing new") << "gear 0\ngear 7" << CommissionMode::NewGear << "0,7"
                                 << "" << 1 << true << 0.0 << 7;
    QTest::newRow("--all numbers everything afresh")
        << "gear 5\ngear 9\nunaddressed\nunaddressed" << CommissionMode::All << "*0,1,2,3"
        << "ok,ok,ok,ok" << 1 << true << 0.0 << 7;
    QTest::newRow("collisions on COMPARE near the end")
        << "unaddressed random=100000\nunaddressed random=100001\nunaddressed random=100003"
        << CommissionMode::NewGear << "*0,1,2"
        << "ok,ok,ok" << 1 << true << 0.0 << 7;
    QTest::newRow("two share a random address")
        << "unaddressed random=ABCDEF\nunaddressed random=ABCDEF\nunaddressed"
        << CommissionMode::NewGear << "*0,1,2"
        << "ok,ok,ok" << 2 << true << 0.0 << 7;
    QTest::newRow("a gear that never verifies")
        << "gear 0\nunaddressed noprogram\nunaddressed" << CommissionMode::NewGear << "0,-,1"
        << "not verified,ok" << 1 << false << 0.0 << 7;
    QString full;
    QStringList all;
    for (int a = 0; a < 62; ++a)
        full += QStringLiteral("gear %1\n").arg(a);
    for (int a = 0; a < 64; ++a)
        all << QString::number(a);
    QTest::newRow("more new gear than free addresses")
        << full + QStringLiteral("unaddressed\nunaddressed\nunaddressed") << CommissionMode::NewGear
        << "*" + all.join(QLatin1Char(',')) + ",-"
        << "no address,ok,ok" << 1 << false << 0.0 << 7;
    // The one that cannot be programmed holds 0 and comes second: the first must not get 0
    // beside it, and it must not keep it either.
    QTest::newRow("--all, one that cannot be programmed holds an address")
        << "gear 5 random=100000\ngear 0 noprogram random=200000" << CommissionMode::All << "0,-"
        << "not verified,ok" << 1 << false << 0.0 << 7;
    // A garbled reply where no gear answers drives a search below the lowest random address.
    for (const int seed : {1, 3})
        QTest::addRow("3%% garbled replies, seed %d", seed)
            << "gear 0\nunaddressed\nunaddressed\nunaddressed" << CommissionMode::NewGear
            << "*0,1,2,3"
            << "ok,ok,ok" << 1 << true << 0.03 << seed;
}

void TstLogicCommissioning::commission()
{
    QFETCH(QString, installation);
    QFETCH(CommissionMode, mode);
    QFETCH(QString, addresses);
    QFETCH(QString, outcomes);
    QFETCH(int, randomises);
    QFETCH(bool, ok);
    QFETCH(double, invalidMarkers);
    QFETCH(int, seed);

    Rig rig(installation, quint32(seed));
    sim::BridgeFaults faults;
    faults.invalidMarkerProbability = invalidMarkers;
    rig.sim.setFaults(faults);
    Listener listener;
    const CommissionReport report = rig.commissioning.commission(mode, &listener);

    QCOMPARE(report.end.how, RunEnd::How::Done);
    QVERIFY(!report.searchFailed);
    QCOMPARE(::outcomes(report), outcomes);
    QCOMPARE(report.ok(), ok);
    QCOMPARE(listener.results.size(), report.ballasts.size());

    // "*a,b,..." lists the addresses in any order (the random addresses decide); otherwise
    // in installation order.
    const QString actual = rig.addresses();
    if (addresses.startsWith(QLatin1Char('*'))) {
        QStringList got = actual.split(QLatin1Char(','));
        QStringList want = addresses.mid(1).split(QLatin1Char(','));
        const QStringList before = installation.split(QLatin1Char('\n'));
        // gear addressed beforehand keep their address in --new
        for (int i = 0; i < before.size(); ++i)
            if (mode == CommissionMode::NewGear && before[i].startsWith(QLatin1String("gear ")))
                QCOMPARE(got[i], before[i].mid(5));
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        QCOMPARE(got, want);
    } else {
        QCOMPARE(actual, addresses);
    }

    // Each ballast the report names has what the report says.
    for (const BallastResult &b : report.ballasts) {
        if (b.outcome != BallastResult::Outcome::Addressed)
            continue;
        bool match = false;
        for (const sim::GearState &g : rig.sim.allGear())
            match =
                match || (g.shortAddress == b.shortAddress && g.randomAddress == b.randomAddress);
        QVERIFY2(match, qPrintable(QString::number(b.shortAddress)));
    }
    // Without a second RANDOMISE the addresses follow the random addresses (of the gear that
    // took one).
    if (randomises == 1 && mode == CommissionMode::All) {
        auto gear = rig.sim.allGear();
        std::sort(gear.begin(), gear.end(),
                  [](const auto &x, const auto &y) { return x.randomAddress < y.randomAddress; });
        int next = 0;
        for (const sim::GearState &g : gear)
            if (g.shortAddress >= 0)
                QCOMPARE(g.shortAddress, next++);
    }

    QCOMPARE(rig.framesOf(17, Initialise), 1);
    // The search begins by ending any search left running on the bus.
    const auto initialise =
        std::find_if(rig.sim.frames.begin(), rig.sim.frames.end(),
                     [](const auto &f) { return quint8(f.bytes[1]) == Initialise; });
    QVERIFY(initialise != rig.sim.frames.begin());
    QCOMPARE((initialise - 1)->bytes, frame(16, Terminate, 0));
    QCOMPARE(rig.framesOf(17, Randomise), randomises);
    // TERMINATE last; nothing stays initialised.
    QCOMPARE(rig.lastFrame(), frame(16, Terminate, 0));
    for (const sim::GearState &g : rig.sim.allGear())
        QVERIFY(!g.initialised);
    // COMPARE is asked once per step, collisions included: never the same frame twice running.
    for (qsizetype i = 1; i < rig.sim.frames.size(); ++i)
        QVERIFY(!(quint8(rig.sim.frames[i].bytes[1]) == Compare &&
                  rig.sim.frames[i].bytes == rig.sim.frames[i - 1].bytes));
    // The last search ends on COMPARE at 0xFFFFFF with no answer.
    QVERIFY(rig.framesOf(18, Compare) > 0);
}

void TstLogicCommissioning::stopEndsWithTerminate_data()
{
    QTest::addColumn<QString>("installation");
    QTest::addColumn<CommissionMode>("mode");
    QTest::addColumn<int>("withdrawn"); // Stop comes after this many WITHDRAW frames ...
    QTest::addColumn<int>("compares");  // ... and this many COMPARE frames
    QTest::addColumn<QString>("addresses");

    QTest::newRow("in the middle of a search")
        << "unaddressed\nunaddressed\nunaddressed" << CommissionMode::NewGear << 0 << 11 << "-,-,-";
    // The first one found takes 0 while the others have not been reached yet.
    QTest::newRow("--all, after the first ballast")
        << "gear 0 random=300000\ngear 1 random=200000\ngear 2 random=100000" << CommissionMode::All
        << 1 << 0 << "-,-,0";
}

void TstLogicCommissioning::stopEndsWithTerminate()
{
    QFETCH(QString, installation);
    QFETCH(CommissionMode, mode);
    QFETCH(int, withdrawn);
    QFETCH(int, compares);
    QFETCH(QString, addresses);

    Rig rig(installation);
    rig.session.setStopCheck([&] {
        return rig.framesOf(16, Withdraw) >= withdrawn && rig.framesOf(18, Compare) >= compares;
    });
    const CommissionReport report = rig.commissioning.commission(mode);
    QCOMPARE(report.end.how, RunEnd::How::Stopped);
    QVERIFY(!report.ok());
    QCOMPARE(report.ballasts.size(), withdrawn);
    if (compares > 0)
        QCOMPARE(rig.framesOf(18, Compare), compares);
    // What the gear are left with, none sharing an address.
    QCOMPARE(rig.addresses(), addresses);
    QCOMPARE(rig.lastFrame(), frame(16, Terminate, 0));
    for (const sim::GearState &g : rig.sim.allGear())
        QVERIFY(!g.initialised);
}

void TstLogicCommissioning::shutDownStillSendsTerminate_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("terminates");

    QTest::newRow("in the presence scan, before INITIALISE") << "scan" << 0;
    QTest::newRow("while RANDOMISE settles, the port closed") << "settle" << 1;
    QTest::newRow("before the frame of a transaction") << "before frame" << 1;
    QTest::newRow("waiting for the reply to COMPARE") << "compare reply" << 1;
}

// The window closes (the bridge link shuts down) while the events are let through.
void TstLogicCommissioning::shutDownStillSendsTerminate()
{
    QFETCH(QString, when);
    QFETCH(int, terminates);

    Rig rig(QStringLiteral("unaddressed\nunaddressed\nunaddressed"));
    int waits = 0;
    int processed = 0;
    qsizetype framesAtShutDown = -1;
    rig.pump.onEvents = [&] {
        if (rig.bridge.shuttingDown())
            return;
        const bool waiting = rig.pump.waitCalls != waits; // not a transaction's start
        waits = rig.pump.waitCalls;
        processed = rig.pump.processCalls;
        const QByteArray last = rig.port.frames.isEmpty() ? QByteArray() : rig.port.frames.last();
        const bool now =
            (when == QLatin1String("scan") && rig.framesOf(18, 2 * 5 + 1) == 1) ||
            (when == QLatin1String("settle") && last == frame(17, Randomise, 0) && waiting &&
             !rig.port.PortOpen()) ||
            (when == QLatin1String("before frame") && rig.framesOf(18, Compare) == 6 && !waiting) ||
            (when == QLatin1String("compare reply") && rig.framesOf(18, Compare) == 6 && waiting &&
             quint8(last[1]) == Compare);
        if (now) {
            framesAtShutDown = rig.port.frames.size();
            rig.bridge.beginShutDown();
        }
    };
    const CommissionReport report = rig.commissioning.commission(CommissionMode::NewGear);
    QVERIFY(framesAtShutDown >= 0);
    // The end of the program ends the run as a stop does, whichever frame it cut.
    QCOMPARE(report.end.how, RunEnd::How::Stopped);
    // At most the one frame, at once: nothing waited on or let through after it.
    QCOMPARE(rig.port.frames.size(), framesAtShutDown + terminates);
    QCOMPARE(rig.pump.waitCalls, waits);
    QCOMPARE(rig.pump.processCalls, processed);
    QCOMPARE(std::count(rig.port.frames.begin() + framesAtShutDown, rig.port.frames.end(),
                        frame(16, Terminate, 0)),
             terminates);
    if (terminates == 1)
        QCOMPARE(rig.lastFrame(), frame(16, Terminate, 0));
    for (const sim::GearState &g : rig.sim.allGear())
        QVERIFY(!g.initialised);
    // Nothing of it was reported: the program is ending.
    QVERIFY(rig.log.lines.isEmpty());
}

// Gear that answer COMPARE but are nowhere to be found (as one that ignores WITHDRAW would
// be): the run gives up soon, with TERMINATE, rather than searching on and on.
void TstLogicCommissioning::compareWithoutGearEndsTheSearch()
{
    Rig rig(QStringLiteral("unaddressed"));
    rig.port.respond = [](const QByteArray &f) -> QList<Delivery> {
        const int bridgeCommand = quint8(f[0]);
        if (bridgeCommand == 1)
            return {Delivery{5, QByteArray(1, '\0')}};
        if (bridgeCommand != 18)
            return {};
        if (quint8(f[1]) == Compare)
            return {Delivery{5, QByteArray::fromHex("ffff")}};
        return {Delivery{5, QByteArray(1, '\0')}};
    };
    const CommissionReport report = rig.commissioning.commission(CommissionMode::NewGear);
    QCOMPARE(report.end.how, RunEnd::How::Done);
    QVERIFY(report.searchFailed);
    QVERIFY(report.ballasts.isEmpty());
    QVERIFY(summaryLine(report).contains(QLatin1String("search abandoned")));
    int compares = 0;
    for (const QByteArray &f : rig.port.frames)
        compares += quint8(f[0]) == 18 && quint8(f[1]) == Compare;
    // Two searches of 24 steps, each checked once more.
    QVERIFY2(compares <= 2 * 25, qPrintable(QString::number(compares)));
    QCOMPARE(rig.port.frames.last(), frame(16, Terminate, 0));
}

// One new ballast beside two with addresses: the presence scan, the bridge status, TERMINATE,
// INITIALISE, RANDOMISE, one search of 24 COMPAREs with its search addresses, PROGRAM, VERIFY,
// QUERY SHORT ADDRESS, WITHDRAW, then a single COMPARE at the top that hears nobody, and the
// closing TERMINATE. No second search to find that nothing is left.
void TstLogicCommissioning::oneNewBallastCostsOneSearch()
{
    for (const quint32 seed : {1u, 7u, 12u}) {
        Rig rig(QStringLiteral("gear 0\ngear 1\nunaddressed"), seed);
        const CommissionReport report = rig.commissioning.commission(CommissionMode::NewGear);
        QVERIFY(report.ok());
        QCOMPARE(report.addressed(), 1);
        QVERIFY2(rig.sim.frames.size() <= 130, qPrintable(QString::number(rig.sim.frames.size())));
        QVERIFY2(rig.framesOf(18, Compare) <= 25,
                 qPrintable(QString::number(rig.framesOf(18, Compare))));
        QCOMPARE(rig.lastFrame(), frame(16, Terminate, 0));
    }
}

void TstLogicCommissioning::silentBridgeOrMissingPort()
{
    {
        Rig rig(QStringLiteral("unaddressed"));
        rig.sim.setFaults(sim::BridgeFaults{true});
        QCOMPARE(rig.commissioning.commission(CommissionMode::NewGear).end.how,
                 RunEnd::How::BridgeSilent);
        // Only the status request went out: no search on a bridge that does not answer.
        QCOMPARE(rig.sim.frames.size(), 1);
        QCOMPARE(rig.commissioning.readdress(1, 2).end.how, RunEnd::How::BridgeSilent);
    }
    {
        Rig rig(QStringLiteral("unaddressed"));
        rig.port.deviceMissing = true;
        QCOMPARE(rig.commissioning.commission(CommissionMode::All).end.how,
                 RunEnd::How::PortFailure);
        QVERIFY(rig.port.written.isEmpty());
        // One transaction tried and failed; nothing more was attempted.
        QCOMPARE(rig.log.lines.count(QStringLiteral("No devices found on I/O ...")), 1);
    }
}

void TstLogicCommissioning::readdress_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<ReaddressResult::Outcome>("outcome");
    QTest::addColumn<QString>("addresses");

    QTest::newRow("moved") << 3 << 10 << ReaddressResult::Outcome::Moved << "0,1,2,10";
    QTest::newRow("onto an address in use")
        << 3 << 2 << ReaddressResult::Outcome::NewInUse << "0,1,2,3";
    QTest::newRow("onto itself") << 3 << 3 << ReaddressResult::Outcome::NewInUse << "0,1,2,3";
    QTest::newRow("absent OLD") << 20 << 21 << ReaddressResult::Outcome::OldAbsent << "0,1,2,3";
    QTest::newRow("OLD 64") << 64 << 1 << ReaddressResult::Outcome::BadNumber << "0,1,2,3";
    QTest::newRow("NEW 64") << 1 << 64 << ReaddressResult::Outcome::BadNumber << "0,1,2,3";
    QTest::newRow("NEW -1") << 1 << -1 << ReaddressResult::Outcome::BadNumber << "0,1,2,3";
}

void TstLogicCommissioning::readdress()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(ReaddressResult::Outcome, outcome);
    QFETCH(QString, addresses);

    Rig rig(sim::Installation::fourBallasts().toText());
    const ReaddressResult result = rig.commissioning.readdress(from, to);
    QCOMPARE(result.end.how, RunEnd::How::Done);
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(rig.addresses(), addresses);
    const int stores = rig.framesOf(16, Dtr);
    QCOMPARE(stores, outcome == ReaddressResult::Outcome::Moved ? 1 : 0);
    if (outcome == ReaddressResult::Outcome::Moved)
        QCOMPARE(rig.framesOf(17, 2 * from + 1), 1); // STORE DTR AS SHORT ADDRESS, sent twice
    if (outcome == ReaddressResult::Outcome::BadNumber)
        QVERIFY(rig.port.written.isEmpty());
}

void TstLogicCommissioning::readdressStopped_data()
{
    QTest::addColumn<int>("stopAfter"); // frames out when the stop comes
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("addresses");
    // The bridge's status, OLD and NEW asked, then DTR and the store.
    QTest::newRow("before the store") << 3 << false << "0,1,2,3";
    QTest::newRow("after the store, before the check") << 5 << true << "0,1,2,10";
}

void TstLogicCommissioning::readdressStopped()
{
    QFETCH(int, stopAfter);
    QFETCH(bool, stored);
    QFETCH(QString, addresses);
    Rig rig(sim::Installation::fourBallasts().toText());
    rig.session.setStopCheck([&] { return rig.sim.frames.size() >= stopAfter; });
    const ReaddressResult result = rig.commissioning.readdress(3, 10);
    QCOMPARE(result.end.how, RunEnd::How::Stopped);
    QCOMPARE(result.stored, stored);
    QCOMPARE(rig.sim.frames.size(), stopAfter);
    QCOMPARE(rig.addresses(), addresses);
}

void TstLogicCommissioning::identifyFlashes()
{
    Rig rig(sim::Installation::fourBallasts().toText());
    QVERIFY(rig.commissioning.identify(2));
    QStringList sent;
    for (const sim::FrameRecord &f : rig.sim.frames)
        sent << QString::fromLatin1(f.bytes.toHex(' '));
    QCOMPARE(sent,
             QStringList({"10 05 05", "10 05 00", "10 05 05", "10 05 00", "10 05 05", "10 05 00"}));
    QCOMPARE(rig.sim.allGear().at(2).actualLevel, 0);
    // between the flashes the lamp stays lit long enough to be seen
    QVERIFY(rig.clock.ms() - 10 * 3600 * 1000 >= 6 * 400);
}

QTEST_GUILESS_MAIN(TstLogicCommissioning)
#include "tst_logic_commissioning.moc"
