#pragma once
// The simulated bridge and DALI bus at the far end of the fake serial port, on the fake clock.
// The bytes the transaction writes reach the simulator's bridge with the fake clock's times,
// and its replies come back when the simulator says they are due, so a commissioning run of
// hundreds of frames takes no real time and the simulator still judges every frame.

#include "fakes.h"
#include "sim/bridge.h"
#include "sim/bus.h"

#include <QVector>
#include <memory>

namespace lumenor::fakes {

class SimulatedBridge
{
public:
    // `emergencySpeed`: emergency units' own time runs this many times faster than the clock.
    SimulatedBridge(FakeSerialPort &port, FakeClock &clock, const sim::Installation &installation,
                    quint32 seed = 1, double emergencySpeed = 1.0)
        : m_clock(clock), m_origin(clock.ms()), m_bus(installation, 1.0, seed, emergencySpeed),
          m_bridge(m_bus, 1.0, seed)
    {
        port.respond = [this, &port](const QByteArray &) {
            QList<Delivery> out;
            const auto &w = port.written;
            for (qsizetype i = w.size() - 3; i < w.size(); ++i) {
                const sim::BridgeStep step = m_bridge.receive(w[i].byte, busTime(w[i].atMs));
                frames += step.frames;
                bus += step.bus;
                for (const sim::Transmission &t : step.replies) {
                    const qint64 dueMs = m_origin + (t.at.count() + 999) / 1000;
                    out.append(Delivery{int(std::max<qint64>(0, dueMs - m_clock.ms())), t.bytes});
                }
            }
            return out;
        };
    }

    QVector<sim::GearState> allGear() const { return m_bus.allGear(busTime(m_clock.ms())); }
    void setFaults(const sim::BridgeFaults &faults) { m_bridge.setFaults(faults); }
    // Every ballast hears its frames and acts on them, but none answers.
    void setGearSilent(bool silent) { m_bus.setGearSilent(silent); }
    void setLampFailure(int shortAddress, bool failed)
    {
        m_bus.setLampFailure(shortAddress, failed);
    }

    // The frames the PC wrote and the forward frames that went on the bus, in order.
    QVector<sim::FrameRecord> frames;
    QVector<sim::BusRecord> bus;

private:
    sim::BusTime busTime(qint64 ms) const { return sim::BusTime{(ms - m_origin) * 1000}; }

    FakeClock &m_clock;
    qint64 m_origin;
    sim::Bus m_bus;
    sim::Bridge m_bridge;
};

// A frame whose DALI first byte is a special command (0xA1-0xCB, odd).
inline bool isSpecialCommandFrame(const sim::FrameRecord &f)
{
    if (f.bytes.size() != 3)
        return false;
    const int first = quint8(f.bytes[1]);
    return first >= 0xA1 && first <= 0xCB && (first & 1);
}

} // namespace lumenor::fakes
