// Send Direct Commands: the outcome shown and logged for every kind of result, and the reset
// of the three fields when one of them is not a byte.

#include "tst_logic_fixture.h"

#include <QtTest>

using namespace lumenor;
using namespace lumenor::testing;

// The slots run in pairs: QtTest calls each _data slot first, then runs the test of the same name
// once per row. One pair sends three valid bytes and checks what comes of them; the other gives
// one bad field and checks that nothing is sent.
class TestDirectCommand : public QObject
{
    Q_OBJECT

private slots:
    void outcome_data();
    void outcome();
    void badFieldResetsAllThree_data();
    void badFieldResetsAllThree();
};

void TestDirectCommand::outcome_data()
{
    // The rows below stream their values in this column order and with these exact types, since
    // QtTest refuses a value of another type.
    QTest::addColumn<int>("bridgeCommand");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("command");
    QTest::addColumn<QList<Delivery>>("reply");
    QTest::addColumn<bool>("portMissing");
    QTest::addColumn<Frames>("frames");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("line"); // without the time; a port failure line has none

    const QList<Delivery> silent;
    // With no reply, bridge command 0 shows NA, while bridge command 1 further down shows NR for
    // the same silence.
    QTest::newRow("start values: NA")
        << 0 << 0 << 0 << silent << false << Frames{frame(0, 0, 0)} << "NA"
        << "  DALI data written, ADDR: 0  COM: 0";
    QTest::newRow("query answered 128")
        << 18 << 1 << 160 << queryAnswer(128) << false << Frames{frame(18, 1, 160)} << "128"
        << "  DALI data written, ADDR: 1  COM: 160";
    // A reply of 0 must show as "0" and not pass for a missing reply; the next row covers 255, the
    // top of the byte range.
    QTest::newRow("status 0") << 1 << 0 << 0 << statusAnswer(0) << false << Frames{frame(1, 0, 0)}
                              << "0"
                              << "  DALI data written, ADDR: 0  COM: 0";
    QTest::newRow("status 255") << 1 << 7 << 9 << statusAnswer(255) << false
                                << Frames{frame(1, 7, 9)} << "255"
                                << "  DALI data written, ADDR: 7  COM: 9";
    QTest::newRow("silent bridge: NR")
        << 1 << 0 << 0 << silent << false << Frames{frame(1, 0, 0)} << "NR"
        << "  DALI data written, ADDR: 0  COM: 0";
    // 5 fits in a byte, so the fields are not reset; the command is refused before a frame goes
    // out, and ERR replaces the old result.
    QTest::newRow("no such bridge command: ERR")
        << 5 << 3 << 4 << silent << false << Frames{} << "ERR"
        << "  Bridge command 5 is not valid...";
    // The failure leaves the result field alone, so it still holds the text that outcome() put
    // there.
    QTest::newRow("port missing") << 16 << 255 << 5 << silent << true << Frames{} << "before"
                                  << "No devices found on I/O ...";
}

void TestDirectCommand::outcome()
{
    QFETCH(int, bridgeCommand);
    QFETCH(int, address);
    QFETCH(int, command);
    QFETCH(QList<Delivery>, reply);
    QFETCH(bool, portMissing);
    QFETCH(Frames, frames);
    QFETCH(QString, received);
    QFETCH(QString, line);

    Rig rig;
    rig.port.deviceMissing = portMissing;
    // The row's reply is set both for the query and for the status request, so one column serves
    // bridge commands 18 and 1.
    rig.queryAnswers[command] = reply;
    rig.statusReply = reply;
    rig.panel.directBridgeCommand = QString::number(bridgeCommand);
    rig.panel.directAddress = QString::number(address);
    rig.panel.directCommand = QString::number(command);
    // Seeded so that a field left untouched can be told from one that was written or cleared.
    rig.panel.received = QStringLiteral("before");

    rig.cp.SendAndReceive();

    QCOMPARE(rig.port.frames, frames);
    QCOMPARE(rig.panel.received, received);
    // A missing port logs two lines, the first without a time stamp; the other outcomes log
    // exactly one.
    QCOMPARE(rig.log.lines,
             portMissing
                 ? (QStringList{line, rig.stamped("  /dev/fake1: No such file or directory")})
                 : QStringList{rig.stamped(line)});
    // The timer is stopped for the operation and restarted after it, even when the send failed.
    // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
    QCOMPARE(rig.timer.history, (QList<bool>{false, true}));
}

void TestDirectCommand::badFieldResetsAllThree_data()
{
    QTest::addColumn<QString>("bridgeCommand");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("command");

    // Each row has a single bad field beside two valid ones, so the reset of the valid ones is
    // tested too. 300 and -1 lie outside 0 to 255; letters and empty text are not numbers.
    QTest::newRow("bridge command 300") << "300"
                                        << "1"
                                        << "2";
    QTest::newRow("address 300") << "16"
                                 << "300"
                                 << "2";
    QTest::newRow("command 300") << "16"
                                 << "1"
                                 << "300";
    QTest::newRow("letters in address") << "16"
                                        << "abc"
                                        << "5";
    QTest::newRow("letters in command") << "18"
                                        << "1"
                                        << "x";
    QTest::newRow("empty bridge command") << ""
                                          << "1"
                                          << "5";
    QTest::newRow("negative") << "-1"
                              << "1"
                              << "5";
}

void TestDirectCommand::badFieldResetsAllThree()
{
    QFETCH(QString, bridgeCommand);
    QFETCH(QString, address);
    QFETCH(QString, command);

    Rig rig;
    rig.panel.directBridgeCommand = bridgeCommand;
    rig.panel.directAddress = address;
    rig.panel.directCommand = command;
    rig.panel.received = QStringLiteral("42");

    rig.cp.SendAndReceive();

    QCOMPARE(rig.panel.directBridgeCommand, QStringLiteral("0"));
    QCOMPARE(rig.panel.directAddress, QStringLiteral("0"));
    QCOMPARE(rig.panel.directCommand, QStringLiteral("0"));
    // The last result survives the reset: only the three input fields go back to 0.
    QCOMPARE(rig.panel.received, QStringLiteral("42"));
    QVERIFY(rig.port.frames.isEmpty());
    // The fields are checked before the port is touched, so it is not even opened.
    QCOMPARE(rig.port.opens, 0);
    QVERIFY(rig.log.lines.isEmpty());
    QCOMPARE(rig.timer.history, (QList<bool>{false, true}));
}

// Runs the slots under a Qt application object; the moc include below is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestDirectCommand)
#include "tst_logic_directcommand.moc"
