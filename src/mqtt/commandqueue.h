#pragma once
// The commands waiting for the bus, in the order they came, with the two rules that keep a
// dragged slider from flooding the bus or lagging behind it:
// - level commands to one target go out at most every LevelInterval, and of those waiting
//   only the newest is kept (it takes the place of the one before, so the order stays);
// - a command never overtakes an earlier one whose target overlaps its own;
// and a bound: past Capacity waiting commands the oldest are given back, to be refused.

#include "messages.h"

#include <QString>
#include <QVector>
#include <chrono>
#include <deque>
#include <optional>

namespace lumenor::mqtt {

struct QueuedCommand
{
    dali::Address target = dali::Broadcast{};
    LightCommand command;
    QString topic; // where it came from, for a refusal
};

class CommandQueue
{
public:
    static constexpr int Capacity = 1000;
    static constexpr std::chrono::milliseconds LevelInterval{100};

    // Adds a command; returns those pushed out to make room, oldest first.
    QVector<QueuedCommand> add(const QueuedCommand &command);
    // The next command that may go out at nowMs, taken off the queue; a level command's time
    // is noted for its target.
    std::optional<QueuedCommand> take(qint64 nowMs);
    // When take() gives the next command: nowMs when one may go now, nullopt when none wait.
    std::optional<qint64> readyAt(qint64 nowMs) const;
    // Empties the queue; returns what waited.
    QVector<QueuedCommand> takeAll();

    int size() const { return int(m_waiting.size()); }
    bool isEmpty() const { return m_waiting.empty(); }

private:
    // Index of the first command that may go at nowMs, or -1; *earliest is set to when the
    // first held level command may go.
    int firstReady(qint64 nowMs, std::optional<qint64> *earliest) const;
    std::optional<qint64> levelSentAt(const dali::Address &target) const;

    std::deque<QueuedCommand> m_waiting;
    struct LevelSent
    {
        dali::Address target;
        qint64 atMs;
    };
    QVector<LevelSent> m_levelSent;
};

} // namespace lumenor::mqtt
