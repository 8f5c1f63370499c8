// The words of lumenorctl: each command with good and bad words, the frame a good one makes,
// and the one-line message that names a bad one.

#include "bridge/bridgecommands.h"
#include "ctl/arguments.h"
#include "ctl/output.h"
#include "dali/commands.h"
#include "dali/scanreport.h"

#include <QtTest>

using namespace lumenor;
using namespace lumenor::ctl;

// Checks how lumenorctl's command words are turned into an invocation or an error message, without
// opening a port. The tables of good and bad words are each walked by a partner slot, which splits
// a row on single spaces and hands the list to parseArguments. Good rows are judged by the DALI
// frame that comes back, bad rows by the exact error text. The remaining slots cover the global
// options, the commissioning commands, and how scan results with unknown details are printed. The
// slots share no state, so their order does not matter.
class TestCtlArguments : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test ties a slot to its table by name: goodWords runs once for each row that
    // goodWords_data adds. Rename both together, or the QFETCH calls find no data.
    void goodWords_data();
    void goodWords();
    void badWords_data();
    void badWords();
    void options();
    void missingValuesShowAsUnknown();
    void commissioningWords();
};

// A row holds the words, the bridge command byte expected for the frame, then the frame's address
// and data bytes. In these rows 16 sends a frame once, 17 sends it twice and 18 asks a query.
void TestCtlArguments::goodWords_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<int>("bridgeCommand");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("command");

    // A short address goes into the upper bits of the address byte, with the lowest bit set for a
    // command: 5 becomes 2 * 5 + 1 = 0x0B, and 63 becomes 0x7F.
    QTest::newRow("off to 5") << "send 5 off" << 16 << 0x0B << dali::Off.number;
    QTest::newRow("max to 0") << "send 0 max" << 16 << 0x01 << dali::RecallMaxLevel.number;
    QTest::newRow("min to 63") << "send 63 min" << 16 << 0x7F << dali::RecallMinLevel.number;
    // Groups are counted from 1 in the words but from 0 in the frame: group 1 gives 0x80 + 2 * 0 +
    // 1 = 0x81, and group 16 gives 0x80 + 2 * 15 + 1 = 0x9F.
    QTest::newRow("up to group 1") << "send group:1 up" << 16 << 0x81 << dali::Up.number;
    QTest::newRow("down to group 16") << "send group:16 down" << 16 << 0x9F << dali::Down.number;
    // Scenes are also counted from 1 in the words, so scene:1 is GoToScene0 itself and scene:16 is
    // 15 above it.
    QTest::newRow("scene 1 to all") << "send all scene:1" << 16 << 0xFF << dali::GoToScene0.number;
    QTest::newRow("scene 16 to 2")
        << "send 2 scene:16" << 16 << 0x05 << (dali::GoToScene0 + 15).number;
    // For a direct arc level the lowest address bit is clear and the data byte is the level
    // itself, hence 0xFE here where a command to all has 0xFF. Group 3 likewise gives 0x80 + 2 * 2
    // = 0x84.
    QTest::newRow("arc 254 to all") << "send all arc:254" << 16 << 0xFE << 254;
    QTest::newRow("arc 0 to group 3") << "send group:3 arc:0" << 16 << 0x84 << 0;
    QTest::newRow("plain cmd") << "send 1 cmd:8" << 16 << 0x03 << dali::OnAndStepUp.number;
    // A raw cmd:N must get the same repeat as a named configuration command would, since DALI gear
    // acts on these only when the frame arrives twice.
    QTest::newRow("configuration cmd goes twice")
        << "send all cmd:32" << 17 << 0xFF << dali::Reset.number;
    QTest::newRow("add to group goes twice")
        << "send 4 cmd:96" << 17 << 0x09 << dali::AddToGroup0.number;
    // The configuration commands DALI-2 added, which its gear ignores when sent once.
    QTest::newRow("save persistent variables goes twice") << "send 4 cmd:34" << 17 << 0x09 << 34;
    QTest::newRow("set operating mode goes twice") << "send all cmd:35" << 17 << 0xFF << 35;
    QTest::newRow("reset memory bank goes twice") << "send group:2 cmd:36" << 17 << 0x83 << 36;
    QTest::newRow("identify device goes twice") << "send 63 cmd:37" << 17 << 0x7F << 37;
    QTest::newRow("set extended fade time goes twice") << "send 0 cmd:48" << 17 << 0x01 << 48;
    // 38 and 49 sit directly behind the commands sent twice above (37 and 48), so these two rows
    // catch a range that reaches one too far.
    QTest::newRow("reserved 38 goes once") << "send 0 cmd:38" << 16 << 0x01 << 38;
    QTest::newRow("reserved 49 goes once") << "send 0 cmd:49" << 16 << 0x01 << 49;
    QTest::newRow("query status") << "query 5 status" << 18 << 0x0B << dali::QueryStatus.number;
    QTest::newRow("query present")
        << "query 0 present" << 18 << 0x01 << dali::QueryControlGear.number;
    QTest::newRow("query lamp-on")
        << "query 63 lamp-on" << 18 << 0x7F << dali::QueryLampPowerOn.number;
    QTest::newRow("query actual-level")
        << "query 1 actual-level" << 18 << 0x03 << dali::QueryActualLevel.number;
    QTest::newRow("query fade") << "query 1 fade" << 18 << 0x03
                                << dali::QueryFadeTimeFadeRate.number;
    QTest::newRow("query groups") << "query 1 groups" << 18 << 0x03 << dali::QueryGroups0To7.number;
    QTest::newRow("query scene 16")
        << "query 1 scene:16" << 18 << 0x03 << (dali::QuerySceneLevel0 + 15).number;
    // 255 is the upper end of the accepted query range. Because it is also in 224-255, goodWords
    // expects device type 8 to be set on this frame although the words name none.
    QTest::newRow("query cmd 255") << "query 1 cmd:255" << 18 << 0x03 << 255;
    // dtD:cmd:N: the device type's own row decides twice and once.
    QTest::newRow("emergency function test goes twice")
        << "send 6 dt1:cmd:227" << 17 << 0x0D << 227;
    QTest::newRow("colour activate once") << "send 4 dt8:cmd:226" << 16 << 0x09 << 226;
    // With no table to consult for type 255, the command falls back to being sent once.
    QTest::newRow("type without a table once") << "send all dt255:cmd:240" << 16 << 0xFF << 240;
    // 32 lies below the device-type range, so the shared configuration rule still makes it go
    // twice, while the frame keeps the type 0 that the words name.
    QTest::newRow("shared configuration twice") << "send 1 dt0:cmd:32" << 17 << 0x03 << 32;
    // Status and scan carry no single frame. The zeros stand for that, and match what goodWords
    // puts in place of the absent frame.
    QTest::newRow("status") << "status" << 0 << 0 << 0;
    QTest::newRow("scan") << "scan" << 0 << 0 << 0;
}

// Rebuilds the expected device type from the words themselves, so the table needs no column for
// it.
void TestCtlArguments::goodWords()
{
    QFETCH(QString, words);
    QFETCH(int, bridgeCommand);
    QFETCH(int, address);
    QFETCH(int, command);
    const Parsed p = parseArguments(words.split(QLatin1Char(' ')));
    // Stops the row here on a refusal, with the parser's own message as the reason. The next line
    // dereferences the invocation and relies on this.
    QVERIFY2(p.invocation, qPrintable(p.error));
    const Command &c = p.invocation->command;
    // A command without a frame is compared through a default DaliFrame, so the status and scan
    // rows also need its address and data to be 0 and its type to be NoDeviceType.
    const DaliFrame f = c.frame.value_or(DaliFrame{});
    QCOMPARE(c.frame ? bridgeCommandFor(f) : 0, bridgeCommand);
    QCOMPARE(f.address, address);
    QCOMPARE(f.data, command);
    // The device type ENABLE DEVICE TYPE names before the frame: dtD's, and for `cmd:N` as it
    // always was, 8 for 224-255.
    const qsizetype dt = words.indexOf(QLatin1String(" dt"));
    // The dtD form must be tested first, because those words contain "cmd:" as well. In "send 6
    // dt1:cmd:227" the match is at 6, the text from 9 on is "1:cmd:227", and the part before the
    // colon gives 1. The check for "cmd:" keeps arc:254 out of the last case: its data byte is
    // above 223, but it is a level and not a command.
    const int deviceType = dt >= 0 ? words.mid(dt + 3).section(QLatin1Char(':'), 0, 0).toInt()
                           : words.contains(QLatin1String("cmd:")) && command >= 224 ? 8
                                                                                     : NoDeviceType;
    QCOMPARE(f.deviceType, deviceType);
}

// The messages are compared in full, so any change to the wording or to the list of commands in
// the parser has to be repeated here.
void TestCtlArguments::badWords_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("message");

    // A plain number that is too large gets the message about the address range. The next row's -1
    // is not taken for a number at all and gets the broader message about targets.
    QTest::newRow("address 64") << "send 64 off"
                                << "bad address \"64\": a short address is 0-63";
    QTest::newRow("negative address")
        << "send -1 off"
        << "bad target \"-1\": expected a short address 0-63, group:G or all";
    QTest::newRow("group 0") << "send group:0 off"
                             << "bad group \"group:0\": groups are 1-16";
    QTest::newRow("group 17") << "send group:17 max"
                              << "bad group \"group:17\": groups are 1-16";
    QTest::newRow("scene 17") << "send 1 scene:17"
                              << "bad scene \"scene:17\": scenes are 1-16";
    QTest::newRow("scene 0") << "send 1 scene:0"
                             << "bad scene \"scene:0\": scenes are 1-16";
    QTest::newRow("arc 255") << "send all arc:255"
                             << "bad arc power \"arc:255\": levels are 0-254";
    QTest::newRow("cmd 256") << "send all cmd:256"
                             << "bad command \"cmd:256\": DALI commands are 0-255";
    QTest::newRow("unknown action")
        << "send 1 blink"
        << "unknown action \"blink\": expected off, max, min, up, down, scene:S, arc:L, cmd:N, "
           "dtD:cmd:N or tc:KELVIN";
    QTest::newRow("device type 256")
        << "send 1 dt256:cmd:227"
        << "bad command \"dt256:cmd:227\": expected dtD:cmd:N, device types 0-255, DALI "
           "commands 0-255";
    QTest::newRow("device type command 256")
        << "send 1 dt1:cmd:256"
        << "bad command \"dt1:cmd:256\": expected dtD:cmd:N, device types 0-255, DALI "
           "commands 0-255";
    QTest::newRow("device type without cmd")
        << "send 1 dt1:227"
        << "bad command \"dt1:227\": expected dtD:cmd:N, device types 0-255, DALI "
           "commands 0-255";
    QTest::newRow("unknown target")
        << "send lobby off"
        << "bad target \"lobby\": expected a short address 0-63, group:G or all";
    QTest::newRow("fraction")
        << "send 5.0 off"
        << "bad target \"5.0\": expected a short address 0-63, group:G or all";
    // The message stays on one line whatever the word holds.
    QTest::newRow("line break in a word")
        << "send 5\n off"
        << "bad target \"5\\n\": expected a short address 0-63, group:G or all";
    QTest::newRow("control characters in a word")
        << QStringLiteral("query 1 a\tb\r\u0001")
        << "unknown query \"a\\tb\\r\\u0001\": see lumenorctl --help for the names";
    QTest::newRow("send without action") << "send 1"
                                         << "send: missing argument, usage: send TARGET ACTION";
    QTest::newRow("send with extra") << "send 1 off now"
                                     << "send: unexpected argument \"now\"";
    // A query takes a single short address. That is why a group, which is a valid target for send,
    // is refused below as a bad address.
    QTest::newRow("query address 64") << "query 64 status"
                                      << "bad address \"64\": a short address is 0-63";
    QTest::newRow("query to a group") << "query group:1 status"
                                      << "bad address \"group:1\": a short address is 0-63";
    QTest::newRow("query without name") << "query 3"
                                        << "query: missing argument, usage: query ADDRESS QUERY";
    QTest::newRow("unknown query")
        << "query 3 colour"
        << "unknown query \"colour\": see lumenorctl --help for the names";
    // 143 is one below the first query command, so this row fixes the lower bound at 144.
    QTest::newRow("query cmd below 144") << "query 3 cmd:143"
                                         << "bad query \"cmd:143\": query commands are 144-255";
    QTest::newRow("query scene 17") << "query 3 scene:17"
                                    << "bad scene \"scene:17\": scenes are 1-16";
    QTest::newRow("status with extra") << "status now"
                                       << "status: unexpected argument \"now\"";
    QTest::newRow("scan with extra") << "scan --xml"
                                     << "scan: unexpected argument \"--xml\"";
    QTest::newRow("scan --json with extra") << "scan --json extra"
                                            << "scan: unexpected argument \"extra\"";
    QTest::newRow("unknown command")
        << "dim 5"
        << "unknown command \"dim\": expected status, send, query, scan, info, energy, "
           "diagnostics, commission, readdress, backup, restore, verify, replace, emergency, "
           "emergency-test, emergency-schedule, emergency-collect, emergency-log or "
           "emergency-report";
    // The global option is accepted and used up, which leaves no word for the command.
    QTest::newRow("no command")
        << "--trace"
        << "missing command: expected status, send, query, scan, info, energy, "
           "diagnostics, commission, readdress, backup, restore, verify, replace, emergency, "
           "emergency-test, emergency-schedule, emergency-collect, emergency-log or "
           "emergency-report";
    QTest::newRow("commission with a bad option")
        << "commission --everything"
        << "commission: unknown option \"--everything\": expected --new or --all";
    // Only one option is taken, so the second is reported as an extra argument and not as an
    // unknown option, although it is valid by itself.
    QTest::newRow("commission --new --all") << "commission --new --all"
                                            << "commission: unexpected argument \"--all\"";
    QTest::newRow("readdress OLD 64") << "readdress 3 64"
                                      << "bad address \"64\": a short address is 0-63";
    QTest::newRow("readdress OLD -1") << "readdress -1 3"
                                      << "bad address \"-1\": a short address is 0-63";
    QTest::newRow("readdress without NEW")
        << "readdress 3"
        << "readdress: missing argument, usage: readdress OLD NEW";
    QTest::newRow("readdress with extra") << "readdress 3 4 5"
                                          << "readdress: unexpected argument \"5\"";
    QTest::newRow("replace without FILE")
        << "replace 3"
        << "replace: missing argument, usage: replace ADDRESS FILE";
    // Arguments are read by position: the file name is tried as the address and refused there.
    QTest::newRow("replace, file first") << "replace floor.json 3"
                                         << "bad address \"floor.json\": a short address is 0-63";
    QTest::newRow("readdress onto itself") << "readdress 3 3"
                                           << "readdress: OLD and NEW are the same address";
    // The addresses are compared as numbers, not as text: 07 and 7 are both 7.
    QTest::newRow("readdress onto itself, written differently")
        << "readdress 07 7"
        << "readdress: OLD and NEW are the same address";
    QTest::newRow("unknown option") << "--baud 9600 status"
                                    << "unknown option \"--baud\"";
    QTest::newRow("port without device") << "--port"
                                         << "--port: missing DEVICE";
    // Both options and the command are valid alone; only the combination is refused.
    QTest::newRow("port and simulate") << "--port /dev/ttyS0 --simulate status"
                                       << "--port and --simulate exclude each other";
}

void TestCtlArguments::badWords()
{
    QFETCH(QString, words);
    QFETCH(QString, message);
    const Parsed p = parseArguments(words.split(QLatin1Char(' ')));
    QVERIFY(!p.invocation);
    QCOMPARE(p.error, message);
    // Holds for each row independently of its expected text, so a row whose expected message
    // contained a line break by mistake would still fail.
    QVERIFY(!p.error.contains(QLatin1Char('\n')));
}

// Global options stand before the command and end up in the invocation, while --json follows scan
// and ends up in the command.
void TestCtlArguments::options()
{
    Parsed p = parseArguments({"--port", "/dev/pts/7", "--trace", "scan", "--json"});
    QVERIFY(p.invocation);
    QCOMPARE(p.invocation->device, QStringLiteral("/dev/pts/7"));
    QVERIFY(p.invocation->trace);
    QVERIFY(!p.invocation->simulate);
    QVERIFY(p.invocation->command.json);
    QCOMPARE(p.invocation->command.kind, Command::Kind::Scan);

    // The device may also be joined to --port with an equals sign, and must come out the same as
    // when it is a separate word.
    p = parseArguments({"--port=/dev/ttyUSB0", "status"});
    QVERIFY(p.invocation);
    QCOMPARE(p.invocation->device, QStringLiteral("/dev/ttyUSB0"));

    p = parseArguments({"--simulate", "query", "2", "present"});
    QVERIFY(p.invocation);
    QVERIFY(p.invocation->simulate);
    // The kind of query is settled while parsing: "present" is answered by yes or no, not by a
    // value.
    QCOMPARE(p.invocation->command.queryKind, QueryKind::YesNo);
}

void TestCtlArguments::missingValuesShowAsUnknown()
{
    // A ballast that answered its presence but not every detail: never a made-up value.
    ScannedBallast b;
    b.address = 12;
    b.deviceType = 6;
    b.minLevel = 1;
    b.maxLevel = 254;
    b.physicalMinimum = 1;
    // One bit per group, lowest bit first: 0x0101 has bits 0 and 8 set, which are printed as
    // groups 1 and 9.
    b.groups = 0x0101;
    // The actual level and the lamp failure were left unset above, so the table must print a
    // question mark for both. The column widths are part of the comparison.
    QCOMPARE(scanTable({b}),
             QStringLiteral("address  device type  actual level  min level  max level  "
                            "physical minimum  groups  lamp failure\n"
                            "     12            6             ?          1        254  "
                            "               1  1,9     ?\n"));
    // In JSON the same two gaps are null, so a reader can tell them from a level of 0 or a lamp
    // without failure. The device_types list holds the 6 although only the single device type was
    // set.
    QCOMPARE(
        scanJson({b}),
        QStringLiteral("[\n  {\"address\": 12, \"device_type\": 6, \"actual_level\": null, "
                       "\"min_level\": 1, \"max_level\": 254, \"physical_minimum\": 1, "
                       "\"groups\": [1, 9], \"lamp_failure\": null, \"device_types\": [6]}\n]\n"));
    // No ballasts must still give a complete JSON document, an empty array.
    QCOMPARE(scanJson({}), QStringLiteral("[]\n"));
}

void TestCtlArguments::commissioningWords()
{
    Parsed p = parseArguments({"commission"});
    QVERIFY(p.invocation);
    QCOMPARE(p.invocation->command.kind, Command::Kind::Commission);
    // Without an option the command means the same as with --new: the wider run has to be asked
    // for with --all.
    QVERIFY(!p.invocation->command.all);
    p = parseArguments({"commission", "--new"});
    QVERIFY(p.invocation && !p.invocation->command.all);
    p = parseArguments({"--simulate", "commission", "--all"});
    QVERIFY(p.invocation && p.invocation->command.all);

    // 0 and 63 are the two ends of the address range. Using different values also shows that old
    // and new are not swapped.
    p = parseArguments({"readdress", "0", "63"});
    QVERIFY(p.invocation);
    QCOMPARE(p.invocation->command.kind, Command::Kind::Readdress);
    QCOMPARE(p.invocation->command.shortAddress, 0);
    QCOMPARE(p.invocation->command.newAddress, 63);
}

// Runs the slots under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestCtlArguments)
#include "tst_ctl_arguments.moc"
