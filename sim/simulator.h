#pragma once
// The simulated bridge and DALI bus, served on a pseudo-terminal by a thread of its own.
//
//   PC --serial--> [pty master] --bytes--> Bridge --forward frames--> Bus (up to 64 Gear)
//   PC <--serial-- [pty master] <--replies-- Bridge <--backward frames-- Bus
//
// The PC side opens slavePath() like any serial device. Everything here is thread-safe: the
// serving thread and the callers share the bus, the faults and the records under one mutex,
// and the record accessors return copies.

#include "bridge.h"
#include "bus.h"
#include "gear.h"
#include "installation.h"
#include "pty.h"
#include "records.h"
#include "timing.h"

#include <QString>
#include <QVector>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lumenor::sim {

struct Options
{
    double timeScale = 1.0; // bus timing and fades; 0 = as fast as possible, at most MaxTimeScale
    bool trace = false;     // every frame, reply byte and bus frame to stderr as it happens
    QString linkPath;       // if set, a symbolic link to the slave, removed on stop or unplug
    quint32 seed = 1;       // answer delays, invalid markers and random addresses
    // Emergency units' own time (tests, battery, schedule) runs this many times faster than
    // the bus, at least 1; the bus timing stays as timeScale says.
    double emergencySpeed = 1.0;
};

class Simulator
{
public:
    explicit Simulator(Installation installation = Installation::defaultInstallation(),
                       Options options = {});
    ~Simulator(); // stops
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Creates the pseudo-terminal (and the link) and starts the serving thread.
    bool start(QString *error = nullptr);
    // Stops the thread, closes the pseudo-terminal and removes the link. Safe to call twice.
    void stop();
    bool isRunning() const;   // started, not stopped and not unplugged
    bool isUnplugged() const; // unplugAfterFrames() has pulled the plug
    QString slavePath() const;

    // Faults; each may be changed at any time, before or after start().
    void setSilent(bool silent);
    void setGearSilent(bool silent);
    void setInvalidMarkerProbability(double probability);
    void setLateAnswers(bool late);
    void setMarkerGapMs(int ms); // 0 = marker and answer byte in one write
    void setOverload(bool overload);
    // After n more complete frames (and their replies) the master closes and the slave's
    // device node vanishes; -1 switches it off. The serving thread ends there.
    void unplugAfterFrames(int n);

    // Records, as copies; each keeps at least its newest 100 000 entries.
    QVector<FrameRecord> frames() const; // complete frames and dropped partial ones, in order
    QVector<SentRecord> sent() const;
    QVector<BusRecord> bus() const;
    void clearRecords();

    std::optional<GearState> gear(int shortAddress) const; // as it is now
    QVector<GearState> allGear() const;                    // with unaddressed gear too

    // Waits until at least `count` complete frames are on record.
    bool waitForFrames(int count, int timeoutMs) const;
    // Waits until at least `count` bytes have been sent back.
    bool waitForSent(int count, int timeoutMs) const;

    // Milliseconds since start(), on the clock the records use.
    qint64 elapsedMs() const;

private:
    void serve();
    void wake();
    template <typename Change> void changeFaults(Change &&change);
    BusTime now() const;
    void record(const BridgeStep &step);
    void transmit(const Transmission &t);
    void trace(BusTime at, const QString &line) const;
    int completeFrames() const;

    const Options m_options;
    std::chrono::steady_clock::time_point m_origin; // written once, before m_started is set
    std::atomic<bool> m_started = false;
    PseudoTerminal m_pty;
    QString m_slavePath;
    std::thread m_thread;
    int m_wakeFd = -1; // eventfd that interrupts the serving thread's poll

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Bus m_bus;
    Bridge m_bridge;
    bool m_stopRequested = false;
    bool m_running = false;
    bool m_unplugged = false;
    int m_unplugAfter = -1;
    std::vector<Transmission> m_pending; // replies not yet due
    QVector<FrameRecord> m_frames;
    QVector<SentRecord> m_sent;
    QVector<BusRecord> m_busRecords;
};

} // namespace lumenor::sim
