#include "installationcommands.h"

#include "dali/commands.h"
#include "installation/installationops.h"
#include "installation/replacement.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace lumenor::ctl {

using inst::RunResult;

namespace {

// Only 1 takes the singular, so an empty count reads "0 ballasts".
QString ballasts(int count)
{
    return count == 1 ? QStringLiteral("1 ballast") : QStringLiteral("%1 ballasts").arg(count);
}

// The progress line: the scan's addresses, then each ballast.
class ProgressLine : public JobListener
{
public:
    ProgressLine(QString verb, Console &console) : m_verb(std::move(verb)), m_console(console) {}
    void progress(const JobProgress &p) override
    {
        // While scanning, `done` is shown as it is. Later it counts the ballasts already finished,
        // so one is added to name the one being worked on: with 0 of 5 done and the verb
        // "reading", address 12 shows as "reading address 12 (1 of 5)".
        if (p.phase == JobProgress::Phase::Scanning)
            m_console.showProgress(
                QStringLiteral("scanning: %1 of %2 addresses").arg(p.done).arg(p.total));
        else
            m_console.showProgress(QStringLiteral("%1 address %2 (%3 of %4)")
                                       .arg(m_verb)
                                       .arg(p.address)
                                       .arg(p.done + 1)
                                       .arg(p.total));
    }
    // Gives null when progress is off, which the operations take as no listener.
    JobListener *ifShown() { return m_console.progress ? this : nullptr; }

private:
    QString m_verb;
    Console &m_console;
};

// Which ballasts a run that ended early got through, and which it did not reach (a port or
// bridge fault has had its own line: this one only where there are lists).
void reportEarlyEnd(const QString &name, const RunResult &result, Console &console)
{
    const bool lists = !result.end.done.isEmpty() || !result.end.notReached.isEmpty();
    if (result.end.how == RunEnd::How::Stopped || (result.end.early() && lists))
        console.err(QStringLiteral("lumenorctl: ") + endedEarlyText(name, result.end) +
                    QLatin1Char('\n'));
}

} // namespace

int backupCommand(const Command &c, const Context &ctx)
{
    Console &console = ctx.console;
    // A file that could never be written is bad input: found before the bus is scanned.
    const QFileInfo target(c.file);
    // An existing folder has an existing parent as well, so the test below would let it through.
    if (target.isDir()) {
        console.err(QStringLiteral("lumenorctl: backup: %1 is a folder\n").arg(c.file));
        return ExitUsage;
    }
    if (!target.absoluteDir().exists()) {
        console.err(
            QStringLiteral("lumenorctl: backup: the folder of %1 does not exist\n").arg(c.file));
        return ExitUsage;
    }

    ProgressLine progress(QStringLiteral("reading"), console);
    const RunResult result = runJob(ctx, [&](BusSession &session) {
        return inst::InstallationOps(session).backup(c.file, QDateTime::currentDateTime(),
                                                     progress.ifShown());
    });
    // No outcome is looked at after a bridge fault. The user still learns how far the reading got
    // and that the file was not written.
    if (result.end.bridgeFault()) {
        reportEarlyEnd(QStringLiteral("backup"), result, console);
        console.err(QStringLiteral("lumenorctl: nothing written to %1\n").arg(c.file));
        return ExitFailed;
    }
    if (result.ok()) {
        console.out(QStringLiteral("saved %1 to %2\n").arg(ballasts(result.ballasts), c.file));
        return ExitDone;
    }
    // The outcome counts only if the run was not cut short. value(0) gives an empty text when
    // there is no line, where indexing would be out of range.
    if (!result.end.early() && result.outcome == RunResult::Outcome::FileError) {
        console.err(QStringLiteral("lumenorctl: %1 %2\n").arg(c.file, result.lines.value(0)));
        return ExitFailed;
    }
    if (!result.end.early() && result.outcome == RunResult::Outcome::Unwritable) {
        // Found out before the first frame: bad input, like a folder that does not exist.
        console.err(
            QStringLiteral("lumenorctl: backup: %1 %2\n").arg(c.file, result.lines.value(0)));
        return ExitUsage;
    }
    // What is left is an early end without a bridge fault, or a run whose outcome has no case
    // above. Every reason is printed, and reportEarlyEnd adds its line only for the early end.
    for (const QString &line : result.lines)
        console.err(QStringLiteral("lumenorctl: %1\n").arg(line));
    reportEarlyEnd(QStringLiteral("backup"), result, console);
    console.err(QStringLiteral("lumenorctl: nothing written to %1\n").arg(c.file));
    return ExitFailed;
}

int compareCommand(const Command &c, const Context &ctx)
{
    Console &console = ctx.console;
    const bool restore = c.kind == Command::Kind::Restore;
    const QString name = restore ? QStringLiteral("restore") : QStringLiteral("verify");
    // The whole file is checked before the first frame.
    const inst::ReadResult read = inst::readInstallationFile(c.file);
    if (!read.ok()) {
        console.err(QStringLiteral("lumenorctl: %1: %2\n").arg(c.file, read.error));
        return ExitUsage;
    }
    if (c.onlyAddress && !read.installation.find(*c.onlyAddress)) {
        console.err(QStringLiteral("lumenorctl: %1: address %2 is not in %3\n")
                        .arg(name)
                        .arg(*c.onlyAddress)
                        .arg(c.file));
        return ExitUsage;
    }

    ProgressLine progress(restore ? QStringLiteral("restoring") : QStringLiteral("checking"),
                          console);
    // The differences found come before the line that says why the run ended.
    const RunResult result = runJob(
        ctx,
        [&](BusSession &session) {
            inst::InstallationOps ops(session);
            return restore ? ops.restore(read.installation, c.onlyAddress, progress.ifShown())
                           : ops.verify(read.installation, progress.ifShown());
        },
        [&](const RunResult &r) {
            for (const QString &line : r.lines)
                console.out(line + QLatin1Char('\n'));
            for (const QString &line : r.notes)
                console.out(line + QLatin1Char('\n'));
        });
    reportEarlyEnd(name, result, console);
    if (const QString underWay = inst::underWayText(result); !underWay.isEmpty())
        console.err(QStringLiteral("lumenorctl: ") + underWay + QLatin1Char('\n'));
    if (result.end.early())
        return ExitFailed;

    const int inFile = int(inst::selectGear(read.installation, c.onlyAddress).size());
    if (result.ok()) {
        console.out(restore ? QStringLiteral("%1 restored and verified\n").arg(ballasts(inFile))
                            : QStringLiteral("%1 verified\n").arg(ballasts(inFile)));
        return ExitDone;
    }
    console.out(QStringLiteral("%1 of %2 differ from the file\n")
                    .arg(result.differing)
                    .arg(ballasts(inFile)));
    return ExitFailed;
}

int replaceCommand(const Command &c, const Context &ctx)
{
    Console &console = ctx.console;
    const inst::ReadResult read = inst::readInstallationFile(c.file);
    if (!read.ok()) {
        console.err(QStringLiteral("lumenorctl: %1: %2\n").arg(c.file, read.error));
        return ExitUsage;
    }
    if (!read.installation.find(c.shortAddress)) {
        console.err(QStringLiteral("lumenorctl: replace: address %1 is not in %2\n")
                        .arg(c.shortAddress)
                        .arg(c.file));
        // A refusal like the others (the file is good, it has no ballast there), found before
        // the port is opened: nothing is sent.
        return ExitFailed;
    }

    // The search's steps, then the restore of the one address.
    struct Steps : JobListener
    {
        explicit Steps(Console &console) : console(console) {}
        void progress(const JobProgress &p) override
        {
            console.showProgress(p.phase == JobProgress::Phase::Step
                                     ? p.text
                                     : QStringLiteral("restoring address %1").arg(p.address));
        }
        Console &console;
    } steps(console);
    const inst::ReplaceResult result = runJob(
        ctx,
        [&](BusSession &session) {
            return inst::replaceBallast(session, read.installation, c.shortAddress, &steps);
        },
        [&](const inst::ReplaceResult &r) {
            for (const QString &line : r.lines)
                console.out(line + QLatin1Char('\n'));
        });
    if (result.terminateOwed)
        console.err(QStringLiteral("lumenorctl: TERMINATE could not be sent: the gear stays in the "
                                   "search for up to 15 minutes, or until the next commission run "
                                   "ends\n"));
    // The port's or the bridge's line has been printed; once the address was given, what
    // happened to the ballast and what is left to do follow it.
    if (result.end.bridgeFault() && !result.addressed)
        return ExitFailed;
    const QString summary = inst::replaceSummary(result) + QLatin1Char('\n');
    const QString note = inst::replaceFileNote(result);
    if (result.ok()) {
        console.out(summary + note + QLatin1Char('\n'));
        return ExitDone;
    }
    // Differences are the restore's, and printed as a restore prints them.
    if (result.outcome == inst::ReplaceResult::Outcome::Differences && !result.end.early()) {
        console.out(summary + note + QLatin1Char('\n'));
        return ExitFailed;
    }
    console.err(QStringLiteral("lumenorctl: replace: ") + summary);
    const QString finish = inst::replaceFinishText(
        result,
        QStringLiteral("lumenorctl restore %1 --address %2").arg(c.file).arg(c.shortAddress));
    if (!finish.isEmpty())
        console.err(QStringLiteral("lumenorctl: ") + finish + QLatin1Char('\n'));
    return ExitFailed;
}

} // namespace lumenor::ctl
