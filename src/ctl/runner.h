#pragma once
// What every lumenorctl command works with, and the one way it runs a job on the bus:
//
//   command -> runJob(ctx, job): a bus session with the console's stop check
//     -> job(session): scan, info, commission, readdress, backup, restore, verify, replace
//     -> the progress line cleared, a port failure or a silent bridge reported
//     -> the command's own lines and exit status from the job's result
//
// The link is the same one the window uses; here nothing watches its transactions but --trace.

#include "bridge/bridgelink.h"
#include "core/platform.h"
#include "dali/bussession.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace lumenor::ctl {

class QuietLog;

struct Console
{
    std::function<void(const QString &)> out;
    std::function<void(const QString &)> err;
    // A progress line of a job, rewritten in place; only where stderr is a terminal.
    std::function<void(const QString &)> progress;
    // Ctrl+C, SIGTERM, SIGHUP: every job stops before its next frame.
    std::function<bool()> stopRequested;

    // Rewrites the progress line, where one is shown; an empty text clears it.
    void showProgress(const QString &text)
    {
        if (!progress)
            return;
        progress(text);
        progressShown = !text.isEmpty();
    }
    // Clears the progress line a job left behind, before the lines that say how it ended.
    void clearProgress()
    {
        if (progressShown)
            showProgress(QString());
    }
    bool progressShown = false;
};

// What every command works with: the link, its log, the device named in messages (the port
// it stands for is the link's) and the streams.
struct Context
{
    BridgeLink &bridge;
    const QuietLog &log;
    const QString &device;
    Console &console;

    // The line for a port that does not open, with the reason the log caught.
    void portFailed() const;
    // The line for a bridge that does not answer its status request.
    void bridgeSilent() const;
    // A run that ended at the bridge: its line. True when the run ended so.
    bool reportedBridgeFault(const RunEnd &end) const;
};

// Runs one job (a callable taking the BusSession, returning a result with its RunEnd `end`) on
// a session with the console's stop check, and ends it the same way for every command: the
// progress line cleared, then `shownFirst(result)` (what the command prints before the end
// of the run, the differences of a restore say), then a port failure or a silent bridge
// reported. The command adds only its own lines: check `result.end.bridgeFault()` for the
// two reported here.
template <typename Job, typename Shown>
auto runJob(const Context &ctx, Job &&job, Shown &&shownFirst)
{
    BusSession session(ctx.bridge, ctx.console.stopRequested);
    const auto result = job(session);
    ctx.console.clearProgress();
    shownFirst(result);
    ctx.reportedBridgeFault(result.end);
    return result;
}
template <typename Job> auto runJob(const Context &ctx, Job &&job)
{
    return runJob(ctx, std::forward<Job>(job), [](const auto &) {});
}

// The log of the transaction: only its port failure lines come here, and the command reports
// the failure itself (Context::portFailed), with the reason the second line gives.
class QuietLog : public StackLog
{
public:
    void AddToStack(const QString &line) override
    {
        lines << line;
        // "<time>  DEVICE: why": the reason follows the two blanks after the time.
        const qsizetype blanks = line.indexOf(QLatin1String("  "));
        if (line != QLatin1String(PortFailureLine) && blanks >= 0)
            portFailureReason = line.mid(blanks + 2);
    }
    QStringList lines;
    QString portFailureReason;
};

} // namespace lumenor::ctl
