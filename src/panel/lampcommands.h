#pragma once
// The everyday lamp operations of the main window: on, off, scene, direct arc power and fade
// time. Each checks the target, sends its frame or frames through the bridge transaction and
// logs one line. The result of the transaction is not used: the success line says that the
// operation ran to its end, not that a ballast heard it.

#include "addressing.h"
#include "bridge/bridgelink.h"
#include "dali/commands.h"
#include "roles.h"

#include <QString>

namespace lumenor {

// Power slider value 1-1000 (tenths of a percent) to the DALI level 1-254 whose nominal
// output on the logarithmic curve is nearest.
int directArcPowerLevel(int sliderValue);
// The tip beside the power slider's thumb: "0.1%", "45.5%", "100%" (locale's separator).
QString powerTipText(int sliderValue);

class LampCommands
{
public:
    LampCommands(BridgeLink &bridge, const TargetAddressing &addressing, const Sliders &sliders,
                 const Clock &clock, StackLog &log);

    void TurnOnPower();
    void TurnOffPower();
    void GotoSceneLevel(int selectedScene);
    void WriteDirectArcPower();
    void WriteFadeTime();

private:
    void sendCommand(dali::CommandId command);
    void log(const QString &message);

    BridgeLink &m_bridge;
    const TargetAddressing &m_addressing;
    const Sliders &m_panel;
    const Clock &m_clock;
    StackLog &m_log;
};

} // namespace lumenor
