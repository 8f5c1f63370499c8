/*
 * Carries out the core's jobs as DALI transactions on the bridge. runJob() picks the bus method
 * for a job, waits for it and hands the result back to the core, unless the program is stopping.
 * Reads of several frames run in a BusSession, whose callback can end them between frames. A scan
 * is the long case: it lets waiting jobs in through a nested runJob(), and since those may
 * overwrite the DTR that a read depends on, it repeats such reads before passing their values on.
 */
#include "gatewaybus.h"

#include "dali/colourtemperature.h"
#include "dali/commands.h"
#include "dali/frames.h"
#include "emergency/emergencybus.h"
#include "emergency/logbook.h"

#include <QDateTime>
#include <array>

namespace lumenor::mqtt {

// Sends up to three parts in a fixed order: fade time, colour, then the action itself. A port
// failure in one part returns at once, so the later parts are not sent; without storeFadeTime the
// ballast's stored fade time stays as it is.
qint16 GatewayBus::send(const LightCommand &command, const dali::Address &to,
                        std::optional<int> storeFadeTime)
{
    // The fade time the transition asks for, stored before the command that fades.
    if (storeFadeTime &&
        (m_bridge.send(dali::special(dali::DataTransferRegister, *storeFadeTime)) == PortFailure ||
         m_bridge.send(dali::command(to, dali::StoreDtrAsFadeTime)) == PortFailure))
        return PortFailure;
    // The colour first, so that the light comes up in it.
    if (command.colourKelvin &&
        ColourTemperature(m_bridge).set(to, mirekOfKelvin(*command.colourKelvin)) == PortFailure)
        return PortFailure;
    switch (command.action) {
    // The colour has gone out above and no level frame follows, so the light keeps its level.
    case LightCommand::Action::Colour:
        return ReplyNotExpected;
    case LightCommand::Action::Level:
        return m_bridge.send(dali::arcPower(to, command.value));
    case LightCommand::Action::On: // resolved by the core before it gets here
    case LightCommand::Action::RecallMax:
        return m_bridge.send(dali::command(to, dali::RecallMaxLevel));
    case LightCommand::Action::LastActive:
        return m_bridge.send(dali::command(to, dali::GoToLastActiveLevel));
    case LightCommand::Action::Identify:
        return m_bridge.send(dali::command(to, dali::IdentifyDevice));
    case LightCommand::Action::FunctionTest:
    case LightCommand::Action::DurationTest: {
        // Only a test sent to a single ballast is noted in the logbook, and only after the port
        // took the command; a test sent to a group or to the whole bus leaves no note.
        const bool function = command.action == LightCommand::Action::FunctionTest;
        const qint16 r =
            m_bridge.send(dali::command(to, function ? dali::emergency::StartFunctionTest
                                                     : dali::emergency::StartDurationTest));
        // Its result, when it comes, counts as started by hand.
        if (r != PortFailure && m_logbook && to.kind() == dali::Address::Kind::Short)
            m_logbook->noteRequest(m_busName, to.number(),
                                   function ? emergency::TestKind::Function
                                            : emergency::TestKind::Duration,
                                   QDateTime::currentDateTime());
        return r;
    }
    case LightCommand::Action::Off:
        return m_bridge.send(dali::command(to, dali::Off));
    case LightCommand::Action::Scene:
        break;
    }
    // Scenes count from 1 in the command but from 0 on the bus: value 4 sends GoToScene0 + 3.
    return m_bridge.send(dali::command(to, dali::GoToScene0 + command.value - 1));
}

// Asked once without retries, so a missing answer goes straight back to the caller.
qint16 GatewayBus::status(int address)
{
    return m_bridge.send(
        dali::command(dali::ShortAddress{address}, dali::QueryStatus).retried(QueryRetries::Never));
}

// Gives either a complete reading or nothing: if the session is stopped or fails midway, the
// fields read so far are thrown away with it. A single query without a usable answer does not
// count as a failure and only leaves its own field empty.
std::optional<BallastDetails> GatewayBus::details(int address, bool identity,
                                                  std::function<bool()> stopRequested)
{
    BusSession session(m_bridge, std::move(stopRequested));
    BallastDetails d;
    const RunEnd::How how = session.run([&] {
        const dali::ShortAddress to{address};
        const auto ask = [&](dali::CommandId query) -> std::optional<int> {
            const qint16 answer = session.send(dali::command(to, query));
            return answer >= 0 && answer <= 0xFF ? std::optional<int>(answer) : std::nullopt;
        };
        // Asked once: the identity's bank 0 layout follows the same answer.
        const qint16 version = session.send(dali::command(to, dali::QueryVersionNumber));
        if (version >= 0 && version <= 0xFF)
            d.versionNumber = version;
        d.powerOnLevel = ask(dali::QueryPowerOnLevel);
        d.systemFailureLevel = ask(dali::QuerySystemFailureLevel);
        // One answer holds both values, the fade time in the high four bits and the fade rate in
        // the low four: 0x47 gives fade time 4 and fade rate 7.
        if (const std::optional<int> fade = ask(dali::QueryFadeTimeFadeRate)) {
            d.fadeTime = *fade >> 4;
            d.fadeRate = *fade & 0x0F;
        }
        if (identity) {
            IdentityRead what;
            what.versionAnswer = version;
            d.identity = readIdentity(session, address, what);
        }
    });
    if (how != RunEnd::How::Done)
        return std::nullopt;
    return d;
}

// The return value tells whether the read ran to its end, not whether there is a colour. On false
// the caller's `colour` is untouched; on true it is overwritten, with nothing in it when the
// ballast did not prove capable of colour temperature.
bool GatewayBus::colour(int address, std::optional<ScannedColour> &colour,
                        std::function<bool()> stopRequested)
{
    BusSession session(m_bridge, std::move(stopRequested));
    std::optional<ScannedColour> read;
    const RunEnd::How how = session.run([&] {
        const TcReading tc = ColourTemperature(session).read(
            address, ColourTemperature::Actual | ColourTemperature::Limits, dali::ColourControl);
        if (tc.status == TcReading::Status::Capable)
            read =
                ScannedColour{tc.tcKelvin(), tc.limits.warmestKelvin(), tc.limits.coolestKelvin(),
                              tc.limits.warmestMirek, tc.limits.coolestMirek};
    });
    if (how != RunEnd::How::Done)
        return false;
    colour = read;
    return true;
}

// Unlike details(), this returns what was read even when giveWay cut it short, so `how` has to be
// looked at before the values are taken as complete.
EnergyResult GatewayBus::energy(int address, bool diagnostics, std::function<bool()> giveWay)
{
    BusSession session(m_bridge, std::move(giveWay));
    EnergyResult r;
    r.how = session.run([&] {
        r.energy = dali::readEnergy(session, address);
        if (diagnostics) {
            dali::MemoryBankReader reader(session, dali::ShortAddress{address});
            r.diagnostics = reader.read(dali::gearDiagnosticsSummary());
        }
    });
    return r;
}

qint16 GatewayBus::actualLevel(int address)
{
    return m_bridge.send(dali::command(dali::ShortAddress{address}, dali::QueryActualLevel)
                             .retried(QueryRetries::Never));
}

qint16 GatewayBus::bridgeStatus()
{
    return requestBridgeStatus(m_bridge);
}

// Destroying the logbook through std::unique_ptr needs its complete type, which logbook.h provides
// here.
GatewayBus::~GatewayBus() = default;

// The new book replaces m_logbook only once it is open, so a failure leaves the earlier book and
// bus name in place. Without a book, send() notes no tests and emergencyCollect() does nothing.
// `error` may be null.
bool GatewayBus::openLogbook(const QString &path, const QString &bus, QString *error)
{
    auto book = std::make_unique<emergency::Logbook>();
    if (!book->open(path)) {
        if (error)
            *error = book->errorText();
        return false;
    }
    m_logbook = std::move(book);
    m_busName = bus;
    return true;
}

qint16 GatewayBus::emergencyStep(int address, int step)
{
    namespace dt1 = dali::emergency;
    // The position is the step number that the job carries and that emergencyStepDone() gets back
    // with the answer: step 0 asks the mode, step 5 the rated duration. Reordering the entries
    // would hand the core answers to other questions, and raising the count without adding an
    // entry would leave a value-initialised command at the end.
    static constexpr std::array<dali::CommandId, EmergencyStepCount> Steps{
        dt1::QueryEmergencyMode, dt1::QueryEmergencyStatus,    dt1::QueryFailureStatus,
        dt1::QueryBatteryCharge, dt1::QueryDurationTestResult, dt1::QueryRatedDuration,
    };
    if (step < 0 || step >= EmergencyStepCount)
        return ReplyNone;
    return m_bridge.send(dali::command(dali::ShortAddress{address}, Steps[std::size_t(step)])
                             .retried(QueryRetries::Never));
}

// `failed` and the returned value are separate: a session can run to its end while the logbook
// failed or problems were found. `failed` must not be null. With no logbook open nothing is sent,
// and the result is Done without failure.
RunEnd::How GatewayBus::emergencyCollect(int address, bool *failed)
{
    *failed = false;
    if (!m_logbook)
        return RunEnd::How::Done;
    BusSession session(m_bridge);
    emergency::CollectOutcome outcome;
    const RunEnd::How how = session.run([&] {
        outcome = emergency::collect(session, *m_logbook, m_busName, {address},
                                     QDateTime::currentDateTime());
    });
    for (const QString &p : outcome.problems)
        qWarning("lumenor-mqtt: emergency: %s", qPrintable(p));
    *failed = outcome.logbookFailed || !outcome.problems.isEmpty();
    return how;
}

// Blocks until the job is over. The simple kinds make one bus call and report it to the core with
// the time at which it ended, not the time at which it began.
void runJob(GatewayCore &core, GatewayBus &bus, const Job &job, const std::function<qint64()> &now,
            const std::function<bool()> &stopping)
{
    // What a transaction cut short by the end of the program returns is no news of the bus.
    switch (job.kind) {
    case Job::Kind::None:
        return;
    case Job::Kind::Command: {
        const qint16 result = bus.send(job.command.command, job.command.target, job.storeFadeTime);
        if (!stopping())
            core.commandDone(job.command, result, now());
        return;
    }
    case Job::Kind::BridgeStatus: {
        const qint16 result = bus.bridgeStatus();
        if (!stopping())
            core.bridgeStatusDone(result, now());
        return;
    }
    case Job::Kind::Poll: {
        const qint16 result = bus.actualLevel(job.address);
        if (!stopping())
            core.pollDone(job.address, result, now());
        return;
    }
    case Job::Kind::StatusPoll: {
        const qint16 result = bus.status(job.address);
        if (!stopping())
            core.statusPollDone(job.address, result, now());
        return;
    }
    case Job::Kind::EmergencyStep: {
        const qint16 result = bus.emergencyStep(job.address, job.step);
        if (!stopping())
            core.emergencyStepDone(job.address, job.step, result, now());
        return;
    }
    case Job::Kind::EmergencyCollect: {
        bool failed = false;
        const RunEnd::How how = bus.emergencyCollect(job.address, &failed);
        if (!stopping())
            core.emergencyCollectDone(job.address, how, failed, now());
        return;
    }
    case Job::Kind::Energy: {
        // A waiting command ends the energy read early; the core still gets the result and can
        // tell from its `how` that it is not complete.
        const EnergyResult result = bus.energy(
            job.address, job.diagnostics, [&] { return stopping() || core.commandWaiting(now()); });
        if (!stopping())
            core.energyDone(job.address, result, now());
        return;
    }
    case Job::Kind::Scan:
        break;
    }
    // Between two frames the commands that wait go first. One that sets a DTR (a colour, a
    // fade time) moves what a memory bank read under way stands on: that ballast's details
    // are read again.
    bool dtrSet = false;
    // Called between frames of the scan and of the reads after it; true ends the read under way.
    // Each waiting job runs to its end in a nested runJob() on the same bridge, and the next one
    // is asked for only then, so commands that arrive meanwhile are served too.
    const auto between = [&] {
        for (Job next = core.nextJobDuringScan(now()); next.kind != Job::Kind::None && !stopping();
             next = core.nextJobDuringScan(now())) {
            // Marked before the command runs, so a command that fails halfway still counts as
            // having moved the DTR.
            if (next.kind == Job::Kind::Command &&
                (next.command.command.colourKelvin || next.storeFadeTime))
                dtrSet = true;
            runJob(core, bus, next, now, stopping);
        }
        // A port failure or a silent bridge found meanwhile ends the scan here too.
        return stopping() || !core.busUsable();
    };
    // Stopped by a failure between two addresses: the core has heard of it already, and scans
    // again once the bridge answers.
    ScanResult result = bus.scan(between);
    if (stopping())
        return;
    // The scan's colour reads stand on DTR0 too (QUERY COLOUR VALUE leaves the low byte there
    // for QUERY CONTENT DTR): after a command that set a DTR went between their frames, the
    // colour temperature ballasts are read again before anything of them is published.
    if (dtrSet && result.end.how == RunEnd::How::Done) {
        for (ScannedBallast &s : result.ballasts) {
            // A ballast that lists the colour type but has no colour counts too, since a disturbed
            // read may be the reason why it is missing.
            if (!s.colour && !s.hasDeviceType(dali::ColourControl))
                continue;
            bool read = false;
            for (int attempt = 0; attempt < DetailsAttempts && !read; ++attempt) {
                // Cleared for each attempt, so that only a command within this attempt spoils it.
                // Such a command makes the callback return true, which ends the session, and
                // colour() returns false.
                dtrSet = false;
                std::optional<ScannedColour> again;
                read = bus.colour(s.address, again, [&] { return between() || dtrSet; });
                // Leaves before scanDone(), so no part of this scan reaches the core.
                if (stopping() || !core.busUsable())
                    return;
                // Replaces the scan's value even when the new reading found no colour.
                if (read)
                    s.colour = again;
            }
        }
    }
    // The core hears of a scan that ended early as well, with the reason in result.end; only a
    // complete one goes on to the details.
    core.scanDone(result, now());
    if (result.end.how != RunEnd::How::Done)
        return;
    // Then what the scan does not ask, one ballast at a time.
    for (const ScannedBallast &s : result.ballasts) {
        std::optional<BallastDetails> d;
        // If a fade time is set during the first attempt, details() comes back empty and the
        // second starts with the flag cleared. A ballast whose attempts all fail gets no
        // detailsDone(), and the loop moves on to the next one.
        for (int attempt = 0; attempt < DetailsAttempts && !d; ++attempt) {
            dtrSet = false;
            d = bus.details(s.address, core.identityWanted(s.address),
                            [&] { return between() || dtrSet; });
            // Without a usable bus the remaining ballasts are left out; the details already handed
            // over stay with the core.
            if (stopping() || !core.busUsable())
                return;
        }
        if (d)
            core.detailsDone(s.address, *d, now());
    }
}

} // namespace lumenor::mqtt
