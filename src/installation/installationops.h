#pragma once
// Backup, restore and verify of a whole installation: many ballasts, no window.
//
//   backup:  temporary file -> bus scan -> for each present ballast: the download's 27 queries into
//   a record
//            -> every record complete? -> the file (its temporary file, made before the scan,
//            renamed over the old one)
//   restore: the checked file -> for each ballast of it: present? -> the upload's frames from
//            the record -> the download's queries again -> compare with the record
//   verify:  as restore, without the upload, comparing everything the file records
//
// The queries and frames are the download's and the upload's own description; nothing here
// names a DALI command but the presence query. The command line tool and the window drive
// these and only show what they report; a stop asked for meanwhile takes effect before the
// next ballast.

#include "installationfile.h"

#include "bridge/bridgelink.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>

namespace lumenor::inst {

// Where a run is, for a progress display.
struct Progress
{
    enum class Phase
    {
        Scanning, // the bus scan of a backup: `done` of 64 addresses
        Ballasts, // reading, writing or checking ballast `address`: `done` of `total`
    };
    Phase phase = Phase::Ballasts;
    int done = 0;
    int total = 0;
    int address = -1;
};

struct Callbacks
{
    std::function<bool()> stopRequested;            // asked before every ballast (and address)
    std::function<void(const Progress &)> progress; // before each step
};

struct RunResult
{
    enum class Outcome
    {
        Done,         // backup: the file is written; restore and verify: every ballast agrees
        Differences,  // restore or verify: `lines` says where (absent ballasts included)
        Incomplete,   // backup: a ballast did not give every value; nothing was written
        NoBallasts,   // backup: no ballast answered the scan; nothing was written
        Stopped,      // a stop came first; a backup then writes nothing
        PortFailure,  // the port could not be opened
        BridgeSilent, // the bridge does not answer
        FileError,    // backup: the file could not be written (the earlier file is as it was)
        Unwritable,   // backup: the file cannot be made where it is named; nothing was sent
    };
    Outcome outcome = Outcome::Done;
    QStringList lines;         // differences, absent ballasts, problems; one line each
    int ballasts = 0;          // ballasts read (backup) or found on the bus (restore, verify)
    int differing = 0;         // restore, verify: ballasts absent or not as the file says
    Installation installation; // backup: what was written
    // Short addresses, ascending. done: the ballasts finished before the run ended (read by a
    // backup, written and read back by a restore, read by a verify); notReached: those a run
    // that ended early (a stop, the port, the bridge) did not finish.
    QVector<int> done;
    QVector<int> notReached;

    bool ok() const { return outcome == Outcome::Done; }
    bool endedEarly() const
    {
        return outcome == Outcome::Stopped || outcome == Outcome::PortFailure ||
               outcome == Outcome::BridgeSilent;
    }
};

// For a run that ended early: "done: 0, 5; not reached: 17, 63" ("none" for an empty list).
QString doneText(const RunResult &result);

class InstallationOps
{
public:
    explicit InstallationOps(BridgeLink &bridge);

    // Scans the bus, reads every present ballast and writes `path`, stamped `saved`. Writes
    // nothing unless every ballast gave every value. The temporary file is made before the
    // first frame, so a place that cannot be written ends the run before it sends anything.
    RunResult backup(const QString &path, const QDateTime &saved, const Callbacks &callbacks = {});
    // Writes the file's ballasts (only `onlyAddress` when given; it must be in the file), reads
    // each back and compares. A ballast that does not answer is reported and skipped.
    RunResult restore(const Installation &file, std::optional<int> onlyAddress = std::nullopt,
                      const Callbacks &callbacks = {});
    // Reads the file's ballasts and compares, writing nothing.
    RunResult verify(const Installation &file, const Callbacks &callbacks = {});

    // One ballast, by short address 0-63: every value the file records, as the download
    // reads it (negative result codes where a query failed).
    GearRecord readGear(int address, Asked which = Asked::Everything);
    // One ballast, by short address: the upload's frames, every value taken from `record`.
    void writeGear(const GearRecord &record);

private:
    enum class Presence
    {
        Present,
        Absent,
        Garbled,
        BridgeSilent,
        PortFailure
    };
    Presence presence(int address);
    bool stopped(const Callbacks &callbacks) const;
    RunResult compareFile(const Installation &file, std::optional<int> onlyAddress, bool write,
                          const Callbacks &callbacks);

    BridgeLink &m_bridge;
};

// The file's ballasts a restore or verify works on, in ascending address order.
QList<GearRecord> selectGear(const Installation &file, std::optional<int> onlyAddress);

} // namespace lumenor::inst
