#pragma once
// Fakes of the outside world for the logic tests: a clock that only moves when told, an
// event pump that jumps the clock to the next thing that happens, a scripted serial device,
// a timer and the log. The window's fields are in fakepanel.h, one plain struct per role.

#include "bridge/serialport.h"
#include "core/platform.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace lumenor::fakes {

class FakeClock : public Clock
{
public:
    // Milliseconds since midnight.
    explicit FakeClock(qint64 startMs = 10 * 3600 * 1000) : m_ms(startMs) {}

    QTime now() const override { return QTime::fromMSecsSinceStartOfDay(int(m_ms % 86'400'000)); }
    QString timeOfDayText() const override { return now().toString(QStringLiteral("HH:mm:ss")); }
    void pause(std::chrono::milliseconds d) override
    {
        pauses.append(int(d.count()));
        m_ms += d.count();
    }

    qint64 ms() const { return m_ms; }
    void advance(qint64 ms) { m_ms += ms; }
    void setTime(int hour, int minute, int second, int msec = 0)
    {
        m_ms = ((hour * 60 + minute) * 60 + second) * 1000LL + msec;
    }

    QList<int> pauses;

private:
    qint64 m_ms;
};

// A serial device at the far end of the fake port. respond() is called for each complete
// frame written; its answer bytes become readable after their delay.
struct Delivery
{
    int delayMs = 5;
    QByteArray bytes;
};

class FakeSerialPort : public SerialPortObject
{
public:
    explicit FakeSerialPort(FakeClock &clock) : m_clock(clock) {}

    // Script of the device.
    std::function<QList<Delivery>(const QByteArray &frame)> respond;
    bool deviceMissing = false;    // opening fails
    int failOutputAfterBytes = -1; // Output throws once this many bytes went out
    bool refuseCommPort = false;   // setCommPort throws

    // What happened.
    struct Written
    {
        quint8 byte;
        qint64 atMs;
        qint64 sinceOpenMs;
    };
    QVector<Written> written;
    QVector<QByteArray> frames;
    int opens = 0;
    int closes = 0;
    int reads = 0;

    bool PortOpen() const override { return m_open; }
    void setPortOpen(bool open) override
    {
        if (!open) {
            if (m_open)
                ++closes;
            m_open = false;
            m_rx.clear();
            m_frame.clear();
            return;
        }
        if (m_open)
            throw PortError("already open");
        if (deviceMissing)
            throw PortError(device(), PortError::Cause::NotFound,
                            QStringLiteral("No such file or directory"));
        m_open = true;
        m_openedAt = m_clock.ms();
        ++opens;
    }
    int CommPort() const override { return m_commPort; }
    void setCommPort(int port) override
    {
        if (m_open || refuseCommPort || port < 1 || port > 4)
            throw PortError("refused");
        m_commPort = port;
    }
    QString Settings() const override { return m_settings; }
    void setSettings(const QString &s) override
    {
        LineSettings parsed;
        if (!parseLineSettings(s, &parsed))
            throw PortError("bad settings");
        m_settings = s;
    }
    void setDTREnable(bool on) override { dtr = on; }
    void setRTSEnable(bool on) override { rts = on; }
    void setInputMode(int mode) override { inputMode = mode; }
    void setInputLen(int len) override { m_inputLen = len; }
    int InBufferCount() override
    {
        requireOpen();
        deliverDue();
        return int(m_rx.size());
    }
    void setInBufferCount(int) override
    {
        requireOpen();
        deliverDue();
        m_rx.clear();
    }
    QByteArray Input() override
    {
        requireOpen();
        deliverDue();
        ++reads;
        const qsizetype n =
            m_inputLen > 0 ? std::min<qsizetype>(m_inputLen, m_rx.size()) : m_rx.size();
        QByteArray out = m_rx.left(n);
        m_rx.remove(0, n);
        return out;
    }
    void Output(const QByteArray &bytes) override
    {
        requireOpen();
        for (char c : bytes) {
            if (failOutputAfterBytes >= 0 && written.size() >= failOutputAfterBytes)
                throw PortError(device(), PortError::Cause::Other, QStringLiteral("write failed"));
            written.append({quint8(c), m_clock.ms(), m_clock.ms() - m_openedAt});
            m_frame.append(c);
            if (m_frame.size() == 3) {
                frames.append(m_frame);
                if (respond)
                    for (const Delivery &d : respond(m_frame))
                        m_pending.insert({m_clock.ms() + d.delayMs, d.bytes});
                m_frame.clear();
            }
        }
    }

    // The adapter is pulled: the port closes itself and the device is gone.
    void loseDevice()
    {
        m_open = false;
        deviceMissing = true;
    }

    // Bytes that arrive at the given delay from now, independent of any frame.
    void deliverLater(int delayMs, const QByteArray &bytes)
    {
        m_pending.insert({m_clock.ms() + delayMs, bytes});
    }
    // Time of the next byte still on its way, or -1.
    qint64 nextDeliveryMs() const { return m_pending.empty() ? -1 : m_pending.begin()->first; }
    QByteArray waiting() const { return m_rx; }
    // The device path the port failures name.
    QString device() const { return QStringLiteral("/dev/fake%1").arg(m_commPort); }

    bool dtr = false;
    bool rts = false;
    int inputMode = 0;

private:
    void requireOpen() const
    {
        if (!m_open)
            throw PortError(device(), PortError::Cause::Other, QStringLiteral("not open"));
    }
    void deliverDue()
    {
        while (!m_pending.empty() && m_pending.begin()->first <= m_clock.ms()) {
            m_rx.append(m_pending.begin()->second);
            m_pending.erase(m_pending.begin());
        }
    }

    FakeClock &m_clock;
    bool m_open = false;
    qint64 m_openedAt = 0;
    int m_commPort = 1;
    QString m_settings = QStringLiteral("9600,N,8,1");
    int m_inputLen = 0;
    QByteArray m_rx;
    QByteArray m_frame;
    std::multimap<qint64, QByteArray> m_pending;
};

// Jumps the clock to the next delivery of the port (or to the end of the wait), so a reply
// wait costs no real time. onEvents runs at every pass, where a test can click.
class FakeEventPump : public EventPump
{
public:
    FakeEventPump(FakeClock &clock, FakeSerialPort *port = nullptr) : m_clock(clock), m_port(port)
    {
    }

    void processPendingEvents() override
    {
        ++processCalls;
        if (onEvents)
            onEvents();
    }
    void waitForEvents(std::chrono::milliseconds maxWait) override
    {
        ++waitCalls;
        qint64 until = m_clock.ms() + maxWait.count();
        if (m_port && m_port->nextDeliveryMs() >= 0)
            until = std::min(until, std::max(m_clock.ms(), m_port->nextDeliveryMs()));
        m_clock.advance(until - m_clock.ms());
        if (onEvents)
            onEvents();
    }

    std::function<void()> onEvents;
    int processCalls = 0;
    int waitCalls = 0;

private:
    FakeClock &m_clock;
    FakeSerialPort *m_port;
};

class FakeTimer : public MainTimer
{
public:
    void setEnabled(bool e) override
    {
        enabled = e;
        history.append(e);
    }
    bool isEnabled() const override { return enabled; }
    bool setInterval(int ms) override
    {
        if (ms < 0)
            return false;
        intervalMs = ms;
        return true;
    }
    int interval() const override { return intervalMs; }

    bool enabled = false;
    int intervalMs = 50;
    QList<bool> history;
};

class FakeLog : public StackLog
{
public:
    void AddToStack(const QString &line) override { lines.append(line); }
    QStringList lines; // oldest first
};

} // namespace lumenor::fakes
