#include "simulator.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace lumenor::sim {

namespace {

// A simulator left running for days must not grow without end: each record keeps at least
// its newest RecordLimit entries, and the oldest are dropped in one go when it holds twice
// as many, so appending stays cheap.
constexpr qsizetype RecordLimit = 100'000;

template <typename T> void keepRecent(QVector<T> &records)
{
    if (records.size() > 2 * RecordLimit)
        records.remove(0, records.size() - RecordLimit);
}

// When the line is unusable (it should not be, since the pseudo-terminal keeps its own slave
// open) this keeps the serving thread from spinning on an always-ready descriptor.
constexpr std::chrono::milliseconds LineErrorBackoff{10};
// Closing the master throws away what the PC has not read yet. A pulled adapter would have
// put the last reply on the wire already, so the plug comes out once the PC has read it, or
// after this long if the PC has stopped reading.
// The kernel hands written bytes to the slave side a moment later, so an empty input queue
// right after the write proves nothing; it counts only after UnplugSettle.
constexpr std::chrono::milliseconds UnplugLinger{200};
constexpr std::chrono::milliseconds UnplugSettle{20};
constexpr std::chrono::milliseconds UnplugPoll{2};

Options sanitized(Options options)
{
    if (!std::isfinite(options.timeScale))
        options.timeScale = 1.0;
    options.timeScale = std::clamp(options.timeScale, 0.0, MaxTimeScale);
    if (!std::isfinite(options.emergencySpeed) || options.emergencySpeed < 1.0)
        options.emergencySpeed = 1.0;
    options.emergencySpeed = std::min(options.emergencySpeed, MaxEmergencySpeed);
    return options;
}

QString hexBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

Simulator::Simulator(Installation installation, Options options)
    : m_options(sanitized(options)),
      m_bus(installation, m_options.timeScale, m_options.seed, m_options.emergencySpeed),
      m_bridge(m_bus, m_options.timeScale, m_options.seed + 1)
{
    // Made here and kept for the object's life, so that wake() never races with its creation.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Simulator::~Simulator()
{
    stop();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool Simulator::start(QString *error)
{
    const auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    std::lock_guard lock(m_mutex);
    if (m_started || m_stopRequested)
        return fail(QStringLiteral("a simulator can be started only once"));
    if (m_wakeFd < 0)
        return fail(QStringLiteral("eventfd failed"));
    QString why;
    if (!m_pty.open(&why))
        return fail(why);
    if (!m_options.linkPath.isEmpty() && !m_pty.makeLink(m_options.linkPath, &why)) {
        m_pty.close();
        return fail(why);
    }
    m_slavePath = m_pty.slavePath();
    m_origin = std::chrono::steady_clock::now();
    m_started.store(true, std::memory_order_release);
    m_running = true;
    m_thread = std::thread(&Simulator::serve, this);
    return true;
}

void Simulator::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
    }
    wake();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    m_pty.close();
    m_running = false;
    m_pending.clear();
    m_changed.notify_all();
}

bool Simulator::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

bool Simulator::isUnplugged() const
{
    std::lock_guard lock(m_mutex);
    return m_unplugged;
}

QString Simulator::slavePath() const
{
    std::lock_guard lock(m_mutex);
    return m_slavePath;
}

void Simulator::wake()
{
    if (m_wakeFd >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
}

BusTime Simulator::now() const
{
    if (!m_started.load(std::memory_order_acquire))
        return BusTime{0}; // not started: the bus stands at its power-up moment
    return std::chrono::duration_cast<BusTime>(std::chrono::steady_clock::now() - m_origin);
}

qint64 Simulator::elapsedMs() const
{
    std::lock_guard lock(m_mutex);
    return toMs(now());
}

template <typename Change> void Simulator::changeFaults(Change &&change)
{
    std::lock_guard lock(m_mutex);
    BridgeFaults f = m_bridge.faults();
    change(f);
    m_bridge.setFaults(f);
}

void Simulator::setSilent(bool silent)
{
    changeFaults([&](BridgeFaults &f) { f.silent = silent; });
}

void Simulator::setGearSilent(bool silent)
{
    std::lock_guard lock(m_mutex);
    m_bus.setGearSilent(silent);
}

void Simulator::setInvalidMarkerProbability(double probability)
{
    changeFaults(
        [&](BridgeFaults &f) { f.invalidMarkerProbability = std::clamp(probability, 0.0, 1.0); });
}

void Simulator::setLateAnswers(bool late)
{
    changeFaults([&](BridgeFaults &f) { f.lateAnswers = late; });
}

void Simulator::setMarkerGapMs(int ms)
{
    changeFaults([&](BridgeFaults &f) { f.markerGapMs = std::max(0, ms); });
}

void Simulator::setOverload(bool overload)
{
    changeFaults([&](BridgeFaults &f) { f.overload = overload; });
}

void Simulator::unplugAfterFrames(int n)
{
    {
        std::lock_guard lock(m_mutex);
        m_unplugAfter = n < 0 ? -1 : n;
    }
    wake();
}

QVector<FrameRecord> Simulator::frames() const
{
    std::lock_guard lock(m_mutex);
    return m_frames;
}

QVector<SentRecord> Simulator::sent() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

QVector<BusRecord> Simulator::bus() const
{
    std::lock_guard lock(m_mutex);
    return m_busRecords;
}

void Simulator::clearRecords()
{
    std::lock_guard lock(m_mutex);
    m_frames.clear();
    m_sent.clear();
    m_busRecords.clear();
}

std::optional<GearState> Simulator::gear(int shortAddress) const
{
    std::lock_guard lock(m_mutex);
    return m_bus.gear(shortAddress, now());
}

QVector<GearState> Simulator::allGear() const
{
    std::lock_guard lock(m_mutex);
    return m_bus.allGear(now());
}

int Simulator::completeFrames() const
{
    return int(std::count_if(m_frames.begin(), m_frames.end(),
                             [](const FrameRecord &f) { return f.complete; }));
}

bool Simulator::waitForFrames(int count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return completeFrames() >= count; });
}

bool Simulator::waitForSent(int count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_sent.size() >= count; });
}

void Simulator::trace(BusTime at, const QString &line) const
{
    if (!m_options.trace)
        return;
    // One fprintf per line keeps lines whole when the control panel logs to stderr too.
    std::fprintf(stderr, "[sim %9.1f ms] %s\n", double(at.count()) / 1000.0,
                 line.toLocal8Bit().constData());
    std::fflush(stderr);
}

void Simulator::record(const BridgeStep &step)
{
    for (const FrameRecord &f : step.frames) {
        m_frames << f;
        QStringList times;
        for (qint64 t : f.byteTimesMs)
            times << QString::number(t);
        trace(
            BusTime{std::chrono::milliseconds(f.byteTimesMs.isEmpty() ? 0 : f.byteTimesMs.last())},
            QStringLiteral("rx %1 (at %2 ms): %3")
                .arg(hexBytes(f.bytes), times.join(QStringLiteral(", ")), f.note));
        if (f.complete && m_unplugAfter > 0)
            --m_unplugAfter;
    }
    for (const BusRecord &b : step.bus) {
        m_busRecords << b;
        trace(BusTime{std::chrono::milliseconds(b.atMs)}, QStringLiteral("bus ") + b.meaning);
    }
    keepRecent(m_frames);
    keepRecent(m_busRecords);
    for (const Transmission &t : step.replies)
        m_pending.push_back(t);
    // Late replies may be due after later ones; keep the schedule in time order.
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const Transmission &a, const Transmission &b) { return a.at < b.at; });
    if (!step.frames.isEmpty() || !step.bus.isEmpty())
        m_changed.notify_all();
}

void Simulator::transmit(const Transmission &t)
{
    const int master = m_pty.master();
    ssize_t n = ::write(master, t.bytes.constData(), size_t(t.bytes.size()));
    if (n < 0 && errno == EAGAIN) {
        m_pty.discardUnread();
        n = ::write(master, t.bytes.constData(), size_t(t.bytes.size()));
    }
    const BusTime at = now();
    if (n != t.bytes.size()) {
        trace(at, QStringLiteral("tx %1 failed").arg(hexBytes(t.bytes)));
        return;
    }
    for (char c : t.bytes)
        m_sent << SentRecord{quint8(c), toMs(at)};
    keepRecent(m_sent);
    trace(at, QStringLiteral("tx %1").arg(hexBytes(t.bytes)));
    m_changed.notify_all();
}

void Simulator::serve()
{
    const int master = m_pty.master();
    std::optional<BusTime> unplugFrom; // when the last reply has gone out
    std::unique_lock lock(m_mutex);
    while (!m_stopRequested) {
        std::optional<BusTime> wakeAt = m_bridge.partialFrameDeadline();
        if (m_unplugAfter == 0 && m_pending.empty()) {
            if (!unplugFrom)
                unplugFrom = now();
            const BusTime waited = now() - *unplugFrom;
            if ((waited >= UnplugSettle && m_pty.unreadBytes() == 0) || waited >= UnplugLinger) {
                m_pty.close();
                m_unplugged = true;
                m_running = false;
                trace(now(), QStringLiteral("unplugged"));
                m_changed.notify_all();
                return;
            }
            wakeAt = now() + UnplugPoll;
        }
        if (!m_pending.empty())
            wakeAt = wakeAt ? std::min(*wakeAt, m_pending.front().at) : m_pending.front().at;
        timespec timeout{};
        timespec *timeoutPtr = nullptr;
        if (wakeAt) {
            const BusTime wait = std::max(BusTime{0}, *wakeAt - now());
            timeout.tv_sec = time_t(wait.count() / 1000000);
            timeout.tv_nsec = long(wait.count() % 1000000) * 1000;
            timeoutPtr = &timeout;
        }
        const int wakeFd = m_wakeFd;
        lock.unlock();

        pollfd fds[2] = {{master, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::ppoll(fds, 2, timeoutPtr, nullptr);
        std::array<char, 256> buffer{};
        ssize_t got = 0;
        bool lineError = false;
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            quint64 count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
        }
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            got = ::read(master, buffer.data(), buffer.size());
            // EIO means no slave is open; EAGAIN a spurious wake-up.
            lineError = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
        }
        if (lineError)
            std::this_thread::sleep_for(LineErrorBackoff);
        const BusTime arrived = now();

        lock.lock();
        for (ssize_t i = 0; i < got; ++i)
            record(m_bridge.receive(quint8(buffer[size_t(i)]), arrived));
        while (!m_pending.empty() && m_pending.front().at <= now()) {
            const Transmission t = m_pending.front();
            m_pending.erase(m_pending.begin());
            transmit(t);
        }
        record(m_bridge.expire(now()));
    }
}

} // namespace lumenor::sim
