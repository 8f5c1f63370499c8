#include "commissionoperation.h"

#include "core/systemclock.h"

namespace lumenor {

namespace {
// The run's news goes to the log as well as to the window, which may be hidden.
class LoggingListener : public JobListener
{
public:
    LoggingListener(CommissionView *view, const std::function<void(const QString &)> &log)
        : m_view(view), m_log(log)
    {
    }
    void progress(const JobProgress &progress) override
    {
        if (m_view)
            m_view->progress(progress);
    }
    void ballastCommissioned(const BallastResult &result) override
    {
        m_log(QStringLiteral("  Ballast ") + ballastLine(result) + QStringLiteral("..."));
        if (m_view)
            m_view->ballastCommissioned(result);
    }

private:
    CommissionView *m_view;
    std::function<void(const QString &)> m_log;
};
} // namespace

CommissionOperation::CommissionOperation(BridgeLink &bridge, Clock &clock, StackLog &log)
    : m_bridge(bridge), m_clock(clock), m_log(log)
{
}

void CommissionOperation::run(const std::function<bool()> &shuttingDown)
{
    m_shuttingDown = shuttingDown;
    const CommissionJob job = m_job;
    if (m_view)
        m_view->commissionStarted(job);
    BusSession session(m_bridge,
                       [this] { return m_stopRequested || (m_shuttingDown && m_shuttingDown()); });
    Commissioning commissioning(session);
    CommissionReport report;
    if (job.kind == CommissionJob::Kind::Identify) {
        if (commissioning.identify(job.shortAddress)) {
            log(QStringLiteral("  Ballast %1 identified...").arg(job.shortAddress));
        } else {
            report.end.how = m_stopRequested ? RunEnd::How::Stopped : RunEnd::How::PortFailure;
        }
    } else {
        const bool all = job.kind == CommissionJob::Kind::ReaddressAll;
        log(all ? QStringLiteral("  Re-addressing all gear...")
                : QStringLiteral("  Addressing new gear..."));
        LoggingListener listener(m_view, [this](const QString &line) { log(line); });
        report = commissioning.commission(all ? CommissionMode::All : CommissionMode::NewGear,
                                          &listener);
        m_terminateOwed = report.terminateOwed;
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
