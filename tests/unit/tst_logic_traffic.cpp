// The decoded traffic: what each frame and reply means, as the window and --trace show it,
// the observer calls of the bridge link, and the log's cap.

#include "dali/frames.h"
#include "dali/traffic.h"
#include "tst_logic_fixture.h"

#include <QtTest>

using namespace lumenor;
using namespace lumenor::testing;

// Checks decoded traffic at two levels. The decoding rows feed single frames and replies straight
// to a TrafficDecoder, while the link tests attach a TrafficLog to a simulated bridge as an
// observer and compare the whole list of lines, so an extra, lost or reordered line fails too. The
// last test drives the log alone, without a bridge.
class TestTraffic : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with decoding() by its _data suffix, so the two must be renamed
    // together.
    void decoding_data();
    void decoding();
    void linkReportsFramesAndReplies();
    void deviceTypeNamesTheCommand();
    void logKeepsTheNewestLines();
};

namespace {
QByteArray bytes(std::initializer_list<int> values)
{
    // Appending value by value keeps zero bytes, which a plain string literal would end at.
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}
} // namespace

void TestTraffic::decoding_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("reply"); // empty with expectReply false: none read
    QTest::addColumn<bool>("expectReply");
    QTest::addColumn<QString>("frameLine");
    QTest::addColumn<QString>("replyLine");

    // The second byte carries the address: a short address is doubled and its low bit set for a
    // command, so 5 gives 5 * 2 + 1 = 0x0B.
    QTest::newRow("command") << bytes({16, 0x0B, 0}) << QByteArray() << false
                             << "12:00:01.250  -> 10 0B 00  short 5: OFF"
                             << "";
    // Groups and scenes are shown from 1 but sent from 0: group 3 is 0x80 + 2 * 2 + 1 = 0x85, and
    // command 16 is the first scene.
    QTest::newRow("scene to a group") << bytes({16, 0x85, 16}) << QByteArray() << false
                                      << "12:00:01.250  -> 10 85 10  group 3: GO TO SCENE 1"
                                      << "";
    // With the low bit clear (0xFE, not 0xFF) the third byte is a level, not a command number.
    QTest::newRow("arc power to all") << bytes({16, 0xFE, 254}) << QByteArray() << false
                                      << "12:00:01.250  -> 10 FE FE  all: arc power 254"
                                      << "";
    // Bridge command 17 sends the frame twice, as configuration commands need; the line must say
    // so because only one frame is written to the bridge.
    QTest::newRow("configuration command")
        << bytes({17, 0x9F, 46}) << QByteArray() << false
        << "12:00:01.250  -> 11 9F 2E  group 16: STORE DTR AS FADE TIME (twice)"
        << "";
    // In a two-byte reply, FF says that gear answered and the second byte is the answer itself.
    QTest::newRow("query with an answer")
        << bytes({18, 0x0B, 160}) << bytes({0xFF, 0xFE}) << true
        << "12:00:01.250  -> 12 0B A0  short 5: QUERY ACTUAL LEVEL"
        << "12:00:01.250  <- FF FE  254";
    // The same kind of reply reads as YES here because the query is a yes/no one; the decoder
    // takes that from the frame before it.
    QTest::newRow("yes/no query answered YES")
        << bytes({18, 0x01, 145}) << bytes({0xFF, 0xFF}) << true
        << "12:00:01.250  -> 12 01 91  short 0: QUERY CONTROL GEAR"
        << "12:00:01.250  <- FF FF  YES";
    // A lone 00 is the bridge reporting that no gear answered, unlike the silent bridge further
    // down, which sends no byte at all.
    QTest::newRow("query without answer")
        << bytes({18, 0x7F, 145}) << bytes({0x00}) << true
        << "12:00:01.250  -> 12 7F 91  short 63: QUERY CONTROL GEAR"
        << "12:00:01.250  <- 00  no answer";
    QTest::newRow("query with a collision")
        << bytes({18, 0x7F, 145}) << bytes({0x01}) << true
        << "12:00:01.250  -> 12 7F 91  short 63: QUERY CONTROL GEAR"
        << "12:00:01.250  <- 01  invalid";
    QTest::newRow("query, bridge silent") << bytes({18, 0x03, 153}) << QByteArray() << true
                                          << "12:00:01.250  -> 12 03 99  short 1: QUERY DEVICE TYPE"
                                          << "12:00:01.250  <- --  no reply";
    QTest::newRow("special command") << bytes({16, 0xA3, 40}) << QByteArray() << false
                                     << "12:00:01.250  -> 10 A3 28  DATA TRANSFER REGISTER 40"
                                     << "";
    QTest::newRow("bridge status")
        << bytes({1, 0, 0}) << bytes({4}) << true << "12:00:01.250  -> 01 00 00  bridge status"
        << "12:00:01.250  <- 04  bridge overloaded";
}

void TestTraffic::decoding()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, reply);
    QFETCH(bool, expectReply);
    QFETCH(QString, frameLine);
    QFETCH(QString, replyLine);

    const QTime at(12, 0, 1, 250);
    TrafficDecoder decoder;
    // The frame goes in first, since the decoder reads the reply by the frame it last saw. The
    // casts keep bytes such as 0xFE from turning negative where char is signed.
    QCOMPARE(decoder.frameLine(at, quint8(frame[0]), quint8(frame[1]), quint8(frame[2])),
             frameLine);
    // Rows without a reply leave replyLine empty, and it is not compared.
    if (expectReply)
        QCOMPARE(decoder.replyLine(at, reply), replyLine);
}

void TestTraffic::linkReportsFramesAndReplies()
{
    Rig rig;
    rig.clock.setTime(12, 0, 1, 0);
    rig.statusReply = statusAnswer(0);
    // The control gear query gets a single byte 7, which is none of the known reply markers, so
    // its line must read "invalid".
    rig.queryAnswers = {{dali::QueryActualLevel.number, queryAnswer(254)},
                        {dali::QueryControlGear.number, {Delivery{5, QByteArray(1, char(7))}}}};
    TrafficLog traffic;
    rig.bridge.addObserver(&traffic);

    rig.bridge.SendBridgeCommand(bridgecommand::Send, 0x0B, dali::Off.number);
    rig.bridge.SendBridgeCommand(bridgecommand::Status, 0, 0);
    rig.bridge.SendBridgeCommand(bridgecommand::Query, 0x0B, dali::QueryActualLevel.number);
    // Without retries the invalid reply is asked for once; a repeat would add lines to the exact
    // list below.
    rig.bridge.send(
        dali::command(dali::ShortAddress{5}, dali::QueryControlGear).retried(QueryRetries::Never));
    rig.bridge.SendBridgeCommand(5, 0, 0); // no bridge command: nothing written, nothing shown

    QStringList meanings;
    // The time takes 12 characters and two spaces follow, so the arrow starts at index 14.
    for (qsizetype i = 0; i < traffic.count(); ++i)
        meanings << traffic.line(i).mid(14); // without the time
    QCOMPARE(meanings, (QStringList{
                           "-> 10 0B 00  short 5: OFF",
                           "-> 01 00 00  bridge status",
                           "<- 00  bridge ok",
                           "-> 12 0B A0  short 5: QUERY ACTUAL LEVEL",
                           "<- FF FE  254",
                           "-> 12 0B 91  short 5: QUERY CONTROL GEAR",
                           "<- 07  invalid",
                       }));
    // Each line carries the time it happened: the first frame after its 40 ms of pauses.
    QCOMPARE(traffic.line(0).left(12), QStringLiteral("12:00:01.040"));
}

// 226 after ENABLE DEVICE TYPE 8 is ACTIVATE, after ENABLE DEVICE TYPE 1 the emergency
// command; the enable counts for the one frame after it, across a bridge status request, and
// a reply is read by the frame it answers (YES of an emergency yes/no question is a number).
void TestTraffic::deviceTypeNamesTheCommand()
{
    Rig rig;
    rig.clock.setTime(12, 0, 1, 0);
    rig.statusReply = statusAnswer(0);
    // 255 is the value that a yes/no query would show as YES; this query must show it as a number.
    rig.queryAnswers = {{dali::emergency::QueryFailureStatus.number, queryAnswer(255)}};
    TrafficLog traffic;
    rig.bridge.addObserver(&traffic);

    // send() puts the ENABLE DEVICE TYPE frame before the command by itself, so each of these two
    // calls gives two lines.
    rig.bridge.send(dali::command(dali::ShortAddress{5}, dali::Activate));
    rig.bridge.send(dali::command(dali::ShortAddress{5}, dali::emergency::ReLightResetInhibit));
    // From here the enable is written by hand (0xC1 with type 1), so that a status request can be
    // put between it and its command.
    rig.bridge.SendBridgeCommand(bridgecommand::Send, 0xC1, 1);
    rig.bridge.SendBridgeCommand(bridgecommand::Status, 0, 0);
    rig.bridge.SendBridgeCommand(bridgecommand::Send, 0x0B, 227);
    // The enable was used up by 227, so 226 no longer has a device type and gets the generic name.
    rig.bridge.SendBridgeCommand(bridgecommand::Send, 0x0B, 226);
    rig.bridge.send(dali::command(dali::ShortAddress{5}, dali::emergency::QueryFailureStatus));

    QStringList meanings;
    for (qsizetype i = 0; i < traffic.count(); ++i)
        meanings << traffic.line(i).mid(14);
    QCOMPARE(meanings, (QStringList{
                           "-> 10 C1 08  ENABLE DEVICE TYPE 8",
                           "-> 10 0B E2  short 5: ACTIVATE",
                           "-> 10 C1 01  ENABLE DEVICE TYPE 1",
                           "-> 11 0B E2  short 5: RE-LIGHT/RESET INHIBIT (twice)",
                           "-> 10 C1 01  ENABLE DEVICE TYPE 1",
                           "-> 01 00 00  bridge status",
                           "<- 00  bridge ok",
                           "-> 10 0B E3  short 5: START FUNCTION TEST",
                           "-> 10 0B E2  short 5: APPLICATION EXTENDED COMMAND 226",
                           "-> 10 C1 01  ENABLE DEVICE TYPE 1",
                           "-> 12 0B FC  short 5: QUERY FAILURE STATUS",
                           "<- FF FF  255",
                       }));
}

void TestTraffic::logKeepsTheNewestLines()
{
    TrafficLog traffic;
    int added = 0;
    // The signal is emitted within add(), so the count is complete when the loop ends, without an
    // event loop.
    connect(&traffic, &TrafficLog::lineAdded, this, [&] { ++added; });
    for (int i = 0; i < TrafficLog::MaxLines + 5; ++i)
        traffic.add(QString::number(i));
    QCOMPARE(traffic.count(), TrafficLog::MaxLines);
    QCOMPARE(traffic.line(0), QStringLiteral("5"));
    QCOMPARE(traffic.line(traffic.count() - 1), QString::number(TrafficLog::MaxLines + 4));
    // Lines that push out an old one are announced as well, so the signals outnumber the lines
    // kept.
    QCOMPARE(added, TrafficLog::MaxLines + 5);
    QVERIFY(traffic.text().startsWith(QLatin1String("5\n6\n")));
    traffic.clear();
    QCOMPARE(traffic.count(), 0);
}

// The class is declared in this source file, so its moc output has to be included here, after the
// class definition.
QTEST_MAIN(TestTraffic)
#include "tst_logic_traffic.moc"
