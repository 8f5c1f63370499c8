#pragma once
// The broker connection: libmosquitto driven from the Qt event loop, on the thread that runs
// the bus. Its socket sits in a QSocketNotifier for reading, and in a second one for writing
// while libmosquitto has bytes queued; a 1 s timer runs its housekeeping (keep-alive pings).
// The socket changes on every connection, so the notifiers are made anew each time.
//
//   start -> connect (async) -> CONNACK -> connected(): subscribe, publish everything
//   lost or refused -> disconnected() -> again after 1 s, 2 s, 4 s ... at most 30 s; the
//   waits start again from 1 s only after a connection that lasted 30 s
//   DISCONNECT "session taken over" -> takenOver(): another client has this client id
//
// MQTT 5, falling back to 3.1.1 for a broker without it. Every status message and the will
// carry a user property naming this process; the client subscribes to that status first and
// says connected() only once its retained message had time to come: a status from another
// process, after the broker ended a connection of ours, is another gateway with this client
// id that took the connection over (the broker gives a client id to its newest connection). The
// subscriptions keep the retain flag as published ("retain as published"), so a command someone
// retained is known as such even when it arrives live. The last will (the status "offline",
// retained) is set before every connection, so the broker says it when the gateway dies or its
// network goes.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;

namespace lumenor::mqtt {

inline constexpr std::chrono::milliseconds BrokerRetryFirst{1000};
inline constexpr std::chrono::milliseconds BrokerRetryLast{30000};
// A connection that lasted this long was a working one: the next wait starts from the first.
inline constexpr std::chrono::milliseconds BrokerStableConnection{30000};
// From the TCP connection to CONNACK, TLS handshake included.
inline constexpr std::chrono::milliseconds BrokerConnectTimeout{10000};

// The waits between connection attempts, on the caller's monotonic clock (milliseconds).
class ReconnectBackoff
{
public:
    // CONNACK accepted at nowMs.
    void connected(qint64 nowMs) { m_connectedAt = nowMs; }
    // The attempt failed or the connection ended at nowMs: the wait before the next attempt.
    std::chrono::milliseconds next(qint64 nowMs);

private:
    std::chrono::milliseconds m_delay = BrokerRetryFirst;
    std::optional<qint64> m_connectedAt;
};

struct BrokerSettings
{
    QString host = QStringLiteral("localhost");
    int port = 1883;
    QString clientId;
    QString username;
    QByteArray password; // never logged
    QString cafile;      // TLS with the broker's certificate checked against it; empty: none
    QString certfile;    // a client certificate for TLS, with its private key
    QString keyfile;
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
    // Queued at once (QoS 1); false when not connected (the message is then lost).
    bool publish(const QString &topic, const QByteArray &payload, bool retained);
    // The end: waits at most `wait` until the broker has acknowledged everything published so
    // far (the last of it the status "offline"), then DISCONNECT. When it could not, the
    // DISCONNECT asks the broker for the last will, so "offline" is said anyway. No
    // reconnection after it. True when everything was acknowledged.
    bool disconnectCleanly(std::chrono::milliseconds wait);

    QString brokerText() const;
    const QString &clientId() const { return m_settings.clientId; }
    // Why the client cannot work as set up (a CA file libmosquitto refuses); empty when it can.
    const QString &setupError() const { return m_setupError; }

signals:
    void connected();
    void disconnected();
    // For the length of the call only: a payload over a few KiB is not copied.
    void messageReceived(const QString &topic, const QByteArray &payload, bool retained);
    // A line for stderr: the broker not there, refused, lost.
    void problem(const QString &line);
    // The broker ended this connection for another one with the same client id. The client
    // does not try again.
    void takenOver();
    // A file of the set-up (CA, certificate, key) that TLS cannot use: trying again is no use.
    // The client does not try again.
    void setupFailed(const QString &line);

private:
    static void onConnect(mosquitto *, void *self, int rc, int flags, const mosquitto_property *);
    static void onDisconnect(mosquitto *, void *self, int rc, const mosquitto_property *);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message,
                          const mosquitto_property *);
    static void onPublish(mosquitto *, void *self, int mid, int rc, const mosquitto_property *);
    static void onSubscribe(mosquitto *, void *self, int mid, int count, const int *granted,
                            const mosquitto_property *);
    static void onLog(mosquitto *, void *self, int level, const char *text);

    void attempt();
    void watchSocket();
    void dropSocket();
    void lost(const QString &why);
    void retryLater();
    void readable();
    void writable();
    void housekeeping();
    void connectTimedOut();
    void settled();
    void endTakenOver();
    // What libmosquitto has queued, while the socket takes it within `wait`.
    void writeOut(int fd, std::chrono::milliseconds wait);
    void updateWriteNotifier();
    bool check(int rc, const char *what);
    bool connectionFailed();
    bool logged(const char *words) const;
    // The reason for a failure before CONNACK: what libmosquitto logged (TLS), else `fallback`.
    QString failureText(const QString &fallback) const;
    qint64 now() const;

    BrokerSettings m_settings;
    QString m_setupError;
    mosquitto *m_mosq = nullptr;
    QStringList m_subscriptions;
    std::unique_ptr<QSocketNotifier> m_read;
    std::unique_ptr<QSocketNotifier> m_write;
    QTimer m_misc;
    QTimer m_retry;
    QTimer m_connectTimeout;
    QTimer m_settle;
    QElapsedTimer m_clock;
    ReconnectBackoff m_backoff;
    int m_protocol = 0;
    bool m_started = false;
    bool m_connected = false;
    bool m_attempting = false; // a socket is open or opening
    bool m_closing = false;
    bool m_ended = false;         // taken over or unusable set-up: no more attempts
    bool m_told = false;          // connected() emitted for this connection
    bool m_hadConnection = false; // a connection of this run was ended
    int m_statusSubscription = 0; // the mid of the status subscription; 0: none
    QByteArray m_instance;        // this process, on its status messages
    struct EarlyMessage
    {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };
    std::vector<EarlyMessage> m_early; // received before connected(), given after it
    int m_lastMid = 0;                 // the last message published
    bool m_lastAcked = true;           // and the broker has acknowledged it
    QStringList m_logged;              // libmosquitto's error lines of this attempt
    QString m_lastProblem;             // the reason last said, until a connection comes between
};

} // namespace lumenor::mqtt
