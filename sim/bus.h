#pragma once
// The simulated DALI bus: every forward frame reaches every gear, and the backward frames of
// the gear that answer are combined the way the wire combines them.

#include "gear.h"
#include "installation.h"
#include "timing.h"

#include <QString>
#include <QVector>
#include <optional>
#include <random>
#include <vector>

namespace lumenor::sim {

struct BackwardFrame
{
    enum class Kind
    {
        None,      // no gear answered
        Answer,    // exactly one gear answered with value
        Collision, // several answered at once: the bits garble
    };
    Kind kind = Kind::None;
    quint8 value = 0;
    int answers = 0;
};

struct Delivery
{
    BackwardFrame reply;
    QString meaning; // "short 5: QUERY ACTUAL LEVEL -> 254"
};

class Bus
{
public:
    // `emergencySpeed`: emergency gear run their tests, battery and schedule this many times
    // faster than the bus time (at least 1); the bus timing itself stays as it is.
    explicit Bus(const Installation &installation, double timeScale = 1.0, quint32 seed = 1,
                 double emergencySpeed = 1.0);

    // One forward frame, ending at bus time `at`. Times must not go backwards.
    Delivery deliver(quint8 first, quint8 second, BusTime at);

    // The gear with this short address, seen at bus time `at`.
    std::optional<GearState> gear(int shortAddress, BusTime at) const;
    // Every gear, with or without a short address, in installation order.
    QVector<GearState> allGear(BusTime at) const;

    // The gear keep acting on commands but none of them puts a backward frame on the bus.
    void setGearSilent(bool silent) { m_gearSilent = silent; }
    bool gearSilent() const { return m_gearSilent; }
    // The lamp of the gear at this short address fails (or is replaced: false).
    void setLampFailure(int shortAddress, bool failed);

private:
    struct Frame
    {
        quint8 first;
        quint8 second;
        BusTime at;
    };

    // Send-twice bookkeeping: true when this frame completes a pair.
    bool completesPair(quint8 first, quint8 second, bool twice, BusTime at);
    BackwardFrame collect(const QVector<quint8> &answers) const;
    // ENABLE DEVICE TYPE holds for one command: any frame but the first copy of a send-twice
    // command ends it on every gear.
    void endEnables();

    std::vector<Gear> m_gear;
    std::mt19937 m_random;
    bool m_gearSilent = false;
    std::optional<Frame> m_waitingForRepeat;
    // The device type of the ENABLE DEVICE TYPE still in force: it picks the meaning of the
    // extension numbers 224-255, and so whether they count only when sent twice.
    int m_enabledDeviceType = -1;
};

} // namespace lumenor::sim
