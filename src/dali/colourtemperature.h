#pragma once
// Colour temperature (Tc) of colour control gear (device type 8): kelvin for the operator,
// mirek (1 000 000 / K, rounded) on the bus, 16 bits in DTR1:DTR0.
//
//   read: QUERY DEVICE TYPE 8 (or MASK: several types) -> QUERY COLOUR TYPE FEATURES, bit 1
//         "Tc capable" -> for each value: DTR0 = selector, QUERY COLOUR VALUE answers the high
//         byte and leaves the low byte in DTR0 -> QUERY CONTENT DTR reads it
//   set:  DTR0 = low byte, DTR1 = high byte -> SET TEMPORARY COLOUR TEMPERATURE Tc -> ACTIVATE
//   limits: DTR0, DTR1 = the value, DTR2 = which limit -> STORE COLOUR TEMPERATURE Tc LIMIT
//         (twice), warmest and coolest in the order that never crosses one with the other
//
// The colour commands are rows of the command table that need device type 8: the link sends
// ENABLE DEVICE TYPE 8 right before each, so nothing here does.

#include "address.h"
#include "bridge/bridgelink.h"
#include "bussession.h"

#include <QString>
#include <optional>

namespace lumenor {

inline constexpr int MirekUnknown = 0xFFFF; // a colour value the gear does not know

// Both rounded to the nearest whole number; 0 for an argument of 0 or less.
int mirekOfKelvin(long long kelvin);
int kelvinOfMirek(int mirek);

// The limits as the gear hold them. Warm is the high mirek end.
struct TcLimits
{
    int warmestMirek = 0;
    int coolestMirek = 0;
    int physicalWarmestMirek = 0; // 0 when not read
    int physicalCoolestMirek = 0;

    int warmestKelvin() const { return kelvinOfMirek(warmestMirek); }
    int coolestKelvin() const { return kelvinOfMirek(coolestMirek); }
    int physicalWarmestKelvin() const { return kelvinOfMirek(physicalWarmestMirek); }
    int physicalCoolestKelvin() const { return kelvinOfMirek(physicalCoolestMirek); }
    // Whether the gear take this colour temperature as it is: within the limits both as the
    // texts show them (kelvin) and as the gear hold them (mirek).
    bool accepts(long long kelvin) const;
};

struct TcReading
{
    enum class Status
    {
        Capable,
        NotCapable,  // another device type, or colour control without Tc
        Absent,      // no answer to QUERY DEVICE TYPE
        Failed,      // a colour query went unanswered: `problem` says which
        PortFailure, // the port was gone
    };
    Status status = Status::Failed;
    std::optional<int> tcMirek; // the actual Tc; empty when not read or not known to the gear
    TcLimits limits;
    QString problem;

    std::optional<int> tcKelvin() const
    {
        return tcMirek ? std::optional<int>(kelvinOfMirek(*tcMirek)) : std::nullopt;
    }
};

class ColourTemperature
{
public:
    // What read() asks besides the capability.
    enum Values
    {
        Actual = 1,         // the actual Tc
        Limits = 2,         // warmest and coolest
        PhysicalLimits = 4, // physical warmest and coolest
    };

    // A single operation (the window's colour, a gateway command, lumenorctl send): results
    // come back as codes, PortFailure included.
    explicit ColourTemperature(BridgeLink &bridge) : m_bridge(bridge) {}
    // A step of a job: every frame through the session, whose stop check and port failure
    // end the run between two frames.
    explicit ColourTemperature(BusSession &session)
        : m_bridge(session.bridge()), m_session(&session)
    {
    }

    // `deviceType` when the caller has read it already (the scan).
    TcReading read(int address, int values, std::optional<int> deviceType = std::nullopt);
    // The colour temperature to one ballast, a group or all; PortFailure when the port was
    // gone, else ReplyNotExpected. The gear keep it within their own limits.
    qint16 set(const dali::Address &to, int mirek);

    // The warmest and coolest limits of one ballast, whose limits are `now`: PortFailure when
    // the port was gone, else ReplyNotExpected. The gear keep each limit on its side of the
    // other and within the physical ones.
    qint16 storeLimits(int address, int warmestMirek, int coolestMirek, const TcLimits &now);

    // One colour value by its selector: 0-0xFFFF, or the negative result of the failed query.
    int value(int address, int selector);

private:
    qint16 send(const DaliFrame &frame)
    {
        return m_session ? m_session->send(frame) : m_bridge.send(frame);
    }

    BridgeLink &m_bridge;
    BusSession *m_session = nullptr;
};

// "6800 K is outside the colour temperature limits of short address 4 (2700-6500 K)".
QString tcOutsideLimitsText(long long kelvin, int address, const TcLimits &limits);
// "short address 5 is not a colour temperature (Tc) ballast".
QString notTcCapableText(int address);

} // namespace lumenor
