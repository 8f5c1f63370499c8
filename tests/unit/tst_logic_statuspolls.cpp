// The status polls: the bridge status lamp, the power and ballast lamps, and their divider.

#include "tst_logic_fixture.h"

#include <QtTest>

using namespace lumenor;
using namespace lumenor::testing;

// Drives the polls through tick(), IOStatus() and UpdatePower() against a scripted bridge, and
// checks the frames sent, the lamps, the counters and the timer's on/off history. A test puts its
// answers into statusReply for the bridge status and into queryAnswers, keyed by command: 147 asks
// whether the lamp is on, 145 whether the ballast is there. UpdateRate 0 makes every call poll;
// higher rates skip calls by means of two separate counters, IOStatusCount and PowerPollCount.
class TestStatusPolls : public QObject
{
    Q_OBJECT

private slots:
    void rateZeroPollsEveryIdleTick();
    void divider();
    void counterAboveALoweredRatePollsAtTheNextCall();
    void bridgeStatus_data();
    void bridgeStatus();
    void powerAndBallast_data();
    void powerAndBallast();
    void groupAndBroadcastShowNotApplicable_data();
    void groupAndBroadcastShowNotApplicable();
    void lateBridgeNeverShowsAnotherAnswer();
    void badAddressSkipsSilently();
    void indicatorPollingOffKeepsItsCounter();
};

void TestStatusPolls::rateZeroPollsEveryIdleTick()
{
    Rig rig;
    rig.cp.UpdateRate = 0;
    // Both queries are answered YES (255), because an unanswered one is repeated and would add
    // frames.
    rig.queryAnswers = {{147, queryAnswer(255)}, {145, queryAnswer(255)}};
    for (int i = 0; i < 3; ++i)
        rig.cp.tick();
    // The order within a tick: power query, ballast query, bridge status.
    const Frames one{frame(18, 0x01, 147), frame(18, 0x01, 145), frame(1, 0, 0)};
    QCOMPARE(rig.port.frames, one + one + one);
}

// With rate 2 the counter goes to 1, then 2, and the third call polls and returns it to 0. Calls 3
// and 6 poll, and call 7 leaves the counter at 1.
void TestStatusPolls::divider()
{
    Rig rig;
    rig.cp.UpdateRate = 2;
    // This switch holds back the power and ballast poll, not IOStatus().
    rig.panel.indicatorPoll = false;
    QList<int> pollsAfterCall;
    for (int call = 1; call <= 7; ++call) {
        rig.cp.IOStatus();
        pollsAfterCall.append(int(rig.port.frames.size()));
    }
    // The poll runs on every third call.
    QCOMPARE(pollsAfterCall, (QList<int>{0, 0, 1, 1, 1, 2, 2}));
    QCOMPARE(rig.cp.IOStatusCount, qint16(1));
    // Seven calls, each stopping and restarting the timer, also those that only count.
    QCOMPARE(rig.timer.history.size(), 14);
    QVERIFY(rig.timer.enabled);
}

// A counter already past the rate, here 25 against 20, must poll at once and restart from 0; a
// test for equality would miss it.
void TestStatusPolls::counterAboveALoweredRatePollsAtTheNextCall()
{
    Rig rig;
    rig.cp.UpdateRate = 20;
    rig.cp.IOStatusCount = 25;
    rig.cp.PowerPollCount = 25;
    rig.queryAnswers = {{147, queryAnswer(255)}, {145, queryAnswer(255)}};
    rig.cp.tick();
    QCOMPARE(rig.port.frames, (Frames{frame(18, 0x01, 147), frame(18, 0x01, 145), frame(1, 0, 0)}));
    QCOMPARE(rig.cp.IOStatusCount, qint16(0));
    QCOMPARE(rig.cp.PowerPollCount, qint16(0));
}

void TestStatusPolls::bridgeStatus_data()
{
    QTest::addColumn<QList<Delivery>>("reply");
    QTest::addColumn<bool>("portMissing");
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("log");

    const QRgb rest = colours::LampRest;
    const QString na = QStringLiteral("I/O NA");
    QTest::newRow("0") << statusAnswer(0) << false << colours::LampGood << "I/O OK"
                       << QStringList{};
    QTest::newRow("2") << statusAnswer(2) << false << colours::LampGood << "I/O OK"
                       << QStringList{};
    QTest::newRow("4") << statusAnswer(4) << false << colours::LampBad << "I/O OL" << QStringList{};
    // The status is compared as a whole number, not bit by bit: 3 contains 2 and 255 contains 4,
    // yet both show the resting lamp.
    QTest::newRow("1") << statusAnswer(1) << false << rest << na << QStringList{};
    QTest::newRow("3") << statusAnswer(3) << false << rest << na << QStringList{};
    QTest::newRow("255") << statusAnswer(255) << false << rest << na << QStringList{};
    QTest::newRow("silent") << QList<Delivery>{} << false << colours::LampNoReply << "I/O NR"
                            << QStringList{};
    // An unreachable bridge must not keep showing its last good status.
    QTest::newRow("port failure") << QList<Delivery>{} << true << colours::LampNoReply << "I/O NR"
                                  << QStringList{"No devices found on I/O ...",
                                                 "10:00:00  /dev/fake1: No such file or directory"};
}

// Calls IOStatus() directly, so the status frame is the only one expected; with the device missing
// no frame goes out at all.
void TestStatusPolls::bridgeStatus()
{
    QFETCH(QList<Delivery>, reply);
    QFETCH(bool, portMissing);
    QFETCH(QRgb, colour);
    QFETCH(QString, caption);
    QFETCH(QStringList, log);

    Rig rig;
    rig.cp.UpdateRate = 0;
    rig.statusReply = reply;
    rig.port.deviceMissing = portMissing;
    rig.cp.IOStatus();
    QCOMPARE(rig.port.frames, portMissing ? Frames{} : Frames{frame(1, 0, 0)});
    QCOMPARE(rig.panel.lampColour[Lamp::IOStat], colour);
    QCOMPARE(rig.panel.lampCaption[Lamp::IOStat], caption);
    QCOMPARE(rig.log.lines, log);
    // The timer is off during the poll and on again afterwards, also when the port failed or
    // nothing answered.
    QCOMPARE(rig.timer.history, (QList<bool>{false, true}));
}

void TestStatusPolls::powerAndBallast_data()
{
    QTest::addColumn<int>("power"); // the answer; -1: no answer
    QTest::addColumn<int>("gear");
    QTest::addColumn<QRgb>("powerColour");
    QTest::addColumn<QString>("powerCaption");
    QTest::addColumn<QRgb>("ballastColour");
    QTest::addColumn<QString>("ballastCaption");

    const QRgb good = colours::LampGood;
    const QRgb bad = colours::LampBad;
    QTest::newRow("on, present") << 255 << 255 << good << "Power ON" << good << "Ballast OK";
    QTest::newRow("off, present") << -1 << 255 << bad << "Power OFF" << good << "Ballast OK";
    QTest::newRow("absent") << -1 << -1 << bad << "Power OFF" << bad << "Ballast ERR";
    // Only 255 counts as YES: 254 does not light the power lamp, and a 0 from the gear does not
    // show it as present.
    QTest::newRow("odd answers") << 254 << 0 << bad << "Power OFF" << bad << "Ballast ERR";
}

void TestStatusPolls::powerAndBallast()
{
    QFETCH(int, power);
    QFETCH(int, gear);
    QFETCH(QRgb, powerColour);
    QFETCH(QString, powerCaption);
    QFETCH(QRgb, ballastColour);
    QFETCH(QString, ballastCaption);

    Rig rig;
    rig.cp.UpdateRate = 0;
    // Address 5 gives the address byte 2 x 5 + 1 = 0x0B in the frames below.
    rig.panel.address = QStringLiteral("5");
    rig.queryAnswers[147] = power >= 0 ? queryAnswer(power) : queryNoAnswer();
    rig.queryAnswers[145] = gear >= 0 ? queryAnswer(gear) : queryNoAnswer();

    rig.cp.UpdatePower();

    // An unanswered query is asked five times; both go to short address 5.
    Frames expected;
    // Only a missing answer is asked for again, not an unexpected value: "odd answers" sends two
    // frames in all, while "absent" sends ten.
    for (int i = 0; i < (power >= 0 ? 1 : 5); ++i)
        expected << frame(18, 0x0B, 147);
    for (int i = 0; i < (gear >= 0 ? 1 : 5); ++i)
        expected << frame(18, 0x0B, 145);
    QCOMPARE(rig.port.frames, expected);
    QCOMPARE(rig.panel.lampColour[Lamp::Power], powerColour);
    QCOMPARE(rig.panel.lampCaption[Lamp::Power], powerCaption);
    QCOMPARE(rig.panel.lampColour[Lamp::Ballast], ballastColour);
    QCOMPARE(rig.panel.lampCaption[Lamp::Ballast], ballastCaption);
    QVERIFY(rig.log.lines.isEmpty());
    // One stop and one start enclose both queries and their repeats.
    QCOMPARE(rig.timer.history, (QList<bool>{false, true}));
}

void TestStatusPolls::groupAndBroadcastShowNotApplicable_data()
{
    QTest::addColumn<bool>("broadcast");
    QTest::addColumn<bool>("group");

    QTest::newRow("group") << false << true;
    QTest::newRow("broadcast") << true << false;
}

void TestStatusPolls::groupAndBroadcastShowNotApplicable()
{
    QFETCH(bool, broadcast);
    QFETCH(bool, group);

    Rig rig;
    rig.cp.UpdateRate = 0;
    rig.panel.address = QStringLiteral("3");
    rig.panel.broadcast = broadcast;
    rig.panel.group = group;
    // Both answers are YES, so N/A can only come from the group or broadcast setting, not from a
    // failed query.
    rig.queryAnswers = {{147, queryAnswer(255)}, {145, queryAnswer(255)}};

    rig.cp.UpdatePower();

    // Both queries still go to short address 3.
    QCOMPARE(rig.port.frames, (Frames{frame(18, 0x07, 147), frame(18, 0x07, 145)}));
    QCOMPARE(rig.panel.lampColour[Lamp::Power], colours::LampNoReply);
    QCOMPARE(rig.panel.lampCaption[Lamp::Power], QStringLiteral("Power N/A"));
    QCOMPARE(rig.panel.lampColour[Lamp::Ballast], colours::LampNoReply);
    QCOMPARE(rig.panel.lampCaption[Lamp::Ballast], QStringLiteral("Ballast N/A"));
}

void TestStatusPolls::lateBridgeNeverShowsAnotherAnswer()
{
    // Every reply comes 2.5 s after its frame, when the wait has long given up: the ballast
    // is present (YES) and its lamp is off (no answer), the bridge status is fine.
    Rig rig;
    rig.cp.UpdateRate = 0;
    // Takes the list by value and shifts each delivery equally, so the parts of an answer keep
    // their spacing.
    const auto late = [](QList<Delivery> answer) {
        for (Delivery &d : answer)
            d.delayMs += 2500;
        return answer;
    };
    // The dangerous answer is the late YES to 145: taken for the answer to a later 147 it would
    // show Power ON, and taken for that of a later 145 it would show Ballast OK.
    rig.queryAnswers = {{147, late(queryNoAnswer())}, {145, late(queryAnswer(255))}};
    rig.statusReply = late(statusAnswer(0));
    QStringList power, ballast;
    // A single tick would not do: the late answers need later questions that they could be
    // mistaken for.
    for (int tick = 0; tick < 12; ++tick) {
        rig.cp.tick();
        power << rig.panel.lampCaption[Lamp::Power];
        ballast << rig.panel.lampCaption[Lamp::Ballast];
        rig.clock.advance(10);
    }
    // No late YES is ever taken for the answer to another question; nothing came in time.
    QCOMPARE(power, QStringList(12, QStringLiteral("Power OFF")));
    QCOMPARE(ballast, QStringList(12, QStringLiteral("Ballast ERR")));
    QCOMPARE(rig.panel.lampCaption[Lamp::IOStat], QStringLiteral("I/O NR"));
}

void TestStatusPolls::badAddressSkipsSilently()
{
    // 64 is one above the highest short address, 63; abc is no number at all.
    for (const QString &field : {QStringLiteral("64"), QStringLiteral("abc")}) {
        Rig rig;
        rig.cp.UpdateRate = 0;
        // With broadcast on, a poll that got past the address check would show N/A; the lamps must
        // keep their resting NA instead.
        rig.panel.broadcast = true;
        rig.panel.address = field;
        rig.statusReply = statusAnswer(0);
        rig.cp.tick();
        // Only the bridge status went out; the power and ballast lamps are as they were.
        QCOMPARE(rig.port.frames, Frames{frame(1, 0, 0)});
        QCOMPARE(rig.panel.lampColour[Lamp::Power], colours::LampRest);
        QCOMPARE(rig.panel.lampCaption[Lamp::Power], QStringLiteral("Power NA"));
        QCOMPARE(rig.panel.lampCaption[Lamp::Ballast], QStringLiteral("Ballast NA"));
        QCOMPARE(rig.panel.lampCaption[Lamp::IOStat], QStringLiteral("I/O OK"));
        QVERIFY(rig.log.lines.isEmpty());
    }
}

// With indicator polling off the power counter neither advances nor restarts; it begins at 5 so
// that a reset to 0 would show. The bridge status counter goes on from 0 to 2 in the two ticks.
void TestStatusPolls::indicatorPollingOffKeepsItsCounter()
{
    Rig rig;
    rig.cp.UpdateRate = 20;
    rig.cp.PowerPollCount = 5;
    rig.panel.indicatorPoll = false;
    rig.cp.tick();
    rig.cp.tick();
    QCOMPARE(rig.cp.PowerPollCount, qint16(5));
    QCOMPARE(rig.cp.IOStatusCount, qint16(2));
}

QTEST_MAIN(TestStatusPolls)
#include "tst_logic_statuspolls.moc"
