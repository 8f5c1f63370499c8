#pragma once
// Backup, restore and verify of a whole installation: many ballasts, no window.
//
//   backup:  temporary file -> presence of each address -> for each present ballast: the 25
//            queries of what the file keeps into a record -> every record complete? -> the
//            file (its temporary file, made before the scan, renamed over the old one)
//   restore: the checked file -> for each ballast of it: present? -> the upload's frames from
//            the record (and its colour limits, where the file has them) -> the 23 queries of
//            what it wrote (and the colour limits) -> compare with the record
//   verify:  as restore, without the upload, reading and comparing the 25 the file keeps
//
// The queries and frames are the rows of the settings table they use, the presence
// question and the silent-bridge rule the session's; nothing here names a DALI command. The
// command line tool and the window run these and only show what they report. Every frame goes
// through the session, so a stop (the operator, a signal, the end of the program) takes effect
// between two frames: the run ends as stopped, the ballast under way among those not reached
// (a restore says what of it was written).

#include "installationfile.h"

#include "dali/bussession.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace lumenor::inst {

// How a backup, restore or verify ended. A run cut short (a stop, the port, the bridge) says so
// in `end`, with the ballasts it finished and those it did not reach: read by a backup, written
// and read back by a restore, read by a verify. `outcome` says the rest.
struct RunResult
{
    enum class Outcome
    {
        Done,        // backup: the file is written; restore and verify: every ballast agrees
        Differences, // restore or verify: `lines` says where (absent ballasts included)
        Incomplete,  // backup: a ballast did not give every value; nothing was written
        NoBallasts,  // backup: no ballast answered the scan; nothing was written
        FileError,   // backup: the file could not be written (the earlier file is as it was)
        Unwritable,  // backup: the file cannot be made where it is named; nothing was sent
    };
    RunEnd end; // a backup cut short writes nothing
    Outcome outcome = Outcome::Done;
    QStringList lines; // differences, absent ballasts, problems; one line each
    // A restore onto another ballast than the file names: restored all the same, and told that
    // the file still names the old one (no difference: the exit status stays 0).
    QStringList notes;
    // A restore that ended while writing a ballast: its address, the captions of what went
    // out ("Max Level", "Scene 3", "Group 5", "Colour Limits") and of what did not.
    std::optional<int> underWay;
    QStringList written;
    QStringList notWritten;
    int ballasts = 0;          // ballasts read (backup) or found on the bus (restore, verify)
    int differing = 0;         // restore, verify: ballasts absent or not as the file says
    Installation installation; // backup: what was written

    bool ok() const { return !end.early() && outcome == Outcome::Done; }
};

// Jobs on a bus session: its stop check is asked before every frame. The listener hears the
// progress: Scanning for the backup's scan, then Ballasts before each one.
class InstallationOps
{
public:
    explicit InstallationOps(BusSession &session);

    // Scans the bus, reads every present ballast and writes `path`, stamped `saved`. Writes
    // nothing unless every ballast gave every value. The temporary file is made before the
    // first frame, so a place that cannot be written ends the run before it sends anything.
    RunResult backup(const QString &path, const QDateTime &saved, JobListener *listener = nullptr);
    // Writes the file's ballasts (only `onlyAddress` when given; it must be in the file), reads
    // each back and compares. A ballast that does not answer is reported and skipped.
    // `what` the read-back compares: what was written, or (for a replacement) everything but
    // the identity.
    RunResult restore(const Installation &file, std::optional<int> onlyAddress = std::nullopt,
                      JobListener *listener = nullptr, Compare what = Compare::Written);
    // The replacement of a failed ballast at `address`, known to answer there (it has just
    // verified it): written and compared with everything the file keeps but who it is.
    RunResult restoreReplacement(const Installation &file, int address,
                                 JobListener *listener = nullptr);
    // Reads the file's ballasts and compares, writing nothing.
    RunResult verify(const Installation &file, JobListener *listener = nullptr);

    // One ballast, by short address 0-63: what the file keeps (Kept, 25 queries) or what a
    // restore writes (Written, 23), as the download reads it (negative result codes where a
    // query failed; the values not asked are 0), and the colour limits of a colour
    // temperature ballast unless `colour` is false.
    // `deviceType`: its answer to QUERY DEVICE TYPE where the run has it already.
    GearRecord readGear(int address, Asked which = Asked::Kept, bool colour = true,
                        std::optional<int> deviceType = std::nullopt);
    // One ballast, by short address: the upload's frames, every value taken from `record`,
    // then the colour limits where the record has them. `written` gets the caption of each
    // as it has gone out.
    void writeGear(const GearRecord &record, QStringList *written = nullptr);

    // One ballast's GTIN and identification number from its memory bank 0, into `record`
    // (left empty where the ballast does not give them whole): only the locations of those two.
    // A step of a run: a port failure ends the run.
    void readIdentityInto(GearRecord &record);
    // The energy counter of an LED ballast (device type 6 or 8, or several types) with memory
    // bank 202, into `record`; other gear are not asked, so their backups cost no frame more.
    void readEnergyInto(GearRecord &record);

private:
    RunResult compareFile(const Installation &file, std::optional<int> onlyAddress, bool write,
                          Compare what, JobListener *listener, bool known = false);
    BusSession &m_session;
};

// What a restore writes of a ballast, in the order it goes out: the caption of each setting
// and group, then "Colour Limits" where the record has them.
QStringList writtenCaptions(const GearRecord &record);
QString colourLimitsCaption();

// The captions with runs of one kind shortened: "Max Level, Scene 1-16, Group 3-4".
QString captionRanges(const QStringList &captions);
// What a restore that ended while writing a ballast did of it, empty for one that did not:
//   "address 4: written Max Level, Min Level; not written: Scene 1-16, Group 1-16"
QString underWayText(const RunResult &result);

// The file's ballasts a restore or verify works on, in ascending address order.
QList<GearRecord> selectGear(const Installation &file, std::optional<int> onlyAddress);

} // namespace lumenor::inst
