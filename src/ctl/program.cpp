#include "program.h"

#include "arguments.h"
#include "bridge/bridgelink.h"
#include "bridge/networkport.h"
#include "buscommands.h"
#include "core/version.h"
#include "dali/traffic.h"
#include "emergency/logbook.h"
#include "emergencycommands.h"
#include "energycommands.h"
#include "installationcommands.h"
#include "runner.h"

namespace lumenor::ctl {

namespace {

// The commands that run a job on a bus session: many frames, each a place to stop.
bool isJob(Command::Kind kind)
{
    switch (kind) {
    case Command::Kind::Status:
    case Command::Kind::Send:
    case Command::Kind::Query:
    case Command::Kind::EmergencyLog:
    case Command::Kind::EmergencyReport:
        return false;
    case Command::Kind::Scan:
    case Command::Kind::Info:
    case Command::Kind::Commission:
    case Command::Kind::Readdress:
    case Command::Kind::Backup:
    case Command::Kind::Restore:
    case Command::Kind::Verify:
    case Command::Kind::Replace:
    case Command::Kind::Energy:
    case Command::Kind::Diagnostics:
    case Command::Kind::Emergency:
    case Command::Kind::EmergencyTest:
    case Command::Kind::EmergencySchedule:
    case Command::Kind::EmergencyCollect:
        break;
    }
    return true;
}

int execute(const Command &command, const Context &ctx)
{
    switch (command.kind) {
    case Command::Kind::Status:
        return statusCommand(ctx);
    case Command::Kind::Send:
        return sendCommand(command, ctx);
    case Command::Kind::Query:
        return queryCommand(command, ctx);
    case Command::Kind::Scan:
        return scanCommand(command, ctx);
    case Command::Kind::Info:
        return infoCommand(command, ctx);
    case Command::Kind::Commission:
        return commissionCommand(command, ctx);
    case Command::Kind::Readdress:
        return readdressCommand(command, ctx);
    case Command::Kind::Backup:
        return backupCommand(command, ctx);
    case Command::Kind::Restore:
    case Command::Kind::Verify:
        return compareCommand(command, ctx);
    case Command::Kind::Replace:
        return replaceCommand(command, ctx);
    case Command::Kind::Energy:
        return energyCommand(command, ctx);
    case Command::Kind::Diagnostics:
        return diagnosticsCommand(command, ctx);
    case Command::Kind::Emergency:
        return emergencyCommand(command, ctx);
    case Command::Kind::EmergencySchedule:
        return emergencyScheduleCommand(command, ctx);
    case Command::Kind::EmergencyTest:
    case Command::Kind::EmergencyCollect:
    case Command::Kind::EmergencyLog:
    case Command::Kind::EmergencyReport:
        break; // the logbook's: run below, or before the port is opened
    }
    return ExitUsage;
}

} // namespace

int runProgram(const QStringList &arguments, Outside &outside)
{
    const Parsed parsed = parseArguments(arguments);
    if (!parsed.invocation) {
        outside.err(QStringLiteral("lumenorctl: %1\n").arg(parsed.error));
        return ExitUsage;
    }
    const Invocation &inv = *parsed.invocation;
    if (inv.help) {
        outside.out(usageText());
        return ExitDone;
    }
    if (inv.version) {
        outside.out(QStringLiteral("lumenorctl %1\n").arg(versionText()));
        return ExitDone;
    }

    // The logbook commands read the logbook alone; no port is opened for them.
    const QString logbook = inv.logbook.isEmpty() ? emergency::Logbook::defaultPath() : inv.logbook;
    if (inv.command.kind == Command::Kind::EmergencyLog)
        return emergencyLogCommand(inv.command, logbook, {outside.out, outside.err});
    if (inv.command.kind == Command::Kind::EmergencyReport)
        return emergencyReportCommand(inv.command, logbook, {outside.out, outside.err});

    QString device = inv.device;
    if (isNetworkPortName(device)) {
        QString error;
        if (!parseNetworkPortName(device, &error)) {
            outside.err(QStringLiteral("lumenorctl: --port: %1\n").arg(error));
            return ExitUsage;
        }
    }
    if (inv.simulate) {
        int status = ExitFailed;
        const std::optional<QString> path = outside.simulator(&status);
        if (!path)
            return status;
        device = *path;
    } else if (device.isEmpty()) {
        device = outside.defaultDevice();
    }

    // The port stays the run's from its first frame to its last (main() holds its channel
    // open), so that no other program (the window, another lumenorctl) takes it between two
    // frames of a backup or a search.
    SerialPortObject &port = outside.port(device);
    QuietLog log;
    BridgeLink bridge(port, *outside.clock, *outside.pump, log);

    TracePrinter trace([&outside](const QString &line) { outside.err(line + QLatin1Char('\n')); });
    if (inv.trace)
        bridge.addObserver(&trace);

    Console console;
    console.out = outside.out;
    console.err = outside.err;
    // The progress line would garble a trace or a log file; it is for a person watching.
    if (outside.errIsTerminal && !inv.trace) {
        console.progress = [&outside](const QString &text) {
            outside.err(QStringLiteral("\r%1\r%2").arg(QString(60, QLatin1Char(' ')), text));
            if (text.isEmpty())
                outside.err(QStringLiteral("\r"));
        };
    }
    using Kind = Command::Kind;
    const Kind kind = inv.command.kind;
    if (isJob(kind)) {
        // The first signal stops the job before its next frame; a second ends the program at
        // once, the link's parting frame (a search's TERMINATE) written first.
        if (outside.watchStop)
            outside.watchStop([&bridge] { bridge.beginShutDown(); });
        console.stopRequested = outside.stopRequested;
    }
    const Context ctx{bridge, log, device, console};
    // The bus as the logbook names it: the simulated one is the same bus at every start.
    const QString bus = inv.simulate ? QStringLiteral("simulated") : device;
    int status = ExitUsage;
    if (kind == Kind::EmergencyTest)
        status = emergencyTestCommand(inv.command, ctx, bus, logbook);
    else if (kind == Kind::EmergencyCollect)
        status = emergencyCollectCommand(ctx, bus, logbook);
    else
        status = execute(inv.command, ctx);
    if (port.PortOpen())
        port.setPortOpen(false);
    if (outside.releasePort)
        outside.releasePort();
    // A reply that comes after its wait gave up is nobody's: the next command must not get it.
    bridge.letLateReplyPass();
    return status;
}

} // namespace lumenor::ctl
