#include "runner.h"

#include "dali/busscan.h"
#include "dali/commands.h"
#include "installationcommands.h"
#include "output.h"

namespace lumenor::ctl {

void reportPortFailure(const QuietLog &log, const QString &device, Console &console)
{
    if (!log.portFailureReason.isEmpty())
        console.err(QStringLiteral("lumenorctl: the port cannot be opened: %1\n")
                        .arg(log.portFailureReason));
    else
        console.err(QStringLiteral("lumenorctl: the port %1 cannot be opened\n").arg(device));
}

QString bridgeSilentText(const QString &device)
{
    return QStringLiteral("lumenorctl: no reply from the bridge on %1\n").arg(device);
}

namespace {

// What every command works with.
struct Context
{
    BridgeLink &bridge;
    const QuietLog &log;
    const QString &device;
    Console &console;

    void portFailed() const { reportPortFailure(log, device, console); }
};

int status(const Context &ctx)
{
    BridgeLink &bridge = ctx.bridge;
    Console &console = ctx.console;
    const qint16 reply = bridge.SendBridgeCommand(bridgecommand::Status, 0, 0);
    if (reply == PortFailure) {
        ctx.portFailed();
        return ExitFailed;
    }
    if (reply < 0) {
        console.out(QStringLiteral("no reply\n"));
        return ExitFailed;
    }
    switch (bridgeStatusOf(reply)) {
    case BridgeStatus::Ok:
        console.out(QStringLiteral("ok %1\n").arg(reply));
        return ExitDone;
    case BridgeStatus::Overloaded:
        console.out(QStringLiteral("overloaded %1\n").arg(reply));
        return ExitDone;
    case BridgeStatus::Unknown:
        break;
    }
    console.out(QStringLiteral("unknown %1\n").arg(reply));
    return ExitFailed;
}

int send(const Command &c, const Context &ctx)
{
    if (ctx.bridge.SendBridgeCommand(c.bridgeCommand, c.address, c.command) == PortFailure) {
        ctx.portFailed();
        return ExitFailed;
    }
    return ExitDone;
}

int query(const Command &c, const Context &ctx)
{
    BridgeLink &bridge = ctx.bridge;
    Console &console = ctx.console;
    // A yes/no question's "no answer" is its clean "no": asked again only when garbled. A
    // number must come, so a lost one is asked again as every query of the window is.
    const auto ask = [&](int command) {
        return c.queryKind == QueryKind::YesNo
                   ? bridge.SendQuery(c.address, command, QueryRetries::OnInvalid)
                   : bridge.SendBridgeCommand(bridgecommand::Query, c.address, command);
    };
    const auto failed = [&](qint16 reply) {
        if (reply == PortFailure)
            ctx.portFailed();
        else
            console.out(reply == ReplyInvalid ? QStringLiteral("invalid\n")
                                              : QStringLiteral("no answer\n"));
        return ExitFailed;
    };
    const qint16 first = ask(c.command);
    if (first < 0)
        return failed(first);
    if (c.queryKind != QueryKind::Groups) {
        console.out(QString::number(first) + QLatin1Char('\n'));
        return ExitDone;
    }
    const qint16 second = ask(dali::QueryGroups8To15);
    if (second < 0)
        return failed(second);
    ScannedBallast b;
    b.groups = quint16(first | (second << 8));
    console.out(groupList(b.groupNumbers()) + QLatin1Char('\n'));
    return ExitDone;
}

int scan(const Command &c, const Context &ctx)
{
    BridgeLink &bridge = ctx.bridge;
    Console &console = ctx.console;
    BusScan busScan(bridge);
    int found = 0;
    ScanCallbacks callbacks;
    if (console.progress) {
        callbacks.progress = [&](int done) {
            console.progress(QStringLiteral("scanning: %1 of %2 addresses, %3 found")
                                 .arg(done)
                                 .arg(dali::ShortAddresses)
                                 .arg(found));
        };
        callbacks.found = [&](const ScannedBallast &) { ++found; };
    }
    const ScanResult result = busScan.run(callbacks);
    if (console.progress)
        console.progress(QString());

    switch (result.outcome) {
    case ScanResult::Outcome::PortFailure:
        ctx.portFailed();
        return ExitFailed;
    case ScanResult::Outcome::BridgeSilent:
        console.err(bridgeSilentText(ctx.device));
        return ExitFailed;
    case ScanResult::Outcome::Stopped:
    case ScanResult::Outcome::Completed:
        break;
    }
    console.out(c.json ? scanJson(result.ballasts) : scanTable(result.ballasts));
    for (const QString &problem : result.problems)
        console.err(QStringLiteral("lumenorctl: %1\n").arg(problem));
    return result.clean() ? ExitDone : ExitFailed;
}

} // namespace

int execute(const Command &command, BridgeLink &bridge, const QuietLog &log, const QString &device,
            Console &console)
{
    const Context ctx{bridge, log, device, console};
    switch (command.kind) {
    case Command::Kind::Status:
        return status(ctx);
    case Command::Kind::Send:
        return send(command, ctx);
    case Command::Kind::Query:
        return query(command, ctx);
    case Command::Kind::Scan:
        return scan(command, ctx);
    case Command::Kind::Backup:
        return backupCommand(command, bridge, log, device, console);
    case Command::Kind::Restore:
    case Command::Kind::Verify:
        return compareCommand(command, bridge, log, device, console);
    }
    return ExitUsage;
}

} // namespace lumenor::ctl
