#include "bussession.h"

#include "commands.h"
#include "frames.h"

#include <QStringList>

namespace lumenor {

QString doneText(const RunEnd &end)
{
    const auto list = [](const QVector<int> &addresses) {
        if (addresses.isEmpty())
            return QStringLiteral("none");
        QStringList numbers;
        for (int a : addresses)
            numbers << QString::number(a);
        return numbers.join(QStringLiteral(", "));
    };
    return QStringLiteral("done: %1; not reached: %2").arg(list(end.done), list(end.notReached));
}

BusSession::BusSession(BridgeLink &bridge, std::function<bool()> stopRequested)
    : m_bridge(bridge), m_stop(std::move(stopRequested))
{
}

void BusSession::checkStop() const
{
    if (stopRequested())
        end(RunEnd::How::Stopped);
}

qint16 BusSession::reached(qint16 result) const
{
    if (result == PortFailure)
        end(RunEnd::How::PortFailure);
    return result;
}

qint16 BusSession::send(const DaliFrame &frame)
{
    checkStop();
    return reached(m_bridge.send(frame));
}

void BusSession::requireBridge()
{
    checkStop();
    if (reached(requestBridgeStatus(m_bridge)) < 0)
        end(RunEnd::How::BridgeSilent);
}

Presence BusSession::presence(int shortAddress)
{
    // A yes/no question: its row asks again only on an invalid reply.
    const qint16 answer =
        send(dali::command(dali::ShortAddress{shortAddress}, dali::QueryControlGear));
    if (answer == ReplyNone)
        return Presence::Absent;
    if (answer >= 0)
        return Presence::Present; // any answer byte: YES is the only one gear give
    // Garbled every time, or no marker at all: a silent bridge looks the same as a collision
    // until the bridge itself is asked.
    switch (checkBridgeAnswers(m_bridge)) {
    case BridgeCheck::PortFailure:
        end(RunEnd::How::PortFailure);
    case BridgeCheck::Silent:
        end(RunEnd::How::BridgeSilent);
    case BridgeCheck::Answers:
        break;
    }
    return Presence::Garbled;
}

void BusSession::settle(std::chrono::milliseconds duration)
{
    constexpr int Day = 24 * 3600 * 1000;
    Clock &clock = m_bridge.clock();
    const QTime start = clock.now();
    for (;;) {
        int elapsed = start.msecsTo(clock.now());
        if (elapsed < 0)
            elapsed += Day; // past midnight
        if (elapsed >= duration.count())
            return;
        m_bridge.pump().waitForEvents(duration - std::chrono::milliseconds(elapsed));
    }
}

} // namespace lumenor
