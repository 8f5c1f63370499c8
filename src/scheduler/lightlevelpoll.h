#pragma once
// The light level poll: on every few idle ticks it redraws the curve, asks the addressed
// ballast for its actual level and moves the bars and the percentage from the last level to
// the new one.

#include "bridge/bridgelink.h"
#include "panel/addressing.h"

#include <QString>
#include <QtGlobal>

namespace lumenor {

class LightLevelChart;

class LightLevelPoll
{
public:
    // The divider text that replaces one that is not a whole number 0-255.
    static constexpr char DefaultDividerText[] = "3";
    static constexpr int DefaultDivider = 3;

    LightLevelPoll(BridgeLink &bridge, const TargetAddressing &addressing, LightLevelFields &fields,
                   LightLevelChart &chart);

    // count: calls since the query last ran; lastLevel: the level the bars and the label show.
    void run(qint16 &count, qint16 &lastLevel);

private:
    BridgeLink &m_bridge;
    const TargetAddressing &m_addressing;
    LightLevelFields &m_panel;
    LightLevelChart &m_chart;
};

} // namespace lumenor
