// The broker client's rules that need no broker: the waits between connection attempts on a
// fake clock, and the --trace form of a payload.

#include "mqtt/gateway.h"
#include "mqtt/mosquittoclient.h"

#include <QTest>

using namespace lumenor::mqtt;
using namespace std::chrono_literals;

class TestMqttClient : public QObject
{
    Q_OBJECT
private slots:
    void backoff();
    void traceText_data();
    void traceText();
};

void TestMqttClient::backoff()
{
    // A broker that refuses or drops every connection at once is tried ever less often, also
    // when each attempt gets as far as CONNACK; only a connection that lasted resets the waits.
    ReconnectBackoff b;
    qint64 now = 0;
    const auto fail = [&] { return b.next(now).count(); };
    const auto connectedFor = [&](qint64 ms) {
        b.connected(now);
        now += ms;
        return b.next(now).count();
    };
    QCOMPARE(fail(), 1000);
    now += 1000;
    QCOMPARE(connectedFor(10), 2000); // dropped right after CONNACK
    now += 2000;
    QCOMPARE(connectedFor(10), 4000);
    now += 4000;
    QCOMPARE(fail(), 8000);
    QCOMPARE(fail(), 16000);
    QCOMPARE(fail(), 30000);
    QCOMPARE(fail(), 30000);
    QCOMPARE(connectedFor(BrokerStableConnection.count() - 1), 30000);
    // Lasted: from the first wait again, then doubling as before.
    QCOMPARE(connectedFor(BrokerStableConnection.count()), 1000);
    QCOMPARE(fail(), 2000);
    // A connection long ago followed by failures does not reset anything.
    b.connected(now);
    now += 60'000;
    QCOMPARE(b.next(now).count(), 1000);
    now += 60'000;
    QCOMPARE(b.next(now).count(), 2000);
}

void TestMqttClient::traceText_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain JSON") << QByteArray(R"({"state":"ON"})") << R"({"state":"ON"})";
    QTest::newRow("newline splits no line") << QByteArray("a\nb\r\nc") << R"(a\nb\r\nc)";
    QTest::newRow("tab and backslash") << QByteArray("a\tb\\n") << R"(a\tb\\n)";
    QTest::newRow("escape sequence") << QByteArray("\x1b[2Jx\x7f") << R"(\x1b[2Jx\x7f)";
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << R"(a\x00b)";
    QTest::newRow("UTF-8 kept") << QByteArray("caf\xc3\xa9 \xe2\x82\xac")
                                << QString::fromUtf8("café €");
    QTest::newRow("not UTF-8") << QByteArray("a\xff\xc3") << R"(a\xff\xc3)";
    QTest::newRow("long cut") << QByteArray(100'000, 'x')
                              << QString(TraceBytes, QLatin1Char('x')) +
                                     QStringLiteral("... (100000 bytes)");
}

void TestMqttClient::traceText()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    QCOMPARE(lumenor::mqtt::traceText(payload), text);
}

QTEST_GUILESS_MAIN(TestMqttClient)
#include "tst_mqtt_client.moc"
