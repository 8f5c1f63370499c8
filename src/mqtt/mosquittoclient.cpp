#include "mosquittoclient.h"

#include "messages.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lumenor::mqtt {

namespace {
constexpr int Qos = 1;
// The user property on every status message (and the will) naming the process that sent it.
constexpr const char *InstanceProperty = "lumenor-instance";
// After SUBACK, the time for the status topic's retained message to follow it.
constexpr std::chrono::milliseconds RetainedSettle{300};
constexpr std::chrono::milliseconds SubackWait{2000};

mosquitto_property *instanceProperties(const QByteArray &instance)
{
    mosquitto_property *properties = nullptr;
    mosquitto_property_add_string_pair(&properties, MQTT_PROP_USER_PROPERTY, InstanceProperty,
                                       instance.constData());
    return properties;
}

// Instances are "<start, ms since 1970>-<random>": whether `other` started after `mine`. Two
// processes that keep taking a client id from each other agree which is the newer one, so only
// the older ends, however their attempts interleave.
bool startedLater(const QByteArray &other, const QByteArray &mine)
{
    const auto start = [](const QByteArray &instance) {
        return instance.left(instance.indexOf('-')).toLongLong();
    };
    if (start(other) != start(mine))
        return start(other) > start(mine);
    return other > mine;
}

// The instance a message names; empty when it names none.
QByteArray instanceOf(const mosquitto_property *properties)
{
    QByteArray found;
    bool skipFirst = false;
    for (const mosquitto_property *p = properties; p; skipFirst = true) {
        char *name = nullptr;
        char *value = nullptr;
        p = mosquitto_property_read_string_pair(p, MQTT_PROP_USER_PROPERTY, &name, &value,
                                                skipFirst);
        if (p && name && value && std::strcmp(name, InstanceProperty) == 0)
            found = value;
        std::free(name);
        std::free(value);
    }
    return found;
}

void initLibrary()
{
    // A function-local static runs its initialiser once per process, so a second client does not
    // initialise the library again.
    static const int once = [] {
        mosquitto_lib_init();
        return 0;
    }();
    Q_UNUSED(once);
}

// libmosquitto's texts end in a full stop; the gateway's lines go on after them.
QString withoutStop(QString text)
{
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString reason(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (rc == MOSQ_ERR_KEEPALIVE)
        return QStringLiteral("the broker stopped answering the keep-alive pings");
    return withoutStop(QString::fromUtf8(mosquitto_strerror(rc)));
}

// An encrypted private key would make OpenSSL ask on the terminal: there is nobody there.
int noPassphrase(char *, int, int, void *)
{
    return 0;
}

} // namespace

std::chrono::milliseconds ReconnectBackoff::next(qint64 nowMs)
{
    if (m_connectedAt && nowMs - *m_connectedAt >= BrokerStableConnection.count())
        m_delay = BrokerRetryFirst;
    m_connectedAt.reset();
    const std::chrono::milliseconds delay = m_delay;
    m_delay = std::min(m_delay * 2, BrokerRetryLast);
    return delay;
}

MosquittoClient::MosquittoClient(BrokerSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_protocol(MQTT_PROTOCOL_V5)
{
    initLibrary();
    m_clock.start();
    const QByteArray id = m_settings.clientId.toUtf8();
    m_mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, this);
    if (!m_mosq)
        qFatal("lumenor-mqtt: out of memory for the broker client");
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, m_protocol);
    mosquitto_connect_v5_callback_set(m_mosq, &MosquittoClient::onConnect);
    mosquitto_disconnect_v5_callback_set(m_mosq, &MosquittoClient::onDisconnect);
    mosquitto_message_v5_callback_set(m_mosq, &MosquittoClient::onMessage);
    mosquitto_publish_v5_callback_set(m_mosq, &MosquittoClient::onPublish);
    mosquitto_subscribe_v5_callback_set(m_mosq, &MosquittoClient::onSubscribe);
    m_instance = QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + '-' +
                 QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    mosquitto_log_callback_set(m_mosq, &MosquittoClient::onLog);
    if (!m_settings.username.isEmpty()) {
        mosquitto_username_pw_set(m_mosq, m_settings.username.toUtf8().constData(),
                                  m_settings.password.isEmpty() ? nullptr
                                                                : m_settings.password.constData());
        // libmosquitto keeps its own copy for every reconnection.
        m_settings.password.fill('\0');
        m_settings.password.clear();
    }
    if (!m_settings.cafile.isEmpty()) {
        const QByteArray ca = m_settings.cafile.toLocal8Bit();
        const QByteArray cert = m_settings.certfile.toLocal8Bit();
        const QByteArray key = m_settings.keyfile.toLocal8Bit();
        const int rc = mosquitto_tls_set(m_mosq, ca.constData(), nullptr,
                                         cert.isEmpty() ? nullptr : cert.constData(),
                                         key.isEmpty() ? nullptr : key.constData(), &noPassphrase);
        if (rc != MOSQ_ERR_SUCCESS)
            m_setupError = QStringLiteral("--cafile %1: %2").arg(m_settings.cafile, reason(rc));
        // The broker's certificate and its host name (or IP address) are both checked.
        mosquitto_tls_opts_set(m_mosq, SSL_VERIFY_PEER, nullptr, nullptr);
        mosquitto_tls_insecure_set(m_mosq, false);
    }
    m_misc.setInterval(1000);
    connect(&m_misc, &QTimer::timeout, this, &MosquittoClient::housekeeping);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MosquittoClient::attempt);
    m_connectTimeout.setSingleShot(true);
    connect(&m_connectTimeout, &QTimer::timeout, this, &MosquittoClient::connectTimedOut);
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &MosquittoClient::settled);
}

MosquittoClient::~MosquittoClient()
{
    // The notifiers must be off before mosquitto_destroy() closes the descriptor they watch.
    dropSocket();
    mosquitto_destroy(m_mosq);
}

qint64 MosquittoClient::now() const
{
    return m_clock.elapsed();
}

QString MosquittoClient::brokerText() const
{
    return QStringLiteral("%1:%2").arg(m_settings.host).arg(m_settings.port);
}

void MosquittoClient::start()
{
    // A second call is ignored, so it cannot tear down a running connection. m_misc ticks on
    // through outages; housekeeping() sits them out.
    if (m_started)
        return;
    m_started = true;
    m_misc.start();
    attempt();
}

void MosquittoClient::attempt()
{
    if (m_closing || m_ended)
        return;
    dropSocket();
    m_logged.clear();
    if (!m_settings.willTopic.isEmpty()) {
        const QByteArray topic = m_settings.willTopic.toUtf8();
        const QByteArray &payload = m_settings.willPayload;
        mosquitto_property *properties =
            m_protocol == MQTT_PROTOCOL_V5 ? instanceProperties(m_instance) : nullptr;
        if (mosquitto_will_set_v5(m_mosq, topic.constData(), int(payload.size()),
                                  payload.constData(), Qos, true, properties) != MOSQ_ERR_SUCCESS)
            mosquitto_property_free_all(&properties);
    }
    const QByteArray host = m_settings.host.toUtf8();
    const int rc = mosquitto_connect_async(m_mosq, host.constData(), m_settings.port,
                                           m_settings.keepAliveSeconds);
    m_attempting = true;
    if (rc != MOSQ_ERR_SUCCESS) {
        if (logged("Unable to load") || logged("inconsistent")) {
            m_ended = true;
            dropSocket();
            emit setupFailed(m_logged.join(QLatin1String(": ")));
            return;
        }
        lost(failureText(reason(rc)));
        return;
    }
    m_connectTimeout.start(BrokerConnectTimeout);
    watchSocket();
}

void MosquittoClient::watchSocket()
{
    // The descriptor is negative when the library has no socket open, and a notifier cannot be
    // made for that.
    const int fd = mosquitto_socket(m_mosq);
    if (fd < 0) {
        lost(QStringLiteral("no socket"));
        return;
    }
    m_read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_read.get(), &QSocketNotifier::activated, this, &MosquittoClient::readable);
    m_write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(m_write.get(), &QSocketNotifier::activated, this, &MosquittoClient::writable);
    updateWriteNotifier();
}

void MosquittoClient::dropSocket()
{
    // Before libmosquitto closes the descriptor, which may be reused at once. This may run in
    // a notifier's own signal, so each goes later, switched off now.
    for (std::unique_ptr<QSocketNotifier> *n : {&m_read, &m_write}) {
        if (*n) {
            (*n)->setEnabled(false);
            n->release()->deleteLater();
        }
    }
    m_connectTimeout.stop();
    m_settle.stop();
    m_early.clear();
    m_attempting = false;
}

// An idle socket is almost always writable, so a write notifier left on would fire without end.
// Call this after anything that may queue or send bytes; between connections it does nothing.
void MosquittoClient::updateWriteNotifier()
{
    if (m_write)
        m_write->setEnabled(mosquitto_want_write(m_mosq));
}

bool MosquittoClient::check(int rc, const char *what)
{
    if (rc == MOSQ_ERR_SUCCESS)
        return true;
    if (!m_connected)
        lost(failureText(reason(rc)));
    else
        lost(QStringLiteral("%1: %2").arg(QLatin1String(what), reason(rc)));
    return false;
}

QString MosquittoClient::failureText(const QString &fallback) const
{
    // Over TLS the reason is in what OpenSSL found, which libmosquitto logs.
    if (!m_settings.cafile.isEmpty()) {
        // libmosquitto checks the host name itself and only logs that it failed.
        if (logged("host name verification failed"))
            return QStringLiteral("TLS: the broker's certificate is not for %1")
                .arg(m_settings.host);
        if (auto *ssl = static_cast<SSL *>(mosquitto_ssl_get(m_mosq))) {
            const long verify = SSL_get_verify_result(ssl);
            if (verify != X509_V_OK && verify != X509_V_ERR_UNSPECIFIED)
                return QStringLiteral("TLS: the broker's certificate is refused (%1)")
                    .arg(QString::fromUtf8(X509_verify_cert_error_string(verify)));
        }
        // The same, found once libmosquitto has already let go of the TLS session.
        if (logged("certificate verify failed"))
            return QStringLiteral("TLS: the broker's certificate is refused (certificate verify "
                                  "failed)");
        if (logged("unexpected eof") || logged("wrong version number"))
            return QStringLiteral("TLS: the broker does not speak TLS on this port (%1)")
                .arg(m_logged.last());
        if (!m_logged.isEmpty())
            return QStringLiteral("TLS: %1").arg(m_logged.last());
    }
    return fallback;
}

bool MosquittoClient::logged(const char *words) const
{
    return std::any_of(m_logged.begin(), m_logged.end(), [words](const QString &line) {
        return line.contains(QLatin1String(words));
    });
}

bool MosquittoClient::connectionFailed()
{
    // Before CONNACK a refused or unreachable TCP connection shows only here: libmosquitto,
    // waiting for its TLS handshake, reads nothing and says nothing.
    if (m_connected)
        return false;
    const int fd = mosquitto_socket(m_mosq);
    if (fd < 0)
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    pollfd p{fd, POLLIN, 0};
    const bool hungUp = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR));
    if (error == 0 && !hungUp)
        return false;
    const bool tls = !m_settings.cafile.isEmpty();
    // A closed connection without an error was made (a refused one leaves ECONNREFUSED): with
    // TLS the broker ended it in the handshake, by a reset or by a plain close, whichever of
    // the two its system sent first.
    if (tls && (error == ECONNRESET || error == 0))
        lost(failureText(QStringLiteral("TLS: the broker ended the connection in the handshake: "
                                        "is this port a TLS listener?")));
    else if (error != 0)
        lost(withoutStop(QString::fromLocal8Bit(std::strerror(error))));
    else
        lost(failureText(QStringLiteral("no connection (refused, or closed before the broker "
                                        "answered)")));
    return true;
}

void MosquittoClient::readable()
{
    if (!m_read || connectionFailed())
        return;
    // A TLS record may hold more than the packet read from it: read on while OpenSSL has some.
    for (;;) {
        errno = 0;
        if (!check(mosquitto_loop_read(m_mosq, 1), "read"))
            return;
        auto *ssl = static_cast<SSL *>(mosquitto_ssl_get(m_mosq));
        if (!m_read || !ssl || SSL_pending(ssl) <= 0)
            break;
    }
    updateWriteNotifier();
}

void MosquittoClient::writable()
{
    if (!m_write || connectionFailed())
        return;
    if (check(mosquitto_loop_write(m_mosq, 1), "write"))
        updateWriteNotifier();
}

void MosquittoClient::housekeeping()
{
    // Between attempts there is no connection to keep alive, and m_attempting is false until the
    // retry timer fires.
    if (!m_attempting)
        return;
    if (check(mosquitto_loop_misc(m_mosq), "keep-alive"))
        updateWriteNotifier();
}

void MosquittoClient::connectTimedOut()
{
    if (!m_attempting || m_connected)
        return;
    lost(failureText(QStringLiteral("the broker did not answer within %1 s")
                         .arg(BrokerConnectTimeout.count() / 1000)));
}

void MosquittoClient::lost(const QString &why)
{
    // libmosquitto reports a loss through its callback and through the return code of the
    // same call: the first report counts.
    if (!m_attempting)
        return;
    dropSocket();
    const bool wasConnected = std::exchange(m_connected, false);
    m_hadConnection = m_hadConnection || wasConnected;
    const bool told = std::exchange(m_told, false);
    if (m_closing)
        return;
    const std::chrono::milliseconds delay = m_backoff.next(now());
    // A reason said once until it changes or a connection comes between: a wrong certificate
    // is one line, not one every 30 s.
    // The detail in brackets may be found at one attempt and not at the next.
    const QString reasonSaid = why.section(QLatin1String(" ("), 0, 0);
    if (reasonSaid != m_lastProblem)
        emit problem(QStringLiteral("broker %1: %2; trying again in %3 s")
                         .arg(brokerText(), why)
                         .arg(delay.count() / 1000));
    m_lastProblem = wasConnected ? QString() : reasonSaid;
    if (told)
        emit disconnected();
    m_retry.start(delay);
}

void MosquittoClient::onLog(mosquitto *, void *self, int level, const char *text)
{
    if (level != MOSQ_LOG_ERR || !text)
        return;
    auto *client = static_cast<MosquittoClient *>(self);
    QString line = QString::fromUtf8(text);
    if (line.startsWith(QLatin1String("Error: ")))
        line = line.mid(7);
    // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
    const qsizetype routines = line.indexOf(QLatin1String("::"));
    if (line.startsWith(QLatin1String("OpenSSL Error")) && routines > 0)
        line = line.mid(routines + 2);
    client->m_logged << withoutStop(line);
}

void MosquittoClient::onConnect(mosquitto *, void *self, int rc, int, const mosquitto_property *)
{
    auto *client = static_cast<MosquittoClient *>(self);
    client->m_connectTimeout.stop();
    if (rc != 0) {
        // A broker of MQTT 3.1.1 only: the same again in its protocol, at once.
        if (client->m_protocol == MQTT_PROTOCOL_V5 && (rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION ||
                                                       rc == CONNACK_REFUSED_PROTOCOL_VERSION)) {
            client->m_protocol = MQTT_PROTOCOL_V311;
            mosquitto_int_option(client->m_mosq, MOSQ_OPT_PROTOCOL_VERSION, client->m_protocol);
            client->dropSocket();
            emit client->problem(QStringLiteral("broker %1: no MQTT 5, using MQTT 3.1.1 (a "
                                                "command retained while connected is not told "
                                                "from a live one)")
                                     .arg(client->brokerText()));
            client->m_retry.start(0);
            return;
        }
        const QString text = client->m_protocol == MQTT_PROTOCOL_V5
                                 ? QString::fromUtf8(mosquitto_reason_string(rc))
                                 : QString::fromUtf8(mosquitto_connack_string(rc));
        client->lost(QStringLiteral("connection refused: %1").arg(withoutStop(text)));
        return;
    }
    client->m_backoff.connected(client->now());
    client->m_connected = true;
    client->m_lastProblem.clear();
    client->m_statusSubscription = 0;
    const bool v5 = client->m_protocol == MQTT_PROTOCOL_V5;
    // Our own status first: what it holds says whether another gateway has this client id. The
    // gateway says nothing before that is known.
    if (v5 && !client->m_settings.willTopic.isEmpty())
        mosquitto_subscribe_v5(client->m_mosq, &client->m_statusSubscription,
                               client->m_settings.willTopic.toUtf8().constData(), Qos,
                               MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
    for (const QString &topic : std::as_const(client->m_subscriptions)) {
        const QByteArray t = topic.toUtf8();
        if (v5)
            mosquitto_subscribe_v5(client->m_mosq, nullptr, t.constData(), Qos,
                                   MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
        else
            mosquitto_subscribe(client->m_mosq, nullptr, t.constData(), Qos);
    }
    if (client->m_statusSubscription == 0)
        client->settled();
    else
        client->m_settle.start(SubackWait); // a broker that never acknowledges the subscription
    client->updateWriteNotifier();
}

void MosquittoClient::onSubscribe(mosquitto *, void *self, int mid, int, const int *,
                                  const mosquitto_property *)
{
    auto *client = static_cast<MosquittoClient *>(self);
    if (mid == client->m_statusSubscription && client->m_connected)
        client->m_settle.start(RetainedSettle);
}

void MosquittoClient::settled()
{
    if (!m_connected || m_told || m_ended)
        return;
    m_told = true;
    emit connected();
    const std::vector<EarlyMessage> early = std::exchange(m_early, {});
    for (const EarlyMessage &m : early) {
        if (!m_told)
            break; // lost meanwhile
        emit messageReceived(m.topic, m.payload, m.retained);
    }
    updateWriteNotifier();
}

void MosquittoClient::endTakenOver()
{
    // Called from libmosquitto's callbacks, where it only queues what is sent: the rest after.
    m_ended = true;
    QTimer::singleShot(0, this, [this] {
        const int fd = mosquitto_socket(m_mosq);
        dropSocket();
        if (std::exchange(m_connected, false) && fd >= 0) {
            // A clean DISCONNECT: our last will would say "offline" for the other gateway.
            mosquitto_disconnect(m_mosq);
            writeOut(fd, std::chrono::milliseconds(500));
        }
        if (std::exchange(m_told, false))
            emit disconnected();
        emit takenOver();
    });
}

void MosquittoClient::writeOut(int fd, std::chrono::milliseconds wait)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (mosquitto_socket(m_mosq) >= 0 && mosquitto_want_write(m_mosq)) {
        const qint64 left = wait.count() - elapsed.elapsed();
        pollfd p{fd, POLLOUT, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0 ||
            mosquitto_loop_write(m_mosq, 1) != MOSQ_ERR_SUCCESS)
            break;
    }
}

void MosquittoClient::onDisconnect(mosquitto *, void *self, int rc, const mosquitto_property *)
{
    auto *client = static_cast<MosquittoClient *>(self);
    if (client->m_closing || !client->m_attempting)
        return;
    if (rc == MQTT_RC_SESSION_TAKEN_OVER) {
        client->m_connected = false;
        client->endTakenOver();
        return;
    }
    // The broker's own DISCONNECT carries an MQTT 5 reason (128 and above); libmosquitto's
    // errors are small numbers.
    if (rc >= 128)
        client->lost(QStringLiteral("disconnected by the broker: %1")
                         .arg(withoutStop(QString::fromUtf8(mosquitto_reason_string(rc)))));
    else
        client->lost(rc == 0 ? QStringLiteral("disconnected") : reason(rc));
}

void MosquittoClient::onMessage(mosquitto *, void *self, const mosquitto_message *message,
                                const mosquitto_property *properties)
{
    auto *client = static_cast<MosquittoClient *>(self);
    if (client->m_ended)
        return;
    if (client->m_statusSubscription != 0 &&
        QLatin1String(message->topic) == client->m_settings.willTopic) {
        // Our status, last said by a process with our client id that started after this one,
        // once a connection of ours was ended by the broker: that process took it over (the
        // broker hands a client id to the newest connection). A process older than this one
        // is a run before it, or the other gateway of the pair, which ends itself.
        const QByteArray instance = instanceOf(properties);
        if (client->m_hadConnection && !client->m_told && !instance.isEmpty() &&
            startedLater(instance, client->m_instance))
            client->endTakenOver();
        return;
    }
    const char *data = static_cast<const char *>(message->payload);
    if (!client->m_told) {
        // Before connected(): the retained messages of the subscriptions, kept until the
        // gateway has been told, so that what it answers to them is published.
        client->m_early.push_back(EarlyMessage{QString::fromUtf8(message->topic),
                                               QByteArray(data, message->payloadlen),
                                               message->retain});
        return;
    }
    // One that is too large is refused for its size alone: it is not copied.
    const QByteArray payload = message->payloadlen > MaxPayloadBytes
                                   ? QByteArray::fromRawData(data, message->payloadlen)
                                   : QByteArray(data, message->payloadlen);
    emit client->messageReceived(QString::fromUtf8(message->topic), payload, message->retain);
}

void MosquittoClient::onPublish(mosquitto *, void *self, int mid, int, const mosquitto_property *)
{
    auto *client = static_cast<MosquittoClient *>(self);
    if (mid == client->m_lastMid)
        client->m_lastAcked = true;
}

bool MosquittoClient::publish(const QString &topic, const QByteArray &payload, bool retained)
{
    // A status that could not be sent is no more acknowledged than one under way: the clean
    // stop then leaves it to the will rather than ending with "online" retained.
    if (topic == m_settings.willTopic)
        m_lastAcked = false;
    if (!m_connected)
        return false;
    int mid = 0;
    mosquitto_property *properties = m_protocol == MQTT_PROTOCOL_V5 && topic == m_settings.willTopic
                                         ? instanceProperties(m_instance)
                                         : nullptr;
    const int rc =
        mosquitto_publish_v5(m_mosq, &mid, topic.toUtf8().constData(), int(payload.size()),
                             payload.constData(), Qos, retained, properties);
    mosquitto_property_free_all(&properties);
    if (rc == MOSQ_ERR_SUCCESS) {
        m_lastMid = mid;
        m_lastAcked = false;
    }
    updateWriteNotifier();
    return rc == MOSQ_ERR_SUCCESS;
}

bool MosquittoClient::disconnectCleanly(std::chrono::milliseconds wait)
{
    m_closing = true;
    m_retry.stop();
    m_misc.stop();
    const bool wasConnected = m_connected;
    m_connected = false;
    const int fd = mosquitto_socket(m_mosq);
    dropSocket();
    if (!wasConnected || fd < 0)
        return false;
    // Write out what is queued and read the acknowledgements until the last one is in.
    QElapsedTimer elapsed;
    elapsed.start();
    while (!m_lastAcked && mosquitto_socket(m_mosq) >= 0) {
        const qint64 left = wait.count() - elapsed.elapsed();
        if (left <= 0)
            break;
        pollfd p{fd, short(POLLIN | (mosquitto_want_write(m_mosq) ? POLLOUT : 0)), 0};
        auto *ssl = static_cast<SSL *>(mosquitto_ssl_get(m_mosq));
        const bool pending = ssl && SSL_pending(ssl) > 0;
        if (!pending && ::poll(&p, 1, int(left)) <= 0)
            continue;
        if ((p.revents & POLLOUT) && mosquitto_loop_write(m_mosq, 1) != MOSQ_ERR_SUCCESS)
            break;
        errno = 0;
        if ((pending || (p.revents & (POLLIN | POLLHUP | POLLERR))) &&
            mosquitto_loop_read(m_mosq, 1) != MOSQ_ERR_SUCCESS)
            break;
    }
    const bool acknowledged = m_lastAcked;
    if (mosquitto_socket(m_mosq) < 0)
        return acknowledged; // gone meanwhile: the broker says the last will itself
    // Not acknowledged: the broker is asked to say the last will ("offline") instead.
    mosquitto_disconnect_v5(m_mosq,
                            acknowledged || m_protocol != MQTT_PROTOCOL_V5
                                ? MQTT_RC_NORMAL_DISCONNECTION
                                : MQTT_RC_DISCONNECT_WITH_WILL_MSG,
                            nullptr);
    // DISCONNECT itself, while the socket takes it.
    writeOut(fd, std::chrono::milliseconds(
                     std::clamp<qint64>(wait.count() - elapsed.elapsed(), 50, 200)));
    return acknowledged;
}

} // namespace lumenor::mqtt
