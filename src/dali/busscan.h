#pragma once
// The bus scan: which short addresses 0-63 answer, and what each ballast found reports.
//
//   bridge ok? -> for each address: QUERY CONTROL GEAR, asked once (again only on an invalid
//   reply) -> if YES: device type, actual, min, max and physical minimum level, groups, status
//
// "No answer" is a clean answer on this bus, so an absent address costs one frame. Written
// once for the Bus Scan window and for lumenorctl; both only show what it reports. A stop asked
// for meanwhile takes effect before the next address.

#include "bridge/bridgelink.h"

#include <QString>
#include <QVector>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace lumenor {

struct ScannedBallast
{
    int address = 0;
    // Each is empty when the ballast did not give it (no answer, or an invalid reply).
    std::optional<int> deviceType;
    std::optional<int> actualLevel;
    std::optional<int> minLevel;
    std::optional<int> maxLevel;
    std::optional<int> physicalMinimum;
    std::optional<quint16> groups; // bit g: DALI group g, which the operator calls group g + 1
    std::optional<bool> lampFailure;

    bool complete() const
    {
        return deviceType && actualLevel && minLevel && maxLevel && physicalMinimum && groups &&
               lampFailure;
    }
    // The group numbers 1-16, ascending.
    QVector<int> groupNumbers() const;
};

struct ScanResult
{
    enum class Outcome
    {
        Completed,    // every address was asked
        Stopped,      // a stop came before the last address
        PortFailure,  // the port could not be opened
        BridgeSilent, // the bridge did not answer its status poll
    };
    Outcome outcome = Outcome::Completed;
    int addressesDone = 0; // how many of the 64 were asked
    QVector<ScannedBallast> ballasts;
    // Addresses that gave only invalid replies to the presence query: several ballasts with
    // the same short address, or a noisy bus.
    QVector<int> garbled;
    // One line per address whose answers are missing or garbled.
    QStringList problems;

    bool clean() const { return outcome == Outcome::Completed && problems.isEmpty(); }
};

// What the scan tells its driver while it runs.
struct ScanCallbacks
{
    std::function<bool()> stopRequested;               // asked before every address
    std::function<void(int addressesDone)> progress;   // after every address, 1-64
    std::function<void(const ScannedBallast &)> found; // as each ballast is read
};

// A window that shows a scan as it runs.
class BusScanView
{
public:
    virtual ~BusScanView() = default;
    virtual void scanStarted() = 0;
    virtual void scanProgress(int addressesDone) = 0;
    virtual void ballastFound(const ScannedBallast &ballast) = 0;
    virtual void scanFinished(const ScanResult &result) = 0;
};

class BusScan
{
public:
    explicit BusScan(BridgeLink &bridge);

    ScanResult run(const ScanCallbacks &callbacks = {});

    // One ballast's details, asked of a short address that is known to answer. A port failure
    // ends it early; portFailed() then says so.
    ScannedBallast readBallast(int address, QStringList *problems);
    bool portFailed() const { return m_portFailed; }

private:
    BridgeLink &m_bridge;
    bool m_portFailed = false;
};

} // namespace lumenor
