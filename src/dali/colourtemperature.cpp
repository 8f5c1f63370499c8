#include "colourtemperature.h"

#include "commands.h"
#include "frames.h"

#include <cmath>
#include <utility>

namespace lumenor {

namespace {
// QUERY COLOUR TYPE FEATURES: bit 1 says the gear set a colour temperature.
constexpr int FeatureTcCapable = 0x02;
// QUERY COLOUR VALUE selectors (DTR0).
constexpr int SelectTc = 2;
constexpr int SelectCoolest = 128;
constexpr int SelectPhysicalCoolest = 129;
constexpr int SelectWarmest = 130;
constexpr int SelectPhysicalWarmest = 131;
// STORE COLOUR TEMPERATURE Tc LIMIT: DTR2 names the limit.
constexpr int LimitCoolest = 0;
constexpr int LimitWarmest = 1;

int rounded(double value)
{
    return value >= 0x7FFFFFFF ? 0x7FFFFFFF : int(std::lround(value));
}
} // namespace

int mirekOfKelvin(long long kelvin)
{
    return kelvin <= 0 ? 0 : rounded(1'000'000.0 / double(kelvin));
}

int kelvinOfMirek(int mirek)
{
    return mirek <= 0 ? 0 : rounded(1'000'000.0 / double(mirek));
}

bool TcLimits::accepts(long long kelvin) const
{
    // As the operator reads the limits (in kelvin, as every text shows them), and as the gear
    // hold them (in mirek): 2999 K is 333 mirek, the gear's 3003 K, yet outside "3003-5988 K".
    const int mirek = mirekOfKelvin(kelvin);
    return kelvin >= warmestKelvin() && kelvin <= coolestKelvin() && mirek >= coolestMirek &&
           mirek <= warmestMirek;
}

int ColourTemperature::value(int address, int selector)
{
    const dali::ShortAddress ballast{address};
    qint16 high = ReplyNone;
    // Each attempt loads the selector afresh: an answer that got lost may still have moved
    // the low byte into DTR0, and that would be the selector of the next attempt.
    for (int attempt = 0; attempt < QueryAttempts; ++attempt) {
        if (send(dali::special(dali::DataTransferRegister, selector)) == PortFailure)
            return PortFailure;
        high = send(dali::command(ballast, dali::QueryColourValue));
        if (high == PortFailure)
            return PortFailure;
        if (high >= 0)
            break;
    }
    if (high < 0)
        return high;
    const qint16 low = send(dali::command(ballast, dali::QueryContentDtr));
    if (low < 0)
        return low;
    return (high << 8) | low;
}

TcReading ColourTemperature::read(int address, int values, std::optional<int> deviceType)
{
    TcReading reading;
    const dali::ShortAddress ballast{address};
    const auto failed = [&](qint16 result, dali::CommandId command) {
        reading.status =
            result == PortFailure ? TcReading::Status::PortFailure : TcReading::Status::Failed;
        reading.problem = QStringLiteral("short %1: %2 to %3")
                              .arg(address)
                              .arg(result == ReplyInvalid ? QStringLiteral("invalid reply")
                                                          : QStringLiteral("no answer"))
                              .arg(dali::commandName(command));
        return reading;
    };

    if (!deviceType) {
        const qint16 type = send(dali::command(ballast, dali::QueryDeviceType));
        if (type == ReplyNone) {
            reading.status = TcReading::Status::Absent;
            return reading;
        }
        if (type < 0)
            return failed(type, dali::QueryDeviceType);
        deviceType = type;
    }
    const bool severalTypes = *deviceType == dali::Mask;
    if (*deviceType != dali::ColourControl && !severalTypes) {
        reading.status = TcReading::Status::NotCapable;
        return reading;
    }
    // Gear of several types that may have no colour control answer nothing clean: asked once,
    // again only on a garbled reply.
    const DaliFrame featuresFrame = dali::command(ballast, dali::QueryColourTypeFeatures);
    const qint16 features =
        send(severalTypes ? featuresFrame.retried(QueryRetries::OnInvalid) : featuresFrame);
    // Gear of several types without colour control stay silent after ENABLE DEVICE TYPE 8.
    if (features == ReplyNone && severalTypes) {
        reading.status = TcReading::Status::NotCapable;
        return reading;
    }
    if (features < 0)
        return failed(features, dali::QueryColourTypeFeatures);
    if (!(features & FeatureTcCapable)) {
        reading.status = TcReading::Status::NotCapable;
        return reading;
    }

    const auto ask = [&](int selector, int *into) {
        const int v = value(address, selector);
        if (v < 0) {
            failed(qint16(v), dali::QueryColourValue);
            return false;
        }
        *into = v;
        return true;
    };
    if (values & Limits) {
        if (!ask(SelectWarmest, &reading.limits.warmestMirek) ||
            !ask(SelectCoolest, &reading.limits.coolestMirek))
            return reading;
        if (reading.limits.warmestMirek == MirekUnknown ||
            reading.limits.coolestMirek == MirekUnknown) {
            reading.status = TcReading::Status::Failed;
            reading.problem =
                QStringLiteral("short %1: the colour temperature limits are not known")
                    .arg(address);
            return reading;
        }
    }
    if (values & PhysicalLimits) {
        if (!ask(SelectPhysicalWarmest, &reading.limits.physicalWarmestMirek) ||
            !ask(SelectPhysicalCoolest, &reading.limits.physicalCoolestMirek))
            return reading;
    }
    if (values & Actual) {
        int tc = MirekUnknown;
        if (!ask(SelectTc, &tc))
            return reading;
        if (tc != MirekUnknown && tc != 0)
            reading.tcMirek = tc;
    }
    reading.status = TcReading::Status::Capable;
    return reading;
}

qint16 ColourTemperature::set(const dali::Address &to, int mirek)
{
    // The data registers reach every gear; ENABLE DEVICE TYPE 8 comes with each colour
    // command, after them, as any frame in between would end it.
    for (const DaliFrame &frame : {dali::special(dali::DataTransferRegister, mirek & 0xFF),
                                   dali::special(dali::DataTransferRegister1, (mirek >> 8) & 0xFF),
                                   dali::command(to, dali::SetTemporaryColourTemperature),
                                   dali::command(to, dali::Activate)}) {
        if (send(frame) == PortFailure)
            return PortFailure;
    }
    return ReplyNotExpected;
}

qint16 ColourTemperature::storeLimits(int address, int warmestMirek, int coolestMirek,
                                      const TcLimits &now)
{
    const dali::ShortAddress ballast{address};
    const auto store = [&](int which, int mirek) {
        for (const DaliFrame &frame :
             {dali::special(dali::DataTransferRegister, mirek & 0xFF),
              dali::special(dali::DataTransferRegister1, (mirek >> 8) & 0xFF),
              dali::special(dali::DataTransferRegister2, which),
              dali::command(ballast, dali::StoreColourTemperatureLimit)}) {
            if (send(frame) == PortFailure)
                return false;
        }
        return true;
    };
    // The gear clamp a new limit to the other one as it stands: a warmest limit cooler than
    // the coolest limit of now would be stored as that coolest limit. Whichever limit stays on
    // its side of the other as it stands goes first; the second then meets the first's new
    // value, which the two of them agree with.
    const bool warmestFirst = warmestMirek >= now.coolestMirek;
    const std::pair<int, int> first = warmestFirst ? std::pair{LimitWarmest, warmestMirek}
                                                   : std::pair{LimitCoolest, coolestMirek};
    const std::pair<int, int> second = warmestFirst ? std::pair{LimitCoolest, coolestMirek}
                                                    : std::pair{LimitWarmest, warmestMirek};
    if (!store(first.first, first.second) || !store(second.first, second.second))
        return PortFailure;
    return ReplyNotExpected;
}

QString tcOutsideLimitsText(long long kelvin, int address, const TcLimits &limits)
{
    return QStringLiteral("%1 K is outside the colour temperature limits of short address %2 "
                          "(%3-%4 K)")
        .arg(kelvin)
        .arg(address)
        .arg(limits.warmestKelvin())
        .arg(limits.coolestKelvin());
}

QString notTcCapableText(int address)
{
    return QStringLiteral("short address %1 is not a colour temperature (Tc) ballast").arg(address);
}

} // namespace lumenor
