// Finding the system information tool: the registry value's text, both registry look-ups and
// the PATH search on a scripted system, and the real launcher's pieces on this machine.

#include "ui/sysinfo.h"

#include <QFile>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenor;

using StringMap = QMap<QString, QString>;

namespace {

// Takes ints so that bytes above 0x7F can be written as plain hex in a braced list; the cast keeps
// the low eight bits, so 0xEF is stored as the single byte EF.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

// A registry, a file system, a PATH and a launcher that only record what they are asked.
struct ScriptedSystem
{
    bool hasRegistry = true;
    // Keys have the same "key|value name" form that the look-up below builds, so a test row can
    // use one string both to plant a value and to expect its look-up.
    QMap<QString, QString> registry; // "key|value name" -> text
    QStringList files;
    QMap<QString, QString> path; // tool name -> full path
    QStringList startable;

    QStringList lookups; // "key|value name"
    QStringList starts;
    int messages = 0;

    // Builds the function table handed to StartSysInfo. The lambdas hold this object's address, so
    // it must outlive the result and stay where it is. Changes to the maps and lists are seen by a
    // table already built, but hasRegistry is read only here.
    SysInfoSystem system(SysInfoSystem::Way way)
    {
        SysInfoSystem s;
        s.way = way;
        if (hasRegistry)
            s.keyValue = [this](RegistryRoot root, const QString &key, const QString &name,
                                QString &value) {
                const QString entry = key + QLatin1Char('|') + name;
                // Noted before the answer is known, so failed look-ups are listed too and a test
                // can check their order.
                lookups << entry;
                // A failed look-up hands back an empty text, never what the caller's string held
                // before.
                value.clear();
                if (root != RegistryRoot::LocalMachine || !registry.contains(entry))
                    return false;
                // Reached only for the local machine root; the same key asked for under another
                // root counts as missing.
                value = registry.value(entry);
                return true;
            };
        // The match is exact and case-sensitive, so the launcher has to build the name letter for
        // letter as the test row spells it.
        s.fileExists = [this](const QString &file) { return files.contains(file); };
        // QMap::value gives an empty string for a name it lacks, which is also how
        // QStandardPaths::findExecutable reports a tool that is not on PATH.
        s.findExecutable = [this](const QString &name) { return path.value(name); };
        // Every attempt is recorded, including one that then fails, so starts can hold a program
        // that startable does not.
        s.start = [this](const QString &program) {
            starts << program;
            return startable.contains(program);
        };
        s.showUnavailable = [this] { ++messages; };
        return s;
    }
};

// Built from the launcher's own constants, in the form used by registry and lookups, so the tests
// follow a change of key name.
const QString PathEntry =
    QString::fromLatin1(SysInfoPathKey) + QLatin1Char('|') + QString::fromLatin1(SysInfoPathValue);
const QString FolderEntry = QString::fromLatin1(SysInfoFolderKey) + QLatin1Char('|') +
                            QString::fromLatin1(SysInfoFolderValue);

} // namespace

// Tests the launcher in three layers: decoding a raw registry value, the choice of program on a
// ScriptedSystem, and the functions of the real platform table. The registry and path tests fill a
// scripted system from a data row, run StartSysInfo once and compare what was looked up, what was
// started and how many messages were shown. Only platformPieces touches the real machine.
class SysInfoTest : public QObject
{
    Q_OBJECT
private slots:
    void decodeKeyValue_data();
    void decodeKeyValue();
    void registry_data();
    void registry();
    void path_data();
    void path();
    void platformPieces();
};

void SysInfoTest::decodeKeyValue_data()
{
    // The stored bytes and the reported length are separate columns because the decoder sees the
    // full buffer and must rely on length to know where the value ends.
    QTest::addColumn<QByteArray>("stored"); // what the query put at the start of the buffer
    QTest::addColumn<quint32>("type");
    QTest::addColumn<quint32>("length");
    QTest::addColumn<QString>("text");

    // Two types the decoder gives no text for: both rows that use them expect an empty string
    // although the buffer holds "abc".
    const quint32 binary = 3, expandString = 2;
    // The size 4 takes in the literal's own closing zero; the next row leaves it out and must
    // still keep the "c".
    QTest::newRow("string with its zero") << QByteArray("abc", 4) << KeyValueString << 4u << "abc";
    QTest::newRow("string without zero") << QByteArray("abc") << KeyValueString << 3u << "abc";
    // 36 characters and the closing zero make 37.
    QTest::newRow("path") << QByteArray("C:\\Program Files\\MSInfo\\msinfo32.exe", 37)
                          << KeyValueString << 37u << "C:\\Program Files\\MSInfo\\msinfo32.exe";
    // The only byte is the terminator, so nothing is left; the row after it has not even a last
    // byte to look at.
    QTest::newRow("empty string") << QByteArray("", 1) << KeyValueString << 1u << "";
    QTest::newRow("length 0") << QByteArray() << KeyValueString << 0u << "";
    // Only the last byte counts as the terminator; one in the middle stays.
    QTest::newRow("inner zero") << QByteArray("ab\0c", 4) << KeyValueString << 4u
                                << QString::fromLatin1("ab\0c", 4);
    // The expected text drops a last byte of zero, as for strings, then writes the rest from last
    // to first without padding: 02 01 00 gives 0, 1, 2 and so "012".
    QTest::newRow("number 258") << bytes({0x02, 0x01, 0x00, 0x00}) << KeyValueNumber << 4u
                                << "&h012";
    QTest::newRow("number 10") << bytes({0x0A, 0, 0, 0}) << KeyValueNumber << 4u << "&h00A";
    // Here the last byte is DE, not zero, so all four bytes are written.
    QTest::newRow("number high byte set")
        << bytes({0xEF, 0xBE, 0xAD, 0xDE}) << KeyValueNumber << 4u << "&hDEADBEEF";
    QTest::newRow("binary") << QByteArray("abc", 4) << binary << 4u << "";
    QTest::newRow("expandable string") << QByteArray("abc", 4) << expandString << 4u << "";
}

void SysInfoTest::decodeKeyValue()
{
    QFETCH(QByteArray, stored);
    QFETCH(quint32, type);
    QFETCH(quint32, length);
    QFETCH(QString, text);

    // As the query leaves it: the value at the start of a zeroed buffer.
    QByteArray buffer(KeyValueBufferSize, '\0');
    // Replaces as many bytes as it inserts, so the buffer keeps its full size whatever the row
    // stores.
    buffer.replace(0, stored.size(), stored);
    // The namespace is spelled out because inside this class the bare name means the test slot.
    QCOMPARE(lumenor::decodeKeyValue(buffer, type, length), text);
}

void SysInfoTest::registry_data()
{
    QTest::addColumn<StringMap>("keys");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("startable");
    QTest::addColumn<QStringList>("lookups");
    QTest::addColumn<QStringList>("starts");
    QTest::addColumn<int>("messages");

    const QString tool = QStringLiteral("C:\\Program Files\\MSInfo\\msinfo32.exe");
    const QString folder = QStringLiteral("D:\\Shared\\MSInfo");
    // The second key yields only a folder; the launcher adds the file name, in capitals, and the
    // scripted file list matches that spelling exactly.
    const QString inFolder = folder + QStringLiteral("\\MSINFO32.EXE");
    using Map = StringMap;

    // Both keys lead to a startable program, so only the order decides. The tool is absent from
    // the file list, so the first key's program must be started without asking fileExists.
    QTest::newRow("first key: started, second not read")
        << Map{{PathEntry, tool}, {FolderEntry, folder}} << QStringList{inFolder}
        << QStringList{tool, inFolder} << QStringList{PathEntry} << QStringList{tool} << 0;
    // Once the first key names a program, not starting it is the end of it.
    QTest::newRow("first key: cannot be started")
        << Map{{PathEntry, QStringLiteral("C:\\readme.txt")}, {FolderEntry, folder}}
        << QStringList{inFolder} << QStringList{inFolder} << QStringList{PathEntry}
        << QStringList{QStringLiteral("C:\\readme.txt")} << 1;
    QTest::newRow("second key: file there")
        << Map{{FolderEntry, folder}} << QStringList{inFolder} << QStringList{inFolder}
        << QStringList{PathEntry, FolderEntry} << QStringList{inFolder} << 0;
    // The program is listed as startable, so the empty list of starts can only come from the file
    // check.
    QTest::newRow("second key: folder without the file")
        << Map{{FolderEntry, folder}} << QStringList{} << QStringList{inFolder}
        << QStringList{PathEntry, FolderEntry} << QStringList{} << 1;
    // The file check passes and the start fails, which must end in one message.
    QTest::newRow("second key: file cannot be started")
        << Map{{FolderEntry, folder}} << QStringList{inFolder} << QStringList{}
        << QStringList{PathEntry, FolderEntry} << QStringList{inFolder} << 1;
    QTest::newRow("neither key") << Map{} << QStringList{} << QStringList{}
                                 << QStringList{PathEntry, FolderEntry} << QStringList{} << 1;
}

void SysInfoTest::registry()
{
    // QFETCH is a macro, and the comma in QMap<QString, QString> would split its argument; hence
    // the alias.
    QFETCH(StringMap, keys);
    QFETCH(QStringList, files);
    QFETCH(QStringList, startable);
    QFETCH(QStringList, lookups);
    QFETCH(QStringList, starts);
    QFETCH(int, messages);

    ScriptedSystem scripted;
    scripted.registry = keys;
    scripted.files = files;
    scripted.startable = startable;
    // Tools on PATH play no part on the registry's platform.
    scripted.path = {{QStringLiteral("hardinfo"), QStringLiteral("/usr/bin/hardinfo")}};
    // Made startable as well, so that a fall-back to PATH would succeed and show up in starts.
    scripted.startable << QStringLiteral("/usr/bin/hardinfo");
    StartSysInfo(scripted.system(SysInfoSystem::Way::Registry));
    QCOMPARE(scripted.lookups, lookups);
    QCOMPARE(scripted.starts, starts);
    QCOMPARE(scripted.messages, messages);
}

void SysInfoTest::path_data()
{
    QTest::addColumn<StringMap>("onPath");
    QTest::addColumn<QStringList>("startable");
    QTest::addColumn<QStringList>("starts");
    QTest::addColumn<int>("messages");
    using Map = StringMap;
    const QString hardinfo2 = QStringLiteral("/usr/bin/hardinfo2");
    const QString kinfocenter = QStringLiteral("/usr/bin/kinfocenter");
    const QString monitor = QStringLiteral("/opt/gnome/bin/gnome-system-monitor");

    // Both tools are found and startable; the launcher's own order of preference has to pick
    // hardinfo2.
    QTest::newRow("best one first")
        << Map{{QStringLiteral("kinfocenter"), kinfocenter},
               {QStringLiteral("hardinfo2"), hardinfo2}}
        << QStringList{hardinfo2, kinfocenter} << QStringList{hardinfo2} << 0;
    // The start receives the full path that the search returned, not the bare tool name.
    QTest::newRow("last of the list") << Map{{QStringLiteral("gnome-system-monitor"), monitor}}
                                      << QStringList{monitor} << QStringList{monitor} << 0;
    // The search ends at the first tool found: kinfocenter would start, but is not tried after
    // hardinfo2 fails.
    QTest::newRow("found, cannot be started")
        << Map{{QStringLiteral("hardinfo2"), hardinfo2},
               {QStringLiteral("kinfocenter"), kinfocenter}}
        << QStringList{kinfocenter} << QStringList{hardinfo2} << 1;
    QTest::newRow("none on PATH") << Map{} << QStringList{} << QStringList{} << 1;
}

void SysInfoTest::path()
{
    QFETCH(StringMap, onPath);
    QFETCH(QStringList, startable);
    QFETCH(QStringList, starts);
    QFETCH(int, messages);

    ScriptedSystem scripted;
    scripted.path = onPath;
    scripted.startable = startable;
    // Planted as bait; a launcher that read the registry here would leave an entry in lookups.
    scripted.registry = {{PathEntry, QStringLiteral("C:\\msinfo32.exe")}};
    StartSysInfo(scripted.system(SysInfoSystem::Way::Path));
    QCOMPARE(scripted.lookups, QStringList{}); // no registry here
    QCOMPARE(scripted.starts, starts);
    QCOMPARE(scripted.messages, messages);

    // A platform without a registry function behaves the same.
    scripted.hasRegistry = false;
    // Starts and messages add up over runs, so both are reset; the table is then built again
    // because hasRegistry takes effect only in system().
    scripted.starts.clear();
    scripted.messages = 0;
    StartSysInfo(scripted.system(SysInfoSystem::Way::Path));
    QCOMPARE(scripted.starts, starts);
    QCOMPARE(scripted.messages, messages);
}

void SysInfoTest::platformPieces()
{
    // The table the program itself uses, with no scripted parts.
    const SysInfoSystem system = SysInfoSystem::platform();
#ifdef Q_OS_WIN
    QCOMPARE(system.way, SysInfoSystem::Way::Registry);
    QVERIFY(system.keyValue);
#else
    QCOMPARE(system.way, SysInfoSystem::Way::Path);
    QVERIFY(!system.keyValue);
#endif
    QVERIFY(!system.showUnavailable); // the About box supplies its own

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("MSINFO32.EXE"));
    QFile created(file);
    QVERIFY(created.open(QIODevice::WriteOnly));
    // Closed first, so that the checks below meet an ordinary file that nobody holds open.
    created.close();
    QVERIFY(system.fileExists(file));
    QVERIFY(!system.fileExists(dir.path())); // a folder is not the program
    QVERIFY(!system.fileExists(dir.filePath(QStringLiteral("missing"))));
    QVERIFY(!system.start(QString()));
    QVERIFY(!system.start(dir.filePath(QStringLiteral("missing"))));
    QVERIFY(!system.start(file)); // exists, but is no program

#ifdef Q_OS_UNIX
    // Looked up independently and checked for being found, so that a machine without the tool
    // fails here and not in the comparison.
    const QString sh = QStandardPaths::findExecutable(QStringLiteral("sh"));
    QVERIFY(!sh.isEmpty());
    QCOMPARE(system.findExecutable(QStringLiteral("sh")), sh);
    QCOMPARE(system.findExecutable(QStringLiteral("lumenor-no-such-tool")), QString());
    const QString trueProgram = QStandardPaths::findExecutable(QStringLiteral("true"));
    QVERIFY(!trueProgram.isEmpty());
    QVERIFY(system.start(trueProgram));
    // The program is the whole name, never a command line for a shell.
    QVERIFY(!system.start(trueProgram + QStringLiteral(" ; true")));
#endif
}

// Needs no display: the message function is a counter in the scripted runs and is unset in the
// platform table.
QTEST_GUILESS_MAIN(SysInfoTest)
#include "tst_ui_sysinfo.moc"
