/*
 * Runs the lumenorctl commands for the bridge's status, single frames, queries, scanning,
 * identity, commissioning and readdressing. A command function takes the parsed Command (status
 * needs none) and a Context with the bridge and the console, and returns an exit status. Status,
 * send and query talk to ctx.bridge themselves and report a dead port through ctx.portFailed().
 * Scan, info, commission and readdress hand a lambda to runJob, which gives it a BusSession, and
 * look at how the run ended before they use its result. Results go to console.out and most
 * refusals and problems to console.err.
 */
#include "buscommands.h"

#include "dali/busscan.h"
#include "dali/colourtemperature.h"
#include "dali/commands.h"
#include "dali/commissioning.h"
#include "dali/frames.h"
#include "dali/identity.h"
#include "dali/scanreport.h"
#include "output.h"

namespace lumenor::ctl {

namespace {

// tc:KELVIN. To a short address only after the ballast has said that it is a colour
// temperature ballast and that the value lies within its limits; to a group or all as it is,
// as each ballast can only be asked by itself: every colour temperature ballast there keeps it
// within its own limits, and the others ignore it.
int sendColour(const Command &c, const Context &ctx)
{
    // Needs both c.tcKelvin and c.target set; sendCommand comes here only when tcKelvin is.
    const long long kelvin = *c.tcKelvin;
    // Mirek is a million divided by the kelvin, so 4000 K is 250 mirek: a higher kelvin gives a
    // smaller number.
    const int mirek = mirekOfKelvin(kelvin);
    // Its text promises that no colour command was sent, so it may only be used before colour.set
    // below.
    const auto refuse = [&](const QString &why) {
        ctx.console.err(QStringLiteral("lumenorctl: %1; no colour command sent\n").arg(why));
        return ExitFailed;
    };
    ColourTemperature colour(ctx.bridge);
    if (c.target->kind() == dali::Address::Kind::Short) {
        const int address = c.target->number();
        const TcReading reading = colour.read(address, ColourTemperature::Limits);
        switch (reading.status) {
        case TcReading::Status::PortFailure:
            ctx.portFailed();
            return ExitFailed;
        case TcReading::Status::Absent:
            return refuse(QStringLiteral("no ballast answers at short address %1").arg(address));
        case TcReading::Status::NotCapable:
            return refuse(notTcCapableText(address));
        case TcReading::Status::Failed:
            return refuse(reading.problem);
        case TcReading::Status::Capable:
            // The limits are compared with the kelvin as typed, not with the converted mirek.
            if (!reading.limits.accepts(kelvin))
                return refuse(tcOutsideLimitsText(kelvin, address, reading.limits));
            break;
        }
    } else if (mirek < 1 || mirek >= MirekUnknown) {
        // No limits are known here, so only the range of the mirek value itself is checked:
        // 3000000 K would be a third of a mirek, and a very low kelvin reaches MirekUnknown, which
        // cannot be sent as a colour.
        return refuse(
            QStringLiteral("%1 K is no colour temperature a ballast can take").arg(kelvin));
    }
    // Only a port failure counts against the command: ExitDone says that it went out, not that a
    // ballast changed its colour.
    if (colour.set(*c.target, mirek) == PortFailure) {
        ctx.portFailed();
        return ExitFailed;
    }
    return ExitDone;
}

// query A tc, query A tc-limits.
int queryColour(const Command &c, const Context &ctx)
{
    const int address = c.shortAddress;
    const bool limits = c.queryKind == QueryKind::TcLimits;
    // One read covers both sets of limits, as the parts wanted are flags joined with a bitwise or.
    const TcReading reading =
        ColourTemperature(ctx.bridge)
            .read(address, limits ? ColourTemperature::Limits | ColourTemperature::PhysicalLimits
                                  : ColourTemperature::Actual);
    const auto fail = [&](const QString &why) {
        ctx.console.err(QStringLiteral("lumenorctl: %1\n").arg(why));
        return ExitFailed;
    };
    switch (reading.status) {
    case TcReading::Status::PortFailure:
        ctx.portFailed();
        return ExitFailed;
    case TcReading::Status::Absent:
        // Printed as a result, in the same words queryCommand uses for a silent address, while the
        // other refusals here go to console.err.
        ctx.console.out(QStringLiteral("no answer\n"));
        return ExitFailed;
    case TcReading::Status::NotCapable:
        return fail(notTcCapableText(address));
    case TcReading::Status::Failed:
        return fail(reading.problem);
    case TcReading::Status::Capable:
        break;
    }
    if (limits) {
        const TcLimits &l = reading.limits;
        // One line of four kelvin values in a fixed order: the warmest and coolest limit, then the
        // physical warmest and coolest. Scripts can split it at the spaces.
        ctx.console.out(QStringLiteral("%1 %2 %3 %4\n")
                            .arg(l.warmestKelvin())
                            .arg(l.coolestKelvin())
                            .arg(l.physicalWarmestKelvin())
                            .arg(l.physicalCoolestKelvin()));
        return ExitDone;
    }
    // A capable ballast can still have no actual value to give, so this must be tested before the
    // value is dereferenced below.
    if (!reading.tcKelvin())
        return fail(
            QStringLiteral("short address %1 does not know its colour temperature").arg(address));
    ctx.console.out(QString::number(*reading.tcKelvin()) + QLatin1Char('\n'));
    return ExitDone;
}

// What info reads: the presence answer and, from a ballast that answers, its identity.
struct IdentityReading
{
    RunEnd end;
    // Also the value left when the run ends before the question is settled, so look at end before
    // believing it.
    Presence presence = Presence::Absent;
    // Filled only after presence became Present.
    std::optional<GearIdentity> identity;
};

// Each ballast as it is done, so a long run shows what it has done so far.
class CommissionPrinter : public JobListener
{
public:
    explicit CommissionPrinter(Console &console) : m_console(console) {}
    void progress(const JobProgress &progress) override { m_console.showProgress(progress.text); }
    void ballastCommissioned(const BallastResult &result) override
    {
        // An empty progress text first, so that the ballast's line is not mixed with the progress
        // line.
        m_console.showProgress(QString());
        m_console.out(ballastLine(result) + QLatin1Char('\n'));
    }

private:
    // Not owned: the console must outlive the printer.
    Console &m_console;
};

} // namespace

int statusCommand(const Context &ctx)
{
    Console &console = ctx.console;
    const qint16 reply = requestBridgeStatus(ctx.bridge);
    // Told apart before the general test for negative replies, which would otherwise print a port
    // failure as "no reply".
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
        // An overloaded bridge has still answered the question, so this is a success; scripts tell
        // it from "ok" by the word printed.
        return ExitDone;
    case BridgeStatus::Unknown:
        break;
    }
    console.out(QStringLiteral("unknown %1\n").arg(reply));
    return ExitFailed;
}

int sendCommand(const Command &c, const Context &ctx)
{
    // The colour case goes first, as it works from tcKelvin and target and does not use the frame
    // that is dereferenced below.
    if (c.tcKelvin)
        return sendColour(c, ctx);
    if (ctx.bridge.send(*c.frame) == PortFailure) {
        ctx.portFailed();
        return ExitFailed;
    }
    return ExitDone;
}

int queryCommand(const Command &c, const Context &ctx)
{
    BridgeLink &bridge = ctx.bridge;
    Console &console = ctx.console;
    // Shared by both group queries. A "no" to a yes/no question is a missing answer, so it too
    // prints "no answer" and gives ExitFailed.
    const auto failed = [&](qint16 reply) {
        if (reply == PortFailure)
            ctx.portFailed();
        else
            console.out(reply == ReplyInvalid ? QStringLiteral("invalid\n")
                                              : QStringLiteral("no answer\n"));
        return ExitFailed;
    };
    if (c.queryKind == QueryKind::Tc || c.queryKind == QueryKind::TcLimits)
        return queryColour(c, ctx);
    // Asked again as the query's row says: a yes/no question's "no answer" is its clean "no".
    const qint16 first = bridge.send(*c.frame);
    if (first < 0)
        return failed(first);
    if (c.queryKind != QueryKind::Groups) {
        // Yes/no queries are printed as numbers too: a YES shows as 255.
        console.out(QString::number(first) + QLatin1Char('\n'));
        return ExitDone;
    }
    // The second half is asked only after the first was answered, and nothing is printed until
    // both are there, so a partial group list never appears.
    const qint16 second =
        bridge.send(dali::command(dali::ShortAddress{c.shortAddress}, dali::QueryGroups8To15));
    if (second < 0)
        return failed(second);
    ScannedBallast b;
    // The first answer is the low byte (groups 1-8), the second the high byte (9-16). Answers 5
    // and 1 give 5 | 256 = 261, bits 0, 2 and 8, which are groups 1, 3 and 9.
    b.groups = quint16(first | (second << 8));
    console.out(groupList(b.groupNumbers()) + QLatin1Char('\n'));
    return ExitDone;
}

int scanCommand(const Command &c, const Context &ctx)
{
    Console &console = ctx.console;
    // The scan line, rewritten after every address.
    struct Progress : JobListener
    {
        Console &console;
        int found = 0;
        explicit Progress(Console &c) : console(c) {}
        void progress(const JobProgress &p) override
        {
            console.showProgress(QStringLiteral("scanning: %1 of %2 addresses, %3 found")
                                     .arg(p.done)
                                     .arg(p.total)
                                     .arg(found));
        }
        void ballastScanned(const ScannedBallast &) override { ++found; }
    } progress(console);
    const ScanResult result = runJob(ctx, [&](BusSession &session) {
        // Without a progress display no listener is passed; the count in it serves only the
        // progress line, and the result does not depend on it.
        return BusScan(session).run(console.progress ? &progress : nullptr);
    });
    if (result.end.bridgeFault())
        return ExitFailed;
    // What was found is printed even if there were problems; those go to console.err, so the JSON
    // output stays whole.
    console.out(c.json ? scanJson(result.ballasts) : scanTable(result.ballasts));
    for (const QString &problem : result.problems)
        console.err(QStringLiteral("lumenorctl: %1\n").arg(problem));
    return result.clean() ? ExitDone : ExitFailed;
}

int infoCommand(const Command &c, const Context &ctx)
{
    Console &console = ctx.console;
    const IdentityReading reading = runJob(ctx, [&](BusSession &session) {
        IdentityReading r;
        // The lambda fills r by reference while the session runs, and the return value tells how
        // the run ended.
        r.end.how = session.run([&] {
            // QUERY DEVICE TYPE is the presence question and the identity's first; a silent
            // bridge shows there (the session asks it then).
            qint16 type = ReplyNone;
            r.presence = session.presence(
                dali::command(dali::ShortAddress{c.shortAddress}, dali::QueryDeviceType), &type);
            if (r.presence == Presence::Present) {
                IdentityRead what;
                // The answer to the presence question is passed on, so that readIdentity has the
                // device type already.
                what.deviceType = type;
                r.identity = readIdentity(session, c.shortAddress, what);
            }
        });
        return r;
    });
    if (reading.end.bridgeFault())
        return ExitFailed;
    // Must come before the test for a missing identity: a stopped run may leave presence at its
    // initial Absent, and the message would then wrongly say that no ballast answers.
    if (reading.end.how == RunEnd::How::Stopped) {
        console.err(QStringLiteral("lumenorctl: ") +
                    endedEarlyText(QStringLiteral("info"), reading.end) + QLatin1Char('\n'));
        return ExitFailed;
    }
    const std::optional<GearIdentity> &identity = reading.identity;
    if (!identity) {
        console.err(reading.presence == Presence::Absent
                        ? QStringLiteral("lumenorctl: no ballast answers at short address %1\n")
                              .arg(c.shortAddress)
                        : QStringLiteral("lumenorctl: garbled answers at short address %1: "
                                         "several ballasts, or noise on the bus\n")
                              .arg(c.shortAddress));
        return ExitFailed;
    }
    // An incomplete identity is printed too; its problems follow on console.err and the exit
    // status tells the difference.
    console.out(c.json ? identityJson(*identity) : identityText(*identity));
    for (const QString &problem : identity->problems)
        console.err(
            QStringLiteral("lumenorctl: address %1: %2\n").arg(c.shortAddress).arg(problem));
    return identity->complete() ? ExitDone : ExitFailed;
}

int commissionCommand(const Command &c, const Context &ctx)
{
    Console &console = ctx.console;
    CommissionPrinter printer(console);
    const CommissionReport report = runJob(ctx, [&](BusSession &session) {
        return Commissioning(session).commission(
            c.all ? CommissionMode::All : CommissionMode::NewGear, &printer);
    });
    if (report.end.bridgeFault()) {
        // The warning depends on terminateOwed, but a bridge fault fails the command either way
        // and no summary is printed.
        if (report.terminateOwed)
            console.err(QStringLiteral("lumenorctl: TERMINATE could not be sent: the gear stays "
                                       "in the search for up to 15 minutes, or until the next "
                                       "commission run ends\n"));
        return ExitFailed;
    }
    console.out(summaryLine(report) + QLatin1Char('\n'));
    return report.ok() ? ExitDone : ExitFailed;
}

int readdressCommand(const Command &c, const Context &ctx)
{
    Console &console = ctx.console;
    const int from = c.shortAddress;
    const int to = c.newAddress;
    const auto refuse = [&](const QString &why) {
        console.err(QStringLiteral("lumenorctl: %1\n").arg(why));
        return ExitFailed;
    };
    const ReaddressResult result = runJob(
        ctx, [&](BusSession &session) { return Commissioning(session).readdress(from, to); });
    // Two steps: how the run ended comes first, and the outcome is looked at only when it ended as
    // Done.
    switch (result.end.how) {
    case RunEnd::How::PortFailure:
    case RunEnd::How::BridgeSilent:
        return ExitFailed;
    case RunEnd::How::Stopped:
        // Only while nothing was stored may the message say that nothing changed. After that, a
        // stopped "readdress 5 9" reports that 9 was stored at 5 but not checked.
        if (!result.stored)
            return refuse(endedEarlyText(QStringLiteral("readdress"), result.end) +
                          QStringLiteral("; nothing changed"));
        return refuse(endedEarlyText(QStringLiteral("readdress"), result.end) +
                      QStringLiteral("; short address %1 was stored at %2, but not checked")
                          .arg(to)
                          .arg(from));
    case RunEnd::How::Done:
        break;
    }
    switch (result.outcome) {
    case ReaddressResult::Outcome::Moved:
        console.out(QStringLiteral("short address %1 moved to %2\n").arg(from).arg(to));
        return ExitDone;
    case ReaddressResult::Outcome::BadNumber: // the words were checked before
        return ExitUsage;
    case ReaddressResult::Outcome::OldAbsent:
        return refuse(
            QStringLiteral("no ballast answers at short address %1; nothing changed").arg(from));
    case ReaddressResult::Outcome::NewInUse:
        return refuse(QStringLiteral("short address %1 is in use; nothing changed").arg(to));
    case ReaddressResult::Outcome::NotMoved:
        // The new address fills both places of %1. For "readdress 5 9": 9 was stored at 5, but 9
        // does not answer or 5 still does.
        return refuse(QStringLiteral("short address %1 was stored at %2, but %1 does not answer "
                                     "or %2 still does")
                          .arg(to)
                          .arg(from));
    }
    // Reached only if the outcome matches none of the cases above; it then counts as a failure.
    return ExitFailed;
}

} // namespace lumenor::ctl
