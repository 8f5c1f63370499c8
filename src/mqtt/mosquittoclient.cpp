/*
 * Drives one libmosquitto client without a thread of its own: attempt() opens a socket,
 * watchSocket() ties it to Qt notifiers, and readable(), writable() and housekeeping() call into
 * the library, which answers through the static callbacks. Failures of these steps meet in lost(),
 * which drops the notifiers and arms the retry timer that leads back to attempt(). m_attempting
 * tells whether a socket is in use and lets through one loss report per attempt; m_connected is
 * set only once the broker has accepted the session. m_closing ends the cycle for good.
 */
#include "mosquittoclient.h"

#include <mosquitto.h>
#include <poll.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cstring>

namespace lumenor::mqtt {

namespace {
// Used for the will, the subscriptions and everything published. QoS 1 is delivery at least once,
// so a receiver has to bear duplicates.
constexpr int Qos = 1;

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

QString reason(int rc)
{
    // This code means that the cause is in errno, so call reason() before anything else can
    // overwrite it.
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}
} // namespace

MosquittoClient::MosquittoClient(BrokerSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{
    initLibrary();
    const QByteArray id = m_settings.clientId.toUtf8();
    // With a null id libmosquitto makes one up, which it allows only with a clean session (the
    // `true`). `this` comes back as `self` in every callback.
    m_mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, this);
    if (!m_mosq)
        qFatal("lumenor-mqtt: out of memory for the broker client");
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_mosq, &MosquittoClient::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MosquittoClient::onDisconnect);
    mosquitto_message_callback_set(m_mosq, &MosquittoClient::onMessage);
    if (!m_settings.username.isEmpty()) {
        mosquitto_username_pw_set(m_mosq, m_settings.username.toUtf8().constData(),
                                  m_settings.password.isEmpty() ? nullptr
                                                                : m_settings.password.constData());
        // libmosquitto keeps its own copy for every reconnection.
        m_settings.password.fill('\0');
        m_settings.password.clear();
    }
    if (!m_settings.cafile.isEmpty()) {
        const int rc = mosquitto_tls_set(m_mosq, m_settings.cafile.toLocal8Bit().constData(),
                                         nullptr, nullptr, nullptr, nullptr);
        // A refused CA file does not stop the construction; the text waits in setupError() for the
        // caller to ask.
        if (rc != MOSQ_ERR_SUCCESS)
            m_setupError = QStringLiteral("--cafile %1: %2").arg(m_settings.cafile, reason(rc));
        // The broker's certificate and its host name are both checked.
        mosquitto_tls_opts_set(m_mosq, 1, nullptr, nullptr);
        mosquitto_tls_insecure_set(m_mosq, false);
    }
    m_misc.setInterval(1000);
    connect(&m_misc, &QTimer::timeout, this, &MosquittoClient::housekeeping);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MosquittoClient::attempt);
}

MosquittoClient::~MosquittoClient()
{
    // The notifiers must be off before mosquitto_destroy() closes the descriptor they watch.
    dropSocket();
    mosquitto_destroy(m_mosq);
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
    // A slot on problem() or disconnected() may call disconnectCleanly() while lost() is still
    // running, and lost() then arms the timer all the same. This check makes that late attempt do
    // nothing.
    if (m_closing)
        return;
    dropSocket();
    if (!m_settings.willTopic.isEmpty())
        mosquitto_will_set(m_mosq, m_settings.willTopic.toUtf8().constData(),
                           int(m_settings.willPayload.size()), m_settings.willPayload.constData(),
                           Qos, true);
    const QByteArray host = m_settings.host.toUtf8();
    const int rc = mosquitto_connect_async(m_mosq, host.constData(), m_settings.port,
                                           m_settings.keepAliveSeconds);
    // Set before the result is looked at, since lost() ignores any report while this is false and
    // no retry would follow.
    m_attempting = true;
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(reason(rc));
        return;
    }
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
    // lost() has dropped both notifiers when this returns false, so callers stop there.
    lost(QStringLiteral("%1: %2").arg(QLatin1String(what), reason(rc)));
    return false;
}

void MosquittoClient::readable()
{
    if (!m_read)
        return;
    if (check(mosquitto_loop_read(m_mosq, 1), "read"))
        updateWriteNotifier();
}

void MosquittoClient::writable()
{
    if (!m_write)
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

void MosquittoClient::lost(const QString &why)
{
    // libmosquitto reports a loss through its callback and through the return code of the
    // same call: the first report counts.
    if (!m_attempting)
        return;
    // Clears m_attempting too, which is what silences the second report of the same loss.
    dropSocket();
    // Only a session that was up gives disconnected(). A refused or failed attempt gives problem()
    // alone, so connected() and disconnected() stay paired.
    const bool wasConnected = std::exchange(m_connected, false);
    if (m_closing)
        return;
    // Names m_delay before retryLater() doubles it, so the text agrees with the timer about to
    // start.
    emit problem(QStringLiteral("broker %1: %2; trying again in %3 s")
                     .arg(brokerText(), why)
                     .arg(m_delay.count() / 1000));
    if (wasConnected)
        emit disconnected();
    retryLater();
}

void MosquittoClient::retryLater()
{
    m_retry.start(m_delay);
    // Failures in a row wait 1, 2, 4, 8, 16 and then 30 s: twice 16 is 32, cut to BrokerRetryLast.
    m_delay = std::min(m_delay * 2, BrokerRetryLast);
}

void MosquittoClient::onConnect(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MosquittoClient *>(self);
    if (rc != 0) {
        client->lost(QStringLiteral("connection refused: %1")
                         .arg(QString::fromUtf8(mosquitto_connack_string(rc))));
        return;
    }
    // Reset on an accepted session, not on an open socket, so a broker that keeps refusing is
    // still asked less and less often.
    client->m_delay = BrokerRetryFirst;
    // Set before connected() is emitted, so that slots can publish() straight away.
    client->m_connected = true;
    // A clean session leaves no subscriptions at the broker, so each connection asks for them
    // again, ahead of what the slots publish.
    for (const QString &topic : std::as_const(client->m_subscriptions))
        mosquitto_subscribe(client->m_mosq, nullptr, topic.toUtf8().constData(), Qos);
    emit client->connected();
    client->updateWriteNotifier();
}

void MosquittoClient::onDisconnect(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MosquittoClient *>(self);
    // A planned close, or a loss already reported, is not news.
    if (client->m_closing || !client->m_attempting)
        return;
    // Code 0 carries no error text, hence the plain word.
    client->lost(rc == 0 ? QStringLiteral("disconnected") : reason(rc));
}

void MosquittoClient::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *client = static_cast<MosquittoClient *>(self);
    // Copied by length, as a payload may hold zero bytes and libmosquitto frees the message after
    // the callback. An empty payload gives an empty array.
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    emit client->messageReceived(QString::fromUtf8(message->topic), payload, message->retain);
}

bool MosquittoClient::publish(const QString &topic, const QByteArray &payload, bool retained)
{
    if (!m_connected)
        return false;
    const int rc = mosquitto_publish(m_mosq, nullptr, topic.toUtf8().constData(),
                                     int(payload.size()), payload.constData(), Qos, retained);
    // Bytes the call left queued need the write notifier on to go out.
    updateWriteNotifier();
    // True means that libmosquitto took the message, not that the broker has acknowledged it.
    return rc == MOSQ_ERR_SUCCESS;
}

void MosquittoClient::disconnectCleanly(std::chrono::milliseconds wait)
{
    // Set first, so that callbacks run by the calls below neither report a loss nor start a retry.
    m_closing = true;
    m_retry.stop();
    m_misc.stop();
    const bool wasConnected = m_connected;
    m_connected = false;
    // The descriptor is kept for poll() below; dropSocket() removes only the notifiers and leaves
    // the socket open.
    const int fd = mosquitto_socket(m_mosq);
    dropSocket();
    if (!wasConnected || fd < 0)
        return;
    mosquitto_disconnect(m_mosq);
    // Write out what is queued (the last states, "offline", DISCONNECT) while the socket takes it.
    QElapsedTimer elapsed;
    elapsed.start();
    // Ends when the library has closed the socket, nothing is left to write, a write fails or the
    // time is up. This blocks the calling thread.
    while (mosquitto_socket(m_mosq) >= 0 && elapsed.elapsed() < wait.count()) {
        if (!mosquitto_want_write(m_mosq))
            break;
        // The timeout is at least 1 ms because a negative one makes poll() wait without limit.
        // With a wait of 500 ms, 480 ms gone gives 20; if 501 have gone since the loop test, -1
        // becomes 1.
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, int(std::max<qint64>(1, wait.count() - elapsed.elapsed())));
        if (mosquitto_loop_write(m_mosq, 1) != MOSQ_ERR_SUCCESS)
            break;
    }
}

} // namespace lumenor::mqtt
