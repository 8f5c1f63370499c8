#pragma once
// The program's bridge link on the real serial port object, talking to a simulator on its
// pseudo-terminal: what the benchmarks against the simulated bridge all measure through.

#include "bridge/bridgelink.h"
#include "bridge/portobject.h"
#include "core/infostack.h"
#include "core/qtplatform.h"
#include "core/systemclock.h"

#include <QString>

namespace lumenor {

struct SimulatedLink
{
    // I/O Port 1 mapped to `device` (the simulator's pty).
    explicit SimulatedLink(const QString &device) : port(portOne(device)) {}

    PortObject port;
    SystemClock clock;
    QtEventPump pump;
    InfoStack log;
    BridgeLink bridge{port, clock, pump, log};

private:
    static PortMap portOne(const QString &device)
    {
        PortMap map = PortMap::fromDevices({});
        map.setOverride(1, device);
        return map;
    }
};

} // namespace lumenor
