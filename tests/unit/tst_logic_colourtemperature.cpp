// The Colour Temperature window's operation on the simulated bridge and bus, on the fake
// clock, served by the main loop's dispatcher: what opening the window reads for each kind of
// target, the frames of a set (ENABLE DEVICE TYPE 8 before each colour command) and the value
// read back, a drag that sends once, a value outside the limits, and a target change.

#include "scheduler/controlpanel.h"
#include "simulatedpanel.h"

#include <QtTest>

using namespace lumenor;
using namespace lumenor::fakes;

namespace {

// 3125 K = 320 mirek and 6250 K = 160 mirek: limits that are whole both ways.
const char *const Bus = "gear 0 type=6\n"
                        "gear 4 type=8 tclimits=3125-6250 tc=4000\n";

constexpr quint8 EnableDeviceType = 0xC1;
constexpr int SetTemporaryTc = 231;
constexpr int Activate = 226;

struct View : ColourTemperatureView
{
    void colourTemperatureRead(const TcWindowState &state) override { states << state; }
    QList<TcWindowState> states;
};

struct Rig : SimulatedPanelRig
{
    Rig() : SimulatedPanelRig(*sim::Installation::parse(QString::fromLatin1(Bus)))
    {
        panel.address = QStringLiteral("4");
        cp.setColourTemperatureView(&view);
    }

    View view;

    int tcOf(int address) const
    {
        for (const sim::GearState &g : sim.allGear())
            if (g.shortAddress == address)
                return g.tc;
        return -1;
    }
    // The DALI frames on the bus from `from` on, "first second" in hex.
    QStringList busFrom(qsizetype from) const
    {
        QStringList out;
        for (qsizetype i = from; i < sim.bus.size(); ++i)
            out << QStringLiteral("%1 %2")
                       .arg(sim.bus[i].first, 2, 16, QLatin1Char('0'))
                       .arg(sim.bus[i].second, 2, 16, QLatin1Char('0'))
                       .toUpper();
        return out;
    }
    int colourCommands(qsizetype from, int command) const
    {
        int n = 0;
        for (qsizetype i = from; i < sim.bus.size(); ++i)
            n += sim.bus[i].first < 0x80 && (sim.bus[i].first & 1) && sim.bus[i].second == command;
        return n;
    }
    const TcWindowState &shown() const { return view.states.constLast(); }
};

// Every colour command (224-255) on the bus right after ENABLE DEVICE TYPE 8.
void checkEnables(const QVector<sim::BusRecord> &bus)
{
    for (qsizetype i = 0; i < bus.size(); ++i) {
        const bool addressed = bus[i].first < 0xA0 || bus[i].first >= 0xFE;
        if (!addressed || !(bus[i].first & 1) || bus[i].second < 224)
            continue;
        QVERIFY2(i > 0 && bus[i - 1].first == EnableDeviceType && bus[i - 1].second == 8,
                 qPrintable(bus[i].meaning));
    }
}

} // namespace

class TestColourTemperature : public QObject
{
    Q_OBJECT
private slots:
    void openReads_data();
    void openReads();
    void setSendsAndReadsBack();
    void dragSendsTheLatestValueOnce();
    void valueOutsideTheLimitsSendsNothing();
    void targetChangeRereads();
};

void TestColourTemperature::openReads_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("group");
    QTest::addColumn<bool>("broadcast");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("busTraffic");

    QTest::newRow("Tc ballast") << "4" << false << false << true << "" << true;
    QTest::newRow("LED ballast")
        << "0" << false << false << false
        << "Short address 0 is not colour temperature gear (device type 6)." << true;
    QTest::newRow("no ballast") << "9" << false << false << false
                                << "No ballast answers at short address 9." << true;
    QTest::newRow("group") << "4" << true << false << false
                           << "Group 4 is the target: choose a short address." << false;
    QTest::newRow("broadcast") << "4" << false << true << false
                               << "Broadcast is the target: choose a short address." << false;
    QTest::newRow("bad address") << "64" << false << false << false
                                 << "The address field holds no short address 0 - 63." << false;
}

void TestColourTemperature::openReads()
{
    QFETCH(QString, address);
    QFETCH(bool, group);
    QFETCH(bool, broadcast);
    QFETCH(bool, usable);
    QFETCH(QString, reason);
    QFETCH(bool, busTraffic);

    Rig rig;
    rig.panel.address = address;
    rig.panel.group = group;
    rig.panel.broadcast = broadcast;
    rig.cp.openColourTemperature();
    QCOMPARE(rig.cp.RequestWord(), ReqColourTemperature); // nothing sent by the click
    QVERIFY(rig.sim.bus.isEmpty());
    rig.cp.tick();

    QCOMPARE(rig.view.states.size(), 1);
    QCOMPARE(rig.shown().usable, usable);
    QCOMPARE(rig.shown().reason, reason);
    QCOMPARE(!rig.sim.bus.isEmpty(), busTraffic);
    checkEnables(rig.sim.bus);
    if (usable) {
        QCOMPARE(rig.shown().warmestKelvin, 3125);
        QCOMPARE(rig.shown().coolestKelvin, 6250);
        QCOMPARE(rig.shown().actualKelvin, std::optional<int>(4000));
    }
    QVERIFY(rig.timer.enabled);
    QCOMPARE(rig.cp.RequestWord(), quint16(0));
    // Read once: the next ticks leave the window as it is.
    rig.cp.tick();
    rig.cp.tick();
    QCOMPARE(rig.view.states.size(), 1);
}

void TestColourTemperature::setSendsAndReadsBack()
{
    Rig rig;
    rig.cp.openColourTemperature();
    rig.cp.tick();
    const qsizetype from = rig.sim.bus.size();

    rig.cp.requestColourTemperature(5000);
    QCOMPARE(rig.sim.bus.size(), from);
    rig.cp.tick();

    // 5000 K = 200 mirek = 0x00C8: the low byte in DTR0, the high byte in DTR1, then the
    // colour commands to short address 4 (09), each after ENABLE DEVICE TYPE 8.
    const QStringList frames = rig.busFrom(from);
    QCOMPARE(frames.mid(0, 6), QStringList({"A3 C8", "C3 00", "C1 08", "09 E7", "C1 08", "09 E2"}));
    checkEnables(rig.sim.bus);
    QCOMPARE(rig.tcOf(4), 200);
    // Then the actual Tc read back: DTR0 = 2 selects it for QUERY COLOUR VALUE.
    QVERIFY(frames.mid(6).contains(QStringLiteral("A3 02")));
    QCOMPARE(rig.view.states.size(), 2);
    QVERIFY(rig.shown().usable);
    QCOMPARE(rig.shown().actualKelvin, std::optional<int>(5000));
    QCOMPARE(rig.shown().reason, QString());
    QCOMPARE(actualTcText(rig.shown().actualKelvin), QStringLiteral("Actual: 5000 K"));
    QCOMPARE(rig.log.lines.constLast(),
             rig.clock.timeOfDayText() + QStringLiteral("  Colour temperature 5000 K written..."));
}

void TestColourTemperature::dragSendsTheLatestValueOnce()
{
    Rig rig;
    rig.cp.openColourTemperature();
    rig.cp.tick();
    const qsizetype from = rig.sim.bus.size();

    // Releases faster than the loop: only the last one goes out, once.
    for (int kelvin : {3500, 4500, 6250})
        rig.cp.requestColourTemperature(kelvin);
    rig.cp.tick();
    rig.cp.tick();
    QCOMPARE(rig.colourCommands(from, SetTemporaryTc), 1);
    QCOMPARE(rig.colourCommands(from, Activate), 1);
    QCOMPARE(rig.tcOf(4), 160);
    QCOMPARE(rig.shown().actualKelvin, std::optional<int>(6250));
}

void TestColourTemperature::valueOutsideTheLimitsSendsNothing()
{
    Rig rig;
    rig.cp.openColourTemperature();
    rig.cp.tick();
    const qsizetype from = rig.sim.bus.size();

    rig.cp.requestColourTemperature(3000);
    rig.cp.tick();
    QCOMPARE(rig.sim.bus.size(), from);
    QCOMPARE(rig.tcOf(4), 250);
    QVERIFY(rig.shown().usable);
    QCOMPARE(rig.shown().reason,
             QStringLiteral("3000 K is outside the colour temperature limits of short address 4 "
                            "(3125-6250 K); nothing sent."));
}

void TestColourTemperature::targetChangeRereads()
{
    Rig rig;
    rig.cp.openColourTemperature();
    rig.cp.tick();
    QVERIFY(rig.shown().usable);

    // A value released for ballast 4, then the target moves on before the loop sends it:
    // the new target is read, and the value, bounded by ballast 4's limits, is dropped.
    rig.cp.requestColourTemperature(5000);
    rig.panel.address = QStringLiteral("0");
    rig.cp.tick();
    QCOMPARE(rig.colourCommands(0, SetTemporaryTc), 0);
    QCOMPARE(rig.tcOf(4), 250);
    QVERIFY(!rig.shown().usable);
    QCOMPARE(rig.shown().reason,
             QStringLiteral("Short address 0 is not colour temperature gear (device type 6)."));

    // No request needed: the tick notices the change by itself.
    rig.panel.address = QStringLiteral("4");
    rig.cp.tick();
    QVERIFY(rig.shown().usable);
    QCOMPARE(rig.shown().actualKelvin, std::optional<int>(4000));

    // A closed window follows nothing.
    rig.cp.closeColourTemperature();
    const qsizetype states = rig.view.states.size();
    const qsizetype frames = rig.sim.bus.size();
    rig.panel.address = QStringLiteral("0");
    rig.cp.tick();
    QCOMPARE(rig.view.states.size(), states);
    QCOMPARE(rig.sim.bus.size(), frames);
}

QTEST_MAIN(TestColourTemperature)
#include "tst_logic_colourtemperature.moc"
