#pragma once
// The running gateway on the Qt event loop: the broker client feeds the core, and the core's
// jobs run on the bus one after another whenever one is due. A job is one synchronous bridge
// transaction (a scan: many) during which the loop still runs, so messages that come meanwhile
// are queued by the core and the next job is theirs.

#include "gatewaybus.h"
#include "gatewaycore.h"
#include "mosquittoclient.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace lumenor::mqtt {

// A payload as part of one --trace line: UTF-8 text as it is; control characters, '\\' and
// bytes that are not UTF-8 escaped (\n, \t, \x1b); past TraceBytes bytes cut, with the size.
inline constexpr qsizetype TraceBytes = 256;
QString traceText(const QByteArray &payload);

class Gateway : public QObject, private Publisher
{
    Q_OBJECT
public:
    Gateway(const GatewaySettings &settings, MosquittoClient &client, GatewayBus &bus,
            QObject *parent = nullptr);

    GatewayCore &core() { return m_core; }
    void start();
    // SIGTERM, SIGINT or SIGHUP: the job under way ends at once and waiting commands are
    // dropped; "offline" is published and acknowledged by the broker (or, if it is not within
    // the wait, the broker is asked for the last will) before the disconnection; then
    // finished() is emitted, within 2 s.
    void stop();
    // --trace: every message in and out as one line.
    void setTrace(std::function<void(const QString &)> trace) { m_trace = std::move(trace); }
    // Each new word of <base>/bridge, for stderr.
    void setBridgeReport(std::function<void(const QByteArray &)> report)
    {
        m_bridgeReport = std::move(report);
    }

signals:
    void finished();

private:
    void publish(const QString &topic, const QByteArray &payload, bool retained) override;
    void work();
    void bridgeChanged();
    void kick();
    void finish();
    qint64 now() const { return m_clock.elapsed(); }

    MosquittoClient &m_client;
    GatewayBus &m_bus;
    GatewayCore m_core;
    QElapsedTimer m_clock;
    QTimer m_next;
    bool m_working = false;
    bool m_stopping = false;
    bool m_finished = false;
    std::function<void(const QString &)> m_trace;
    std::function<void(const QByteArray &)> m_bridgeReport;
    QByteArray m_bridgeWord;
};

} // namespace lumenor::mqtt
