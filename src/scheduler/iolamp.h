#pragma once
// Lt_IO, the transaction lamp: green from the moment a transaction has the port open until it
// is over, grey again after it, whether it answered or failed at the port.

#include "bridge/bridgelink.h"
#include "core/panel.h"

namespace lumenor {

class IoLamp : public BridgeObserver
{
public:
    explicit IoLamp(PanelValues &panel) : m_panel(panel) {}

    void transactionBegun() override { m_panel.setLampColour(Lamp::IO, colours::LampBusy); }
    void transactionEnded() override { m_panel.setLampColour(Lamp::IO, colours::LampRest); }

private:
    PanelValues &m_panel;
};

} // namespace lumenor
