// Colour temperature gear (device type 8) and memory bank 0 of the simulated gear, driven
// through the bus with synthetic bus times.

#include "sim/bus.h"

#include <QtTest>

using namespace lumenor::sim;

namespace {

// Checks the simulated gear from the outside: helpers build lists of two-byte frames, Driver
// delivers them to a Bus at synthetic times, and the tests compare the last answer or a snapshot
// of the gear with expected values. Most tests are table driven, with a fresh Driver for each row
// so that no colour, limit or DTR content leaks into the next. Frame order matters throughout,
// because values must sit in the DTRs before ENABLE DEVICE TYPE, and the colour command must
// follow that ENABLE directly. Colours are in mirek, where a larger number is warmer. The identity
// test leaves Driver out and reads bank 0 straight from the gear state.
constexpr quint8 cmd(int shortAddress)
{
    // The low bit set marks the second byte as a command: address 1 gives 3.
    return quint8(2 * shortAddress + 1);
}
constexpr quint8 arc(int shortAddress)
{
    // The low bit clear marks the second byte as an arc power level: address 1 gives 2.
    return quint8(2 * shortAddress);
}
constexpr quint8 Dtr0 = 0xA3;
constexpr quint8 Dtr1 = 0xC3;
constexpr quint8 Dtr2 = 0xC5;
constexpr quint8 Enable = 0xC1;
constexpr quint8 Reset = 32;
constexpr quint8 QueryContentDtr = 152;
constexpr quint8 ReadMemory = 197;
constexpr quint8 Activate = 226;
constexpr quint8 SetTemporaryTc = 231;
constexpr quint8 StepCooler = 232;
constexpr quint8 StepWarmer = 233;
constexpr quint8 StoreTcLimit = 242;
constexpr quint8 QueryGearFeatures = 247;
constexpr quint8 QueryColourStatus = 248;
constexpr quint8 QueryColourTypeFeatures = 249;
constexpr quint8 QueryColourValue = 250;
constexpr quint8 QueryExtendedVersion = 255;
// Lies outside 0 to 255, so silence can't be mistaken for an answer of 0, which some queries
// rightly give.
constexpr int NoAnswer = -1;

// One forward frame; the bus time goes up by 30 ms a frame, so pairs stay within 100 ms.
struct Frame
{
    // An address byte from cmd() or arc(), or a special command such as Enable or Dtr0, whose data
    // is then in the second byte.
    quint8 first;
    quint8 second;
};
using Frames = QVector<Frame>;

// The frames that put a 16-bit value in DTR1:DTR0.
Frames value16(int value)
{
    // 300 is 0x012C, so DTR1 gets 1 and DTR0 gets 44.
    return {{Dtr1, quint8(value >> 8)}, {Dtr0, quint8(value & 0xFF)}};
}
// A colour command as the standard wants it: ENABLE DEVICE TYPE 8 right before, and for a
// send-twice command one ENABLE before the pair.
Frames dt8(int address, quint8 command, bool twice = false)
{
    Frames f{{Enable, 8}, {cmd(address), command}};
    if (twice)
        f << Frame{cmd(address), command};
    return f;
}
// The DTR frames come first because any frame between ENABLE and the command would use the ENABLE
// up. The selector in DTR2 picks which limit the value goes to.
Frames storeLimit(int address, int selector, int mirek)
{
    return value16(mirek) + Frames{{Dtr2, quint8(selector)}} + dt8(address, StoreTcLimit, true);
}

// Owns one bus and its clock. The clock runs on from one run() to the next, so frames of separate
// calls are also 30 ms apart, and reading the gear state doesn't move it.
class Driver
{
public:
    // The dereference relies on parsed() never returning an empty optional.
    explicit Driver(const QString &installation) : m_bus(*parsed(installation)) {}

    // The answer of the last frame: a byte, or NoAnswer (the frames here never collide).
    int run(const Frames &frames)
    {
        // An empty list delivers nothing and leaves the time alone; the tests that pass one ignore
        // the result.
        Delivery d;
        for (const Frame &f : frames) {
            m_time += std::chrono::milliseconds(30);
            d = m_bus.deliver(f.first, f.second, m_time);
            m_lastMeaning = d.meaning;
        }
        // Answers to earlier frames are dropped, so a query has to be the last frame of its list.
        return d.reply.kind == BackwardFrame::Kind::Answer ? d.reply.value : NoAnswer;
    }
    // QUERY COLOUR VALUE: the high byte answers, the low byte is read back from DTR0.
    int colourValue(int address, int selector)
    {
        // The selector is overwritten by the low byte of the answer, so DTR0 must be set again for
        // each value. A colour of 250 is 0x00FA: the answer is 0 and DTR0 then holds 250.
        const int high = run(Frames{{Dtr0, quint8(selector)}} + dt8(address, QueryColourValue));
        // Shifting -1 and merging a DTR0 byte into it would in general no longer equal NoAnswer.
        if (high == NoAnswer)
            return NoAnswer;
        return (high << 8) | run({{cmd(address), QueryContentDtr}});
    }
    // Returns a copy, so later frames don't alter a state already taken. The address must belong
    // to a gear of the installation.
    GearState gear(int address) const { return *m_bus.gear(address, m_time); }
    const QString &lastMeaning() const { return m_lastMeaning; }

private:
    // A mistyped installation line ends the whole run through qFatal instead of failing one row.
    static std::optional<Installation> parsed(const QString &text)
    {
        QString error;
        auto inst = Installation::parse(text, &error);
        if (!inst)
            qFatal("installation: %s", qPrintable(error));
        return inst;
    }

    Bus m_bus;
    // Only run() moves it, before each delivery, so the first frame arrives at 30 ms.
    BusTime m_time{0};
    QString m_lastMeaning;
};

// Gear 0 is Tc gear at the factory limits 2700-6500 K (370-154 mirek) and 4000 K (250),
// gear 1 plain LED gear.
const QString TcAndLed = QStringLiteral("gear 0 type=8\ngear 1 type=6\n");

} // namespace

// Lets QVariant carry a frame list, which the Frames columns and QFETCH need. It has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Frames)

class TstSimColour : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls each _data slot first, then runs the slot of the same name once per row.
    void colourCommandsNeedEnableRightBefore_data();
    void colourCommandsNeedEnableRightBefore();
    void colourQueries_data();
    void colourQueries();
    void temporaryColourBecomesActual_data();
    void temporaryColourBecomesActual();
    void limitsStoredWithDtr2Selector_data();
    void limitsStoredWithDtr2Selector();
    void resetRestoresPhysicalLimitsKeepsColour();
    void bankZeroReadsCountDtr0Up_data();
    void bankZeroReadsCountDtr0Up();
    void derivedIdentitiesDifferAndRepeat();
};

// MirekMask in the temporary column means that no temporary colour is set, so it marks the rows
// where the set command must have no effect. Rows that store a limit show their result in the
// coolest column instead.
void TstSimColour::colourCommandsNeedEnableRightBefore_data()
{
    QTest::addColumn<Frames>("frames");
    QTest::addColumn<int>("temporaryTc"); // of gear 0, in mirek
    QTest::addColumn<int>("coolest");     // of gear 0, in mirek

    const Frames set300 = value16(300);
    QTest::newRow("ENABLE 8 right before: carried out")
        << (set300 + dt8(0, SetTemporaryTc)) << 300 << 154;
    QTest::newRow("no ENABLE: ignored")
        << (set300 + Frames{{cmd(0), SetTemporaryTc}}) << MirekMask << 154;
    QTest::newRow("ENABLE 6: ignored")
        << (set300 + Frames{{Enable, 6}, {cmd(0), SetTemporaryTc}}) << MirekMask << 154;
    // The DTRs still end up holding 300 (1 and 44), so only the lost ENABLE can explain the
    // missing colour.
    QTest::newRow("a DTR frame between ENABLE and the command: ignored")
        << Frames{{Dtr1, 1}, {Enable, 8}, {Dtr0, 44}, {cmd(0), SetTemporaryTc}} << MirekMask << 154;
    // ENABLE applies to the next frame on the bus, whichever gear that frame addresses.
    QTest::newRow("ENABLE used up by a frame to another gear")
        << (set300 + Frames{{Enable, 8}, {cmd(1), 160}, {cmd(0), SetTemporaryTc}}) << MirekMask
        << 154;
    QTest::newRow("ENABLE used up by arc power")
        << (set300 + Frames{{Enable, 8}, {arc(1), 100}, {cmd(0), SetTemporaryTc}}) << MirekMask
        << 154;
    // DTR1:DTR0 holds 200 by the second command, so a lingering ENABLE would show as 200 instead
    // of 300.
    QTest::newRow("ENABLE holds for one command only")
        << (set300 + dt8(0, SetTemporaryTc) + value16(200) + Frames{{cmd(0), SetTemporaryTc}})
        << 300 << 154;
    QTest::newRow("send twice, one ENABLE before the pair: carried out")
        << storeLimit(0, 0, 200) << MirekMask << 200;
    QTest::newRow("send twice, sent once: ignored")
        << (value16(200) + Frames{{Dtr2, 0}} + dt8(0, StoreTcLimit)) << MirekMask << 154;
    // Two complete single sequences don't make a pair, because the second ENABLE separates the
    // copies.
    QTest::newRow("send twice, ENABLE between the copies: ignored")
        << (value16(200) + Frames{{Dtr2, 0}} + dt8(0, StoreTcLimit) + dt8(0, StoreTcLimit))
        << MirekMask << 154;
    QTest::newRow("send twice without ENABLE: ignored")
        << (value16(200) + Frames{{Dtr2, 0}, {cmd(0), StoreTcLimit}, {cmd(0), StoreTcLimit}})
        << MirekMask << 154;
    QTest::newRow("broadcast with ENABLE reaches the Tc gear")
        << (set300 + Frames{{Enable, 8}, {0xFF, SetTemporaryTc}}) << 300 << 154;
}

void TstSimColour::colourCommandsNeedEnableRightBefore()
{
    QFETCH(Frames, frames);
    QFETCH(int, temporaryTc);
    QFETCH(int, coolest);

    Driver bus(TcAndLed);
    bus.run(frames);
    QCOMPARE(bus.gear(0).temporaryTc, temporaryTc);
    QCOMPARE(bus.gear(0).tcCoolest, coolest);
    // No row sends ACTIVATE, and a coolest limit of 200 still leaves 250 inside the range, so the
    // actual colour must not move.
    QCOMPARE(bus.gear(0).tc, 250);
}

// The "before" frames bring the gear into a state; only the answer to the last "query" frame is
// compared.
void TstSimColour::colourQueries_data()
{
    QTest::addColumn<QString>("installation");
    QTest::addColumn<Frames>("before");
    QTest::addColumn<Frames>("query");
    QTest::addColumn<int>("expected");

    const QString limits = QStringLiteral("gear 0 type=8 tclimits=3000-6000 tc=5000 autoactivate");
    QTest::newRow("device type 8") << TcAndLed << Frames{} << Frames{{cmd(0), 153}} << 8;
    QTest::newRow("colour type features: Tc capable only")
        << TcAndLed << Frames{} << dt8(0, QueryColourTypeFeatures) << 0x02;
    QTest::newRow("colour type features without ENABLE: no answer")
        << TcAndLed << Frames{} << Frames{{cmd(0), QueryColourTypeFeatures}} << NoAnswer;
    QTest::newRow("LED gear ignores colour queries")
        << TcAndLed << Frames{} << dt8(1, QueryColourTypeFeatures) << NoAnswer;
    QTest::newRow("colour status: Tc active")
        << TcAndLed << Frames{} << dt8(0, QueryColourStatus) << 0x20;
    // 1000 mirek is far warmer than the limit of 370, so bit 1 (0x02) joins the Tc active bit
    // (0x20).
    QTest::newRow("colour status after a Tc out of range: bit 1")
        << TcAndLed << (value16(1000) + dt8(0, SetTemporaryTc) + dt8(0, Activate))
        << dt8(0, QueryColourStatus) << 0x22;
    QTest::newRow("gear features: no automatic activation")
        << TcAndLed << Frames{} << dt8(0, QueryGearFeatures) << 0;
    QTest::newRow("gear features: automatic activation")
        << limits << Frames{} << dt8(0, QueryGearFeatures) << 1;
    // Command 243 takes its value from DTR0 and is sent twice like the limit store, with one
    // ENABLE before the pair.
    QTest::newRow("automatic activation stored from DTR0")
        << TcAndLed << (Frames{{Dtr0, 1}} + dt8(0, 243, true)) << dt8(0, QueryGearFeatures) << 1;
    QTest::newRow("extended version") << TcAndLed << Frames{} << dt8(0, QueryExtendedVersion) << 2;
    // The selector goes into DTR0 ahead of the ENABLE; the other way round the query would be
    // ignored and the row would pass for the wrong reason.
    QTest::newRow("colour value selector 100 names nothing: no answer")
        << TcAndLed << Frames{} << (Frames{{Dtr0, 100}} + dt8(0, QueryColourValue)) << NoAnswer;
}

void TstSimColour::colourQueries()
{
    QFETCH(QString, installation);
    QFETCH(Frames, before);
    QFETCH(Frames, query);
    QFETCH(int, expected);

    Driver bus(installation);
    bus.run(before);
    QCOMPARE(bus.run(query), expected);
}

// A set colour waits as the temporary one until something activates it. Activation clamps it to
// the settable limits, records whether clamping was needed, and empties the temporary value back
// to MirekMask.
void TstSimColour::temporaryColourBecomesActual_data()
{
    QTest::addColumn<QString>("installation");
    QTest::addColumn<Frames>("frames");
    QTest::addColumn<int>("tc");          // QUERY COLOUR VALUE 2, in mirek
    QTest::addColumn<int>("temporaryTc"); // in mirek
    QTest::addColumn<bool>("outOfRange");

    const QString autoActivate = QStringLiteral("gear 0 type=8 autoactivate");
    // Includes the set command, unlike the list of the same name in the first table, which only
    // loads the DTRs.
    const Frames set300 = value16(300) + dt8(0, SetTemporaryTc);
    QTest::newRow("temporary only") << TcAndLed << set300 << 250 << 300 << false;
    QTest::newRow("ACTIVATE makes it actual")
        << TcAndLed << (set300 + dt8(0, Activate)) << 300 << MirekMask << false;
    QTest::newRow("arc power without automatic activation keeps the colour")
        << TcAndLed << (set300 + Frames{{arc(0), 200}}) << 250 << 300 << false;
    QTest::newRow("arc power with automatic activation makes it actual")
        << autoActivate << (set300 + Frames{{arc(0), 200}}) << 300 << MirekMask << false;
    QTest::newRow("RECALL MAX with automatic activation makes it actual")
        << autoActivate << (set300 + Frames{{cmd(0), 5}}) << 300 << MirekMask << false;
    QTest::newRow("a query with automatic activation keeps the colour")
        << autoActivate << (set300 + Frames{{cmd(0), 160}}) << 250 << 300 << false;
    QTest::newRow("ACTIVATE without a temporary colour changes nothing")
        << TcAndLed << dt8(0, Activate) << 250 << MirekMask << false;
    QTest::newRow("warmer than warmest: the warmest, out of range")
        << TcAndLed << (value16(500) + dt8(0, SetTemporaryTc) + dt8(0, Activate)) << 370
        << MirekMask << true;
    QTest::newRow("cooler than coolest: the coolest, out of range")
        << TcAndLed << (value16(100) + dt8(0, SetTemporaryTc) + dt8(0, Activate)) << 154
        << MirekMask << true;
    // 360 is within the physical 370 but beyond the settable 3000 K, which is 1000000 / 3000 = 333
    // mirek.
    QTest::newRow("beyond the settable limit: that limit")
        << QStringLiteral("gear 0 type=8 tclimits=3000-6000")
        << (value16(360) + dt8(0, SetTemporaryTc) + dt8(0, Activate)) << 333 << MirekMask << true;
    // The flag describes the latest activation only: 500 sets it, and 300 clears it again.
    QTest::newRow("a later colour within range clears out of range")
        << TcAndLed
        << (value16(500) + dt8(0, SetTemporaryTc) + dt8(0, Activate) + set300 + dt8(0, Activate))
        << 300 << MirekMask << false;
    QTest::newRow("0 mirek is no colour: ignored")
        << TcAndLed << (value16(0) + dt8(0, SetTemporaryTc)) << 250 << MirekMask << false;
    // Steps act on the actual colour at once, with no temporary value and no ACTIVATE: 250 becomes
    // 249.
    QTest::newRow("STEP COOLER: one mirek less")
        << TcAndLed << dt8(0, StepCooler) << 249 << MirekMask << false;
    QTest::newRow("STEP WARMER: one mirek more")
        << TcAndLed << dt8(0, StepWarmer) << 251 << MirekMask << false;
    // 6500 K is 153.8 mirek, rounded to 154, which is the limit itself. A step that is held there
    // doesn't count as out of range.
    QTest::newRow("STEP COOLER at the coolest limit stays")
        << QStringLiteral("gear 0 type=8 tc=6500") << dt8(0, StepCooler) << 154 << MirekMask
        << false;
    QTest::newRow("STEP WARMER at the warmest limit stays")
        << QStringLiteral("gear 0 type=8 tc=2700") << dt8(0, StepWarmer) << 370 << MirekMask
        << false;
    QTest::newRow("STEP COOLER without ENABLE: ignored")
        << TcAndLed << Frames{{cmd(0), StepCooler}} << 250 << MirekMask << false;
}

void TstSimColour::temporaryColourBecomesActual()
{
    QFETCH(QString, installation);
    QFETCH(Frames, frames);
    QFETCH(int, tc);
    QFETCH(int, temporaryTc);
    QFETCH(bool, outOfRange);

    Driver bus(installation);
    bus.run(frames);
    QCOMPARE(bus.gear(0).temporaryTc, temporaryTc);
    QCOMPARE(bus.gear(0).tcOutOfRange, outOfRange);
    // Comes last because it sends frames of its own and overwrites DTR0, while the checks above
    // only read the state.
    QCOMPARE(bus.colourValue(0, 2), tc);
}

// Each row gives all four limits and the actual colour, so that side effects of a store on the
// other values show up too.
void TstSimColour::limitsStoredWithDtr2Selector_data()
{
    QTest::addColumn<Frames>("frames");
    // QUERY COLOUR VALUE 128-131 and 2, in mirek
    QTest::addColumn<QVector<int>>("coolestPhysCoolestWarmestPhysWarmestTc");

    QTest::newRow("factory") << Frames{} << QVector<int>{154, 154, 370, 370, 250};
    QTest::newRow("DTR2 0: coolest")
        << storeLimit(0, 0, 200) << QVector<int>{200, 154, 370, 370, 250};
    QTest::newRow("DTR2 1: warmest")
        << storeLimit(0, 1, 300) << QVector<int>{154, 154, 300, 370, 250};
    // The settable coolest was 154, now outside the physical range, so it moves up to 160 as well.
    QTest::newRow("DTR2 2: physical coolest")
        << storeLimit(0, 2, 160) << QVector<int>{160, 160, 370, 370, 250};
    // Widening a physical limit leaves the settable one at 370; only narrowing drags it along.
    QTest::newRow("DTR2 3: physical warmest")
        << storeLimit(0, 3, 400) << QVector<int>{154, 154, 370, 400, 250};
    QTest::newRow("DTR2 4 names no limit")
        << storeLimit(0, 4, 200) << QVector<int>{154, 154, 370, 370, 250};
    QTest::newRow("coolest beyond the physical coolest: the physical one")
        << storeLimit(0, 0, 100) << QVector<int>{154, 154, 370, 370, 250};
    QTest::newRow("warmest beyond the physical warmest: the physical one")
        << storeLimit(0, 1, 500) << QVector<int>{154, 154, 370, 370, 250};
    // The warmest limit drops to 300 first, so a coolest of 320 is cut to 300. The range shrinks
    // to a single point and pulls the actual colour from 250 to 300.
    QTest::newRow("coolest warmer than the warmest: the warmest")
        << (storeLimit(0, 1, 300) + storeLimit(0, 0, 320)) << QVector<int>{300, 154, 300, 370, 300};
    QTest::newRow("narrower limits move the actual colour inside")
        << storeLimit(0, 1, 200) << QVector<int>{154, 154, 200, 370, 200};
    // A physical warmest of 180 lies below both the settable warmest (370) and the settable
    // coolest (200), so both limits and the colour end at 180.
    QTest::newRow("a physical limit drags the settable one along")
        << (storeLimit(0, 0, 200) + storeLimit(0, 3, 180)) << QVector<int>{180, 154, 180, 180, 180};
}

void TstSimColour::limitsStoredWithDtr2Selector()
{
    QFETCH(Frames, frames);
    QFETCH(QVector<int>, coolestPhysCoolestWarmestPhysWarmestTc);

    Driver bus(TcAndLed);
    bus.run(frames);
    QVector<int> actual;
    // The selector order must match the order of the expected vector.
    for (int selector : {128, 129, 130, 131, 2})
        actual << bus.colourValue(0, selector);
    QCOMPARE(actual, coolestPhysCoolestWarmestPhysWarmestTc);
    // The LED gear has no colour at all.
    QCOMPARE(bus.colourValue(1, 2), NoAnswer);
}

// Starts from 5000 K, which is 200 mirek, with limits narrower than the factory ones, so a reset
// that failed to widen them or that touched the colour would be noticed.
void TstSimColour::resetRestoresPhysicalLimitsKeepsColour()
{
    Driver bus(QStringLiteral("gear 0 type=8 tclimits=3000-6000 tc=5000"));
    QCOMPARE(bus.run({{cmd(0), 149}}), NoAnswer); // limits off the factory ones: no reset state
    // No ACTIVATE follows, so 300 is still only temporary when the reset arrives and has to be
    // discarded.
    bus.run(value16(300) + dt8(0, SetTemporaryTc));
    // RESET is sent as a pair 30 ms apart, and needs no ENABLE because it isn't a colour command.
    bus.run({{cmd(0), Reset}, {cmd(0), Reset}});
    const GearState g = bus.gear(0);
    QCOMPARE(g.tcWarmest, 370);
    QCOMPARE(g.tcCoolest, 154);
    QCOMPARE(g.tc, 200);
    QCOMPARE(g.temporaryTc, MirekMask);
    // The same query that was silent before the reset now answers yes.
    QCOMPARE(bus.run({{cmd(0), 149}}), 255);
}

// Location 0 holds the number of the last location, so 0x1A means locations 0 to 26. Reading 28
// times therefore ends with one silent read, and DTR0 stands at 28. The dtr0After column tells a
// silent read that still counts from one that doesn't.
void TstSimColour::bankZeroReadsCountDtr0Up_data()
{
    QTest::addColumn<QString>("installation");
    QTest::addColumn<int>("bank");
    QTest::addColumn<int>("firstLocation");
    QTest::addColumn<int>("reads");
    QTest::addColumn<QVector<int>>("answers");
    QTest::addColumn<int>("dtr0After");

    // GTIN 2000000000084 = 0x01D1A94A2054; identification number 0x0102030405060708
    const QString dali2 =
        QStringLiteral("gear 0 type=8 gtin=2000000000084 id=72623859790382856 dali2");
    const QString first = QStringLiteral("gear 0 firstedition gtin=2000000000015 id=3221225473");
    QTest::newRow("whole bank and one past the end")
        << dali2 << 0 << 0 << 28
        << QVector<int>{0x1A, NoAnswer, 0, 0x01, 0xD1, 0xA9, 0x4A, 0x20,    0x54, 1,
                        4,    1,        2, 3,    4,    5,    6,    7,       8,    2,
                        0,    8,        8, 255,  0,    1,    0,    NoAnswer}
        << 28;
    // 2000000000015 = 0x01D1A94A200F; 3221225473 = 0xC0000001
    QTest::newRow("first edition: a 4-byte identification number, bank ends at 0x0E")
        << first << 0 << 0 << 16
        << QVector<int>{0x0E, NoAnswer, 0, 0x01, 0xD1, 0xA9, 0x4A, 0x20,
                        0x0F, 1,        4, 0xC0, 0,    0,    1,    NoAnswer}
        << 16;
    // The maker's own bytes after a first-edition identity lengthen the bank; a location
    // between them that none gave holds 0.
    QTest::newRow("first edition with the maker's bytes after 0x0E")
        << first + QStringLiteral(" bank0=10:ee") << 0 << 0x0E << 4
        << QVector<int>{1, 0, 0xEE, NoAnswer} << 0x12;
    // Locations 0x11 and 0x12 hold the last two bytes of the identification number, 7 and 8.
    QTest::newRow("a read from the middle")
        << dali2 << 0 << 0x11 << 2 << QVector<int>{7, 8} << 0x13;
    QTest::newRow("reserved location silent, DTR0 moves on")
        << dali2 << 0 << 1 << 2 << QVector<int>{NoAnswer, 0} << 3;
    QTest::newRow("far past the end: silent, DTR0 moves on")
        << dali2 << 0 << 200 << 2 << QVector<int>{NoAnswer, NoAnswer} << 202;
    // Wrapping round to 0 would make the second read answer 0x1A.
    QTest::newRow("DTR0 stops at 255")
        << dali2 << 0 << 255 << 2 << QVector<int>{NoAnswer, NoAnswer} << 255;
    QTest::newRow("bank 1 not implemented: silent, DTR0 stays")
        << dali2 << 1 << 0 << 2 << QVector<int>{NoAnswer, NoAnswer} << 0;
}

void TstSimColour::bankZeroReadsCountDtr0Up()
{
    QFETCH(QString, installation);
    QFETCH(int, bank);
    QFETCH(int, firstLocation);
    QFETCH(int, reads);
    QFETCH(QVector<int>, answers);
    QFETCH(int, dtr0After);

    Driver bus(installation);
    // DTR1 selects the bank and DTR0 the first location. DTR0 isn't set again in the loop, so the
    // answers depend on the gear counting it up.
    bus.run({{Dtr1, quint8(bank)}, {Dtr0, quint8(firstLocation)}});
    QVector<int> actual;
    for (int i = 0; i < reads; ++i)
        actual << bus.run({{cmd(0), ReadMemory}});
    QCOMPARE(actual, answers);
    QCOMPARE(bus.run({{cmd(0), QueryContentDtr}}), dtr0After);
    // Must directly follow the DTR query, since the meaning is that of the last frame delivered.
    QCOMPARE(bus.lastMeaning(), QStringLiteral("short 0: QUERY CONTENT DTR -> %1").arg(dtr0After));
}

void TstSimColour::derivedIdentitiesDifferAndRepeat()
{
    const Installation inst = Installation::defaultInstallation();
    // Builds a new Bus on each call, so comparing two calls shows that the identities depend on
    // the installation and not on one bus object.
    const auto identities = [&inst] {
        Bus bus(inst);
        QStringList ids;
        for (const GearState &g : bus.allGear(BusTime{0})) {
            // GTIN, firmware version and the identification number: 4 bytes (first edition)
            // or 8 (DALI-2), as the version number says.
            const int last = g.versionNumber >= 8 ? 0x12 : 0x0E;
            // A bank too short for its version gives an empty list, which fails the size check
            // below instead of reading locations that may hold nothing.
            if (*g.bank0[0] < last)
                return QStringList{};
            QByteArray bytes;
            for (int location = 0x03; location <= last; ++location)
                bytes += char(*g.bank0[location]);
            ids << QString::fromLatin1(bytes.toHex());
        }
        return ids;
    };
    const QStringList first = identities();
    QCOMPARE(first.size(), inst.gear.size());
    // Equal identities collapse in the set, so the sizes match only if all differ.
    QCOMPARE(QSet<QString>(first.begin(), first.end()).size(), first.size());
    QCOMPARE(identities(), first);
    // Every derived DALI-2 identification number is beyond 2^53: a double cannot carry it.
    int dali2 = 0;
    // A DALI-2 identity covers 0x03 to 0x12, which is 16 bytes or 32 hex digits; a first-edition
    // one has 12 bytes, or 24 digits. Skipping 16 digits passes the 6 GTIN bytes and 2 version
    // bytes and leaves the 8-byte number.
    for (const QString &id : first)
        if (id.size() == 32) {
            ++dali2;
            QVERIFY(id.mid(16).toULongLong(nullptr, 16) > (1ull << 53));
        }
    // Without this count the loop above would also pass if no identity had the DALI-2 length.
    QCOMPARE(dali2, 2); // the LED driver and the Tc ballast
}

// No application object or event loop is needed, because the bus time is passed in with each call.
QTEST_APPLESS_MAIN(TstSimColour)
#include "tst_sim_colour.moc"
