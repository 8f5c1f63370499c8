/*
 * Connects the broker client, the core and the bus through one single-shot timer. A message or a
 * new connection goes to the core and then kicks the timer; work() runs jobs until the core has
 * none due, then sets the timer for the next one. Because a job lets the event loop run, m_working
 * keeps work() from being entered twice, and m_stopping makes the running job's result be dropped.
 * Both ways of stopping end in finish().
 */
#include "gateway.h"

namespace lumenor::mqtt {

namespace {
constexpr std::chrono::milliseconds DisconnectWait{1000};
}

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
                    m_trace(
                        QStringLiteral("mqtt in  %1 %2").arg(topic, QString::fromUtf8(payload)));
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
        m_trace(QStringLiteral("mqtt out %1 %2").arg(topic, QString::fromUtf8(payload)));
    m_client.publish(topic, payload, retained);
}

// Unknown has an empty word and is not reported; a word is reported again only after a different
// one.
void Gateway::bridgeChanged()
{
    const QByteArray word = bridgeWord(m_core.bridgeState());
    if (word.isEmpty() || word == m_bridgeWord)
        return;
    m_bridgeWord = word;
    if (m_bridgeReport)
        m_bridgeReport(word);
}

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
    // Both are read afresh at each call, since stop() may run and time passes while a job is under
    // way.
    const auto stopping = [this] { return m_stopping; };
    const auto clock = [this] { return now(); };
    while (!m_stopping) {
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
    // The wait is capped at a minute, which also keeps it within int. Waking with nothing due does
    // no harm: the loop ends at once and the timer is set again.
    m_next.start(int(std::clamp<qint64>(m_core.nextJobAt(now()) - now(), 0, 60'000)));
}

void Gateway::stop()
{
    if (m_stopping)
        return;
    // Set before the link is shut down, so that runJob() already sees it when the cut-off
    // transaction returns and does not report a false failure to the core.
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
    // "offline" has to be published while the client is still connected.
    m_core.goingOffline();
    m_client.disconnectCleanly(DisconnectWait);
    emit finished();
}

} // namespace lumenor::mqtt
