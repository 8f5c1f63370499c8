// The gateway's energy and diagnostics sensors on the simulated bus and the fake clock: what it
// publishes for gear with banks 202 and 205 (and asks once of gear without), a light command
// that comes during an energy read going before the read's next frame, and an energy counter
// that goes back taken as a replaced ballast only once a second reading confirms it.

#include "fakes.h"
#include "mqtt/gatewaybus.h"
#include "mqtt/gatewaycore.h"
#include "sim/installation.h"
#include "simulatedbridge.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <optional>

using namespace lumenor;
using namespace lumenor::mqtt;
using namespace lumenor::fakes;

namespace {

class Recorder : public Publisher
{
public:
    void publish(const QString &topic, const QByteArray &payload, bool retained) override
    {
        all.append({topic, payload});
        if (retained)
            last.insert(topic, payload);
    }
    QList<QByteArray> payloads(const QString &topic) const
    {
        QList<QByteArray> out;
        for (const auto &[t, p] : all)
            if (t == topic)
                out << p;
        return out;
    }
    QList<std::pair<QString, QByteArray>> all;
    QHash<QString, QByteArray> last;
};

constexpr qint64 EnergyMs = 60'000;

GatewaySettings settings()
{
    GatewaySettings s;
    s.bus = QStringLiteral("sim");
    s.poll = std::chrono::seconds(5);
    s.scan = std::chrono::hours(1);
    s.energy = std::chrono::milliseconds(EnergyMs);
    return s;
}

sim::Installation installation(quint64 wh)
{
    return *sim::Installation::parse(
        QStringLiteral("gear 0 type=6 energy diagnostics ratedpower=40 wh=%1 hours=100\n"
                       "gear 1 type=0\n")
            .arg(wh));
}

struct Rig
{
    explicit Rig(quint64 wh = 5000) : core(settings(), out)
    {
        sim.emplace(port, clock, installation(wh));
        core.connected();
    }
    qint64 now() const { return clock.ms(); }
    void runJob(const Job &job)
    {
        mqtt::runJob(
            core, bus, job, [this] { return now(); }, [] { return false; });
    }
    void run(qint64 ms)
    {
        const qint64 until = now() + ms;
        while (now() < until) {
            const Job job = core.nextJob(now());
            if (job.kind == Job::Kind::None) {
                clock.advance(std::clamp<qint64>(core.nextJobAt(now()) - now(), 1, until - now()));
                continue;
            }
            runJob(job);
        }
    }
    // The first scan, then the reads it makes due.
    void start()
    {
        for (int i = 0; i < 300 && last("scan").isEmpty(); ++i)
            run(100);
        QVERIFY(!last("scan").isEmpty());
        run(3000);
    }
    QByteArray last(const QString &topic) const
    {
        return out.last.value(QStringLiteral("lumenor/sim/") + topic);
    }
    // DALI frames on the bus from `from` on, as "first,second".
    QStringList busFrames(qsizetype from = 0) const
    {
        QStringList out;
        for (qsizetype i = from; i < sim->bus.size(); ++i)
            out << QStringLiteral("%1,%2").arg(sim->bus[i].first).arg(sim->bus[i].second);
        return out;
    }

    FakeClock clock;
    FakeSerialPort port{clock};
    FakeEventPump pump{clock, &port};
    FakeLog log;
    BridgeLink bridge{port, clock, pump, log};
    std::optional<SimulatedBridge> sim;
    Recorder out;
    GatewayCore core;
    GatewayBus bus{bridge};
};

// READ MEMORY LOCATION frames to `address` in banks 202 and 205, from bus record `from` on.
int energyBankReads(const QVector<sim::BusRecord> &bus, qsizetype from, int address)
{
    int dtr1 = -1;
    int reads = 0;
    for (qsizetype i = 0; i < bus.size(); ++i) {
        if (bus[i].first == 0xC3)
            dtr1 = bus[i].second;
        else if (i >= from && bus[i].first == 2 * address + 1 && bus[i].second == 197 &&
                 (dtr1 == 202 || dtr1 == 205))
            ++reads;
    }
    return reads;
}

} // namespace

class TestMqttEnergy : public QObject
{
    Q_OBJECT
private slots:
    void sensorsForGearThatHasTheBanks();
    void commandDuringAnEnergyRead();
    void counterGoingBack();
};

void TestMqttEnergy::sensorsForGearThatHasTheBanks()
{
    Rig r;
    r.start();
    QCOMPARE(r.last("light/0/energy"), QByteArray("5"));
    QCOMPARE(r.last("light/0/power"), QByteArray("0"));
    const QJsonObject diagnostics = QJsonDocument::fromJson(r.last("light/0/diagnostics")).object();
    QCOMPARE(diagnostics.value("temperature").toDouble(), 25.0);
    QCOMPARE(diagnostics.value("operating_hours").toDouble(), 100.0);
    QCOMPARE(diagnostics.value("starts").toInt(), 1 + 100 / 24);
    QCOMPARE(diagnostics.value("supply_voltage").toDouble(), 230.0);

    const auto config = [&](const QString &entity) {
        return QJsonDocument::fromJson(
                   r.out.last.value(
                       QStringLiteral("homeassistant/sensor/lumenor_sim_%1/config").arg(entity)))
            .object();
    };
    const QJsonObject energy = config("0_energy");
    QCOMPARE(energy.value("device_class").toString(), QStringLiteral("energy"));
    QCOMPARE(energy.value("state_class").toString(), QStringLiteral("total_increasing"));
    QCOMPARE(energy.value("unit_of_measurement").toString(), QStringLiteral("kWh"));
    QCOMPARE(energy.value("state_topic").toString(), QStringLiteral("lumenor/sim/light/0/energy"));
    QCOMPARE(config("0_power").value("unit_of_measurement").toString(), QStringLiteral("W"));
    for (const char *entity :
         {"0_temperature", "0_operating_hours", "0_starts", "0_supply_voltage"})
        QCOMPARE(config(QLatin1String(entity)).value("entity_category").toString(),
                 QStringLiteral("diagnostic"));
    QCOMPARE(config("0_temperature").value("unit_of_measurement").toString(),
             QStringLiteral("\u00B0C"));
    // The ballast without the banks: no sensors, its banks asked once and not again.
    QVERIFY(config("1_energy").isEmpty() && config("1_temperature").isEmpty());
    QVERIFY(r.last("light/1/energy").isEmpty());
    QCOMPARE(energyBankReads(r.sim->bus, 0, 1), 2); // location 0 of banks 202 and 205
    const qsizetype mark = r.sim->bus.size();

    // Lit for an hour: 40 W, 40 Wh more; the gear with the banks is read again each minute,
    // the other never.
    r.core.message(QStringLiteral("lumenor/sim/light/0/set"), R"({"state":"ON","brightness":255})",
                   false, r.now());
    r.run(3600 * 1000);
    QCOMPARE(r.last("light/0/power"), QByteArray("40"));
    const double kwh = r.last("light/0/energy").toDouble();
    QVERIFY2(kwh >= 5.039 && kwh <= 5.041, r.last("light/0/energy").constData());
    QCOMPARE(energyBankReads(r.sim->bus, mark, 1), 0);
    QVERIFY(energyBankReads(r.sim->bus, mark, 0) >= 59 * 13);
    // and never a step back on the way
    double previous = 0;
    for (const QByteArray &p : r.out.payloads(QStringLiteral("lumenor/sim/light/0/energy"))) {
        QVERIFY(p.toDouble() >= previous);
        previous = p.toDouble();
    }
}

void TestMqttEnergy::commandDuringAnEnergyRead()
{
    Rig r;
    r.start(); // the first reads are done
    r.clock.advance(EnergyMs);
    Job job = r.core.nextJob(r.now());
    while (job.kind != Job::Kind::Energy) {
        r.runJob(job);
        job = r.core.nextJob(r.now());
    }
    QCOMPARE(job.address, 0);

    // The command comes while the read is under way, once its latch is written.
    const qsizetype mark = r.sim->bus.size();
    bool sent = false;
    r.pump.onEvents = [&] {
        const QStringList frames = r.busFrames(mark);
        if (!sent && frames.contains(QStringLiteral("199,170"))) {
            sent = true;
            r.core.message(QStringLiteral("lumenor/sim/light/1/set"), R"({"level":100})", false,
                           r.now());
        }
    };
    r.runJob(job);
    r.pump.onEvents = nullptr;
    QVERIFY(sent);
    const QStringList during = r.busFrames(mark);
    const qsizetype latch = during.indexOf(QStringLiteral("199,170"));
    // The read gave way before its next frame: nothing but the frame in flight after the latch.
    QVERIFY2(during.size() <= latch + 2, qPrintable(during.join(' ')));

    // The command goes next, then the read again from its start, to its end.
    r.start();
    const QStringList after = r.busFrames(mark + during.size());
    QCOMPARE(after.value(0), QStringLiteral("2,100")); // DIRECT ARC POWER 100 to ballast 1
    QVERIFY2(after.contains(QStringLiteral("199,255")), qPrintable(after.join(' '))); // unlatched
    QCOMPARE(r.last("light/1/state"), QByteArray(R"({"state":"ON","brightness":4,"level":100})"));
    QCOMPARE(r.last("light/0/energy"), QByteArray("5"));
    const std::optional<sim::GearState> g = [&] {
        for (const sim::GearState &s : r.sim->allGear())
            if (s.shortAddress == 0)
                return std::optional<sim::GearState>(s);
        return std::optional<sim::GearState>();
    }();
    QVERIFY(g && !g->writeEnabled);
}

void TestMqttEnergy::counterGoingBack()
{
    Rig r(5000);
    r.start();
    QCOMPARE(r.last("light/0/energy"), QByteArray("5"));

    // The ballast replaced by one whose counter stands at 0.1 kWh: the first reading is held
    // back and said on the error topic, the second (no lower) is taken as the new start.
    r.sim.emplace(r.port, r.clock, installation(100));
    const auto errors = [&] {
        QStringList out;
        for (const auto &[topic, payload] : r.out.all)
            if (topic == QLatin1String("lumenor/sim/error"))
                out << QJsonDocument::fromJson(payload).object().value("error").toString();
        return out;
    };
    const auto runUntilErrors = [&](int n) {
        for (int i = 0; i < 3 * EnergyMs / 1000 && errors().size() < n; ++i)
            r.run(1000);
    };
    runUntilErrors(1);
    QCOMPARE(errors().size(), 1);
    QVERIFY2(errors()[0].contains("went back from 5 kWh to 0.1 kWh"), qPrintable(errors()[0]));
    QCOMPARE(r.last("light/0/energy"), QByteArray("5"));
    runUntilErrors(2);
    QCOMPARE(errors().size(), 2);
    QVERIFY2(errors()[1].contains("counting anew from 0.1 kWh"), qPrintable(errors()[1]));
    QCOMPARE(r.last("light/0/energy"), QByteArray("0.1"));
    // Never a value below the one before but that confirmed new start.
    const QList<QByteArray> published =
        r.out.payloads(QStringLiteral("lumenor/sim/light/0/energy"));
    QCOMPARE(published.count("0.1"), 1);
    QCOMPARE(published.last(), QByteArray("0.1"));

    // One reading lower and then back up (the old ballast back): never published low.
    r.sim.emplace(r.port, r.clock, installation(6000));
    r.run(2 * EnergyMs);
    QCOMPARE(r.last("light/0/energy"), QByteArray("6"));
    r.sim.emplace(r.port, r.clock, installation(50));
    runUntilErrors(3);
    QCOMPARE(errors().size(), 3);
    r.sim.emplace(r.port, r.clock, installation(6000));
    r.run(2 * EnergyMs);
    QCOMPARE(r.out.payloads(QStringLiteral("lumenor/sim/light/0/energy")).count("0.05"), 0);
    QCOMPARE(r.last("light/0/energy"), QByteArray("6"));
    QCOMPARE(errors().size(), 3);
}

QTEST_GUILESS_MAIN(TestMqttEnergy)
#include "tst_mqtt_energy.moc"
