// lumenorctl against a faulty bridge, run as a user runs it, on the real serial port object
// at real timing: the line faults that need the real port and real time, one row each. A
// noisy line (stray markers, the data byte in a write of its own) gives each query the gear's
// true value or a reported failure; an answer that comes after one program gave up is not the
// next program's; an adapter pulled out in the middle of a command ends it within moments,
// without burning a core, and once it is plugged back in the next command works. The tables
// of faults, commands and argument lists run in-process on the simulated clock
// (tst_ctl_faults).

#include "ctl_fixture.h"
#include "faultybus.h"
#include "sim/simulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>
#include <sys/resource.h>

using namespace lumenor;
using namespace lumenor::e2e;

namespace {

std::unique_ptr<sim::Simulator> plugIn(const QString &link)
{
    sim::Options options;
    options.linkPath = link;
    auto simulator = std::make_unique<sim::Simulator>(fakes::fourDifferingGear(), options);
    if (!simulator->start())
        qFatal("simulator did not start");
    return simulator;
}

using Faults = std::function<void(sim::Simulator &)>;

} // namespace

Q_DECLARE_METATYPE(Faults)

class TestCtlFaultsE2E : public QObject
{
    Q_OBJECT
private slots:
    void noisyQueries_data();
    void noisyQueries();
    void lateAnswerOfAnEarlierRun();
    void adapterPulled_data();
    void adapterPulled();
};

void TestCtlFaultsE2E::noisyQueries_data()
{
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<int>("rounds");
    QTest::newRow("stray markers 0.5 and split writes") << Faults([](sim::Simulator &s) {
        s.setInvalidMarkerProbability(0.5);
        s.setMarkerGapMs(30);
    }) << 1;
}

void TestCtlFaultsE2E::noisyQueries()
{
    QFETCH(Faults, faults);
    QFETCH(int, rounds);
    sim::Simulator simulator(fakes::fourDifferingGear());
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
            const Run r = ctl(simulator.slavePath(), QStringList{QStringLiteral("query")} + q);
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

// A command that gave up waiting leaves its answer on the way; the next command, a moment
// later, must not take it for its own.
void TestCtlFaultsE2E::lateAnswerOfAnEarlierRun()
{
    sim::Simulator simulator(fakes::fourDifferingGear());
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
    // How soon it ends is asserted on the fake clock (tst_ctl_faults); here, where a loaded
    // machine stretches every wait, only what the real port object costs.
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

QTEST_GUILESS_MAIN(TestCtlFaultsE2E)
#include "tst_e2e_ctl_faults.moc"
