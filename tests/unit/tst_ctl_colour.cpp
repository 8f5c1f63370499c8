// lumenorctl's colour temperature words, in-process on the simulated bridge and the fake
// clock: the frames on the bus (ENABLE DEVICE TYPE 8 right before each colour command, the
// DTR bytes), the refusals that send no colour command, the answers of query tc and
// tc-limits, and the scan's colour keys.

#include "simulatedctl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lumenor;
using namespace lumenor::fakes;

namespace {

// Limits that are whole in mirek both ways: 3125 K = 320 mirek, 6250 K = 160 mirek.
const char *const Bus = "gear 0 type=6 groups=0\n"
                        "gear 4 type=8 tclimits=3125-6250 tc=4000 groups=0\n"
                        "gear 5 type=8 groups=1\n";

// Turns the text above into an installation, and aborts the whole run if it does not parse, since
// no test here can work without it. Groups in that text count from 0 and on the command line from
// 1, so group:1 reaches gear 0 and 4 but not gear 5.
sim::Installation installation()
{
    QString error;
    const auto inst = sim::Installation::parse(QString::fromLatin1(Bus), &error);
    if (!inst)
        qFatal("%s", qPrintable(error));
    return *inst;
}

// Returns a copy of the state at the time of the call, so it has to be called after the run whose
// effect is checked. The result is empty if no gear holds the address.
std::optional<sim::GearState> gear(SimulatedCtl &ctl, int address)
{
    for (const sim::GearState &g : ctl.bridge().allGear())
        if (g.shortAddress == address)
            return g;
    return std::nullopt;
}

// The address byte of ENABLE DEVICE TYPE; the second byte of that frame is the device type.
constexpr quint8 EnableDeviceType = 0xC1;
// Tells colour commands from the rest of the traffic by their two bytes. First bytes below 0xA0
// are short addresses and groups, and from 0xFE on they mean all gear; special commands lie
// between. A set low bit marks a command, and those from 224 up belong to the enabled device type.
// So 81 E7 counts, C1 08 is a special command, and 80 E7 would be the level 231 for group 1.
bool isColourCommand(const sim::BusRecord &r)
{
    const bool addressed = r.first < 0xA0 || r.first >= 0xFE;
    return addressed && (r.first & 1) && r.second >= 224;
}

// Every colour command on the bus came right after ENABLE DEVICE TYPE 8, or is the second
// copy of a send-twice command that did.
void checkEnables(const QVector<sim::BusRecord> &bus)
{
    for (qsizetype i = 0; i < bus.size(); ++i) {
        if (!isColourCommand(bus[i]))
            continue;
        QVERIFY2(i > 0, "a colour command first on the bus");
        // For C1 08, 09 F2, 09 F2 the last frame equals the one before it, so the search steps
        // back once more and finds the enable at index 0.
        qsizetype before = i - 1;
        if (bus[before].first == bus[i].first && bus[before].second == bus[i].second)
            --before; // the first copy of a send-twice command
        // The index can be -1 here, when two equal colour commands open the bus, so it is tested
        // before it is used.
        QVERIFY2(before >= 0 && bus[before].first == EnableDeviceType && bus[before].second == 8,
                 qPrintable(bus[i].meaning));
    }
}

// Writes the bus records from index "from" on as pairs of two-digit hex bytes, such as "C1 08".
// Callers note the size of the bus before a run and pass it here, which leaves out earlier
// traffic.
QStringList frames(const QVector<sim::BusRecord> &bus, qsizetype from)
{
    QStringList out;
    for (qsizetype i = from; i < bus.size(); ++i)
        out << QStringLiteral("%1 %2")
                   .arg(bus[i].first, 2, 16, QLatin1Char('0'))
                   .arg(bus[i].second, 2, 16, QLatin1Char('0'))
                   .toUpper();
    return out;
}

// Looks only for 226 and 231, the E2 and E7 that sendFrames() expects. Colour queries are also
// numbered from 224 up, and a refused send may have used them to read the type and the limits.
bool sentColour(const QVector<sim::BusRecord> &bus)
{
    return std::any_of(bus.begin(), bus.end(), [](const sim::BusRecord &r) {
        return isColourCommand(r) && (r.second == 226 || r.second == 231);
    });
}

} // namespace

class TestCtlColour : public QObject
{
    Q_OBJECT
private slots:
    void send_data();
    void send();
    void sendFrames();
    void sendTwiceColourCommand();
    void deviceTypeWordsAndTrace();
    void severalDeviceTypes();
    void query_data();
    void query();
    void scanJson();
};

void TestCtlColour::send_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // part of stderr; empty: none
    QTest::addColumn<int>("tc4");         // gear 4's Tc in mirek afterwards
    QTest::addColumn<int>("tc5");         // gear 5's
    QTest::addColumn<bool>("anyFrames");  // whether anything went on the bus

    // 4000 K at power-up is 250 mirek; gear 5 has the default 2700-6500 K (370-154 mirek).
    QTest::newRow("within the limits")
        << QStringList{"send", "4", "tc:5000"} << 0 << "" << 200 << 250 << true;
    QTest::newRow("the warmest limit")
        << QStringList{"send", "4", "tc:3125"} << 0 << "" << 320 << 250 << true;
    QTest::newRow("the coolest limit")
        << QStringList{"send", "4", "tc:6250"} << 0 << "" << 160 << 250 << true;
    QTest::newRow("warmer than the limit")
        << QStringList{"send", "4", "tc:3000"} << 1
        << "3000 K is outside the colour temperature limits of short address 4 (3125-6250 K); "
           "no colour command sent"
        << 250 << 250 << true;
    QTest::newRow("cooler than the limit")
        << QStringList{"send", "4", "tc:6500"} << 1 << "outside the colour temperature limits"
        << 250 << 250 << true;
    // Compared as the text shows the limits: 3124 K is 320 mirek, the gear's 3125 K.
    QTest::newRow("warmer than the limit as shown")
        << QStringList{"send", "4", "tc:3124"} << 1
        << "3124 K is outside the colour temperature limits of short address 4 (3125-6250 K)" << 250
        << 250 << true;
    // No 16-bit mirek: bad input, whatever the target, and nothing sent.
    QTest::newRow("zero kelvin") << QStringList{"send", "4", "tc:0"} << 2
                                 << "bad colour temperature \"tc:0\": 0 K is no colour temperature"
                                 << 250 << 250 << false;
    QTest::newRow("one kelvin") << QStringList{"send", "4", "tc:1"} << 2
                                << "1 K is no colour temperature a ballast can take" << 250 << 250
                                << false;
    QTest::newRow("not a colour temperature ballast")
        << QStringList{"send", "0", "tc:4000"} << 1
        << "short address 0 is not a colour temperature (Tc) ballast; no colour command sent" << 250
        << 250 << true;
    QTest::newRow("absent") << QStringList{"send", "9", "tc:4000"} << 1
                            << "no ballast answers at short address 9" << 250 << 250 << true;
    QTest::newRow("a word") << QStringList{"send", "4", "tc:warm"} << 2
                            << "bad colour temperature \"tc:warm\"" << 250 << 250 << false;
    QTest::newRow("empty") << QStringList{"send", "4", "tc:"} << 2 << "bad colour temperature"
                           << 250 << 250 << false;
    QTest::newRow("a fraction") << QStringList{"send", "4", "tc:4000.5"} << 2
                                << "bad colour temperature" << 250 << 250 << false;
    // A group or all: each ballast keeps the value within its own limits, the others ignore it.
    QTest::newRow("group 1") << QStringList{"send", "group:1", "tc:2000"} << 0 << "" << 320 << 250
                             << true;
    QTest::newRow("all") << QStringList{"send", "all", "tc:20000"} << 0 << "" << 160 << 154 << true;
    QTest::newRow("all, no mirek")
        << QStringList{"send", "all", "tc:3000000"} << 2
        << "no colour temperature a ballast can take" << 250 << 250 << false;
}

void TestCtlColour::send()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(int, tc4);
    QFETCH(int, tc5);
    QFETCH(bool, anyFrames);

    // A new bridge for each row, because the expected values count from the power-up state and the
    // bus check below needs an empty record.
    SimulatedCtl ctl(installation());
    const CtlRun r = ctl.run(arguments);
    QCOMPARE(r.exitCode, exitCode);
    if (message.isEmpty())
        QCOMPARE(r.err, QString());
    else
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // send prints nothing on standard output, whether it succeeds or not.
    QCOMPARE(r.out, QString());
    QCOMPARE(gear(ctl, 4)->tc, tc4);
    QCOMPARE(gear(ctl, 5)->tc, tc5);
    QCOMPARE(!ctl.bridge().bus.isEmpty(), anyFrames);
    // A refusal may leave queries on the bus, but not the two commands that change the colour.
    if (exitCode != 0)
        QVERIFY(!sentColour(ctl.bridge().bus));
    checkEnables(ctl.bridge().bus);
}

void TestCtlColour::sendFrames()
{
    // 5000 K is 200 mirek: DTR0 = 200, DTR1 = 0; 3125 K (320 = 0x140): DTR0 0x40, DTR1 1.
    SimulatedCtl ctl(installation());
    // Both rounds share one bridge, so each marks where its own frames begin.
    for (const auto &[kelvin, low, high] :
         {std::tuple{"5000", "C8", "00"}, std::tuple{"3125", "40", "01"}}) {
        const qsizetype from = ctl.bridge().bus.size();
        QCOMPARE(ctl.run({"send", "group:1", QStringLiteral("tc:%1").arg(kelvin)}).exitCode, 0);
        // A3 and C3 load DTR0 and DTR1, and 81 is group 1 as a command. Enabling holds for the
        // next command only, so C1 08 comes before E7 and again before E2. A group is not asked
        // for limits, so these six frames are all there is.
        QCOMPARE(frames(ctl.bridge().bus, from),
                 (QStringList{QStringLiteral("A3 %1").arg(low), QStringLiteral("C3 %1").arg(high),
                              "C1 08", "81 E7", "C1 08", "81 E2"}));
    }
}

void TestCtlColour::sendTwiceColourCommand()
{
    // STORE COLOUR TEMPERATURE Tc LIMIT: one bridge send-twice frame (17) after one ENABLE
    // DEVICE TYPE 8 (16); the gear see the enable once and the command twice.
    SimulatedCtl ctl(installation());
    // Two records are compared: what the PC sent to the bridge, and what the bridge then put on
    // the bus.
    const qsizetype pcFrom = ctl.bridge().frames.size();
    const qsizetype busFrom = ctl.bridge().bus.size();
    // Address 4 gives 0x09 and command 242 is 0xF2. A bare cmd number from the colour range must
    // bring its enable with it, just as tc does.
    QCOMPARE(ctl.run({"send", "4", "cmd:242"}).exitCode, 0);
    QStringList pc;
    for (qsizetype i = pcFrom; i < ctl.bridge().frames.size(); ++i)
        pc << QString::fromLatin1(ctl.bridge().frames[i].bytes.toHex(' ').toUpper());
    QCOMPARE(pc, (QStringList{"10 C1 08", "11 09 F2"}));
    QCOMPARE(frames(ctl.bridge().bus, busFrom), (QStringList{"C1 08", "09 F2", "09 F2"}));
    // The simulated gear accepted the second copy, so the enable still held for the pair.
    QVERIFY2(ctl.bridge().bus.last().meaning.contains("carried out"),
             qPrintable(ctl.bridge().bus.last().meaning));
}

// dtD:cmd:N: ENABLE DEVICE TYPE D, then N as that type's table has it (START FUNCTION TEST of
// emergency gear twice, ACTIVATE once), and --trace names each by the enable before it.
void TestCtlColour::deviceTypeWordsAndTrace()
{
    SimulatedCtl ctl(installation());
    const qsizetype busFrom = ctl.bridge().bus.size();
    const CtlRun emergency = ctl.run({"--trace", "send", "4", "dt1:cmd:227"});
    QCOMPARE(emergency.exitCode, 0);
    const CtlRun colour = ctl.run({"--trace", "send", "4", "dt8:cmd:226"});
    QCOMPARE(colour.exitCode, 0);
    QCOMPARE(frames(ctl.bridge().bus, busFrom),
             (QStringList{"C1 01", "09 E3", "09 E3", "C1 08", "09 E2"}));
    QVERIFY2(
        emergency.err.contains(QLatin1String("10 C1 01  ENABLE DEVICE TYPE 1\n")) &&
            emergency.err.contains(QLatin1String("11 09 E3  short 4: START FUNCTION TEST (twice)")),
        qPrintable(emergency.err));
    QVERIFY2(colour.err.contains(QLatin1String("10 09 E2  short 4: ACTIVATE")),
             qPrintable(colour.err));
}

void TestCtlColour::query_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::newRow("tc") << QStringList{"query", "4", "tc"} << 0 << "4000\n"
                        << "";
    // 2700-6500 K are held as 370 and 154 mirek, which are 2703 and 6494 K.
    QTest::newRow("tc-limits") << QStringList{"query", "4", "tc-limits"} << 0
                               << "3125 6250 2703 6494\n"
                               << "";
    // The limits of gear 5 were never narrowed, so both pairs are the same.
    QTest::newRow("tc-limits, default")
        << QStringList{"query", "5", "tc-limits"} << 0 << "2703 6494 2703 6494\n"
        << "";
    QTest::newRow("tc of other gear")
        << QStringList{"query", "0", "tc"} << 1 << ""
        << "lumenorctl: short address 0 is not a colour temperature (Tc) ballast\n";
    QTest::newRow("tc-limits of other gear")
        << QStringList{"query", "0", "tc-limits"} << 1 << ""
        << "lumenorctl: short address 0 is not a colour temperature (Tc) ballast\n";
    // Silence is a result, printed on standard output, while a ballast of the wrong type is an
    // error on the other stream. The exit code is 1 for both.
    QTest::newRow("tc of an absent address")
        << QStringList{"query", "9", "tc"} << 1 << "no answer\n"
        << "";
}

void TestCtlColour::query()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    SimulatedCtl ctl(installation());
    const CtlRun r = ctl.run(arguments);
    QCOMPARE(r.exitCode, exitCode);
    // Both streams are compared in full, so text on the wrong one fails the row.
    QCOMPARE(r.out, out);
    QCOMPARE(r.err, err);
    checkEnables(ctl.bridge().bus);
}

void TestCtlColour::scanJson()
{
    SimulatedCtl ctl(installation());
    QCOMPARE(ctl.run({"send", "4", "tc:5000"}).exitCode, 0);
    const CtlRun r = ctl.run({"scan", "--json"});
    QCOMPARE(r.exitCode, 0);
    const QJsonArray ballasts = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QCOMPARE(ballasts.size(), 3);
    QVERIFY(!ballasts[0].toObject().contains("colour"));
    QCOMPARE(ballasts[0].toObject().keys().size(), 9);
    QCOMPARE(ballasts[0].toObject().value("device_types").toArray(), QJsonArray{6});
    QCOMPARE(ballasts[1].toObject().value("device_types").toArray(), QJsonArray{8});
    QCOMPARE(
        ballasts[1].toObject().value("colour").toObject(),
        (QJsonObject{{"tc_kelvin", 5000}, {"warmest_kelvin", 3125}, {"coolest_kelvin", 6250}}));
    QCOMPARE(
        ballasts[2].toObject().value("colour").toObject(),
        (QJsonObject{{"tc_kelvin", 4000}, {"warmest_kelvin", 2703}, {"coolest_kelvin", 6494}}));
    checkEnables(ctl.bridge().bus);
}

// Gear of several types: the scan lists them (QUERY NEXT DEVICE TYPE right after QUERY DEVICE
// TYPE's MASK) and keeps "device_type" 255; a DT6 + DT8 driver is colour temperature gear, one
// without device type 8 is asked no colour question at all, and a tc: to it is refused after
// one QUERY COLOUR TYPE FEATURES at most, not five.
void TestCtlColour::severalDeviceTypes()
{
    SimulatedCtl ctl(*sim::Installation::parse(
        QStringLiteral("gear 6 type=6,8 tclimits=3125-6250\ngear 7 type=1,6\n")));
    const CtlRun r = ctl.run({"scan", "--json"});
    QCOMPARE(r.exitCode, 0);
    const QJsonArray ballasts = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QCOMPARE(ballasts.size(), 2);
    const QJsonObject tunable = ballasts[0].toObject(), other = ballasts[1].toObject();
    QCOMPARE(tunable.value("device_type").toInt(), 255);
    QCOMPARE(tunable.value("device_types").toArray(), (QJsonArray{6, 8}));
    QCOMPARE(tunable.value("colour").toObject().value("warmest_kelvin").toInt(), 3125);
    QCOMPARE(other.value("device_type").toInt(), 255);
    QCOMPARE(other.value("device_types").toArray(), (QJsonArray{1, 6}));
    QVERIFY(!other.contains("colour"));
    const auto featuresTo = [&](quint8 addressByte, qsizetype from) {
        int n = 0;
        for (qsizetype i = from; i < ctl.bridge().bus.size(); ++i)
            n += ctl.bridge().bus[i].first == addressByte && ctl.bridge().bus[i].second == 249;
        return n;
    };
    QCOMPARE(featuresTo(0x0F, 0), 0);
    checkEnables(ctl.bridge().bus);

    const qsizetype from = ctl.bridge().bus.size();
    const CtlRun tc = ctl.run({"send", "7", "tc:4000"});
    QCOMPARE(tc.exitCode, 1);
    QVERIFY2(featuresTo(0x0F, from) <= 1, qPrintable(QString::number(featuresTo(0x0F, from))));
    QCOMPARE(ctl.run({"send", "6", "tc:4000"}).exitCode, 0);
    QCOMPARE(gear(ctl, 6)->tc, 250);
}

QTEST_GUILESS_MAIN(TestCtlColour)
#include "tst_ctl_colour.moc"
