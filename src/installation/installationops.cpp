#include "installationops.h"

#include "dali/ballastsettings.h"
#include "dali/busscan.h"
#include "dali/commands.h"
#include "dali/frames.h"

#include <algorithm>

namespace lumenor::inst {

namespace {

RunResult::Outcome scanOutcome(RunEnd::How how)
{
    switch (how) {
    case RunEnd::How::Done:
        return RunResult::Outcome::Done;
    case RunEnd::How::Stopped:
        return RunResult::Outcome::Stopped;
    case RunEnd::How::PortFailure:
        return RunResult::Outcome::PortFailure;
    case RunEnd::How::BridgeSilent:
        return RunResult::Outcome::BridgeSilent;
    }
    return RunResult::Outcome::PortFailure;
}

bool portFailed(const GearRecord &record)
{
    return anyFailedWith(record, PortFailure);
}

// A ballast that answered the presence query and then nothing at all.
bool nothingGiven(const GearRecord &record)
{
    for (const SettingRow &row : SettingRows)
        if (const int *value = storedValue(record, row); value && *value >= 0)
            return false;
    return true;
}

} // namespace

QString doneText(const RunResult &result)
{
    const auto list = [](const QVector<int> &addresses) {
        if (addresses.isEmpty())
            return QStringLiteral("none");
        QStringList numbers;
        for (int a : addresses)
            numbers << QString::number(a);
        return numbers.join(QStringLiteral(", "));
    };
    return QStringLiteral("done: %1; not reached: %2")
        .arg(list(result.done), list(result.notReached));
}

QList<GearRecord> selectGear(const Installation &file, std::optional<int> onlyAddress)
{
    QList<GearRecord> gear;
    for (const GearRecord &record : file.gear)
        if (!onlyAddress || record.address == *onlyAddress)
            gear.append(record);
    std::sort(gear.begin(), gear.end(),
              [](const GearRecord &a, const GearRecord &b) { return a.address < b.address; });
    return gear;
}

InstallationOps::InstallationOps(BridgeLink &bridge) : m_bridge(bridge) {}

bool InstallationOps::stopped(const Callbacks &callbacks) const
{
    // The end of the program stops a run like a Cancel does.
    return m_bridge.shuttingDown() || (callbacks.stopRequested && callbacks.stopRequested());
}

RunResult InstallationOps::backup(const QString &path, const QDateTime &saved,
                                  const Callbacks &callbacks)
{
    RunResult result;
    InstallationWriter writer(path);
    QString error;
    if (!writer.open(&error)) {
        result.outcome = RunResult::Outcome::Unwritable;
        result.lines << error;
        return result;
    }
    BusSession session(m_bridge, [&] { return stopped(callbacks); });
    struct Listener : JobListener
    {
        const Callbacks &callbacks;
        explicit Listener(const Callbacks &c) : callbacks(c) {}
        void progress(const JobProgress &p) override
        {
            callbacks.progress({Progress::Phase::Scanning, p.done, p.total, -1});
        }
    } listener(callbacks);
    const ScanResult found = BusScan(session).run(callbacks.progress ? &listener : nullptr);
    result.outcome = scanOutcome(found.end.how);
    if (!result.ok())
        return result;
    // Two ballasts sharing an address cannot be read apart; a file without them would claim
    // to be the whole installation.
    for (int address : found.garbled)
        result.lines << QStringLiteral("address %1: only invalid replies (two ballasts on one "
                                       "address?)")
                            .arg(address);

    // A bus where nothing answers (gear without power, a cut bus line) is no installation: an
    // empty file written over the last good backup would lose the only record of it.
    if (found.ballasts.isEmpty() && found.garbled.isEmpty()) {
        result.outcome = RunResult::Outcome::NoBallasts;
        result.lines << QStringLiteral("no ballast answered the scan");
        return result;
    }

    const qsizetype total = found.ballasts.size();
    // Ends the run early: the ballasts from `from` on were not read.
    const auto endEarly = [&](qsizetype from, RunResult::Outcome outcome) {
        for (qsizetype k = from; k < total; ++k)
            result.notReached << found.ballasts.at(k).address;
        result.outcome = outcome;
        return result;
    };
    for (qsizetype i = 0; i < total; ++i) {
        const int address = found.ballasts.at(i).address;
        if (stopped(callbacks))
            return endEarly(i, RunResult::Outcome::Stopped);
        if (callbacks.progress)
            callbacks.progress({Progress::Phase::Ballasts, int(i), int(total), address});
        const GearRecord record = readGear(address);
        if (portFailed(record))
            return endEarly(i, RunResult::Outcome::PortFailure);
        const QStringList failed = failedKeys(record);
        if (nothingGiven(record)) {
            result.lines << QStringLiteral("address %1: no longer answers").arg(address);
            continue;
        }
        if (!failed.isEmpty()) {
            result.lines << QStringLiteral("address %1: did not give %2")
                                .arg(address)
                                .arg(failed.join(QStringLiteral(", ")));
            continue;
        }
        result.installation.gear.append(record);
        result.done << address;
        ++result.ballasts;
    }
    if (!result.lines.isEmpty()) {
        result.outcome = RunResult::Outcome::Incomplete;
        return result;
    }
    result.installation.saved = saved;
    if (!writer.commit(result.installation, &error)) {
        result.outcome = RunResult::Outcome::FileError;
        result.lines << error;
    }
    return result;
}

RunResult InstallationOps::restore(const Installation &file, std::optional<int> onlyAddress,
                                   const Callbacks &callbacks)
{
    return compareFile(file, onlyAddress, true, callbacks);
}

RunResult InstallationOps::verify(const Installation &file, const Callbacks &callbacks)
{
    return compareFile(file, std::nullopt, false, callbacks);
}

RunResult InstallationOps::compareFile(const Installation &file, std::optional<int> onlyAddress,
                                       bool write, const Callbacks &callbacks)
{
    RunResult result;
    const QList<GearRecord> gear = selectGear(file, onlyAddress);
    const Compare what = write ? Compare::Written : Compare::Everything;
    // Ends the run early: the ballasts from `from` on were not finished.
    const auto endEarly = [&](qsizetype from, RunResult::Outcome outcome) {
        for (qsizetype k = from; k < gear.size(); ++k)
            result.notReached << gear.at(k).address;
        result.outcome = outcome;
        return result;
    };
    for (qsizetype i = 0; i < gear.size(); ++i) {
        const GearRecord &wanted = gear.at(i);
        if (stopped(callbacks))
            return endEarly(i, RunResult::Outcome::Stopped);
        if (callbacks.progress)
            callbacks.progress(
                {Progress::Phase::Ballasts, int(i), int(gear.size()), wanted.address});

        switch (presence(wanted.address)) {
        case Presence::PortFailure:
            return endEarly(i, RunResult::Outcome::PortFailure);
        case Presence::BridgeSilent:
            return endEarly(i, RunResult::Outcome::BridgeSilent);
        case Presence::Absent:
            result.lines << absentLine(wanted.address);
            ++result.differing;
            continue;
        case Presence::Garbled:
            result.lines << QStringLiteral("address %1: only invalid replies (two ballasts on "
                                           "one address?)")
                                .arg(wanted.address);
            ++result.differing;
            continue;
        case Presence::Present:
            break;
        }
        ++result.ballasts;

        QStringList differences;
        // A second pass only when the first did not take: a ballast clamps a new minimum to
        // its old maximum (the upload stores the minimum first), and a frame can be lost.
        for (int pass = 0; pass < (write ? 2 : 1); ++pass) {
            if (write)
                writeGear(wanted);
            const GearRecord found = readGear(wanted.address);
            if (portFailed(found))
                return endEarly(i, RunResult::Outcome::PortFailure);
            differences = gearDifferences(found, wanted, what);
            if (differences.isEmpty())
                break;
        }
        if (!differences.isEmpty())
            ++result.differing;
        result.lines << differences;
        result.done << wanted.address;
    }
    result.outcome =
        result.lines.isEmpty() ? RunResult::Outcome::Done : RunResult::Outcome::Differences;
    return result;
}

GearRecord InstallationOps::readGear(int address, Asked which)
{
    GearRecord record;
    record.address = address;
    readStoredSettings(m_bridge, dali::ShortAddress{address}, which, record);
    return record;
}

void InstallationOps::writeGear(const GearRecord &record)
{
    writeStoredSettings(m_bridge, dali::ShortAddress{record.address}, record);
}

InstallationOps::Presence InstallationOps::presence(int address)
{
    // "No answer" is a clean answer here: asked again only on a garbled reply.
    const qint16 answer =
        m_bridge.send(dali::command(dali::ShortAddress{address}, dali::QueryControlGear));
    if (answer == PortFailure)
        return Presence::PortFailure;
    if (answer == ReplyNone)
        return Presence::Absent;
    if (answer >= 0)
        return Presence::Present;
    // Garbled every time, or no marker at all: a silent bridge looks the same as a collision
    // until the bridge itself is asked.
    switch (checkBridgeAnswers(m_bridge)) {
    case BridgeCheck::PortFailure:
        return Presence::PortFailure;
    case BridgeCheck::Silent:
        return Presence::BridgeSilent;
    case BridgeCheck::Answers:
        break;
    }
    return Presence::Garbled;
}

} // namespace lumenor::inst
