/*
 * Tests the reading, writing and comparing of installation files against exact results, mostly
 * whole error messages. The helpers build a good file, spoil one key or repeat one, and the bytes
 * go through parseInstallation. Records built in memory go the other way through installationJson
 * and back, and then to real files, where targets, sizes and a failing write are tried. Last,
 * pairs of records go to gearDifferences. The test object holds no data of its own: rows come from
 * the _data slots and the disk tests each make a temporary folder. It needs a system with FIFOs,
 * /dev/full, /dev/zero and /proc.
 */
#include "bridge/bridgelink.h"
#include "installation/installationfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumenor;
using namespace lumenor::inst;

namespace {

// A record with a distinct value in nearly every field, so that two swapped fields show up in a
// comparison. The GTIN, identification number, colour and energy are left unset, and the tests of
// the written text count on their keys being absent.
GearRecord sampleGear(int address)
{
    GearRecord g;
    g.address = address;
    g.deviceType = 6;
    g.physicalMinimum = 85;
    g.maxLevel = 230;
    g.minLevel = 90;
    g.powerOnLevel = 180;
    g.systemFailureLevel = 254;
    g.fadeTime = 4;
    g.fadeRate = 9;
    // The fill must come before the single scenes are set, or it would wipe them.
    g.scenes.fill(NotInScene);
    g.scenes[0] = 200;
    // Level 0 is a real scene level and must stay distinct from NotInScene: it is written as 0,
    // the other as null.
    g.scenes[2] = 0;
    g.scenes[15] = 100;
    // Group n is bit n-1, so bit 0 is group 1 and bit 15 is group 16.
    g.groups = 0x8001; // groups 1 and 16
    return g;
}

// The good ballast of the format's own example, as a JSON object to spoil key by key.
QJsonObject goodGearObject(int address)
{
    QJsonArray scenes;
    scenes.append(200);
    // Starts at 1 because scene 1 is already there: with 15 nulls the list has the 16 entries the
    // parser demands.
    for (int k = 1; k < 16; ++k)
        scenes.append(QJsonValue::Null);
    return QJsonObject{{"address", address},
                       {"device_type", 0},
                       {"physical_minimum", 85},
                       {"max_level", 230},
                       {"min_level", 90},
                       {"power_on_level", 180},
                       {"system_failure_level", 254},
                       {"fade_time", 4},
                       {"fade_rate", 9},
                       {"scenes", scenes},
                       {"groups", QJsonArray{1, 16}}};
}

// Wraps the ballasts in a top level that is valid by itself, so an error in the result can come
// only from the gear list.
QByteArray fileWith(const QJsonArray &gear)
{
    const QJsonObject top{{"format", "lumenor-installation"},
                          {"version", 1},
                          {"saved", "2026-12-22T08:00:00+01:00"},
                          {"gear", gear}};
    return QJsonDocument(top).toJson();
}

// Spoils the second of two ballasts, so a message must point at address 7, or at gear entry 2 when
// the address itself is what is wrong. An Undefined value removes the key; any other value
// replaces it or adds it.
QByteArray fileWithSpoiled(const char *key, const QJsonValue &value)
{
    QJsonObject bad = goodGearObject(7);
    if (value.isUndefined())
        bad.remove(QLatin1String(key));
    else
        bad.insert(QLatin1String(key), value);
    return fileWith(QJsonArray{goodGearObject(2), bad});
}

// The good file with `extra` added to the second ballast's object right after `after` (as
// QJsonDocument writes it): a repeated key, which QJsonObject cannot build.
QByteArray withRepeated(const QByteArray &after, const QByteArray &extra)
{
    QByteArray text = fileWith(QJsonArray{goodGearObject(2), goodGearObject(7)});
    // The search starts at the second ballast's address. QJsonObject keeps its keys sorted, so
    // "address" is written first and the other keys of that ballast follow it. Without this start,
    // the match would be found in the first ballast, at address 2.
    const qsizetype at = text.indexOf(after, text.indexOf("\"address\": 7"));
    // If `after` is not found, the result is empty bytes. They parse as "illegal value at byte 0",
    // so the row fails instead of testing an unspoiled file.
    return at < 0 ? QByteArray() : text.insert(at + after.size(), ' ' + extra);
}

// Sets a limit on the size of any file this process writes, as a nearly full disk does:
// a write beyond it fails with EFBIG ("File too large") rather than killing the process.
class FileSizeLimit
{
public:
    // The signal is set to be ignored here, before the body lowers the limit. By default SIGXFSZ
    // ends the process, so the limit must not be in force while the default still holds.
    explicit FileSizeLimit(qint64 bytes) : m_previous(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limited = m_saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without special rights.
        limited.rlim_cur = static_cast<rlim_t>(bytes);
        // Kept for isSet(), because a constructor cannot return a failure and a test without the
        // limit would prove nothing.
        m_set = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    // Undoes the steps in reverse: the limit goes first, then the signal's handler. Since both are
    // process-wide, this has to happen also when a QVERIFY returns early from the test, which the
    // destructor takes care of.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_previous);
    }
    bool isSet() const { return m_set; }

private:
    void (*m_previous)(int);
    rlimit m_saved{};
    bool m_set = false;
};

// An unreadable or missing file gives a marker text instead of empty bytes, so a comparison can
// tell a lost file from one that was emptied.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
}

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data: such a slot runs first
// and fills the table, and the test of the same name then runs once per row.
class TestInstallationFile : public QObject
{
    Q_OBJECT
private slots:
    void badFiles_data();
    void badFiles();
    void goodFileWithUnknownKeys();
    void roundTrip();
    void writtenText();
    void failedWriteKeepsEarlierFile_data();
    void failedWriteKeepsEarlierFile();
    void refusedTargets_data();
    void refusedTargets();
    void refusedReads_data();
    void refusedReads();
    void differences_data();
    void differences();
};

// Each row is a whole file and the exact message expected. A message about a ballast starts with
// "gear entry N", counted from 1, as long as its address is not established, and with "address N"
// afterwards.
void TestInstallationFile::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    // One null short of the 16 scenes a ballast must have.
    QJsonArray fifteen;
    for (int k = 0; k < 15; ++k)
        fifteen.append(QJsonValue::Null);
    QJsonArray sceneOutOfRange = goodGearObject(7).value("scenes").toArray();
    // Index 4 is scene 5 in the message, as scenes are counted from 1. The value 256 is the first
    // above the range 0-255.
    sceneOutOfRange.replace(4, 256);

    // The text is 11 bytes long, so byte 11 is its end, where the value is expected.
    QTest::newRow("not JSON") << QByteArray("{\"format\": ")
                              << "not JSON (unterminated object at byte 11)";
    QTest::newRow("empty") << QByteArray() << "not JSON (illegal value at byte 0)";
    QTest::newRow("a list at the top")
        << QByteArray("[]") << "not an installation file: the top level is not an object";
    QTest::newRow("wrong format")
        << QByteArray(R"({"format": "something-else", "version": 1, "gear": []})")
        << R"("format" is "something-else", not "lumenor-installation")";
    QTest::newRow("no format") << QByteArray(R"({"version": 1, "gear": []})")
                               << R"(missing key "format")";
    QTest::newRow("version 2")
        << QByteArray(R"({"format": "lumenor-installation", "version": 2, "gear": []})")
        << R"("version" 2 is not supported (this program reads 1))";
    // The type counts as well as the value: the text "1" is refused, and the message keeps its
    // quotes to tell it from the number 1.
    QTest::newRow("version as text")
        << QByteArray(R"({"format": "lumenor-installation", "version": "1", "gear": []})")
        << R"("version" "1" is not supported (this program reads 1))";
    QTest::newRow("saved not a time")
        << QByteArray(R"({"format": "lumenor-installation", "version": 1, "saved": "Tuesday",)"
                      R"( "gear": []})")
        << R"("saved" "Tuesday" is not an ISO 8601 time)";
    QTest::newRow("no gear") << QByteArray(R"({"format": "lumenor-installation", "version": 1})")
                             << R"(missing key "gear")";
    QTest::newRow("gear entry not an object")
        << fileWith(QJsonArray{goodGearObject(2), 5}) << "gear entry 2: is 5, not an object";
    QTest::newRow("missing address") << fileWithSpoiled("address", QJsonValue::Undefined)
                                     << R"(gear entry 2: missing key "address")";
    // The address is a number but out of range, so it cannot serve to name the ballast and the
    // position in the list is given instead.
    QTest::newRow("address 64") << fileWithSpoiled("address", 64)
                                << R"(gear entry 2: "address" 64 is out of range 0-63)";
    QTest::newRow("level 300") << fileWithSpoiled("max_level", 300)
                               << R"(address 7: "max_level" 300 is out of range 0-255)";
    QTest::newRow("negative level") << fileWithSpoiled("power_on_level", -1)
                                    << R"(address 7: "power_on_level" -1 is out of range 0-255)";
    QTest::newRow("fraction") << fileWithSpoiled("min_level", 20.5)
                              << R"(address 7: "min_level" 20.5 is not a whole number)";
    QTest::newRow("level as text")
        << fileWithSpoiled("min_level", "20") << R"(address 7: "min_level" is "20", not a number)";
    QTest::newRow("fade 16") << fileWithSpoiled("fade_time", 16)
                             << R"(address 7: "fade_time" 16 is out of range 0-15)";
    QTest::newRow("missing key") << fileWithSpoiled("min_level", QJsonValue::Undefined)
                                 << R"(address 7: missing key "min_level")";
    QTest::newRow("missing device type") << fileWithSpoiled("device_type", QJsonValue::Undefined)
                                         << R"(address 7: missing key "device_type")";
    QTest::newRow("15 scenes") << fileWithSpoiled("scenes", fifteen)
                               << R"(address 7: "scenes" has 15 entries, not 16)";
    QTest::newRow("scene 256") << fileWithSpoiled("scenes", sceneOutOfRange)
                               << R"(address 7: "scenes" scene 5 256 is out of range 0-255)";
    QTest::newRow("scenes not a list")
        << fileWithSpoiled("scenes", 3) << R"(address 7: "scenes" is 3, not a list)";
    QTest::newRow("group 17") << fileWithSpoiled("groups", QJsonArray{1, 17})
                              << R"(address 7: "groups" group 17 is out of range 1-16)";
    QTest::newRow("group 0") << fileWithSpoiled("groups", QJsonArray{0})
                             << R"(address 7: "groups" group 0 is out of range 1-16)";
    QTest::newRow("group twice") << fileWithSpoiled("groups", QJsonArray{3, 3})
                                 << R"(address 7: "groups" lists group 3 twice)";
    // The number has to appear in the message with all its digits, not in exponent form.
    QTest::newRow("gtin as a number")
        << fileWithSpoiled("gtin", 2000000000008.0)
        << R"(address 7: "gtin" is 2000000000008, not a string of decimal digits)";
    QTest::newRow("gtin with a letter")
        << fileWithSpoiled("gtin", "200000000000X")
        << R"(address 7: "gtin" is "200000000000X", not a string of decimal digits)";
    QTest::newRow("gtin signed") << fileWithSpoiled("gtin", "+2000000000008")
                                 << R"(address 7: "gtin" is "+2000000000008", not a string of )"
                                    "decimal digits";
    QTest::newRow("gtin empty") << fileWithSpoiled("gtin", "")
                                << R"(address 7: "gtin" is "", not a string of decimal digits)";
    // This value is too long and also too large for 48 bits. The message expected is the one about
    // the digits, so the length has to be checked first.
    QTest::newRow("gtin of 16 digits")
        << fileWithSpoiled("gtin", "1000000000000000")
        << R"(address 7: "gtin" "1000000000000000" has more than 15 digits)";
    // This is 2^48, one more than 48 bits can hold. With 15 digits it passes the length check and
    // reaches the check of the value.
    QTest::newRow("gtin beyond 48 bits")
        << fileWithSpoiled("gtin", "281474976710656")
        << R"(address 7: "gtin" "281474976710656" does not fit in 48 bits)";
    // This is 2^64, one above the largest 64-bit number. Its 20 digits are allowed, so only the
    // check for overflow can refuse it.
    QTest::newRow("identification number beyond 64 bits")
        << fileWithSpoiled("identification_number", "18446744073709551616")
        << R"(address 7: "identification_number" "18446744073709551616" does not fit in 64 bits)";
    // The value is just 1, yet the text is refused: leading zeros count towards the 20 digits.
    QTest::newRow("identification number of 21 digits, small")
        << fileWithSpoiled("identification_number", "000000000000000000001")
        << R"(address 7: "identification_number" "000000000000000000001" has more than 20 digits)";
    // A key that is present with false is an error, not the same as a key left out.
    QTest::newRow("identification number false")
        << fileWithSpoiled("identification_number", false)
        << R"(address 7: "identification_number" is false, not a string of decimal digits)";
    QTest::newRow("energy as text")
        << fileWithSpoiled("energy_kwh", "51.2")
        << R"(address 7: "energy_kwh" is "51.2", not a number of kWh 0 or more)";
    QTest::newRow("energy below 0")
        << fileWithSpoiled("energy_kwh", -0.5)
        << R"(address 7: "energy_kwh" is -0.5, not a number of kWh 0 or more)";
    QTest::newRow("colour not an object")
        << fileWithSpoiled("colour", "warm white")
        << R"(address 7: "colour" is "warm white", not an object)";
    QTest::newRow("colour without its coolest limit")
        << fileWithSpoiled("colour", QJsonObject{{"warmest_kelvin", 2700}})
        << R"(address 7: "colour" missing key "coolest_kelvin")";
    // Mirek is 1000000 divided by kelvin. 15 K gives 66667, more than the 65535 that 16 bits hold,
    // while 16 K gives 62500 and fits, hence the lower bound of 16.
    QTest::newRow("colour limit beyond 16 bits of mirek")
        << fileWithSpoiled("colour", QJsonObject{{"warmest_kelvin", 15}, {"coolest_kelvin", 6500}})
        << R"(address 7: "colour" "warmest_kelvin" 15 is out of range 16-1000000)";
    QTest::newRow("colour limit as text")
        << fileWithSpoiled("colour",
                           QJsonObject{{"warmest_kelvin", 2700}, {"coolest_kelvin", "6500"}})
        << R"(address 7: "colour" "coolest_kelvin" is "6500", not a number)";
    // Both limits are in range here and only their order is wrong. Equal limits are accepted, as
    // roundTrip() shows with 2703 and 2703.
    QTest::newRow("colour limits crossed")
        << fileWithSpoiled("colour",
                           QJsonObject{{"warmest_kelvin", 6500}, {"coolest_kelvin", 2700}})
        << R"(address 7: "colour" "warmest_kelvin" 6500 is above "coolest_kelvin" 2700)";
    // Repeated keys must be found inside nested objects too, and the message names the path: the
    // ballast, then "colour", then the key.
    QTest::newRow("colour limit given twice")
        << withRepeated(R"("max_level": 230,)",
                        R"("colour": {"warmest_kelvin": 2700, "coolest_kelvin": 6500,)"
                        R"( "warmest_kelvin": 3000},)")
        << R"(address 7: "colour" "warmest_kelvin" is given twice)";
    // The two entries with address 2 are not neighbours, so comparing each with the one before it
    // would miss them. The message gives both positions, counted from 1.
    QTest::newRow("duplicate address")
        << fileWith(QJsonArray{goodGearObject(2), goodGearObject(7), goodGearObject(2)})
        << "address 2: listed twice (gear entries 1 and 3)";

    // A key given twice: QJsonDocument would keep one value without a word.
    QTest::newRow("top-level key twice")
        << QByteArray(R"({"format": "lumenor-installation", "version": 1, "version": 2,)"
                      R"( "gear": []})")
        << R"("version" is given twice)";
    QTest::newRow("gear key twice") << withRepeated(R"("max_level": 230,)", R"("max_level": 20,)")
                                    << R"(address 7: "max_level" is given twice)";
    QTest::newRow("gear key twice, once escaped")
        << withRepeated(R"("fade_rate": 9,)", R"("f\u0061de_rate": 3,)")
        << R"(address 7: "fade_rate" is given twice)";
    // With 7 and 9 both given, neither can name the ballast, so the message falls back to the
    // entry's position.
    QTest::newRow("address twice") << withRepeated(R"("address": 7,)", R"("address": 9,)")
                                   << R"(gear entry 2: "address" is given twice)";
    // A key the parser does not know still may not be repeated. The first value holds a closing
    // brace inside a string, which must not be taken for the end of the object.
    QTest::newRow("unknown key twice")
        << withRepeated(R"("max_level": 230,)", R"("note": {"a": [1, "}"]}, "note": "b",)")
        << R"(address 7: "note" is given twice)";
}

void TestInstallationFile::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const ReadResult result = parseInstallation(bytes);
    QVERIFY(!result.ok());
    // The whole text is compared, so a change of wording in the parser needs the same change in
    // the rows.
    QCOMPARE(result.error, message);
}

void TestInstallationFile::goodFileWithUnknownKeys()
{
    QJsonObject gear = goodGearObject(7);
    gear.insert("label", "north corridor"); // a later version may add keys
    gear.insert("colour", QJsonObject{{"warmest_kelvin", 2700},
                                      {"coolest_kelvin", 6500},
                                      {"step_kelvin", 100}}); // and keys of its own
    QJsonObject top{{"format", "lumenor-installation"},
                    {"version", 1},
                    {"saved", "2026-12-22T08:00:00+01:00"},
                    {"site", "floor 3"},
                    {"gear", QJsonArray{gear}}};
    const ReadResult result = parseInstallation(QJsonDocument(top).toJson());
    QVERIFY2(result.ok(), qPrintable(result.error));
    // 08:00 at an offset of +01:00 is 07:00 UTC. QDateTime compares moments in time, so the
    // differing offsets do not matter.
    QCOMPARE(result.installation.saved, QDateTime(QDate(2026, 12, 22), QTime(7, 0), Qt::UTC));
    QCOMPARE(result.installation.gear.size(), 1);
    const GearRecord &g = result.installation.gear.first();
    QCOMPARE(g.address, 7);
    QCOMPARE(g.physicalMinimum, 85);
    QCOMPARE(g.maxLevel, 230);
    QCOMPARE(g.minLevel, 90);
    QCOMPARE(g.powerOnLevel, 180);
    QCOMPARE(g.systemFailureLevel, 254);
    QCOMPARE(g.fadeTime, 4);
    QCOMPARE(g.fadeRate, 9);
    QCOMPARE(g.scenes[0], 200);
    QCOMPARE(g.scenes[1], NotInScene);
    // The list [1, 16] in the file becomes bits 0 and 15.
    QCOMPARE(g.groups, 0x8001);
    QVERIFY(g.inGroup(1) && g.inGroup(16) && !g.inGroup(2));

    // A file of an earlier backup: who the ballast was is not known.
    QVERIFY(!g.gtin && !g.identificationNumber);
    QVERIFY(g.colour == (ColourLimits{2700, 6500}));

    // Nor its colour, for a file without it.
    gear.remove("colour");
    // The array holds its own copy of the ballast, so removing the key from `gear` takes effect
    // only when the list is put in again.
    top.insert("gear", QJsonArray{gear});
    const ReadResult plain = parseInstallation(QJsonDocument(top).toJson());
    QVERIFY2(plain.ok(), qPrintable(plain.error));
    QVERIFY(!plain.installation.gear.first().colour);

    // Without "saved" the file is still good.
    top.remove("saved");
    QVERIFY(parseInstallation(QJsonDocument(top).toJson()).ok());
}

void TestInstallationFile::roundTrip()
{
    Installation original;
    original.saved = QDateTime(QDate(2026, 12, 22), QTime(8, 30, 5), Qt::OffsetFromUTC, 3600);
    // Deliberately out of address order, since the writer sorts them. The indexes compared below
    // differ for that reason.
    original.gear = {sampleGear(40), sampleGear(0), sampleGear(63)};
    // Every digit of the largest numbers, and a GTIN-12 with the leading zero of its label.
    original.gear[0].gtin = 99999999999999ull;
    // The largest 64-bit number. A JSON number read as a double would round it, which is why the
    // file holds these numbers as strings.
    original.gear[0].identificationNumber = 18446744073709551615ull;
    original.gear[2].gtin = 36000291452ull;
    // The smallest whole number a double cannot hold: by way of a double it would come back as
    // 9007199254740992.
    original.gear[2].identificationNumber = 9007199254740993ull; // 2^53 + 1
    original.gear[1].groups = 0;
    original.gear[1].scenes.fill(NotInScene);
    original.gear[2].groups = 0xFFFF;
    // In all 16 scenes at level 0, the counterpart of the ballast above, which is in none. Mixing
    // up 0 and null would break one of the two.
    original.gear[2].scenes.fill(0);
    // Limits at the ends of what a file takes, and one a single kelvin wide.
    original.gear[0].colour = ColourLimits{LowestKelvin, HighestKelvin};
    original.gear[2].colour = ColourLimits{2703, 2703};
    // The energy counter at backup time, as its decimals were read.
    original.gear[0].energyKwh = 51.2345;
    // A reading of 0 is still a reading and must come back as one, not as a missing value.
    original.gear[2].energyKwh = 0.0;

    const QByteArray text = installationJson(original);
    const ReadResult read = parseInstallation(text);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.installation.saved, original.saved);
    // Written in address order.
    QCOMPARE(read.installation.gear.size(), 3);
    // Read back in the order 0, 40, 63, which are the originals at index 1, 0 and 2.
    QCOMPARE(read.installation.gear[0], original.gear[1]);
    QCOMPARE(read.installation.gear[1], original.gear[0]);
    QCOMPARE(read.installation.gear[2], original.gear[2]);
    // The 11 digits of the value are padded with zeros to 13.
    QVERIFY(text.contains(R"("gtin": "0036000291452")"));
    QVERIFY(text.contains(R"("identification_number": "18446744073709551615")"));
    QVERIFY(text.contains(R"("colour": {"warmest_kelvin": 2703, "coolest_kelvin": 2703})"));
    QVERIFY(text.contains(R"("energy_kwh": 51.2345)"));
    // A ballast without a reading gets no key at all, rather than a null or a 0.
    QVERIFY(!installationJson(Installation{{}, {sampleGear(1)}}).contains("energy_kwh"));
    // And the text itself survives a read and a write unchanged.
    QCOMPARE(installationJson(read.installation), text);
}

void TestInstallationFile::writtenText()
{
    // The documented layout: keys in their order, a ballast's scenes and groups on one line,
    // the time with its offset, null for "not in the scene".
    Installation one;
    one.saved = QDateTime(QDate(2026, 12, 22), QTime(8, 30, 5), Qt::OffsetFromUTC, 3600);
    one.gear = {sampleGear(9), sampleGear(2)};
    // Index 0 is address 9, which is written second, so the empty list of groups is expected in
    // the last ballast of the text.
    one.gear[0].groups = 0;
    QCOMPARE(QString::fromUtf8(installationJson(one)), QString(R"({
    "format": "lumenor-installation",
    "version": 1,
    "saved": "2026-12-22T08:30:05+01:00",
    "gear": [
        {
            "address": 2,
            "device_type": 6,
            "physical_minimum": 85,
            "max_level": 230,
            "min_level": 90,
            "power_on_level": 180,
            "system_failure_level": 254,
            "fade_time": 4,
            "fade_rate": 9,
            "scenes": [200, null, 0, null, null, null, null, null, null, null, null, null, null, null, null, 100],
            "groups": [1, 16]
        },
        {
            "address": 9,
            "device_type": 6,
            "physical_minimum": 85,
            "max_level": 230,
            "min_level": 90,
            "power_on_level": 180,
            "system_failure_level": 254,
            "fade_time": 4,
            "fade_rate": 9,
            "scenes": [200, null, 0, null, null, null, null, null, null, null, null, null, null, null, null, 100],
            "groups": []
        }
    ]
}
)"));

    // With no time set, the "saved" key is left out. The empty list stays on one line, and the
    // result must still be a file the parser accepts.
    Installation none;
    QCOMPARE(QString::fromUtf8(installationJson(none)),
             QString("{\n    \"format\": \"lumenor-installation\",\n    \"version\": 1,\n"
                     "    \"gear\": []\n}\n"));
    QVERIFY(parseInstallation(installationJson(none)).ok());
}

void TestInstallationFile::failedWriteKeepsEarlierFile_data()
{
    QTest::addColumn<int>("ballasts");
    // A file this small sits in Qt's write buffer until the end; the fault once was an empty
    // file renamed over the earlier one when only the last flush failed.
    QTest::newRow("one ballast") << 1;
    // All addresses from 0 to 63, for a text many times longer than the limit the test sets.
    QTest::newRow("every address") << 64;
}

void TestInstallationFile::failedWriteKeepsEarlierFile()
{
    QFETCH(int, ballasts);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("floor3.json");

    Installation earlier;
    earlier.gear = {sampleGear(1)};
    earlier.gear[0].minLevel = 1;
    QString error;
    QVERIFY2(writeInstallationFile(path, earlier, &error), qPrintable(error));
    const QByteArray before = contents(path);
    QCOMPARE(before, installationJson(earlier));

    Installation next;
    for (int address = 0; address < ballasts; ++address)
        next.gear.append(sampleGear(address));
    // Declared outside the block so that the result is checked only after the limit is lifted.
    bool written = false;
    {
        // As a disk with room for part of the new file only.
        const FileSizeLimit limit(before.size() / 2);
        QVERIFY(limit.isSet());
        written = writeInstallationFile(path, next, &error);
    }
    QVERIFY(!written);
    // The reason has to be the system's own text for EFBIG, which shows that the limit caused the
    // failure and not something else.
    QCOMPARE(error, QStringLiteral("cannot be written (%1)").arg(qt_error_string(EFBIG)));
    QCOMPARE(contents(path), before);
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"floor3.json"});

    // Room again: the same writer's way succeeds.
    QVERIFY2(writeInstallationFile(path, next, &error), qPrintable(error));
    QCOMPARE(contents(path), installationJson(next));
}

// An empty reason means that the system's wording is not fixed, and the test then checks only the
// form of the message.
void TestInstallationFile::refusedTargets_data()
{
    QTest::addColumn<QString>("name"); // in the test's folder, or an absolute path
    QTest::addColumn<QString>("reason");
    QTest::newRow("a device") << "/dev/full"
                              << "it is a device, not a regular file";
    QTest::newRow("a FIFO") << "pipe.json"
                            << "it is a FIFO, not a regular file";
    QTest::newRow("a folder") << "folder"
                              << "it is a folder";
    QTest::newRow("a missing folder") << "missing/floor3.json"
                                      << "its folder does not exist";
    QTest::newRow("a folder without write permission")
        << "locked/floor3.json" << qt_error_string(EACCES);
    // Takes no new file, not even from root; the system's reason depends on who asks.
    QTest::newRow("a kernel file system") << "/proc/floor3.json" << QString();
}

void TestInstallationFile::refusedTargets()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    // Root is not held back by permission bits, so the open would succeed and the row would fail
    // for no fault of the writer.
    if (name.startsWith("locked") && geteuid() == 0)
        QSKIP("root may write into a folder without write permission");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir(dir.path()).mkdir("folder");
    QDir(dir.path()).mkdir("locked");
    // Read and execute let the folder be entered and listed, but without write permission no file
    // can be created in it.
    QVERIFY(QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner));
    QCOMPARE(mkfifo(QFile::encodeName(dir.filePath("pipe.json")).constData(), 0600), 0);
    // An absolute name such as /dev/full comes back unchanged; any other is placed in the
    // temporary folder.
    const QString path = QDir(dir.path()).absoluteFilePath(name);
    // Taken once the setup is complete, for comparison at the end. QDir::System is needed for the
    // FIFO to be listed.
    const QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System);

    // Refused when it is opened, before a backup would read the bus.
    InstallationWriter writer(path);
    QString error;
    QVERIFY(!writer.open(&error));
    // "Unknown error" is the text for a number the system does not know, so its absence shows that
    // a real error code was passed on.
    if (reason.isEmpty())
        QVERIFY2(error.startsWith("cannot be written (") && !error.contains("Unknown error"),
                 qPrintable(error));
    else
        QCOMPARE(error, QStringLiteral("cannot be written (%1)").arg(reason));
    Installation one;
    one.gear = {sampleGear(1)};
    // A writer that could not be opened must refuse to commit as well, and the single-call
    // function must refuse the same path.
    QVERIFY(!writer.commit(one, &error));
    QVERIFY(!writeInstallationFile(path, one, &error));

    // Nothing replaced, nothing left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System), entries);
    QVERIFY(QFileInfo(dir.filePath("pipe.json")).exists() &&
            !QFileInfo(dir.filePath("pipe.json")).isFile());
    // A writer that renames a finished file over its target would turn the device into a regular
    // file, so its kind is checked, not just that it exists.
    QVERIFY(QFileInfo("/dev/full").exists() && !QFileInfo("/dev/full").isFile());
    QFile::setPermissions(dir.filePath("locked"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestInstallationFile::refusedReads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("an endless device") << "/dev/zero"
                                       << "cannot be read (it is a device, not a regular file)";
    // Opening it would wait for a writer for ever.
    QTest::newRow("a FIFO") << "pipe.json"
                            << "cannot be read (it is a FIFO, not a regular file)";
    QTest::newRow("a folder") << "folder"
                              << "cannot be read (it is a folder)";
    QTest::newRow("17 MiB") << "large.json"
                            << "cannot be read (it is 17.0 MiB, larger than an installation file "
                               "can be: 16 MiB)";
    // The size is rounded to one decimal, so a single byte over the limit still shows as 16.0 MiB.
    QTest::newRow("one byte too many")
        << "limit+1.json"
        << "cannot be read (it is 16.0 MiB, larger than an installation file can be: 16 MiB)";
    // At the limit it is read, and what is in it decides.
    QTest::newRow("at the limit") << "limit.json"
                                  << "not JSON (illegal value at byte 1)";
    QTest::newRow("missing") << "absent.json"
                             << "cannot be read (No such file or directory)";
}

void TestInstallationFile::refusedReads()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir(dir.path()).mkdir("folder");
    QCOMPARE(mkfifo(QFile::encodeName(dir.filePath("pipe.json")).constData(), 0600), 0);
    // Sparse: the size is what counts, not the blocks on disk.
    for (const auto &[file, size] :
         {std::pair{"large.json", qint64(17) << 20}, std::pair{"limit+1.json", MaxFileBytes + 1},
          std::pair{"limit.json", MaxFileBytes}}) {
        // resize() extends the empty file with zero bytes. The one exactly at the limit therefore
        // passes the size check and is refused as not being JSON.
        QFile f(dir.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(size));
    }
    const ReadResult result = readInstallationFile(QDir(dir.path()).absoluteFilePath(name));
    QVERIFY(!result.ok());
    QCOMPARE(result.error, message);
}

// Each row starts again from a copy of the file's record and changes the bus side, so the expected
// lines show just what was changed. `everything` chooses between the comparison for verify (true)
// and the one for restore (false).
void TestInstallationFile::differences_data()
{
    QTest::addColumn<GearRecord>("bus");
    QTest::addColumn<GearRecord>("file");
    QTest::addColumn<bool>("everything");
    QTest::addColumn<QStringList>("lines");

    const GearRecord file = sampleGear(7);
    GearRecord g = file;
    QTest::newRow("equal") << g << file << true << QStringList{};

    g = file;
    g.minLevel = 1;
    QTest::newRow("min level") << g << file << false
                               << QStringList{"address 7: min_level 1, file 90"};

    g = file;
    g.deviceType = 0;
    g.physicalMinimum = 1;
    // The same two records give no lines here and two in the next row: device type and physical
    // minimum are compared only when everything is.
    QTest::newRow("kind ignored by restore") << g << file << false << QStringList{};
    QTest::newRow("kind seen by verify") << g << file << true
                                         << QStringList{"address 7: device_type 0, file 6",
                                                        "address 7: physical_minimum 1, file 85"};

    g = file;
    g.fadeRate = ReplyNone;
    g.scenes[1] = 50;
    g.scenes[0] = NotInScene;
    // Bits 0 and 1, shown as groups [1, 2]. In the same way scenes[0] is "scene 1" in the lines,
    // and a query that got no reply is shown in words, not as its number.
    g.groups = 0x0003;
    QTest::newRow("several") << g << file << false
                             << QStringList{"address 7: fade_rate no answer, file 9",
                                            "address 7: scene 1 null, file 200",
                                            "address 7: scene 2 50, file null",
                                            "address 7: groups [1, 2], file [1, 16]"};

    // The colour where the file has it, as the gear hold it: 2703 K read back is the 2700 K
    // (370 mirek) a file written by hand says.
    GearRecord tcFile = file;
    tcFile.colour = ColourLimits{2700, 6500};
    g = tcFile;
    // 1000000 / 2703 and 1000000 / 2700 both round to 370 mirek, and 6494 K and 6500 K both to
    // 154, so no line is expected although the kelvin values differ.
    g.colour = ColourLimits{2703, 6494};
    QTest::newRow("colour the same in mirek") << g << tcFile << false << QStringList{};
    // The limits are judged one by one: the failed query for one does not hide the difference in
    // the other.
    g.colour = ColourLimits{3000, ReplyNone};
    QTest::newRow("colour differs")
        << g << tcFile << false
        << QStringList{"address 7: colour warmest_kelvin 3000, file 2700",
                       "address 7: colour coolest_kelvin no answer, file 6500"};
    // With no colour at all on the bus there is one line for both limits, not one for each.
    g.colour.reset();
    QTest::newRow("colour not there")
        << g << tcFile << true << QStringList{"address 7: colour none, file 2700-6500 K"};
    // The file's record has no colour, so there is nothing to compare with and no line comes out,
    // even when everything is compared.
    g.colour = ColourLimits{3000, 6000};
    QTest::newRow("colour the file does not have") << g << file << true << QStringList{};

    g = file;
    // This value marks a failed query and must be recognised before the groups are read as bits,
    // or it would be listed as a set of groups.
    g.groups = ReplyInvalid;
    g.maxLevel = PortFailure;
    QTest::newRow("failed queries") << g << file << false
                                    << QStringList{"address 7: max_level port failure, file 230",
                                                   "address 7: groups invalid, file [1, 16]"};
}

void TestInstallationFile::differences()
{
    QFETCH(GearRecord, bus);
    QFETCH(GearRecord, file);
    QFETCH(bool, everything);
    QFETCH(QStringList, lines);
    // The order of the lines counts as well as their text, since whole lists are compared.
    QCOMPARE(gearDifferences(bus, file, everything ? Compare::Everything : Compare::Written),
             lines);
    QCOMPARE(absentLine(40), QString("address 40: absent"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestInstallationFile)
#include "tst_installation_file.moc"
