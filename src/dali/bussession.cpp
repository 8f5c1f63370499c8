#include "bussession.h"

#include "commands.h"
#include "frames.h"

#include <QStringList>
#include <optional>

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

QString runEndText(RunEnd::How how)
{
    switch (how) {
    case RunEnd::How::Done:
        break;
    case RunEnd::How::Stopped:
        return QStringLiteral("stopped");
    case RunEnd::How::PortFailure:
        return QStringLiteral("the port cannot be opened");
    case RunEnd::How::BridgeSilent:
        return QStringLiteral("no reply from the bridge");
    }
    return {};
}

QString endedEarlyText(const QString &what, const RunEnd &end)
{
    const QString line = QStringLiteral("%1 ended early (%2)").arg(what, runEndText(end.how));
    if (end.done.isEmpty() && end.notReached.isEmpty())
        return line;
    return line + QStringLiteral(": ") + doneText(end);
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

namespace {

// Whether the gear's DTR0 is as it was after this frame: the standard queries and the
// commands that store the DTR or change a group or scene leave it alone. Anything else (a
// memory read moves it on, QUERY COLOUR VALUE puts a byte in it, STORE ACTUAL LEVEL IN THE
// DTR, the commands of a device type, the special commands) may not.
bool keepsDtr0(const DaliFrame &frame)
{
    const std::optional<dali::Address::Decoded> to = dali::Address::decode(frame.address);
    if (!to || !to->command || frame.deviceType != NoDeviceType)
        return false;
    const int n = frame.data;
    return (n >= dali::StoreDtrAsMaxLevel.number && n <= dali::StoreDtrAsFadeRate.number) ||
           (n >= dali::StoreDtrAsScene0.number && n <= dali::StoreDtrAsShortAddress.number) ||
           (n >= dali::QueryStatus.number && n < dali::ReadMemoryLocation.number);
}

} // namespace

[[noreturn]] void BusSession::portFailed() const
{
    // A transaction the end of the program cut short fails at the port: that is a stop.
    end(m_bridge.shuttingDown() ? RunEnd::How::Stopped : RunEnd::How::PortFailure);
}

qint16 BusSession::send(const DaliFrame &frame)
{
    checkStop();
    const bool dtr0 = frame.address == dali::DataTransferRegister;
    const bool dtr1 = frame.address == dali::DataTransferRegister1;
    if (!keepsDtr0(frame))
        m_dtr0 = -1;
    if (frame.deviceType != NoDeviceType)
        m_dtr1 = -1;
    const qint16 result = m_bridge.send(frame);
    if (result == PortFailure)
        portFailed();
    if (dtr0)
        m_dtr0 = frame.data;
    if (dtr1)
        m_dtr1 = frame.data;
    // Asked again and invalid every time: several gear at once, noise, or a bridge that has
    // gone silent, which would make every later question cost its full retries and the run
    // report codes as answers. A question asked once only (COMPARE, a memory location) is
    // garbled by nature when several answer; the next one that is asked again finds out.
    if (result == ReplyInvalid && frame.answered && frame.retries != QueryRetries::Never &&
        bridgeAnswers() == BridgeCheck::Silent)
        end(RunEnd::How::BridgeSilent);
    return result;
}

void BusSession::loadDtr0(int value)
{
    if (m_dtr0 != value)
        send(dali::special(dali::DataTransferRegister, value));
}

void BusSession::loadDtr1(int value)
{
    if (m_dtr1 != value)
        send(dali::special(dali::DataTransferRegister1, value));
}

void BusSession::requireBridge()
{
    checkStop();
    const qint16 status = requestBridgeStatus(m_bridge);
    if (status == PortFailure)
        portFailed();
    if (status < 0)
        end(RunEnd::How::BridgeSilent);
}

BridgeCheck BusSession::bridgeAnswers()
{
    checkStop();
    const BridgeCheck check = checkBridgeAnswers(m_bridge);
    if (check == BridgeCheck::PortFailure)
        portFailed();
    return check;
}

void LinkRoute::loadDtr0(int value)
{
    // An operation of the window writes what it is told, every time.
    m_bridge.send(dali::special(dali::DataTransferRegister, value));
}

bool LinkRoute::bridgeSilent()
{
    return checkBridgeAnswers(m_bridge) == BridgeCheck::Silent;
}

Presence BusSession::presence(int shortAddress)
{
    // A yes/no question: its row asks again only on an invalid reply.
    qint16 answer = 0;
    return presence(dali::command(dali::ShortAddress{shortAddress}, dali::QueryControlGear),
                    &answer);
}

Presence BusSession::presence(const DaliFrame &question, qint16 *answer)
{
    // "No answer" is a clean answer: asked again only on an invalid reply. Invalid every time
    // from a bridge that answers (send has asked it): garbled.
    *answer = send(question.retried(QueryRetries::OnInvalid));
    if (*answer == ReplyNone)
        return Presence::Absent;
    if (*answer >= 0)
        return Presence::Present;
    return Presence::Garbled;
}

void BusSession::settle(std::chrono::milliseconds duration)
{
    Clock &clock = m_bridge.clock();
    const QTime start = clock.now();
    for (;;) {
        const std::chrono::milliseconds elapsed = clock.elapsedSince(start);
        if (elapsed >= duration)
            return;
        m_bridge.pump().waitForEvents(duration - elapsed);
    }
}

} // namespace lumenor
