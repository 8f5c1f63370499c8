#pragma once
// The bridge: turns the PC's three-byte frames into DALI forward frames and DALI answers into
// reply bytes. Pure logic: bytes come in with their arrival time and the replies go out as a
// schedule, so the framing and the reply timing can be tested without a serial line.

#include "bus.h"
#include "records.h"
#include "timing.h"

#include <QByteArray>
#include <QVector>
#include <optional>
#include <random>

namespace lumenor::sim {

// Bridge commands (byte 1 of a frame).
inline constexpr quint8 BridgeStatus = 1;
inline constexpr quint8 BridgeSendOnce = 16;
inline constexpr quint8 BridgeSendTwice = 17;
inline constexpr quint8 BridgeQuery = 18;

// Reply bytes.
inline constexpr quint8 StatusNormal = 0;
inline constexpr quint8 StatusOverload = 4;
inline constexpr quint8 MarkerAnswer = 255;
inline constexpr quint8 MarkerNoAnswer = 0;
inline constexpr quint8 MarkerCollision = 0x01;

// What can go wrong with the bridge, switched on for tests of the PC side.
struct BridgeFaults
{
    bool silent = false;                   // takes frames, does nothing, never answers
    double invalidMarkerProbability = 0.0; // query reply is one byte that is neither 0 nor 255
    bool lateAnswers = false;              // replies come LateAnswerDelay after they are due
    int markerGapMs = 0;                   // 0: marker and answer byte in one write
    bool overload = false;                 // status byte reports the bus overloaded
};

// Bytes to write to the PC at a bus time.
struct Transmission
{
    BusTime at{};
    QByteArray bytes;
};

// What one call changed: frames finished or dropped, bus traffic, replies to schedule.
struct BridgeStep
{
    QVector<FrameRecord> frames;
    QVector<BusRecord> bus;
    QVector<Transmission> replies;
};

class Bridge
{
public:
    explicit Bridge(Bus &bus, double timeScale = 1.0, quint32 seed = 1);

    // One byte from the PC, arrived at bus time `at`. Times must not go backwards.
    BridgeStep receive(quint8 byte, BusTime at);
    // Drops a partial frame whose gap has run out by `at`; receive() does the same on the next
    // byte, this only lets the record show it without waiting for that byte.
    BridgeStep expire(BusTime at);
    // When expire() would next drop something.
    std::optional<BusTime> partialFrameDeadline() const;

    BridgeFaults faults() const { return m_faults; }
    void setFaults(const BridgeFaults &faults) { m_faults = faults; }

private:
    struct OnBus
    {
        Delivery delivery;
        BusTime end;
    };

    void dropPartial(BridgeStep *step, BusTime at);
    QString carryOut(quint8 command, quint8 first, quint8 second, BusTime at, BridgeStep *step);
    OnBus putOnBus(quint8 first, quint8 second, BusTime earliest, BridgeStep *step);
    void reply(QByteArray bytes, BusTime at, BridgeStep *step);
    BusTime scaledTime(BusTime nominal) const { return scaled(nominal, m_timeScale); }

    Bus &m_bus;
    double m_timeScale;
    std::mt19937 m_random;
    BridgeFaults m_faults;
    QByteArray m_partial;
    QVector<BusTime> m_partialTimes;
    BusTime m_busFreeAt{0};
};

// Milliseconds of a bus time, as the records keep them.
inline qint64 toMs(BusTime t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
}

} // namespace lumenor::sim
