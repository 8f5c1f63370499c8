// The gateway's core and its bus class on the simulated bridge and bus, on the fake clock: what
// it publishes at start, the frames of each set payload and the states published after them,
// refusals that send nothing, polls, availability, a pulled adapter, commands before scans, a
// dragged slider, and what a new connection gets.

#include "emergency/logbook.h"
#include "fakes.h"
#include "mqtt/gatewaybus.h"
#include "mqtt/gatewaycore.h"
#include "sim/installation.h"
#include "simulatedbridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenor;
using namespace lumenor::mqtt;
using namespace lumenor::fakes;

namespace {

// Runs the gateway's core without a broker or a serial device. A Rig joins the core, the bridge
// link, a simulated bridge and a Recorder on one fake clock: send() hands the core a message,
// run() carries out the jobs that are due on the bus, and what the core publishes lands in the
// Recorder. The tests compare those messages and the frames the simulated bridge saw. An accepted
// command waits until a job is run. Each test builds its own Rig and calls start() first, so that
// the first scan is known.
struct Published
{
    QString topic;
    QByteArray payload;
    bool retained;
};

// Takes the broker's place: `all` keeps every message in order, `last` the newest retained payload
// of each topic, as a broker would hold it for a new subscriber. Errors, not being retained, are
// found only in `all`.
class Recorder : public Publisher
{
public:
    void publish(const QString &topic, const QByteArray &payload, bool retained) override
    {
        all.append({topic, payload, retained});
        if (retained)
            last.insert(topic, payload);
    }
    int count(const QString &topic) const
    {
        return int(std::count_if(all.begin(), all.end(),
                                 [&](const Published &p) { return p.topic == topic; }));
    }
    // Error reports are found by the end of their topic. A retained one ends the whole run with
    // qFatal, since the QTest checks return without a value and cannot be used in a function that
    // returns one.
    QVector<QJsonObject> errors() const
    {
        QVector<QJsonObject> out;
        for (const Published &p : all)
            if (p.topic.endsWith(QLatin1String("/error"))) {
                out << QJsonDocument::fromJson(p.payload).object();
                if (p.retained)
                    qFatal("error published retained");
            }
        return out;
    }
    QVector<Published> all;
    QHash<QString, QByteArray> last;
};

GatewaySettings settings()
{
    GatewaySettings s;
    s.bus = QStringLiteral("sim");
    s.poll = std::chrono::seconds(1);
    s.scan = std::chrono::seconds(300);
    // No energy reads between these frames: they have tests of their own (tst_mqtt_energy).
    s.energy = std::chrono::milliseconds(0);
    return s;
}

// The gateway on the simulated bus, four ballasts as `lumenor --simulate` has them: 0 and 1
// in group 1, 2 (LED) in group 2, 3 in none.
struct Rig
{
    FakeClock clock;
    const qint64 origin = clock.ms();
    FakeSerialPort port{clock};
    FakeEventPump pump{clock, &port};
    FakeLog log;
    BridgeLink bridge{port, clock, pump, log};
    SimulatedBridge sim;
    Recorder out;
    GatewayCore core;
    GatewayBus bus{bridge};
    int silentAddressByte = -1; // a ballast that stops answering: its queries get marker 0

    explicit Rig(const sim::Installation &installation = sim::Installation::fourBallasts(),
                 const GatewaySettings &gateway = settings())
        : sim(port, clock, installation), core(gateway, out)
    {
        const auto simulated = port.respond;
        port.respond = [this, simulated](const QByteArray &frame) {
            if (quint8(frame[0]) == bridgecommand::Query && quint8(frame[1]) == silentAddressByte)
                return QList<Delivery>{Delivery{5, QByteArray(1, '\0')}};
            return simulated(frame);
        };
        core.connected();
    }
    qint64 now() const { return clock.ms(); }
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
    // Until the first scan has been published.
    void start()
    {
        for (int i = 0; i < 200 && last("scan").isEmpty(); ++i)
            run(100);
        if (last("scan").isEmpty())
            qFatal("no scan");
    }
    void runJob(const Job &job)
    {
        mqtt::runJob(
            core, bus, job, [this] { return now(); }, [] { return false; });
    }
    void send(const QString &topic, const QByteArray &payload, bool retained = false)
    {
        core.message(QStringLiteral("lumenor/sim/") + topic, payload, retained, now());
    }
    // The frames that are not questions (bridge commands 16 and 17) from index `from`.
    QVector<QByteArray> commandFrames(qsizetype from = 0) const
    {
        QVector<QByteArray> out;
        for (qsizetype i = from; i < sim.frames.size(); ++i) {
            const QByteArray &b = sim.frames[i].bytes;
            // ENABLE DEVICE TYPE before a query belongs to the query (an emergency unit's poll).
            const bool enablesQuery =
                b.size() == 3 && quint8(b[1]) == 0xC1 && i + 1 < sim.frames.size() &&
                !sim.frames[i + 1].bytes.isEmpty() && quint8(sim.frames[i + 1].bytes[0]) == 18;
            if (b.size() == 3 && (quint8(b[0]) == 16 || quint8(b[0]) == 17) && !enablesQuery)
                out << b;
        }
        return out;
    }
    QByteArray last(const QString &topic) const
    {
        return out.last.value(QStringLiteral("lumenor/sim/") + topic);
    }
};

sim::Installation installation(const char *text)
{
    QString error;
    const std::optional<sim::Installation> i =
        sim::Installation::parse(QString::fromLatin1(text), &error);
    if (!i)
        qFatal("%s", qPrintable(error));
    return *i;
}

QByteArray frame(int a, int b, int c)
{
    QByteArray f;
    f.append(char(a)).append(char(b)).append(char(c));
    return f;
}

} // namespace

class TestMqttCore : public QObject
{
    Q_OBJECT
private slots:
    void emergencyUnits();
    void failedCollectWaitsForThePoll();
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("lumenor.port.warning=false"));
    }
    void startPublishesTheBus();
    void setFramesAndStates_data();
    void setFramesAndStates();
    void refusedSendsNothing_data();
    void refusedSendsNothing();
    void pollsFollowOtherControllers();
    void missedPollsAndRescan();
    void adapterPulledAndPutBack();
    void commandGoesBeforeScanAndPoll();
    void dragToOneBallast();
    void reconnectRepublishes();
    void discoveryRepublishedOnHomeAssistantOnline();
    void discoveryOnlineFloodRepublishesOnce();
    void tooManyWaiting();
    void colourTemperatureDiscovered();
    void colourTemperaturePayloads_data();
    void colourTemperaturePayloads();
    void turnOn_data();
    void turnOn();
    void transitionStoresTheFadeTimeOnce();
    void keyNotActedOnIsSaid();
    void lampFailureSetAndCleared();
    void statusPollsOnABusFlatOut();
    void identify();
    void sceneIsTheEffect();
    void ballastDetails();
    void severalDeviceTypes();
    void commandDuringAMemoryRead();
    void commandDuringTheScansColourRead();
    void groupAndAllColourTemperature();
    void formerConfigurationsRemoved_data();
    void formerConfigurationsRemoved();
};

void TestMqttCore::startPublishesTheBus()
{
    Rig r;
    r.start();
    QCOMPARE(r.last("status"), QByteArray("online"));
    QCOMPARE(r.last("bridge"), QByteArray("ok"));
    for (int a = 0; a < 4; ++a) {
        QCOMPARE(r.last(QStringLiteral("light/%1/state").arg(a)),
                 QByteArray(R"({"state":"OFF","level":0})"));
        QCOMPARE(r.last(QStringLiteral("light/%1/availability").arg(a)), QByteArray("online"));
        QVERIFY(r.out.last.contains(
            QStringLiteral("homeassistant/light/lumenor_sim_%1/config").arg(a)));
    }
    QVERIFY(!r.out.last.contains(QStringLiteral("homeassistant/light/lumenor_sim_4/config")));
    QVERIFY(!r.out.last.contains(QStringLiteral("lumenor/sim/light/4/state")));
    // Groups with members, and only those.
    QVERIFY(r.out.last.contains(QStringLiteral("homeassistant/light/lumenor_sim_group_1/config")));
    QVERIFY(r.out.last.contains(QStringLiteral("homeassistant/light/lumenor_sim_group_2/config")));
    QVERIFY(!r.out.last.contains(QStringLiteral("homeassistant/light/lumenor_sim_group_3/config")));
    QCOMPARE(r.last("group/1/state"), QByteArray(R"({"state":"OFF","level":0})"));
    QCOMPARE(r.last("group/1/availability"), QByteArray("online"));
    QVERIFY(r.out.last.contains(QStringLiteral("homeassistant/sensor/lumenor_sim_bridge/config")));
    // The scan as lumenorctl scan --json prints it.
    const QByteArray scan = r.last("scan");
    QVERIFY2(scan.startsWith("[\n  {\"address\": 0, \"device_type\": 0, \"actual_level\": 0, "
                             "\"min_level\": 85, \"max_level\": 254, \"physical_minimum\": 85, "
                             "\"groups\": [1], \"lamp_failure\": false, \"device_types\": [0]},"),
             scan.constData());
    // Polling an unchanged bus publishes nothing more: a state is sent when it changes.
    const qsizetype published = r.out.all.size();
    r.run(5000);
    QCOMPARE(r.out.all.size(), published);
    QVERIFY(r.out.errors().isEmpty());
}

// Address bytes are built as on the line: a light is 2 * address, a group 0x80 + 2 * (group - 1),
// all is 0xFE, and commands add 1. So light 1 on is 0x03 and group 16 with a level 0x9E. ON is
// sent as command 5, which brings the lamp to its maximum, here 254.
void TestMqttCore::setFramesAndStates_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QStringList>("states"); // topic=payload published at once
    const QString off = QStringLiteral(R"({"state":"OFF","level":0})");
    const QString full = QStringLiteral(R"({"state":"ON","brightness":255,"level":254})");
    // Group 1 shows the full level although its other member, ballast 0, is still off.
    QTest::newRow("on") << "light/1/set" << QByteArray(R"({"state":"ON"})") << frame(16, 0x03, 5)
                        << QStringList{"light/1/state=" + full, "group/1/state=" + full};
    QTest::newRow("off") << "light/1/set" << QByteArray(R"({"state":"OFF"})") << frame(16, 0x03, 0)
                         << QStringList{"light/1/state=" + off};
    // 128 of 255 is 50.2 %, and the nearest level on the logarithmic DALI curve is 229, which
    // gives 50.5 %. The state is worked out from that level, so it says 129 and not the 128 asked
    // for.
    QTest::newRow("brightness")
        << "light/2/set" << QByteArray(R"({"brightness":128})") << frame(16, 0x04, 229)
        << QStringList{R"(light/2/state={"state":"ON","brightness":129,"level":229})",
                       R"(group/2/state={"state":"ON","brightness":129,"level":229})"};
    QTest::newRow("on and brightness")
        << "light/3/set" << QByteArray(R"({"state":"ON","brightness":1})")
        << frame(16, 0x06, 51)
        // Below the ballast's minimum level (85) it lights at its minimum.
        << QStringList{R"(light/3/state={"state":"ON","brightness":3,"level":85})"};
    QTest::newRow("level") << "light/2/set" << QByteArray(R"({"level":200})")
                           << frame(16, 0x04, 200)
                           << QStringList{
                                  R"(light/2/state={"state":"ON","brightness":58,"level":200})"};
    // Level 0 is sent as arc power 0 (address byte 0x00), not as the OFF command 0 to 0x01, yet
    // the state is OFF.
    QTest::newRow("level 0") << "light/0/set" << QByteArray(R"({"level":0})") << frame(16, 0x00, 0)
                             << QStringList{"light/0/state=" + off};
    // Scenes count from 1 in the payload and start at command 16, so scene 2 is 17 and scene 16 is
    // 31. The list of states is empty, so this row and the next check just the frame.
    QTest::newRow("scene") << "light/0/set" << QByteArray(R"({"scene":2})") << frame(16, 0x01, 17)
                           << QStringList{};
    QTest::newRow("effect") << "light/0/set" << QByteArray(R"({"state":"ON","effect":"scene 16"})")
                            << frame(16, 0x01, 31) << QStringList{};
    QTest::newRow("group on") << "group/1/set" << QByteArray(R"({"state":"ON"})")
                              << frame(16, 0x81, 5)
                              << QStringList{"light/0/state=" + full, "light/1/state=" + full,
                                             "group/1/state=" + full};
    // No ballast is in group 16, but a group command is sent all the same, unlike one to an absent
    // light.
    QTest::newRow("group 16 level")
        << "group/16/set" << QByteArray(R"({"level":7})") << frame(16, 0x9E, 7) << QStringList{};
    QTest::newRow("all on") << "all/set" << QByteArray(R"({"state":"ON"})") << frame(16, 0xFF, 5)
                            << QStringList{"light/0/state=" + full, "light/3/state=" + full,
                                           "group/2/state=" + full};
    QTest::newRow("all level") << "all/set" << QByteArray(R"({"level":254})")
                               << frame(16, 0xFE, 254) << QStringList{"light/2/state=" + full};
}

void TestMqttCore::setFramesAndStates()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    QFETCH(QStringList, states);
    Rig r;
    r.start();
    const qsizetype framesBefore = r.sim.frames.size();
    r.send(topic, payload);
    // One transaction: the command, and its states published before anything else is asked.
    r.runJob(r.core.nextJob(r.now()));
    QCOMPARE(r.commandFrames(framesBefore), QVector<QByteArray>{frame});
    // Counts questions too: the states below were worked out from the command, not asked from the
    // ballasts.
    QCOMPARE(r.sim.frames.size(), framesBefore + 1);
    for (const QString &s : states) {
        // Splits at the first equals sign, which ends the topic; the rest is the JSON payload.
        const qsizetype eq = s.indexOf(QLatin1Char('='));
        QCOMPARE(r.last(s.left(eq)), s.mid(eq + 1).toUtf8());
    }
    // The polls after it agree with what was published (the simulator's gear have no fade).
    r.run(3000);
    for (const QString &s : states) {
        const qsizetype eq = s.indexOf(QLatin1Char('='));
        QCOMPARE(r.last(s.left(eq)), s.mid(eq + 1).toUtf8());
    }
    QVERIFY(r.out.errors().isEmpty());
}

void TestMqttCore::refusedSendsNothing_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("retained");
    QTest::addColumn<QString>("error");
    QTest::newRow("no ballast there") << "light/7/set" << QByteArray(R"({"state":"ON"})") << false
                                      << "no ballast found at address 7";
    QTest::newRow("address 64") << "light/64/set" << QByteArray(R"({"state":"ON"})") << false
                                << "address 64 outside 0-63";
    QTest::newRow("group 0") << "group/0/set" << QByteArray(R"({"state":"ON"})") << false
                             << "group 0 outside 1-16";
    QTest::newRow("not JSON") << "light/1/set" << QByteArray("ON") << false << "not a JSON object";
    QTest::newRow("out of range") << "all/set" << QByteArray(R"({"brightness":300})") << false
                                  << "brightness must be a whole number 1-255";
    // 5000 spaces are no JSON object either, so the text of the error shows that the size is
    // checked first.
    QTest::newRow("over 4 KiB") << "group/1/set" << QByteArray(5000, ' ') << false
                                << "payload of 5000 bytes, over the limit of 4096";
    QTest::newRow("no known key")
        << "light/1/set" << QByteArray(R"({"color":"red"})") << false
        << "no known key (state, brightness, level, scene, effect or color_temp)";
    // The payload is a valid one, so only the retained flag can cause the refusal. A broker hands
    // a retained message to each new subscriber, which would repeat an old command at every
    // connection.
    QTest::newRow("retained") << "light/1/set" << QByteArray(R"({"state":"ON"})") << true
                              << "retained message: commands are never retained";
}

void TestMqttCore::refusedSendsNothing()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(bool, retained);
    QFETCH(QString, error);
    Rig r;
    r.start();
    const qsizetype before = r.sim.frames.size();
    r.send(topic, payload, retained);
    // Gives a command time to reach the line. Polls run meanwhile, so the check below looks at
    // commandFrames() and not at the number of frames.
    r.run(3000);
    QVERIFY(r.commandFrames(before).isEmpty());
    const QVector<QJsonObject> errors = r.out.errors();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].value(QLatin1String("topic")).toString(), "lumenor/sim/" + topic);
    QCOMPARE(errors[0].value(QLatin1String("error")).toString(), error);
}

void TestMqttCore::pollsFollowOtherControllers()
{
    Rig r;
    r.start();
    const qint64 startedAt = r.now() - r.origin; // on the simulator's clock
    // Another controller (a wall panel) sets ballast 2 to 100: the next poll finds it, once.
    r.bridge.SendBridgeCommand(bridgecommand::Send, 0x04, 100);
    // The core had no part in that command, which went straight to the link, so it can learn of it
    // only from a poll. Two rounds fit into 2500 ms.
    r.run(2500);
    const QString topic = QStringLiteral("lumenor/sim/light/2/state");
    QCOMPARE(r.out.last.value(topic), QByteArray(R"({"state":"ON","brightness":4,"level":100})"));
    QCOMPARE(r.last("group/2/state"), QByteArray(R"({"state":"ON","brightness":4,"level":100})"));
    const int published = r.out.count(topic);
    r.run(5000);
    QCOMPARE(r.out.count(topic), published);
    // Ballast 2 was asked about about once a second in those 7.5 s, no more.
    int polls = 0;
    // 0x05 is ballast 2 (2 * 2 + 1) and 160 the question for its actual level. Frames from before
    // startedAt, the time of the first scan, are left out; each match adds 1.
    for (const sim::FrameRecord &f : r.sim.frames)
        polls += f.bytes == frame(18, 0x05, 160) && f.byteTimesMs.first() >= startedAt;
    QVERIFY2(polls >= 6 && polls <= 8, qPrintable(QString::number(polls)));
}

void TestMqttCore::missedPollsAndRescan()
{
    Rig r;
    r.start();
    const QString config = QStringLiteral("homeassistant/light/lumenor_sim_3/config");
    const QByteArray discovery = r.out.last.value(config);
    // Ballast 3 stops answering: one missed poll is not enough, two are.
    r.silentAddressByte = 0x07;
    const auto frames = [&] { return r.sim.frames.size(); };
    qsizetype mark = frames();
    r.run(1100);
    // Makes sure that something was asked in this time; otherwise "online" would prove nothing.
    QVERIFY(frames() > mark);
    QCOMPARE(r.last("light/3/availability"), QByteArray("online"));
    r.run(1500);
    QCOMPARE(r.last("light/3/availability"), QByteArray("offline"));
    QCOMPARE(r.last("light/0/availability"), QByteArray("online"));
    // Commands to it are refused from the next scan on; its discovery stays, unchanged.
    r.send(QStringLiteral("scan/set"), QByteArray());
    r.run(8000);
    QCOMPARE(r.out.last.value(config), discovery);
    QVERIFY(!r.last("scan").contains("\"address\": 3"));
    mark = r.sim.frames.size();
    r.send(QStringLiteral("light/3/set"), QByteArray(R"({"state":"ON"})"));
    r.run(500);
    QVERIFY(r.commandFrames(mark).isEmpty());
    QCOMPARE(r.out.errors().last().value(QLatin1String("error")).toString(),
             QStringLiteral("no ballast found at address 3"));
    // It answers again: found at the next scan, online again.
    r.silentAddressByte = -1;
    r.send(QStringLiteral("scan/set"), QByteArray("now"));
    r.run(8000);
    QCOMPARE(r.last("light/3/availability"), QByteArray("online"));
    QVERIFY(r.last("scan").contains("\"address\": 3"));
}

void TestMqttCore::adapterPulledAndPutBack()
{
    Rig r;
    r.start();
    r.port.deviceMissing = true;
    r.run(1500);
    QCOMPARE(r.last("bridge"), QByteArray("port failure"));
    for (int a = 0; a < 4; ++a)
        QCOMPARE(r.last(QStringLiteral("light/%1/availability").arg(a)), QByteArray("offline"));
    QCOMPARE(r.last("group/1/availability"), QByteArray("offline"));
    QCOMPARE(r.last("status"), QByteArray("online"));
    // The error is there without a run(): while the port is gone, a command is refused on arrival
    // and not kept for later.
    r.send(QStringLiteral("all/set"), QByteArray(R"({"state":"OFF"})"));
    QCOMPARE(r.out.errors().last().value(QLatin1String("error")).toString(),
             QStringLiteral("not sent: the bridge reports port failure"));
    // Tried again and again, ever less often, up to every 5 s.
    const int opensWhileGone = r.port.opens;
    r.run(60000);
    QCOMPARE(r.port.opens, opensWhileGone);
    // Put back: found at the next try, the bus scanned, everything online again.
    r.port.deviceMissing = false;
    // 6000 ms is more than the longest wait between two tries, 5 s; the other 8000 ms are for the
    // scan.
    r.run(6000 + 8000);
    QCOMPARE(r.last("bridge"), QByteArray("ok"));
    for (int a = 0; a < 4; ++a)
        QCOMPARE(r.last(QStringLiteral("light/%1/availability").arg(a)), QByteArray("online"));
    QCOMPARE(r.last("group/1/availability"), QByteArray("online"));
}

void TestMqttCore::commandGoesBeforeScanAndPoll()
{
    Rig r;
    r.start();
    // A message that comes while the scan asks address 20: the next frame is its command.
    const QByteArray presence20 = frame(18, 20 * 2 + 1, 153);
    bool injected = false;
    qsizetype injectedAt = -1;
    r.pump.onEvents = [&] {
        if (injected || r.sim.frames.isEmpty() || r.sim.frames.last().bytes != presence20)
            return;
        injected = true;
        injectedAt = r.sim.frames.size();
        r.send(QStringLiteral("light/0/set"), QByteArray(R"({"level":77})"));
    };
    r.send(QStringLiteral("scan/set"), QByteArray());
    r.run(10000);
    QVERIFY(injected);
    QVERIFY(r.sim.frames.size() > injectedAt);
    QCOMPARE(r.sim.frames[injectedAt].bytes, frame(16, 0x00, 77));
    QCOMPARE(r.sim.frames[injectedAt + 1].bytes, frame(18, 21 * 2 + 1, 153));
}

void TestMqttCore::dragToOneBallast()
{
    // 50 brightness messages in one second to one ballast while it is polled: at most 15
    // frames, the last one the final value, and the state says the final value.
    Rig r;
    r.start();
    const qsizetype before = r.sim.frames.size();
    const qint64 start = r.now();
    // Brightness climbs from 100 to 247 in steps of 3, one message every 20 ms. If a job overran
    // the time of a message, the argument of run() is zero or negative and the message follows at
    // once.
    for (int i = 0; i < 50; ++i) {
        // Messages arrive whenever the loop gets to them, a transaction on the line or not.
        r.run(start + 20 * i - r.now());
        r.send(QStringLiteral("light/1/set"),
               QStringLiteral(R"({"brightness":%1})").arg(100 + 3 * i).toUtf8());
    }
    r.run(2000);
    const QVector<QByteArray> frames = r.commandFrames(before);
    // At least 5 shows that the lamp follows the drag and does not just jump at its end; at most
    // 15 shows that newer values replace those still waiting.
    QVERIFY2(frames.size() >= 5 && frames.size() <= 15, qPrintable(QString::number(frames.size())));
    const int final = levelOfBrightness(100 + 3 * 49);
    QCOMPARE(frames.last(), frame(16, 0x02, final));
    QCOMPARE(r.last("light/1/state"), statePayload(final));
}

void TestMqttCore::reconnectRepublishes()
{
    Rig r;
    r.start();
    const QHash<QString, QByteArray> retained = r.out.last;
    r.core.disconnected();
    // Accepted without a connection to the broker: the lamp is switched, and its new state has to
    // be in what connected() sends.
    r.send(QStringLiteral("light/0/set"), QByteArray(R"({"state":"ON"})"));
    r.run(1000);
    const qsizetype before = r.out.all.size();
    r.core.connected();
    // Status first, then every retained message as it stands now, the new state included.
    QCOMPARE(r.out.all[before].topic, QStringLiteral("lumenor/sim/status"));
    QCOMPARE(r.out.all[before].payload, QByteArray("online"));
    QHash<QString, QByteArray> again;
    for (qsizetype i = before; i < r.out.all.size(); ++i) {
        QVERIFY(r.out.all[i].retained);
        again.insert(r.out.all[i].topic, r.out.all[i].payload);
    }
    // Only the number of topics is compared, since the command above changed some payloads, those
    // of ballast 0 and its group 1.
    QCOMPARE(again.keys().size(), retained.keys().size());
    QCOMPARE(again.value(QStringLiteral("lumenor/sim/light/0/state")),
             QByteArray(R"({"state":"ON","brightness":255,"level":254})"));
    // A clean end says offline.
    r.core.goingOffline();
    QCOMPARE(r.out.all.last().topic, QStringLiteral("lumenor/sim/status"));
    QCOMPARE(r.out.all.last().payload, QByteArray("offline"));
}

void TestMqttCore::discoveryRepublishedOnHomeAssistantOnline()
{
    Rig r;
    r.start();
    const qsizetype before = r.out.all.size();
    r.core.message(QStringLiteral("homeassistant/status"), QByteArray("offline"), false, r.now());
    QCOMPARE(r.out.all.size(), before);
    r.core.message(QStringLiteral("homeassistant/status"), QByteArray("online"), false, r.now());
    QStringList topics;
    for (qsizetype i = before; i < r.out.all.size(); ++i)
        topics << r.out.all[i].topic;
    // Four ballasts with their lamp failure sensors, two groups, the whole bus, the bridge and
    // its Scan button.
    QCOMPARE(topics.size(), 13);
    for (const QString &t : topics)
        QVERIFY2(t.startsWith(QLatin1String("homeassistant/")) &&
                     t.endsWith(QLatin1String("/config")),
                 qPrintable(t));
    QVERIFY(r.core.subscriptions().contains(QStringLiteral("homeassistant/status")));
}

void TestMqttCore::discoveryOnlineFloodRepublishesOnce()
{
    Rig r;
    r.start();
    const auto configs = [&r] {
        return int(std::count_if(r.out.all.begin(), r.out.all.end(), [](const Published &p) {
            return p.topic.endsWith(QLatin1String("/config"));
        }));
    };
    const QString status = QStringLiteral("homeassistant/status");
    const int before = configs();
    r.core.message(status, QByteArray("online"), false, r.now());
    const int once = configs() - before;
    QCOMPARE(once, 13); // as in discoveryRepublishedOnHomeAssistantOnline

    // A thousand more at once, and more through the next seconds: nothing until the interval
    // is over, then the configurations exactly once more, for the last of them.
    for (int i = 0; i < 1000; ++i)
        r.core.message(status, QByteArray("online"), false, r.now());
    r.run(1000);
    r.core.message(status, QByteArray("online"), false, r.now());
    QCOMPARE(configs() - before, once);
    r.run(DiscoveryRepublishInterval.count());
    QCOMPARE(configs() - before, 2 * once);
    r.run(3 * DiscoveryRepublishInterval.count());
    QCOMPARE(configs() - before, 2 * once);
    // Long after, one "online" is answered at once again.
    r.core.message(status, QByteArray("online"), false, r.now());
    QCOMPARE(configs() - before, 3 * once);
}

void TestMqttCore::tooManyWaiting()
{
    Rig r;
    r.start();
    // Commands to many targets faster than the bus takes them: the oldest beyond 1000 refused.
    for (int i = 0; i < 1001; ++i)
        r.send(QStringLiteral("group/%1/set").arg(1 + i % 16),
               QStringLiteral(R"({"scene":%1})").arg(1 + i % 16).toUtf8());
    // Nothing was run, so nothing left the queue for the bus. There are just 16 different
    // messages, so the full 1000 also shows that repeated scenes are not merged as the brightness
    // values of a drag are.
    QCOMPARE(r.core.waitingCommands(), 1000);
    const QVector<QJsonObject> errors = r.out.errors();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].value(QLatin1String("error")).toString(),
             QStringLiteral("not sent: more than 1000 commands waiting"));
    // Message 0 went to group 1 and the last one, 1000, to group 9, so it is the oldest that was
    // refused.
    QCOMPARE(errors[0].value(QLatin1String("topic")).toString(),
             QStringLiteral("lumenor/sim/group/1/set"));
}

// The built-in installation: a colour temperature ballast at 4 (2700-6500 K, held as 370 and
// 154 mirek: 2703 and 6494 K), 4000 K at power-up, beside plain gear.
void TestMqttCore::colourTemperatureDiscovered()
{
    Rig r(sim::Installation::defaultInstallation());
    r.start();
    const auto config = [&](int a) {
        return QJsonDocument::fromJson(
                   r.out.last.value(
                       QStringLiteral("homeassistant/light/lumenor_sim_%1/config").arg(a)))
            .object();
    };
    const QJsonObject tc = config(4);
    QCOMPARE(tc.value("supported_color_modes").toArray(), QJsonArray{"color_temp"});
    QCOMPARE(tc.value("color_temp_kelvin").toBool(), true);
    // Worked out from the mirek the ballast holds, not from its nominal 2700 K: 1000000 / 370 is
    // 2703.
    QCOMPARE(tc.value("min_kelvin").toInt(), 2703);
    QCOMPARE(tc.value("max_kelvin").toInt(), 6494);
    QCOMPARE(tc.value("brightness").toBool(), true);
    const QJsonObject plain = config(2);
    QCOMPARE(plain.value("supported_color_modes").toArray(), QJsonArray{"brightness"});
    QVERIFY(!plain.contains("min_kelvin") && !plain.contains("color_temp_kelvin"));
    QCOMPARE(
        r.last("light/4/state"),
        QByteArray(R"({"state":"OFF","level":0,"color_mode":"color_temp","color_temp":4000})"));
    QCOMPARE(r.last("light/2/state"), QByteArray(R"({"state":"OFF","level":0})"));
    QVERIFY(r.last("scan").contains(
        R"("colour": {"tc_kelvin": 4000, "warmest_kelvin": 2703, "coolest_kelvin": 6494})"));
    QVERIFY(r.out.errors().isEmpty());
}

void TestMqttCore::colourTemperaturePayloads_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QVector<QByteArray>>("frames"); // bridge commands 16 and 17
    QTest::addColumn<QByteArray>("state");           // of light/4 afterwards
    QTest::addColumn<int>("tc");                     // gear 4's Tc in mirek afterwards
    QTest::addColumn<QString>("error");
    const QByteArray enable = frame(16, 0xC1, 8);
    // 3125 K is 320 mirek (0x140), 5000 K 200 (0xC8).
    QTest::newRow("colour and brightness in one command")
        << "light/4/set" << QByteArray(R"({"state":"ON","brightness":255,"color_temp":3125})")
        << QVector<QByteArray>{frame(16, 0xA3, 0x40),
                               frame(16, 0xC3, 0x01),
                               enable,
                               frame(16, 0x09, 231),
                               enable,
                               frame(16, 0x09, 226),
                               frame(16, 0x08, 254)}
        << QByteArray(
               R"({"state":"ON","brightness":255,"level":254,"color_mode":"color_temp","color_temp":3125})")
        << 320 << "";
    QTest::newRow("colour alone")
        << "light/4/set" << QByteArray(R"({"color_temp":5000})")
        << QVector<QByteArray>{frame(16, 0xA3, 0xC8),
                               frame(16, 0xC3, 0x00),
                               enable,
                               frame(16, 0x09, 231),
                               enable,
                               frame(16, 0x09, 226)}
        << QByteArray(R"({"state":"OFF","level":0,"color_mode":"color_temp","color_temp":5000})")
        << 200 << "";
    // Home Assistant's turn-on always says "state":"ON": the light comes on in the colour (the
    // Tc ballast is DALI-2 gear: at GO TO LAST ACTIVE LEVEL, its own last level).
    QTest::newRow("colour with state ON switches on")
        << "light/4/set" << QByteArray(R"({"state":"ON","color_temp":5000})")
        << QVector<QByteArray>{frame(16, 0xA3, 0xC8),
                               frame(16, 0xC3, 0x00),
                               enable,
                               frame(16, 0x09, 231),
                               enable,
                               frame(16, 0x09, 226),
                               frame(16, 0x09, 10)}
        << QByteArray(
               R"({"state":"ON","brightness":255,"level":254,"color_mode":"color_temp","color_temp":5000})")
        << 200 << "";
    QTest::newRow("to all: each ballast within its limits")
        << "all/set" << QByteArray(R"({"color_temp":20000})")
        << QVector<QByteArray>{frame(16, 0xA3, 50),
                               frame(16, 0xC3, 0),
                               enable,
                               frame(16, 0xFF, 231),
                               enable,
                               frame(16, 0xFF, 226)}
        << QByteArray(R"({"state":"OFF","level":0,"color_mode":"color_temp","color_temp":6494})")
        << 154 << "";
    QTest::newRow("outside the limits")
        << "light/4/set" << QByteArray(R"({"color_temp":9000})") << QVector<QByteArray>{}
        << QByteArray(R"({"state":"OFF","level":0,"color_mode":"color_temp","color_temp":4000})")
        << 250
        << "9000 K is outside the colour temperature limits of short address 4 (2703-6494 K)";
    QTest::newRow("not a colour temperature ballast")
        << "light/2/set" << QByteArray(R"({"state":"ON","color_temp":3000})")
        << QVector<QByteArray>{}
        << QByteArray(R"({"state":"OFF","level":0,"color_mode":"color_temp","color_temp":4000})")
        << 250 << "short address 2 is not a colour temperature (Tc) ballast";
}

void TestMqttCore::colourTemperaturePayloads()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QVector<QByteArray>, frames);
    QFETCH(QByteArray, state);
    QFETCH(int, tc);
    QFETCH(QString, error);
    Rig r(sim::Installation::defaultInstallation());
    r.start();
    const qsizetype before = r.sim.frames.size();
    r.send(topic, payload);
    r.run(3000);
    // The order counts too: both bytes of the value must be in place before the colour commands
    // use them.
    QCOMPARE(r.commandFrames(before), frames);
    QCOMPARE(r.last("light/4/state"), state);
    int gearTc = -1;
    // Read from the simulated gear itself, so the check does not rest on what the core published.
    // Without a gear at address 4 the -1 stays and the comparison fails.
    for (const sim::GearState &g : r.sim.allGear())
        if (g.shortAddress == 4)
            gearTc = g.tc;
    QCOMPARE(gearTc, tc);
    const QVector<QJsonObject> errors = r.out.errors();
    QCOMPARE(errors.size(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QCOMPARE(errors[0].value(QLatin1String("error")).toString(), error);
}

// "state":"ON" as Home Assistant sends it for every turn-on without a brightness: a lit
// light gets nothing, an off one comes back at its last level.
void TestMqttCore::turnOn_data()
{
    QTest::addColumn<QByteArray>("gear");            // the installation
    QTest::addColumn<QStringList>("before");         // topic=payload, each carried out first
    QTest::addColumn<QString>("topic");              // where the ON goes
    QTest::addColumn<QVector<QByteArray>>("frames"); // bridge commands 16 and 17 of the ON
    QTest::addColumn<QByteArray>("state");           // of light/0 afterwards, polls agreeing
    const QByteArray l120 = statePayload(120);
    const QByteArray full = statePayload(254);
    const QString at120 = R"(light/0/set={"level":120})";
    const QString off = R"(light/0/set={"state":"OFF"})";
    QTest::newRow("lit: nothing sent") << QByteArray("gear 0 level=120\n") << QStringList{}
                                       << "light/0/set" << QVector<QByteArray>{} << l120;
    QTest::newRow("off, DALI-2: GO TO LAST ACTIVE LEVEL")
        << QByteArray("gear 0 dali2\n") << QStringList{at120, off} << "light/0/set"
        << QVector<QByteArray>{frame(16, 0x01, 10)} << l120;
    QTest::newRow("off, older gear: its last level seen")
        << QByteArray("gear 0\n") << QStringList{at120, off} << "light/0/set"
        << QVector<QByteArray>{frame(16, 0x00, 120)} << l120;
    QTest::newRow("off, older gear, no level seen: RECALL MAX LEVEL")
        << QByteArray("gear 0\n") << QStringList{} << "light/0/set"
        << QVector<QByteArray>{frame(16, 0x01, 5)} << full;
    QTest::newRow("group, every member lit: nothing sent")
        << QByteArray("gear 0 groups=0 level=120\ngear 1 groups=0 level=50\n") << QStringList{}
        << "group/1/set" << QVector<QByteArray>{} << l120;
    QTest::newRow("group, every member DALI-2: GO TO LAST ACTIVE LEVEL")
        << QByteArray("gear 0 groups=0 dali2\ngear 1 groups=0 dali2\n") << QStringList{at120, off}
        << "group/1/set" << QVector<QByteArray>{frame(16, 0x81, 10)} << l120;
    QTest::newRow("group with older gear: RECALL MAX LEVEL")
        << QByteArray("gear 0 groups=0 dali2\ngear 1 groups=0\n") << QStringList{at120, off}
        << "group/1/set" << QVector<QByteArray>{frame(16, 0x81, 5)} << full;
    QTest::newRow("all, one lit, DALI-2: GO TO LAST ACTIVE LEVEL")
        << QByteArray("gear 0 dali2\ngear 1 dali2 level=60\n") << QStringList{at120, off}
        << "all/set" << QVector<QByteArray>{frame(16, 0xFF, 10)} << l120;
}

void TestMqttCore::turnOn()
{
    QFETCH(QByteArray, gear);
    QFETCH(QStringList, before);
    QFETCH(QString, topic);
    QFETCH(QVector<QByteArray>, frames);
    QFETCH(QByteArray, state);
    Rig r(installation(gear.constData()));
    r.start();
    for (const QString &b : before) {
        const qsizetype eq = b.indexOf(QLatin1Char('='));
        r.send(b.left(eq), b.mid(eq + 1).toUtf8());
        r.run(500);
    }
    const qsizetype mark = r.sim.frames.size();
    const int statesBefore = r.out.count(QStringLiteral("lumenor/sim/light/0/state"));
    r.send(topic, R"({"state":"ON"})");
    r.run(3000);
    QCOMPARE(r.commandFrames(mark), frames);
    QCOMPARE(r.last("light/0/state"), state);
    // Published again even where nothing changed, so that a waiting switch sees its answer.
    QVERIFY(r.out.count(QStringLiteral("lumenor/sim/light/0/state")) > statesBefore);
    for (const sim::GearState &g : r.sim.allGear())
        if (g.shortAddress == 0)
            QCOMPARE(statePayload(g.actualLevel), state);
    QVERIFY(r.out.errors().isEmpty());
}

// A transition goes at the nearest fade time, stored first where the ballast has another;
// the same transition again costs no store. OFF with a transition fades (DIRECT ARC POWER 0).
void TestMqttCore::transitionStoresTheFadeTimeOnce()
{
    Rig r;
    r.start();
    const auto gear0 = [&] {
        for (const sim::GearState &g : r.sim.allGear())
            if (g.shortAddress == 0)
                return g;
        qFatal("no gear 0");
    };
    qsizetype mark = r.sim.frames.size();
    r.send(QStringLiteral("light/0/set"), R"({"level":200,"transition":2})");
    r.run(200);
    // 2 s is fade time 4: DTR 4, STORE DTR AS FADE TIME (sent twice), then the level.
    QCOMPARE(r.commandFrames(mark),
             (QVector<QByteArray>{frame(16, 0xA3, 4), frame(17, 0x01, 46), frame(16, 0x00, 200)}));
    QCOMPARE(gear0().fadeTime, 4);
    QVERIFY(gear0().fadeRunning);
    // The target is the state, and no poll publishes a level on the way.
    r.run(3000);
    QCOMPARE(r.last("light/0/state"), statePayload(200));
    QCOMPARE(r.out.count(QStringLiteral("lumenor/sim/light/0/state")), 2); // scan, command
    mark = r.sim.frames.size();
    r.send(QStringLiteral("light/0/set"), R"({"state":"OFF","transition":2.1})");
    r.run(200);
    QCOMPARE(r.commandFrames(mark), QVector<QByteArray>{frame(16, 0x00, 0)});
    QVERIFY(gear0().fadeRunning);
    r.run(3000);
    QCOMPARE(gear0().actualLevel, 0);
    QCOMPARE(r.last("light/0/state"), statePayload(0));
    // Another transition is another store; to a group, one store for its members.
    mark = r.sim.frames.size();
    r.send(QStringLiteral("group/1/set"), R"({"brightness":255,"transition":0})");
    r.run(3000);
    QCOMPARE(r.commandFrames(mark),
             (QVector<QByteArray>{frame(16, 0xA3, 0), frame(17, 0x81, 46), frame(16, 0x80, 254)}));
    QCOMPARE(gear0().fadeTime, 0);
    QVERIFY(r.out.errors().isEmpty());
}

void TestMqttCore::keyNotActedOnIsSaid()
{
    Rig r;
    r.start();
    const qsizetype mark = r.sim.frames.size();
    r.send(QStringLiteral("light/1/set"), R"({"state":"ON","flash":"short"})");
    r.run(1000);
    // The rest is carried out; the key is named on <base>/error.
    QCOMPARE(r.commandFrames(mark), QVector<QByteArray>{frame(16, 0x03, 5)});
    const QVector<QJsonObject> errors = r.out.errors();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].value("error").toString(), QStringLiteral(R"(key "flash" not acted on)"));
    QCOMPARE(errors[0].value("topic").toString(), QStringLiteral("lumenor/sim/light/1/set"));
}

void TestMqttCore::lampFailureSetAndCleared()
{
    Rig r(installation("gear 0\ngear 1 lampfailure\n"));
    r.start();
    QCOMPARE(r.last("light/0/lamp_failure"), QByteArray("OFF"));
    QCOMPARE(r.last("light/1/lamp_failure"), QByteArray("ON"));
    const QJsonObject config =
        QJsonDocument::fromJson(
            r.out.last.value("homeassistant/binary_sensor/lumenor_sim_0_lamp_failure/config"))
            .object();
    QCOMPARE(config.value("state_topic").toString(),
             QStringLiteral("lumenor/sim/light/0/lamp_failure"));
    // The status polls find a lamp that fails and one that is replaced, within six polls.
    r.sim.setLampFailure(0, true);
    r.sim.setLampFailure(1, false);
    r.run(7000);
    QCOMPARE(r.last("light/0/lamp_failure"), QByteArray("ON"));
    QCOMPARE(r.last("light/1/lamp_failure"), QByteArray("OFF"));
    r.sim.setLampFailure(0, false);
    r.run(7000);
    QCOMPARE(r.last("light/0/lamp_failure"), QByteArray("OFF"));
    QVERIFY(r.out.errors().isEmpty());
}

void TestMqttCore::emergencyUnits()
{
    QTemporaryDir dir;
    GatewaySettings gateway = settings();
    gateway.logbook = dir.filePath(QStringLiteral("book.sqlite"));
    Rig r(installation("gear 0\ngear 5 type=1\ngear 6 type=1 battery=60\n"), gateway);
    QString error;
    QVERIFY2(r.bus.openLogbook(gateway.logbook, QStringLiteral("sim"), &error), qPrintable(error));
    r.start();
    // Its entities for each emergency unit, none for the ballast.
    const auto config = [&](const char *topic) {
        return QJsonDocument::fromJson(r.out.last.value(QString::fromLatin1(topic))).object();
    };
    const QJsonObject battery = config("homeassistant/sensor/lumenor_sim_5_battery/config");
    QCOMPARE(battery.value("device_class").toString(), QStringLiteral("battery"));
    QCOMPARE(battery.value("unit_of_measurement").toString(), QStringLiteral("%"));
    QCOMPARE(battery.value("state_topic").toString(),
             QStringLiteral("lumenor/sim/light/5/emergency"));
    QCOMPARE(config("homeassistant/binary_sensor/lumenor_sim_5_emergency_problem/config")
                 .value("device_class")
                 .toString(),
             QStringLiteral("problem"));
    QCOMPARE(config("homeassistant/sensor/lumenor_sim_6_duration_test/config")
                 .value("unit_of_measurement")
                 .toString(),
             QStringLiteral("min"));
    const QJsonObject mode = config("homeassistant/sensor/lumenor_sim_6_emergency_mode/config");
    QCOMPARE(mode.value("device_class").toString(), QStringLiteral("enum"));
    QVERIFY(mode.value("options").toArray().contains(QStringLiteral("duration test")));
    for (const char *button : {"homeassistant/button/lumenor_sim_6_function_test/config",
                               "homeassistant/button/lumenor_sim_6_duration_test/config"}) {
        QCOMPARE(config(button).value("entity_category").toString(), QStringLiteral("config"));
        QCOMPARE(config(button).value("command_topic").toString(),
                 QStringLiteral("lumenor/sim/light/6/emergency/test/set"));
    }
    QVERIFY(!r.out.last.contains("homeassistant/sensor/lumenor_sim_0_battery/config"));

    r.run(7000);
    QJsonObject state =
        QJsonDocument::fromJson(r.last(QStringLiteral("light/5/emergency"))).object();
    QCOMPARE(state.value("mode").toString(), QStringLiteral("normal mode"));
    QCOMPARE(state.value("battery_percent").toInt(), 100);
    QCOMPARE(state.value("problem").toString(), QStringLiteral("OFF"));
    QCOMPARE(state.value("rated_minutes").toInt(), 180);

    // The button: ENABLE DEVICE TYPE 1, then START DURATION TEST twice; refused elsewhere.
    qsizetype mark = r.sim.frames.size();
    r.send(QStringLiteral("light/6/emergency/test/set"), "duration");
    r.send(QStringLiteral("light/0/emergency/test/set"), "function");
    r.send(QStringLiteral("light/5/emergency/test/set"), "PRESS");
    r.run(300);
    QCOMPARE(r.commandFrames(mark),
             (QVector<QByteArray>{frame(16, 0xC1, 1), frame(17, 0x0D, 228)}));
    const QVector<QJsonObject> errors = r.out.errors();
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors[0].value("error").toString(),
             QStringLiteral("short address 0 is not emergency gear (device type 1): nothing sent"));
    QCOMPARE(errors[1].value("error").toString(),
             QStringLiteral(R"(an emergency test is "function" or "duration")"));

    // A light command waits for one query of a poll at most, never for the whole poll.
    for (int i = 0; i < 40; ++i) {
        mark = r.sim.frames.size();
        r.send(QStringLiteral("light/0/set"),
               QByteArray(R"({"brightness": )") + QByteArray::number(100 + i) + "}");
        r.run(150);
        qsizetype sent = mark;
        const auto isCommand = [&](qsizetype i) {
            const QByteArray &b = r.sim.frames[i].bytes;
            return b.size() == 3 && quint8(b[0]) == 16 && quint8(b[1]) == 0x00;
        };
        while (sent < r.sim.frames.size() && !isCommand(sent))
            ++sent;
        QVERIFY(sent < r.sim.frames.size());
        QVERIFY2(sent - mark <= 2, qPrintable(QString::number(sent - mark)));
    }

    // Two hours later the result is done: the gateway records it in the logbook on its own and
    // resets the flag, and the state says the unit failed.
    r.clock.advance(2 * 3600 * 1000);
    r.run(20000);
    state = QJsonDocument::fromJson(r.last(QStringLiteral("light/6/emergency"))).object();
    QCOMPARE(state.value("problem").toString(), QStringLiteral("ON"));
    QCOMPARE(state.value("duration_test_minutes").toInt(), 60);
    QCOMPARE(state.value("failures").toArray(),
             QJsonArray({QStringLiteral("battery duration failure"),
                         QStringLiteral("duration test failed")}));
    QVERIFY(!state.value("status").toArray().contains(
        QStringLiteral("duration test done and result valid")));
    emergency::Logbook book;
    QVERIFY(book.open(gateway.logbook));
    const auto records = book.records();
    QCOMPARE(records->size(), 1);
    QCOMPARE(records->at(0).unit.address, 6);
    QCOMPARE(records->at(0).passed, false);
    QCOMPARE(records->at(0).started, emergency::Started::Manual);
    QCOMPARE(records->at(0).durationMinutes, std::optional<int>(60));
}

// A finished result that cannot be recorded (the unit gives no version, so who it is stays
// unknown): the collect is tried again on the unit's next poll, not between every two frames.
void TestMqttCore::failedCollectWaitsForThePoll()
{
    QTemporaryDir dir;
    GatewaySettings gateway = settings();
    gateway.logbook = dir.filePath(QStringLiteral("book.sqlite"));
    Rig r(installation("gear 6 type=1 battery=60 noversion\n"), gateway);
    QString error;
    QVERIFY2(r.bus.openLogbook(gateway.logbook, QStringLiteral("sim"), &error), qPrintable(error));
    r.start();
    r.run(7000);
    r.send(QStringLiteral("light/6/emergency/test/set"), "duration");
    r.run(300);
    r.clock.advance(2 * 3600 * 1000);
    const qsizetype mark = r.sim.frames.size();
    r.run(20000);
    const QByteArray version = frame(18, 0x0D, 151); // each collect asks who the unit is
    qsizetype collects = 0;
    for (qsizetype i = mark; i < r.sim.frames.size(); ++i)
        collects += r.sim.frames[i].bytes == version;
    // One a poll of the unit (every 2 s here); tried again at once after each failure, it was
    // 25 in these 20 s.
    QVERIFY(collects >= 1);
    QVERIFY2(collects <= 11, qPrintable(QString::number(collects)));
}

// More ballasts than the bus can poll in the poll interval: the status polls still get their
// turn, so a failed lamp is found long before the next scan.
void TestMqttCore::statusPollsOnABusFlatOut()
{
    QString text;
    for (int a = 0; a < 24; ++a)
        text += QStringLiteral("gear %1\n").arg(a);
    GatewaySettings s = settings();
    s.poll = std::chrono::milliseconds(100);
    Rig r(installation(text.toLatin1().constData()), s);
    r.start();
    r.sim.setLampFailure(23, true);
    r.run(30000);
    QCOMPARE(r.last("light/23/lamp_failure"), QByteArray("ON"));
    // And the level polls go on: another controller's level is found.
    r.bridge.SendBridgeCommand(bridgecommand::Send, 2 * 22, 77);
    r.run(5000);
    QCOMPARE(r.last("light/22/state"), statePayload(77));
}

void TestMqttCore::identify()
{
    Rig r(installation("gear 0 dali2\ngear 1\n"));
    r.start();
    // A button for the DALI-2 ballast only.
    QVERIFY(r.out.last.contains("homeassistant/button/lumenor_sim_0_identify/config"));
    QVERIFY(!r.out.last.contains("homeassistant/button/lumenor_sim_1_identify/config"));
    qsizetype mark = r.sim.frames.size();
    r.send(QStringLiteral("light/0/identify/set"), "PRESS");
    r.run(500);
    QCOMPARE(r.commandFrames(mark), QVector<QByteArray>{frame(17, 0x01, 37)});
    QVERIFY(r.sim.allGear()[0].identifying);
    // Refused, nothing sent: older gear, another payload, no ballast.
    mark = r.sim.frames.size();
    r.send(QStringLiteral("light/1/identify/set"), "PRESS");
    r.send(QStringLiteral("light/0/identify/set"), "press");
    r.send(QStringLiteral("light/9/identify/set"), "PRESS");
    r.run(1000);
    QVERIFY(r.commandFrames(mark).isEmpty());
    const QVector<QJsonObject> errors = r.out.errors();
    QCOMPARE(errors.size(), 3);
    QCOMPARE(errors[0].value("error").toString(),
             QStringLiteral("short address 1 is not DALI-2 gear: it has no IDENTIFY DEVICE"));
    QCOMPARE(errors[1].value("error").toString(), QStringLiteral(R"(identify takes "PRESS")"));
    QCOMPARE(errors[2].value("error").toString(), QStringLiteral("no ballast found at address 9"));
}

void TestMqttCore::sceneIsTheEffect()
{
    Rig r(installation("gear 0 groups=0 scene1=100\ngear 1 groups=0 scene1=150\n"));
    r.start();
    r.send(QStringLiteral("group/1/set"), R"({"effect":"scene 2"})");
    r.run(2500);
    QCOMPARE(r.last("light/0/state"), statePayload(100).replace("}", R"(,"effect":"scene 2"})"));
    QCOMPARE(r.last("group/1/state"), statePayload(150, std::nullopt, 2));
    // Polls that find the scene's level keep it; another level ends it.
    r.run(3000);
    QVERIFY(r.last("light/0/state").contains("scene 2"));
    r.bridge.SendBridgeCommand(bridgecommand::Send, 0x00, 90); // a wall panel
    r.run(2500);
    QCOMPARE(r.last("light/0/state"), statePayload(90));
    QCOMPARE(r.last("group/1/state"), statePayload(150)); // not every member has it now
    r.send(QStringLiteral("light/1/set"), R"({"level":30})");
    r.run(500);
    QCOMPARE(r.last("light/1/state"), statePayload(30));
}

// A DT6 + DT8 driver answers QUERY DEVICE TYPE with MASK: its light is a colour temperature
// light all the same, its model names both types and its attributes list them.
void TestMqttCore::severalDeviceTypes()
{
    Rig r(installation("gear 3 type=6,8 groups=1\n"));
    r.start();
    const QJsonObject config =
        QJsonDocument::fromJson(r.out.last.value("homeassistant/light/lumenor_sim_3/config"))
            .object();
    QCOMPARE(config.value("supported_color_modes").toArray(), QJsonArray{"color_temp"});
    QCOMPARE(config.value("device").toObject().value("model").toString(),
             QStringLiteral("DALI control gear for LED modules and colour control (device types "
                            "6, 8)"));
    const QJsonObject attributes = QJsonDocument::fromJson(r.last("light/3/attributes")).object();
    QCOMPARE(attributes.value("device_types").toArray(), (QJsonArray{6, 8}));
}

void TestMqttCore::ballastDetails()
{
    Rig r(installation("gear 3 type=6 groups=1,4 physmin=20 dali2 gtin=4012345000016 "
                       "id=18446744073709551614\n"));
    r.start();
    const QJsonObject attributes = QJsonDocument::fromJson(r.last("light/3/attributes")).object();
    QCOMPARE(attributes.value("address").toInt(), 3);
    QCOMPARE(attributes.value("groups").toArray(), (QJsonArray{2, 5}));
    QCOMPARE(attributes.value("device_types").toArray(), QJsonArray{6});
    QCOMPARE(attributes.value("min_level").toInt(), 20);
    QCOMPARE(attributes.value("max_level").toInt(), 254);
    QCOMPARE(attributes.value("physical_minimum").toInt(), 20);
    QCOMPARE(attributes.value("power_on_level").toInt(), 254);
    QCOMPARE(attributes.value("system_failure_level").toInt(), 254);
    QCOMPARE(attributes.value("fade_time").toInt(), 0);
    QCOMPARE(attributes.value("fade_rate").toInt(), 7);
    QCOMPARE(attributes.value("gtin").toString(), QStringLiteral("4012345000016"));
    QCOMPARE(attributes.value("identification_number").toString(),
             QStringLiteral("18446744073709551614"));
    const QJsonObject config =
        QJsonDocument::fromJson(r.out.last.value("homeassistant/light/lumenor_sim_3/config"))
            .object();
    QCOMPARE(config.value("json_attributes_topic").toString(),
             QStringLiteral("lumenor/sim/light/3/attributes"));
    const QJsonObject device = config.value("device").toObject();
    QCOMPARE(device.value("serial_number").toString(), QStringLiteral("18446744073709551614"));
    QCOMPARE(device.value("model_id").toString(), QStringLiteral("4012345000016"));
    QVERIFY(!device.value("sw_version").toString().isEmpty());
    QVERIFY(!device.value("hw_version").toString().isEmpty());
    // The identity is read once: a later scan asks no memory bank.
    const qsizetype mark = r.sim.frames.size();
    r.send(QStringLiteral("scan/set"), "PRESS");
    r.run(8000);
    for (qsizetype i = mark; i < r.sim.frames.size(); ++i)
        QVERIFY(r.sim.frames[i].bytes != frame(18, 0x07, 197));
    QCOMPARE(r.last("light/3/attributes"),
             QJsonDocument(attributes).toJson(QJsonDocument::Compact));
}

// A colour command (DTR0 and DTR1 set) that comes while the scan reads a ballast's memory bank
// goes at once, and the bank is read again after it: the read stands on the DTRs.
void TestMqttCore::commandDuringAMemoryRead()
{
    Rig quiet(sim::Installation::defaultInstallation());
    quiet.start();
    Rig r(sim::Installation::defaultInstallation());
    const QByteArray read0 = frame(18, 0x01, 197);
    qsizetype injectedAt = -1;
    r.pump.onEvents = [&] {
        if (injectedAt >= 0 || r.sim.frames.isEmpty() || r.sim.frames.last().bytes != read0)
            return;
        injectedAt = r.sim.frames.size();
        r.send(QStringLiteral("light/4/set"), R"({"color_temp":3125})");
    };
    r.start();
    r.run(3000);
    QVERIFY(injectedAt > 0);
    // The colour's first frame right after the read that was under way.
    QCOMPARE(r.sim.frames[injectedAt].bytes, frame(16, 0xA3, 0x40));
    QVERIFY(r.last("light/4/state").contains("\"color_temp\":3125"));
    QCOMPARE(r.last("light/0/attributes"), quiet.last("light/0/attributes"));
    QVERIFY(r.last("light/0/attributes").contains("\"gtin\":\""));
}

// The scan's own colour read stands on DTR0 as well (QUERY COLOUR VALUE leaves the low byte of
// the limit there, QUERY CONTENT DTR reads it): a colour command that comes meanwhile must not
// leave its value in the limits published.
void TestMqttCore::commandDuringTheScansColourRead()
{
    Rig quiet(sim::Installation::defaultInstallation());
    quiet.start();
    Rig r(sim::Installation::defaultInstallation());
    r.start();
    r.run(3000);
    const QByteArray colourValue = frame(18, 0x09, 250); // QUERY COLOUR VALUE to ballast 4
    const qsizetype scanFrom = r.sim.frames.size();
    qsizetype injectedAt = -1;
    r.pump.onEvents = [&] {
        if (injectedAt >= 0 || r.sim.frames.size() <= scanFrom ||
            r.sim.frames.last().bytes != colourValue)
            return;
        injectedAt = r.sim.frames.size();
        r.send(QStringLiteral("light/4/set"), R"({"color_temp":3125})");
    };
    r.send(QStringLiteral("scan/set"), QByteArray());
    r.run(10000);
    QVERIFY(injectedAt > 0);
    QVERIFY(r.last("light/4/state").contains("\"color_temp\":3125"));
    const auto limits = [](const Rig &rig) {
        const QJsonObject config =
            QJsonDocument::fromJson(
                rig.out.last.value(QStringLiteral("homeassistant/light/lumenor_sim_4/config")))
                .object();
        return QPair<int, int>(config.value("min_kelvin").toInt(),
                               config.value("max_kelvin").toInt());
    };
    QVERIFY(limits(quiet).first > 0);
    QCOMPARE(limits(r), limits(quiet));
}

void TestMqttCore::groupAndAllColourTemperature()
{
    // Two colour temperature ballasts in group 1 whose ranges overlap in 3000-5000 K, and a
    // plain one in group 2.
    Rig r(installation("gear 0 type=8 groups=0 tcphysical=2700-5000\n"
                       "gear 1 type=8 groups=0 tcphysical=3000-6500\n"
                       "gear 2 groups=1\n"));
    r.start();
    const auto config = [&](const char *id) {
        return QJsonDocument::fromJson(
                   r.out.last.value(QStringLiteral("homeassistant/light/%1/config").arg(id)))
            .object();
    };
    const QJsonObject group1 = config("lumenor_sim_group_1");
    QCOMPARE(group1.value("supported_color_modes").toArray(), QJsonArray{"color_temp"});
    QCOMPARE(group1.value("min_kelvin").toInt(), 3003); // 333 mirek
    QCOMPARE(group1.value("max_kelvin").toInt(), 5000);
    QCOMPARE(config("lumenor_sim_group_2").value("supported_color_modes").toArray(),
             QJsonArray{"brightness"});
    const QJsonObject all = config("lumenor_sim_all");
    QCOMPARE(all.value("command_topic").toString(), QStringLiteral("lumenor/sim/all/set"));
    QCOMPARE(all.value("supported_color_modes").toArray(), QJsonArray{"brightness"});
    QCOMPARE(r.last("all/availability"), QByteArray("online"));
    r.send(QStringLiteral("group/1/set"), R"({"state":"ON","brightness":255,"color_temp":4000})");
    r.run(1000);
    QCOMPARE(
        r.last("group/1/state"),
        QByteArray(
            R"({"state":"ON","brightness":255,"level":254,"color_mode":"color_temp","color_temp":4000})"));
    QCOMPARE(r.last("all/state"), statePayload(254));
}

// An id that changed: the configuration an earlier version left under the old id is removed
// (an empty retained payload), but only where it is this gateway's own.
void TestMqttCore::formerConfigurationsRemoved_data()
{
    QTest::addColumn<QString>("stateTopic"); // in the configuration found
    QTest::addColumn<bool>("removed");
    QTest::newRow("ours") << "siteA/sim/light/1/state" << true;
    QTest::newRow("another gateway's") << "lumenor/sim/light/1/state" << false;
}

void TestMqttCore::formerConfigurationsRemoved()
{
    QFETCH(QString, stateTopic);
    QFETCH(bool, removed);
    GatewaySettings s = settings();
    s.prefix = QStringLiteral("siteA");
    Rig r(sim::Installation::fourBallasts(), s);
    const QString old = QStringLiteral("homeassistant/light/lumenor_sim_1/config");
    QVERIFY(r.core.subscriptions().contains(old));
    const qsizetype before = r.out.all.size();
    r.core.message(old, QJsonDocument(QJsonObject{{"state_topic", stateTopic}}).toJson(), true,
                   r.now());
    // Not retained: only what the broker kept is an old configuration.
    r.core.message(old, QJsonDocument(QJsonObject{{"state_topic", stateTopic}}).toJson(), false,
                   r.now());
    QCOMPARE(r.out.all.size(), before + (removed ? 1 : 0));
    if (removed) {
        QCOMPARE(r.out.all.last().topic, old);
        QVERIFY(r.out.all.last().payload.isEmpty());
        QVERIFY(r.out.all.last().retained);
    }
    r.run(10000);
    QVERIFY(r.out.last.contains("homeassistant/light/lumenor_siteA__sim__1/config"));
    QVERIFY(r.out.errors().isEmpty());
}

// Needs no display: this main makes a QCoreApplication. The include after it brings in the moc
// code of the test class, which is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestMqttCore)
#include "tst_mqtt_core.moc"
