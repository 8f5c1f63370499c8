// The lamp operations: frames on the wire and the log line, per operation and target.

#include "tst_logic_fixture.h"

#include <QtTest>

using namespace lumenor;
using namespace lumenor::testing;

namespace {
// Runs each lamp operation of ControlPanel straight against a fresh Rig and checks what reached
// the bridge, what was logged and that the timer was put back. The framesAndLogLine and badAddress
// tests are table driven: a row names an Op, the panel fields are filled from it, and run() turns
// the Op into the method call. The panel must be set before run(), because the operation reads its
// target and values from there. The remaining tests cover a missing port and the two slider
// conversions, to an arc power level and to the tip text.
enum class Op
{
    On,
    Off,
    Scene,
    ArcPower,
    Fade
};

// Calls the operation directly instead of raising a request and waiting for tick(), so the frames,
// log lines and timer history belong to this one operation alone.
void run(ControlPanel &cp, Op op)
{
    switch (op) {
    case Op::On:
        cp.TurnOnPower();
        break;
    case Op::Off:
        cp.TurnOffPower();
        break;
    case Op::Scene:
        cp.GotoSceneLevel();
        break;
    case Op::ArcPower:
        cp.WriteDirectArcPower();
        break;
    case Op::Fade:
        cp.WriteFadeTime();
        break;
    }
}
} // namespace

// addColumn<Op> and QFETCH carry the value through a QVariant, which needs the type registered.
// The macro specialises a Qt template, so it has to stand at global scope, after the enum.
Q_DECLARE_METATYPE(Op)

class TestLampCommands : public QObject
{
    Q_OBJECT

private slots:
    void framesAndLogLine_data();
    void framesAndLogLine();
    void badAddress_data();
    void badAddress();
    void portFailureStillLogsSuccess();
    void arcPowerLevel_data();
    void arcPowerLevel();
    void powerTipText_data();
    void powerTipText();
    void powerTipTextTakesTheLocaleSeparator();
};

void TestLampCommands::framesAndLogLine_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<bool>("broadcast");
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("value"); // scene, power slider or fade slider
    QTest::addColumn<Frames>("frames");
    QTest::addColumn<QString>("line");

    QTest::newRow("ON broadcast") << Op::On << true << false << "0" << 0
                                  << Frames{frame(16, 0xFF, 5)} << "  Command 5 written...";
    // A command to a short address is twice the address plus 1: 10 gives 21, which is 0x15.
    QTest::newRow("OFF short 10") << Op::Off << false << false << "10" << 0
                                  << Frames{frame(16, 0x15, 0)} << "  Command 0 written...";
    // The group field counts from 1 while the wire counts from 0: group 3 gives 0x80 + 2 * 2 + 1 =
    // 0x85. Scenes are handed over from 0, so value 0 is scene 1 and command 16 + 0.
    QTest::newRow("scene 1 group 3") << Op::Scene << false << true << "3" << 0
                                     << Frames{frame(16, 0x85, 16)} << "  Command 16 written...";
    QTest::newRow("scene 16") << Op::Scene << false << false << "0" << 15
                              << Frames{frame(16, 0x01, 31)} << "  Command 31 written...";
    // Direct arc power clears the lowest bit of the address byte, so the third byte is read as a
    // level and not as a command: short 0 is 0x00 here but 0x01 in the scene row above.
    QTest::newRow("arc 1000 short 0")
        << Op::ArcPower << false << false << "0" << 1000 << Frames{frame(16, 0x00, 254)}
        << "  Direct arc power 254 written...";
    // The field holds a valid address, 7, yet the frame goes to 0xFE: broadcast wins over the
    // address.
    QTest::newRow("arc 100 broadcast")
        << Op::ArcPower << true << false << "7" << 100 << Frames{frame(16, 0xFE, 170)}
        << "  Direct arc power 170 written...";
    QTest::newRow("arc 1 group 1")
        << Op::ArcPower << false << true << "1" << 1 << Frames{frame(16, 0x80, 1)}
        << "  Direct arc power 1 written...";
    // Two frames in this order: 163 puts the value in the ballast's data transfer register, then
    // command 46 stores that register as the fade time. Swapped, the ballast would store whatever
    // the register held before. Group 16 gives 0x80 + 2 * 15 + 1 = 0x9F.
    QTest::newRow("fade 7 group 16")
        << Op::Fade << false << true << "16" << 7 << Frames{frame(16, 163, 7), frame(17, 0x9F, 46)}
        << "  Fade time 7 written...";
    QTest::newRow("fade 0 short 2")
        << Op::Fade << false << false << "2" << 0 << Frames{frame(16, 163, 0), frame(17, 0x05, 46)}
        << "  Fade time 0 written...";
}

void TestLampCommands::framesAndLogLine()
{
    QFETCH(Op, op);
    QFETCH(bool, broadcast);
    QFETCH(bool, group);
    QFETCH(QString, field);
    QFETCH(int, value);
    QFETCH(Frames, frames);
    QFETCH(QString, line);

    Rig rig;
    rig.panel.broadcast = broadcast;
    rig.panel.group = group;
    rig.panel.address = field;
    // One column feeds both sliders. Rows with value 0 leave the power slider at 1000; the arc
    // power rows all have a positive value, so the fallback does not touch them.
    rig.panel.power = value > 0 ? value : 1000;
    rig.panel.fade = value;
    // Hands over the scene number. No tick() follows, so it is the direct call in run() that sends
    // the frame, not the pending request.
    if (op == Op::Scene)
        rig.cp.requestGotoScene(value);

    run(rig.cp, op);

    QCOMPARE(rig.port.frames, frames);
    // The line is stamped after the operation, which matches because the fake clock moves only
    // when the code under test makes it move.
    QCOMPARE(rig.log.lines, QStringList{rig.stamped(line)});
    // Stopped while it ran, running again afterwards.
    QCOMPARE(rig.timer.history, (QList<bool>{false, true}));
}

void TestLampCommands::badAddress_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("line"); // empty: nothing logged

    QTest::newRow("ON") << Op::On << QString();
    QTest::newRow("OFF") << Op::Off << QString();
    QTest::newRow("scene") << Op::Scene << QString();
    QTest::newRow("arc power") << Op::ArcPower << "  WriteDirectArcPower: Bad address ...";
    QTest::newRow("fade") << Op::Fade << "  WriteFadeTime: Bad Address ...";
}

void TestLampCommands::badAddress()
{
    QFETCH(Op, op);
    QFETCH(QString, line);

    // Broadcast does not excuse a bad field: 64 is one past the last short address, 63, and the
    // operation refuses it either way, before the port is opened. The timer must still be started
    // again on this early way out.
    for (const bool broadcast : {false, true}) {
        Rig rig;
        rig.panel.address = QStringLiteral("64");
        rig.panel.broadcast = broadcast;
        run(rig.cp, op);
        QVERIFY(rig.port.frames.isEmpty());
        QCOMPARE(rig.port.opens, 0);
        QCOMPARE(rig.log.lines, line.isEmpty() ? QStringList{} : QStringList{rig.stamped(line)});
        QCOMPARE(rig.timer.history, (QList<bool>{false, true}));
    }
}

void TestLampCommands::portFailureStillLogsSuccess()
{
    Rig rig;
    rig.port.deviceMissing = true;
    rig.panel.fade = 7;
    rig.cp.WriteFadeTime();
    // Each frame attempt reports the port, and the operation still runs to its end.
    QVERIFY(rig.port.frames.isEmpty());
    // The fade time takes two frames, so the pair of port messages comes twice, followed by the
    // operation's own line. The first message of each pair carries no time stamp.
    QCOMPARE(rig.log.lines, (QStringList{"No devices found on I/O ...",
                                         rig.stamped("  /dev/fake1: No such file or directory"),
                                         "No devices found on I/O ...",
                                         rig.stamped("  /dev/fake1: No such file or directory"),
                                         rig.stamped("  Fade time 7 written...")}));
    QVERIFY(rig.timer.enabled);
}

void TestLampCommands::arcPowerLevel_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("level");

    // The rows follow the logarithmic dimming curve, rounded to the nearest level: 1 +
    // (log10(percent) + 1) * 253 / 3, the slider being in tenths of a percent. Slider 100 is 10%,
    // so 1 + 2 * 84.33 = 169.67 gives 170; 999 comes to 253.96 and so already reaches 254.
    const std::pair<int, int> table[] = {{1, 1},     {2, 26},    {5, 60},    {10, 85},
                                         {50, 144},  {100, 170}, {250, 203}, {500, 229},
                                         {999, 254}, {1000, 254}};
    for (const auto &[slider, level] : table)
        QTest::addRow("%d", slider) << slider << level;
}

void TestLampCommands::arcPowerLevel()
{
    QFETCH(int, slider);
    QFETCH(int, level);
    QCOMPARE(directArcPowerLevel(slider), level);
}

void TestLampCommands::powerTipText_data()
{
    // Taken from the default locale, so the rows hold on whatever system runs them. Whole percents
    // are expected without a decimal: 500 is "50%", 455 is "45.5%" where the separator is a point.
    const QString sep = QLocale().decimalPoint();
    QTest::addColumn<int>("slider");
    QTest::addColumn<QString>("tip");

    QTest::newRow("1") << 1 << "0" + sep + "1%";
    QTest::newRow("455") << 455 << "45" + sep + "5%";
    QTest::newRow("500") << 500 << "50%";
    QTest::newRow("999") << 999 << "99" + sep + "9%";
    QTest::newRow("1000") << 1000 << "100%";
}

void TestLampCommands::powerTipText()
{
    QFETCH(int, slider);
    QFETCH(QString, tip);
    // Qualified because the test slot of the same name hides the free function inside this class.
    QCOMPARE(lumenor::powerTipText(slider), tip);
}

void TestLampCommands::powerTipTextTakesTheLocaleSeparator()
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString tip = lumenor::powerTipText(455);
    // Put back before the comparison: a failing QCOMPARE returns at once and would leave the
    // German locale set for whatever runs later.
    QLocale::setDefault(saved);
    QCOMPARE(tip, QStringLiteral("45,5%"));
}

QTEST_MAIN(TestLampCommands)
#include "tst_logic_lampcommands.moc"
