// lumenor-mqtt as a program, against a real mosquitto and the simulated bridge on a
// pseudo-terminal: what Home Assistant sees, the frames each kind of set payload puts on the
// bus, refusals, three buses on one broker, the broker restarted, the adapter pulled and put
// back, and SIGTERM and SIGHUP. Every wait is for a condition, with a generous deadline.

#include "mqtt_fixture.h"
#include "sim/simulator.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

using namespace lumenor;
using namespace lumenor::testing;

namespace {

// In milliseconds. The waits return once their condition holds, so only a failing run takes this
// long.
constexpr int Deadline = 30000;

// Starts a simulated bridge reachable under the name `link`; the caller owns it, and destroying it
// takes the bridge away. A failed start ends the whole program through qFatal(), since QVERIFY
// returns without a value and does not fit a function that returns a pointer.
std::unique_ptr<sim::Simulator> plugIn(const QString &link)
{
    sim::Options options;
    options.linkPath = link;
    auto simulator =
        std::make_unique<sim::Simulator>(sim::Installation::defaultInstallation(), options);
    if (!simulator->start())
        qFatal("simulator did not start");
    return simulator;
}

// The gateway on one simulated bus.
struct Bus
{
    // Energy reads are off unless a test asks for them: the others count the bus's frames.
    Bus(const QString &name, const Broker &broker,
        const QString &prefix = QStringLiteral("lumenor"),
        const QStringList &extra = {QStringLiteral("--energy"), QStringLiteral("0")})
        : name(name), prefix(prefix)
    {
        link = dir.filePath(
            QStringLiteral("ttyMqtt%1%2").arg(name).arg(QCoreApplication::applicationPid()));
        simulator = plugIn(link);
        gateway.setProcessChannelMode(QProcess::ForwardedChannels);
        gateway.start(QStringLiteral(LUMENOR_MQTT_EXECUTABLE),
                      QStringList{QStringLiteral("--port"), link, QStringLiteral("--bus"), name,
                                  QStringLiteral("--broker"), broker.address(),
                                  QStringLiteral("--poll"), QStringLiteral("1"),
                                  QStringLiteral("--prefix"), prefix} +
                          extra);
        if (!gateway.waitForStarted(10000))
            qFatal("lumenor-mqtt did not start");
    }
    ~Bus()
    {
        if (gateway.state() != QProcess::NotRunning) {
            gateway.kill();
            gateway.waitForFinished(10000);
        }
    }
    QString topic(const QString &rest) const
    {
        return QStringLiteral("%1/%2/%3").arg(prefix, name, rest);
    }
    // The forward frames the PC sent that are not questions, from record `from` on.
    QVector<QByteArray> commands(qsizetype from = 0) const
    {
        QVector<QByteArray> out;
        const QVector<sim::FrameRecord> frames = simulator->frames();
        for (qsizetype i = from; i < frames.size(); ++i) {
            // ENABLE DEVICE TYPE 1 comes before the queries of an emergency unit's poll; no
            // light command needs it.
            const bool enablesQuery = frames[i].bytes.size() == 3 &&
                                      quint8(frames[i].bytes[1]) == 0xC1 &&
                                      quint8(frames[i].bytes[2]) == 1;
            if (frames[i].complete && frames[i].bytes.size() == 3 && !enablesQuery &&
                (quint8(frames[i].bytes[0]) == 16 || quint8(frames[i].bytes[0]) == 17))
                out << frames[i].bytes;
        }
        return out;
    }

    QString name;
    QString prefix;
    // Members are destroyed in reverse order: the gateway, then the simulator, and last the
    // directory that holds the link. Keep the declarations in this order.
    QTemporaryDir dir;
    QString link;
    std::unique_ptr<sim::Simulator> simulator;
    QProcess gateway;
};

// The second byte is the DALI address byte. A short address is doubled, plus 1 when a command
// follows instead of a level: address 1 gives 0x02 for a level and 0x03 for a command. The first
// DALI group gives 0x81 for a command, broadcast 0xFF.
QByteArray frame(int a, int b, int c)
{
    QByteArray f;
    f.append(char(a)).append(char(b)).append(char(c));
    return f;
}

// A lamp that is off is published without a brightness, unlike the ON states below.
const QByteArray Off = R"({"state":"OFF","level":0})";

// After the scan the gateway reads each ballast's details (memory bank 0 too, with DTR frames
// of its own): done when the attributes of every ballast of the scan carry its GTIN.
bool detailsRead(const TestClient &ha, const Bus &bus)
{
    if (!ha.waitUntil(bus.topic("scan"), [](const QByteArray &p) { return !p.isEmpty(); }))
        return false;
    const QJsonArray scan = QJsonDocument::fromJson(ha.last(bus.topic("scan"))).array();
    for (const QJsonValue &b : scan) {
        const QString topic = bus.topic(
            QStringLiteral("light/%1/attributes").arg(b.toObject().value("address").toInt()));
        if (!ha.waitUntil(topic, [](const QByteArray &p) { return p.contains("\"gtin\":\""); }))
            return false;
    }
    return !scan.isEmpty();
}

} // namespace

class TestMqttE2E : public QObject
{
    Q_OBJECT
private slots:
    void homeAssistantSeesTheBus();
    void threeBusesOnOneBroker();
    void brokerRestarted();
    void energyThroughBrokerRestart();
    void adapterPulledAndPutBack();
    void upgradeTurnOnAndTransition();
};

void TestMqttE2E::homeAssistantSeesTheBus()
{
    Broker broker;
    TestClient ha(broker.port());
    Bus bus(QStringLiteral("hall"), broker);
    QVERIFY(ha.waitFor(bus.topic("status"), "online"));
    QVERIFY(ha.waitFor(bus.topic("bridge"), "ok"));
    for (int a = 0; a < 4; ++a) {
        QVERIFY(ha.waitFor(bus.topic(QStringLiteral("light/%1/state").arg(a)), Off));
        QVERIFY(ha.waitFor(bus.topic(QStringLiteral("light/%1/availability").arg(a)), "online"));
    }
    const auto given = [](const QByteArray &payload) { return !payload.isEmpty(); };
    const QString lightConfig = QStringLiteral("homeassistant/light/lumenor_hall_2/config");
    QVERIFY(ha.waitUntil(lightConfig, given));
    const QJsonObject config = QJsonDocument::fromJson(ha.last(lightConfig)).object();
    QCOMPARE(config.value(QLatin1String("unique_id")).toString(), QStringLiteral("lumenor_hall_2"));
    QCOMPARE(config.value(QLatin1String("command_topic")).toString(), bus.topic("light/2/set"));
    QVERIFY(ha.waitUntil(QStringLiteral("homeassistant/light/lumenor_hall_group_1/config"), given));
    QVERIFY(ha.waitUntil(QStringLiteral("homeassistant/sensor/lumenor_hall_bridge/config"), given));
    QVERIFY(ha.waitUntil(bus.topic("scan"), [](const QByteArray &payload) {
        return payload.startsWith("[\n  {\"address\": 0,");
    }));
    QVERIFY(detailsRead(ha, bus));

    // Each kind of set payload: its frame on the bus, its state on the broker.
    struct Row
    {
        const char *topic;
        QByteArray payload;
        QByteArray frame;
        const char *stateTopic;
        QByteArray state;
    };
    const Row rows[] = {
        {"light/1/set", R"({"state":"ON","brightness":128})", frame(16, 0x02, 229), "light/1/state",
         R"({"state":"ON","brightness":129,"level":229})"},
        {"light/1/set", R"({"state":"ON","effect":"scene 2"})", frame(16, 0x03, 17), nullptr, {}},
        {"group/1/set", R"({"state":"ON"})", frame(16, 0x81, 5), "group/1/state",
         R"({"state":"ON","brightness":255,"level":254})"},
        {"light/2/set", R"({"level":100})", frame(16, 0x04, 100), "group/2/state",
         R"({"state":"ON","brightness":4,"level":100})"},
        {"all/set", R"({"state":"OFF"})", frame(16, 0xFF, 0), "light/0/state", Off},
    };
    for (const Row &row : rows) {
        const qsizetype before = bus.simulator->frames().size();
        ha.publish(bus.topic(QLatin1String(row.topic)), row.payload);
        QVERIFY2(
            QTest::qWaitFor([&] { return bus.commands(before).contains(row.frame); }, Deadline),
            row.payload.constData());
        QCOMPARE(bus.commands(before).size(), 1);
        if (row.stateTopic)
            QVERIFY2(ha.waitFor(bus.topic(QLatin1String(row.stateTopic)), row.state),
                     row.payload.constData());
    }

    // Refused: nothing on the bus, the reason on <base>/error.
    ha.clear();
    const qsizetype before = bus.simulator->frames().size();
    ha.publish(bus.topic("light/9/set"), R"({"state":"ON"})");
    ha.publish(bus.topic("light/1/set"), R"({"brightness":0})");
    QVERIFY(QTest::qWaitFor(
        [&] {
            int errors = 0;
            for (const Message &m : ha.all())
                errors += m.topic == bus.topic("error");
            return errors == 2;
        },
        Deadline));
    QVector<QJsonObject> errors;
    for (const Message &m : ha.all())
        if (m.topic == bus.topic("error"))
            errors << QJsonDocument::fromJson(m.payload).object();
    QCOMPARE(errors[0].value(QLatin1String("topic")).toString(), bus.topic("light/9/set"));
    QCOMPARE(errors[0].value(QLatin1String("error")).toString(),
             QStringLiteral("no ballast found at address 9"));
    QCOMPARE(errors[1].value(QLatin1String("error")).toString(),
             QStringLiteral("brightness must be a whole number 1-255"));
    QTest::qWait(1500); // polls go on meanwhile
    QVERIFY(bus.commands(before).isEmpty());

    // SIGTERM: "offline" published, a clean exit with status 0.
    QElapsedTimer elapsed;
    elapsed.start();
    bus.gateway.terminate();
    QVERIFY(ha.waitFor(bus.topic("status"), "offline"));
    // waitForFinished() is false for a process that has ended already.
    QVERIFY(bus.gateway.state() == QProcess::NotRunning || bus.gateway.waitForFinished(Deadline));
    QCOMPARE(bus.gateway.exitStatus(), QProcess::NormalExit);
    QCOMPARE(bus.gateway.exitCode(), 0);
    qInfo("SIGTERM to exit: %lld ms", elapsed.elapsed());
}

void TestMqttE2E::threeBusesOnOneBroker()
{
    Broker broker;
    TestClient ha(broker.port());
    Bus a(QStringLiteral("a"), broker);
    Bus b(QStringLiteral("b"), broker);
    Bus c(QStringLiteral("c"), broker);
    for (Bus *bus : {&a, &b, &c})
        QVERIFY(ha.waitFor(bus->topic("light/3/availability"), "online") && detailsRead(ha, *bus));
    const qsizetype beforeA = a.simulator->frames().size();
    const qsizetype beforeC = c.simulator->frames().size();
    ha.publish(b.topic("light/3/set"), R"({"level":42})");
    QVERIFY(QTest::qWaitFor([&] { return b.commands().contains(frame(16, 0x06, 42)); }, Deadline));
    QVERIFY(ha.waitFor(b.topic("light/3/state"), R"({"state":"ON","brightness":1,"level":85})") ||
            ha.last(b.topic("light/3/state")).contains("\"level\":85"));
    QTest::qWait(1500);
    QVERIFY(a.commands(beforeA).isEmpty());
    QVERIFY(c.commands(beforeC).isEmpty());
    // No topic is shared: each gateway publishes only under its own base and its own ids.
    for (const Message &m : ha.all()) {
        const bool discovery = m.topic.startsWith(QLatin1String("homeassistant/"));
        int owners = 0;
        for (Bus *bus : {&a, &b, &c})
            owners += discovery ? m.topic.contains(QStringLiteral("lumenor_%1_").arg(bus->name))
                                : m.topic.startsWith(bus->topic(QString()));
        QVERIFY2(owners == 1 || m.topic == b.topic("light/3/set"), qPrintable(m.topic));
    }

    // SIGHUP (its terminal closed) ends one of them as cleanly as SIGTERM does.
    ::kill(pid_t(c.gateway.processId()), SIGHUP);
    QVERIFY(ha.waitFor(c.topic("status"), "offline"));
    QVERIFY(c.gateway.state() == QProcess::NotRunning || c.gateway.waitForFinished(Deadline));
    QCOMPARE(c.gateway.exitStatus(), QProcess::NormalExit);
    QCOMPARE(c.gateway.exitCode(), 0);
}

void TestMqttE2E::brokerRestarted()
{
    Broker broker;
    Bus bus(QStringLiteral("r"), broker);
    {
        TestClient ha(broker.port());
        QVERIFY(ha.waitFor(bus.topic("light/0/availability"), "online"));
    }
    // Nothing is kept by this broker: what a client sees after the restart the gateway sent again.
    broker.stop();
    QTest::qWait(1500);
    broker.start();
    TestClient ha(broker.port());
    QVERIFY(ha.waitFor(bus.topic("status"), "online"));
    QVERIFY(ha.waitFor(bus.topic("bridge"), "ok"));
    QVERIFY(ha.waitFor(bus.topic("light/3/state"), Off));
    // Retained messages come in the broker's order, not in the one they were published in.
    QVERIFY(ha.waitUntil(QStringLiteral("homeassistant/light/lumenor_r_3/config"),
                         [](const QByteArray &payload) { return !payload.isEmpty(); }));
    // Subscribed again: commands work.
    ha.publish(bus.topic("light/0/set"), R"({"state":"ON"})");
    QVERIFY(
        ha.waitFor(bus.topic("light/0/state"), R"({"state":"ON","brightness":255,"level":254})"));
}

void TestMqttE2E::energyThroughBrokerRestart()
{
    Broker broker;
    // Every second: the LED driver at 2 reports its energy, and it is lit.
    Bus bus(QStringLiteral("e"), broker, QStringLiteral("lumenor"),
            {QStringLiteral("--energy"), QStringLiteral("1")});
    double before = 0;
    {
        TestClient ha(broker.port());
        QVERIFY(ha.waitUntil(QStringLiteral("homeassistant/sensor/lumenor_e_2_energy/config"),
                             [](const QByteArray &config) {
                                 const QJsonObject o = QJsonDocument::fromJson(config).object();
                                 return o.value(QLatin1String("device_class")) == "energy" &&
                                        o.value(QLatin1String("state_class")) ==
                                            "total_increasing" &&
                                        o.value(QLatin1String("unit_of_measurement")) == "kWh";
                             }));
        QVERIFY(ha.waitUntil(bus.topic("light/2/energy"),
                             [](const QByteArray &kwh) { return kwh.toDouble() >= 51.234; }));
        ha.publish(bus.topic("light/2/set"), R"({"state":"ON","brightness":255})");
        QVERIFY(ha.waitFor(bus.topic("light/2/power"), "36"));
        QVERIFY(!ha.last(QStringLiteral("homeassistant/sensor/lumenor_e_2_temperature/config"))
                     .isEmpty());
        QTest::qWait(2500); // a few readings at 36 W
        before = ha.last(bus.topic("light/2/energy")).toDouble();
        QVERIFY(before >= 51.234);
    }
    broker.stop();
    QTest::qWait(1500);
    broker.start();
    // What the gateway sends again is the newest reading, and every later one is higher.
    TestClient ha(broker.port());
    QVERIFY(ha.waitFor(bus.topic("status"), "online"));
    QVERIFY(ha.waitUntil(bus.topic("light/2/energy"),
                         [&](const QByteArray &kwh) { return kwh.toDouble() > before; }));
    double previous = before;
    for (const Message &m : ha.all()) {
        if (m.topic != bus.topic("light/2/energy"))
            continue;
        QVERIFY2(m.payload.toDouble() >= previous, m.payload.constData());
        previous = m.payload.toDouble();
    }
    // Never a negative use, never a value the gear did not give: no error about the counter.
    for (const Message &m : ha.all())
        QVERIFY(m.topic != bus.topic("error"));
}

void TestMqttE2E::adapterPulledAndPutBack()
{
    Broker broker;
    TestClient ha(broker.port());
    Bus bus(QStringLiteral("u"), broker);
    QVERIFY(ha.waitFor(bus.topic("light/1/availability"), "online"));
    bus.simulator->unplugAfterFrames(0);
    QVERIFY(ha.waitFor(bus.topic("bridge"), "port failure"));
    for (int a = 0; a < 4; ++a)
        QVERIFY(ha.waitFor(bus.topic(QStringLiteral("light/%1/availability").arg(a)), "offline"));
    // The status topic speaks for the gateway process, not for its bus, so it stays online while
    // the bridge and the lights are reported lost.
    QCOMPARE(ha.last(bus.topic("status")), QByteArray("online"));
    QCOMPARE(bus.gateway.state(), QProcess::Running);
    // Put back behind the same name: found again without a restart.
    bus.simulator.reset();
    // The old simulator was destroyed first; assigning alone would start the new one while the old
    // one still held the link name. The new one records from zero, so commands() below needs no
    // starting index.
    bus.simulator = plugIn(bus.link);
    QVERIFY(ha.waitFor(bus.topic("bridge"), "ok"));
    for (int a = 0; a < 4; ++a)
        QVERIFY(ha.waitFor(bus.topic(QStringLiteral("light/%1/availability").arg(a)), "online"));
    ha.publish(bus.topic("light/1/set"), R"({"level":150})");
    QVERIFY(
        QTest::qWaitFor([&] { return bus.commands().contains(frame(16, 0x02, 150)); }, Deadline));
}

// A gateway whose ids changed (another prefix than the default) on a broker that kept what an
// earlier version published: its own old configuration is removed, another gateway's left;
// then Home Assistant's turn-on of a lit light and a transition given twice.
void TestMqttE2E::upgradeTurnOnAndTransition()
{
    Broker broker;
    TestClient ha(broker.port());
    const QString ours = QStringLiteral("homeassistant/light/lumenor_up_1/config");
    const QString theirs = QStringLiteral("homeassistant/light/lumenor_up_2/config");
    ha.publish(ours, R"({"unique_id":"lumenor_up_1","state_topic":"siteA/up/light/1/state"})",
               true);
    ha.publish(theirs, R"({"unique_id":"lumenor_up_2","state_topic":"lumenor/up/light/2/state"})",
               true);
    QVERIFY(ha.waitUntil(theirs, [](const QByteArray &p) { return !p.isEmpty(); }));
    Bus bus(QStringLiteral("up"), broker, QStringLiteral("siteA"));
    QVERIFY(ha.waitFor(bus.topic("light/1/availability"), "online"));
    QVERIFY(detailsRead(ha, bus));
    QVERIFY(ha.waitUntil(QStringLiteral("homeassistant/light/lumenor_siteA__up__1/config"),
                         [](const QByteArray &p) { return !p.isEmpty(); }));
    QVERIFY(ha.waitFor(ours, QByteArray()));
    // What the broker keeps now, as a client that connects later sees it.
    {
        TestClient later(broker.port());
        QVERIFY(later.waitUntil(theirs, [](const QByteArray &p) { return !p.isEmpty(); }));
        QTest::qWait(500);
        QVERIFY(later.last(ours).isEmpty());
    }

    // Turn-on of a lit light: nothing on the bus, the state again.
    ha.publish(bus.topic("light/1/set"), R"({"level":100})");
    QVERIFY(
        QTest::qWaitFor([&] { return bus.commands().contains(frame(16, 0x02, 100)); }, Deadline));
    const QByteArray lit = R"({"state":"ON","brightness":4,"level":100})";
    QVERIFY(ha.waitFor(bus.topic("light/1/state"), lit));
    ha.clear();
    qsizetype before = bus.simulator->frames().size();
    ha.publish(bus.topic("light/1/set"), R"({"state":"ON"})");
    QVERIFY(ha.waitFor(bus.topic("light/1/state"), lit));
    QTest::qWait(1000);
    QVERIFY(bus.commands(before).isEmpty());

    // A transition of 1 s (fade time 2): stored, then the level; the same again: the level only.
    before = bus.simulator->frames().size();
    ha.publish(bus.topic("light/1/set"), R"({"brightness":255,"transition":1})");
    QVERIFY(QTest::qWaitFor([&] { return bus.commands(before).size() == 3; }, Deadline));
    QCOMPARE(bus.commands(before),
             (QVector<QByteArray>{frame(16, 0xA3, 2), frame(17, 0x03, 46), frame(16, 0x02, 254)}));
    before = bus.simulator->frames().size();
    ha.publish(bus.topic("light/1/set"), R"({"state":"OFF","transition":1})");
    QVERIFY(QTest::qWaitFor([&] { return !bus.commands(before).isEmpty(); }, Deadline));
    QVERIFY(ha.waitFor(bus.topic("light/1/state"), Off));
    QCOMPARE(bus.commands(before), QVector<QByteArray>{frame(16, 0x02, 0)});
    for (const sim::GearState &g : bus.simulator->allGear())
        if (g.shortAddress == 1)
            QCOMPARE(g.fadeTime, 2);
}

// No widgets are used, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestMqttE2E)
#include "tst_e2e_mqtt.moc"
