#pragma once
// RequestWord: the pending requests, one bit each. Clicks only set bits; the dispatcher serves
// one bit per tick, always the first pending one in a fixed order that has nothing to do with
// the order of the clicks.

#include <QtGlobal>
#include <array>

namespace lumenor {

inline constexpr quint16 ReqArcPower = 0x0001;
inline constexpr quint16 ReqTurnOff = 0x0002;
inline constexpr quint16 ReqFadeTime = 0x0004;
inline constexpr quint16 ReqDownload = 0x0008;
inline constexpr quint16 ReqTurnOn = 0x0020;
inline constexpr quint16 ReqDirectCommand = 0x0080;
inline constexpr quint16 ReqUpload = 0x0100;
inline constexpr quint16 ReqGotoScene = 0x0200;
// The Colour Temperature window: a read of the target's limits and actual Tc, or a Tc to send.
inline constexpr quint16 ReqColourTemperature = 0x2000;
// The jobs of the later windows (the bus scan; commissioning: an address search, a
// re-addressing of all gear or an identify; backup, restore or verify of the installation),
// served after every request above; which job goes first is the job operation's order.
inline constexpr quint16 ReqJob = 0x0400;

// The long runs last: every quicker request pending goes first.
inline constexpr std::array<quint16, 10> DispatchOrder{
    ReqArcPower,      ReqTurnOff, ReqFadeTime,  ReqDownload,          ReqTurnOn,
    ReqDirectCommand, ReqUpload,  ReqGotoScene, ReqColourTemperature, ReqJob,
};

// The bit a tick serves, or 0 when none is pending (an idle tick).
constexpr quint16 firstPendingRequest(quint16 word)
{
    for (quint16 bit : DispatchOrder)
        if (word & bit)
            return bit;
    return 0;
}

} // namespace lumenor
