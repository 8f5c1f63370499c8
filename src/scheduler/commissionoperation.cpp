/*
 * Carries out one commissioning job on a bus session and reports it to the log and, while it
 * exists, to the window. CommissionRun::run announces the job, then branches: a replacement goes
 * to replace and ends with its own report, while identifying and addressing share a
 * CommissionReport handed over at the end. LoggingListener sits between the longer runs and the
 * window and passes their news on as it happens. Once ending returns true, the closing summary and
 * the final report are both withheld.
 */
#include "commissionoperation.h"

#include "core/systemclock.h"

#include <QDir>
#include <QFileInfo>

namespace lumenor {

namespace {
// The run's news goes to the log as well as to the window, which may be hidden.
class LoggingListener : public JobListener
{
public:
    // The window may go while the run lets events through: its pointer is read each time.
    LoggingListener(CommissionView *const &view, const std::function<void(const QString &)> &log)
        : m_view(view), m_log(log)
    {
    }
    // Progress goes to the window alone; of the listener's news only commissioned ballasts are
    // logged.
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
    CommissionView *const &m_view;
    std::function<void(const QString &)> m_log;
};
} // namespace

// Names both ways to finish: the menu entry with the bare file name, and the command line with the
// full path in the platform's separators. For address 5 the text ends in "--address 5".
QString replaceRestoreText(const CommissionJob &job)
{
    const QString path = QDir::toNativeSeparators(job.path);
    return QStringLiteral("Restore Installation... from %1 (it writes every ballast of the file), "
                          "or lumenorctl restore %2 --address %3")
        .arg(QFileInfo(job.path).fileName(), path)
        .arg(job.shortAddress);
}

void CommissionRun::run(BusSession &session, const std::function<bool()> &ending)
{
    const CommissionJob job = m_job;
    if (m_view)
        m_view->commissionStarted(job);
    if (job.kind == CommissionJob::Kind::ReplaceBallast) {
        replace(session, ending);
        return;
    }
    Commissioning commissioning(session);
    CommissionReport report;
    if (job.kind == CommissionJob::Kind::Identify) {
        if (commissioning.identify(job.shortAddress)) {
            log(QStringLiteral("  Ballast %1 identified...").arg(job.shortAddress));
        } else {
            // A false from identify covers a stop as well as a port failure, and the session's
            // stop flag tells them apart. On success the report keeps its default end.
            report.end.how =
                session.stopRequested() ? RunEnd::How::Stopped : RunEnd::How::PortFailure;
        }
    } else {
        const bool all = job.kind == CommissionJob::Kind::ReaddressAll;
        log(all ? QStringLiteral("  Re-addressing all gear...")
                : QStringLiteral("  Addressing new gear..."));
        LoggingListener listener(m_view, [this](const QString &line) { log(line); });
        report = commissioning.commission(all ? CommissionMode::All : CommissionMode::NewGear,
                                          &listener);
        // Stored before ending is asked, so a TERMINATE still owed is known even when a shut-down
        // silences the rest. Identify does not set it and leaves the value empty.
        m_terminateOwed = report.terminateOwed;
        if (!ending())
            log(QStringLiteral("  Commissioning: ") + summaryLine(report) + QStringLiteral("..."));
    }
    if (m_view && !ending())
        m_view->commissionFinished(job, report);
}

void CommissionRun::replace(BusSession &session, const std::function<bool()> &ending)
{
    log(QStringLiteral("  Replacing short address %1...").arg(m_job.shortAddress));
    LoggingListener listener(m_view, [this](const QString &line) { log(line); });
    const inst::ReplaceResult result =
        inst::replaceBallast(session, m_job.file, m_job.shortAddress, &listener);
    m_terminateOwed = result.terminateOwed;
    if (ending())
        return;
    for (const QString &line : result.lines)
        log(QStringLiteral("  ") + line);
    log(QStringLiteral("  Replace: ") + inst::replaceSummary(result) + QStringLiteral("..."));
    // The finish text and the file note are optional: an empty one adds no line, so an entry
    // without content never follows the summary.
    const QString finish = inst::replaceFinishText(result, replaceRestoreText(m_job));
    if (!finish.isEmpty())
        log(QStringLiteral("  Replace: ") + finish + QStringLiteral("..."));
    if (const QString note = inst::replaceFileNote(result); !note.isEmpty())
        log(QStringLiteral("  Replace: ") + note + QStringLiteral("..."));
    if (m_view)
        m_view->replaceFinished(m_job, result);
}

void CommissionRun::log(const QString &message)
{
    m_log.AddToStack(logLine(m_clock, message));
}

} // namespace lumenor
