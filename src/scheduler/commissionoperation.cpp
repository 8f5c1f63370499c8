#include "commissionoperation.h"

#include "core/systemclock.h"

namespace lumenor {

namespace {
// The run's news goes to the log as well as to the window, which may be hidden.
class LoggingListener : public CommissionListener
{
public:
    LoggingListener(CommissionView *view, const std::function<void(const QString &)> &log)
        : m_view(view), m_log(log)
    {
    }
    void progress(const QString &text) override
    {
        if (m_view)
            m_view->progress(text);
    }
    void ballastDone(const BallastResult &result) override
    {
        m_log(QStringLiteral("  Ballast ") + ballastLine(result) + QStringLiteral("..."));
        if (m_view)
            m_view->ballastDone(result);
    }

private:
    CommissionView *m_view;
    std::function<void(const QString &)> m_log;
};
} // namespace

CommissionOperation::CommissionOperation(BridgeLink &bridge, Clock &clock, EventPump &pump,
                                         StackLog &log)
    : m_clock(clock), m_log(log), m_commissioning(bridge, clock, pump)
{
    m_commissioning.setStopCheck(
        [this] { return m_stopRequested || (m_shuttingDown && m_shuttingDown()); });
}

void CommissionOperation::run(const std::function<bool()> &shuttingDown)
{
    m_shuttingDown = shuttingDown;
    const CommissionJob job = m_job;
    if (m_view)
        m_view->commissionStarted(job);
    CommissionReport report;
    if (job.kind == CommissionJob::Kind::Identify) {
        if (m_commissioning.identify(job.shortAddress)) {
            log(QStringLiteral("  Ballast %1 identified...").arg(job.shortAddress));
        } else {
            report.end = m_stopRequested ? CommissionEnd::Stopped : CommissionEnd::PortFailure;
        }
    } else {
        const bool all = job.kind == CommissionJob::Kind::ReaddressAll;
        log(all ? QStringLiteral("  Re-addressing all gear...")
                : QStringLiteral("  Addressing new gear..."));
        LoggingListener listener(m_view, [this](const QString &line) { log(line); });
        report = m_commissioning.commission(all ? CommissionMode::All : CommissionMode::NewGear,
                                            &listener);
        if (!shuttingDown())
            log(QStringLiteral("  Commissioning: ") + summaryLine(report) + QStringLiteral("..."));
    }
    m_stopRequested = false;
    if (m_view && !shuttingDown())
        m_view->commissionFinished(job, report);
}

void CommissionOperation::log(const QString &message)
{
    m_log.AddToStack(logLine(m_clock, message));
}

} // namespace lumenor
