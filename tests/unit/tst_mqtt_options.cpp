// lumenor-mqtt's command line: the defaults, each option, and the one line for each bad word.

#include "mqtt/options.h"

#include <QTest>

using namespace lumenor::mqtt;

// Feeds lists of command-line words to parseOptions and checks the variant it returns, which holds
// either a filled Options or a QString with one error line. Two tests read the Options side, for
// the defaults and for a line that sets many options at once. The refusals are table-driven: Qt
// Test calls refused_data first, then runs refused once for each row, comparing the whole message,
// so a change of wording in the parser has to be made here too.
class TestMqttOptions : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void accepted();
    void refused_data();
    void refused();
};

void TestMqttOptions::defaults()
{
    // The second argument is the device used when no --port is given. The bus name then comes from
    // the last part of its path, so /dev/ttyUSB0 gives ttyUSB0.
    const auto parsed = parseOptions({}, QStringLiteral("/dev/ttyUSB0"));
    // The reference points into parsed, which must stay alive as long as o is used. std::get
    // throws std::bad_variant_access if the parser returned an error instead.
    const Options &o = std::get<Options>(parsed);
    QCOMPARE(o.device, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(o.bus, QStringLiteral("ttyUSB0"));
    QCOMPARE(o.brokerHost, QStringLiteral("localhost"));
    QCOMPARE(o.brokerPort, 1883);
    QCOMPARE(o.prefix, QStringLiteral("lumenor"));
    QCOMPARE(o.discoveryPrefix, QStringLiteral("homeassistant"));
    QVERIFY(o.discovery);
    QCOMPARE(o.poll, std::chrono::seconds(5));
    QCOMPARE(o.scan, std::chrono::seconds(300));
    // With no device at all, --simulate supplies the bus name itself.
    QCOMPARE(std::get<Options>(parseOptions({QStringLiteral("--simulate")}, {})).bus,
             QStringLiteral("sim"));
}

void TestMqttOptions::accepted()
{
    // The literals join into one string that is split at each single space, so every piece but the
    // last must end in a space and no value can contain one.
    const auto parsed = parseOptions(
        QStringLiteral("--port /dev/serial/by-id/usb-bridge_1 --bus hall-2 --broker [::1]:8883 "
                       "--prefix site/dali --no-discovery --poll 1 --scan 60 --username gw "
                       "--password-file /etc/pw --cafile /etc/ca.pem --cert /etc/c.pem "
                       "--key /etc/c.key --trace")
            .split(QLatin1Char(' ')),
        {});
    const Options &o = std::get<Options>(parsed);
    QCOMPARE(o.device, QStringLiteral("/dev/serial/by-id/usb-bridge_1"));
    QCOMPARE(o.bus, QStringLiteral("hall-2"));
    // The brackets separate the address from the port and are dropped: [::1]:8883 becomes host ::1
    // and port 8883.
    QCOMPARE(o.brokerHost, QStringLiteral("::1"));
    QCOMPARE(o.brokerPort, 8883);
    QCOMPARE(o.prefix, QStringLiteral("site/dali"));
    QVERIFY(!o.discovery);
    QCOMPARE(o.poll, std::chrono::seconds(1));
    QCOMPARE(o.scan, std::chrono::seconds(60));
    QCOMPARE(o.username, QStringLiteral("gw"));
    QCOMPARE(o.passwordFile, QStringLiteral("/etc/pw"));
    QCOMPARE(o.cafile, QStringLiteral("/etc/ca.pem"));
    QCOMPARE(o.certfile, QStringLiteral("/etc/c.pem"));
    QCOMPARE(o.keyfile, QStringLiteral("/etc/c.key"));
    QVERIFY(o.trace);
    QCOMPARE(
        std::get<Options>(parseOptions({"--broker", "mqtt.example:1884"}, "/dev/x")).brokerPort,
        1884);
}

void TestMqttOptions::refused_data()
{
    // Column names and types must match the QFETCH calls in refused.
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown") << "--colour"
                             << "unknown word --colour";
    QTest::newRow("stray word") << "ttyUSB0"
                                << "unknown word ttyUSB0";
    // The expected line leaves out the password, so the message must not echo it.
    QTest::newRow("password on the line") << "--password secret"
                                          << "--password: give --password-file FILE instead";
    QTest::newRow("port and simulate") << "--port /dev/ttyUSB0 --simulate"
                                       << "--simulate: not with --port";
    QTest::newRow("no value") << "--broker"
                              << "--broker needs a value";
    QTest::newRow("broker port 0") << "--broker host:0"
                                   << "--broker: host:0 is not HOST or HOST:PORT (port 1-65535)";
    QTest::newRow("broker port text") << "--broker host:x"
                                      << "--broker: host:x is not HOST or HOST:PORT (port 1-65535)";
    // Without brackets, the colons of an IPv6 address can't be told from the one before a port.
    QTest::newRow("bare IPv6") << "--broker ::1"
                               << "--broker: ::1 is not HOST or HOST:PORT (port 1-65535)";
    QTest::newRow("bus with slash") << "--bus a/b"
                                    << "--bus: a/b is not letters, digits, _ and - only";
    QTest::newRow("bus with plus") << "--bus a+"
                                   << "--bus: a+ is not letters, digits, _ and - only";
    QTest::newRow("prefix wildcard")
        << "--prefix lumenor/#"
        << "--prefix: lumenor/# is not a topic without wildcards and empty levels";
    QTest::newRow("poll 0") << "--poll 0"
                            << "--poll: 0 is not a whole number of seconds 1-86400";
    QTest::newRow("scan text") << "--scan soon"
                               << "--scan: soon is not a whole number of seconds 1-86400";
    QTest::newRow("discovery both") << "--discovery ha --no-discovery"
                                    << "--no-discovery: not with --discovery";
    QTest::newRow("password without user") << "--password-file /etc/pw"
                                           << "--password-file: needs --username";
    // --cafile is present here and in the next row, so only the missing half of the pair can be
    // reported.
    QTest::newRow("cert without key") << "--cafile ca --cert c"
                                      << "--cert: needs --key";
    QTest::newRow("key without cert") << "--cafile ca --key k"
                                      << "--key: needs --cert";
    QTest::newRow("cert without TLS") << "--cert c --key k"
                                      << "--cert: needs --cafile (a client certificate is for TLS)";
    // 101 is one past the bus limit and far below 4096, so this row reaches the bus's own check.
    // The next row, at 70000, shows that the general limit is reported first.
    QTest::newRow("bus of 101") << "--bus " + QString(101, QLatin1Char('b'))
                                << "--bus: 101 characters, more than 100";
    QTest::newRow("bus of 70000") << "--bus " + QString(70000, QLatin1Char('b'))
                                  << "--bus: 70000 characters, more than 4096";
    QTest::newRow("prefix of 5000") << "--prefix " + QString(5000, QLatin1Char('p'))
                                    << "--prefix: 5000 characters, more than 4096";
    // An overlong word in option position is named by its place, counted from 1, not by its text.
    QTest::newRow("a word of 5000")
        << QString(5000, QLatin1Char('-')) << "word 1: 5000 characters, more than 4096";
    // The bus name derived from the device must pass the same character rule as --bus; the dot in
    // tty.usb fails it.
    QTest::newRow("device name not a bus") << "--port /dev/tty.usb"
                                           << "--port: the device name tty.usb is not letters, "
                                              "digits, _ and - only; give --bus NAME";
}

void TestMqttOptions::refused()
{
    QFETCH(QString, arguments);
    QFETCH(QString, error);
    // A valid default device keeps rows without --port from failing for want of one.
    const auto parsed =
        parseOptions(arguments.split(QLatin1Char(' ')), QStringLiteral("/dev/ttyS0"));
    // QVERIFY returns from the test on failure, so the std::get below runs only when there is an
    // error string.
    QVERIFY(std::holds_alternative<QString>(parsed));
    QCOMPARE(std::get<QString>(parsed), error);
}

// Runs the tests under a QCoreApplication, with no GUI needed. The moc include follows because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestMqttOptions)
#include "tst_mqtt_options.moc"
