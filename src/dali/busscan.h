#pragma once
// The bus scan, a job on a bus session: which short addresses 0-63 answer, and what each
// ballast found reports.
//
//   for each address: the session's presence question, QUERY DEVICE TYPE -> if present: the
//   other queries of the settings table's scan rows (actual, min, max and physical minimum
//   level, groups), then the status -> for device type 8 (or MASK, several types) that is Tc
//   capable: the actual colour temperature and its warmest and coolest limits -> the listener hears
//   the ballast
//
// "No answer" is a clean answer on this bus, so an absent address costs one frame. Written
// once for the Bus Scan window, lumenorctl and the gateway; they only show what it reports. A
// stop asked for meanwhile takes effect before the next address.

#include "bussession.h"
#include "settingstable.h"

#include <QString>
#include <QVector>
#include <QtGlobal>
#include <optional>

namespace lumenor {

namespace dali {
struct EnergyReading;
}

struct ScanResult
{
    RunEnd end;            // done: every address was asked; end.done lists the ballasts read
    int addressesDone = 0; // how many of the 64 were asked
    QVector<ScannedBallast> ballasts;
    // Addresses that gave only invalid replies to the presence query: several ballasts with
    // the same short address, or a noisy bus.
    QVector<int> garbled;
    // One line per address whose answers are missing or garbled.
    QStringList problems;

    bool clean() const { return !end.early() && problems.isEmpty(); }
};

// A window that shows a scan as it runs.
class BusScanView
{
public:
    virtual ~BusScanView() = default;
    virtual void scanStarted() = 0;
    virtual void scanProgress(int addressesDone) = 0;
    virtual void ballastFound(const ScannedBallast &ballast) = 0;
    // The Bus Scan window's scan also reads each ballast's energy (memory bank 202) after it.
    virtual void ballastEnergy(const dali::EnergyReading &) {}
    virtual void scanFinished(const ScanResult &result) = 0;
};

class BusScan
{
public:
    explicit BusScan(BusSession &session);

    // The listener hears the progress after every address (Scanning, 1-64) and each ballast
    // as it is read.
    // What the scan asks of each ballast it finds: its scan rows and status, or nothing more
    // (a backup, which goes on to read what it keeps; the ballasts then hold their address only).
    enum class Details
    {
        Read,
        None,
    };
    ScanResult run(JobListener *listener = nullptr, Details details = Details::Read);

    // One ballast's details, asked of a short address that is known to answer, as a step of
    // a run on the session (a stop or a port failure ends the run). `deviceType`: the answer
    // to QUERY DEVICE TYPE when the presence question has brought it already.
    ScannedBallast readBallast(int address, QStringList *problems,
                               std::optional<int> deviceType = std::nullopt);

private:
    BusSession &m_session;
};

} // namespace lumenor
