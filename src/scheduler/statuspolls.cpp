#include "statuspolls.h"

#include "dali/commands.h"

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

StatusPolls::StatusPolls(BridgeLink &bridge, const TargetAddressing &addressing, PanelValues &panel,
                         EventPump &pump)
    : m_bridge(bridge), m_addressing(addressing), m_panel(panel), m_pump(pump)
{
}

void StatusPolls::pollBridgeStatus()
{
    const qint16 status = m_bridge.SendBridgeCommand(bridgecommand::Status, 0, 0);
    switch (status) {
    case 0:
    case 2:
        m_panel.setLampColour(Lamp::IOStat, colours::LampGood);
        m_panel.setLampCaption(Lamp::IOStat, QStringLiteral("I/O OK"));
        break;
    case 4:
        m_panel.setLampColour(Lamp::IOStat, colours::LampBad);
        m_panel.setLampCaption(Lamp::IOStat, QStringLiteral("I/O OL"));
        break;
    case ReplyNone:
        m_panel.setLampColour(Lamp::IOStat, colours::LampNoReply);
        m_panel.setLampCaption(Lamp::IOStat, QStringLiteral("I/O NR"));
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
    // Both questions go to the same byte, composed once.
    const int address = target->pollByte();

    const bool lampOn = m_bridge.SendBridgeCommand(bridgecommand::Query, address,
                                                   dali::QueryLampPowerOn) == dali::Yes;
    m_panel.setLampColour(Lamp::Power, lampOn ? colours::LampGood : colours::LampBad);
    m_panel.setLampCaption(Lamp::Power,
                           lampOn ? QStringLiteral("Power ON") : QStringLiteral("Power OFF"));
    if (groupOrBroadcast()) {
        m_panel.setLampColour(Lamp::Power, colours::LampNoReply);
        m_panel.setLampCaption(Lamp::Power, QStringLiteral("Power N/A"));
    }
    m_pump.processPendingEvents();

    const bool present = m_bridge.SendBridgeCommand(bridgecommand::Query, address,
                                                    dali::QueryControlGear) == dali::Yes;
    m_panel.setLampColour(Lamp::Ballast, present ? colours::LampGood : colours::LampBad);
    m_panel.setLampCaption(Lamp::Ballast,
                           present ? QStringLiteral("Ballast OK") : QStringLiteral("Ballast ERR"));
    // Read again: the operator may have switched the mode while the query waited.
    if (groupOrBroadcast()) {
        m_panel.setLampColour(Lamp::Ballast, colours::LampNoReply);
        m_panel.setLampCaption(Lamp::Ballast, QStringLiteral("Ballast N/A"));
    }
    m_pump.processPendingEvents();
}

bool StatusPolls::groupOrBroadcast() const
{
    return m_panel.broadcastChecked() || m_panel.groupChecked();
}

} // namespace lumenor
