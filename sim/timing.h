#pragma once
// Bus time and the timing of a 1200 bit/s DALI bus as a bridge sees it.
//
// The gear logic never reads a clock: every call gets the bus time as a parameter, so the gear
// can be driven with synthetic times in tests and by the steady clock in the running simulator.

#include <chrono>

namespace lumenor::sim {

// Time since the simulator started (the steady clock's origin is taken in Simulator::start()).
using BusTime = std::chrono::microseconds;

// Te, half a bit at 1200 bit/s, is 416.7 us; a forward frame is 19 bits of 2 Te, a backward
// frame 11 bits.
inline constexpr std::chrono::microseconds ForwardFrameDuration{15833};
inline constexpr std::chrono::microseconds BackwardFrameDuration{9167};
// A backward frame starts 7 to 22 Te after the forward frame ends.
inline constexpr std::chrono::microseconds AnswerDelayMin{2917};
inline constexpr std::chrono::microseconds AnswerDelayMax{9167};
// Two frames on the bus must be at least 22 Te apart.
inline constexpr std::chrono::microseconds SettlingTime{9167};
// The bridge's own turnaround for the status byte, which never touches the bus.
inline constexpr std::chrono::microseconds StatusReplyDelay{1000};

// Send-twice commands: the second frame must follow within this window with nothing between.
inline constexpr std::chrono::milliseconds ConfigRepeatWindow{100};
// How long INITIALISE keeps the commissioning commands enabled.
inline constexpr std::chrono::minutes InitialisePeriod{15};
// UP and DOWN run the fade rate for this long.
inline constexpr std::chrono::milliseconds UpDownDuration{200};

// These come from the PC side and are real time, never scaled: a pause this long inside a
// frame means a byte was lost, and an answer this late has missed the PC's reply wait.
inline constexpr std::chrono::milliseconds FrameGapTimeout{100};
inline constexpr std::chrono::milliseconds LateAnswerDelay{2500};

// Beyond this the two copies of a send-twice command could not stay within 100 ms.
inline constexpr double MaxTimeScale = 3.0;

// Emergency units' time may run this much faster than the bus: a year in under 10 hours.
inline constexpr double MaxEmergencySpeed = 1000.0;

// Scales a bus duration by the simulator's time-scale (0 = as fast as possible).
constexpr BusTime scaled(BusTime duration, double timeScale)
{
    return BusTime{static_cast<BusTime::rep>(static_cast<double>(duration.count()) * timeScale)};
}

} // namespace lumenor::sim
