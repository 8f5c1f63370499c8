// The Bus Scan window's energy columns and the Diagnostics window's reading, as jobs of the
// main loop on the simulator's bus and the fake clock: what the views are told.

#include "simulatedpanel.h"

#include <QTest>

using namespace lumenor;
using namespace lumenor::fakes;

namespace {

// Records what the scan reports, in order of arrival, so a test can compare the lists once the
// ticks are over. Of a found ballast only the address is kept.
struct ScanView : BusScanView
{
    void scanStarted() override {}
    void scanProgress(int) override {}
    void ballastFound(const ScannedBallast &b) override { found << b.address; }
    void ballastEnergy(const dali::EnergyReading &e) override { energy << e; }
    void scanFinished(const ScanResult &r) override { finished << r; }
    QList<int> found;
    QList<dali::EnergyReading> energy;
    QList<ScanResult> finished;
};

// Keeps starts and readings in separate lists: while a job is under way, started is one entry
// longer than read.
struct DiagnosticsView : dali::DiagnosticsView
{
    void diagnosticsStarted(int a) override { started << a; }
    void diagnosticsRead(const dali::DiagnosticsReading &r) override { read << r; }
    QList<int> started;
    QList<dali::DiagnosticsReading> read;
};

sim::Installation installation()
{
    // The result is dereferenced directly, so the text must be one that parse accepts. Address 9
    // is left out on purpose: the diagnostics test uses it as the absent ballast.
    return *sim::Installation::parse(
        QStringLiteral("gear 0 type=6 energy diagnostics ratedpower=40 wh=2500 level=254\n"
                       "gear 3 type=0\n"
                       "gear 7 type=6 bank202=0F..FF01FFFFFFFFFFFFFF00FFFFFFFE\n"));
}

// Checks done before each tick, so a condition that already holds costs none. After five ticks it
// gives up without failing, which leaves the verdict to the caller's own comparisons.
template <typename Done> void tickUntil(ControlPanel &cp, Done &&done)
{
    for (int tick = 0; tick < 5 && !done(); ++tick)
        cp.tick();
}

} // namespace

class TestEnergyWindows : public QObject
{
    Q_OBJECT
private slots:
    void scanReadsEachBallastsEnergy();
    void diagnosticsOfOneBallast();
};

void TestEnergyWindows::scanReadsEachBallastsEnergy()
{
    SimulatedPanelRig rig(installation());
    ScanView view;
    rig.cp.setBusScanView(&view);
    rig.cp.requestBusScan();
    tickUntil(rig.cp, [&] { return !view.finished.isEmpty(); });
    QCOMPARE(view.finished.size(), 1);
    QCOMPARE(view.found, (QList<int>{0, 3, 7}));
    QCOMPARE(view.energy.size(), 3);
    // the one that reports, the one without the bank, the one that knows neither value
    QCOMPARE(view.energy[0].address, 0);
    // The counter starts at wh=2500, which is 2500 / 1000 = 2.5 kWh; the lower bound also accepts
    // a count that has grown since.
    QVERIFY(view.energy[0].kilowattHours && *view.energy[0].kilowattHours >= 2.5);
    QCOMPARE(view.energy[0].watts, std::optional<double>(40.0));
    QCOMPARE(view.energy[1].hasBank, false);
    QCOMPARE(view.energy[2].hasBank, true);
    QCOMPARE(view.energy[2].energy.state, dali::ValueState::Unknown);
    QCOMPARE(view.energy[2].power.state, dali::ValueState::TemporarilyUnknown);
    // An unknown value must arrive as an empty optional, not as 0, which would read as a real
    // measurement.
    QVERIFY(!view.energy[2].kilowattHours && !view.energy[2].watts);
    QVERIFY(view.finished[0].clean());
}

void TestEnergyWindows::diagnosticsOfOneBallast()
{
    SimulatedPanelRig rig(installation());
    DiagnosticsView view;
    rig.cp.setDiagnosticsView(&view);
    for (int address : {0, 3, 9}) {
        rig.cp.requestDiagnostics(address);
        // Equal list sizes are not enough: when address 3 is requested, both lists still hold one
        // entry from address 0, so the last started address must match too. The isEmpty test comes
        // before last(), which needs a non-empty list.
        tickUntil(rig.cp, [&] {
            return view.read.size() == view.started.size() && !view.started.isEmpty() &&
                   view.started.last() == address;
        });
    }
    QCOMPARE(view.started, (QList<int>{0, 3, 9}));
    QCOMPARE(view.read.size(), 3);
    const dali::DiagnosticsReading &lit = view.read[0];
    QCOMPARE(lit.banks.size(), 2);
    QVERIFY(lit.banks[0].answered() && lit.banks[1].answered());
    const dali::ReportedBank &gear = dali::gearDiagnosticsBank();
    for (const dali::ReportedValue &v : gear.values) {
        if (v.key == "output_current")
            QCOMPARE(dali::valueText(v, lit.banks[0]), QStringLiteral("100 %"));
        if (v.key == "power_limitation")
            QCOMPARE(dali::valueText(v, lit.banks[0]), QStringLiteral("unknown"));
    }
    // a ballast without the banks, and none at all
    QVERIFY(!view.read[1].banks[0].answered() && !view.read[1].banks[1].answered());
    QCOMPARE(view.read[2].presence, Presence::Absent);
    // An absent ballast has no bank entries at all, whereas address 3 has two that did not answer;
    // check presence before indexing banks.
    QVERIFY(view.read[2].banks.isEmpty());
}

QTEST_MAIN(TestEnergyWindows)
#include "tst_logic_energywindows.moc"
