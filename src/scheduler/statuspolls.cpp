#include "statuspolls.h"

#include "dali/commands.h"
#include "dali/frames.h"

namespace lumenor {

bool pollDivider(qint16 &counter, int rate)
{
    if (counter < rate) {
        ++counter;
        return false;
    }
    counter = 0;
    return true;
}

StatusPolls::StatusPolls(BridgeLink &bridge, const TargetAddressing &addressing,
                         IndicatorLamps &lamps, EventPump &pump)
    : m_bridge(bridge), m_addressing(addressing), m_lamps(lamps), m_pump(pump)
{
}

void StatusPolls::pollBridgeStatus()
{
    switch (requestBridgeStatus(m_bridge)) {
    case StatusNormal:
    case StatusNormalAlternate:
        show(Lamp::IOStat, colours::LampGood, QStringLiteral("I/O OK"));
        break;
    case StatusOverload:
        show(Lamp::IOStat, colours::LampBad, QStringLiteral("I/O OL"));
        break;
    case ReplyNone:
    // A bridge that cannot be reached answers no more than a silent one; leaving the lamp
    // as it was would show an unplugged bridge as healthy.
    case PortFailure:
        show(Lamp::IOStat, colours::LampNoReply, QStringLiteral("I/O NR"));
        break;
    default:
        break;
    }
}

void StatusPolls::pollLampAndBallast()
{
    const std::optional<Target> target = m_addressing.target();
    if (!target)
        return;
    // Both questions go to the same short address, taken once.
    const dali::Address address = target->pollAddress();
    askAndShow(
        address, dali::QueryLampPowerOn, Lamp::Power,
        {QStringLiteral("Power ON"), QStringLiteral("Power OFF"), QStringLiteral("Power N/A")});
    askAndShow(address, dali::QueryControlGear, Lamp::Ballast,
               {QStringLiteral("Ballast OK"), QStringLiteral("Ballast ERR"),
                QStringLiteral("Ballast N/A")});
}

void StatusPolls::askAndShow(const dali::Address &address, dali::CommandId query, Lamp lamp,
                             const Captions &captions)
{
    // Unlike the scan, the lamps keep asking while the answer is missing: a YES lost on a
    // noisy bus would otherwise show a working ballast as failed until the next poll.
    const bool yes =
        m_bridge.send(dali::command(address, query).retried(QueryRetries::WhileNegative)) ==
        dali::Yes;
    show(lamp, yes ? colours::LampGood : colours::LampBad, yes ? captions.yes : captions.no);
    // Read after the answer: the operator may have switched the mode while the query waited.
    if (groupOrBroadcast())
        show(lamp, colours::LampNoReply, captions.notApplicable);
    m_pump.processPendingEvents();
}

void StatusPolls::show(Lamp lamp, QRgb colour, const QString &caption)
{
    m_lamps.setLampColour(lamp, colour);
    m_lamps.setLampCaption(lamp, caption);
}

bool StatusPolls::groupOrBroadcast() const
{
    return m_addressing.mode() != TargetMode::ShortAddress;
}

} // namespace lumenor
