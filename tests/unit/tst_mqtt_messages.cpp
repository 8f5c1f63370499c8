// The gateway's messages without a broker: the light curve both ways, every rule of a set
// payload, the topics under the base, the state and error payloads, discovery, and the
// command queue's merging, ordering and bound.

#include "mqtt/commandqueue.h"
#include "mqtt/discovery.h"
#include "mqtt/messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lumenor::mqtt;
namespace dali = lumenor::dali;
using Action = LightCommand::Action;

// QVariant must know LightCommand before addColumn and QFETCH can carry it through a data table.
// The macro specialises a Qt template, so it stays at global scope, outside any namespace, and
// ahead of the first use in setPayload_data().
Q_DECLARE_METATYPE(LightCommand)

namespace {
// {"level":9,"pad":"xxx..."} of exactly `size` bytes.
QByteArray padded(qsizetype size)
{
    // The head is 18 bytes and the closing quote and brace are 2, so size 4096 gets 4076 fill
    // bytes. The length is exact from 20 upwards; a smaller size leaves no room for the fill and
    // the result stays at 20 bytes.
    const QByteArray head(R"({"level":9,"pad":")");
    return head + QByteArray(size - head.size() - 2, 'x') + QByteArray(R"("})");
}
} // namespace

// Qt Test runs the private slots in the order they are declared. A slot named X_data is not a test
// itself: it fills the table, and X then runs once for each row. The tests share no members; each
// one builds its own queue, topics and discovery objects, so they can be moved or run singly.
class TestMqttMessages : public QObject
{
    Q_OBJECT
private slots:
    void brightnessToLevel_data();
    void brightnessToLevel();
    void levelToBrightness_data();
    void levelToBrightness();
    void curveRoundTrip();
    void setPayload_data();
    void setPayload();
    void refusedPayload_data();
    void refusedPayload();
    void topics_data();
    void topics();
    void stateAndErrorPayloads();
    void discoveryOfBallast();
    void discoveryOfGroupAndBridge();
    void transitionAndKeysNotActedOn_data();
    void transitionAndKeysNotActedOn();
    void fadeTimeOfTransitions_data();
    void fadeTimeOfTransitions();
    void idsNeverCollide();
    void dragIsMerged();
    void commandsKeepTheirOrder();
    void queueBound();
    void names_data();
    void names();
};

void TestMqttMessages::brightnessToLevel_data()
{
    QTest::addColumn<int>("brightness");
    QTest::addColumn<int>("level");
    // The expected levels agree with DALI's logarithmic dimming curve, taking brightness as a
    // share of 255. For example 128 of 255 is about 50.2 % light, which is level 228.8, rounded to
    // 229. The curve spends half of its levels on the darkest few steps: brightness 1 is already
    // level 51.
    QTest::newRow("1") << 1 << 51;
    QTest::newRow("2") << 2 << 76;
    QTest::newRow("3") << 3 << 91;
    QTest::newRow("64") << 64 << 203;
    QTest::newRow("128") << 128 << 229;
    QTest::newRow("200") << 200 << 245;
    QTest::newRow("254") << 254 << 254;
    QTest::newRow("255 is full on, never MASK") << 255 << 254;
}

void TestMqttMessages::brightnessToLevel()
{
    QFETCH(int, brightness);
    QFETCH(int, level);
    QCOMPARE(levelOfBrightness(brightness), level);
}

void TestMqttMessages::levelToBrightness_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("brightness");
    QTest::newRow("off") << 0 << 0;
    // On the curve level 1 is about 0.1 % light, or 0.26 of 255, which would round to 0.
    // Brightness 0 is kept for level 0, since a lit lamp reported with 0 would look as if it were
    // off.
    QTest::newRow("1 is at least 1") << 1 << 1;
    QTest::newRow("51") << 51 << 1;
    QTest::newRow("85") << 85 << 3;
    QTest::newRow("128") << 128 << 8;
    QTest::newRow("200") << 200 << 58;
    // Not the exact inverse of the other table: brightness 128 becomes level 229, and 229 reads
    // back as 129. curveRoundTrip() therefore allows a tolerance.
    QTest::newRow("229") << 229 << 129;
    QTest::newRow("253") << 253 << 248;
    QTest::newRow("254") << 254 << 255;
}

void TestMqttMessages::levelToBrightness()
{
    QFETCH(int, level);
    QFETCH(int, brightness);
    QCOMPARE(brightnessOfLevel(level), brightness);
}

void TestMqttMessages::curveRoundTrip()
{
    // A slider set to B reads back within the step of the curve at B, and both ways rise.
    int lastLevel = 0;
    for (int b = 1; b <= 255; ++b) {
        const int level = levelOfBrightness(b);
        // Level 0 would switch the lamp off and 255 is MASK, so no brightness from 1 to 255 may
        // land on either.
        QVERIFY(level >= 1 && level <= 254);
        QVERIFY(level >= lastLevel);
        lastLevel = level;
        const int back = brightnessOfLevel(level);
        // One level changes the light by about 2.8 %, so the allowed error grows with b: 4 at 128,
        // 8 at 255. The division is in integers and gives 0 below 30, where the floor of 1 takes
        // over.
        QVERIFY2(std::abs(back - b) <= std::max(1, b / 30), qPrintable(QString::number(b)));
    }
    // Walks all the levels and not just those a brightness maps to, so 2 to 50, below the level of
    // brightness 1, are covered as well. It stops at 253 because l + 1 is looked up too.
    for (int l = 1; l < 254; ++l)
        QVERIFY(brightnessOfLevel(l + 1) >= brightnessOfLevel(l));
}

void TestMqttMessages::setPayload_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<LightCommand>("command");
    // The braces fill action, value and colourKelvin in that order, so reordering those members
    // would change what the rows mean. Commands without a number expect value 0, which
    // setPayload() compares as well.
    const auto c = [](Action a, int v = 0, std::optional<int> k = {}) {
        return LightCommand{a, v, k};
    };
    // "Make sure it is on": what goes is decided when its turn comes (tst_mqtt_core).
    QTest::newRow("on") << QByteArray(R"({"state":"ON"})") << c(Action::On);
    QTest::newRow("off") << QByteArray(R"({"state":"OFF"})") << c(Action::Off);
    // The transition is accepted beside OFF but is not part of the expected command here, because
    // setPayload() does not compare it. transitionAndKeysNotActedOn() checks the seconds.
    QTest::newRow("off with transition")
        << QByteArray(R"({"state":"OFF","transition":2})") << c(Action::Off);
    // A brightness leaves the parser already converted to a DALI level, 128 as 229, while "level"
    // is passed through unconverted. In the next row the "ON" adds nothing: a value beside it
    // makes the command a Level, not an On.
    QTest::newRow("brightness") << QByteArray(R"({"brightness":128})") << c(Action::Level, 229);
    QTest::newRow("on with brightness")
        << QByteArray(R"({"state":"ON","brightness":255})") << c(Action::Level, 254);
    QTest::newRow("brightness 1") << QByteArray(R"({"brightness":1})") << c(Action::Level, 51);
    QTest::newRow("level") << QByteArray(R"({"level":100})") << c(Action::Level, 100);
    // Level 0 is a valid value, unlike brightness 0, which refusedPayload_data() expects to be
    // turned down.
    QTest::newRow("level 0") << QByteArray(R"({"level":0})") << c(Action::Level, 0);
    QTest::newRow("on with level")
        << QByteArray(R"({"state":"ON","level":254})") << c(Action::Level, 254);
    // JSON has a single number type, so 7.0 counts as the whole number 7. A real fraction, such as
    // brightness 12.5, is refused.
    QTest::newRow("level as 7.0") << QByteArray(R"({"level":7.0})") << c(Action::Level, 7);
    QTest::newRow("scene") << QByteArray(R"({"scene":16})") << c(Action::Scene, 16);
    QTest::newRow("effect") << QByteArray(R"({"state":"ON","effect":"scene 3"})")
                            << c(Action::Scene, 3);
    QTest::newRow("unknown key beside")
        << QByteArray(R"({"state":"ON","hs_color":[30,100],"x":[1]})") << c(Action::On);
    // A colour temperature alone changes the colour only; with "state":"ON" the light comes
    // on too; beside a brightness, both.
    QTest::newRow("color_temp") << QByteArray(R"({"state":"ON","color_temp":3000})")
                                << c(Action::On, 0, 3000);
    QTest::newRow("color_temp alone")
        << QByteArray(R"({"color_temp":6500})") << c(Action::Colour, 0, 6500);
    QTest::newRow("color_temp and brightness")
        << QByteArray(R"({"state":"ON","brightness":255,"color_temp":4000})")
        << c(Action::Level, 254, 4000);
    QTest::newRow("color_temp and level")
        << QByteArray(R"({"level":100,"color_temp":2700})") << c(Action::Level, 100, 2700);
    QTest::newRow("white space") << QByteArray(" \n{ \"brightness\" : 2 }\n")
                                 << c(Action::Level, 76);
    // The largest payload still accepted; one byte more is refused in refusedPayload_data(). The
    // "pad" key is unknown to the parser and is passed over, which leaves level 9.
    QTest::newRow("4096 bytes") << padded(4096) << c(Action::Level, 9);
}

// parseSetPayload() returns a variant holding either the command or an error text. Only action,
// value and colour are compared here; transitionSeconds and ignoredKeys have a test of their own.
void TestMqttMessages::setPayload()
{
    QFETCH(QByteArray, payload);
    QFETCH(LightCommand, command);
    const ParsedPayload parsed = parseSetPayload(payload);
    const LightCommand *got = std::get_if<LightCommand>(&parsed);
    // The message may be evaluated even when the check passes, and std::get<QString> throws if the
    // variant holds a command. The conditional reads the error text only when there is one.
    QVERIFY2(got, got ? "" : qPrintable(std::get<QString>(parsed)));
    QCOMPARE(got->action, command.action);
    QCOMPARE(got->value, command.value);
    QCOMPARE(got->colourKelvin, command.colourKelvin);
}

void TestMqttMessages::refusedPayload_data()
{
    QTest::addColumn<QByteArray>("payload");
    // Holds the start of the expected message, not all of it, since refusedPayload() compares with
    // startsWith. Qt Test turns the string literals streamed in below into QString, so the column
    // has to have that type.
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << QByteArray() << "not a JSON object";
    QTest::newRow("plain ON") << QByteArray("ON") << "not a JSON object";
    QTest::newRow("array") << QByteArray(R"([{"state":"ON"}])") << "not a JSON object";
    QTest::newRow("string") << QByteArray(R"("ON")") << "not a JSON object";
    QTest::newRow("broken") << QByteArray(R"({"state":"ON")") << "not a JSON object";
    // An ordinary literal, because a raw one would keep the backslash and x as text. The byte 0xff
    // cannot occur in UTF-8, so the parser refuses the whole document before it looks at the value
    // of state.
    QTest::newRow("not UTF-8") << QByteArray("{\"state\":\"\xff\"}") << "not a JSON object";
    QTest::newRow("over 4 KiB") << padded(4097) << "payload of 4097 bytes, over the limit of 4096";
    // A transition only says how fast, not what to do, so although its value is valid it does not
    // make a command by itself.
    QTest::newRow("no known key") << QByteArray(R"({"transition":1})") << "no known key";
    QTest::newRow("empty object") << QByteArray("{}") << "no known key";
    QTest::newRow("lower-case state") << QByteArray(R"({"state":"on"})") << "state must be";
    QTest::newRow("state TOGGLE") << QByteArray(R"({"state":"TOGGLE"})") << "state must be";
    QTest::newRow("state number") << QByteArray(R"({"state":1})") << "state must be";
    QTest::newRow("brightness 0") << QByteArray(R"({"brightness":0})") << "brightness must be";
    QTest::newRow("brightness 256") << QByteArray(R"({"brightness":256})") << "brightness must be";
    QTest::newRow("brightness 12.5")
        << QByteArray(R"({"brightness":12.5})") << "brightness must be";
    QTest::newRow("brightness text")
        << QByteArray(R"({"brightness":"12"})") << "brightness must be";
    // The limit differs from that of brightness: 255 is full on there, but as a raw DALI level it
    // is MASK, so levels end at 254.
    QTest::newRow("level 255 is MASK") << QByteArray(R"({"level":255})") << "level must be";
    QTest::newRow("level -1") << QByteArray(R"({"level":-1})") << "level must be";
    QTest::newRow("scene 0") << QByteArray(R"({"scene":0})") << "scene must be";
    QTest::newRow("scene 17") << QByteArray(R"({"scene":17})") << "scene must be";
    QTest::newRow("effect scene 17") << QByteArray(R"({"effect":"scene 17"})") << "effect must be";
    // The effect has to match one of the offered names exactly, "scene 1" to "scene 16". A leading
    // zero is refused even though it would read as the number 1.
    QTest::newRow("effect scene 01") << QByteArray(R"({"effect":"scene 01"})") << "effect must be";
    QTest::newRow("effect rainbow") << QByteArray(R"({"effect":"rainbow"})") << "effect must be";
    // The two keys are refused together even though the numbers are equal: 9 as a brightness and 9
    // as a level are different amounts of light.
    QTest::newRow("two values") << QByteArray(R"({"brightness":9,"level":9})")
                                << "only one of brightness, level, scene and effect";
    QTest::newRow("color_temp 0") << QByteArray(R"({"color_temp":0})") << "color_temp must be";
    QTest::newRow("color_temp text")
        << QByteArray(R"({"color_temp":"warm"})") << "color_temp must be";
    QTest::newRow("color_temp fraction")
        << QByteArray(R"({"color_temp":2700.5})") << "color_temp must be";
    // Contradictions are refused, not settled by picking a winner. OFF goes with neither a colour
    // nor a brightness, whereas OFF with a transition is valid.
    QTest::newRow("off with color_temp") << QByteArray(R"({"state":"OFF","color_temp":3000})")
                                         << "\"state\":\"OFF\" with color_temp";
    QTest::newRow("color_temp with a scene")
        << QByteArray(R"({"effect":"scene 2","color_temp":3000})") << "color_temp with a scene";
    QTest::newRow("off with brightness")
        << QByteArray(R"({"state":"OFF","brightness":9})") << "\"state\":\"OFF\" with brightness";
    QTest::newRow("negative transition")
        << QByteArray(R"({"state":"ON","transition":-1})") << "transition must be";
    QTest::newRow("transition as text")
        << QByteArray(R"({"level":9,"transition":"2"})") << "transition must be";
}

// Being refused means that the variant holds the text and no command. The text has to begin as the
// row says and stay on one line, whatever the payload contained.
void TestMqttMessages::refusedPayload()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, error);
    const ParsedPayload parsed = parseSetPayload(payload);
    const QString *got = std::get_if<QString>(&parsed);
    QVERIFY(got);
    QVERIFY2(got->startsWith(error), qPrintable(*got));
    QVERIFY(!got->contains(QLatin1Char('\n')));
}

void TestMqttMessages::topics_data()
{
    QTest::addColumn<QString>("topic");
    // Streamed literals become QString here too. The outcome of parse() is flattened into one
    // string so that a single column can describe each kind of result.
    QTest::addColumn<QString>(
        "expected"); // "short N", "group N", "broadcast", "scan", "-", or an error
    QTest::newRow("light 0") << "lumenor/bus1/light/0/set"
                             << "short 0";
    QTest::newRow("light 63") << "lumenor/bus1/light/63/set"
                              << "short 63";
    // A topic of the right shape with a bad number gives an error text. A topic that is not a
    // command for this bus gives nothing at all, the "-" in the rows further down.
    QTest::newRow("light 64") << "lumenor/bus1/light/64/set"
                              << "address 64 outside 0-63";
    QTest::newRow("light x") << "lumenor/bus1/light/x/set"
                             << "address x outside 0-63";
    QTest::newRow("light -1") << "lumenor/bus1/light/-1/set"
                              << "address -1 outside 0-63";
    // Two blanks in the expected text: the offending address is quoted as it came, and here it is
    // empty.
    QTest::newRow("light empty") << "lumenor/bus1/light//set"
                                 << "address  outside 0-63";
    QTest::newRow("group 1") << "lumenor/bus1/group/1/set"
                             << "group 1";
    QTest::newRow("group 16") << "lumenor/bus1/group/16/set"
                              << "group 16";
    QTest::newRow("group 0") << "lumenor/bus1/group/0/set"
                             << "group 0 outside 1-16";
    QTest::newRow("group 17") << "lumenor/bus1/group/17/set"
                              << "group 17 outside 1-16";
    QTest::newRow("all") << "lumenor/bus1/all/set"
                         << "broadcast";
    QTest::newRow("scan") << "lumenor/bus1/scan/set"
                          << "scan";
    QTest::newRow("identify 5") << "lumenor/bus1/light/5/identify/set"
                                << "identify 5";
    QTest::newRow("identify 64") << "lumenor/bus1/light/64/identify/set"
                                 << "address 64 outside 0-63";
    // Identify exists for single ballasts only. For a group the topic counts as unknown, not as a
    // bad address.
    QTest::newRow("identify of a group") << "lumenor/bus1/group/1/identify/set"
                                         << "-";
    QTest::newRow("state is not ours to take") << "lumenor/bus1/light/3/state"
                                               << "-";
    QTest::newRow("another bus") << "lumenor/bus2/light/3/set"
                                 << "-";
    // "lumenor/bus1" is also the beginning of "lumenor/bus10", so comparing the bare base would
    // take another gateway's topic. The base has to be matched together with the slash after it.
    QTest::newRow("a bus whose name starts alike") << "lumenor/bus10/light/3/set"
                                                   << "-";
}

// parse() returns an optional around a variant: empty for a topic that is not ours, otherwise an
// error text, a scan request, an identify request or a DALI address. The chain below turns that
// into the wording of the table. Its last branch assumes an address, so a new alternative in the
// variant needs a branch before it, or std::get throws.
void TestMqttMessages::topics()
{
    QFETCH(QString, topic);
    QFETCH(QString, expected);
    const Topics t(QStringLiteral("lumenor/bus1"));
    const std::optional<Topics::Incoming> in = t.parse(topic);
    QString got = QStringLiteral("-");
    if (in) {
        if (const QString *e = std::get_if<QString>(&*in))
            got = *e;
        else if (std::holds_alternative<Topics::ScanRequest>(*in))
            got = QStringLiteral("scan");
        else if (const auto *identify = std::get_if<Topics::IdentifyRequest>(&*in))
            got = QStringLiteral("identify %1").arg(identify->address);
        else {
            // The topic's group G is DALI group G - 1.
            const dali::Address target = std::get<dali::Address>(*in);
            // Group 16 in the topic is DALI group 15, so 1 is added back before comparing. Any
            // kind other than Short and Group is written as "broadcast".
            got = target.kind() == dali::Address::Kind::Short
                      ? QStringLiteral("short %1").arg(target.number())
                  : target.kind() == dali::Address::Kind::Group
                      ? QStringLiteral("group %1").arg(target.number() + 1)
                      : QStringLiteral("broadcast");
        }
    }
    QCOMPARE(got, expected);
    // Every topic this gateway sends on is under its base and matches none of its subscriptions.
    QCOMPARE(t.lightState(5), QStringLiteral("lumenor/bus1/light/5/state"));
    // groupSet() takes the number as it stands in the topic, 1 to 16, and not the DALI group
    // number counted from 0.
    QCOMPARE(t.groupSet(16), QStringLiteral("lumenor/bus1/group/16/set"));
}

void TestMqttMessages::stateAndErrorPayloads()
{
    // These comparisons are byte for byte, so they also fix the order of the keys. Building the
    // payload from a QJsonObject would fail them, as it sorts its keys and would put brightness
    // before state. With level 0 the brightness key is left out altogether.
    QCOMPARE(statePayload(0), QByteArray(R"({"state":"OFF","level":0})"));
    QCOMPARE(statePayload(254), QByteArray(R"({"state":"ON","brightness":255,"level":254})"));
    QCOMPARE(statePayload(1), QByteArray(R"({"state":"ON","brightness":1,"level":1})"));
    QCOMPARE(statePayload(229), QByteArray(R"({"state":"ON","brightness":129,"level":229})"));
    QCOMPARE(
        statePayload(254, 4000),
        QByteArray(
            R"({"state":"ON","brightness":255,"level":254,"color_mode":"color_temp","color_temp":4000})"));
    // The colour temperature is reported for a dark lamp too, and with its exact value: 2703 is
    // not rounded to a neater number.
    QCOMPARE(
        statePayload(0, 2703),
        QByteArray(R"({"state":"OFF","level":0,"color_mode":"color_temp","color_temp":2703})"));
    // Quotes and backslashes in either text have to be escaped, or a topic or message containing
    // them would break the JSON. The slash stays as it is.
    QCOMPARE(errorPayload(QStringLiteral("a/b\"c"), QStringLiteral("x \\ y")),
             QByteArray("{\"topic\":\"a/b\\\"c\",\"error\":\"x \\\\ y\"}"));
    const QJsonObject e =
        QJsonDocument::fromJson(errorPayload(QStringLiteral("lumenor/sim/light/9/set"),
                                             QStringLiteral("no ballast found at address 9")))
            .object();
    QCOMPARE(e.value(QLatin1String("topic")).toString(), QStringLiteral("lumenor/sim/light/9/set"));
}

void TestMqttMessages::discoveryOfBallast()
{
    const Topics topics(QStringLiteral("lumenor/sim"));
    // The arguments are the discovery prefix, the topic prefix, the bus name and the topics. Topic
    // prefix and bus name make up the ids, here lumenor_sim_2, while the topics object supplies
    // the command and state topics, so its base has to name the same prefix and bus.
    const Discovery d(QStringLiteral("homeassistant"), QStringLiteral("lumenor"),
                      QStringLiteral("sim"), topics);
    // Device type 6 is DALI's LED type, which the check of the model below relies on. The
    // identification number is 2^64 - 1, the largest 64-bit value; it is carried as text because a
    // JSON number read as a double would lose its last digits. The hardware version is left unset
    // on purpose for a later check.
    BallastEntityInfo info;
    info.address = 2;
    info.deviceType = 6;
    info.gtin = QStringLiteral("4012345000016");
    info.identificationNumber = QStringLiteral("18446744073709551615");
    info.firmwareVersion = QStringLiteral("1.4");
    const DiscoveryMessage m = d.ballastLight(info);
    QCOMPARE(m.topic, QStringLiteral("homeassistant/light/lumenor_sim_2/config"));
    const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
    QCOMPARE(o.value(QLatin1String("schema")).toString(), QStringLiteral("json"));
    QCOMPARE(o.value(QLatin1String("unique_id")).toString(), QStringLiteral("lumenor_sim_2"));
    QCOMPARE(o.value(QLatin1String("command_topic")).toString(),
             QStringLiteral("lumenor/sim/light/2/set"));
    QCOMPARE(o.value(QLatin1String("state_topic")).toString(),
             QStringLiteral("lumenor/sim/light/2/state"));
    QCOMPARE(o.value(QLatin1String("brightness")).toBool(), true);
    // No colour temperature range is known for this ballast, so brightness is the only mode
    // offered.
    QCOMPARE(o.value(QLatin1String("supported_color_modes")).toArray(),
             QJsonArray{QStringLiteral("brightness")});
    QCOMPARE(o.value(QLatin1String("effect")).toBool(), true);
    const QJsonArray effects = o.value(QLatin1String("effect_list")).toArray();
    QCOMPARE(effects.size(), 16);
    QCOMPARE(effects.first().toString(), QStringLiteral("scene 1"));
    QCOMPARE(effects.last().toString(), QStringLiteral("scene 16"));
    // Every effect the list offers is a payload the gateway takes.
    for (const QJsonValue &e : effects)
        QVERIFY(std::holds_alternative<LightCommand>(
            parseSetPayload(QJsonDocument(QJsonObject{{QStringLiteral("effect"), e}}).toJson())));
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments. The array is compared in order, the gateway's status first and the ballast's own
    // availability second.
    QCOMPARE(
        o.value(QLatin1String("availability")).toArray(),
        (QJsonArray{QJsonObject{{QStringLiteral("topic"), QStringLiteral("lumenor/sim/status")}},
                    QJsonObject{{QStringLiteral("topic"),
                                 QStringLiteral("lumenor/sim/light/2/availability")}}}));
    // With "all" the light counts as available only while both topics say so. A stopped gateway
    // therefore makes each of its ballasts unavailable, and a lost ballast affects only itself.
    QCOMPARE(o.value(QLatin1String("availability_mode")).toString(), QStringLiteral("all"));
    const QJsonObject device = o.value(QLatin1String("device")).toObject();
    QCOMPARE(device.value(QLatin1String("identifiers")).toArray(),
             QJsonArray{QStringLiteral("lumenor_sim_2")});
    QVERIFY(device.value(QLatin1String("model")).toString().contains(QLatin1String("LED")));
    QCOMPARE(device.value(QLatin1String("via_device")).toString(),
             QStringLiteral("lumenor_sim_bridge"));
    QVERIFY(!device.value(QLatin1String("name")).toString().isEmpty());
    // What the bus knows of the ballast, on its device and as its attributes.
    QCOMPARE(device.value("serial_number").toString(), QStringLiteral("18446744073709551615"));
    QCOMPARE(device.value("model_id").toString(), QStringLiteral("4012345000016"));
    QCOMPARE(device.value("sw_version").toString(), QStringLiteral("1.4"));
    QVERIFY(!device.contains("hw_version")); // not known, not said
    QCOMPARE(o.value("json_attributes_topic").toString(),
             QStringLiteral("lumenor/sim/light/2/attributes"));
    // Current Home Assistant's entity id key (object_id is deprecated), and who published it.
    QVERIFY(!o.contains("object_id"));
    QCOMPARE(o.value("default_entity_id").toString(), QStringLiteral("light.lumenor_sim_2"));
    QCOMPARE(o.value("origin").toObject().value("name").toString(), QStringLiteral("lumenor-mqtt"));
    QVERIFY(!o.value("origin").toObject().value("sw_version").toString().isEmpty());
    // Transitions are carried out; flashing is not offered (identify is a button).
    QCOMPARE(o.value("transition").toBool(), true);
    // Compared as a QJsonValue and not through toBool(), which would also give false for a missing
    // key. The key has to be present and false.
    QCOMPARE(o.value("flash"), QJsonValue(false));

    // The lamp failure sensor and the identify button of the same device.
    const QJsonObject lamp = QJsonDocument::fromJson(d.lampFailureSensor(info).payload).object();
    QCOMPARE(d.lampFailureSensor(info).topic,
             QStringLiteral("homeassistant/binary_sensor/lumenor_sim_2_lamp_failure/config"));
    QCOMPARE(lamp.value("state_topic").toString(),
             QStringLiteral("lumenor/sim/light/2/lamp_failure"));
    QCOMPARE(lamp.value("device_class").toString(), QStringLiteral("problem"));
    QCOMPARE(lamp.value("entity_category").toString(), QStringLiteral("diagnostic"));
    QCOMPARE(lamp.value("availability").toArray(), o.value("availability").toArray());
    // Home Assistant puts entities with the same identifiers on one device. If these differed, the
    // sensor would turn up as a device apart from its light.
    QCOMPARE(lamp.value("device").toObject().value("identifiers"), device.value("identifiers"));
    const QJsonObject button = QJsonDocument::fromJson(d.identifyButton(info).payload).object();
    // The same form of topic that topics_data() expects parse() to recognise as an identify
    // request.
    QCOMPARE(button.value("command_topic").toString(),
             QStringLiteral("lumenor/sim/light/2/identify/set"));
    QCOMPARE(button.value("payload_press").toString(), QStringLiteral("PRESS"));
    QCOMPARE(button.value("device_class").toString(), QStringLiteral("identify"));
}

void TestMqttMessages::discoveryOfGroupAndBridge()
{
    // The bus name contains a hyphen, which has to come through unchanged in both topics and ids.
    // The discovery prefix is not the usual one either, so a hard-coded "homeassistant" would be
    // noticed.
    const Topics topics(QStringLiteral("lumenor/bus-2"));
    const Discovery d(QStringLiteral("ha"), QStringLiteral("lumenor"), QStringLiteral("bus-2"),
                      topics);
    const DiscoveryMessage g = d.groupLight(16);
    QCOMPARE(g.topic, QStringLiteral("ha/light/lumenor_bus-2_group_16/config"));
    const QJsonObject o = QJsonDocument::fromJson(g.payload).object();
    QCOMPARE(o.value(QLatin1String("unique_id")).toString(),
             QStringLiteral("lumenor_bus-2_group_16"));
    QCOMPARE(o.value(QLatin1String("command_topic")).toString(),
             QStringLiteral("lumenor/bus-2/group/16/set"));
    QCOMPARE(o.value(QLatin1String("state_topic")).toString(),
             QStringLiteral("lumenor/bus-2/group/16/state"));
    QCOMPARE(o.value(QLatin1String("schema")).toString(), QStringLiteral("json"));
    QCOMPARE(o.value("supported_color_modes").toArray(), QJsonArray{"brightness"});
    // Members that all have a colour temperature: the range every one of them reaches.
    const QJsonObject tc =
        QJsonDocument::fromJson(d.groupLight(16, KelvinRange{3000, 5000}).payload).object();
    // color_temp stands in place of brightness, not beside it: Home Assistant takes dimming as
    // implied by a colour mode. Without a range, as in the first call, the group offers brightness
    // only.
    QCOMPARE(tc.value("supported_color_modes").toArray(), QJsonArray{"color_temp"});
    QCOMPARE(tc.value("min_kelvin").toInt(), 3000);
    QCOMPARE(tc.value("max_kelvin").toInt(), 5000);
    const QJsonObject all = QJsonDocument::fromJson(d.allLight().payload).object();
    QCOMPARE(all.value("command_topic").toString(), QStringLiteral("lumenor/bus-2/all/set"));
    QCOMPARE(all.value("state_topic").toString(), QStringLiteral("lumenor/bus-2/all/state"));
    const QJsonObject scan = QJsonDocument::fromJson(d.scanButton().payload).object();
    QCOMPARE(scan.value("command_topic").toString(), QStringLiteral("lumenor/bus-2/scan/set"));
    // The scan button and the bridge sensor carry the same identifier, so both belong to the
    // bridge device, the one ballasts name in via_device.
    QCOMPARE(scan.value("device").toObject().value("identifiers"),
             QJsonValue(QJsonArray{QStringLiteral("lumenor_bus-2_bridge")}));
    const DiscoveryMessage b = d.bridgeSensor();
    QCOMPARE(b.topic, QStringLiteral("ha/sensor/lumenor_bus-2_bridge/config"));
    const QJsonObject bo = QJsonDocument::fromJson(b.payload).object();
    QCOMPARE(bo.value(QLatin1String("state_topic")).toString(),
             QStringLiteral("lumenor/bus-2/bridge"));
    QCOMPARE(bo.value(QLatin1String("device")).toObject().value(QLatin1String("identifiers")),
             QJsonValue(QJsonArray{QStringLiteral("lumenor_bus-2_bridge")}));
}

void TestMqttMessages::transitionAndKeysNotActedOn_data()
{
    QTest::addColumn<QByteArray>("payload");
    // The -1 cannot be mistaken for a transition that was sent, because the parser refuses
    // negative ones.
    QTest::addColumn<double>("transition"); // -1: none
    QTest::addColumn<QStringList>("ignored");
    QTest::newRow("off with transition")
        << QByteArray(R"({"state":"OFF","transition":5})") << 5.0 << QStringList{};
    QTest::newRow("brightness with transition")
        << QByteArray(R"({"brightness":64,"transition":2.5})") << 2.5 << QStringList{};
    // Flash is listed as ignored and the payload is still accepted, so the light goes on. This
    // fits the discovery payload, which announces flash as false.
    QTest::newRow("flash") << QByteArray(R"({"state":"ON","flash":"short"})") << -1.0
                           << QStringList{"flash"};
    QTest::newRow("two unknown keys") << QByteArray(R"({"state":"ON","hs_color":[30,100],"x":[1]})")
                                      << -1.0 << QStringList{"hs_color", "x"};
}

void TestMqttMessages::transitionAndKeysNotActedOn()
{
    QFETCH(QByteArray, payload);
    QFETCH(double, transition);
    QFETCH(QStringList, ignored);
    const ParsedPayload parsed = parseSetPayload(payload);
    const LightCommand *got = std::get_if<LightCommand>(&parsed);
    QVERIFY(got);
    QCOMPARE(got->transitionSeconds.value_or(-1.0), transition);
    // The lists are compared in order, and an empty list says that each key of the payload was
    // used. Transition must therefore not show up among the ignored ones.
    QCOMPARE(got->ignoredKeys, ignored);
}

void TestMqttMessages::fadeTimeOfTransitions_data()
{
    // DALI's fade times: 0, 0.7, 1.0, 1.4, 2.0, 2.8, 4.0, 5.7, 8.0, ... 90.5 s.
    QTest::addColumn<double>("seconds");
    // The code is the DALI fade time number, 0 to 15, and the nearest time wins. 5 s lies 1.0 from
    // 4.0 s (code 6) but only 0.7 from 5.7 s (code 7), so it becomes 7. Between code 0 and 0.7 s
    // the middle is 0.35, which is why 0.3 and 0.4 part ways. Longer requests, such as 3600 s,
    // stay at 15.
    QTest::addColumn<int>("code");
    QTest::newRow("0") << 0.0 << 0;
    QTest::newRow("0.3") << 0.3 << 0;
    QTest::newRow("0.4") << 0.4 << 1;
    QTest::newRow("1") << 1.0 << 2;
    QTest::newRow("2") << 2.0 << 4;
    QTest::newRow("5") << 5.0 << 7;
    QTest::newRow("60") << 60.0 << 14;
    QTest::newRow("90.5") << 90.5 << 15;
    QTest::newRow("3600") << 3600.0 << 15;
}

void TestMqttMessages::fadeTimeOfTransitions()
{
    QFETCH(double, seconds);
    QFETCH(int, code);
    QCOMPARE(fadeTimeOfTransition(seconds), code);
    // The way back from code to milliseconds. Code 15 is half a second times the square root of
    // 2^15, which is 90.51 s, so the 90.5 in the table is a rounded figure.
    QCOMPARE(fadeTimeMs(4), qint64(2000));
    QCOMPARE(fadeTimeMs(15), qint64(90510));
}

// Ids (unique ids and configuration topics) of different (prefix, bus, entity) never meet,
// whatever the names hold; the default prefix with a plain bus name keeps the ids of before.
void TestMqttMessages::idsNeverCollide()
{
    struct Gateway
    {
        QString prefix;
        QString bus;
    };
    // The pairs are picked to meet under simple joining. Ballast 1 on bus "x_group" and group 1 on
    // bus "x" would both be lumenor_x_group_1, and so would ballast 1 of prefix "lumenor_x" with
    // bus "group". "site_2fA" looks like "site/A" with its slash written as hex 2f, and "X"
    // differs from "x" only in case. Add new names here when the id scheme changes.
    const QVector<Gateway> gateways{
        {"lumenor", "x"},       {"lumenor", "x_group"},
        {"lumenor", "x_1"},     {"siteA", "sim"},
        {"siteB", "sim"},       {"lumenor", "sim"},
        {"site/A", "b"},        {"site_2fA", "b"},
        {"site", "A__b"},       {"site__A", "b"},
        {"lumenor", "x-group"}, {"lumenor", "X"},
        {"lumenor_x", "group"}, {QString::fromUtf8("sité"), "b"},
    };
    // Filled across all gateways and never cleared in between, so each entity is checked against
    // those of the earlier gateways as well as its own.
    QHash<QString, QString> owners; // id or topic -> who made it
    for (const Gateway &g : gateways) {
        const Topics topics(g.prefix + QLatin1Char('/') + g.bus);
        const Discovery d(QStringLiteral("homeassistant"), g.prefix, g.bus, topics);
        BallastEntityInfo one;
        one.address = 1;
        one.dali2 = true;
        const QVector<DiscoveryMessage> entities{
            d.ballastLight(one), d.lampFailureSensor(one), d.identifyButton(one), d.groupLight(1),
            d.allLight(),        d.bridgeSensor(),         d.scanButton()};
        for (const DiscoveryMessage &m : entities) {
            const QString who = g.prefix + QLatin1Char('|') + g.bus + QLatin1Char('|') + m.topic;
            const QString id =
                QJsonDocument::fromJson(m.payload).object().value("unique_id").toString();
            // Both lookups come before the inserts, so an entry cannot collide with itself. A
            // payload without a unique_id gives an empty string, and the second such payload would
            // be reported as a collision.
            QVERIFY2(!owners.contains(id), qPrintable(who + " and " + owners.value(id)));
            QVERIFY2(!owners.contains(m.topic), qPrintable(who + " and " + owners.value(m.topic)));
            owners.insert(id, who);
            owners.insert(m.topic, who);
            // A topic level of the characters Home Assistant takes.
            const QString level = m.topic.section(QLatin1Char('/'), 2, 2);
            QVERIFY2(std::all_of(level.begin(), level.end(),
                                 [](QChar c) {
                                     // isLetterOrNumber() accepts letters of any script, the é of
                                     // "sité" included. The limit of 128 narrows it to ASCII.
                                     return (c.isLetterOrNumber() && c.unicode() < 128) ||
                                            c == QLatin1Char('_') || c == QLatin1Char('-');
                                 }),
                     qPrintable(m.topic));
        }
        // Kept where they cannot collide; where they changed, the old topics are to be cleared.
        const bool kept = g.prefix == QLatin1String("lumenor") && !g.bus.contains('_');
        QCOMPARE(d.idsKept(), kept);
        // The comparison is itself compared with kept, so it works both ways: a kept id must equal
        // the plain form, and a changed id must differ from it.
        QCOMPARE(d.ballastId(1) == QStringLiteral("lumenor_%1_1").arg(g.bus), kept);
        QCOMPARE(d.formerConfigTopics().isEmpty(), kept);
        if (!kept)
            QVERIFY(d.formerConfigTopics().contains(
                QStringLiteral("homeassistant/light/lumenor_%1_1/config").arg(g.bus)));
    }
}

void TestMqttMessages::dragIsMerged()
{
    // 50 brightness messages in one second to one ballast, the bus taking a command whenever
    // one may go (every 5 ms here): the first goes at once, then one every 100 ms, the last
    // one the final value.
    CommandQueue q;
    const dali::Address t = dali::ShortAddress{3};
    QVector<int> sent;
    QVector<qint64> sentAt;
    // Values 100 to 149 arrive every 20 ms from 0 to 980. 100 leaves at 0; those from 20 to 100 ms
    // replace one another, so 105 leaves at 100, then 110 at 200, and so on. 149, added at 980,
    // leaves at 1000. That makes 11 commands, well inside the 15 allowed. The loop runs on to 1500
    // so that the last one has time to go.
    for (qint64 now = 0; now <= 1500; now += 5) {
        // The add comes before the take of the same tick, so a value arriving just as the wait
        // ends still replaces the waiting one. add() returns the commands pushed out by a full
        // queue; merging must not count as that, hence isEmpty().
        if (now % 20 == 0 && now < 1000)
            QVERIFY(q.add({t, {Action::Level, int(100 + now / 20)}, QString()}).isEmpty());
        if (const auto c = q.take(now)) {
            sent << c->command.value;
            sentAt << now;
        }
    }
    QVERIFY2(sent.size() <= 15, qPrintable(QString::number(sent.size())));
    QCOMPARE(sent.first(), 100);
    QCOMPARE(sent.last(), 149);
    for (int i = 1; i < sentAt.size(); ++i)
        QVERIFY(sentAt[i] - sentAt[i - 1] >= 100);
    QVERIFY(q.isEmpty());
    // An empty queue has no next time, so readyAt() returns no value and the caller has nothing to
    // wait for.
    QVERIFY(!q.readyAt(2000));
}

// The time is passed in by hand, so the 100 ms rule is followed without any real waiting. The
// level sent at 0 starts the wait for ballast a, which the following steps depend on.
void TestMqttMessages::commandsKeepTheirOrder()
{
    CommandQueue q;
    const dali::Address a = dali::ShortAddress{1};
    const dali::Address b = dali::ShortAddress{2};
    QVERIFY(q.take(0) == std::nullopt);
    q.add({a, {Action::Level, 10}, QString()});
    QCOMPARE(q.take(0)->command.value, 10);
    // A level held by the 100 ms rule; an OFF after it for the same target waits behind it,
    // a command to another ballast does not.
    q.add({a, {Action::Level, 20}, QString()});
    q.add({a, {Action::Off, 0}, QString()});
    q.add({a, {Action::Level, 30}, QString()}); // after the OFF: not merged into the 20
    q.add({b, {Action::RecallMax, 0}, QString()});
    QCOMPARE(q.size(), 4);
    // Ballast b has had no command yet and may go at once, so the answer is the time asked about.
    // Once b is gone, the next time is 100, when the held level for a falls due.
    QCOMPARE(q.readyAt(50), 50);
    QCOMPARE(q.take(50)->target, b);
    QCOMPARE(q.readyAt(50), 100);
    QVERIFY(!q.take(99));
    QCOMPARE(q.take(100)->command.value, 20);
    // The OFF leaves at the same moment as the level before it, so the 100 ms spacing does not
    // apply to it. The 30 behind it is a level again and waits until 200, counted from the level
    // sent at 100.
    QCOMPARE(q.take(100)->command.action, Action::Off);
    QVERIFY(!q.take(150));
    QCOMPARE(q.take(200)->command.value, 30);
    // A broadcast held back holds back every later command.
    q.add({dali::Broadcast{}, {Action::Level, 5}, QString()});
    // Goes at 200 although a level went to ballast a at that very time: the spacing is counted for
    // each target, and the broadcast is a target of its own.
    QCOMPARE(q.take(200)->target, dali::Address(dali::Broadcast{}));
    q.add({dali::Broadcast{}, {Action::Level, 6}, QString()});
    q.add({b, {Action::Off, 0}, QString()});
    // The OFF for b would be free to go, but the waiting broadcast reaches b as well. If the OFF
    // overtook it, b would end up at level 6 and not off.
    QVERIFY(!q.take(250));
    QCOMPARE(q.take(300)->command.value, 6);
    QCOMPARE(q.take(300)->target, b);
}

void TestMqttMessages::queueBound()
{
    CommandQueue q;
    // Entries 16 apart have the same target and the same scene and still each take a place,
    // because only levels are merged. The topics t0, t1 and so on tell them apart.
    for (int i = 0; i < CommandQueue::Capacity; ++i)
        QVERIFY(q.add({dali::GroupAddress{i % 16},
                       {Action::Scene, 1 + i % 16},
                       QStringLiteral("t%1").arg(i)})
                    .isEmpty());
    // A full queue still accepts the new command and hands back the oldest one, t0, so the caller
    // can tell which command will not be carried out. The size stays at the bound and t1 becomes
    // the head.
    const QVector<QueuedCommand> out = q.add({dali::Broadcast{}, {Action::Off, 0}, "last"});
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.first().topic, QStringLiteral("t0"));
    QCOMPARE(q.size(), CommandQueue::Capacity);
    QCOMPARE(q.take(0)->topic, QStringLiteral("t1"));
    // takeAll() pays no heed to waiting times and returns what is left in order, newest last.
    QCOMPARE(q.takeAll().last().topic, QStringLiteral("last"));
    QVERIFY(q.isEmpty());
}

// A bus name has to be a single topic level of plain characters, whereas a prefix may span several
// levels and hold dots, blanks or umlauts. Neither may contain + or #, MQTT's wildcards, nor begin
// or end with a slash, which would create an empty level. The looser prefix rule is why ids need
// the escaping checked in idsNeverCollide().
void TestMqttMessages::names_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bus");
    QTest::addColumn<bool>("prefix");
    QTest::newRow("ttyUSB0") << "ttyUSB0" << true << true;
    QTest::newRow("a_b-c") << "a_b-c" << true << true;
    QTest::newRow("two levels") << "site/floor1" << false << true;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("plus") << "a+b" << false << false;
    QTest::newRow("hash") << "a#" << false << false;
    QTest::newRow("leading slash") << "/lumenor" << false << false;
    QTest::newRow("trailing slash") << "lumenor/" << false << false;
    QTest::newRow("dot") << "tty.usb" << false << true;
    QTest::newRow("blank") << "a b" << false << true;
    QTest::newRow("umlaut") << QString::fromUtf8("bü") << false << true;
}

void TestMqttMessages::names()
{
    QFETCH(QString, text);
    QFETCH(bool, bus);
    QFETCH(bool, prefix);
    QCOMPARE(isValidBusName(text), bus);
    QCOMPARE(isValidTopicPrefix(text), prefix);
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc file has to be
// included after it because the class with Q_OBJECT is defined in a source file; without it the
// meta-object code would be missing at link time.
QTEST_GUILESS_MAIN(TestMqttMessages)
#include "tst_mqtt_messages.moc"
