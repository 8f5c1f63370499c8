#include "commandqueue.h"

namespace lumenor::mqtt {

namespace {
// A dragged slider: a level, or a colour temperature alone.
bool isLevel(const QueuedCommand &c)
{
    return c.command.action == LightCommand::Action::Level ||
           c.command.action == LightCommand::Action::Colour;
}

// Whether a command to one can change a ballast the other reaches. Groups are not resolved
// here: a short address and any group are taken to overlap.
bool overlap(const dali::Address &a, const dali::Address &b)
{
    using Kind = dali::Address::Kind;
    if (a.kind() == Kind::Broadcast || b.kind() == Kind::Broadcast || a.kind() != b.kind())
        return true;
    return a.number() == b.number();
}
} // namespace

QVector<QueuedCommand> CommandQueue::add(const QueuedCommand &command)
{
    if (isLevel(command)) {
        // The last waiting command that reaches this target: when it is a level command to
        // the same target, the new level replaces it where it stands.
        for (auto it = m_waiting.rbegin(); it != m_waiting.rend(); ++it) {
            if (!overlap(it->target, command.target))
                continue;
            if (isLevel(*it) && it->target == command.target &&
                it->command.action == command.command.action) {
                // A colour temperature waiting with the level it replaces still goes.
                const std::optional<int> colour = it->command.colourKelvin;
                *it = command;
                if (!it->command.colourKelvin)
                    it->command.colourKelvin = colour;
                return {};
            }
            break;
        }
    }
    m_waiting.push_back(command);
    QVector<QueuedCommand> refused;
    while (int(m_waiting.size()) > Capacity) {
        refused << m_waiting.front();
        m_waiting.pop_front();
    }
    return refused;
}

std::optional<qint64> CommandQueue::levelSentAt(const dali::Address &target) const
{
    for (const LevelSent &s : m_levelSent)
        if (s.target == target)
            return s.atMs;
    return std::nullopt;
}

int CommandQueue::firstReady(qint64 nowMs, std::optional<qint64> *earliest) const
{
    QVector<dali::Address> held;
    for (int i = 0; i < int(m_waiting.size()); ++i) {
        const QueuedCommand &c = m_waiting[std::size_t(i)];
        bool wait = false;
        for (const dali::Address &t : held)
            if (overlap(t, c.target))
                wait = true;
        if (!wait && isLevel(c)) {
            if (const std::optional<qint64> sent = levelSentAt(c.target)) {
                const qint64 due = *sent + LevelInterval.count();
                if (nowMs < due) {
                    wait = true;
                    if (!*earliest || due < **earliest)
                        *earliest = due;
                }
            }
        }
        if (!wait)
            return i;
        held << c.target;
    }
    return -1;
}

std::optional<QueuedCommand> CommandQueue::take(qint64 nowMs)
{
    std::optional<qint64> earliest;
    const int i = firstReady(nowMs, &earliest);
    if (i < 0)
        return std::nullopt;
    const QueuedCommand c = m_waiting[std::size_t(i)];
    m_waiting.erase(m_waiting.begin() + i);
    if (isLevel(c)) {
        // Entries older than the interval say nothing any more; the list stays short.
        m_levelSent.removeIf([&](const LevelSent &s) {
            return s.target == c.target || nowMs - s.atMs >= LevelInterval.count();
        });
        m_levelSent << LevelSent{c.target, nowMs};
    }
    return c;
}

std::optional<qint64> CommandQueue::readyAt(qint64 nowMs) const
{
    if (m_waiting.empty())
        return std::nullopt;
    std::optional<qint64> earliest;
    if (firstReady(nowMs, &earliest) >= 0)
        return nowMs;
    return earliest;
}

QVector<QueuedCommand> CommandQueue::takeAll()
{
    QVector<QueuedCommand> all(m_waiting.begin(), m_waiting.end());
    m_waiting.clear();
    return all;
}

} // namespace lumenor::mqtt
