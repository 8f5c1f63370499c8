#pragma once
// The gateway's one way onto the bus: a queued command as its DALI frame, the actual level of
// one ballast, the bridge status and the bus scan, each through the bridge link. Everything
// the gateway decides is elsewhere (gatewaycore.h); this only turns its jobs into transactions.

#include "bridge/bridgelink.h"
#include "dali/busscan.h"
#include "gatewaycore.h"
#include "messages.h"

#include "emergency/logbook.h"

#include <functional>
#include <memory>

namespace lumenor::mqtt {

class GatewayBus
{
public:
    explicit GatewayBus(BridgeLink &bridge) : m_bridge(bridge) {}
    ~GatewayBus();

    // The emergency logbook and the bus as it names it: the finished results of emergency
    // units are collected into it, and a test started from a button noted as manual. False
    // (with the reason) when the file cannot be opened.
    bool openLogbook(const QString &path, const QString &bus, QString *error);

    // The command's frames, after DTR and STORE DTR AS FADE TIME when storeFadeTime is
    // given; PortFailure when the port was gone, otherwise ReplyNotExpected.
    qint16 send(const LightCommand &command, const dali::Address &to,
                std::optional<int> storeFadeTime = std::nullopt);
    // QUERY ACTUAL LEVEL and QUERY STATUS, asked once: polls come again anyway, and a
    // ballast that does not answer has missed one.
    qint16 actualLevel(int address);
    qint16 status(int address);
    qint16 bridgeStatus();
    // One query of an emergency unit's poll (Job::step), asked once.
    qint16 emergencyStep(int address, int step);
    // The unit's finished results into the logbook, each flag reset after its record; false
    // when the port was gone.
    // How the collect's run ended; `failed`: a result could not be recorded or its flag reset
    // (it is still owed, and read again on the next poll, not at once).
    RunEnd::How emergencyCollect(int address, bool *failed);
    // The full scan, a job on a session of its own; stopRequested runs between two addresses,
    // where the gateway lets waiting commands go first.
    ScanResult scan(std::function<bool()> stopRequested)
    {
        BusSession session(m_bridge, std::move(stopRequested));
        return BusScan(session).run();
    }
    // What the gateway reads of a ballast after the scan: its version number, power-on and
    // system failure levels, fade time and rate, and with `identity` memory bank 0.
    // stopRequested runs before every frame; nullopt when it stopped the reads or the port
    // failed.
    std::optional<BallastDetails> details(int address, bool identity,
                                          std::function<bool()> stopRequested = {});
    // A colour temperature ballast's Tc and limits, read again after a scan whose colour reads a
    // command's DTRs may have moved. True when the read ran to its end (`colour` then holds what
    // the gear gave, empty for gear without Tc); false when stopRequested stopped it.
    bool colour(int address, std::optional<ScannedColour> &colour,
                std::function<bool()> stopRequested);

    // One ballast's energy (bank 202) and, when asked, the diagnostics of bank 205, on a
    // session whose stop check is `giveWay`: a command waiting ends the read before its next
    // frame (Stopped), to be read again from its start after the command.
    EnergyResult energy(int address, bool diagnostics, std::function<bool()> giveWay);

    BridgeLink &link() { return m_bridge; }

private:
    BridgeLink &m_bridge;
    std::unique_ptr<emergency::Logbook> m_logbook;
    QString m_busName;
};

// How often one ballast's details are read again when commands that set a DTR keep coming in
// between; after that they wait for the next scan.
inline constexpr int DetailsAttempts = 3;

// Runs one job of the core on the bus and tells the core what came of it. Between two addresses
// of a scan, the commands and the bridge status that fall due go first; stopping() ends a scan
// there. now() is the core's clock.
void runJob(GatewayCore &core, GatewayBus &bus, const Job &job, const std::function<qint64()> &now,
            const std::function<bool()> &stopping);

} // namespace lumenor::mqtt
