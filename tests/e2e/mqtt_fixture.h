#pragma once
// A real broker and real clients for the gateway's end-to-end tests: mosquitto started on a
// free port of 127.0.0.1 from a configuration of its own (anonymous, nothing kept on disk),
// killed when the fixture goes; and a test client on libmosquitto that records everything
// it hears.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QVector>
#include <mosquitto.h>
#include <mutex>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumenor::testing {

// A port nobody listens on right now.
inline int freeLocalPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        qFatal("no free port");
    ::close(fd);
    return ntohs(a.sin_port);
}

inline bool acceptsConnections(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class Broker
{
public:
    // `extra`: more of the configuration after the plain listener (TLS listeners, their files).
    explicit Broker(const QString &extra = {}) : m_port(freeLocalPort())
    {
        QFile conf(m_dir.filePath(QStringLiteral("mosquitto.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            qFatal("cannot write the broker's configuration");
        QString text = QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\nlog_dest none\n"
                                      "persistence false\n")
                           .arg(m_port);
        if (!extra.isEmpty()) {
            // Started by root, mosquitto becomes the user "mosquitto", who cannot read files
            // the test made: stay who we are (for anyone else the line changes nothing).
            if (const passwd *me = ::getpwuid(::getuid()))
                text += QStringLiteral("user %1\n").arg(QString::fromLocal8Bit(me->pw_name));
            text += extra;
        }
        conf.write(text.toUtf8());
        conf.close();
        start();
    }
    qint64 processId() const { return m_process.processId(); }
    ~Broker() { stop(); }

    int port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    void start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(brokerProgram(),
                        {QStringLiteral("-c"), m_dir.filePath(QStringLiteral("mosquitto.conf"))});
        if (!m_process.waitForStarted(10000))
            qFatal("mosquitto did not start: %s", qPrintable(m_process.errorString()));
        const QDeadlineTimer deadline(30000);
        while (!acceptsConnections(m_port)) {
            if (deadline.hasExpired() || m_process.state() != QProcess::Running)
                qFatal("mosquitto does not accept connections on port %d", m_port);
            QTest::qWait(20);
        }
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    // The one the build found; otherwise where it is now, with /usr/sbin and /sbin (where
    // Debian installs it) searched after PATH, which for an ordinary user lacks them.
    static QString brokerProgram()
    {
#ifdef LUMENOR_MOSQUITTO_BROKER
        if (QFileInfo(QStringLiteral(LUMENOR_MOSQUITTO_BROKER)).isExecutable())
            return QStringLiteral(LUMENOR_MOSQUITTO_BROKER);
#endif
        const QString name = QStringLiteral("mosquitto");
        QString found = QStandardPaths::findExecutable(name);
        if (found.isEmpty())
            found = QStandardPaths::findExecutable(
                name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        return found.isEmpty() ? name : found;
    }

    QTemporaryDir m_dir;
    int m_port;
    QProcess m_process;
};

struct Message
{
    QString topic;
    QByteArray payload;
    bool retained = false;
};

// A client on its own libmosquitto thread, subscribed to everything.
class TestClient
{
public:
    explicit TestClient(int port)
    {
        mosquitto_lib_init();
        m_mosq = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(m_mosq, [](mosquitto *m, void *, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, "#", 1);
        });
        mosquitto_message_callback_set(
            m_mosq, [](mosquitto *, void *self, const mosquitto_message *msg) {
                auto *c = static_cast<TestClient *>(self);
                const std::lock_guard lock(c->m_mutex);
                Message m{QString::fromUtf8(msg->topic),
                          QByteArray(static_cast<const char *>(msg->payload), msg->payloadlen),
                          msg->retain};
                c->m_all << m;
                c->m_last.insert(m.topic, m.payload);
            });
        mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
        mosquitto_connect_async(m_mosq, "127.0.0.1", port, 10);
        mosquitto_loop_start(m_mosq);
    }
    ~TestClient()
    {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, true);
        mosquitto_destroy(m_mosq);
    }

    void publish(const QString &topic, const QByteArray &payload, bool retained = false)
    {
        mosquitto_publish(m_mosq, nullptr, topic.toUtf8().constData(), int(payload.size()),
                          payload.constData(), 1, retained);
    }
    QByteArray last(const QString &topic) const
    {
        const std::lock_guard lock(m_mutex);
        return m_last.value(topic);
    }
    QVector<Message> all() const
    {
        const std::lock_guard lock(m_mutex);
        return m_all;
    }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_all.clear();
        m_last.clear();
    }
    // Waits, with the event loop running, until `topic` last said `payload`.
    bool waitFor(const QString &topic, const QByteArray &payload, int timeoutMs = 30000) const
    {
        return QTest::qWaitFor([&] { return last(topic) == payload; }, timeoutMs);
    }
    // Waits, with the event loop running, until what `topic` last said satisfies `holds`. The
    // gateway publishes its topics one after another, so one having arrived says nothing of
    // the next.
    template <typename Holds>
    bool waitUntil(const QString &topic, Holds &&holds, int timeoutMs = 30000) const
    {
        return QTest::qWaitFor([&] { return holds(last(topic)); }, timeoutMs);
    }

private:
    mosquitto *m_mosq = nullptr;
    mutable std::mutex m_mutex;
    QVector<Message> m_all;
    QHash<QString, QByteArray> m_last;
};

} // namespace lumenor::testing
