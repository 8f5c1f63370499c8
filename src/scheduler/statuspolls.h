#pragma once
// The status polls behind the main window's indicator lamps: the bridge status byte on the
// I/O status lamp, and lamp power and ballast presence of the addressed ballast on the power
// and ballast lamps. They log nothing: a lamp that stays as it was is the report.

#include "bridge/bridgelink.h"
#include "dali/commands.h"
#include "panel/addressing.h"
#include "panel/roles.h"

#include <QtGlobal>

namespace lumenor {

// The divider shared by the polls: true on every (rate + 1)-th call. A counter left above a
// lowered rate makes the next call due.
bool pollDivider(qint16 &counter, int rate);

class StatusPolls
{
public:
    StatusPolls(BridgeLink &bridge, const TargetAddressing &addressing, IndicatorLamps &lamps,
                EventPump &pump);

    // The bridge status byte: 0 or 2 good, 4 overload, no answer or a port failure blue;
    // any other status leaves the lamp as it was.
    void pollBridgeStatus();
    // Lamp power and ballast presence of the short address in the field. In group and
    // broadcast mode both questions are still asked, and the lamps then read "N/A".
    void pollLampAndBallast();

private:
    struct Captions
    {
        QString yes;
        QString no;
        QString notApplicable; // group or broadcast mode
    };
    // One question about the addressed ballast, its answer shown on the lamp.
    void askAndShow(const dali::Address &address, dali::CommandId query, Lamp lamp,
                    const Captions &captions);
    void show(Lamp lamp, QRgb colour, const QString &caption);
    bool groupOrBroadcast() const;

    BridgeLink &m_bridge;
    const TargetAddressing &m_addressing;
    IndicatorLamps &m_lamps;
    EventPump &m_pump;
};

} // namespace lumenor
