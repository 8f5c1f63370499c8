// lumenorctl as a user runs it, against the simulated bridge on a pseudo-terminal: the frames
// of send and query for each kind of target, the scan's table and JSON and what it costs on
// the wire, the trace, bad words that never reach the port, and one run each of backup,
// verify and restore (their tables run in-process: tst_installation_ctl).

#include "ctl_fixture.h"
#include "sim/simulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenor;
using e2e::Run;

namespace {

// Gear at 0, 5, 17 and 63: 0 is LED gear in groups 1 and 2, 5 is lit, 17 has a failed lamp.
sim::Installation installation()
{
    // Fields left alone keep the defaults of GearConfig, which the scan table below shows as level
    // 0, minimum 1 and maximum 254. Addresses 0 and 63 are the two ends of the short address
    // range.
    sim::Installation inst;
    sim::GearConfig g0;
    g0.shortAddress = 0;
    g0.deviceType = 6;
    // Bit 0 is group 1, so 0x0003 is printed as 1,2, and the 0x8000 of gear 5 is printed as 16.
    g0.groups = 0x0003;
    sim::GearConfig g5;
    g5.shortAddress = 5;
    g5.physicalMin = 85;
    g5.initialLevel = 200;
    g5.groups = 0x8000;
    sim::GearConfig g17;
    g17.shortAddress = 17;
    g17.lampFailure = true;
    sim::GearConfig g63;
    g63.shortAddress = 63;
    g63.physicalMin = 40;
    inst.gear = {g0, g5, g17, g63};
    return inst;
}

QByteArray bytes(std::initializer_list<int> values)
{
    // Each value becomes one byte, also above 127. Where char is signed such a byte reads back
    // negative, so code that compares single bytes casts them to quint8 first.
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

} // namespace

// Each test runs the program as a process of its own against the one simulator that lives as long
// as the class. Changes to the gear therefore carry over from slot to slot, and the order of
// declaration matters: the scans expect the initial levels, which sendFrames() alters.
class TestCtlE2E : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    // Before the commands that change the gear's levels.
    void status();
    void scanTable();
    void scanJson();
    void trace();
    void queryAnswers_data();
    void queryAnswers();
    void sendFrames_data();
    void sendFrames();
    void badWordsSendNothing_data();
    void badWordsSendNothing();
    void portThatCannotBeOpened();
    void simulate();
    void backupVerifyRestore();

private:
    Run ctl(const QStringList &arguments, bool withPort = true);
    QVector<QByteArray> frames() const;

    sim::Simulator m_sim{installation()};
};

void TestCtlE2E::initTestCase()
{
    QString error;
    QVERIFY2(m_sim.start(&error), qPrintable(error));
}

void TestCtlE2E::init()
{
    // Qt Test calls init() before each test function and each data row, so every row counts only
    // its own frames. The records are cleared, not the state of the gear.
    m_sim.clearRecords();
}

Run TestCtlE2E::ctl(const QStringList &arguments, bool withPort)
{
    // Without withPort the path is empty, and the arguments have to name the port themselves with
    // --port or --simulate.
    return e2e::ctl(withPort ? m_sim.slavePath() : QString(), arguments, 60000);
}

QVector<QByteArray> TestCtlE2E::frames() const
{
    QVector<QByteArray> out;
    // Frames that were cut short are left out, so the comparisons see whole frames. The test of
    // bad words asks the simulator directly, because there even part of a frame would be wrong.
    for (const sim::FrameRecord &f : m_sim.frames())
        if (f.complete)
            out << f.bytes;
    return out;
}

void TestCtlE2E::sendFrames_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("busFrames"); // what the bridge put on the bus

    // The second byte is the address. Short address 5 gives 5 * 2 + 1 = 0x0B, and group 2 gives
    // 0x81 + 2 * (2 - 1) = 0x83, because groups are counted from 1 on the command line and from 0
    // on the bus. Likewise scene:3 is command 16 + 2 = 18.
    QTest::newRow("short address") << QStringList{"send", "5", "off"} << bytes({16, 0x0B, 0}) << 1;
    QTest::newRow("group") << QStringList{"send", "group:2", "max"} << bytes({16, 0x83, 5}) << 1;
    QTest::newRow("broadcast") << QStringList{"send", "all", "scene:3"} << bytes({16, 0xFF, 18})
                               << 1;
    // The lowest bit of the address byte is clear when a level follows instead of a command: group
    // 16 is 0x80 + 2 * 15 = 0x9E, where a command would have 0x9F.
    QTest::newRow("arc power") << QStringList{"send", "group:16", "arc:170"}
                               << bytes({16, 0x9E, 170}) << 1;
    // DALI gear acts on a configuration command only when it receives it twice. The program sends
    // one frame with 17 in front, and the bridge puts two on the bus.
    QTest::newRow("configuration command")
        << QStringList{"send", "63", "cmd:46"} << bytes({17, 0x7F, 46}) << 2;
}

void TestCtlE2E::sendFrames()
{
    QFETCH(QStringList, words);
    QFETCH(QByteArray, frame);
    QFETCH(int, busFrames);
    const Run run = ctl(words);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, QString());
    // The program may end before the simulator's thread has taken in the last byte.
    QVERIFY(m_sim.waitForFrames(1, 2000));
    QCOMPARE(frames(), QVector<QByteArray>{frame});
    // The bus record may lag behind the received frame, so its size is polled and not read once.
    QTRY_COMPARE_WITH_TIMEOUT(int(m_sim.bus().size()), busFrames, 2000);
}

void TestCtlE2E::queryAnswers_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QVector<QByteArray>>("sent");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed");

    // Queries go out with 18 in front, and the frame list is compared as a whole, so a repeated
    // question would fail the row. A yes is printed as the plain answer, 255. Silence from the
    // ballast gives exit code 1 and a line of text.
    QTest::newRow("device type") << QStringList{"query", "0", "device-type"}
                                 << QVector<QByteArray>{bytes({18, 0x01, 153})} << 0 << "6\n";
    QTest::newRow("physical minimum") << QStringList{"query", "63", "physical-minimum"}
                                      << QVector<QByteArray>{bytes({18, 0x7F, 154})} << 0 << "40\n";
    QTest::newRow("lamp failure, yes")
        << QStringList{"query", "17", "lamp-failure"} << QVector<QByteArray>{bytes({18, 0x23, 146})}
        << 0 << "255\n";
    QTest::newRow("absent, asked once")
        << QStringList{"query", "9", "present"} << QVector<QByteArray>{bytes({18, 0x13, 145})} << 1
        << "no answer\n";
    // The membership takes two queries, 192 for groups 1 to 8 and 193 for groups 9 to 16, and both
    // are sent even though gear 0 has nothing in the upper half.
    QTest::newRow("groups") << QStringList{"query", "0", "groups"}
                            << QVector<QByteArray>{bytes({18, 0x01, 192}), bytes({18, 0x01, 193})}
                            << 0 << "1,2\n";
    QTest::newRow("scene level by number")
        << QStringList{"query", "5", "cmd:176"} << QVector<QByteArray>{bytes({18, 0x0B, 176})} << 0
        << "255\n";
}

void TestCtlE2E::queryAnswers()
{
    QFETCH(QStringList, words);
    QFETCH(QVector<QByteArray>, sent);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);
    const Run run = ctl(words);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.err + run.out));
    QCOMPARE(run.out, printed);
    // Unlike in sendFrames() there is no wait: an answer can be printed only after the simulator
    // has taken in the question.
    QCOMPARE(frames(), sent);
}

void TestCtlE2E::status()
{
    Run run = ctl({"status"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    QCOMPARE(run.out, QStringLiteral("ok 0\n"));

    m_sim.setOverload(true);
    run = ctl({"status"});
    // The fault is switched off before the result is checked. A failed check leaves the function
    // at once and would otherwise leave the shared simulator overloaded, or silent further down,
    // for the slots that follow.
    m_sim.setOverload(false);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    QCOMPARE(run.out, QStringLiteral("overloaded 4\n"));

    m_sim.setSilent(true);
    run = ctl({"status"});
    m_sim.setSilent(false);
    // Only the missing reply counts as a failure; an overloaded bridge has answered, so that run
    // ends with 0.
    QVERIFY2(run.exitCode == 1, qPrintable(run.err + run.out));
    QCOMPARE(run.out, QStringLiteral("no reply\n"));
}

void TestCtlE2E::scanTable()
{
    const Run run = ctl({"scan"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    QCOMPARE(run.err, QString()); // no progress line: stderr is no terminal here
    // Compared to the letter, column widths included. Gear 5 and 63 were given just a physical
    // minimum, and it shows as their minimum level too.
    QCOMPARE(run.out, QStringLiteral("address  device type  actual level  min level  max level  "
                                     "physical minimum  groups  lamp failure\n"
                                     "      0            6             0          1        254     "
                                     "            1  1,2     no\n"
                                     "      5            0           200         85        254     "
                                     "           85  16      no\n"
                                     "     17            0             0          1        254     "
                                     "            1  none    yes\n"
                                     "     63            0             0         40        254     "
                                     "           40  none    no\n"));

    // Every address asked once for its presence, QUERY DEVICE TYPE, the first of the details;
    // the four present ones for the other 7 (64 + 7 N frames).
    QMap<int, int> presence;
    int details = 0;
    for (const QByteArray &f : frames()) {
        QCOMPARE(int(quint8(f[0])), 18);
        // Command 153 marks the first question to an address. Shifting the address byte right by
        // one gives the address, 0x7F to 63. With the 28 detail queries the scan comes to 64 + 28
        // = 92 frames.
        if (quint8(f[2]) == 153)
            ++presence[quint8(f[1]) >> 1];
        else
            ++details;
    }
    // 64 different addresses with a count of 1 each: none was left out and none was asked again.
    QCOMPARE(presence.size(), 64);
    for (int count : presence)
        QCOMPARE(count, 1);
    QCOMPARE(details, 4 * 7);
}

void TestCtlE2E::scanJson()
{
    const Run run = ctl({"scan", "--json"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(doc.isArray());
    const QJsonArray array = doc.array();
    QCOMPARE(array.size(), 4);
    // QJsonObject returns its keys sorted, so a new key has to be added here in alphabetical
    // place. The comparison also fails when an object has a key too many.
    const QStringList keys{"actual_level", "address",   "device_type", "device_types",    "groups",
                           "lamp_failure", "max_level", "min_level",   "physical_minimum"};
    for (const QJsonValue &v : array)
        QCOMPARE(v.toObject().keys(), keys);
    const QJsonObject first = array[0].toObject();
    QCOMPARE(first["address"].toInt(), 0);
    QCOMPARE(first["device_type"].toInt(), 6);
    QCOMPARE(first["device_types"].toArray(), QJsonArray{6});
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    QCOMPARE(first["groups"].toArray(), (QJsonArray{1, 2}));
    QCOMPARE(first["lamp_failure"].toBool(), false);
    QCOMPARE(array[1].toObject()["actual_level"].toInt(), 200);
    QCOMPARE(array[1].toObject()["groups"].toArray(), QJsonArray{16});
    QCOMPARE(array[2].toObject()["lamp_failure"].toBool(), true);
    QCOMPARE(array[2].toObject()["groups"].toArray(), QJsonArray{});
    QCOMPARE(array[3].toObject()["address"].toInt(), 63);
    QCOMPARE(array[3].toObject()["min_level"].toInt(), 40);
}

void TestCtlE2E::trace()
{
    // The trace goes to stderr and leaves stdout to the answer, so a script can still read the
    // value.
    const Run run = ctl({"--trace", "query", "5", "actual-level"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    QCOMPARE(run.out, QStringLiteral("200\n"));
    const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // Twelve characters of time and two spaces make up the 14 that mid(14) cuts off below. What
    // remains is fixed: 0B is address 5, A0 is command 160, and C8 is the level 200.
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  "));
    QVERIFY2(time.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    QCOMPARE(lines[0].mid(14), QStringLiteral("-> 12 0B A0  short 5: QUERY ACTUAL LEVEL"));
    QCOMPARE(lines[1].mid(14), QStringLiteral("<- FF C8  200"));
}

void TestCtlE2E::badWordsSendNothing_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("named");

    // The numbers lie just past the end of their ranges: addresses stop at 63, groups at 16 and
    // arc levels at 254.
    QTest::newRow("address 64") << QStringList{"send", "64", "off"} << "\"64\"";
    QTest::newRow("group 17") << QStringList{"send", "group:17", "off"} << "\"group:17\"";
    QTest::newRow("arc 255") << QStringList{"send", "all", "arc:255"} << "\"arc:255\"";
    QTest::newRow("unknown query") << QStringList{"query", "1", "colour"} << "\"colour\"";
    QTest::newRow("missing argument") << QStringList{"query", "1"} << "missing argument";
}

void TestCtlE2E::badWordsSendNothing()
{
    QFETCH(QStringList, words);
    QFETCH(QString, named);
    const Run run = ctl(words);
    // Exit code 2 is for a command line that cannot be understood; a port that fails to open or a
    // missing reply gives 1.
    QVERIFY2(run.exitCode == 2, qPrintable(run.err + run.out));
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(run.err.startsWith(QLatin1String("lumenorctl: ")) && run.err.contains(named),
             qPrintable(run.err));
    // Gives the simulator's thread time to take in a byte sent by mistake; an immediate count
    // could be zero too early.
    QTest::qWait(50);
    QCOMPARE(m_sim.frames().size(), 0);
}

void TestCtlE2E::portThatCannotBeOpened()
{
    const Run run = ctl({"--port", "/dev/lumenor-no-such-device", "send", "all", "max"}, false);
    QVERIFY2(run.exitCode == 1, qPrintable(run.err + run.out));
    // One line, with the device and the reason; nothing else on stderr.
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    // The text after the last colon is the reason for the failure. It is left out of the
    // comparison, so its wording may differ between systems.
    QVERIFY2(run.err.startsWith(QLatin1String("lumenorctl: the port cannot be opened: "
                                              "/dev/lumenor-no-such-device: ")),
             qPrintable(run.err));
}

void TestCtlE2E::simulate()
{
    // The installation of lumenor --simulate: address 2 is LED gear in group 2.
    Run run = ctl({"--simulate", "query", "2", "device-type"}, false);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    QCOMPARE(run.out, QStringLiteral("6\n"));
    QCOMPARE(run.err, QString());
    run = ctl({"--simulate", "query", "2", "groups"}, false);
    QCOMPARE(run.out, QStringLiteral("2\n"));
}

void TestCtlE2E::backupVerifyRestore()
{
    // The directory and the backup file in it are removed when the test ends, on a failed check
    // too.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("floor.json"));
    Run run = ctl({"backup", file});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("saved 4 ballasts to %1\n").arg(file));
    // Nothing is sent to the gear between the two runs, so the file must still match all four
    // ballasts.
    run = ctl({"verify", file});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("4 ballasts verified\n"));
    // With --address only one ballast of the file is written back, and the message counts that
    // one, not the four in the file.
    run = ctl({"restore", file, "--address", "5"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("1 ballast restored and verified\n"));
}

// The program under test is a separate process, so this one needs only a QCoreApplication and runs
// without a display.
QTEST_GUILESS_MAIN(TestCtlE2E)
#include "tst_e2e_ctl.moc"
