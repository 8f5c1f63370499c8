/*
 * Runs one backup, restore or verify for the window and puts its result into words. The run logs a
 * start line, tells the view, and hands the work to the installation operations, with a listener
 * passing progress back to the view. The result then goes to the log, details first and the
 * outcome sentence last, and finally to the view. The outcome sentence depends only on the task
 * and the result, so it can be built without a run.
 */
#include "installationrun.h"

#include "core/systemclock.h"

#include <QDateTime>
#include <QFileInfo>

namespace lumenor {

using inst::RunResult;

namespace {

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString ballasts(int count)
{
    // One gives "1 ballast"; every other count, zero included, takes the plural.
    return count == 1 ? QStringLiteral("1 ballast") : QStringLiteral("%1 ballasts").arg(count);
}

// " Address 4: written ...; not written: ..." for a restore cut off in a ballast.
QString underWaySentence(const RunResult &result)
{
    QString text = inst::underWayText(result);
    // An empty text has no first character to raise, and returning it as it is adds nothing to the
    // outcome sentence.
    if (text.isEmpty())
        return text;
    text[0] = text[0].toUpper();
    // The leading space separates this from the sentence it is appended to, which already ends in
    // a full stop.
    return QLatin1Char(' ') + text + QLatin1Char('.');
}

QString startText(const InstallationTask &task)
{
    switch (task.kind) {
    case InstallationTask::Kind::Save:
        return QStringLiteral("  Saving installation to %1 ...").arg(task.path);
    case InstallationTask::Kind::Restore:
        return QStringLiteral("  Restoring installation from %1 ...").arg(task.path);
    case InstallationTask::Kind::Verify:
        return QStringLiteral("  Verifying installation against %1 ...").arg(task.path);
    }
    return {};
}

} // namespace

// An early end is dealt with first, whatever the outcome field says; otherwise the task's kind and
// then the outcome choose the sentence. Pairs without a sentence of their own give an empty
// string.
QString installationOutcomeText(const InstallationTask &task, const RunResult &result)
{
    const QString name = fileName(task.path);
    // Which ballasts a run that ended early got through.
    if (result.end.early()) {
        switch (task.kind) {
        case InstallationTask::Kind::Save:
            return QStringLiteral("Installation not saved: ") +
                   endedEarlyText(QStringLiteral("the backup"), result.end) + QLatin1Char('.');
        case InstallationTask::Kind::Restore:
            // Only a restore adds the ballast under way, because it alone writes settings and can
            // leave one partly written.
            return endedEarlyText(QStringLiteral("Restore from %1").arg(name), result.end) +
                   QLatin1Char('.') + underWaySentence(result);
        case InstallationTask::Kind::Verify:
            return endedEarlyText(QStringLiteral("Verify against %1").arg(name), result.end) +
                   QLatin1Char('.');
        }
    }
    switch (task.kind) {
    case InstallationTask::Kind::Save:
        switch (result.outcome) {
        case RunResult::Outcome::Done:
            return QStringLiteral("Installation saved to %1: %2.")
                .arg(name, ballasts(result.ballasts));
        case RunResult::Outcome::Incomplete:
            return QStringLiteral("Installation not saved: not every ballast gave its settings.");
        case RunResult::Outcome::NoBallasts:
            return QStringLiteral("Installation not saved: no ballast answered.");
        case RunResult::Outcome::FileError:
        case RunResult::Outcome::Unwritable:
            // For these two outcomes the first line is used as the reason, completing the sentence
            // after the file name. value(0) gives an empty string if there is no line, where
            // indexing would be out of range.
            return QStringLiteral("Installation not saved: %1 %2.")
                .arg(name, result.lines.value(0));
        default: // a backup has no differences
            break;
        }
        break;
    case InstallationTask::Kind::Restore:
        switch (result.outcome) {
        case RunResult::Outcome::Done:
            return QStringLiteral("Installation restored from %1: %2, every one verified.")
                .arg(name, ballasts(result.ballasts));
        case RunResult::Outcome::Differences:
            return QStringLiteral("Installation restored from %1 with differences: %2 written.")
                .arg(name, ballasts(result.ballasts));
        default:
            break;
        }
        break;
    case InstallationTask::Kind::Verify:
        switch (result.outcome) {
        case RunResult::Outcome::Done:
            return QStringLiteral("Installation verified against %1: %2, no differences.")
                .arg(name, ballasts(result.ballasts));
        case RunResult::Outcome::Differences:
            // No count here: the differences themselves are in the result's lines, which run()
            // logs before this sentence.
            return QStringLiteral("Installation differs from %1.").arg(name);
        default:
            break;
        }
        break;
    }
    return {};
}

// Works through the session it is given and returns when the operation has ended, in whatever way.
// The log gets its lines in every case; the view is told only while it exists.
void InstallationRun::run(BusSession &session, const std::function<bool()> &ending)
{
    const InstallationTask &task = m_task;
    log(startText(task));
    if (m_view)
        m_view->installationStarted(task);
    struct Listener : JobListener
    {
        // A reference to the job's own view pointer, not a copy of it: once the window clears that
        // pointer, the next progress call sees null and does nothing.
        InstallationView *const &view;
        explicit Listener(InstallationView *const &v) : view(v) {}
        void progress(const JobProgress &progress) override
        {
            if (view)
                view->installationProgress(progress);
        }
    } listener(m_view);
    inst::InstallationOps ops(session);

    RunResult result;
    switch (task.kind) {
    case InstallationTask::Kind::Save:
        // A backup needs only the path and the time, as it creates the file; restore and verify
        // work from the contents already loaded into the task.
        result = ops.backup(task.path, QDateTime::currentDateTime(), &listener);
        break;
    case InstallationTask::Kind::Restore:
        result = ops.restore(task.file, std::nullopt, &listener);
        break;
    case InstallationTask::Kind::Verify:
        result = ops.verify(task.file, &listener);
        break;
    }

    // Ended by the program's end (the run stopped between two frames): the log still says
    // how far it got before the window goes; the view, going with it, shows nothing.
    // A file that could not be written is named in the outcome line itself.
    if (result.outcome != RunResult::Outcome::FileError &&
        result.outcome != RunResult::Outcome::Unwritable)
        for (const QString &line : result.lines + result.notes)
            log(QStringLiteral("  ") + line);
    log(QStringLiteral("  ") + installationOutcomeText(task, result));
    // The view is tested again because the window may have closed since the start was announced.
    if (m_view && !ending())
        m_view->installationFinished(task, result);
}

void InstallationRun::log(const QString &message)
{
    m_log.AddToStack(logLine(m_clock, message));
}

} // namespace lumenor
