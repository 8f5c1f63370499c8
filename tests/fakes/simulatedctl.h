#pragma once
// lumenorctl run in-process on the simulated bridge and the fake clock: the program's own run
// (ctl::runProgram, the same words, exit status and output) on the fake serial port, so a
// table of runs costs no real time and no pseudo-terminal. Each run is a fresh program: a
// link of its own, the port opened anew, the clock going on from where the last run ended.

#include "ctl/program.h"
#include "simulatedbridge.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <optional>

namespace lumenor::fakes {

struct CtlRun
{
    int exitCode = -1;
    QString out;
    QString err;
    qint64 ms = 0; // on the fake clock
};

class SimulatedCtl
{
public:
    // `emergencySpeed`: emergency units' own time runs this many times faster than the clock.
    explicit SimulatedCtl(const sim::Installation &installation, quint32 seed = 1,
                          double emergencySpeed = 1.0)
        : m_installation(installation), m_seed(seed), m_emergencySpeed(emergencySpeed)
    {
        pump.onEvents = [this] {
            pullPlugIfDue();
            if (onEvents)
                onEvents();
        };
        plugIn();
    }

    // The words after "lumenorctl --port DEVICE".
    CtlRun run(const QStringList &arguments, bool withPort = true)
    {
        CtlRun r;
        ctl::Outside outside;
        outside.port = [this](const QString &) -> SerialPortObject & { return port; };
        outside.clock = &clock;
        outside.pump = &pump;
        outside.out = [&r](const QString &text) { r.out += text; };
        outside.err = [&r](const QString &text) { r.err += text; };
        outside.defaultDevice = [this] { return device(); };
        outside.simulator = [&r](int *status) {
            r.err += QStringLiteral("lumenorctl: --simulate: not in this test\n");
            *status = 1;
            return std::optional<QString>();
        };
        outside.stopRequested = stopRequested;
        stopNow = nullptr;
        outside.watchStop = [this](const std::function<void()> &now) { stopNow = now; };
        const qint64 began = clock.ms();
        const QStringList words =
            withPort ? QStringList{QStringLiteral("--port"), device()} + arguments : arguments;
        r.exitCode = ctl::runProgram(words, outside);
        r.ms = clock.ms() - began;
        // The program ends: whatever it left open closes with it.
        if (port.PortOpen())
            port.setPortOpen(false);
        return r;
    }

    // A run on a bridge with these faults, every answer late for the first lateMs of it (none
    // when 0) and timely afterwards; the faults stay set after it.
    CtlRun runWithLateSpell(const sim::BridgeFaults &faults, const QStringList &arguments,
                            int lateMs)
    {
        bridge().setFaults(faults);
        if (lateMs <= 0)
            return run(arguments);
        sim::BridgeFaults late = faults;
        late.lateAnswers = true;
        bridge().setFaults(late);
        const qint64 timelyAt = clock.ms() + lateMs;
        onEvents = [this, faults, timelyAt] {
            if (clock.ms() >= timelyAt)
                bridge().setFaults(faults);
        };
        const CtlRun r = run(arguments);
        onEvents = nullptr;
        bridge().setFaults(faults);
        return r;
    }

    QString device() const { return port.device(); }
    SimulatedBridge &bridge() { return *m_bridge; }

    // After n more complete frames, a moment after the last one's reply went out, the adapter
    // is pulled: the port closes under the program and the device is gone.
    void unplugAfterFrames(int n)
    {
        m_unplugAfter = n;
        m_pullAtMs = -1;
        m_framesAtArm = int(m_bridge->frames.size());
    }
    bool isUnplugged() const { return m_unpluggedAtMs >= 0; }
    qint64 unpluggedAtMs() const { return m_unpluggedAtMs; }
    // The adapter back under the same name, its bus as it was at the start.
    void plugIn()
    {
        port.deviceMissing = false;
        m_unplugAfter = -1;
        m_unpluggedAtMs = -1;
        m_pullAtMs = -1;
        m_bridge.emplace(port, clock, m_installation, m_seed, m_emergencySpeed);
    }

    FakeClock clock;
    FakeSerialPort port{clock};
    FakeEventPump pump{clock, &port};
    std::function<bool()> stopRequested;
    // What a second stop signal would call on the event loop, as the run handed it over (the
    // jobs); empty otherwise.
    std::function<void()> stopNow;
    // Runs at every pass of the event pump, where a test changes the bridge's faults.
    std::function<void()> onEvents;

private:
    void pullPlugIfDue()
    {
        if (m_unplugAfter < 0 || isUnplugged())
            return;
        if (m_pullAtMs < 0) {
            int complete = 0;
            for (qsizetype i = m_framesAtArm; i < m_bridge->frames.size(); ++i)
                complete += m_bridge->frames[i].complete ? 1 : 0;
            if (complete < m_unplugAfter)
                return;
            // The last frame's reply goes out, and the plug goes a moment later.
            const qint64 next = port.nextDeliveryMs();
            m_pullAtMs = std::max(clock.ms(), next) + UnplugSettleMs;
        }
        if (clock.ms() < m_pullAtMs)
            return;
        port.loseDevice();
        m_unpluggedAtMs = clock.ms();
    }

    static constexpr qint64 UnplugSettleMs = 20;
    sim::Installation m_installation;
    quint32 m_seed;
    double m_emergencySpeed;
    std::optional<SimulatedBridge> m_bridge;
    int m_unplugAfter = -1;
    int m_framesAtArm = 0;
    qint64 m_unpluggedAtMs = -1;
    qint64 m_pullAtMs = -1;
};

} // namespace lumenor::fakes
