#include "installationops.h"

#include "dali/ballastsettings.h"
#include "dali/busscan.h"
#include "dali/colourtemperature.h"
#include "dali/commands.h"
#include "dali/energybanks.h"
#include "dali/frames.h"
#include "dali/identity.h"

#include <algorithm>

namespace lumenor::inst {

namespace {

// A ballast that answered the presence query and then nothing at all (its device type, the
// presence question's answer, aside).
bool nothingGiven(const GearRecord &record)
{
    for (const SettingRow &row : SettingRows)
        if (const int *value = storedValue(record, row);
            value && *value >= 0 && row.setting != Setting::DeviceType)
            return false;
    return true;
}

QString garbledLine(int address)
{
    return QStringLiteral("address %1: only invalid replies (two ballasts on one address?)")
        .arg(address);
}

void tell(JobListener *listener, int done, qsizetype total, int address)
{
    if (listener)
        listener->progress({JobProgress::Phase::Ballasts, done, int(total), address, {}});
}

// The ballasts from `from` on, for a run that ended before it finished them.
template <typename List, typename Address>
void notReachedFrom(RunEnd &end, const List &list, qsizetype from, Address address)
{
    for (qsizetype k = from; k < list.size(); ++k)
        end.notReached << address(list.at(k));
}

} // namespace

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

InstallationOps::InstallationOps(BusSession &session) : m_session(session) {}

RunResult InstallationOps::backup(const QString &path, const QDateTime &saved,
                                  JobListener *listener)
{
    RunResult result;
    InstallationWriter writer(path);
    QString error;
    if (!writer.open(&error)) {
        result.outcome = RunResult::Outcome::Unwritable;
        result.lines << error;
        return result;
    }
    // The scan tells only its progress here: the ballasts it finds are read again below.
    struct ScanProgress : JobListener
    {
        JobListener *listener = nullptr;
        void progress(const JobProgress &p) override { listener->progress(p); }
    } scanProgress;
    scanProgress.listener = listener;
    // The presence question only: what the scan would ask of each ballast beyond it, the file
    // asks again below or does not keep.
    const ScanResult found =
        BusScan(m_session).run(listener ? &scanProgress : nullptr, BusScan::Details::None);
    result.end.how = found.end.how;
    if (found.end.early())
        return result;
    // Two ballasts sharing an address cannot be read apart; a file without them would claim
    // to be the whole installation.
    for (int address : found.garbled)
        result.lines << garbledLine(address);

    // A bus where nothing answers (gear without power, a cut bus line) is no installation: an
    // empty file written over the last good backup would lose the only record of it.
    if (found.ballasts.isEmpty() && found.garbled.isEmpty()) {
        result.outcome = RunResult::Outcome::NoBallasts;
        result.lines << QStringLiteral("no ballast answered the scan");
        return result;
    }

    const qsizetype total = found.ballasts.size();
    qsizetype i = 0;
    result.end.how = m_session.run([&] {
        for (; i < total; ++i) {
            const ScannedBallast &ballast = found.ballasts.at(i);
            const int address = ballast.address;
            m_session.checkStop();
            tell(listener, int(i), total, address);
            const GearRecord record = readGear(address, Asked::Kept, true, ballast.deviceType);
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
            GearRecord withIdentity = record;
            readIdentityInto(withIdentity);
            readEnergyInto(withIdentity);
            result.installation.gear.append(withIdentity);
            result.end.done << address;
            ++result.ballasts;
        }
    });
    if (result.end.early()) {
        notReachedFrom(result.end, found.ballasts, i,
                       [](const ScannedBallast &b) { return b.address; });
        return result;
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
                                   JobListener *listener, Compare what)
{
    return compareFile(file, onlyAddress, true, what, listener);
}

RunResult InstallationOps::restoreReplacement(const Installation &file, int address,
                                              JobListener *listener)
{
    return compareFile(file, address, true, Compare::Everything, listener, true);
}

RunResult InstallationOps::verify(const Installation &file, JobListener *listener)
{
    return compareFile(file, std::nullopt, false, Compare::Everything, listener);
}

RunResult InstallationOps::compareFile(const Installation &file, std::optional<int> onlyAddress,
                                       bool write, Compare what, JobListener *listener, bool known)
{
    RunResult result;
    const QList<GearRecord> gear = selectGear(file, onlyAddress);
    qsizetype i = 0;
    result.end.how = m_session.run([&] {
        for (; i < gear.size(); ++i) {
            const GearRecord &wanted = gear.at(i);
            m_session.checkStop();
            tell(listener, int(i), gear.size(), wanted.address);
            // A verify's presence question is QUERY DEVICE TYPE, the first of what it compares;
            // a restore does not write the device type and asks QUERY CONTROL GEAR.
            qint16 type = ReplyNone;
            const Presence presence =
                known   ? Presence::Present
                : write ? m_session.presence(wanted.address)
                        : m_session.presence(dali::command(dali::ShortAddress{wanted.address},
                                                           dali::QueryDeviceType),
                                             &type);
            switch (presence) {
            case Presence::Absent:
                result.lines << absentLine(wanted.address);
                ++result.differing;
                continue;
            case Presence::Garbled:
                result.lines << garbledLine(wanted.address);
                ++result.differing;
                continue;
            case Presence::Present:
                break;
            }
            ++result.ballasts;

            // Another ballast at the address (a replacement): said in one line, and its
            // settings compared all the same, so that a restore onto it can be checked.
            QString another;
            if (!write && wanted.identificationNumber) {
                GearRecord found;
                found.address = wanted.address;
                // Only what is compared: the identification number, not all of bank 0.
                found.identificationNumber = readIdentificationNumber(m_session, wanted.address);
                another = identityDifference(found, wanted);
            }

            QStringList differences;
            // A second pass only when the first did not take: a ballast clamps a new minimum
            // to its old maximum (the upload stores the minimum first), and a frame can be
            // lost.
            for (int pass = 0; pass < (write ? 2 : 1); ++pass) {
                if (write) {
                    result.underWay = wanted.address;
                    // The second pass writes again what the first wrote whole: a run that ends
                    // in it still has written everything the first pass did.
                    QStringList again;
                    if (pass == 0)
                        result.written.clear();
                    writeGear(wanted, pass == 0 ? &result.written : &again);
                    // Everything is written; what is left is the read-back.
                    result.underWay.reset();
                }
                // Only what is compared: a restore checks what it wrote, a replacement all
                // the file keeps.
                const GearRecord found =
                    readGear(wanted.address,
                             write && what == Compare::Written ? Asked::Written : Asked::Kept,
                             wanted.colour.has_value(),
                             !write && type >= 0 ? std::optional<int>(type) : std::nullopt);
                differences = gearDifferences(found, wanted, what);
                if (differences.isEmpty())
                    break;
            }
            if (!another.isEmpty())
                differences.prepend(another);
            // A restore onto a replacement: its settings are the file's now, its identity is
            // not, so a verify still names it until a new backup records it.
            if (write && !known && wanted.identificationNumber) {
                GearRecord found;
                found.address = wanted.address;
                found.identificationNumber = readIdentificationNumber(m_session, wanted.address);
                if (const QString line = identityDifference(found, wanted); !line.isEmpty())
                    result.notes << line + QStringLiteral(": the file still names the old ballast; "
                                                          "a new backup records this one");
            }
            if (!differences.isEmpty())
                ++result.differing;
            result.lines << differences;
            result.end.done << wanted.address;
        }
    });
    if (result.end.early()) {
        notReachedFrom(result.end, gear, i, [](const GearRecord &g) { return g.address; });
        if (result.underWay) {
            const GearRecord &cut = gear.at(i);
            result.notWritten = writtenCaptions(cut);
            for (const QString &done : std::as_const(result.written))
                result.notWritten.removeOne(done);
        }
    } else if (!result.lines.isEmpty())
        result.outcome = RunResult::Outcome::Differences;
    return result;
}

GearRecord InstallationOps::readGear(int address, Asked which, bool colour,
                                     std::optional<int> deviceType)
{
    GearRecord record;
    record.address = address;
    readStoredSettings(m_session, dali::ShortAddress{address}, which, record, deviceType);
    if (!colour)
        return record;
    // Gear of another device type cost no frame here when the device type was just read; a
    // read of what a restore wrote asks for it first.
    const bool typeRead = which != Asked::Written;
    if (typeRead && record.deviceType < 0)
        return record;
    const TcReading reading = ColourTemperature(m_session).read(
        address, ColourTemperature::Limits,
        typeRead ? std::optional<int>(record.deviceType) : std::nullopt);
    switch (reading.status) {
    case TcReading::Status::Capable:
        record.colour =
            ColourLimits{reading.limits.warmestKelvin(), reading.limits.coolestKelvin()};
        break;
    case TcReading::Status::NotCapable:
        break;
    case TcReading::Status::Absent:
    case TcReading::Status::Failed:
    case TcReading::Status::PortFailure: // not on a session: the run has ended
        record.colour = ColourLimits{ReplyNone, ReplyNone};
        break;
    }
    return record;
}

void InstallationOps::readIdentityInto(GearRecord &record)
{
    // On the run's own session: a stop takes effect between two locations as between any two
    // frames. What the file keeps: the GTIN and the identification number, nothing else (the
    // device type is among the settings already).
    IdentityRead what;
    what.types = false;
    what.versions = false;
    const GearIdentity identity = readIdentity(m_session, record.address, what);
    // Only what came whole: a number with a byte missing is no one's.
    record.gtin = identity.gtin;
    record.identificationNumber = identity.identificationNumber;
    record.gtinUnknown = identity.gtinUnknown;
    record.identificationNumberUnknown = identity.identificationNumberUnknown;
}

void InstallationOps::readEnergyInto(GearRecord &record)
{
    constexpr int Led = 6;
    constexpr int Colour = 8;
    constexpr int SeveralTypes = 255;
    const int type = record.deviceType;
    if (type != Led && type != Colour && type != SeveralTypes)
        return;
    record.energyKwh = dali::readEnergy(m_session, record.address).kilowattHours;
}

void InstallationOps::writeGear(const GearRecord &record, QStringList *written)
{
    writeStoredSettings(m_session, dali::ShortAddress{record.address}, record, written);
    if (!record.colour)
        return;
    // The limits of now decide the order of the two. A ballast that is not a colour
    // temperature ballast gets nothing; the read-back says so.
    ColourTemperature colour(m_session);
    const TcReading now = colour.read(record.address, ColourTemperature::Limits);
    if (now.status != TcReading::Status::Capable)
        return; // nothing sent: the limits are not among what was written
    colour.storeLimits(record.address, mirekOfKelvin(record.colour->warmestKelvin),
                       mirekOfKelvin(record.colour->coolestKelvin), now.limits);
    if (written)
        *written << colourLimitsCaption();
}

QString captionRanges(const QStringList &captions)
{
    // "Scene 3" -> ("Scene", 3); anything else stands alone.
    const auto split = [](const QString &caption) -> std::pair<QString, int> {
        const qsizetype blank = caption.lastIndexOf(QLatin1Char(' '));
        bool ok = false;
        const int n = blank > 0 ? caption.mid(blank + 1).toInt(&ok) : 0;
        return ok ? std::pair{caption.left(blank), n} : std::pair{caption, -1};
    };
    QStringList out;
    for (qsizetype i = 0; i < captions.size();) {
        const auto [kind, first] = split(captions.at(i));
        qsizetype j = i + 1;
        while (first >= 0 && j < captions.size() &&
               split(captions.at(j)) == std::pair{kind, first + int(j - i)})
            ++j;
        out << (j - i > 1 ? QStringLiteral("%1 %2-%3").arg(kind).arg(first).arg(first + j - i - 1)
                          : captions.at(i));
        i = j;
    }
    return out.join(QStringLiteral(", "));
}

QString underWayText(const RunResult &result)
{
    if (!result.underWay)
        return {};
    const QString none = QStringLiteral("nothing");
    return QStringLiteral("address %1: written %2; not written: %3")
        .arg(*result.underWay)
        .arg(result.written.isEmpty() ? none : captionRanges(result.written),
             result.notWritten.isEmpty() ? none : captionRanges(result.notWritten));
}

QString colourLimitsCaption()
{
    return QStringLiteral("Colour Limits");
}

QStringList writtenCaptions(const GearRecord &record)
{
    QStringList captions;
    for (const UploadStep &step : UploadSteps)
        captions << (step.kind == UploadStep::Store ? settingCaption(step.setting)
                                                    : groupCaption(step.group));
    if (record.colour)
        captions << colourLimitsCaption();
    return captions;
}

} // namespace lumenor::inst
