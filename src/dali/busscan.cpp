/*
 * Sorts the short addresses into absent, present and garbled, and gathers what each present
 * ballast reports into one result. Two paths lead out of a scan early: the session's own calls
 * throw from inside a step, while readBallast asks the bridge directly and only sets m_portFailed,
 * which run then turns into the session's end. A ballast's missing answers do not stop the scan;
 * they leave values empty and add lines to the problems.
 */
#include "busscan.h"

#include "colourtemperature.h"
#include "commands.h"
#include "frames.h"

namespace lumenor {

namespace {
// QUERY STATUS: bit 1 is "lamp failure".
constexpr int StatusLampFailureBit = 0x02;
} // namespace

// Bit g becomes number g + 1, so 0x0005 gives 1 and 3. The list is empty both for a ballast in no
// group and for one whose groups are unknown; only the groups field tells them apart.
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
    // The result lives outside the lambda, so what was gathered before an early end is still
    // returned.
    result.end.how = m_session.run([&] {
        for (int address = 0; address < dali::ShortAddresses; ++address) {
            switch (m_session.presence(address)) {
            case Presence::Garbled:
                result.garbled << address;
                result.problems << QStringLiteral("short %1: only invalid replies to %2")
                                       .arg(address)
                                       .arg(dali::commandName(dali::QueryControlGear));
                break;
            case Presence::Present: {
                ScannedBallast ballast;
                ballast.address = address;
                if (details == Details::Read)
                    ballast = readBallast(address, &result.problems);
                // Checked before the ballast is added, so one cut short by a port failure is
                // neither listed, counted as done nor sent to the listener.
                if (m_portFailed)
                    m_session.end(RunEnd::How::PortFailure);
                result.ballasts << ballast;
                result.end.done << address;
                if (listener)
                    listener->ballastScanned(ballast);
                break;
            }
            case Presence::Absent:
                break;
            }
            // Set only once an address is finished: a run that ends during address 5 leaves 5, for
            // addresses 0 to 4.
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

ScannedBallast BusScan::readBallast(int address, QStringList *problems)
{
    ScannedBallast ballast;
    ballast.address = address;
    m_portFailed = false;
    const dali::ShortAddress ballastAddress{address};
    // A ballast that has just answered must give a byte: a lost answer is asked again.
    const auto ask = [&](int query) -> std::optional<int> {
        // After a port failure the remaining queries return empty without sending a frame.
        if (m_portFailed)
            return std::nullopt;
        const qint16 answer = m_session.bridge().send(dali::command(ballastAddress, query));
        if (answer >= 0)
            return answer;
        if (answer == PortFailure) {
            m_portFailed = true;
            return std::nullopt;
        }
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
    // The groups bytes are joined by their first group: 0x05 from group 0 and 0x01 from group 8
    // give 0x0105. One lost byte empties the whole, and it stays empty even if a later byte
    // arrives.
    for (const SettingRow *row : ScanRows) {
        const std::optional<int> answer = ask(row->query);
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
    // An unanswered device type skips the colour queries; a known one is passed on, which spares
    // asking it again.
    if (!m_portFailed && ballast.deviceType &&
        (*ballast.deviceType == dali::ColourControl || *ballast.deviceType == dali::Mask)) {
        const TcReading tc =
            ColourTemperature(m_session.bridge())
                .read(address, ColourTemperature::Actual | ColourTemperature::Limits,
                      ballast.deviceType);
        switch (tc.status) {
        case TcReading::Status::Capable:
            ballast.colour =
                ScannedColour{tc.tcKelvin(), tc.limits.warmestKelvin(), tc.limits.coolestKelvin(),
                              tc.limits.warmestMirek, tc.limits.coolestMirek};
            break;
        case TcReading::Status::PortFailure:
            m_portFailed = true;
            break;
        // The colour stays unset, but the rest of the ballast's details are kept.
        case TcReading::Status::Failed:
            if (problems)
                *problems << tc.problem;
            break;
        case TcReading::Status::NotCapable:
        case TcReading::Status::Absent:
            break;
        }
    }
    return ballast;
}

} // namespace lumenor
