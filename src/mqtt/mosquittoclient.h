#pragma once
// The broker connection: libmosquitto driven from the Qt event loop, on the thread that runs
// the bus. Its socket sits in a QSocketNotifier for reading, and in a second one for writing
// while libmosquitto has bytes queued; a 1 s timer runs its housekeeping (keep-alive pings).
// The socket changes on every connection, so the notifiers are made anew each time.
//
//   start -> connect (async) -> CONNACK -> connected(): subscribe, publish everything
//   lost or refused -> disconnected() -> again after 1 s, 2 s, 4 s ... at most 30 s
//
// The last will (the status "offline", retained) is set before every connection, so the
// broker says it when the gateway dies or its network goes.

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>

struct mosquitto;
struct mosquitto_message;

namespace lumenor::mqtt {

inline constexpr std::chrono::milliseconds BrokerRetryFirst{1000};
inline constexpr std::chrono::milliseconds BrokerRetryLast{30000};

struct BrokerSettings
{
    QString host = QStringLiteral("localhost");
    int port = 1883;
    QString clientId;
    QString username;
    QByteArray password; // never logged
    QString cafile;      // TLS with the broker's certificate checked against it; empty: none
    QString willTopic;
    QByteArray willPayload;
    int keepAliveSeconds = 30;
};

class MosquittoClient : public QObject
{
    Q_OBJECT
public:
    explicit MosquittoClient(BrokerSettings settings, QObject *parent = nullptr);
    ~MosquittoClient() override;
    MosquittoClient(const MosquittoClient &) = delete;
    MosquittoClient &operator=(const MosquittoClient &) = delete;

    // Topics subscribed to on every connection.
    void setSubscriptions(const QStringList &topics) { m_subscriptions = topics; }
    // First connection attempt; the client keeps trying until it is destroyed.
    void start();
    bool isConnected() const { return m_connected; }
    // Queued at once; false when not connected (the message is then lost).
    bool publish(const QString &topic, const QByteArray &payload, bool retained);
    // Sends what is queued and DISCONNECT, waiting for the socket at most `wait`; no
    // reconnection after it. The last will is not published after a clean disconnect.
    void disconnectCleanly(std::chrono::milliseconds wait);

    QString brokerText() const;
    // Why the client cannot work as set up (a CA file libmosquitto refuses); empty when it can.
    const QString &setupError() const { return m_setupError; }

signals:
    void connected();
    void disconnected();
    void messageReceived(const QString &topic, const QByteArray &payload, bool retained);
    // A line for stderr: the broker not there, refused, lost.
    void problem(const QString &line);

private:
    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);

    void attempt();
    void watchSocket();
    void dropSocket();
    void lost(const QString &why);
    void retryLater();
    void readable();
    void writable();
    void housekeeping();
    void updateWriteNotifier();
    bool check(int rc, const char *what);

    BrokerSettings m_settings;
    QString m_setupError;
    mosquitto *m_mosq = nullptr;
    QStringList m_subscriptions;
    std::unique_ptr<QSocketNotifier> m_read;
    std::unique_ptr<QSocketNotifier> m_write;
    QTimer m_misc;
    QTimer m_retry;
    std::chrono::milliseconds m_delay = BrokerRetryFirst;
    bool m_started = false;
    bool m_connected = false;
    bool m_attempting = false; // a socket is open or opening
    bool m_closing = false;
};

} // namespace lumenor::mqtt
