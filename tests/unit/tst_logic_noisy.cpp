// The polls and the download against the simulated bridge with its faults switched on, on the
// fake clock: stray markers, a data byte long after its marker, answers that come after the
// wait gave up, a silent bridge or bus, an overloaded bus. Every lamp and every field shows
// either what the gear really holds or that the question failed; never a number the gear did
// not give for that question. The line faults run again through the real serial port object
// at real timing in tst_e2e_noisy.

#include "bridge/bridgelink.h"
#include "fakepanel.h"
#include "fakes.h"
#include "panel/ballastconfiguration.h"
#include "scheduler/controlpanel.h"
#include "simulatedbridge.h"

#include <QTest>
#include <functional>
#include <optional>

using namespace lumenor;

namespace {

// Lamp on at 0, a configured ballast at 1, lamp off at 3, nobody at 9.
sim::Installation installation()
{
    sim::Installation inst = sim::Installation::fourBallasts();
    inst.gear[0].initialLevel = 200;
    sim::GearConfig &g = inst.gear[1];
    g.scenes[0] = 200;
    g.scenes[4] = 0;
    g.scenes[15] = 90;
    g.groups = (1u << 0) | (1u << 2) | (1u << 9);
    g.deviceType = 6;
    g.physicalMin = 40;
    g.initialLevel = 180;
    return inst;
}

constexpr int LampOn = 0;
constexpr int Configured = 1;
constexpr int LampOff = 3;
constexpr int Absent = 9;

// The program's whole bridge side on the fake port, the simulated bridge at its far end; the
// windows are the plain fake panel.
struct SimRig
{
    SimRig() { cp.UpdateRate = 0; } // every call of a poll polls

    std::optional<sim::GearState> gear(int shortAddress) const
    {
        for (const sim::GearState &g : simulated.allGear())
            if (g.shortAddress == shortAddress)
                return g;
        return std::nullopt;
    }

    fakes::FakeClock clock;
    fakes::FakeSerialPort port{clock};
    fakes::FakeEventPump pump{clock, &port};
    fakes::FakeLog log;
    fakes::FakePanel panel;
    fakes::FakeTimer timer;
    fakes::SimulatedBridge simulated{port, clock, installation()};
    BridgeLink bridge{port, clock, pump, log};
    ControlPanel cp{bridge, panel, timer, clock, pump, log};
};

// What the gear holds for a setting the download reads.
int truth(Setting s, const sim::GearState &g)
{
    switch (s) {
    case Setting::ActualLevel:
        return g.actualLevel;
    case Setting::PowerOnLevel:
        return g.powerOnLevel;
    case Setting::SystemFailureLevel:
        return g.systemFailureLevel;
    case Setting::MinLevel:
        return g.minLevel;
    case Setting::MaxLevel:
        return g.maxLevel;
    case Setting::FadeRate:
        return g.fadeRate;
    case Setting::FadeTime:
        return g.fadeTime;
    case Setting::VersionNumber:
        return g.versionNumber;
    case Setting::Groups0To7:
        return g.groups & 0xFF;
    case Setting::Groups8To15:
        return g.groups >> 8;
    case Setting::DeviceType:
        return g.deviceType;
    case Setting::PhysicalMinimumLevel:
        return g.physicalMin;
    default:
        return g.scenes[std::size_t(int(s) - int(Setting::Scene0))];
    }
}

// Switches faults on.
using Faults = std::function<void(SimRig &)>;

sim::BridgeFaults faultsWith(const std::function<void(sim::BridgeFaults &)> &change)
{
    sim::BridgeFaults f;
    change(f);
    return f;
}

Faults bridgeFaults(const std::function<void(sim::BridgeFaults &)> &change)
{
    return [change](SimRig &rig) { rig.simulated.setFaults(faultsWith(change)); };
}

enum Operations : unsigned
{
    Status = 1,
    Lamps = 2,
    Download = 4,
    LightLevel = 8,
};

} // namespace

Q_DECLARE_METATYPE(Faults)

class TestLogicNoisy : public QObject
{
    Q_OBJECT
private slots:
    void trueValueOrFailure_data();
    void trueValueOrFailure();
};

void TestLogicNoisy::trueValueOrFailure_data()
{
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<unsigned>("operations");
    // Whether every answer is sound, so every display must show the truth exactly.
    QTest::addColumn<bool>("exact");
    QTest::addColumn<QString>("status"); // the I/O status caption it must end with

    const unsigned all = Status | Lamps | Download | LightLevel;
    QTest::newRow("clean") << Faults([](SimRig &) {}) << all << true << "I/O OK";
    QTest::newRow("stray markers 0.3")
        << bridgeFaults([](sim::BridgeFaults &f) { f.invalidMarkerProbability = 0.3; }) << all
        << false << "I/O OK";
    QTest::newRow("every marker stray")
        << bridgeFaults([](sim::BridgeFaults &f) { f.invalidMarkerProbability = 1.0; }) << all
        << false << "I/O OK";
    QTest::newRow("data 30 ms after its marker")
        << bridgeFaults([](sim::BridgeFaults &f) { f.markerGapMs = 30; }) << all << true
        << "I/O OK";
    QTest::newRow("stray markers and split writes") << bridgeFaults([](sim::BridgeFaults &f) {
        f.invalidMarkerProbability = 0.3;
        f.markerGapMs = 30;
    }) << all << false << "I/O OK";
    // The data byte comes after the wait for it may have given up, and lands in a later wait.
    QTest::newRow("data 1.5 s after its marker")
        << bridgeFaults([](sim::BridgeFaults &f) { f.markerGapMs = 1500; })
        << unsigned(Lamps | LightLevel) << false << "I/O OK";
    QTest::newRow("gear silent") << Faults([](SimRig &rig) { rig.simulated.setGearSilent(true); })
                                 << all << false << "I/O OK";
    QTest::newRow("bridge silent") << bridgeFaults([](sim::BridgeFaults &f) { f.silent = true; })
                                   << unsigned(Status) << false << "I/O NR";
    QTest::newRow("overload") << bridgeFaults([](sim::BridgeFaults &f) { f.overload = true; })
                              << unsigned(Status | Lamps) << true << "I/O OL";
    // Every reply late for the first seconds of a download, timely afterwards: each late
    // answer must be read as nobody's.
    QTest::newRow("late answers, then timely") << Faults([](SimRig &rig) {
        rig.simulated.setFaults(faultsWith([](sim::BridgeFaults &f) { f.lateAnswers = true; }));
        const qint64 timelyAt = rig.clock.ms() + 6000;
        rig.pump.onEvents = [&rig, timelyAt] {
            if (rig.clock.ms() >= timelyAt)
                rig.simulated.setFaults({});
        };
    }) << unsigned(Download | Lamps) << false << "";
}

void TestLogicNoisy::trueValueOrFailure()
{
    QFETCH(Faults, faults);
    QFETCH(unsigned, operations);
    QFETCH(bool, exact);
    QFETCH(QString, status);

    SimRig rig;
    faults(rig);

    if (operations & Status) {
        for (int i = 0; i < 3; ++i)
            rig.cp.IOStatus();
        QCOMPARE(rig.panel.lampCaption[Lamp::IOStat], status);
    }

    if (operations & Lamps) {
        for (const int address : {LampOn, LampOff, Absent}) {
            for (int i = 0; i < 2; ++i) {
                rig.panel.address = QString::number(address);
                rig.cp.UpdatePower();
                const auto gear = rig.gear(address);
                const bool on = gear && gear->lampOn;
                const QString power = rig.panel.lampCaption[Lamp::Power];
                const QString ballast = rig.panel.lampCaption[Lamp::Ballast];
                const QString where =
                    QStringLiteral("address %1: %2, %3").arg(address).arg(power, ballast);
                // A failed question shows as OFF and ERR; ON and OK only ever from the gear.
                if (!on)
                    QVERIFY2(power == QLatin1String("Power OFF"), qPrintable(where));
                if (!gear)
                    QVERIFY2(ballast == QLatin1String("Ballast ERR"), qPrintable(where));
                if (exact) {
                    QVERIFY2(power == (on ? QLatin1String("Power ON") : QLatin1String("Power OFF")),
                             qPrintable(where));
                    QVERIFY2(ballast == (gear ? QLatin1String("Ballast OK")
                                              : QLatin1String("Ballast ERR")),
                             qPrintable(where));
                }
            }
        }
    }

    if (operations & LightLevel) {
        rig.panel.lightLevelRate = QStringLiteral("0");
        rig.panel.address = QString::number(LampOn);
        for (int i = 0; i < 3; ++i)
            rig.cp.UpdatePowerBar();
        const int level = rig.gear(LampOn)->actualLevel;
        // The chart keeps its last level when a question fails; it never takes another one.
        QVERIFY2(rig.cp.LastLightLevel == level || (!exact && rig.cp.LastLightLevel == 0),
                 qPrintable(QString::number(rig.cp.LastLightLevel)));
    }

    if (operations & Download) {
        rig.panel.address = QString::number(Configured);
        rig.cp.DownLoadAll();
        const sim::GearState gear = *rig.gear(Configured);
        for (const SettingsQuery &q : SettingsQueries) {
            QList<Setting> settings{q.setting};
            if (q.split == Split::FadeNibbles)
                settings << q.high;
            for (const Setting s : settings) {
                const QString text =
                    rig.panel.configFields[{ConfigWindow::BallastSettings, settingField(s)}];
                bool ok = false;
                const int value = text.toInt(&ok);
                QVERIFY2(ok, qPrintable(text));
                const QString where = QStringLiteral("%1: %2, gear %3")
                                          .arg(settingCaption(s), text)
                                          .arg(truth(s, gear));
                if (value < 0 && !exact)
                    continue;
                QVERIFY2(value == truth(s, gear), qPrintable(where));
            }
            if (q.split == Split::GroupBits) {
                for (int i = 0; i < 8; ++i) {
                    const int group = q.firstGroup + i;
                    const Membership m = rig.panel.groups[std::size_t(group)];
                    const Membership real =
                        gear.groups & (1u << group) ? Membership::In : Membership::Out;
                    QVERIFY2(m == real || (!exact && m == Membership::Unknown),
                             qPrintable(groupCaption(group)));
                }
            }
        }
    }
}

QTEST_MAIN(TestLogicNoisy)
#include "tst_logic_noisy.moc"
