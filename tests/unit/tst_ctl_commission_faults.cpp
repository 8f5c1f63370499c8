// lumenorctl commission against a faulty bridge, in-process on the simulated bridge and the
// fake clock: on a noisy bus (stray markers, the data byte in a write of its own, late
// answers) every ballast gets a short address of its own, or the run reports that it did not,
// never a wrong or shared address; with the adapter pulled in the middle of the search the run
// ends within moments with exit 1, names the device and says the TERMINATE could not go out,
// and once it is plugged back in under the same name the next run works.

#include "faultybus.h"
#include "simulatedctl.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <map>

using namespace lumenor;
using namespace lumenor::fakes;

namespace {

// Two addressed, three waiting for an address.
const char Gear[] = "gear 0\ngear 1\nunaddressed\nunaddressed\nunaddressed\n";

sim::Installation installation()
{
    return *sim::Installation::parse(QString::fromLatin1(Gear));
}

} // namespace

class TestCtlCommissionFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void noisyCommission_data();
    void noisyCommission();
    void adapterPulled();
};

void TestCtlCommissionFaults::initTestCase()
{
    // As in the program: the failure is reported once, by the run.
    QLoggingCategory::setFilterRules(QStringLiteral("lumenor.port.warning=false"));
}

void TestCtlCommissionFaults::noisyCommission_data()
{
    // The random addresses fall differently on each seed, and the noise with them.
    noisyBridgeRows(0.3, 3000);
}

void TestCtlCommissionFaults::noisyCommission()
{
    QFETCH(sim::BridgeFaults, faults);
    QFETCH(int, lateMs);
    QFETCH(quint32, seed);
    SimulatedCtl ctl(installation(), seed);
    const CtlRun r = ctl.runWithLateSpell(faults, {"commission"}, lateMs);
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
    for (const sim::GearState &g : ctl.bridge().allGear()) {
        if (g.shortAddress < 0)
            continue;
        QVERIFY2(!held.contains(g.shortAddress), qPrintable(shown));
        held << g.shortAddress;
    }
    for (const sim::GearState &g : ctl.bridge().allGear()) {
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
}

void TestCtlCommissionFaults::adapterPulled()
{
    SimulatedCtl ctl(installation());
    // The presence scan takes some 70 frames; the plug goes during the search.
    ctl.unplugAfterFrames(110);
    const CtlRun r = ctl.run({"commission"});
    QVERIFY(ctl.isUnplugged());
    QCOMPARE(r.exitCode, 1);
    const qint64 afterUnplug = ctl.clock.ms() - ctl.unpluggedAtMs();
    QVERIFY2(afterUnplug >= 0 && afterUnplug < 5000, qPrintable(QString::number(afterUnplug)));
    QVERIFY2(r.err.contains(ctl.device()), qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("TERMINATE could not be sent")), qPrintable(r.err));

    // Plugged back in under the same name: the next run addresses the new gear.
    ctl.plugIn();
    const CtlRun again = ctl.run({"commission"});
    QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
    QVERIFY2(again.out.endsWith(QLatin1String("3 found: 3 addressed\n")), qPrintable(again.out));
}

QTEST_GUILESS_MAIN(TestCtlCommissionFaults)
#include "tst_ctl_commission_faults.moc"
