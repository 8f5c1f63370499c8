// The polls and the download through the real serial port object at real timing against the
// simulated bridge with a line fault switched on, one row per kind: a stray marker, the data
// byte in a write of its own, a data byte long after its marker, answers that come after the
// wait gave up, a silent bridge. Every lamp and every field shows either what the gear really
// holds or that the question failed; never a number the gear did not give for that question.
// The whole table, with the faults of the bus and the gear, runs on the fake clock in
// tst_logic_noisy.

#include "bridge/bridgelink.h"
#include "bridge/portobject.h"
#include "core/infostack.h"
#include "core/qtplatform.h"
#include "core/systemclock.h"
#include "fakepanel.h"
#include "fakes.h"
#include "panel/ballastconfiguration.h"
#include "scheduler/controlpanel.h"
#include "sim/simulator.h"

#include <QTest>
#include <QTimer>
#include <functional>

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

// The program's whole bridge side on the real port; the windows are the plain fake panel.
struct RealRig
{
    explicit RealRig(const QString &device)
        : port([&] {
              PortMap map = PortMap::fromDevices({});
              map.setOverride(1, device);
              return map;
          }())
    {
        cp.UpdateRate = 0; // every call of a poll polls
    }

    PortObject port;
    SystemClock clock;
    QtEventPump pump;
    InfoStack log;
    fakes::FakePanel panel;
    fakes::FakeTimer timer;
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

// Switches faults on; a timer it starts lives no longer than `context`.
using Faults = std::function<void(sim::Simulator &, QObject *context)>;

enum Operations : unsigned
{
    Status = 1,
    Lamps = 2,
    Download = 4,
    LightLevel = 8,
};

} // namespace

Q_DECLARE_METATYPE(Faults)

class TestNoisyE2E : public QObject
{
    Q_OBJECT
private slots:
    void trueValueOrFailure_data();
    void trueValueOrFailure();
};

void TestNoisyE2E::trueValueOrFailure_data()
{
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<unsigned>("operations");
    // Whether every answer is sound, so every display must show the truth exactly.
    QTest::addColumn<bool>("exact");
    QTest::addColumn<QString>("status"); // the I/O status caption it must end with

    // The download's reading of every field is the same logic as the lamps' queries; on the
    // real port it runs once, in the row whose late answers land in it.
    const unsigned all = Status | Lamps | LightLevel;
    QTest::newRow("stray markers 0.3")
        << Faults([](sim::Simulator &s, QObject *) { s.setInvalidMarkerProbability(0.3); }) << all
        << false << "I/O OK";
    QTest::newRow("data 30 ms after its marker")
        << Faults([](sim::Simulator &s, QObject *) { s.setMarkerGapMs(30); }) << all << true
        << "I/O OK";
    // The data byte comes after the wait for it may have given up, and lands in a later wait.
    QTest::newRow("data 1.5 s after its marker")
        << Faults([](sim::Simulator &s, QObject *) { s.setMarkerGapMs(1500); })
        << unsigned(LightLevel) << false << "I/O OK";
    QTest::newRow("bridge silent")
        << Faults([](sim::Simulator &s, QObject *) { s.setSilent(true); }) << unsigned(Status)
        << false << "I/O NR";
    // Every reply late for the first seconds of a download, timely afterwards: each late
    // answer must be read as nobody's.
    QTest::newRow("late answers, then timely") << Faults([](sim::Simulator &s, QObject *context) {
        s.setLateAnswers(true);
        QTimer::singleShot(6000, context, [&s] { s.setLateAnswers(false); });
    }) << unsigned(Download | Lamps) << false << "";
}

void TestNoisyE2E::trueValueOrFailure()
{
    QFETCH(Faults, faults);
    QFETCH(unsigned, operations);
    QFETCH(bool, exact);
    QFETCH(QString, status);

    sim::Simulator simulator(installation());
    QVERIFY(simulator.start());
    RealRig rig(simulator.slavePath());
    QObject context;
    faults(simulator, &context);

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
                const auto gear = simulator.gear(address);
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
        const int level = simulator.gear(LampOn)->actualLevel;
        // The chart keeps its last level when a question fails; it never takes another one.
        QVERIFY2(rig.cp.LastLightLevel == level || (!exact && rig.cp.LastLightLevel == 0),
                 qPrintable(QString::number(rig.cp.LastLightLevel)));
    }

    if (operations & Download) {
        rig.panel.address = QString::number(Configured);
        rig.cp.DownLoadAll();
        const sim::GearState gear = *simulator.gear(Configured);
        int failed = 0;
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
                if (value < 0 && !exact) {
                    ++failed;
                    continue;
                }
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
        qInfo("download: %d of the fields show a failure", failed);
    }
}

QTEST_MAIN(TestNoisyE2E)
#include "tst_e2e_noisy.moc"
