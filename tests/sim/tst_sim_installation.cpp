// The installation line format and the built-in default installation.

#include "sim/installation.h"

#include <QtTest>

using namespace lumenor::sim;

// Feeds installation text to Installation::parse and compares the gear list or the error message
// that comes out. The two _data methods fill tables whose rows are fetched one per run by the test
// of the same name, so a new accepted or refused line needs only a new row. The last two tests
// take the opposite direction: one inspects the built-in installations field by field, the other
// writes parsed text out again with toText and expects it back unchanged.
class TstSimInstallation : public QObject
{
    Q_OBJECT

private slots:
    void parsesGear_data();
    void parsesGear();
    void rejects_data();
    void rejects();
    void defaultInstallation();
    void textRoundTrips();
};

void TstSimInstallation::parsesGear_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("shortAddress"); // of the first gear
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<int>("physicalMin");
    // A bit mask, with bit n set for group n: groups=0,1 gives 0x3.
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("scene0");
    QTest::addColumn<bool>("lampFailure");

    QTest::newRow("full line") << "gear 0 type=6 physmin=1 groups=0,1 scene0=200 lampfailure" << 1
                               << 0 << 6 << 1 << 0x3 << 200 << true;
    // A bare address shows the value each omitted word takes: type 0, physmin 1, no groups, scene0
    // 255 and a working lamp.
    QTest::newRow("defaults") << "gear 63" << 1 << 63 << 0 << 1 << 0 << 255 << false;
    // -1 stands for a gear that has no short address, as 0 is itself a valid one.
    QTest::newRow("unaddressed") << "unaddressed type=0 physmin=85" << 1 << -1 << 0 << 85 << 0
                                 << 255 << false;
    // The comment line and the blank line add no gear, so the count stays 1. Group 15 is the
    // highest bit of the mask, 1 << 15 = 0x8000.
    QTest::newRow("comments, blanks and tabs") << "# bus\n\n  gear\t5  groups=15 # hall\n"
                                               << 1 << 5 << 0 << 1 << 0x8000 << 255 << false;
    // scene0=0 must come back as 0, which is a stored level and differs from the 255 of a scene
    // not given.
    QTest::newRow("words in any order")
        << "gear 2 lampfailure scene0=0 type=1" << 1 << 2 << 1 << 1 << 0 << 0 << true;
    // Repeated unaddressed lines are separate gear and no duplicates, although both carry -1. Only
    // a repeated real address is refused, as the "address twice" row shows.
    QTest::newRow("several lines")
        << "gear 1\ngear 2\nunaddressed\nunaddressed" << 4 << 1 << 0 << 1 << 0 << 255 << false;
    // An empty list is accepted and leaves the mask at 0.
    QTest::newRow("empty groups") << "gear 3 groups=" << 1 << 3 << 0 << 1 << 0 << 255 << false;
}

void TstSimInstallation::parsesGear()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(int, shortAddress);
    QFETCH(int, deviceType);
    QFETCH(int, physicalMin);
    QFETCH(int, groups);
    QFETCH(int, scene0);
    QFETCH(bool, lampFailure);

    QString error;
    const auto inst = Installation::parse(text, &error);
    // Leaves the test when parsing failed, before the lines below dereference the result, and
    // shows the parser's own message as the reason.
    QVERIFY2(inst, qPrintable(error));
    // Also guards the next line, as first() must not be called on an empty list.
    QCOMPARE(inst->gear.size(), count);
    const GearConfig &g = inst->gear.first();
    QCOMPARE(g.shortAddress, shortAddress);
    QCOMPARE(g.deviceType, deviceType);
    QCOMPARE(g.physicalMin, physicalMin);
    // The cast is needed because QCOMPARE wants the same type on both sides, and the column holds
    // an int.
    QCOMPARE(int(g.groups), groups);
    QCOMPARE(g.scenes[0], scene0);
    QCOMPARE(g.lampFailure, lampFailure);
}

// The expected message is the complete text, including the line number, which counts from 1.
// Rewording a message in the parser means changing its row here.
void TstSimInstallation::rejects_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    QTest::newRow("short address out of range") << "gear 64"
                                                << "line 1: 'gear' needs a short address 0-63";
    QTest::newRow("missing short address") << "gear"
                                           << "line 1: 'gear' needs a short address 0-63";
    QTest::newRow("address twice") << "gear 1\ngear 1"
                                   << "line 2: short address 1 given twice";
    QTest::newRow("unknown line")
        << "lamp 1"
        << "line 1: a line starts with 'gear' or 'unaddressed', not 'lamp'";
    QTest::newRow("unknown word") << "gear 1 colour=red"
                                  << "line 1: unknown word 'colour'";
    // The beginning of a known flag is not enough: words have to match in full.
    QTest::newRow("flag with a typo") << "gear 1 lampfail"
                                      << "line 1: unknown word 'lampfail'";
    // Group 2 is fine, and the message quotes only the entry at fault, not the whole list.
    QTest::newRow("group 16") << "gear 1 groups=2,16"
                              << "line 1: groups are 0-15, not '16'";
    QTest::newRow("scene 16") << "gear 1 scene16=3"
                              << "line 1: scenes are scene0-scene15, not 'scene16'";
    QTest::newRow("physmin 0") << "gear 1 physmin=0"
                               << "line 1: physmin needs a number 1-254, not '0'";
    QTest::newRow("type text") << "gear 1 type=led"
                               << "line 1: type needs a number 0-255, not 'led'";
    QTest::newRow("random not hex") << "unaddressed random=xyz"
                                    << "line 1: random needs a hex number 0-FFFFFE, not 'xyz'";
    // Readable as hex but one above the upper limit FFFFFE, so this tests the range, where the row
    // above tests the digits.
    QTest::newRow("random never randomised")
        << "unaddressed random=FFFFFF"
        << "line 1: random needs a hex number 0-FFFFFE, not 'FFFFFF'";
    QTest::newRow("level below physmin") << "gear 1 physmin=80 level=20"
                                         << "line 1: level 20 is below physmin 80";
    // 3000 would be a valid temperature; it is the type alone that makes the line fail.
    QTest::newRow("colour words on a gear that is not type 8")
        << "gear 1 type=6 tc=3000"
        << "line 1: colour temperature words need type=8";
    QTest::newRow("tc below 1000 K") << "gear 1 type=8 tc=900"
                                     << "line 1: tc needs a number 1000-20000, not '900'";
    // Both ends are within 1000-20000, so only their order can be the reason.
    QTest::newRow("limits coolest first")
        << "gear 1 type=8 tclimits=6000-3000"
        << "line 1: tclimits needs WARMEST-COOLEST in kelvin 1000-20000, warmest first, not "
           "'6000-3000'";
    // No tcphysical is given, so the default range applies, and 2500 lies below its 2700. The
    // order and the general range are both in order here.
    QTest::newRow("limits outside the physical ones")
        << "gear 1 type=8 tclimits=2500-6000"
        << "line 1: tclimits must lie within tcphysical (default 2700-6500)";
    // One more than the largest value allowed, which has 14 digits.
    QTest::newRow("gtin of 15 digits")
        << "gear 1 gtin=100000000000000"
        << "line 1: gtin needs a decimal number 1-99999999999999, not '100000000000000'";
    // This is 2 to the power 64, one past the largest 64-bit number. It must be refused, not
    // wrapped round to 0.
    QTest::newRow("id beyond 64 bits")
        << "gear 1 id=18446744073709551616"
        << "line 1: id needs a decimal number 1-18446744073709551615, not "
           "'18446744073709551616'";
    // This is 2 to the power 32, the first value that no longer fits into 4 bytes.
    QTest::newRow("first-edition id beyond 32 bits")
        << "gear 1 firstedition id=4294967296"
        << "line 1: a first-edition gear has a 4-byte id (at most 4294967295; dali2 gear 8 "
           "bytes)";
    // With neither edition word the 4-byte limit holds too, with the same message; a longer id
    // needs dali2.
    QTest::newRow("an id beyond 32 bits without dali2")
        << "gear 1 id=4294967296"
        << "line 1: a first-edition gear has a 4-byte id (at most 4294967295; dali2 gear 8 "
           "bytes)";
    QTest::newRow("both editions") << "gear 1 dali2 firstedition"
                                   << "line 1: a gear is firstedition or dali2, not both";
    QTest::newRow("rated power 0") << "gear 1 energy ratedpower=0"
                                   << "line 1: ratedpower needs a number 1-2000, not '0'";
    // Bank 0 is the identity: given byte by byte over it, never as a whole.
    QTest::newRow("bank 0 is the identity")
        << "gear 1 bank0=00"
        << "line 1: bank0 needs LOCATION:BYTE,... in hex, locations 03-1A, not '00'";
    QTest::newRow("bank 0 byte outside the identity")
        << "gear 1 bank0=02:01"
        << "line 1: bank0 needs LOCATION:BYTE,... in hex, locations 03-1A, not '02:01'";
    QTest::newRow("device types not ascending")
        << "gear 1 type=8,6"
        << "line 1: type needs device types 0-255, ascending, not '8,6'";
    // Read in pairs this is 0F, then "..", then a single F with no second digit.
    QTest::newRow("bank with half a byte")
        << "gear 1 bank202=0F..F"
        << "line 1: bank202 needs two hex digits or '..' per location, not '0F..F'";
    // "+1" has the right length, and a number conversion that accepts a sign would take it as 1.
    // Both characters have to be hex digits.
    QTest::newRow("bank with a sign")
        << "gear 1 bank202=0F+1"
        << "line 1: bank202 needs two hex digits or '..' per location, not '0F+1'";
    QTest::newRow("emergency words on a gear that is not type 1")
        << "gear 1 type=6 battery=60"
        << "line 1: emergency words need type=1";
    QTest::newRow("rated beyond 510 minutes") << "gear 1 type=1 rated=600"
                                              << "line 1: rated needs a number 2-510, not '600'";
}

void TstSimInstallation::rejects()
{
    QFETCH(QString, text);
    QFETCH(QString, error);

    QString actual;
    // The result must be empty as well as the message set; a caller tells failure by the result.
    QVERIFY(!Installation::parse(text, &actual));
    QCOMPARE(actual, error);
}

void TstSimInstallation::defaultInstallation()
{
    // The built-in installation: the four ballasts (the LED one with energy and diagnostics
    // banks), colour gear at 4, two without a short address, all lamps off, and two emergency
    // units at 5 and 6, the second one's battery short of its rated duration.
    const Installation def = Installation::defaultInstallation();
    QCOMPARE(def.gear.size(), 9);
    Installation four = Installation::fourBallasts();
    QVERIFY(def.gear[2].energy && def.gear[2].diagnostics);
    // This gear differs from its plain counterpart by the extra banks, so it is copied over before
    // the comparison. The line below therefore really checks the other three, and gear 2 is
    // covered by the separate checks of its banks and type.
    four.gear[2] = def.gear[2];
    // Comparing the text covers in one step every setting that toText writes.
    QCOMPARE(Installation{def.gear.mid(0, 4)}.toText(), four.toText());
    QCOMPARE(def.gear[2].deviceType, 6);
    const GearConfig &colour = def.gear[4];
    QCOMPARE(colour.shortAddress, 4);
    QCOMPARE(colour.deviceType, 8);
    QCOMPARE(colour.groups, quint16(0));
    // The temperature is held in mirek, a million divided by kelvin: 4000 K is 250.
    QCOMPARE(kelvinFromMirek(colour.tc), 4000);
    // Mirek runs against kelvin, so the warmest limit has the larger number. 1000000 / 2700 =
    // 370.4 is kept as 370, and 1000000 / 6500 = 153.8 as 154.
    QCOMPARE(colour.tcPhysicalWarmest, 370); // 2700 K
    QCOMPARE(colour.tcPhysicalCoolest, 154); // 6500 K
    // 5 and 6 are positions in the list here, not short addresses; the gear with short addresses 5
    // and 6 follow at positions 7 and 8.
    for (int i = 5; i < 7; ++i) {
        QCOMPARE(def.gear[i].shortAddress, -1);
        QCOMPARE(def.gear[i].deviceType, 0);
        QCOMPARE(def.gear[i].initialLevel, 0);
    }
    QCOMPARE(def.gear[7].shortAddress, 5);
    QCOMPARE(def.gear[8].shortAddress, 6);
    for (int i = 7; i < 9; ++i) {
        QCOMPARE(def.gear[i].deviceType, 1);
        QCOMPARE(def.gear[i].emergency.ratedMinutes, 180);
    }
    QCOMPARE(def.gear[7].emergency.batteryMinutes, 0); // rated + 10 %
    QVERIFY(def.gear[8].emergency.batteryMinutes < 180);

    const Installation inst = Installation::fourBallasts();
    QCOMPARE(inst.gear.size(), 4);
    int inGroup0 = 0, inGroup1 = 0, led = 0;
    for (int i = 0; i < 4; ++i) {
        const GearConfig &g = inst.gear[i];
        QCOMPARE(g.shortAddress, i);
        QCOMPARE(g.initialLevel, 0);
        // Shifts the bit of the group down and adds it, so a gear that is in both groups counts in
        // both sums.
        inGroup0 += (g.groups >> 0) & 1;
        inGroup1 += (g.groups >> 1) & 1;
        led += g.deviceType == 6;
    }
    QCOMPARE(inGroup0, 2);
    QCOMPARE(inGroup1, 1);
    QCOMPARE(led, 1);
}

// The text has to be written just as toText writes it, since the comparison is exact: words in its
// order, with type and physmin spelled out even at their defaults. The kelvin values are chosen to
// survive rounding to whole mirek: 2703 becomes 370, and 1000000 / 370 rounds to 2703 again. A
// limit of 2700 would also become 370 and come back as 2703.
void TstSimInstallation::textRoundTrips()
{
    const QString text = QStringLiteral("gear 9 type=6 physmin=3 groups=2,7 scene1=0 scene15=99 "
                                        "level=50 lampfailure\nunaddressed type=0 physmin=85\n"
                                        "unaddressed type=0 physmin=1 random=00abcd noprogram\n"
                                        "gear 4 type=8 physmin=1 tc=5000 tcphysical=2000-8000 "
                                        "tclimits=2703-6494 autoactivate gtin=2000000000084 "
                                        "id=18446744073709551615 dali2\n"
                                        "unaddressed type=0 physmin=1 noversion id=7 "
                                        "firstedition\n"
                                        "gear 7 type=6,8 physmin=1 bank0=03:ff,0a:00\n"
                                        "gear 5 type=6 physmin=1 energy diagnostics "
                                        "ratedpower=25 wh=1200 hours=30 bank203=0F..FFFA00\n"
                                        "gear 6 type=1 physmin=1 rated=120 battery=30 charge=40 "
                                        "emergencylampfailure batteryfailure circuitfailure "
                                        "mainsfailure\n");
    const auto inst = Installation::parse(text);
    QVERIFY(inst);
    QCOMPARE(inst->toText(), text);
    // The built-in installation must be expressible in the line format: its text has to parse, and
    // writing the result must give the same text.
    QCOMPARE(Installation::parse(Installation::defaultInstallation().toText())->toText(),
             Installation::defaultInstallation().toText());
}

// No application object is created, so tests added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TstSimInstallation)
#include "tst_sim_installation.moc"
