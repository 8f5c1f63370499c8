#pragma once
// The gateway's one way onto the bus: a queued command as its DALI frame, the actual level of
// one ballast, the bridge status and the bus scan, each through the bridge link. Everything
// the gateway decides is elsewhere (gatewaycore.h); this only turns its jobs into transactions.

#include "bridge/bridgelink.h"
#include "dali/busscan.h"
#include "gatewaycore.h"
#include "messages.h"

#include <functional>

namespace lumenor::mqtt {

class GatewayBus
{
public:
    explicit GatewayBus(BridgeLink &bridge) : m_bridge(bridge) {}

    // The command's frame; PortFailure when the port was gone, otherwise ReplyNotExpected.
    qint16 send(const LightCommand &command, const dali::Address &to);
    // QUERY ACTUAL LEVEL, asked once: polls come again anyway, and a ballast that does not
    // answer has missed one.
    qint16 actualLevel(int address);
    qint16 bridgeStatus();
    // The full scan, a job on a session of its own; stopRequested runs between two addresses,
    // where the gateway lets waiting commands go first.
    ScanResult scan(std::function<bool()> stopRequested)
    {
        BusSession session(m_bridge, std::move(stopRequested));
        return BusScan(session).run();
    }

    BridgeLink &link() { return m_bridge; }

private:
    BridgeLink &m_bridge;
};

// Runs one job of the core on the bus and tells the core what came of it. Between two addresses
// of a scan, the commands and the bridge status that fall due go first; stopping() ends a scan
// there. now() is the core's clock.
void runJob(GatewayCore &core, GatewayBus &bus, const Job &job, const std::function<qint64()> &now,
            const std::function<bool()> &stopping);

} // namespace lumenor::mqtt
