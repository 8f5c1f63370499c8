#include "lightlevelpoll.h"

#include "core/fieldtext.h"
#include "dali/commands.h"
#include "dali/frames.h"
#include "lightlevelchart.h"
#include "statuspolls.h"

namespace lumenor {

LightLevelPoll::LightLevelPoll(BridgeLink &bridge, const TargetAddressing &addressing,
                               LightLevelFields &panel, LightLevelChart &chart)
    : m_bridge(bridge), m_addressing(addressing), m_panel(panel), m_chart(chart)
{
}

void LightLevelPoll::run(qint16 &count, qint16 &lastLevel)
{
    // Read afresh on every call, so an edit applies at once.
    std::optional<int> divider = fieldToByte(m_panel.lightLevelRateText());
    if (!divider) {
        // Resetting the text under the operator's fingers would turn an emptied field into
        // "3" with the new digits typed after it; while it is being edited the poll only
        // uses the default. The field itself is put right when the editing ends.
        if (!m_panel.lightLevelRateEditing()) {
            m_panel.setLightLevelRateText(QString::fromLatin1(DefaultDividerText));
            return;
        }
        divider = DefaultDivider;
    }
    if (!pollDivider(count, *divider))
        return;
    const std::optional<Target> target = m_addressing.target();
    if (!target)
        return;

    m_chart.drawCurve();
    m_panel.chartChanged();

    // The level of the short address in the field, whatever the target mode.
    const qint16 level =
        m_bridge.send(dali::command(target->pollAddress(), dali::QueryActualLevel));
    // No answer, a garbled answer and a port failure are all no news: the chart keeps the
    // last level instead of dropping to a made-up one below every real level.
    if (level < 0 || level >= dali::Mask || level == lastLevel)
        return;

    if (level < lastLevel)
        m_chart.eraseBars(level, lastLevel);
    else
        m_chart.fillBars(lastLevel, level);
    m_panel.setLightLevelCaption(lightLevelText(level));
    lastLevel = level;
    m_panel.chartChanged();
}

} // namespace lumenor
