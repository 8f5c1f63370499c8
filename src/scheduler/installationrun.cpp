#include "installationrun.h"

#include "core/systemclock.h"

#include <QDateTime>
#include <QFileInfo>

namespace lumenor {

using inst::Progress;
using inst::RunResult;

namespace {

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString ballasts(int count)
{
    return count == 1 ? QStringLiteral("1 ballast") : QStringLiteral("%1 ballasts").arg(count);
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

QString failureText(RunResult::Outcome outcome)
{
    switch (outcome) {
    case RunResult::Outcome::PortFailure:
        return QStringLiteral("the port could not be opened");
    case RunResult::Outcome::BridgeSilent:
        return QStringLiteral("the bridge does not answer");
    case RunResult::Outcome::Stopped:
        return QStringLiteral("cancelled");
    default:
        return {};
    }
}

} // namespace

QString installationOutcomeText(const InstallationTask &task, const RunResult &result)
{
    const QString name = fileName(task.path);
    const QString failure = failureText(result.outcome);
    // Which ballasts a run that ended early got through.
    const QString early =
        result.endedEarly() && (!result.done.isEmpty() || !result.notReached.isEmpty())
            ? QStringLiteral(" Ballasts %1.").arg(inst::doneText(result))
            : QString();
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
            return QStringLiteral("Installation not saved: %1 %2.")
                .arg(name, result.lines.value(0));
        default:
            return QStringLiteral("Installation not saved: %1.").arg(failure) + early;
        }
    case InstallationTask::Kind::Restore:
        switch (result.outcome) {
        case RunResult::Outcome::Done:
            return QStringLiteral("Installation restored from %1: %2, every one verified.")
                .arg(name, ballasts(result.ballasts));
        case RunResult::Outcome::Differences:
            return QStringLiteral("Installation restored from %1 with differences: %2 written.")
                .arg(name, ballasts(result.ballasts));
        default:
            return QStringLiteral("Restore from %1 ended early (%2) after %3.")
                       .arg(name, failure, ballasts(result.ballasts)) +
                   early;
        }
    case InstallationTask::Kind::Verify:
        switch (result.outcome) {
        case RunResult::Outcome::Done:
            return QStringLiteral("Installation verified against %1: %2, no differences.")
                .arg(name, ballasts(result.ballasts));
        case RunResult::Outcome::Differences:
            return QStringLiteral("Installation differs from %1.").arg(name);
        default:
            return QStringLiteral("Verify against %1 ended early (%2) after %3.")
                       .arg(name, failure, ballasts(result.ballasts)) +
                   early;
        }
    }
    return {};
}

InstallationRun::InstallationRun(BridgeLink &bridge, Clock &clock, StackLog &log)
    : m_ops(bridge), m_clock(clock), m_log(log)
{
}

void InstallationRun::Run(const std::function<bool()> &ending)
{
    if (!m_task)
        return;
    const InstallationTask task = std::move(*m_task);
    m_task.reset();

    log(startText(task));
    if (m_view)
        m_view->installationStarted(task);
    inst::Callbacks callbacks;
    callbacks.stopRequested = [this, &ending] {
        return ending() || (m_view && m_view->installationCancelled());
    };
    callbacks.progress = [this](const Progress &progress) {
        if (m_view)
            m_view->installationProgress(progress);
    };

    RunResult result;
    switch (task.kind) {
    case InstallationTask::Kind::Save:
        result = m_ops.backup(task.path, QDateTime::currentDateTime(), callbacks);
        break;
    case InstallationTask::Kind::Restore:
        result = m_ops.restore(task.file, std::nullopt, callbacks);
        break;
    case InstallationTask::Kind::Verify:
        result = m_ops.verify(task.file, callbacks);
        break;
    }

    if (ending())
        return;
    // A file that could not be written is named in the outcome line itself.
    if (result.outcome != RunResult::Outcome::FileError &&
        result.outcome != RunResult::Outcome::Unwritable)
        for (const QString &line : result.lines)
            log(QStringLiteral("  ") + line);
    log(QStringLiteral("  ") + installationOutcomeText(task, result));
    if (m_view)
        m_view->installationFinished(task, result);
}

void InstallationRun::log(const QString &message)
{
    m_log.AddToStack(logLine(m_clock, message));
}

} // namespace lumenor
