#pragma once
// Replacing a failed ballast: the new one goes in, and ends up at the old address with the
// old settings.
//
//   the file's record for the address? -> the address answers? (then it has not failed)
//   -> the random address search of gear without a short address: exactly one there, or none
//      is given an address -> PROGRAM SHORT ADDRESS, VERIFY -> TERMINATE (on every way out)
//   -> the restore of that one address: settings, scenes, groups and colour limits, read back
//      and compared with everything the file records but who the ballast was
//
// A job on the bus session like the others; the window and lumenorctl show the report.

#include "installationops.h"

#include "dali/commissioning.h"

#include <QString>
#include <QStringList>

namespace lumenor::inst {

struct ReplaceResult
{
    enum class Outcome
    {
        Replaced,       // addressed, restored, and the read-back agrees with the file
        Differences,    // addressed and restored; `lines` says where the read-back differs
        NotInFile,      // the file has no ballast at the address: nothing was sent
        AddressAnswers, // a ballast answers at the address: nothing changed
        NoNewBallast,   // no ballast without a short address: nothing changed
        SeveralNew,     // two or more without one: none was given the address
        NotVerified,    // the new ballast did not take the address; left without one
    };
    RunEnd end;
    Outcome outcome = Outcome::NotInFile;
    int address = 0;
    quint32 randomAddress = 0;
    bool addressed = false;     // the new ballast took the address (a stop may follow)
    bool terminateOwed = false; // as CommissionReport::terminateOwed
    QStringList lines;          // Differences: one line each, as a restore prints them
    // A run that ended once the address was given: the captions of the file's settings
    // written and of those not written (both empty when every one was written).
    QStringList written;
    QStringList notWritten;

    bool ok() const { return !end.early() && outcome == Outcome::Replaced; }
    // Refused before any short address was programmed.
    bool refused() const;
};

// The listener hears the search's steps, then the restore's ballast.
ReplaceResult replaceBallast(BusSession &session, const Installation &file, int address,
                             JobListener *listener = nullptr);

// The one line that ends a run, for the window and lumenorctl:
//   "short address 7 replaced: ballast 0x1A2B3C restored from the file and verified"
//   "replacing short address 7 ended early (the port cannot be opened): short address 7 was
//    given to ballast 0x1A2B3C, but not all of the file's settings were written (written Max
//    Level, ...; not written: Scene 1-16, Group 1-16)"
QString replaceSummary(const ReplaceResult &result);
// What is left to do after a run that gave the address and ended before it had written and
// checked everything; `restore` names the way to finish ("lumenorctl restore floor.json
// --address 7"). Empty when nothing is left.
QString replaceFinishText(const ReplaceResult &result, const QString &restore);
// After the new ballast got the file's settings: the file still names the old one.
//   "the file still names the failed ballast; a new backup records ballast 0x1A2B3C"
// Empty for a run that did not get so far.
QString replaceFileNote(const ReplaceResult &result);

} // namespace lumenor::inst
