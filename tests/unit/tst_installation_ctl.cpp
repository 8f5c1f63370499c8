// lumenorctl backup, restore and verify as a script sees them: the program's own run,
// in-process on the simulated bridge and the fake clock, its exit status, its output, and the
// frames it sent.

#include "simulatedctl.h"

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

namespace {

// The installation that the shared bus and the swapped one both start from. Groups are a bit mask
// here and numbers from 1 in the file: 0x0003 has bits 0 and 1 set and is saved as groups 1 and 2.
// Scenes shift the same way, so scenes[0] is "scene 1" in the messages. Changing these values
// changes the expected texts further down.
sim::Installation bus()
{
    sim::Installation inst;
    sim::GearConfig a;
    a.shortAddress = 5;
    a.physicalMin = 85;
    a.groups = 0x0003;
    a.scenes[0] = 200;
    sim::GearConfig b;
    b.shortAddress = 17;
    b.deviceType = 6;
    inst.gear = {a, b};
    return inst;
}

// A complete gear entry that passes the reader's checks, so a test can spoil one thing at a time.
// A scene that is not set is null, and there must be exactly sixteen entries.
QJsonObject gearObject(int address)
{
    QJsonArray scenes;
    for (int k = 0; k < 16; ++k)
        scenes.append(QJsonValue::Null);
    return QJsonObject{{"address", address},
                       {"device_type", 0},
                       {"physical_minimum", 85},
                       {"max_level", 254},
                       {"min_level", 85},
                       {"power_on_level", 254},
                       {"system_failure_level", 254},
                       {"fade_time", 0},
                       {"fade_rate", 7},
                       {"scenes", scenes},
                       {"groups", QJsonArray{1}}};
}

// The defaults are the format and version the program accepts, so a row that passes neither can
// only be refused for its gear.
QByteArray document(const QJsonArray &gear, const QString &format = "lumenor-installation",
                    int version = 1)
{
    return QJsonDocument(QJsonObject{{"format", format}, {"version", version}, {"gear", gear}})
        .toJson();
}

// Puts a valid entry for address 5 in front of the bad one for 17, so the expected "address 17"
// shows that the message names the entry at fault and not simply the first. An Undefined value
// stands for a key that is left out.
QByteArray spoiled(const char *key, const QJsonValue &value)
{
    QJsonObject bad = gearObject(17);
    if (value.isUndefined())
        bad.remove(QLatin1String(key));
    else
        bad.insert(QLatin1String(key), value);
    return document(QJsonArray{gearObject(5), bad});
}

} // namespace

// Qt Test runs the slots in the order declared, with one instance and so one simulated bus and one
// folder for all of them. What a test changes on the bus stays for the next one, which is why
// frame counts are compared with a count taken just before, and why faults and levels are put
// back.
class TestInstallationCtl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void badFiles_data();
    void badFiles();
    void badWords_data();
    void badWords();
    void backupVerifyRestore();
    void backupOntoAFullDisk();
    void identityInBackupAndVerify();

private:
    fakes::CtlRun ctl(const QStringList &arguments) { return m_ctl.run(arguments); }
    // Looks at the simulated gear directly instead of asking the program, so it sends no frames
    // and does not depend on the code under test. It gives -1 when no gear has the address.
    int minLevel(int shortAddress);
    void write(const QString &name, const QByteArray &bytes);
    QString path(const QString &name) const { return m_dir.filePath(name); }

    fakes::SimulatedCtl m_ctl{bus()};
    QTemporaryDir m_dir;
};

void TestInstallationCtl::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkdir("folder.json"));
    QVERIFY(QDir(m_dir.path()).mkdir("locked"));
    // Read and execute without write: the folder can be entered and listed, but no file can be
    // created in it.
    QVERIFY(QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::ExeOwner));
    QCOMPARE(mkfifo(QFile::encodeName(path("pipe.json")).constData(), 0600), 0);
    // 17 << 20 is 17825792 bytes, 17 MiB, which is past the 16 MiB the program accepts.
    QFile large(path("large.json"));
    QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(qint64(17) << 20));
}

void TestInstallationCtl::cleanupTestCase()
{
    // So that the temporary folder can be removed.
    QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

int TestInstallationCtl::minLevel(int shortAddress)
{
    for (const sim::GearState &g : m_ctl.bridge().allGear())
        if (g.shortAddress == shortAddress)
            return g.minLevel;
    return -1;
}

// Replaces whatever an earlier row left under the same name. The file is closed when it goes out
// of scope, so the bytes are on disk before the program reads them. A failed QVERIFY leaves only
// this helper; the calling test goes on.
void TestInstallationCtl::write(const QString &name, const QByteArray &bytes)
{
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void TestInstallationCtl::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Only the part after the file's path; badFiles puts the program name and the path in front.
    QTest::addColumn<QString>("message");

    QJsonArray fifteen;
    for (int k = 0; k < 15; ++k)
        fifteen.append(QJsonValue::Null);
    QTest::newRow("not JSON") << QByteArray("format: lumenor")
                              << "not JSON (illegal value at byte 1)";
    QTest::newRow("wrong format") << document(QJsonArray{}, "lumenor-scenes")
                                  << R"("format" is "lumenor-scenes", not "lumenor-installation")";
    QTest::newRow("version 2") << document(QJsonArray{}, "lumenor-installation", 2)
                               << R"("version" 2 is not supported (this program reads 1))";
    QTest::newRow("level 300") << spoiled("power_on_level", 300)
                               << R"(address 17: "power_on_level" 300 is out of range 0-255)";
    // Group 2 is valid and 17 is one past the end, so the message has to pick out the bad member
    // of the list.
    QTest::newRow("group 17") << spoiled("groups", QJsonArray{2, 17})
                              << R"(address 17: "groups" group 17 is out of range 1-16)";
    QTest::newRow("15 scenes") << spoiled("scenes", fifteen)
                               << R"(address 17: "scenes" has 15 entries, not 16)";
    // Each entry is valid alone; only the comparison between entries can find this. The message
    // counts entries from 1.
    QTest::newRow("duplicate address") << document(QJsonArray{gearObject(17), gearObject(17)})
                                       << "address 17: listed twice (gear entries 1 and 2)";
    QTest::newRow("missing key") << spoiled("fade_rate", QJsonValue::Undefined)
                                 << R"(address 17: missing key "fade_rate")";
}

void TestInstallationCtl::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    write("bad.json", bytes);
    // Both commands must refuse the same file with the same words.
    for (const char *command : {"restore", "verify"}) {
        const qsizetype framesBefore = m_ctl.port.frames.size();
        const fakes::CtlRun run = ctl({command, path("bad.json")});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, QStringLiteral("lumenorctl: %1: %2\n").arg(path("bad.json"), message));
        QCOMPARE(run.out, QString());
        // The whole file is checked before the bus is touched, so a bad entry at the end cannot
        // leave a restore half done.
        QCOMPARE(m_ctl.port.frames.size(), framesBefore);
    }
}

void TestInstallationCtl::badWords_data()
{
    // Names are written relative, and words in capitals in the message stand for full paths,
    // because the temporary folder is not known when the rows are made. badWords fills in both.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("restore without file")
        << QStringList{"restore"} << "restore: missing argument, usage: restore FILE [--address N]";
    // 64 is the first number past the range 0-63.
    QTest::newRow("address 64") << QStringList{"restore", "good.json", "--address", "64"}
                                << R"(bad address "64": a short address is 0-63)";
    QTest::newRow("address without number")
        << QStringList{"restore", "good.json", "--address"} << "restore: --address: missing N";
    // 9 is a valid short address, but good.json holds only address 5, so this is found only after
    // the file has been read.
    QTest::newRow("address not in the file")
        << QStringList{"restore", "good.json", "--address", "9"}
        << "restore: address 9 is not in GOOD";
    QTest::newRow("verify two files")
        << QStringList{"verify", "good.json", "other"} << R"(verify: unexpected argument "other")";
    QTest::newRow("backup into a missing folder") << QStringList{"backup", "missing/floor.json"}
                                                  << "backup: the folder of MISSING does not exist";
    QTest::newRow("file missing") << QStringList{"verify", "absent.json"}
                                  << "ABSENT: cannot be read (No such file or directory)";
    // Not read at all: an endless device, a FIFO (opening it would wait for a writer), a folder
    // and a file too large to be an installation file (sparse: its size is what counts).
    QTest::newRow("verify a device")
        << QStringList{"verify", "/dev/zero"}
        << "/dev/zero: cannot be read (it is a device, not a regular file)";
    QTest::newRow("restore a FIFO") << QStringList{"restore", "pipe.json"}
                                    << "PIPE: cannot be read (it is a FIFO, not a regular file)";
    QTest::newRow("verify a folder")
        << QStringList{"verify", "folder.json"} << "FOLDER: cannot be read (it is a folder)";
    QTest::newRow("verify 17 MiB")
        << QStringList{"verify", "large.json"}
        << "LARGE: cannot be read (it is 17.0 MiB, larger than an installation file can be: 16 "
           "MiB)";
    // A backup never replaces what is not a regular file, and finds out before its first frame
    // that the place cannot take the file.
    QTest::newRow("backup onto a device")
        << QStringList{"backup", "/dev/full"}
        << "backup: /dev/full cannot be written (it is a device, not a regular file)";
    QTest::newRow("backup onto a FIFO")
        << QStringList{"backup", "pipe.json"}
        << "backup: PIPE cannot be written (it is a FIFO, not a regular file)";
    QTest::newRow("backup into a locked folder")
        << QStringList{"backup", "locked/floor.json"}
        << "backup: LOCKED cannot be written (Permission denied)";
    // A file system that takes no new file, not even from root (who is told "No such file or
    // directory" where others are refused permission).
    QTest::newRow("backup into /proc") << QStringList{"backup", "/proc/floor.json"}
                                       << "backup: /proc/floor.json cannot be written (PROC)";
}

void TestInstallationCtl::badWords()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // Root is not held back by the folder's permissions, so the refusal this row expects would not
    // come.
    if (arguments.last().startsWith("locked/") && geteuid() == 0)
        QSKIP("root may write into a folder without write permission");
    write("good.json", document(QJsonArray{gearObject(5)}));
    // Absolute paths such as /proc/floor.json stay as they are, and so does the word "other",
    // which has no .json ending.
    for (QString &a : arguments)
        if (a.endsWith(".json") && !a.startsWith('/'))
            a = path(a);
    // The replacement is case-sensitive, so "PROC" leaves "/proc" alone and "FOLDER" leaves the
    // word "folder" alone.
    message.replace("GOOD", path("good.json"))
        .replace("MISSING", path("missing/floor.json"))
        .replace("ABSENT", path("absent.json"))
        .replace("PIPE", path("pipe.json"))
        .replace("FOLDER", path("folder.json"))
        .replace("LARGE", path("large.json"))
        .replace("LOCKED", path("locked/floor.json"))
        .replace("PROC", qt_error_string(geteuid() == 0 ? ENOENT : EACCES));
    const qsizetype framesBefore = m_ctl.port.frames.size();
    const fakes::CtlRun run = ctl(arguments);
    // Status 2 goes with a command refused before any frame is sent; the tests below expect 1 when
    // the work itself fails or finds differences.
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, QStringLiteral("lumenorctl: %1\n").arg(message));
    QCOMPARE(m_ctl.port.frames.size(), framesBefore);
    // The FIFO is still a FIFO, nothing was made in the locked folder.
    QVERIFY(QFileInfo(path("pipe.json")).exists() && !QFileInfo(path("pipe.json")).isFile());
    QCOMPARE(QDir(path("locked")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{});
}

void TestInstallationCtl::backupOntoAFullDisk()
{
    const QString file = path("full.json");
    // A first backup with no limit, to have a good file that the failing one could damage.
    fakes::CtlRun run = ctl({"backup", file});
    QCOMPARE(run.exitCode, 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray earlier = f.readAll();
    f.close();

    // Room for part of the new file only: writes past the limit fail with EFBIG, as they would
    // with ENOSPC on a full disk.
    const qsizetype framesBefore = m_ctl.port.frames.size();
    // The default action of SIGXFSZ ends the process, and the program runs inside this one. With
    // the signal ignored, the write returns an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without privileges.
    limited.rlim_cur = 100;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    run = ctl({"backup", file});
    // Limit and signal are put back before any check, because a failing QCOMPARE returns at once
    // and the limit holds for the whole process, later tests included.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, QStringLiteral("lumenorctl: %1 cannot be written (%2)\n")
                          .arg(file, qt_error_string(EFBIG)));
    QVERIFY(m_ctl.port.frames.size() > framesBefore); // the bus was read: only the writing failed
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The earlier backup must survive byte for byte: a failed backup may not cost the user the
    // last good one.
    QCOMPARE(f.readAll(), earlier);
    // The trailing * and the Hidden flag also catch a partly written temporary file left beside
    // the target.
    QCOMPARE(QDir(m_dir.path()).entryList({"full.json*"}, QDir::Files | QDir::Hidden),
             QStringList{"full.json"});
}

void TestInstallationCtl::backupVerifyRestore()
{
    const QString file = path("floor.json");
    fakes::CtlRun run = ctl({"backup", file});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("saved 2 ballasts to %1\n").arg(file));
    QCOMPARE(run.err, QString());

    run = ctl({"verify", file});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QString("2 ballasts verified\n"));

    // The file as an engineer would change it: a new minimum for 5, and a ballast that is not
    // on this bus.
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QJsonObject top = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    QJsonArray gear = top.value("gear").toArray();
    QJsonObject five = gear.at(0).toObject();
    QCOMPARE(five.value("address").toInt(), 5);
    // Mask 0x0003 from bus(), as group numbers.
    QCOMPARE(five.value("groups").toArray(), (QJsonArray{1, 2}));
    QCOMPARE(five.value("scenes").toArray().at(0).toInt(), 200);
    five.insert("min_level", 100);
    gear.replace(0, five);
    // Copied after the edit, so it also has min_level 100, but an absent ballast gets one line and
    // no comparison of settings.
    QJsonObject forty = five;
    forty.insert("address", 40);
    gear.append(forty);
    top.insert("gear", gear);
    write("edited.json", QJsonDocument(top).toJson());

    run = ctl({"verify", path("edited.json")});
    QCOMPARE(run.exitCode, 1);
    // Three entries in the file: 5 differs, 40 is absent and 17 matches, hence 2 of 3.
    QCOMPARE(run.out, QString("address 5: min_level 85, file 100\n"
                              "address 40: absent\n"
                              "2 of 3 ballasts differ from the file\n"));
    QCOMPARE(minLevel(5), 85); // verify writes nothing

    run = ctl({"restore", path("edited.json")});
    // The absent ballast does not stop the restore: 5 is written and now matches, and the status
    // is still 1 because 40 could not be restored.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString("address 40: absent\n1 of 3 ballasts differ from the file\n"));
    QCOMPARE(minLevel(5), 100);

    // The unedited file, limited to one address, so the count is 1 and not 2. It also brings the
    // shared bus back to its first state, which the next test relies on.
    run = ctl({"restore", file, "--address", "5"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QString("1 ballast restored and verified\n"));
    QCOMPARE(minLevel(5), 85);

    // A bridge that has gone silent is the bridge's failure, not a difference.
    sim::BridgeFaults silent;
    silent.silent = true;
    m_ctl.bridge().setFaults(silent);
    run = ctl({"verify", file});
    // Cleared before the checks, since a failing one returns and would leave the shared bridge
    // silent for the next test.
    m_ctl.bridge().setFaults({});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("no reply from the bridge"), qPrintable(run.err));
}

void TestInstallationCtl::identityInBackupAndVerify()
{
    const QString file = path("identity.json");
    QCOMPARE(ctl({"backup", file}).exitCode, 0);
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QJsonArray gear = QJsonDocument::fromJson(saved.readAll()).object()["gear"].toArray();
    QCOMPARE(gear.size(), 2);
    // The numbers are the simulated gear's bank 0, as info prints them.
    QStringList ids;
    for (const QJsonValue &entry : gear) {
        const QJsonObject o = entry.toObject();
        const fakes::CtlRun info = ctl({"info", QString::number(o["address"].toInt()), "--json"});
        const QJsonObject identity = QJsonDocument::fromJson(info.out.toUtf8()).object();
        // Checked before the comparisons: if both sides lacked the key, two undefined values would
        // compare equal and prove nothing.
        QVERIFY(o["gtin"].isString() && o["identification_number"].isString());
        QCOMPARE(o["gtin"], identity["gtin"]);
        QCOMPARE(o["identification_number"], identity["identification_number"]);
        ids << o["identification_number"].toString();
    }
    // Were the two numbers equal, the file could not tell one ballast from the other.
    QVERIFY(ids[0] != ids[1]);
    QCOMPARE(ctl({"verify", file}).exitCode, 0);

    // The ballast at 5 swapped for another of the same kind: one line for who it is, and its
    // settings compared all the same, so that a restore onto it can be checked.
    sim::Installation swapped = bus();
    // Only the identification number and one scene differ from bus(), so exactly two lines are
    // expected for address 5.
    swapped.gear[0].identificationNumber = 77;
    swapped.gear[0].scenes[0] = 100;
    // A bridge of its own, so the shared one keeps the original ballast.
    fakes::SimulatedCtl other(swapped);
    const fakes::CtlRun run = other.run({"verify", file});
    QCOMPARE(run.exitCode, 1);
    // Two lines concern address 5, but the summary counts ballasts and not lines: 1 of 2.
    QCOMPARE(run.out,
             QStringLiteral("address 5: another ballast (identification number 77, file %1)\n"
                            "address 5: scene 1 100, file 200\n"
                            "1 of 2 ballasts differ from the file\n")
                 .arg(ids[0]));
    // A restore writes the file's settings to whatever ballast is there, and says that the file
    // still names the old one; a verify then finds only who it is different.
    const fakes::CtlRun restored = other.run({"restore", file});
    // A different identity alone does not fail a restore; the status is 0 because the settings
    // were written and verified.
    QCOMPARE(restored.exitCode, 0);
    QCOMPARE(restored.out,
             QStringLiteral("address 5: another ballast (identification number 77, file %1): the "
                            "file still names the old ballast; a new backup records this one\n"
                            "2 ballasts restored and verified\n")
                 .arg(ids[0]));
    // The scene line is gone since the restore wrote 200, yet the identity still counts as a
    // difference, so the summary stays at 1 of 2.
    const fakes::CtlRun after = other.run({"verify", file});
    QCOMPARE(after.out,
             QStringLiteral("address 5: another ballast (identification number 77, file %1)\n"
                            "1 of 2 ballasts differ from the file\n")
                 .arg(ids[0]));
}

// Needs no display. The .moc file is included below because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestInstallationCtl)
#include "tst_installation_ctl.moc"
