/*
 * Ties the broker client, the core and the bus together on one event loop. Messages from the
 * broker go into the core, kick() arms a single-shot timer, and work() runs whatever jobs the core
 * then holds due; what the core publishes comes back through publish(). The event loop runs on
 * during a job, so m_working keeps work() from being entered twice, and m_stopping, once set, lets
 * no new job begin. The core must have said goodbye before the client disconnects, which finish()
 * sees to once.
 */
#include "gateway.h"

#include "strictjson.h"

namespace lumenor::mqtt {

namespace {
// For the broker's acknowledgement of "offline": the manual promises an end within 2 s.
constexpr std::chrono::milliseconds DisconnectWait{1500};
} // namespace

// Backslash is doubled, so an escape in the output cannot be mistaken for payload text. A byte
// 0x1b comes out as \x1b.
QString traceText(const QByteArray &payload)
{
    QString text;
    const qsizetype shown = std::min(payload.size(), TraceBytes);
    for (qsizetype i = 0; i < shown;) {
        const unsigned char c = static_cast<unsigned char>(payload[i]);
        // Measured against the whole payload, not the cut: a multi-byte character that begins at
        // byte 255 is still shown whole.
        const int length = utf8SequenceLength(payload.constData() + i, payload.size() - i);
        if (length > 1) {
            text += QString::fromUtf8(payload.constData() + i, length);
            i += length;
            continue;
        }
        ++i;
        switch (c) {
        case '\\':
            text += QLatin1String("\\\\");
            continue;
        case '\n':
            text += QLatin1String("\\n");
            continue;
        case '\r':
            text += QLatin1String("\\r");
            continue;
        case '\t':
            text += QLatin1String("\\t");
            continue;
        default:
            break;
        }
        if (length == 1 && c >= 0x20 && c != 0x7f)
            text += QLatin1Char(char(c));
        else
            text += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    if (payload.size() > shown)
        text += QStringLiteral("... (%1 bytes)").arg(payload.size());
    return text;
}

// The core is built before the clock, the timer and the trace function, so its constructor must
// not publish through the reference it gets here.
Gateway::Gateway(const GatewaySettings &settings, MosquittoClient &client, GatewayBus &bus,
                 QObject *parent)
    : QObject(parent), m_client(client), m_bus(bus), m_core(settings, *this)
{
    m_clock.start();
    m_next.setSingleShot(true);
    m_next.setTimerType(Qt::PreciseTimer);
    connect(&m_next, &QTimer::timeout, this, &Gateway::work);
    m_client.setSubscriptions(m_core.subscriptions());
    connect(&m_client, &MosquittoClient::connected, this, [this] {
        m_core.connected();
        kick();
    });
    connect(&m_client, &MosquittoClient::disconnected, this, [this] { m_core.disconnected(); });
    connect(&m_client, &MosquittoClient::messageReceived, this,
            [this](const QString &topic, const QByteArray &payload, bool retained) {
                if (m_trace)
                    m_trace(QStringLiteral("mqtt in  %1 %2")
                                .arg(traceText(topic.toUtf8()), traceText(payload)));
                // Traced above, but no longer given to the core, which takes no new work once the
                // end has begun.
                if (m_stopping)
                    return;
                m_core.message(topic, payload, retained, now());
                kick();
            });
}

void Gateway::start()
{
    m_client.start();
    kick();
}

void Gateway::publish(const QString &topic, const QByteArray &payload, bool retained)
{
    if (m_trace)
        m_trace(
            QStringLiteral("mqtt out %1 %2").arg(traceText(topic.toUtf8()), traceText(payload)));
    m_client.publish(topic, payload, retained);
}

void Gateway::bridgeChanged()
{
    const QByteArray word = bridgeWord(m_core.bridgeState());
    if (word.isEmpty() || word == m_bridgeWord)
        return;
    m_bridgeWord = word;
    if (m_bridgeReport)
        m_bridgeReport(word);
}

// Restarting the one timer merges several kicks into one run of work() and replaces a longer wait
// already set.
void Gateway::kick()
{
    // Inside a job the loop picks the new work up as soon as the transaction is over.
    if (!m_working && !m_stopping)
        m_next.start(0);
}

void Gateway::work()
{
    if (m_working || m_stopping)
        return;
    m_working = true;
    const auto stopping = [this] { return m_stopping; };
    const auto clock = [this] { return now(); };
    while (!m_stopping) {
        // Asked afresh each round, since messages that came during the last job may have changed
        // what is due.
        const Job job = m_core.nextJob(now());
        if (job.kind == Job::Kind::None)
            break;
        runJob(m_core, m_bus, job, clock, stopping);
        bridgeChanged();
    }
    m_working = false;
    if (m_stopping) {
        finish();
        return;
    }
    // A due time already past gives 0. One far off is cut to a minute, which also keeps the value
    // within int; waking early finds no job and sets the timer again.
    m_next.start(int(std::clamp<qint64>(m_core.nextJobAt(now()) - now(), 0, 60'000)));
}

void Gateway::stop()
{
    if (m_stopping)
        return;
    // Set before the link shuts down, so that a job returning because of it already sees the stop
    // and its result is dropped.
    m_stopping = true;
    m_next.stop();
    // A transaction under way returns at once; the job loop then ends and finishes.
    m_bus.link().beginShutDown();
    if (!m_working)
        finish();
}

void Gateway::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    // Must come before the disconnection, as its message still needs the connection; publish() is
    // not held back by m_stopping.
    m_core.goingOffline();
    m_client.disconnectCleanly(DisconnectWait);
    emit finished();
}

} // namespace lumenor::mqtt
