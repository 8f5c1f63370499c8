// lumenorctl against a faulty bridge, run as a user runs it: a noisy bridge (stray markers,
// the data byte in a write of its own) gives each query and the scan the gear's true values
// or a reported failure, never another number; an adapter pulled out in the middle of a
// command ends it within moments with exit 1 and the device named, and once it is plugged
// back in under the same name the next command works; random argument lists end with 0, 1
// or 2 and a refused one sends nothing.

#include "ctl_fixture.h"
#include "sim/simulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <thread>

using namespace lumenor;
using namespace lumenor::e2e;

namespace {

// Gear at 0, 5, 17 and 63 with settings that differ from one another.
sim::Installation installation()
{
    sim::Installation inst;
    for (int a : {0, 5, 17, 63}) {
        sim::GearConfig g;
        g.shortAddress = a;
        g.deviceType = a == 5 ? 6 : 0;
        g.physicalMin = 20 + a;
        g.groups = quint16(1u << (a % 16)) | quint16(1u << 15);
        g.initialLevel = a == 17 ? 0 : 100 + a;
        g.lampFailure = a == 63;
        for (int k = 0; k < 16; ++k)
            g.scenes[std::size_t(k)] = (k * 13 + a) % 250;
        inst.gear << g;
    }
    return inst;
}

std::unique_ptr<sim::Simulator> plugIn(const QString &link)
{
    sim::Options options;
    options.linkPath = link;
    auto simulator = std::make_unique<sim::Simulator>(installation(), options);
    if (!simulator->start())
        qFatal("simulator did not start");
    return simulator;
}

using Faults = std::function<void(sim::Simulator &)>;

// Every answer late for the first lateMs of the run (none when 0), timely afterwards.
Run ctlWithLateSpell(sim::Simulator &simulator, const QStringList &arguments, int lateMs)
{
    if (lateMs <= 0)
        return ctl(simulator.slavePath(), arguments);
    simulator.setLateAnswers(true);
    std::thread timely([&simulator, lateMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
        simulator.setLateAnswers(false);
    });
    const Run r = ctl(simulator.slavePath(), arguments);
    timely.join();
    return r;
}

} // namespace

Q_DECLARE_METATYPE(Faults)

class TestCtlFaultsE2E : public QObject
{
    Q_OBJECT
private slots:
    void noisyQueries_data();
    void noisyQueries();
    void noisyScan_data();
    void noisyScan();
    void lateAnswerOfAnEarlierRun();
    void adapterPulled_data();
    void adapterPulled();
    void randomArgumentLists();
};

void TestCtlFaultsE2E::noisyQueries_data()
{
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<int>("rounds");
    const Faults none = [](sim::Simulator &) {};
    QTest::newRow("stray markers 0.3")
        << Faults([](sim::Simulator &s) { s.setInvalidMarkerProbability(0.3); }) << 0 << 3;
    QTest::newRow("split writes") << Faults([](sim::Simulator &s) { s.setMarkerGapMs(30); }) << 0
                                  << 3;
    QTest::newRow("stray markers 0.5 and split writes") << Faults([](sim::Simulator &s) {
        s.setInvalidMarkerProbability(0.5);
        s.setMarkerGapMs(30);
    }) << 0 << 3;
    // The first wait of each run gives up; its answer comes during the next attempt.
    QTest::newRow("late answers, then timely") << none << 1200 << 1;
    QTest::newRow("late answers, then timely, stray markers")
        << Faults([](sim::Simulator &s) { s.setInvalidMarkerProbability(0.3); }) << 1200 << 1;
}

void TestCtlFaultsE2E::noisyQueries()
{
    QFETCH(Faults, faults);
    QFETCH(int, lateMs);
    QFETCH(int, rounds);
    sim::Simulator simulator(installation());
    QVERIFY(simulator.start());
    const QList<QStringList> questions{
        {"5", "actual-level"}, {"17", "min-level"}, {"63", "physical-minimum"},
        {"0", "groups"},       {"5", "scene:4"},    {"63", "present"},
        {"17", "lamp-on"},     {"30", "present"},   {"5", "device-type"},
        {"0", "max-level"},    {"63", "status"},    {"30", "actual-level"}};
    // The truth, on the clean bus.
    std::map<QString, Run> truth;
    for (const QStringList &q : questions) {
        const Run r = ctl(simulator.slavePath(), QStringList{QStringLiteral("query")} + q);
        QVERIFY2(r.exitCode == 0 || r.out == QLatin1String("no answer\n"), qPrintable(r.err));
        truth[q.join(QLatin1Char(' '))] = r;
    }
    faults(simulator);
    int right = 0, reported = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const QStringList &q : questions) {
            const Run r =
                ctlWithLateSpell(simulator, QStringList{QStringLiteral("query")} + q, lateMs);
            const Run &t = truth[q.join(QLatin1Char(' '))];
            const QString where = q.join(QLatin1Char(' ')) + QLatin1String(": ") + r.out +
                                  QLatin1String(" / truth ") + t.out;
            if (r.exitCode == t.exitCode && r.out == t.out) {
                ++right;
                continue;
            }
            // Anything else must be a reported failure.
            QVERIFY2(r.exitCode == 1, qPrintable(where));
            QVERIFY2(r.out == QLatin1String("invalid\n") || r.out == QLatin1String("no answer\n"),
                     qPrintable(where));
            ++reported;
        }
    }
    qInfo("%d right, %d reported", right, reported);
}

void TestCtlFaultsE2E::noisyScan_data()
{
    noisyQueries_data();
}

void TestCtlFaultsE2E::noisyScan()
{
    QFETCH(Faults, faults);
    QFETCH(int, lateMs);
    QFETCH(int, rounds);
    sim::Simulator simulator(installation());
    QVERIFY(simulator.start());
    const Run clean =
        ctl(simulator.slavePath(), {QStringLiteral("scan"), QStringLiteral("--json")});
    QCOMPARE(clean.exitCode, 0);
    const QJsonArray truth = QJsonDocument::fromJson(clean.out.toUtf8()).array();
    QCOMPARE(truth.size(), 4);
    std::map<int, QJsonObject> byAddress;
    for (const QJsonValue &v : truth)
        byAddress[v.toObject().value(QLatin1String("address")).toInt()] = v.toObject();

    faults(simulator);
    for (int round = 0; round < std::min(rounds, 2); ++round) {
        const Run r = ctlWithLateSpell(
            simulator, {QStringLiteral("scan"), QStringLiteral("--json")}, 2 * lateMs);
        QVERIFY2(r.exitCode == 0 || r.exitCode == 1, qPrintable(r.err));
        const QJsonArray found = QJsonDocument::fromJson(r.out.toUtf8()).array();
        QSet<int> listed;
        for (const QJsonValue &v : found) {
            const QJsonObject o = v.toObject();
            const int address = o.value(QLatin1String("address")).toInt();
            listed << address;
            // Never a ballast that is not there, never a value it does not hold.
            QVERIFY2(byAddress.count(address), qPrintable(QString::number(address)));
            const QJsonObject &t = byAddress[address];
            for (auto it = o.begin(); it != o.end(); ++it) {
                const bool same = it.value() == t.value(it.key());
                // A missing answer is shown as missing (null), and the exit status says so.
                QVERIFY2(same || (it.value().isNull() && r.exitCode == 1),
                         qPrintable(QStringLiteral("address %1 %2").arg(address).arg(it.key())));
            }
        }
        // A present ballast left out is a reported problem, naming its address.
        for (const auto &[address, o] : byAddress) {
            if (!listed.contains(address)) {
                QCOMPARE(r.exitCode, 1);
                QVERIFY2(r.err.contains(QString::number(address)), qPrintable(r.err));
            }
        }
        if (r.exitCode == 0)
            QCOMPARE(found, truth);
    }
}

// A command that gave up waiting leaves its answer on the way; the next command, a moment
// later, must not take it for its own.
void TestCtlFaultsE2E::lateAnswerOfAnEarlierRun()
{
    sim::Simulator simulator(installation());
    QVERIFY(simulator.start());
    // Every answer late: each wait gives up, and the first command reports the failure.
    simulator.setLateAnswers(true);
    const Run first = ctl(simulator.slavePath(), {"query", "5", "actual-level"});
    QCOMPARE(first.exitCode, 1);
    QCOMPARE(first.out, QStringLiteral("invalid\n"));
    // The next command asks something else, of a ballast whose answer differs.
    const Run next = ctl(simulator.slavePath(), {"query", "17", "min-level"});
    const QString where = next.out + next.err;
    if (next.exitCode == 0)
        QCOMPARE(next.out, QStringLiteral("%1\n").arg(simulator.gear(17)->minLevel));
    else
        QVERIFY2(next.exitCode == 1 && next.out == QLatin1String("invalid\n"), qPrintable(where));
    // Timely again: the true value.
    simulator.setLateAnswers(false);
    const Run timely = ctl(simulator.slavePath(), {"query", "17", "min-level"});
    QCOMPARE(timely.exitCode, 0);
    QCOMPARE(timely.out, QStringLiteral("%1\n").arg(simulator.gear(17)->minLevel));
}

void TestCtlFaultsE2E::adapterPulled_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("framesBeforeUnplug");
    // Every attempt garbled, so the query keeps asking until the plug goes.
    QTest::newRow("query") << QStringList{"query", "5", "actual-level"} << 2;
    QTest::newRow("scan") << QStringList{"scan"} << 12;
    QTest::newRow("scan --json") << QStringList{"scan", "--json"} << 30;
}

void TestCtlFaultsE2E::adapterPulled()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, framesBeforeUnplug);
    QTemporaryDir dir;
    // Qt's lock file is named after the device's base name alone: a name of its own keeps
    // this test clear of any other run on the machine.
    const QString link =
        dir.filePath(QStringLiteral("ttyLumenorTest%1").arg(QCoreApplication::applicationPid()));
    auto simulator = plugIn(link);
    if (arguments.first() == QLatin1String("query"))
        simulator->setInvalidMarkerProbability(1.0);
    simulator->unplugAfterFrames(framesBeforeUnplug);

    const Run r = ctl(link, arguments);
    QVERIFY(simulator->isUnplugged());
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(link), qPrintable(r.err));
    QVERIFY2(r.ms < 5000, qPrintable(QString::number(r.ms)));
    // Qt's storm of read errors on a vanished device would burn a core until the end.
    QVERIFY2(r.cpu < 0.5 * (double(r.ms) / 1000.0) + 0.2, qPrintable(QString::number(r.cpu)));
    qInfo("%s ended %lld ms after it began, %.2f s of CPU", qPrintable(arguments.join(' ')), r.ms,
          r.cpu);

    // Plugged back in under the same name: the next command works.
    simulator.reset();
    simulator = plugIn(link);
    const Run again = ctl(link, arguments);
    QCOMPARE(again.exitCode, 0);
}

// Words a user might type, near misses of them, and garbage; the same lists on every run.
void TestCtlFaultsE2E::randomArgumentLists()
{
    sim::Simulator simulator(installation());
    QVERIFY(simulator.start());
    const QStringList commands{"status", "send", "query", "scan", "bogus", "", "--trace", "--help"};
    const QStringList words{"0",       "5",        "63",     "64",      "-1",           "all",
                            "group:1", "group:17", "off",    "max",     "scene:1",      "scene:17",
                            "arc:254", "arc:255",  "cmd:32", "cmd:256", "actual-level", "present",
                            "groups",  "cmd:143",  "--json", "x",       "5 ",           "1.0",
                            "\n",      "\xc3\xa9", "--port", "status"};
    std::mt19937 random(14);
    const auto pick = [&](const QStringList &list) {
        return list[qsizetype(random() % unsigned(list.size()))];
    };
    int counts[3] = {0, 0, 0};
    for (int n = 0; n < 150; ++n) {
        QStringList args{pick(commands)};
        for (int k = int(random() % 4); k > 0; --k)
            args << pick(words);
        simulator.clearRecords();
        const Run r = ctl(simulator.slavePath(), args);
        const QString shown = args.join(QLatin1String("] ["));
        QVERIFY2(r.exitCode >= 0 && r.exitCode <= 2,
                 qPrintable(QStringLiteral("[%1] -> %2").arg(shown).arg(r.exitCode)));
        ++counts[r.exitCode];
        if (r.exitCode == 2) {
            QVERIFY2(simulator.frames().isEmpty(), qPrintable(shown));
            QVERIFY2(r.err.count(QLatin1Char('\n')) == 1, qPrintable(shown + r.err));
        }
    }
    qInfo("150 lists: %d exit 0, %d exit 1, %d exit 2", counts[0], counts[1], counts[2]);
}

QTEST_GUILESS_MAIN(TestCtlFaultsE2E)
#include "tst_e2e_ctl_faults.moc"
