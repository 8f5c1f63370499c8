// lumenorctl commission against a faulty bridge: on a noisy bus (stray markers, the data byte
// in a write of its own, late answers) every ballast gets a short address of its own, or the
// run reports that it did not, never a wrong or shared address; with the adapter pulled in the
// middle of the search the run ends within moments with exit 1, names the device and says the
// TERMINATE could not go out, and once it is plugged back in under the same name the next run
// works.

#include "ctl_fixture.h"
#include "sim/simulator.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <map>
#include <memory>
#include <thread>

using namespace lumenor;
using namespace lumenor::e2e;

namespace {

// Two addressed, three waiting for an address.
const char Gear[] = "gear 0\ngear 1\nunaddressed\nunaddressed\nunaddressed\n";

using Faults = std::function<void(sim::Simulator &)>;

} // namespace

Q_DECLARE_METATYPE(Faults)

class TestCtlCommissionFaultsE2E : public QObject
{
    Q_OBJECT
private slots:
    void noisyCommission_data();
    void noisyCommission();
    void adapterPulled();
};

void TestCtlCommissionFaultsE2E::noisyCommission_data()
{
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<int>("lateMs");
    const Faults none = [](sim::Simulator &) {};
    QTest::newRow("stray markers 0.3")
        << Faults([](sim::Simulator &s) { s.setInvalidMarkerProbability(0.3); }) << 0;
    QTest::newRow("split writes") << Faults([](sim::Simulator &s) { s.setMarkerGapMs(30); }) << 0;
    QTest::newRow("stray markers 0.3 and split writes") << Faults([](sim::Simulator &s) {
        s.setInvalidMarkerProbability(0.3);
        s.setMarkerGapMs(30);
    }) << 0;
    QTest::newRow("late answers, then timely") << none << 3000;
}

void TestCtlCommissionFaultsE2E::noisyCommission()
{
    QFETCH(Faults, faults);
    QFETCH(int, lateMs);
    sim::Simulator simulator(*sim::Installation::parse(QString::fromLatin1(Gear)));
    QVERIFY(simulator.start());
    faults(simulator);
    if (lateMs > 0)
        simulator.setLateAnswers(true);
    std::thread timely([&simulator, lateMs] {
        if (lateMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
            simulator.setLateAnswers(false);
        }
    });
    const Run r = ctl(simulator.slavePath(), {"commission"}, 300000);
    timely.join();
    QVERIFY2(r.exitCode == 0 || r.exitCode == 1, qPrintable(r.out + r.err));

    // What it says it did, by random address.
    static const QRegularExpression line(QStringLiteral("^0x([0-9A-F]{6})  (.+)$"));
    std::map<quint32, QString> said;
    for (const QString &text : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch())
            said[m.captured(1).toUInt(nullptr, 16)] = m.captured(2);
    }
    const QString shown = r.out + r.err;
    // No two ballasts share a short address, and every one the run gave is as it says.
    QSet<int> held;
    for (const sim::GearState &g : simulator.allGear()) {
        if (g.shortAddress < 0)
            continue;
        QVERIFY2(!held.contains(g.shortAddress), qPrintable(shown));
        held << g.shortAddress;
    }
    for (const sim::GearState &g : simulator.allGear()) {
        const auto it = said.find(g.randomAddress);
        if (it != said.end() && it->second.startsWith(QLatin1String("short address ")))
            QCOMPARE(QStringLiteral("short address %1").arg(g.shortAddress), it->second);
        // Left without one: the run says it failed, naming the ballast when it found it (a
        // search misled by noise may end without finding it at all, and says so).
        if (g.shortAddress < 0)
            QVERIFY2(r.exitCode == 1 && (it != said.end() || !r.err.isEmpty() ||
                                         r.out.contains(QLatin1String("search abandoned"))),
                     qPrintable(shown));
    }
    if (r.exitCode == 0)
        QCOMPARE(held, (QSet<int>{0, 1, 2, 3, 4}));
    qInfo("exit %d: %s", r.exitCode, qPrintable(r.out.trimmed().section(QLatin1Char('\n'), -1)));
}

void TestCtlCommissionFaultsE2E::adapterPulled()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(
        QStringLiteral("ttyLumenorCommission%1").arg(QCoreApplication::applicationPid()));
    const auto plugIn = [&link] {
        sim::Options options;
        options.linkPath = link;
        auto simulator = std::make_unique<sim::Simulator>(
            *sim::Installation::parse(QString::fromLatin1(Gear)), options);
        if (!simulator->start())
            qFatal("simulator did not start");
        return simulator;
    };
    auto simulator = plugIn();
    // The presence scan takes some 70 frames; the plug goes during the search.
    simulator->unplugAfterFrames(110);
    qint64 afterUnplug = -1;
    const Run r = ctlUntilUnplugged(*simulator, link, {"commission"}, &afterUnplug);
    QVERIFY(simulator->isUnplugged());
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(afterUnplug >= 0 && afterUnplug < 5000, qPrintable(QString::number(afterUnplug)));
    QVERIFY2(r.err.contains(link), qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("TERMINATE could not be sent")), qPrintable(r.err));
    qInfo("ended %lld ms after the plug went: %s", afterUnplug, qPrintable(r.err.trimmed()));

    // Plugged back in under the same name: the next run addresses the new gear.
    simulator.reset();
    simulator = plugIn();
    const Run again = ctl(link, {"commission"});
    QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
    QVERIFY2(again.out.endsWith(QLatin1String("3 found: 3 addressed\n")), qPrintable(again.out));
}

QTEST_GUILESS_MAIN(TestCtlCommissionFaultsE2E)
#include "tst_e2e_ctl_commission_faults.moc"
