// The simulated control gear, driven through the bus with synthetic bus times: no sleeping.

#include "sim/bus.h"

#include <QtTest>

using namespace lumenor::sim;
using namespace std::chrono_literals;

namespace {

// Frame bytes for the default installation's short addresses, groups and broadcast.
constexpr quint8 cmd(int shortAddress)
{
    // The low bit marks a command in the second byte, the bits above it hold the short address:
    // cmd(5) is 2 * 5 + 1 = 11.
    return quint8(2 * shortAddress + 1);
}
constexpr quint8 arc(int shortAddress)
{
    // With the low bit clear, the second byte is an arc power level instead of a command number:
    // arc(2) is 4.
    return quint8(2 * shortAddress);
}
constexpr quint8 groupCmd(int group)
{
    // Group addresses start at 0x80, with the low bit again meaning "command": groupCmd(1) is
    // 0x83. The arc power form for group 1 is 0x82, which addressing_data() writes out directly.
    return quint8(0x81 + 2 * group);
}
constexpr quint8 BroadcastCmd = 0xFF;
constexpr quint8 BroadcastArc = 0xFE;
// A frame with this first byte loads its second byte into the DTR. The store commands carry no
// value of their own, so their tests send this frame first.
constexpr quint8 Dtr = 0xA3;

// One step of a scripted bus session. Times are absolute on the bus clock, not gaps between
// frames, so a list appended to another has to continue from the times of the first.
struct Frame
{
    int ms; // bus time of the frame's end
    quint8 first;
    quint8 second;
};
using Frames = QVector<Frame>;

BusTime ms(int value)
{
    return BusTime{std::chrono::milliseconds(value)};
}

// Delivers a script in list order and drops the replies; it serves for setup, where the gear's
// state is checked afterwards. Frame times should not go backwards, neither within a list nor from
// one call to the next on the same bus.
void run(Bus &bus, const Frames &frames)
{
    for (const Frame &f : frames)
        bus.deliver(f.first, f.second, ms(f.ms));
}

// The answer as a number, -1 for no answer, -2 for a collision.
int answer(const Delivery &d)
{
    // Real answers are one byte, 0 to 255, so the negative results cannot be mistaken for one. An
    // answer of 0 (level 0, for instance) stays distinct from no answer.
    switch (d.reply.kind) {
    case BackwardFrame::Kind::Answer:
        return d.reply.value;
    case BackwardFrame::Kind::Collision:
        return -2;
    case BackwardFrame::Kind::None:
        break;
    }
    return -1;
}
// These repeat the literals returned by answer() above; change both together.
constexpr int NoAnswer = -1;
constexpr int Collision = -2;

// A query is a real frame on the bus: it moves the bus time on and counts as "another frame"
// between the two copies of a configuration command, so it must not be placed inside such a pair.
int query(Bus &bus, int atMs, quint8 first, quint8 command)
{
    return answer(bus.deliver(first, command, ms(atMs)));
}

// A physical minimum of 1 opens the whole level range 1 to 254, which the worked numbers of the
// fade and step tests rely on. The parse result is dereferenced unchecked, so the text has to stay
// valid.
Installation oneLedGear()
{
    return *Installation::parse(QStringLiteral("gear 0 type=6 physmin=1\n"));
}

} // namespace

// Lets QTest keep a Frames value in a data column and QFETCH read it back. The macro specialises a
// Qt template and therefore has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Frames)

class TstSimGear : public QObject
{
    Q_OBJECT

private slots:
    // QTest pairs a test slot with the slot of the same name plus "_data" and runs the test once
    // per row. Rename both or neither, or the rows are no longer fed to the test.
    void storeClamps_data();
    void storeClamps();
    void configurationNeedsTwoFrames_data();
    void configurationNeedsTwoFrames();
    void arcPowerAndScenes_data();
    void arcPowerAndScenes();
    void addressing_data();
    void addressing();
    void queries_data();
    void queries();
    void fadeAnswersLevelReachedSoFar_data();
    void fadeAnswersLevelReachedSoFar();
    void fadeScalesWithTimeScale();
    void stepsAndUpDown_data();
    void stepsAndUpDown();
    void newLimitsMoveLitLamp();
    void resetRestoresFactoryValuesButShortAddress();
    void storeDtrAsShortAddress();
    void commissioningFindsAndAddressesEveryGear();
    void fixedRandomAddressAndDeafGear();
    void decodedMeaning_data();
    void decodedMeaning();
    void silentGearActButDoNotAnswer();
    void dali2Commands_data();
    void dali2Commands();
    void deviceTypeList();
};

// Each row stores a DTR value with a configuration command and reads it back with the matching
// query, so the expected number is what the gear kept, not what was sent.
void TstSimGear::storeClamps_data()
{
    QTest::addColumn<int>("physicalMin");
    QTest::addColumn<int>("storeCommand");
    QTest::addColumn<int>("dtr");
    QTest::addColumn<int>("queryCommand");
    QTest::addColumn<int>("expected");

    QTest::newRow("max 255 gives 254") << 1 << 42 << 255 << 161 << 254;
    // The min level starts at the physical minimum, 40 here, so a max of 10 is raised to 40.
    QTest::newRow("max below min gives min") << 40 << 42 << 10 << 161 << 40;
    QTest::newRow("max 200 stored") << 1 << 42 << 200 << 161 << 200;
    // 255 is above the max level, still at its factory value of 254, and is cut down to it.
    QTest::newRow("min 255 gives min = max") << 1 << 43 << 255 << 162 << 254;
    QTest::newRow("min below physical min gives physical min") << 40 << 43 << 3 << 162 << 40;
    QTest::newRow("min 100 stored") << 1 << 43 << 100 << 162 << 100;
    // For the system failure and power-on levels 255 is a value in its own right, so it must come
    // back unclamped, unlike in the max and min rows above.
    QTest::newRow("system failure 255 stored as is") << 1 << 44 << 255 << 164 << 255;
    QTest::newRow("power on 255 stored as is") << 1 << 45 << 255 << 163 << 255;
    QTest::newRow("power on 0 stored as is") << 1 << 45 << 0 << 163 << 0;
    // QUERY FADE TIME/FADE RATE: time in the high nibble, rate (factory 7) in the low one
    QTest::newRow("fade time above 15 gives 15") << 1 << 46 << 16 << 165 << (15 << 4 | 7);
    QTest::newRow("fade time 255 gives 15") << 1 << 46 << 255 << 165 << (15 << 4 | 7);
    QTest::newRow("fade time 3 stored") << 1 << 46 << 3 << 165 << (3 << 4 | 7);
    // The fade time is still 0 here, so the answer is the rate alone: 0 << 4 | 1 = 1, and 15 in
    // the next row.
    QTest::newRow("fade rate 0 gives 1") << 1 << 47 << 0 << 165 << 1;
    QTest::newRow("fade rate above 15 gives 15") << 1 << 47 << 99 << 165 << 15;
    // Scene commands carry the scene number in their low bits: 64 + 4 stores scene 4, 176 + 4
    // queries it. Level 0 has to come back as an answer of 0, not as silence.
    QTest::newRow("scene 4 level 0 stored") << 1 << (64 + 4) << 0 << (176 + 4) << 0;
}

void TstSimGear::storeClamps()
{
    QFETCH(int, physicalMin);
    QFETCH(int, storeCommand);
    QFETCH(int, dtr);
    QFETCH(int, queryCommand);
    QFETCH(int, expected);

    Bus bus(*Installation::parse(QStringLiteral("gear 0 physmin=%1").arg(physicalMin)));
    // The DTR must be loaded before the store command, and the store command is sent twice, 30 ms
    // apart, because a single copy is ignored (see configurationNeedsTwoFrames).
    run(bus, {{0, Dtr, quint8(dtr)},
              {30, cmd(0), quint8(storeCommand)},
              {60, cmd(0), quint8(storeCommand)}});
    QCOMPARE(query(bus, 100, cmd(0), quint8(queryCommand)), expected);
}

// The DTR holds 5 while the factory fade time is 0, so the fade time at the end tells whether the
// command was carried out.
void TstSimGear::configurationNeedsTwoFrames_data()
{
    QTest::addColumn<Frames>("frames");
    QTest::addColumn<int>("fadeTime");

    constexpr quint8 StoreFadeTime = 46;
    const Frame dtr{0, Dtr, 5};
    QTest::newRow("once: ignored") << Frames{dtr, {20, cmd(0), StoreFadeTime}} << 0;
    QTest::newRow("twice within 100 ms: carried out")
        << Frames{dtr, {20, cmd(0), StoreFadeTime}, {60, cmd(0), StoreFadeTime}} << 5;
    // The limit is inclusive: 120 - 20 = 100 ms still makes a pair.
    QTest::newRow("twice exactly 100 ms apart: carried out")
        << Frames{dtr, {20, cmd(0), StoreFadeTime}, {120, cmd(0), StoreFadeTime}} << 5;
    QTest::newRow("twice 150 ms apart: ignored")
        << Frames{dtr, {20, cmd(0), StoreFadeTime}, {170, cmd(0), StoreFadeTime}} << 0;
    // The copies are only 40 ms apart, but a frame between them breaks the pair even though it is
    // addressed to other gear.
    QTest::newRow("another frame between: ignored")
        << Frames{dtr, {20, cmd(0), StoreFadeTime}, {40, cmd(1), 160}, {60, cmd(0), StoreFadeTime}}
        << 0;
    // The copy at 200 ms comes 180 ms after the first, too late to complete it, but it counts as a
    // new first copy, which the one at 240 ms completes.
    QTest::newRow("first copy late, then a pair: carried out")
        << Frames{dtr,
                  {20, cmd(0), StoreFadeTime},
                  {200, cmd(0), StoreFadeTime},
                  {240, cmd(0), StoreFadeTime}}
        << 5;
    QTest::newRow("broadcast twice: carried out")
        << Frames{dtr, {20, BroadcastCmd, StoreFadeTime}, {60, BroadcastCmd, StoreFadeTime}} << 5;
}

void TstSimGear::configurationNeedsTwoFrames()
{
    QFETCH(Frames, frames);
    QFETCH(int, fadeTime);

    Bus bus(Installation::defaultInstallation());
    run(bus, frames);
    QCOMPARE(bus.gear(0, ms(1000))->fadeTime, fadeTime);
}

// The expected level and fade flag are those at the time of the last frame. Where a fade is to be
// looked at midway, the last frame therefore also sets the moment of the check.
void TstSimGear::arcPowerAndScenes_data()
{
    QTest::addColumn<Frames>("frames");
    QTest::addColumn<int>("levelAtEnd");
    QTest::addColumn<bool>("fadeRunning");

    // LED gear, physical min 1; fade time 4 is 2.0 s.
    const Frames setUpScene3At200{
        {0, Dtr, 200}, {20, cmd(0), 64 + 3}, {40, cmd(0), 64 + 3}, {60, arc(0), 50}};
    // Left at its factory value of 0, the fade time makes arc power take effect at once; these
    // frames are put in front of the rows that need a visible fade.
    const Frames fadeTime4{{0, Dtr, 4}, {20, cmd(0), 46}, {40, cmd(0), 46}};

    QTest::newRow("arc power 50") << Frames{{0, arc(0), 50}} << 50 << false;
    QTest::newRow("arc power 0 switches off")
        << Frames{{0, arc(0), 50}, {50, arc(0), 0}} << 0 << false;
    QTest::newRow("MASK at rest changes nothing")
        << Frames{{0, arc(0), 50}, {50, arc(0), 255}} << 50 << false;
    // The fade from 1 to 254 starts at 100 ms and is stopped at 1100 ms, half way through its 2000
    // ms: 1 + 253 / 2, rounded down, is 127. The lamp stays there and the fade is over.
    QTest::newRow("MASK stops a fade where it is")
        << (fadeTime4 + Frames{{100, arc(0), 254}, {1100, arc(0), 255}}) << 127 << false;
    // The setup leaves the lamp at 50 after storing 200, so ending at 200 proves that the scene
    // was recalled.
    QTest::newRow("scene with a level")
        << (setUpScene3At200 + Frames{{100, cmd(0), 16 + 3}}) << 200 << false;
    // Scene 7 was never stored and so holds 255 (MASK), which leaves the level as it is.
    QTest::newRow("scene with MASK changes nothing")
        << Frames{{0, arc(0), 50}, {50, cmd(0), 16 + 7}} << 50 << false;
    QTest::newRow("scene level 0 switches off") << Frames{{0, Dtr, 0},
                                                          {20, cmd(0), 64},
                                                          {40, cmd(0), 64},
                                                          {60, arc(0), 50},
                                                          {100, cmd(0), 16}}
                                                << 0 << false;
    // The status query at 600 ms changes nothing; it is there to put the check 500 ms into the
    // 2000 ms fade: 1 + 253 / 4, rounded down, is 64.
    QTest::newRow("arc power fades over the fade time")
        << (fadeTime4 + Frames{{100, arc(0), 254}, {600, cmd(0), 144}}) << 64 << true;
}

void TstSimGear::arcPowerAndScenes()
{
    QFETCH(Frames, frames);
    QFETCH(int, levelAtEnd);
    QFETCH(bool, fadeRunning);

    Bus bus(oneLedGear());
    run(bus, frames);
    // Copied at the time of the last frame, so both comparisons see the same moment.
    const GearState g = *bus.gear(0, ms(frames.last().ms));
    QCOMPARE(g.actualLevel, levelAtEnd);
    QCOMPARE(g.fadeRunning, fadeRunning);
}

// Every row sends one frame to a fresh bus whose lamps are all off, then compares all four gear,
// so a frame that reaches the wrong gear shows up as well as one that misses its target.
void TstSimGear::addressing_data()
{
    QTest::addColumn<quint8>("first");
    QTest::addColumn<quint8>("second");
    QTest::addColumn<QVector<int>>("levels"); // of short addresses 0-3

    // Default installation: 0 and 1 in group 0, 2 (LED) in group 1, 3 in no group.
    QTest::newRow("short 2 RECALL MAX") << cmd(2) << quint8(5) << QVector<int>{0, 0, 254, 0};
    QTest::newRow("group 0 RECALL MAX") << groupCmd(0) << quint8(5) << QVector<int>{254, 254, 0, 0};
    QTest::newRow("group 1 arc power 200")
        << quint8(0x82) << quint8(200) << QVector<int>{0, 0, 200, 0};
    QTest::newRow("group 5, no members") << groupCmd(5) << quint8(5) << QVector<int>{0, 0, 0, 0};
    QTest::newRow("broadcast arc power 200")
        << BroadcastArc << quint8(200) << QVector<int>{200, 200, 200, 200};
    // Each gear goes to its own min level: 85 for the three ballasts, 1 for the LED gear.
    QTest::newRow("broadcast RECALL MIN")
        << BroadcastCmd << quint8(6) << QVector<int>{85, 85, 1, 85};
    // A frame to an address that no gear has must leave the others untouched.
    QTest::newRow("absent short 9") << cmd(9) << quint8(5) << QVector<int>{0, 0, 0, 0};
    QTest::newRow("arc power below min is clamped")
        << arc(0) << quint8(10) << QVector<int>{85, 0, 0, 0};
}

void TstSimGear::addressing()
{
    QFETCH(quint8, first);
    QFETCH(quint8, second);
    QFETCH(QVector<int>, levels);

    Bus bus(Installation::defaultInstallation());
    bus.deliver(first, second, ms(0));
    QVector<int> actual;
    for (int a = 0; a < 4; ++a)
        actual << bus.gear(a, ms(10))->actualLevel;
    QCOMPARE(actual, levels);
}

// The installation is given as text so that a row can describe special gear in one line. Queries
// with a yes/no result answer 255 for YES and stay silent for NO.
void TstSimGear::queries_data()
{
    QTest::addColumn<QString>("installation");
    QTest::addColumn<quint8>("first");
    QTest::addColumn<quint8>("second");
    QTest::addColumn<int>("expected");

    // Turning the default installation into text and parsing it again in queries() also puts
    // toText() and parse() through a round trip.
    const QString def = Installation::defaultInstallation().toText();
    QTest::newRow("actual level of a lamp that is off") << def << cmd(0) << quint8(160) << 0;
    QTest::newRow("absent gear: no answer") << def << cmd(40) << quint8(160) << NoAnswer;
    // Gear 0 and 1 are both in group 0 and answer at the same time, which the master sees as a
    // collision. Group 1 has one member, so the next row gets a plain YES.
    QTest::newRow("group 0 control gear: collision")
        << def << groupCmd(0) << quint8(145) << Collision;
    QTest::newRow("group 1 control gear: YES") << def << groupCmd(1) << quint8(145) << 255;
    QTest::newRow("lamp power on while off: no answer") << def << cmd(0) << quint8(147) << NoAnswer;
    QTest::newRow("lamp failure without one: no answer")
        << def << cmd(0) << quint8(146) << NoAnswer;
    QTest::newRow("lamp failure with one: YES")
        << QStringLiteral("gear 0 lampfailure") << cmd(0) << quint8(146) << 255;
    QTest::newRow("limit error: no answer") << def << cmd(0) << quint8(148) << NoAnswer;
    QTest::newRow("power failure after power-up: YES") << def << cmd(0) << quint8(155) << 255;
    QTest::newRow("version 1") << def << cmd(0) << quint8(151) << 1;
    QTest::newRow("version of the first edition")
        << QStringLiteral("gear 0 firstedition") << cmd(0) << quint8(151) << 1;
    QTest::newRow("version of DALI-2 gear")
        << QStringLiteral("gear 0 dali2") << cmd(0) << quint8(151) << 8;
    QTest::newRow("version not answered")
        << QStringLiteral("gear 0 noversion") << cmd(0) << quint8(151) << NoAnswer;
    QTest::newRow("several device types: MASK")
        << QStringLiteral("gear 0 type=6,8") << cmd(0) << quint8(153) << 255;
    // The list of types starts with QUERY DEVICE TYPE; without it there is nothing to continue.
    // deviceTypeList() walks through the full sequence.
    QTest::newRow("next device type on its own: no answer")
        << QStringLiteral("gear 0 type=6,8") << cmd(0) << quint8(167) << NoAnswer;
    QTest::newRow("device type of the LED gear") << def << cmd(2) << quint8(153) << 6;
    QTest::newRow("physical minimum") << def << cmd(1) << quint8(154) << 85;
    QTest::newRow("max level") << def << cmd(1) << quint8(161) << 254;
    QTest::newRow("min level is physical min") << def << cmd(1) << quint8(162) << 85;
    // Time in the high nibble, rate in the low one: 0 << 4 | 7 = 7.
    QTest::newRow("fade time 0, fade rate 7") << def << cmd(1) << quint8(165) << 7;
    QTest::newRow("scene not set") << def << cmd(0) << quint8(176 + 9) << 255;
    QTest::newRow("scene set") << QStringLiteral("gear 0 scene9=120") << cmd(0) << quint8(176 + 9)
                               << 120;
    // One bit per group, group 0 lowest: gear 2 is in group 1, so bit 1 is set, 0x02.
    QTest::newRow("groups 0-7 of gear 2") << def << cmd(2) << quint8(192) << 0x02;
    // Groups 8 and 15 are bits 0 and 7 of the upper byte, 0x01 | 0x80 = 0x81. Group 1 belongs to
    // the lower byte and must not show here.
    QTest::newRow("groups 8-15") << QStringLiteral("gear 0 groups=1,8,15") << cmd(0) << quint8(193)
                                 << 0x81;
    // power failure, plus reset state for the gear that is in no group
    QTest::newRow("status of a factory gear") << def << cmd(3) << quint8(144) << 0xA0;
    // Power failure 0x80 plus lamp failure 0x02. The group membership is there to keep the reset
    // state bit, 0x20, out of the answer.
    QTest::newRow("status with lamp failure")
        << QStringLiteral("gear 0 groups=1 lampfailure") << cmd(0) << quint8(144) << 0x82;
    // Power failure 0x80 plus lamp on 0x04.
    QTest::newRow("status of a lit lamp")
        << QStringLiteral("gear 0 groups=1 level=100") << cmd(0) << quint8(144) << 0x84;
    QTest::newRow("reset state of a factory gear: YES") << def << cmd(3) << quint8(149) << 255;
    QTest::newRow("reset state of a grouped gear: no answer")
        << def << cmd(0) << quint8(149) << NoAnswer;
    // Both gear receive the broadcast, but the one with a short address keeps quiet; if it
    // answered too, the result would be a collision instead of 255.
    QTest::newRow("missing short address, broadcast: the one unaddressed gear")
        << QStringLiteral("gear 0\nunaddressed") << BroadcastCmd << quint8(150) << 255;
    QTest::newRow("random address H before RANDOMISE") << def << cmd(0) << quint8(194) << 0xFF;
    QTest::newRow("reserved command 200: no answer") << def << cmd(0) << quint8(200) << NoAnswer;
    QTest::newRow("a command that is no query: no answer")
        << def << cmd(0) << quint8(5) << NoAnswer;
}

void TstSimGear::queries()
{
    QFETCH(QString, installation);
    QFETCH(quint8, first);
    QFETCH(quint8, second);
    QFETCH(int, expected);

    QString error;
    const auto inst = Installation::parse(installation, &error);
    // Stops a row with a bad installation text here, with the parser's message, before the result
    // is dereferenced.
    QVERIFY2(inst, qPrintable(error));
    Bus bus(*inst);
    QCOMPARE(query(bus, 0, first, second), expected);
}

void TstSimGear::fadeAnswersLevelReachedSoFar_data()
{
    QTest::addColumn<int>("fadeTime");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("running");

    // From off, the LED gear ignites at min level 1 and fades to 254 in 2.0 s (fade time 4).
    QTest::newRow("from off, at the start") << 4 << 254 << 0 << 1 << true;
    // The distance covered is rounded down, then added to the start level: 253 * 500 / 2000 =
    // 63.25 gives 63, and 1 + 63 = 64. Going down it is subtracted, which is why half way to off
    // is 254 - 126 = 128 and not 127.
    QTest::newRow("from off, a quarter") << 4 << 254 << 500 << 64 << true;
    QTest::newRow("from off, half") << 4 << 254 << 1000 << 127 << true;
    QTest::newRow("from off, three quarters") << 4 << 254 << 1500 << 190 << true;
    QTest::newRow("from off, done") << 4 << 254 << 2000 << 254 << false;
    // fade time 1 is 0.71 s
    QTest::newRow("fade time 1, done after 0.71 s") << 1 << 254 << 720 << 254 << false;
    // Fade time n lasts 0.5 s times the square root of 2 to the power n, so 707.1 ms for 1. After
    // 700 ms the lamp has covered 253 * 700 / 707.1 = 250.4, thus 1 + 250 = 251.
    QTest::newRow("fade time 1, still running at 0.7 s") << 1 << 254 << 700 << 251 << true;
    // To off: down to min level over the fade time, then out.
    QTest::newRow("to off, half way") << 4 << 0 << 1000 << 128 << true;
    QTest::newRow("to off, done") << 4 << 0 << 2000 << 0 << false;
}

void TstSimGear::fadeAnswersLevelReachedSoFar()
{
    QFETCH(int, fadeTime);
    QFETCH(int, target);
    QFETCH(int, afterMs);
    QFETCH(int, level);
    QFETCH(bool, running);

    Bus bus(oneLedGear());
    run(bus, {{0, Dtr, quint8(fadeTime)}, {20, cmd(0), 46}, {40, cmd(0), 46}});
    // A fade to off needs a lit lamp to start from. In both branches the fade begins at 100 ms, so
    // the queries below can be timed the same way.
    if (target == 0) {
        bus.deliver(cmd(0), 5, ms(50)); // RECALL MAX: lit at 254 without a fade
        bus.deliver(arc(0), 0, ms(100));
    } else {
        bus.deliver(arc(0), quint8(target), ms(100));
    }
    const int at = 100 + afterMs;
    QCOMPARE(query(bus, at, cmd(0), 160), level);
    // Bit 4 of the status answer is the "fade running" flag; it has to agree with the level read
    // at the same bus time.
    QCOMPARE(bool(query(bus, at, cmd(0), 144) & 0x10), running);
}

// The second constructor argument multiplies fade durations, while the frame times stay as given.
void TstSimGear::fadeScalesWithTimeScale()
{
    Bus bus(oneLedGear(), 0.5);
    run(bus, {{0, Dtr, 4}, {20, cmd(0), 46}, {40, cmd(0), 46}, {100, arc(0), 254}});
    QCOMPARE(query(bus, 600, cmd(0), 160), 127); // 2.0 s fade in 1.0 s
    QCOMPARE(query(bus, 1100, cmd(0), 160), 254);

    // With a scale of 0 the fade takes no time: the query carries the same bus time as the arc
    // power frame and already finds the target level.
    Bus instant(oneLedGear(), 0.0);
    run(instant, {{0, Dtr, 4}, {20, cmd(0), 46}, {40, cmd(0), 46}, {100, arc(0), 254}});
    QCOMPARE(query(instant, 100, cmd(0), 160), 254);
}

// 44.7 steps/s for 200 ms is 8.94, rounded to 9 steps: UP from 100 gives 109, and from 250 it is
// cut off at 254 instead of reaching 259. The level is read after 300 ms, when the movement has
// ended.
void TstSimGear::stepsAndUpDown_data()
{
    QTest::addColumn<int>("startLevel");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("level"); // 300 ms later

    // LED gear: min 1, max 254. Fade rate 7 is 44.7 steps/s: 9 steps in 200 ms.
    QTest::newRow("OFF") << 100 << 0 << 0;
    QTest::newRow("UP") << 100 << 1 << 109;
    QTest::newRow("UP stops at max") << 250 << 1 << 254;
    QTest::newRow("UP while off stays off") << 0 << 1 << 0;
    QTest::newRow("DOWN") << 100 << 2 << 91;
    QTest::newRow("DOWN stops at min, never off") << 5 << 2 << 1;
    QTest::newRow("STEP UP") << 100 << 3 << 101;
    QTest::newRow("STEP UP at max") << 254 << 3 << 254;
    QTest::newRow("STEP UP while off") << 0 << 3 << 0;
    QTest::newRow("STEP DOWN") << 100 << 4 << 99;
    QTest::newRow("STEP DOWN at min stays on") << 1 << 4 << 1;
    QTest::newRow("RECALL MAX lights the lamp") << 0 << 5 << 254;
    QTest::newRow("RECALL MIN") << 100 << 6 << 1;
    // Above the min level this is a plain step down; only a lamp already at min is switched off,
    // as the next row shows. STEP DOWN (4) at min leaves it on.
    QTest::newRow("STEP DOWN AND OFF") << 100 << 7 << 99;
    QTest::newRow("STEP DOWN AND OFF at min") << 1 << 7 << 0;
    // The lamp comes on at the min level, 1, and does not take a further step.
    QTest::newRow("ON AND STEP UP while off") << 0 << 8 << 1;
    QTest::newRow("ON AND STEP UP") << 100 << 8 << 101;
}

void TstSimGear::stepsAndUpDown()
{
    QFETCH(int, startLevel);
    QFETCH(int, command);
    QFETCH(int, level);

    Bus bus(oneLedGear());
    // With the factory fade time of 0 the start level is reached at once; a start level of 0
    // leaves the lamp off.
    bus.deliver(arc(0), quint8(startLevel), ms(0));
    bus.deliver(cmd(0), quint8(command), ms(100));
    QCOMPARE(query(bus, 400, cmd(0), 160), level);
}

void TstSimGear::newLimitsMoveLitLamp()
{
    Bus bus(oneLedGear());
    // Storing a max of 150 under a lamp lit at 200 must pull the lamp down with it, not merely
    // bound later requests.
    run(bus, {{0, arc(0), 200}, {20, Dtr, 150}, {40, cmd(0), 42}, {60, cmd(0), 42}});
    QCOMPARE(query(bus, 80, cmd(0), 160), 150);
    // The same from below: a min of 60 lifts the lamp from 20. The limits are now 60 to 150, which
    // the rest of the test uses.
    run(bus, {{100, arc(0), 20}, {120, Dtr, 60}, {140, cmd(0), 43}, {160, cmd(0), 43}});
    QCOMPARE(query(bus, 180, cmd(0), 160), 60);
    // an out-of-range request is clamped and flagged
    bus.deliver(arc(0), 254, ms(200));
    QCOMPARE(query(bus, 220, cmd(0), 160), 150);
    // QUERY LIMIT ERROR answers YES after the clamped request. The next request, 100, lies within
    // 60 to 150 and clears the flag again.
    QCOMPARE(query(bus, 240, cmd(0), 148), 255);
    bus.deliver(arc(0), 100, ms(260));
    QCOMPARE(query(bus, 280, cmd(0), 148), NoAnswer);
}

void TstSimGear::resetRestoresFactoryValuesButShortAddress()
{
    Bus bus(*Installation::parse(QStringLiteral("gear 5 physmin=20 groups=3 scene2=40")));
    const quint8 c = cmd(5);
    // Moves fade time, fade rate and level away from their factory values. Together with the group
    // and the scene in the installation text, this gives RESET something to undo.
    run(bus, {{0, Dtr, 9}, {20, c, 46}, {40, c, 46}, {60, c, 47}, {80, c, 47}, {100, arc(5), 80}});
    QCOMPARE(query(bus, 120, c, 149), NoAnswer);
    // RESET is a configuration command too and needs its two copies within 100 ms.
    run(bus, {{200, c, 32}, {240, c, 32}});
    const GearState g = *bus.gear(5, ms(300));
    QCOMPARE(g.shortAddress, 5);
    QCOMPARE(g.fadeTime, 0);
    QCOMPARE(g.fadeRate, 7);
    // The factory min level is this gear's physical minimum, 20, not a fixed number.
    QCOMPARE(g.minLevel, 20);
    QCOMPARE(g.groups, quint16(0));
    QCOMPARE(g.scenes[2], 255);
    // RESET also moves the lamp, from 80 to the factory max level.
    QCOMPARE(g.actualLevel, 254);
    QVERIFY(!g.powerFailure);
    QCOMPARE(query(bus, 300, c, 149), 255);
}

void TstSimGear::storeDtrAsShortAddress()
{
    Bus bus(Installation::fourBallasts());
    // The DTR holds the new address in the form of a command address byte: 2 * 40 + 1 = 81. The
    // command goes to the old address, 3, which must fall silent afterwards.
    run(bus, {{0, Dtr, quint8(2 * 40 + 1)}, {20, cmd(3), 128}, {40, cmd(3), 128}});
    QCOMPARE(query(bus, 60, cmd(3), 145), NoAnswer);
    QCOMPARE(query(bus, 80, cmd(40), 145), 255);
    // a DTR that is not 0AAAAAA1 (nor 255) leaves the address alone
    run(bus, {{100, Dtr, 0x80}, {120, cmd(40), 128}, {140, cmd(40), 128}});
    QCOMPARE(query(bus, 160, cmd(40), 145), 255);
    // 255 deletes the short address. The gear still hears the command at 40, but from then on it
    // can be reached only by broadcast or commissioning commands.
    run(bus, {{200, Dtr, 255}, {220, cmd(40), 128}, {240, cmd(40), 128}});
    QCOMPARE(query(bus, 260, cmd(40), 145), NoAnswer);
    // allGear() still lists the gear at its old index, 3, with -1 for "no short address".
    QCOMPARE(bus.allGear(ms(260)).at(3).shortAddress, -1);
    QCOMPARE(query(bus, 280, BroadcastCmd, 150), 255);
}

// Runs a complete commissioning as a bus master would: initialise, randomise, then find the gear
// with the lowest random address by binary search, give it a short address, withdraw it, and start
// over until nobody answers COMPARE.
void TstSimGear::commissioningFindsAndAddressesEveryGear()
{
    // Two new gear and one already addressed; the search gives short addresses 10, 11, ...
    Bus bus(*Installation::parse(QStringLiteral("unaddressed\nunaddressed type=6\ngear 4\n")), 1.0,
            7);
    int t = 0;
    // Every call moves the bus time on by 20 ms, so two equal calls in a row form a valid pair for
    // INITIALISE and RANDOMISE.
    const auto send = [&](quint8 first, quint8 second) {
        return bus.deliver(first, second, ms(t += 20));
    };
    send(0xA5, 255); // INITIALISE gear without a short address
    send(0xA5, 255);
    send(0xA7, 0); // RANDOMISE
    send(0xA7, 0);
    // Sets the 24-bit search address one byte at a time, high byte first, then sends COMPARE. Gear
    // that take part answer if their random address is not above the search address, so the result
    // is true if at least one lies at or below it.
    const auto compareAt = [&](quint32 search) {
        send(0xB1, quint8(search >> 16));
        send(0xB3, quint8(search >> 8));
        send(0xB5, quint8(search));
        return answer(send(0xA9, 0)) != NoAnswer; // collisions count as "some"
    };
    int next = 10;
    // The highest search address covers every random address, so this asks whether any gear is
    // left that has not been withdrawn.
    while (compareAt(0xFFFFFF)) {
        // The lowest random address still taking part lies within low to high throughout: an
        // answer at mid brings high down to mid, silence lifts low to mid + 1. The range halves
        // each time, so at most 24 rounds remain until both are equal.
        quint32 low = 0, high = 0xFFFFFF;
        while (low < high) {
            const quint32 mid = low + (high - low) / 2;
            if (compareAt(mid))
                high = mid;
            else
                low = mid + 1;
        }
        // The last probe may have been one below the result: with low 4 and high 5, silence at 4
        // ends the search at 5 while the gear still hold 4. The commands that follow act on gear
        // whose random address equals the search address, so it has to be set again.
        compareAt(low);
        QCOMPARE(answer(send(0xBB, 0)), 255);                    // QUERY SHORT ADDRESS: none yet
        send(0xB7, quint8(2 * next + 1));                        // PROGRAM SHORT ADDRESS
        QCOMPARE(answer(send(0xB9, quint8(2 * next + 1))), 255); // VERIFY
        QCOMPARE(answer(send(0xBB, 0)), 2 * next + 1);
        // Takes the gear out of later COMPAREs; without this the next search would find the same
        // one again.
        send(0xAB, 0); // WITHDRAW
        ++next;
        // Ends the test if gear keep answering, where the loop would otherwise not stop.
        QVERIFY(next < 20);
    }
    send(0xA1, 0); // TERMINATE
    // Two gear were found, so the counter went from 10 to 12; gear 4 has an address and was left
    // out by INITIALISE 255.
    QCOMPARE(next, 12);
    QCOMPARE(query(bus, t += 20, cmd(10), 145), 255);
    QCOMPARE(query(bus, t += 20, cmd(11), 145), 255);
    QCOMPARE(query(bus, t += 20, cmd(4), 194), 0xFF); // not initialised, not randomised
    const int type10 = query(bus, t += 20, cmd(10), 153);
    const int type11 = query(bus, t += 20, cmd(11), 153);
    // Which of the two gets address 10 depends on the random addresses. One is LED gear, type 6,
    // the other type 0, so the sum is 6 in either order.
    QCOMPARE(type10 + type11, 6);
    // after TERMINATE the commissioning commands are ignored
    QCOMPARE(answer(send(0xA9, 0)), NoAnswer);
}

void TstSimGear::fixedRandomAddressAndDeafGear()
{
    // Two gear share a random address on the first RANDOMISE only; one of them ignores
    // PROGRAM SHORT ADDRESS.
    Bus bus(*Installation::parse(
        QStringLiteral("unaddressed random=00ABCD\nunaddressed random=00abcd noprogram\n")));
    int t = 0;
    const auto send = [&](quint8 first, quint8 second) {
        return bus.deliver(first, second, ms(t += 20));
    };
    // With 0 as the second byte, INITIALISE addresses all gear, whether or not they have a short
    // address.
    send(0xA5, 0);
    send(0xA5, 0);
    send(0xA7, 0);
    send(0xA7, 0);
    // The two installation lines spell the address in different case; both have to read as the
    // same number.
    QCOMPARE(bus.allGear(ms(t)).at(0).randomAddress, 0x00ABCDu);
    QCOMPARE(bus.allGear(ms(t)).at(1).randomAddress, 0x00ABCDu);
    // The random address is known here, so it is set as the search address directly, without a
    // binary search.
    send(0xB1, 0x00);
    send(0xB3, 0xAB);
    send(0xB5, 0xCD);
    QCOMPARE(answer(send(0xBB, 0)), Collision); // QUERY SHORT ADDRESS: both answer
    send(0xB7, quint8(2 * 7 + 1));              // PROGRAM SHORT ADDRESS 7
    // Both gear were selected and both heard the command; the one marked noprogram must stay
    // without an address.
    QCOMPARE(bus.allGear(ms(t)).at(0).shortAddress, 7);
    QCOMPARE(bus.allGear(ms(t)).at(1).shortAddress, -1);
    QCOMPARE(answer(send(0xB9, quint8(2 * 7 + 1))), 255); // VERIFY: only the first
    send(0xA7, 0);                                        // RANDOMISE again: free picks now
    send(0xA7, 0);
    QVERIFY(bus.allGear(ms(t)).at(0).randomAddress != bus.allGear(ms(t)).at(1).randomAddress);
}

// The text belongs to the last frame of a row; earlier frames are there for the state it depends
// on, such as a lit lamp, the first copy of a pair or an enabled device type.
void TstSimGear::decodedMeaning_data()
{
    QTest::addColumn<Frames>("frames");
    QTest::addColumn<QString>("meaning"); // of the last frame

    QTest::newRow("query with answer") << Frames{{0, arc(2), 254}, {20, cmd(2), 160}}
                                       << QStringLiteral("short 2: QUERY ACTUAL LEVEL -> 254");
    QTest::newRow("query without answer")
        << Frames{{0, cmd(9), 160}} << QStringLiteral("short 9: QUERY ACTUAL LEVEL -> no answer");
    QTest::newRow("yes") << Frames{{0, cmd(0), 145}}
                         << QStringLiteral("short 0: QUERY CONTROL GEAR -> YES");
    // All four ballasts answer the broadcast, and the text states how many did.
    QTest::newRow("collision") << Frames{{0, BroadcastCmd, 145}}
                               << QStringLiteral(
                                      "broadcast: QUERY CONTROL GEAR -> collision (4 answers)");
    QTest::newRow("group command")
        << Frames{{0, groupCmd(0), 5}} << QStringLiteral("group 0: RECALL MAX LEVEL");
    QTest::newRow("broadcast arc power")
        << Frames{{0, BroadcastArc, 254}} << QStringLiteral("broadcast: DIRECT ARC POWER 254");
    QTest::newRow("MASK") << Frames{{0, arc(1), 255}}
                          << QStringLiteral("short 1: DIRECT ARC POWER 255 (MASK)");
    QTest::newRow("DTR") << Frames{{0, Dtr, 7}} << QStringLiteral("DTR := 7");
    QTest::newRow("scene number") << Frames{{0, cmd(1), 16 + 3}}
                                  << QStringLiteral("short 1: GO TO SCENE 3");
    QTest::newRow("config once")
        << Frames{{0, cmd(1), 46}}
        << QStringLiteral("short 1: STORE DTR AS FADE TIME (config, waiting for repeat)");
    QTest::newRow("config twice") << Frames{{0, cmd(1), 46}, {40, cmd(1), 46}}
                                  << QStringLiteral(
                                         "short 1: STORE DTR AS FADE TIME (config, carried out)");
    // The group number is part of the command: 96 + 12 = 108 is ADD TO GROUP 12.
    QTest::newRow("add to group") << Frames{{0, cmd(1), 96 + 12}}
                                  << QStringLiteral(
                                         "short 1: ADD TO GROUP 12 (config, waiting for repeat)");
    QTest::newRow("initialise") << Frames{{0, 0xA5, 0}, {30, 0xA5, 0}}
                                << QStringLiteral("INITIALISE all (twice, carried out)");
    QTest::newRow("search address")
        << Frames{{0, 0xB3, 0x1F}} << QStringLiteral("SEARCHADDRM 0x1F");
    QTest::newRow("reserved command")
        << Frames{{0, cmd(1), 9}} << QStringLiteral("short 1: RESERVED 9");
    QTest::newRow("reserved first byte")
        << Frames{{0, 0xA4, 1}} << QStringLiteral("reserved frame 0xA4 0x01");
    // The number 226 gets its colour meaning from the ENABLE DEVICE TYPE 8 frame just before it.
    QTest::newRow("colour command after ENABLE DEVICE TYPE 8")
        << Frames{{0, 0xC1, 8}, {30, cmd(1), 226}} << QStringLiteral("short 1: ACTIVATE");
    QTest::newRow("colour command without it")
        << Frames{{0, cmd(1), 231}}
        << QStringLiteral("short 1: SET TEMPORARY COLOUR TEMPERATURE Tc (device type 8 not "
                          "enabled)");
    QTest::newRow("read memory") << Frames{{0, cmd(1), 197}}
                                 << QStringLiteral("short 1: READ MEMORY LOCATION -> 14");
}

void TstSimGear::decodedMeaning()
{
    QFETCH(Frames, frames);
    QFETCH(QString, meaning);

    Bus bus(Installation::fourBallasts());
    QString last;
    for (const Frame &f : frames)
        last = bus.deliver(f.first, f.second, ms(f.ms)).meaning;
    QCOMPARE(last, meaning);
}

void TstSimGear::silentGearActButDoNotAnswer()
{
    Bus bus(Installation::defaultInstallation());
    bus.setGearSilent(true);
    // RECALL MAX LEVEL is sent while the gear are silent; the level read at the end shows that it
    // was still carried out.
    bus.deliver(cmd(0), 5, ms(0));
    // Delivered directly instead of through query(), because the meaning text is checked as well
    // as the answer.
    const Delivery d = bus.deliver(cmd(0), 160, ms(20));
    QCOMPARE(answer(d), NoAnswer);
    QCOMPARE(d.meaning, QStringLiteral("short 0: QUERY ACTUAL LEVEL -> no answer (gear silent)"));
    QCOMPARE(bus.gear(0, ms(40))->actualLevel, 254);
}

// GO TO LAST ACTIVE LEVEL and IDENTIFY DEVICE: taken by DALI-2 gear, reserved numbers (no
// effect) to older gear.
void TstSimGear::dali2Commands_data()
{
    QTest::addColumn<bool>("dali2");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("levelAfterLastActive");
    QTest::addColumn<bool>("identifying");
    QTest::newRow("DALI-2") << true << 8 << 120 << true;
    QTest::newRow("older") << false << 1 << 0 << false;
}

void TstSimGear::dali2Commands()
{
    QFETCH(bool, dali2);
    QFETCH(int, version);
    QFETCH(int, levelAfterLastActive);
    QFETCH(bool, identifying);
    Bus bus(*Installation::parse(
        QStringLiteral("gear 0 type=6%1\n").arg(dali2 ? QStringLiteral(" dali2") : QString())));
    QCOMPARE(query(bus, 10, cmd(0), 151), version);
    // On at 120, then at 200 for a moment, back to 120, off: the last active level is 120.
    run(bus, {{20, arc(0), 120}, {40, arc(0), 200}, {60, arc(0), 120}, {80, cmd(0), 0}});
    // At this point the lamp is off. DALI-2 gear return to 120, while for older gear command 10
    // has no effect and the level stays 0.
    run(bus, {{100, cmd(0), 10}});
    QCOMPARE(bus.gear(0, ms(110))->actualLevel, levelAfterLastActive);
    // IDENTIFY DEVICE counts only sent twice, and runs for a while.
    run(bus, {{200, cmd(0), 37}});
    QVERIFY(!bus.gear(0, ms(210))->identifying);
    // The single copy at 200 ms is 300 ms old by now and cannot pair with the one at 500 ms; the
    // copy at 520 ms completes the pair.
    run(bus, {{500, cmd(0), 37}, {520, cmd(0), 37}});
    QCOMPARE(bus.gear(0, ms(530))->identifying, identifying);
    // Identifying ends by itself: no stop command was sent in between.
    QVERIFY(!bus.gear(0, ms(60000))->identifying);
    // The word survives a round trip through the line format.
    QCOMPARE(Installation::parse(Installation::parse(QStringLiteral("gear 0 dali2\n"))->toText())
                 ->gear[0]
                 .dali2,
             true);
}

// QUERY NEXT DEVICE TYPE lists a multi-type gear's types after QUERY DEVICE TYPE, then 254; any
// other command in between ends the list. The colour commands reach the gear as type 8.
void TstSimGear::deviceTypeList()
{
    Bus bus(*Installation::parse(QStringLiteral("gear 0 type=6,8")));
    QCOMPARE(query(bus, 100, cmd(0), 153), 255);
    QCOMPARE(query(bus, 200, cmd(0), 167), 6);
    QCOMPARE(query(bus, 300, cmd(0), 167), 8);
    QCOMPARE(query(bus, 400, cmd(0), 167), 254);
    // Asking for the device type again restarts the list, so the next answer is the first type, 6,
    // even though the end had been reached.
    QCOMPARE(query(bus, 500, cmd(0), 153), 255);
    QCOMPARE(query(bus, 600, cmd(0), 167), 6);
    // The answer is 0 because the lamp is off. What matters is that this frame ends the list, so
    // the query after it gets no answer.
    QCOMPARE(query(bus, 700, cmd(0), 160), 0);
    QCOMPARE(query(bus, 800, cmd(0), 167), NoAnswer);
    // Must come directly before the colour query, which is understood as a type 8 command only
    // after this frame.
    run(bus, {{900, 0xC1, 8}});
    QCOMPARE(query(bus, 1000, cmd(0), 249), 0x02); // Tc capable
    QCOMPARE(bus.gear(0, ms(1000))->deviceTypes, (QVector<int>{6, 8}));
}

// A main() without an application object is enough, since bus time is passed in with each frame
// and nothing here needs an event loop. The moc include that follows is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TstSimGear)
#include "tst_sim_gear.moc"
