// lumenor-mqtt against brokers that are not simply there: TLS listeners of a real mosquitto with
// a test CA made by openssl (the right certificate, the wrong names, another CA, a plain port,
// client certificates), a listener that records what it is sent, servers that drop the
// connection after CONNACK or speak only MQTT 3.1.1; the end after a burst of commands on every
// stop signal; a retained command while connected; two gateways with one client id. Every
// wait is for a condition, with a generous deadline.

#include "mqtt_fixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace lumenor::testing;

namespace {

constexpr int Deadline = 30000;
const QByteArray Password = "s3cret-Pa55word";

// lumenor-mqtt with its stderr kept line by line.
class Gateway
{
public:
    explicit Gateway(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral(LUMENOR_MQTT_EXECUTABLE), arguments);
        if (!m_process.waitForStarted(10000))
            qFatal("lumenor-mqtt did not start");
    }
    ~Gateway()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    QStringList lines()
    {
        m_err += m_process.readAllStandardError();
        return QString::fromUtf8(m_err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The lines about the broker, without the program's name.
    QStringList brokerLines()
    {
        QStringList out;
        for (const QString &line : lines())
            if (line.startsWith(QLatin1String("lumenor-mqtt: broker ")))
                out << line.mid(14);
        return out;
    }
    bool waitForBrokerLine(const QString &part, int timeoutMs = Deadline)
    {
        return QTest::qWaitFor([&] { return brokerLines().join('\n').contains(part); }, timeoutMs);
    }
    bool finished(int timeoutMs = Deadline)
    {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_err;
};

// A test CA, a second one, and certificates signed by the first, made with openssl.
class Certificates
{
public:
    Certificates()
    {
        ca(QStringLiteral("ca"));
        ca(QStringLiteral("otherca"));
        signedBy(QStringLiteral("server"), QStringLiteral("DNS:localhost"));
        signedBy(QStringLiteral("elsewhere"), QStringLiteral("DNS:broker.elsewhere.test"));
        signedBy(QStringLiteral("client"), QString());
        QFile::setPermissions(path(QStringLiteral("client.key")),
                              QFile::ReadOwner | QFile::WriteOwner);
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    void openssl(const QStringList &arguments)
    {
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.start(QStringLiteral("openssl"), arguments);
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            qFatal("openssl %s: %s", qPrintable(arguments.join(' ')),
                   p.readAllStandardError().constData());
    }
    void ca(const QString &name)
    {
        openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
                 name + ".pem", "-days", "2", "-subj", "/CN=Lumenor test " + name});
    }
    void signedBy(const QString &name, const QString &altNames)
    {
        openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
                 name + ".csr", "-subj", "/CN=" + name});
        QStringList sign{"x509",        "-req",   "-in",    name + ".csr",     "-CA",
                         "ca.pem",      "-CAkey", "ca.key", "-CAcreateserial", "-out",
                         name + ".pem", "-days",  "2"};
        if (!altNames.isEmpty()) {
            QFile ext(path(name + ".ext"));
            if (!ext.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qPrintable(ext.fileName()));
            ext.write(("subjectAltName=" + altNames + "\n").toUtf8());
            ext.close();
            sign << "-extfile" << name + ".ext";
        }
        openssl(sign);
    }

    QTemporaryDir m_dir;
};

// A TCP listener that is not a broker: it keeps every byte it is sent and, when told, answers
// each connection's CONNECT with CONNACK (in the protocol version the test gives) and closes.
class FakeServer
{
public:
    enum class Reply
    {
        Nothing,          // never answers
        ConnackThenClose, // MQTT 5 CONNACK, then the connection closed at once
        Only311,          // refuses MQTT 5 as a 3.1.1 broker does, accepts 3.1.1
    };
    explicit FakeServer(Reply reply) : m_reply(reply)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) ||
            ::listen(m_listener, 16) ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &length))
            qFatal("cannot listen");
        m_port = ntohs(a.sin_port);
        m_accept = std::make_unique<QSocketNotifier>(m_listener, QSocketNotifier::Read);
        QObject::connect(m_accept.get(), &QSocketNotifier::activated, [this] { accept(); });
    }
    ~FakeServer()
    {
        m_accept.reset();
        for (Connection &c : m_open) {
            c.notifier.reset();
            ::close(c.fd);
        }
        ::close(m_listener);
    }
    int port() const { return m_port; }
    const QByteArray &bytes() const { return m_bytes; }
    const QVector<qint64> &connections() const { return m_connections; }

private:
    struct Connection
    {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
    };

    void accept()
    {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK);
        if (fd < 0)
            return;
        m_connections << QDateTime::currentMSecsSinceEpoch();
        auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this, fd] { read(fd); });
        m_open.push_back(Connection{fd, std::move(notifier)});
    }
    void close(int fd)
    {
        for (Connection &c : m_open)
            if (c.fd == fd) {
                c.notifier->setEnabled(false);
                c.notifier.release()->deleteLater();
                ::close(fd);
                c.fd = -1;
            }
    }
    void read(int fd)
    {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            close(fd);
            return;
        }
        const QByteArray data(buffer, n);
        m_bytes += data;
        if (m_reply == Reply::Nothing || quint8(data[0]) != 0x10)
            return;
        const auto send = [fd](const char *hex) {
            const QByteArray b = QByteArray::fromHex(hex);
            if (::write(fd, b.constData(), size_t(b.size())) != b.size())
                qWarning("short write");
        };
        if (m_reply == Reply::ConnackThenClose) {
            send("2003000000");
            close(fd);
            return;
        }
        // The protocol level after the remaining length and "MQTT".
        qsizetype at = 1;
        while (at < data.size() && (quint8(data[at]) & 0x80))
            ++at;
        const int level = at + 7 < data.size() ? quint8(data[at + 7]) : 0;
        if (level == 5) {
            send("20020001"); // unacceptable protocol version
            close(fd);
        } else {
            send("20020000");
        }
    }

    Reply m_reply;
    int m_listener = -1;
    int m_port = 0;
    std::unique_ptr<QSocketNotifier> m_accept;
    std::vector<Connection> m_open;
    QByteArray m_bytes;
    QVector<qint64> m_connections;
};

QString writePasswordFile(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("password"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write the password file");
    f.write(Password + '\n');
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

} // namespace

class TestMqttBrokerE2E : public QObject
{
    Q_OBJECT
private slots:
    void tls();
    void passwordNeverInTheClear();
    void droppedAfterConnack();
    void brokerOf311Only();
    void stopAfterBurstSaysOffline();
    void retainedCommandWhileConnected();
    void twoGatewaysOneClientId();
};

void TestMqttBrokerE2E::tls()
{
    const Certificates certs;
    const int serverPort = freeLocalPort();
    int elsewherePort = freeLocalPort();
    while (elsewherePort == serverPort)
        elsewherePort = freeLocalPort();
    int clientCertPort = freeLocalPort();
    while (clientCertPort == serverPort || clientCertPort == elsewherePort)
        clientCertPort = freeLocalPort();
    const auto listener = [&](int port, const QString &cert, bool requireClient) {
        return QStringLiteral("listener %1 127.0.0.1\ncertfile %2\nkeyfile %3\ncafile %4\n"
                              "require_certificate %5\n")
            .arg(port)
            .arg(certs.path(cert + ".pem"), certs.path(cert + ".key"), certs.path("ca.pem"),
                 requireClient ? "true" : "false");
    };
    const Broker broker(listener(serverPort, "server", false) +
                        listener(elsewherePort, "elsewhere", false) +
                        listener(clientCertPort, "server", true));

    struct Row
    {
        const char *name;
        QString broker;
        QString cafile;
        QStringList more;
        const char *line; // the one line about the broker
    };
    const QString ca = certs.path("ca.pem");
    const QString localhost = QStringLiteral("localhost:%1");
    const Row rows[] = {
        {"right certificate", localhost.arg(serverPort), ca, {}, ": connected"},
        {"IP address not in it",
         QStringLiteral("127.0.0.1:%1").arg(serverPort),
         ca,
         {},
         "TLS: the broker's certificate is not for 127.0.0.1"},
        {"another host name",
         localhost.arg(elsewherePort),
         ca,
         {},
         "TLS: the broker's certificate is not for localhost"},
        {"another CA",
         localhost.arg(serverPort),
         certs.path("otherca.pem"),
         {},
         "TLS: the broker's certificate is refused ("},
        {"plain listener", localhost.arg(broker.port()), ca, {}, "TLS: the broker "},
        {"client certificate",
         localhost.arg(clientCertPort),
         ca,
         {"--cert", certs.path("client.pem"), "--key", certs.path("client.key")},
         ": connected"},
    };
    // All at once, each on a bus (and client id) of its own.
    std::vector<std::unique_ptr<Gateway>> gateways;
    int n = 0;
    for (const Row &row : rows) {
        QStringList arguments{"--simulate", "--bus",    QStringLiteral("tls%1").arg(n++),
                              "--broker",   row.broker, "--cafile",
                              row.cafile};
        gateways.push_back(std::make_unique<Gateway>(arguments + row.more));
    }
    // Without the client certificate the listener that asks for one refuses.
    Gateway noClientCert({"--simulate", "--bus", "tlsnocert", "--broker",
                          localhost.arg(clientCertPort), "--cafile", ca});
    for (size_t i = 0; i < gateways.size(); ++i)
        QVERIFY2(gateways[i]->waitForBrokerLine(QLatin1String(rows[i].line)),
                 qPrintable(QStringLiteral("%1: %2").arg(
                     rows[i].name, gateways[i]->brokerLines().join(QLatin1String(" | ")))));
    QVERIFY(QTest::qWaitFor([&] { return !noClientCert.brokerLines().isEmpty(); }, Deadline));
    QVERIFY2(!noClientCert.brokerLines().first().contains(QLatin1String("connected")),
             qPrintable(noClientCert.brokerLines().first()));
    // A refusal is one line, not one at every attempt (1 s, 2 s, 4 s later).
    QTest::qWait(3500);
    for (size_t i = 1; i < 5; ++i) {
        const QStringList said = gateways[i]->brokerLines();
        QVERIFY2(said.size() == 1, qPrintable(said.join(QLatin1String(" | "))));
        QVERIFY2(said.first().endsWith(QLatin1String("; trying again in 1 s")),
                 qPrintable(said.first()));
    }
    // Those that connected are on the broker.
    TestClient ha(broker.port());
    QVERIFY(ha.waitFor(QStringLiteral("lumenor/tls0/status"), "online"));
    QVERIFY(ha.waitFor(QStringLiteral("lumenor/tls5/status"), "online"));
    QVERIFY(ha.last(QStringLiteral("lumenor/tls1/status")).isEmpty());

    // A key file others may read is warned about, as ssh does.
    QFile::setPermissions(certs.path("client.key"), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ReadGroup | QFile::ReadOther);
    Gateway careless({"--simulate", "--bus", "tlscareless", "--broker",
                      localhost.arg(clientCertPort), "--cafile", ca, "--cert",
                      certs.path("client.pem"), "--key", certs.path("client.key")});
    QVERIFY(careless.waitForBrokerLine(QStringLiteral(": connected")));
    QVERIFY(careless.lines().join('\n').contains(QStringLiteral("readable by other users")));
    // A key that does not belong to the certificate cannot become right by trying again.
    Gateway wrongKey({"--simulate", "--bus", "tlswrongkey", "--broker",
                      localhost.arg(clientCertPort), "--cafile", ca, "--cert",
                      certs.path("client.pem"), "--key", certs.path("ca.key")});
    QVERIFY(wrongKey.finished());
    QCOMPARE(wrongKey.process().exitCode(), 2);
    QVERIFY2(wrongKey.brokerLines().join('\n').contains(QStringLiteral("TLS: ")),
             qPrintable(wrongKey.lines().join('\n')));
}

void TestMqttBrokerE2E::passwordNeverInTheClear()
{
    QTemporaryDir dir;
    const Certificates certs;
    const QString password = writePasswordFile(dir);
    // The recording listener shows the fault: without TLS the password is in the CONNECT.
    FakeServer plainText(FakeServer::Reply::Nothing);
    FakeServer tlsAsked(FakeServer::Reply::Nothing);
    Gateway clear({"--simulate", "--bus", "clear", "--broker",
                   QStringLiteral("127.0.0.1:%1").arg(plainText.port()), "--username", "hall",
                   "--password-file", password});
    Gateway tls({"--simulate", "--bus", "tls", "--broker",
                 QStringLiteral("localhost:%1").arg(tlsAsked.port()), "--username", "hall",
                 "--password-file", password, "--cafile", certs.path("ca.pem")});
    QVERIFY(QTest::qWaitFor([&] { return plainText.bytes().contains(Password); }, Deadline));
    // With --cafile the first bytes are a TLS handshake, and no byte of the password follows,
    // neither before nor after the connection attempt is given up.
    QVERIFY(QTest::qWaitFor([&] { return tlsAsked.bytes().size() >= 5; }, Deadline));
    QCOMPARE(quint8(tlsAsked.bytes()[0]), quint8(0x16)); // TLS record: handshake
    QVERIFY(tls.waitForBrokerLine(QStringLiteral("the broker did not answer within 10 s")));
    QVERIFY(QTest::qWaitFor([&] { return tlsAsked.connections().size() >= 2; }, Deadline));
    for (qsizetype i = 0; i + 6 <= Password.size(); ++i)
        QVERIFY2(!tlsAsked.bytes().contains(Password.mid(i, 6)),
                 "a piece of the password on a connection that is not TLS");
}

void TestMqttBrokerE2E::droppedAfterConnack()
{
    // A server that takes each connection as far as CONNACK and drops it at once is tried
    // ever less often: 1 s, 2 s, 4 s, not every second for ever.
    FakeServer server(FakeServer::Reply::ConnackThenClose);
    Gateway gateway({"--simulate", "--bus", "drop", "--broker",
                     QStringLiteral("127.0.0.1:%1").arg(server.port())});
    QVERIFY(QTest::qWaitFor([&] { return server.connections().size() >= 4; }, Deadline));
    QStringList waits;
    for (const QString &line : gateway.brokerLines()) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("trying again in (\\d+) s$")).match(line);
        if (m.hasMatch())
            waits << m.captured(1);
        // libmosquitto's full stop is not left before the gateway's own words.
        QVERIFY2(!line.contains(QLatin1String(".;")), qPrintable(line));
    }
    QCOMPARE(waits.mid(0, 3), (QStringList{"1", "2", "4"}));
    const QVector<qint64> &at = server.connections();
    // The timers may fire a little early; a wait that was reset would be a few ms.
    QVERIFY(at[2] - at[1] >= 1500);
    QVERIFY(at[3] - at[2] >= 3000);
}

void TestMqttBrokerE2E::brokerOf311Only()
{
    FakeServer server(FakeServer::Reply::Only311);
    Gateway gateway({"--simulate", "--bus", "old", "--broker",
                     QStringLiteral("127.0.0.1:%1").arg(server.port())});
    QVERIFY(gateway.waitForBrokerLine(QStringLiteral("no MQTT 5, using MQTT 3.1.1")));
    QVERIFY(gateway.waitForBrokerLine(QStringLiteral(": connected")));
    QCOMPARE(server.connections().size(), 2);
}

void TestMqttBrokerE2E::stopAfterBurstSaysOffline()
{
    Broker broker;
    TestClient ha(broker.port());
    // Each stop signal, and a broker that has stopped answering (its acknowledgement never
    // comes, so the last will has to say it).
    const struct
    {
        const char *name;
        int signal;
        bool brokerFrozen;
    } rows[] = {{"SIGTERM", SIGTERM, false},
                {"SIGINT", SIGINT, false},
                {"SIGHUP", SIGHUP, false},
                {"SIGTERM, broker frozen", SIGTERM, true}};
    const QString status = QStringLiteral("lumenor/burst/status");
    for (const auto &row : rows) {
        Gateway gateway({"--simulate", "--bus", "burst", "--broker", broker.address()});
        QVERIFY2(ha.waitFor(status, "online"), row.name);
        QVERIFY(ha.waitFor(QStringLiteral("lumenor/burst/light/3/availability"), "online"));
        for (int i = 0; i < 1100; ++i)
            ha.publish(QStringLiteral("lumenor/burst/light/%1/set").arg(i % 4),
                       QStringLiteral(R"({"level":%1})").arg(1 + i % 250).toUtf8());
        QTest::qWait(1000);
        if (row.brokerFrozen)
            ::kill(pid_t(broker.processId()), SIGSTOP);
        ::kill(pid_t(gateway.process().processId()), row.signal);
        QVERIFY2(gateway.finished(), row.name);
        if (row.brokerFrozen)
            ::kill(pid_t(broker.processId()), SIGCONT);
        QCOMPARE(gateway.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(gateway.process().exitCode(), 0);
        // A client that comes afterwards reads the retained status.
        TestClient later(broker.port());
        QVERIFY2(later.waitFor(status, "offline"), row.name);
        QVERIFY2(ha.waitFor(status, "offline"), row.name);
    }
}

void TestMqttBrokerE2E::retainedCommandWhileConnected()
{
    Broker broker;
    TestClient ha(broker.port());
    Gateway gateway({"--simulate", "--bus", "keep", "--broker", broker.address()});
    const QString light = QStringLiteral("lumenor/keep/light/0");
    QVERIFY(ha.waitFor(light + "/availability", "online"));
    QVERIFY(ha.waitFor(light + "/state", R"({"state":"OFF","level":0})"));
    // Delivered live, yet published retained: refused, not carried out.
    ha.publish(light + "/set", R"({"state":"ON"})", true);
    QVERIFY(ha.waitUntil(QStringLiteral("lumenor/keep/error"), [](const QByteArray &p) {
        return QJsonDocument::fromJson(p).object().value(QLatin1String("error")).toString() ==
               QLatin1String("retained message: commands are never retained");
    }));
    ha.publish(light + "/set", QByteArray(), true); // the broker forgets it
    QTest::qWait(1500);                             // polls go on meanwhile
    QCOMPARE(ha.last(light + "/state"), QByteArray(R"({"state":"OFF","level":0})"));
    // The same command not retained is carried out.
    ha.publish(light + "/set", R"({"state":"ON"})");
    QVERIFY(ha.waitFor(light + "/state", R"({"state":"ON","brightness":255,"level":254})"));
}

void TestMqttBrokerE2E::twoGatewaysOneClientId()
{
    Broker broker;
    TestClient ha(broker.port());
    const QString status = QStringLiteral("lumenor/twin/status");
    Gateway first({"--simulate", "--bus", "twin", "--broker", broker.address()});
    QVERIFY(first.waitForBrokerLine(QStringLiteral(": connected")));
    QVERIFY(ha.waitFor(status, "online"));
    // A second one with the same prefix and bus pushes the first out: the first ends, saying
    // why; the second keeps the bus, connected and answering.
    Gateway second({"--simulate", "--bus", "twin", "--broker", broker.address()});
    Gateway &ended = first;
    Gateway &kept = second;
    QVERIFY(ended.finished());
    QCOMPARE(ended.process().exitCode(), 2);
    const QStringList said = ended.brokerLines();
    QVERIFY2(said.last().contains(QStringLiteral("another gateway uses the client id "
                                                 "lumenor-mqtt-lumenor-twin")),
             qPrintable(said.join(QLatin1String(" | "))));
    QTest::qWait(4000);
    QCOMPARE(kept.process().state(), QProcess::Running);
    QVERIFY(ha.waitFor(status, "online"));
    const int lost = int(kept.brokerLines().filter(QStringLiteral("trying again")).size());
    QTest::qWait(3000);
    QCOMPARE(int(kept.brokerLines().filter(QStringLiteral("trying again")).size()), lost);
    // Its bus answers commands once its own first scan is through (the retained states and
    // availability the broker holds may still be the ended one's).
    QElapsedTimer asked;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     if (!asked.isValid() || asked.elapsed() > 2000) {
                         ha.publish(QStringLiteral("lumenor/twin/light/1/set"), R"({"level":150})");
                         asked.start();
                     }
                     return ha.last(QStringLiteral("lumenor/twin/light/1/state"))
                         .contains("\"level\":150");
                 },
                 60000),
             qPrintable(kept.lines().join(QLatin1String(" | "))));
}

QTEST_GUILESS_MAIN(TestMqttBrokerE2E)
#include "tst_e2e_mqtt_broker.moc"
