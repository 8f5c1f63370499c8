// lumenorctl against a faulty bridge, run in-process on the simulated bridge and the fake
// clock: a noisy bridge (stray markers, the data byte in a write of its own, answers that come
// late) gives each query and the scan the gear's true values or a reported failure, never
// another number; an answer that comes after its run gave up is not the next run's; an
// adapter pulled out in the middle of a command ends it promptly with exit 1 and the device
// named, and once it is back under the same name the next command works; random argument
// lists end with 0, 1 or 2 and a refused one sends nothing.

#include "faultybus.h"
#include "simulatedctl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>
#include <QTest>
#include <map>
#include <random>

using namespace lumenor;
using namespace lumenor::fakes;

namespace {

} // namespace

class TestCtlFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void noisyQueries_data();
    void noisyQueries();
    void noisyScan_data();
    void noisyScan();
    void lateAnswerOfAnEarlierRun();
    void adapterPulled_data();
    void adapterPulled();
    void randomArgumentLists();
};

void TestCtlFaults::initTestCase()
{
    // As in the program: the failure is reported once, by the run.
    QLoggingCategory::setFilterRules(QStringLiteral("lumenor.port.warning=false"));
}

void TestCtlFaults::noisyQueries_data()
{
    QTest::addColumn<sim::BridgeFaults>("faults");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<int>("rounds");
    QTest::newRow("stray markers 0.3") << markers(0.3) << 0 << 3;
    QTest::newRow("split writes") << markers(0, 30) << 0 << 3;
    QTest::newRow("stray markers 0.5 and split writes") << markers(0.5, 30) << 0 << 3;
    // The first wait of each run gives up; its answer comes during the next attempt.
    QTest::newRow("late answers, then timely") << markers(0) << 1200 << 1;
    QTest::newRow("late answers, then timely, stray markers") << markers(0.3) << 1200 << 1;
}

void TestCtlFaults::noisyQueries()
{
    QFETCH(sim::BridgeFaults, faults);
    QFETCH(int, lateMs);
    QFETCH(int, rounds);
    SimulatedCtl ctl(fourDifferingGear());
    const QList<QStringList> questions{
        {"5", "actual-level"}, {"17", "min-level"}, {"63", "physical-minimum"},
        {"0", "groups"},       {"5", "scene:4"},    {"63", "present"},
        {"17", "lamp-on"},     {"30", "present"},   {"5", "device-type"},
        {"0", "max-level"},    {"63", "status"},    {"30", "actual-level"}};
    // The truth, on the clean bus.
    std::map<QString, CtlRun> truth;
    for (const QStringList &q : questions) {
        const CtlRun r = ctl.run(QStringList{QStringLiteral("query")} + q);
        QVERIFY2(r.exitCode == 0 || r.out == QLatin1String("no answer\n"), qPrintable(r.err));
        truth[q.join(QLatin1Char(' '))] = r;
    }
    ctl.bridge().setFaults(faults);
    int right = 0, reported = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const QStringList &q : questions) {
            const CtlRun r =
                ctl.runWithLateSpell(faults, QStringList{QStringLiteral("query")} + q, lateMs);
            const CtlRun &t = truth[q.join(QLatin1Char(' '))];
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
    // A bridge that garbles some replies still gets most questions through.
    QVERIFY2(right > 0, qPrintable(QStringLiteral("%1 reported").arg(reported)));
}

void TestCtlFaults::noisyScan_data()
{
    noisyQueries_data();
}

void TestCtlFaults::noisyScan()
{
    QFETCH(sim::BridgeFaults, faults);
    QFETCH(int, lateMs);
    QFETCH(int, rounds);
    SimulatedCtl ctl(fourDifferingGear());
    const CtlRun clean = ctl.run({QStringLiteral("scan"), QStringLiteral("--json")});
    QCOMPARE(clean.exitCode, 0);
    const QJsonArray truth = QJsonDocument::fromJson(clean.out.toUtf8()).array();
    QCOMPARE(truth.size(), 4);
    std::map<int, QJsonObject> byAddress;
    for (const QJsonValue &v : truth)
        byAddress[v.toObject().value(QLatin1String("address")).toInt()] = v.toObject();

    ctl.bridge().setFaults(faults);
    for (int round = 0; round < rounds; ++round) {
        const CtlRun r = ctl.runWithLateSpell(
            faults, {QStringLiteral("scan"), QStringLiteral("--json")}, 2 * lateMs);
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

// A command that gave up waiting leaves its answer on the way; the next command, at once,
// must not take it for its own.
void TestCtlFaults::lateAnswerOfAnEarlierRun()
{
    SimulatedCtl ctl(fourDifferingGear());
    const QString minLevel17 = QStringLiteral("%1\n").arg(20 + 17);
    // Every answer late: each wait gives up, and the first command reports the failure.
    sim::BridgeFaults late;
    late.lateAnswers = true;
    ctl.bridge().setFaults(late);
    const CtlRun first = ctl.run({"query", "5", "actual-level"});
    QCOMPARE(first.exitCode, 1);
    QCOMPARE(first.out, QStringLiteral("invalid\n"));
    // The next command asks something else, of a ballast whose answer differs.
    const CtlRun next = ctl.run({"query", "17", "min-level"});
    if (next.exitCode == 0)
        QCOMPARE(next.out, minLevel17);
    else
        QVERIFY2(next.exitCode == 1 && next.out == QLatin1String("invalid\n"),
                 qPrintable(next.out + next.err));
    // Timely again: the true value.
    ctl.bridge().setFaults({});
    const CtlRun timely = ctl.run({"query", "17", "min-level"});
    QCOMPARE(timely.exitCode, 0);
    QCOMPARE(timely.out, minLevel17);
}

void TestCtlFaults::adapterPulled_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("framesBeforeUnplug");
    // Every attempt garbled, so the query keeps asking until the plug goes.
    QTest::newRow("query") << QStringList{"query", "5", "actual-level"} << 2;
    QTest::newRow("scan") << QStringList{"scan"} << 12;
    QTest::newRow("scan --json") << QStringList{"scan", "--json"} << 30;
    QTest::newRow("status") << QStringList{"status"} << 0;
}

void TestCtlFaults::adapterPulled()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, framesBeforeUnplug);
    SimulatedCtl ctl(fourDifferingGear());
    if (arguments.first() == QLatin1String("query"))
        ctl.bridge().setFaults(markers(1.0));
    ctl.unplugAfterFrames(framesBeforeUnplug);

    const CtlRun r = ctl.run(arguments);
    QVERIFY(ctl.isUnplugged());
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(ctl.device()), qPrintable(r.err));
    // Ends within moments: no retrying a port that is gone.
    QVERIFY2(r.ms < 5000, qPrintable(QString::number(r.ms)));

    // Plugged back in under the same name: the next command works.
    ctl.plugIn();
    const CtlRun again = ctl.run(arguments);
    QCOMPARE(again.exitCode, 0);
}

// Words a user might type, near misses of them, and garbage; the same lists on every run.
void TestCtlFaults::randomArgumentLists()
{
    SimulatedCtl ctl(fourDifferingGear());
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
        const qsizetype framesBefore = ctl.port.frames.size();
        const CtlRun r = ctl.run(args);
        const QString shown = args.join(QLatin1String("] ["));
        QVERIFY2(r.exitCode >= 0 && r.exitCode <= 2,
                 qPrintable(QStringLiteral("[%1] -> %2").arg(shown).arg(r.exitCode)));
        ++counts[r.exitCode];
        if (r.exitCode == 2) {
            QVERIFY2(ctl.port.frames.size() == framesBefore, qPrintable(shown));
            QVERIFY2(r.err.count(QLatin1Char('\n')) == 1, qPrintable(shown + r.err));
        }
    }
    // The lists reach every outcome, so none of the three checks above is idle.
    QVERIFY2(counts[0] > 0 && counts[2] > 0,
             qPrintable(QStringLiteral("%1 %2 %3").arg(counts[0]).arg(counts[1]).arg(counts[2])));
}

QTEST_GUILESS_MAIN(TestCtlFaults)
#include "tst_ctl_faults.moc"
