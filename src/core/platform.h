#pragma once
// The few things the logic needs from the outside world. The windows and main() provide the
// real ones; the tests provide fakes, so no test waits real seconds or needs a display.

#include <QString>
#include <QTime>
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
