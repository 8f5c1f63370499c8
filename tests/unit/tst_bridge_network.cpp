// The network port's own rules without a network: its names, and telnet with RFC 2217 as the
// channel speaks it, byte for byte (the server's side as ser2net 4 sends it).

#include "bridge/networkport.h"
#include "bridge/telnet.h"

#include <QTest>

using namespace lumenor;
using namespace lumenor::telnet;

namespace {
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}
} // namespace

class TestNetworkPort : public QObject
{
    Q_OBJECT
private slots:
    void names_data();
    void names();
    void dataEscaped();
    void lineAndModemLines();
    void negotiationWithSer2net();
    void serverStreamInPieces();
};

void TestNetworkPort::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("good");
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("allowanceMs");
    const int standard = int(NetworkAllowanceDefault.count());

    QTest::newRow("raw") << "tcp://192.168.1.20:3001" << true << false << "192.168.1.20" << 3001
                         << standard;
    QTest::newRow("rfc2217 by name")
        << "rfc2217://cabinet.lan:4001" << true << true << "cabinet.lan" << 4001 << standard;
    QTest::newRow("scheme in capitals")
        << "TCP://cabinet:1" << true << false << "cabinet" << 1 << standard;
    QTest::newRow("IPv6") << "tcp://[fd00::7]:3001" << true << false << "fd00::7" << 3001
                          << standard;
    QTest::newRow("allowance") << "tcp://cabinet:3001?allowance=800" << true << false << "cabinet"
                               << 3001 << 800;
    QTest::newRow("no allowance") << "tcp://cabinet:3001?allowance=0" << true << false << "cabinet"
                                  << 3001 << 0;
    QTest::newRow("no port") << "tcp://cabinet" << false << false << "" << 0 << 0;
    QTest::newRow("port 0") << "tcp://cabinet:0" << false << false << "" << 0 << 0;
    QTest::newRow("port too high") << "tcp://cabinet:65536" << false << false << "" << 0 << 0;
    QTest::newRow("no host") << "tcp://:3001" << false << false << "" << 0 << 0;
    QTest::newRow("a path") << "tcp://cabinet:3001/dev/ttyS0" << false << false << "" << 0 << 0;
    QTest::newRow("a user") << "tcp://me@cabinet:3001" << false << false << "" << 0 << 0;
    QTest::newRow("allowance too long")
        << "tcp://cabinet:3001?allowance=5001" << false << false << "" << 0 << 0;
    QTest::newRow("allowance not a number")
        << "tcp://cabinet:3001?allowance=soon" << false << false << "" << 0 << 0;
    QTest::newRow("unknown setting")
        << "tcp://cabinet:3001?baud=9600" << false << false << "" << 0 << 0;
}

void TestNetworkPort::names()
{
    QFETCH(QString, name);
    QFETCH(bool, good);
    QVERIFY(isNetworkPortName(name));
    QString error;
    const std::optional<NetworkPortName> parsed = parseNetworkPortName(name, &error);
    QCOMPARE(parsed.has_value(), good);
    if (!good) {
        // Says which name and what a good one looks like.
        QVERIFY2(error.contains(name) && error.contains(QLatin1String("tcp://HOST:PORT")),
                 qPrintable(error));
        return;
    }
    QFETCH(bool, rfc2217);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(int, allowanceMs);
    QCOMPARE(parsed->protocol == NetworkPortName::Protocol::Rfc2217, rfc2217);
    QCOMPARE(parsed->host, host);
    QCOMPARE(int(parsed->port), port);
    QCOMPARE(int(parsed->allowance.count()), allowanceMs);
    // A device path is no network port, whatever it holds.
    QVERIFY(!isNetworkPortName(QStringLiteral("/dev/ttyUSB0")));
}

void TestNetworkPort::dataEscaped()
{
    // A frame with 0xFF in it (broadcast) doubles it, and the server's doubled 0xFF is one.
    QCOMPARE(escape(hex("10ff05")), hex("10ffff05"));
    QCOMPARE(escape(hex("ffff")), hex("ffffffff"));
    Session session;
    session.start();
    const Session::Received r = session.receive(hex("ffff00ffff"));
    QCOMPARE(r.data, hex("ff00ff"));
    QVERIFY(r.reply.isEmpty());
}

void TestNetworkPort::lineAndModemLines()
{
    LineSettings bridge; // 2400 8N1
    QCOMPARE(lineCommands(bridge), hex("fffa2c0100000960fff0"
                                       "fffa2c0208fff0"
                                       "fffa2c0301fff0"
                                       "fffa2c0401fff0"
                                       "fffa2c0501fff0"));
    LineSettings odd{9600, 'E', 7, 2};
    QCOMPARE(lineCommands(odd).left(10), hex("fffa2c0100002580fff0"));
    QVERIFY(lineCommands(odd).contains(hex("fffa2c0303fff0")));
    QVERIFY(lineCommands(odd).contains(hex("fffa2c0402fff0")));
    QCOMPARE(dtrCommand(false), hex("fffa2c0509fff0"));
    QCOMPARE(rtsCommand(true), hex("fffa2c050bfff0"));
    // A value byte 0xFF inside a subnegotiation is doubled too (a baud rate of 255).
    QCOMPARE(lineCommands(LineSettings{255, 'N', 8, 1}).left(11), hex("fffa2c01000000fffffff0"));
}

void TestNetworkPort::negotiationWithSer2net()
{
    Session session;
    QCOMPARE(session.start(), hex("fffb00fffd00fffb2cfffd03"));
    // ser2net's greeting: WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY,
    // DO COM-PORT-OPTION, and its modem state.
    Session::Received r = session.receive(hex("fffb03fffd03fffb01fffe01fffd00fffb00fffd2c"
                                              "fffa2c6b00fff0"));
    QVERIFY(r.data.isEmpty());
    // What was asked for is agreed without a word more; SGA offered is taken, our own SGA
    // granted; ECHO refused; nothing said about DONT ECHO, which was never on.
    QCOMPARE(r.reply, hex("fffb03fffe01"));
    QCOMPARE(r.comPortAnswers, 0); // the modem state notice answers nothing
    QVERIFY(session.serverWillComPort());

    // The line's five answers, then data.
    r = session.receive(hex("fffa2c6500000960fff0fffa2c6608fff0fffa2c6701fff0fffa2c6801fff0"
                            "fffa2c6901fff0002a"));
    QCOMPARE(r.comPortAnswers, LineCommandCount);
    QCOMPARE(r.data, hex("002a"));
    QVERIFY(r.reply.isEmpty());

    // The same requests again are no news: no answer, so two ends never loop.
    r = session.receive(hex("fffd00fffb00fffd03"));
    QVERIFY(r.reply.isEmpty());
    // Switched off and on again: each change answered once.
    r = session.receive(hex("fffe00fffe00fffd00"));
    QCOMPARE(r.reply, hex("fffc00fffb00"));
}

void TestNetworkPort::serverStreamInPieces()
{
    // A telnet sequence cut anywhere by TCP goes on in the next piece.
    const QByteArray stream = hex("41fffb01fffa2c65000009fffffff0ffff42fff142");
    for (int cut = 0; cut <= stream.size(); ++cut) {
        Session session;
        session.start();
        const Session::Received a = session.receive(stream.left(cut));
        const Session::Received b = session.receive(stream.mid(cut));
        QCOMPARE(a.data + b.data, hex("41ff4242"));
        QCOMPARE(a.reply + b.reply, hex("fffe01"));
        QCOMPARE(a.comPortAnswers + b.comPortAnswers, 1);
    }
}

QTEST_GUILESS_MAIN(TestNetworkPort)
#include "tst_bridge_network.moc"
