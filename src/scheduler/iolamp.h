#pragma once
// Lt_IO, the transaction lamp: green from the moment a transaction has the port open until it
// is over, grey again after it, whether it answered or failed at the port.

#include "bridge/bridgelink.h"
#include "panel/roles.h"

namespace lumenor {

class IoLamp : public BridgeObserver
{
public:
    explicit IoLamp(IndicatorLamps &lamps) : m_lamps(lamps) {}

    void transactionBegun() override { m_lamps.setLampColour(Lamp::IO, colours::LampBusy); }
    void transactionEnded() override { m_lamps.setLampColour(Lamp::IO, colours::LampRest); }

private:
    IndicatorLamps &m_lamps;
};

} // namespace lumenor
