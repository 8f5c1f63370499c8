#include "gatewaybus.h"

#include "dali/colourtemperature.h"
#include "dali/commands.h"
#include "dali/frames.h"

namespace lumenor::mqtt {

qint16 GatewayBus::send(const LightCommand &command, const dali::Address &to)
{
    // The colour first, so that the light comes up in it.
    if (command.colourKelvin &&
        ColourTemperature(m_bridge).set(to, mirekOfKelvin(*command.colourKelvin)) == PortFailure)
        return PortFailure;
    switch (command.action) {
    case LightCommand::Action::Colour:
        return ReplyNotExpected;
    case LightCommand::Action::Level:
        return m_bridge.send(dali::arcPower(to, command.value));
    case LightCommand::Action::RecallMax:
        return m_bridge.send(dali::command(to, dali::RecallMaxLevel));
    case LightCommand::Action::Off:
        return m_bridge.send(dali::command(to, dali::Off));
    case LightCommand::Action::Scene:
        break;
    }
    return m_bridge.send(dali::command(to, dali::GoToScene0 + command.value - 1));
}

qint16 GatewayBus::actualLevel(int address)
{
    return m_bridge.send(dali::command(dali::ShortAddress{address}, dali::QueryActualLevel)
                             .retried(QueryRetries::Never));
}

qint16 GatewayBus::bridgeStatus()
{
    return requestBridgeStatus(m_bridge);
}

void runJob(GatewayCore &core, GatewayBus &bus, const Job &job, const std::function<qint64()> &now,
            const std::function<bool()> &stopping)
{
    // What a transaction cut short by the end of the program returns is no news of the bus.
    switch (job.kind) {
    case Job::Kind::None:
        return;
    case Job::Kind::Command: {
        const qint16 result = bus.send(job.command.command, job.command.target);
        if (!stopping())
            core.commandDone(job.command, result, now());
        return;
    }
    case Job::Kind::BridgeStatus: {
        const qint16 result = bus.bridgeStatus();
        if (!stopping())
            core.bridgeStatusDone(result, now());
        return;
    }
    case Job::Kind::Poll: {
        const qint16 result = bus.actualLevel(job.address);
        if (!stopping())
            core.pollDone(job.address, result, now());
        return;
    }
    case Job::Kind::Scan:
        break;
    }
    const auto stopRequested = [&] {
        for (Job between = core.nextJobDuringScan(now());
             between.kind != Job::Kind::None && !stopping();
             between = core.nextJobDuringScan(now()))
            runJob(core, bus, between, now, stopping);
        // A port failure or a silent bridge found meanwhile ends the scan here too.
        return stopping() || !core.busUsable();
    };
    // Stopped by a failure between two addresses: the core has heard of it already, and scans
    // again once the bridge answers.
    const ScanResult result = bus.scan(stopRequested);
    if (!stopping())
        core.scanDone(result, now());
}

} // namespace lumenor::mqtt
