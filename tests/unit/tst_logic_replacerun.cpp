// The Commissioning window's "Replace Ballast..." as a job of the main loop, on the simulated
// bridge and bus and the fake clock: the new ballast ends at the failed one's address with the
// file's settings, every refusal programs no short address and ends the search with TERMINATE,
// and Stop ends the run between two steps. The simulator's gear are the judge.

#include "scheduler/controlpanel.h"
#include "scheduler/requestword.h"
#include "simulatedpanel.h"

#include <QtTest>
#include <algorithm>

using namespace lumenor;
using namespace lumenor::fakes;

namespace {

constexpr int Terminate = 0xA1, Initialise = 0xA5, ProgramShortAddress = 0xB7;

// The installation the file was made of: the ballast at 4 (later failed) with limits, groups
// and a scene of its own, beside a plain one.
const char *const Before = "gear 0\n"
                           "gear 4 type=8 tclimits=3000-6000 groups=0,4 scene2=120\n";

// The file's records, read from the gear of `Before` as a backup reads them.
inst::Installation installationFile()
{
    FakeClock clock;
    FakeSerialPort port{clock};
    FakeEventPump pump{clock, &port};
    FakeLog log;
    BridgeLink bridge{port, clock, pump, log};
    SimulatedBridge sim(port, clock, *sim::Installation::parse(QString::fromLatin1(Before)));
    BusSession session{bridge};
    inst::InstallationOps ops(session);
    inst::Installation file;
    file.gear = {ops.readGear(0), ops.readGear(4)};
    return file;
}

struct View : CommissionView
{
    void commissionStarted(const CommissionJob &job) override { started << job.shortAddress; }
    void commissionFinished(const CommissionJob &, const CommissionReport &) override
    {
        ++commissionReports;
    }
    void replaceFinished(const CommissionJob &, const inst::ReplaceResult &r) override
    {
        results << r;
    }
    void progress(const JobProgress &p) override
    {
        if (p.phase == JobProgress::Phase::Step && onStep)
            onStep();
    }

    QList<int> started;
    int commissionReports = 0;
    QList<inst::ReplaceResult> results;
    std::function<void()> onStep;
};

struct Rig : SimulatedPanelRig
{
    explicit Rig(const QString &bus) : SimulatedPanelRig(*sim::Installation::parse(bus))
    {
        cp.setCommissionView(&view);
    }

    View view;

    // Requests the replacement and ticks until the job has run.
    void replace(int address, const inst::Installation &file)
    {
        CommissionJob job;
        job.kind = CommissionJob::Kind::ReplaceBallast;
        job.shortAddress = address;
        job.file = file;
        cp.requestCommission(job);
        QCOMPARE(cp.RequestWord() & ReqJob, ReqJob);
        for (int tick = 0; tick < 3 && view.results.isEmpty(); ++tick)
            cp.tick();
        QCOMPARE(view.results.size(), 1);
        QCOMPARE(view.commissionReports, 0);
        QCOMPARE(cp.RequestWord() & ReqJob, 0);
    }
    int busFrames(int first) const
    {
        return int(std::count_if(sim.bus.begin(), sim.bus.end(),
                                 [first](const sim::BusRecord &r) { return r.first == first; }));
    }
    // The last command of the random address search (odd first bytes 0xA1-0xBB but DTR).
    int lastSearchCommand() const
    {
        for (auto it = sim.bus.rbegin(); it != sim.bus.rend(); ++it)
            if (it->first >= Terminate && it->first <= 0xBB && (it->first & 1) && it->first != 0xA3)
                return it->first;
        return -1;
    }
    std::optional<sim::GearState> gearAt(int address) const
    {
        for (const sim::GearState &g : sim.allGear())
            if (g.shortAddress == address)
                return g;
        return std::nullopt;
    }
    QString lastLogLine() const { return log.lines.isEmpty() ? QString() : log.lines.last(); }
};

} // namespace

Q_DECLARE_METATYPE(inst::ReplaceResult::Outcome)

class TestReplaceRun : public QObject
{
    Q_OBJECT
private slots:
    void replacedThroughTheMainLoop();
    void refusalProgramsNothing_data();
    void refusalProgramsNothing();
    void stopEndsTheSearchBeforeTheAddress();
};

void TestReplaceRun::replacedThroughTheMainLoop()
{
    const inst::Installation file = installationFile();
    // The ballast at 4 failed; its replacement has the factory's settings.
    Rig rig(QStringLiteral("gear 0\nunaddressed type=8 id=77\n"));
    rig.replace(4, file);

    const inst::ReplaceResult &result = rig.view.results.first();
    QVERIFY2(result.ok(), qPrintable(inst::replaceSummary(result)));
    QCOMPARE(rig.view.started, QList<int>{4});
    const std::optional<sim::GearState> g = rig.gearAt(4);
    QVERIFY(g);
    QCOMPARE(g->groups, quint16(0x0011));
    QCOMPARE(g->scenes[2], 120);
    QCOMPARE(g->tcWarmest, sim::mirekFromKelvin(3000));
    QCOMPARE(g->tcCoolest, sim::mirekFromKelvin(6000));
    QVERIFY(!g->initialised);
    QCOMPARE(rig.busFrames(ProgramShortAddress), 1);
    QCOMPARE(rig.lastSearchCommand(), Terminate);
    // Timer1 was stopped for the job and runs again after it.
    QCOMPARE(rig.timer.history.mid(rig.timer.history.size() - 2), (QList<bool>{false, true}));

    QVERIFY(rig.log.lines.size() >= 2);
    QVERIFY(rig.log.lines.first().endsWith(QLatin1String("  Replacing short address 4...")));
    // The summary, then that the file still names the failed ballast.
    const QString logged = rig.log.lines.at(rig.log.lines.size() - 2);
    QCOMPARE(logged, rig.clock.timeOfDayText() + QStringLiteral("  Replace: ") +
                         inst::replaceSummary(result) + QStringLiteral("..."));
    QVERIFY(logged.contains(QLatin1String("restored from the file and verified")));
    QCOMPARE(rig.lastLogLine(), rig.clock.timeOfDayText() +
                                    QStringLiteral("  Replace: the file still names the failed "
                                                   "ballast; a new backup records ballast ") +
                                    randomAddressText(result.randomAddress) +
                                    QStringLiteral("..."));
}

void TestReplaceRun::refusalProgramsNothing_data()
{
    QTest::addColumn<QString>("bus");
    QTest::addColumn<int>("address");
    QTest::addColumn<inst::ReplaceResult::Outcome>("outcome");
    QTest::addColumn<bool>("searched");

    using O = inst::ReplaceResult::Outcome;
    QTest::newRow("the address answers") << "gear 0\ngear 4 type=8\nunaddressed type=8\n"
                                         << 4 << O::AddressAnswers << false;
    QTest::newRow("no new ballast") << "gear 0\n" << 4 << O::NoNewBallast << true;
    QTest::newRow("two new ballasts") << "gear 0\nunaddressed type=8\nunaddressed type=8\n"
                                      << 4 << O::SeveralNew << true;
    // The window refuses it before the request; the job refuses it again without a frame.
    QTest::newRow("the address is not in the file") << "gear 0\nunaddressed type=8\n"
                                                    << 9 << O::NotInFile << false;
}

void TestReplaceRun::refusalProgramsNothing()
{
    QFETCH(QString, bus);
    QFETCH(int, address);
    QFETCH(inst::ReplaceResult::Outcome, outcome);
    QFETCH(bool, searched);

    const inst::Installation file = installationFile();
    Rig rig(bus);
    const QVector<sim::GearState> before = rig.sim.allGear();
    rig.replace(address, file);

    const inst::ReplaceResult &result = rig.view.results.first();
    QCOMPARE(result.outcome, outcome);
    QVERIFY(result.refused() && !result.end.early());
    QCOMPARE(rig.busFrames(ProgramShortAddress), 0);
    QCOMPARE(rig.busFrames(Initialise) > 0, searched);
    if (searched)
        QCOMPARE(rig.lastSearchCommand(), Terminate);
    if (outcome == inst::ReplaceResult::Outcome::NotInFile)
        QVERIFY(rig.sim.frames.isEmpty());
    const QVector<sim::GearState> after = rig.sim.allGear();
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        QCOMPARE(after[i].shortAddress, before[i].shortAddress);
        QVERIFY(!after[i].initialised);
    }
    QVERIFY2(rig.lastLogLine().endsWith(QStringLiteral("  Replace: ") +
                                        inst::replaceSummary(result) + QStringLiteral("...")),
             qPrintable(rig.lastLogLine()));
}

void TestReplaceRun::stopEndsTheSearchBeforeTheAddress()
{
    const inst::Installation file = installationFile();
    Rig rig(QStringLiteral("gear 0\nunaddressed type=8\n"));
    // Stop clicked at the first step once the gear are in the search.
    rig.view.onStep = [&rig] {
        if (rig.busFrames(Initialise) > 0)
            rig.cp.stopCommission();
    };
    rig.replace(4, file);

    const inst::ReplaceResult &result = rig.view.results.first();
    QCOMPARE(result.end.how, RunEnd::How::Stopped);
    QVERIFY(!result.addressed);
    QCOMPARE(inst::replaceSummary(result),
             QStringLiteral("replacing short address 4 ended early (stopped) before the address "
                            "was given; nothing changed"));
    QCOMPARE(rig.busFrames(ProgramShortAddress), 0);
    QCOMPARE(rig.lastSearchCommand(), Terminate);
    QVERIFY(!rig.gearAt(4));
    for (const sim::GearState &g : rig.sim.allGear())
        QVERIFY(!g.initialised);
}

QTEST_MAIN(TestReplaceRun)
#include "tst_logic_replacerun.moc"
