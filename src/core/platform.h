#pragma once
// The few things the logic needs from the outside world. The windows and main() provide the
// real ones; the tests provide fakes, so no test waits real seconds or needs a display.

#include <QString>
#include <QTime>
#include <algorithm>
#include <chrono>

namespace lumenor {

// Local time of day and the pauses of the bridge protocol.
class Clock
{
public:
    virtual ~Clock() = default;
    // Local time of day, with milliseconds.
    virtual QTime now() const = 0;
    // The user's time-of-day text (hours, minutes and seconds) used at the start of log lines.
    virtual QString timeOfDayText() const = 0;
    // A pause that lets no events through.
    virtual void pause(std::chrono::milliseconds duration) = 0;

    int secondsField() const { return now().second(); }

    // The time gone by since `then`, a time of day this clock gave. Across midnight the time
    // of day starts again at 0: a `then` later than now is yesterday's. A clock set back reads
    // as nearly a day gone by, so an adjusted clock can shorten a wait but never make it longer.
    std::chrono::milliseconds elapsedSince(QTime then) const
    {
        constexpr int Day = 24 * 3600 * 1000;
        const int elapsed = then.msecsTo(now());
        return std::chrono::milliseconds(elapsed < 0 ? elapsed + Day : elapsed);
    }
};

// The window system's event processing, as the synchronous operations use it.
class EventPump
{
public:
    virtual ~EventPump() = default;
    // Process every event that is pending now, then return.
    virtual void processPendingEvents() = 0;
    // Block until at least one event has been processed or maxWait has passed, whichever is
    // first. Used for reply waits, so a wait costs no CPU and the windows stay live.
    virtual void waitForEvents(std::chrono::milliseconds maxWait) = 0;
};

// The time-of-day text followed directly by the message: the form of every timed log line.
inline QString logLine(const Clock &clock, const QString &message)
{
    return clock.timeOfDayText() + message;
}

// The waits of the program (a reply, the splash): until the seconds field of the time of day
// has moved on by `seconds` from `startSecond`, counted modulo 60, sleeping in the event loop
// meanwhile so the windows stay live and the wait costs no CPU. Ends early as soon as done()
// holds, which is checked before every sleep; returns whether it did.
template <typename Done>
bool waitForSecondsField(const Clock &clock, EventPump &pump, int startSecond, int seconds,
                         Done &&done)
{
    using std::chrono::milliseconds;
    for (;;) {
        if (done())
            return true;
        const QTime now = clock.now();
        const int moved = (now.second() - startSecond + 60) % 60;
        if (moved >= seconds)
            return false;
        const milliseconds remaining((seconds - moved) * 1000 - now.msec());
        pump.waitForEvents(std::max(remaining, milliseconds(1)));
    }
}

// Timer1, the main loop's periodic timer.
class MainTimer
{
public:
    virtual ~MainTimer() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // Returns false when the interval is refused (negative); the timer then keeps its interval.
    // 0 means no ticks at all.
    virtual bool setInterval(int milliseconds) = 0;
    virtual int interval() const = 0;
};

// The Information stack as its writers see it.
class StackLog
{
public:
    virtual ~StackLog() = default;
    virtual void AddToStack(const QString &line) = 0;
};

} // namespace lumenor
