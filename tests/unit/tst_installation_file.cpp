#include "bridge/bridgelink.h"
#include "installation/installationfile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace lumenor;
using namespace lumenor::inst;

namespace {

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
    g.scenes.fill(NotInScene);
    g.scenes[0] = 200;
    g.scenes[2] = 0;
    g.scenes[15] = 100;
    g.groups = 0x8001; // groups 1 and 16
    return g;
}

// The good ballast of the format's own example, as a JSON object to spoil key by key.
QJsonObject goodGearObject(int address)
{
    QJsonArray scenes;
    scenes.append(200);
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

QByteArray fileWith(const QJsonArray &gear)
{
    const QJsonObject top{{"format", "lumenor-installation"},
                          {"version", 1},
                          {"saved", "2026-12-22T08:00:00+01:00"},
                          {"gear", gear}};
    return QJsonDocument(top).toJson();
}

QByteArray fileWithSpoiled(const char *key, const QJsonValue &value)
{
    QJsonObject bad = goodGearObject(7);
    if (value.isUndefined())
        bad.remove(QLatin1String(key));
    else
        bad.insert(QLatin1String(key), value);
    return fileWith(QJsonArray{goodGearObject(2), bad});
}

} // namespace

class TestInstallationFile : public QObject
{
    Q_OBJECT
private slots:
    void badFiles_data();
    void badFiles();
    void goodFileWithUnknownKeys();
    void roundTrip();
    void writtenText();
    void failedWriteKeepsEarlierFile();
    void differences_data();
    void differences();
};

void TestInstallationFile::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    QJsonArray fifteen;
    for (int k = 0; k < 15; ++k)
        fifteen.append(QJsonValue::Null);
    QJsonArray sceneOutOfRange = goodGearObject(7).value("scenes").toArray();
    sceneOutOfRange.replace(4, 256);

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
    QTest::newRow("duplicate address")
        << fileWith(QJsonArray{goodGearObject(2), goodGearObject(7), goodGearObject(2)})
        << "address 2: listed twice (gear entries 1 and 3)";
}

void TestInstallationFile::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const ReadResult result = parseInstallation(bytes);
    QVERIFY(!result.ok());
    QCOMPARE(result.error, message);
}

void TestInstallationFile::goodFileWithUnknownKeys()
{
    QJsonObject gear = goodGearObject(7);
    gear.insert("colour", "warm white"); // a later version may add keys
    QJsonObject top{{"format", "lumenor-installation"},
                    {"version", 1},
                    {"saved", "2026-12-22T08:00:00+01:00"},
                    {"site", "floor 3"},
                    {"gear", QJsonArray{gear}}};
    const ReadResult result = parseInstallation(QJsonDocument(top).toJson());
    QVERIFY2(result.ok(), qPrintable(result.error));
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
    QCOMPARE(g.groups, 0x8001);
    QVERIFY(g.inGroup(1) && g.inGroup(16) && !g.inGroup(2));

    // Without "saved" the file is still good.
    top.remove("saved");
    QVERIFY(parseInstallation(QJsonDocument(top).toJson()).ok());
}

void TestInstallationFile::roundTrip()
{
    Installation original;
    original.saved = QDateTime(QDate(2026, 12, 22), QTime(8, 30, 5), Qt::OffsetFromUTC, 3600);
    original.gear = {sampleGear(40), sampleGear(0), sampleGear(63)};
    original.gear[1].groups = 0;
    original.gear[1].scenes.fill(NotInScene);
    original.gear[2].groups = 0xFFFF;
    original.gear[2].scenes.fill(0);

    const QByteArray text = installationJson(original);
    const ReadResult read = parseInstallation(text);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.installation.saved, original.saved);
    // Written in address order.
    QCOMPARE(read.installation.gear.size(), 3);
    QCOMPARE(read.installation.gear[0], original.gear[1]);
    QCOMPARE(read.installation.gear[1], original.gear[0]);
    QCOMPARE(read.installation.gear[2], original.gear[2]);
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

    Installation none;
    QCOMPARE(QString::fromUtf8(installationJson(none)),
             QString("{\n    \"format\": \"lumenor-installation\",\n    \"version\": 1,\n"
                     "    \"gear\": []\n}\n"));
    QVERIFY(parseInstallation(installationJson(none)).ok());
}

void TestInstallationFile::failedWriteKeepsEarlierFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("floor3.json");

    Installation earlier;
    earlier.gear = {sampleGear(1)};
    QString error;
    QVERIFY2(writeInstallationFile(path, earlier, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    QCOMPARE(before, installationJson(earlier));

    // A file size limit makes the write fail part way through, like a full disk.
    Installation bigger;
    for (int address = 0; address < 64; ++address)
        bigger.gear.append(sampleGear(address));
    QVERIFY(installationJson(bigger).size() > 4 * before.size());
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(2 * before.size());
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = writeInstallationFile(path, bigger, &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    QVERIFY(!written);
    QVERIFY(error.startsWith("cannot be written"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"floor3.json"});

    // A folder that does not exist is a failure too, not a crash.
    QVERIFY(!writeInstallationFile(dir.filePath("missing/floor3.json"), earlier, &error));
    QVERIFY(error.startsWith("cannot be written"));
}

void TestInstallationFile::differences_data()
{
    QTest::addColumn<GearRecord>("bus");
    QTest::addColumn<bool>("everything");
    QTest::addColumn<QStringList>("lines");

    const GearRecord file = sampleGear(7);
    GearRecord g = file;
    QTest::newRow("equal") << g << true << QStringList{};

    g = file;
    g.minLevel = 1;
    QTest::newRow("min level") << g << false << QStringList{"address 7: min_level 1, file 90"};

    g = file;
    g.deviceType = 0;
    g.physicalMinimum = 1;
    QTest::newRow("kind ignored by restore") << g << false << QStringList{};
    QTest::newRow("kind seen by verify") << g << true
                                         << QStringList{"address 7: device_type 0, file 6",
                                                        "address 7: physical_minimum 1, file 85"};

    g = file;
    g.fadeRate = ReplyNone;
    g.scenes[1] = 50;
    g.scenes[0] = NotInScene;
    g.groups = 0x0003;
    QTest::newRow("several") << g << false
                             << QStringList{"address 7: fade_rate no answer, file 9",
                                            "address 7: scene 1 null, file 200",
                                            "address 7: scene 2 50, file null",
                                            "address 7: groups [1, 2], file [1, 16]"};

    g = file;
    g.groups = ReplyInvalid;
    g.maxLevel = PortFailure;
    QTest::newRow("failed queries") << g << false
                                    << QStringList{"address 7: max_level port failure, file 230",
                                                   "address 7: groups invalid, file [1, 16]"};
}

void TestInstallationFile::differences()
{
    QFETCH(GearRecord, bus);
    QFETCH(bool, everything);
    QFETCH(QStringList, lines);
    QCOMPARE(
        gearDifferences(bus, sampleGear(7), everything ? Compare::Everything : Compare::Written),
        lines);
    QCOMPARE(absentLine(40), QString("address 40: absent"));
}

QTEST_GUILESS_MAIN(TestInstallationFile)
#include "tst_installation_file.moc"
