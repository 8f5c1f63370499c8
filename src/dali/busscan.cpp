/*
 * Walks the short addresses in order on one bus session and collects what answers there. Each
 * address first gets the presence question; its answer is the device type, which run() hands on to
 * readBallast() so that it is not asked twice. When details are wanted, readBallast() goes through
 * ScanRows, then the status, then the colour temperature where the types suggest it. A query that
 * fails costs only its own value and adds a line to the problems; the scan goes on.
 */
#include "busscan.h"

#include "colourtemperature.h"
#include "commands.h"
#include "frames.h"
#include "identity.h"

namespace lumenor {

namespace {
// QUERY STATUS: bit 1 is "lamp failure".
constexpr int StatusLampFailureBit = 0x02;
} // namespace

// Bit g becomes the operator's group g + 1: 0x0005 gives 1 and 3. The list is empty both for a
// ballast in no group and for one whose groups are unknown; only `groups` itself tells the two
// apart.
QVector<int> ScannedBallast::groupNumbers() const
{
    QVector<int> numbers;
    if (!groups)
        return numbers;
    for (int g = 0; g < dali::Groups; ++g)
        if (*groups & (1u << g))
            numbers << g + 1;
    return numbers;
}

BusScan::BusScan(BusSession &session) : m_session(session) {}

ScanResult BusScan::run(JobListener *listener, Details details)
{
    ScanResult result;
    // The lambda fills `result` by reference as it goes, so a run that ends part-way still returns
    // the ballasts found until then.
    result.end.how = m_session.run([&] {
        for (int address = 0; address < dali::ShortAddresses; ++address) {
            // QUERY DEVICE TYPE is the presence question: every gear answers it, and it is the
            // first thing the scan and the backup ask of a ballast.
            qint16 type = ReplyNone;
            switch (m_session.presence(
                dali::command(dali::ShortAddress{address}, dali::QueryDeviceType), &type)) {
            case Presence::Garbled:
                // Something replied here, but nothing readable: the address goes neither into
                // `ballasts` nor into `end.done`.
                result.garbled << address;
                result.problems << QStringLiteral("short %1: only invalid replies to %2")
                                       .arg(address)
                                       .arg(dali::commandName(dali::QueryDeviceType));
                break;
            case Presence::Present: {
                ScannedBallast ballast;
                ballast.address = address;
                ballast.deviceType = type;
                // Replaces the whole record, so readBallast() has to set the address again itself.
                if (details == Details::Read)
                    ballast = readBallast(address, &result.problems, type);
                result.ballasts << ballast;
                // Reached only once the ballast is read: a run that ends in the middle of its
                // queries leaves this address out of both lists.
                result.end.done << address;
                if (listener)
                    listener->ballastScanned(ballast);
                break;
            }
            case Presence::Absent:
                break;
            }
            // Counts addresses dealt with, present or not: a run that ends while address 10 is
            // being asked leaves 10 here.
            result.addressesDone = address + 1;
            if (listener)
                listener->progress({JobProgress::Phase::Scanning,
                                    result.addressesDone,
                                    dali::ShortAddresses,
                                    -1,
                                    {}});
        }
    });
    return result;
}

ScannedBallast BusScan::readBallast(int address, QStringList *problems,
                                    std::optional<int> deviceType)
{
    ScannedBallast ballast;
    ballast.address = address;
    const dali::ShortAddress ballastAddress{address};
    // A ballast that has just answered must give a byte: a lost answer is asked again.
    const auto ask = [&](dali::CommandId query) -> std::optional<int> {
        const qint16 answer = m_session.send(dali::command(ballastAddress, query));
        // Zero is a valid answer; only the negative codes mean that no byte came.
        if (answer >= 0)
            return answer;
        if (problems)
            *problems << QStringLiteral("short %1: %2 to %3")
                             .arg(address)
                             .arg(answer == ReplyInvalid ? QStringLiteral("invalid reply")
                                                         : QStringLiteral("no answer"))
                             .arg(dali::commandName(query));
        return std::nullopt;
    };
    // The groups bytes: both or nothing.
    std::optional<int> groups = 0;
    for (const SettingRow *row : ScanRows) {
        const bool known = deviceType && row->query == dali::QueryDeviceType;
        const std::optional<int> answer = known ? deviceType : ask(row->query);
        // Gear of several types list them right after QUERY DEVICE TYPE's MASK (the presence
        // question, when it was that).
        if (row->setting == Setting::DeviceType && answer) {
            ballast.deviceTypes =
                *answer == dali::Mask
                    ? nextDeviceTypes([&](const DaliFrame &frame) { return m_session.send(frame); },
                                      ballastAddress)
                    : QVector<int>{*answer};
        }
        // A row without a `scanned` member carries a groups byte, shifted to its place: 0x01 with
        // firstGroup 8 sets bit 8, group 9. Once one byte has failed, `groups` stays empty, so a
        // good byte after it cannot pass for the whole membership.
        if (row->scanned)
            ballast.*row->scanned = answer;
        else if (groups && answer)
            *groups |= *answer << row->firstGroup;
        else
            groups.reset();
    }
    if (groups)
        ballast.groups = quint16(*groups);
    if (const std::optional<int> status = ask(dali::QueryStatus))
        ballast.lampFailure = (*status & StatusLampFailureBit) != 0;
    // Colour temperature gear: device type 8 among the types, or several types not listed.
    const bool maybeColour = ballast.hasDeviceType(dali::ColourControl) ||
                             (ballast.deviceType == dali::Mask && ballast.deviceTypes.isEmpty());
    if (maybeColour) {
        const TcReading tc = ColourTemperature(m_session).read(
            address, ColourTemperature::Actual | ColourTemperature::Limits,
            ballast.hasDeviceType(dali::ColourControl) ? dali::ColourControl : dali::Mask);
        switch (tc.status) {
        case TcReading::Status::Capable:
            // Kelvin and mirek run in opposite directions: the warmest limit is the lowest kelvin
            // but the highest mirek (2700 K is about 370 mirek).
            ballast.colour =
                ScannedColour{tc.tcKelvin(), tc.limits.warmestKelvin(), tc.limits.coolestKelvin(),
                              tc.limits.warmestMirek, tc.limits.coolestMirek};
            break;
        case TcReading::Status::Failed:
            if (problems)
                *problems << tc.problem;
            break;
        // Gear without colour temperature is no problem to report: `colour` just stays unset.
        case TcReading::Status::NotCapable:
        case TcReading::Status::Absent:
        case TcReading::Status::PortFailure: // not on a session: the run has ended
            break;
        }
    }
    return ballast;
}

} // namespace lumenor
