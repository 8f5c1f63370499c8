#pragma once
// The Send Direct Commands operation: any three bytes the operator typed go out as one bridge
// frame, and the outcome is shown in the window's Received Data field and logged.

#include "bridge/bridgelink.h"
#include "roles.h"

#include <QString>

namespace lumenor {

// What the Received Data field shows for a result code; empty for a port failure, which
// leaves the field as it was.
QString receivedText(qint16 result);

class DirectCommand
{
public:
    DirectCommand(BridgeLink &bridge, DirectCommandFields &fields, const Clock &clock,
                  StackLog &log);

    // Reads the three fields when it runs. A field that is not a whole number 0-255 sets all
    // three back to "0" and sends nothing.
    void SendAndReceive();

private:
    BridgeLink &m_bridge;
    DirectCommandFields &m_panel;
    const Clock &m_clock;
    StackLog &m_log;
};

} // namespace lumenor
