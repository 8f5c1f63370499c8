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

// Which value of a record each setting of the download and upload is. The actual level and
// the version number are read by the download, but are no part of a ballast's configuration.
int GearRecord::*recordMember(Setting setting)
{
    switch (setting) {
    case Setting::PowerOnLevel:
        return &GearRecord::powerOnLevel;
    case Setting::SystemFailureLevel:
        return &GearRecord::systemFailureLevel;
    case Setting::MinLevel:
        return &GearRecord::minLevel;
    case Setting::MaxLevel:
        return &GearRecord::maxLevel;
    case Setting::FadeRate:
        return &GearRecord::fadeRate;
    case Setting::FadeTime:
        return &GearRecord::fadeTime;
    case Setting::DeviceType:
        return &GearRecord::deviceType;
    case Setting::PhysicalMinimumLevel:
        return &GearRecord::physicalMinimum;
    default:
        return nullptr;
    }
}

std::optional<int> sceneOf(Setting setting)
{
    const int k = int(setting) - int(Setting::Scene0);
    if (k >= 0 && k < dali::Scenes)
        return k;
    return std::nullopt;
}

// The download into a record: the answers as they are, a failed query as its code.
class RecordSink : public SettingsSink
{
public:
    explicit RecordSink(GearRecord &record) : m_record(record) { m_record.groups = 0; }

    void settingReceived(Setting setting, qint16 value) override
    {
        if (int GearRecord::*member = recordMember(setting)) {
            m_record.*member = value;
        } else if (const std::optional<int> k = sceneOf(setting)) {
            m_record.scenes[*k] = value;
        } else if ((setting == Setting::Groups0To7 || setting == Setting::Groups8To15) &&
                   value < 0) {
            // Half the memberships unknown makes the whole list unknown.
            m_failedGroups = value;
        }
    }
    void groupReceived(int group, Membership membership) override
    {
        if (membership == Membership::In)
            m_record.groups |= 1 << group;
    }
    void finish()
    {
        if (m_failedGroups < 0)
            m_record.groups = m_failedGroups;
    }

private:
    GearRecord &m_record;
    int m_failedGroups = 0;
};

// The upload from a record: every value is there, the file having been checked.
class RecordSource : public SettingsSource
{
public:
    explicit RecordSource(const GearRecord &record) : m_record(record) {}

    std::optional<int> settingToSend(Setting setting) override
    {
        if (int GearRecord::*member = recordMember(setting))
            return m_record.*member;
        if (const std::optional<int> k = sceneOf(setting))
            return m_record.scenes[*k];
        return std::nullopt;
    }
    Membership groupToSend(int group) override
    {
        return m_record.inGroup(group + 1) ? Membership::In : Membership::Out;
    }

private:
    const GearRecord &m_record;
};

bool portFailed(const GearRecord &record)
{
    return anyFailedWith(record, PortFailure);
}

// A ballast that answered the presence query and then nothing at all.
bool nothingGiven(const GearRecord &record)
{
    GearRecord none;
    none.deviceType = none.physicalMinimum = none.maxLevel = none.minLevel = none.powerOnLevel =
        none.systemFailureLevel = none.fadeTime = none.fadeRate = none.groups = ReplyNone;
    none.scenes.fill(ReplyNone);
    return failedKeys(record).size() == failedKeys(none).size();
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
    QString error;
    if (!writeInstallationFile(path, result.installation, &error)) {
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

GearRecord InstallationOps::readGear(int address)
{
    GearRecord record;
    record.address = address;
    RecordSink sink(record);
    downloadSettings(m_bridge, dali::ShortAddress{address}, sink);
    sink.finish();
    return record;
}

void InstallationOps::writeGear(const GearRecord &record)
{
    RecordSource source(record);
    uploadSettings(m_bridge, dali::ShortAddress{record.address}, source);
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
