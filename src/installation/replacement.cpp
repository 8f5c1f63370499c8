/*
 * Gives a new ballast the short address of a failed one, then loads that address's record from the
 * file into it. replaceBallast runs the two steps on one session, addressing through Commissioning
 * and then InstallationOps::restore, and starts the second only when the first succeeded in full.
 * ReplaceResult keeps how the run ended (`end`) apart from what came of it (`outcome`), and
 * replaceSummary turns the two into one line.
 */
#include "replacement.h"

namespace lumenor::inst {

bool ReplaceResult::refused() const
{
    // No default label, so a compiler that checks switches over enums can point here when an
    // outcome is added.
    switch (outcome) {
    case Outcome::NotInFile:
    case Outcome::AddressAnswers:
    case Outcome::NoNewBallast:
    case Outcome::SeveralNew:
        return true;
    case Outcome::Replaced:
    case Outcome::Differences:
    case Outcome::NotVerified:
        break;
    }
    return false;
}

ReplaceResult replaceBallast(BusSession &session, const Installation &file, int address,
                             JobListener *listener)
{
    ReplaceResult result;
    result.address = address;
    // The result starts out as NotInFile, so it can be returned as it is. The check must come
    // first: for an address the file lacks, selectGear gives an empty list, and the restore would
    // end as Done without having touched a ballast.
    if (!file.find(address))
        return result;

    const AdoptResult adopted = Commissioning(session).adoptNewBallast(address, listener);
    result.end = adopted.end;
    result.randomAddress = adopted.randomAddress;
    result.terminateOwed = adopted.terminateOwed;
    // Taken before the restore replaces `end`, so a stop during the restore still shows that the
    // address was given.
    result.addressed = adopted.outcome == AdoptResult::Outcome::Addressed && !adopted.end.early();
    switch (adopted.outcome) {
    case AdoptResult::Outcome::Addressed:
        result.outcome = ReplaceResult::Outcome::Replaced;
        break;
    case AdoptResult::Outcome::AddressAnswers:
        result.outcome = ReplaceResult::Outcome::AddressAnswers;
        break;
    case AdoptResult::Outcome::NoNewBallast:
        result.outcome = ReplaceResult::Outcome::NoNewBallast;
        break;
    case AdoptResult::Outcome::SeveralNew:
        result.outcome = ReplaceResult::Outcome::SeveralNew;
        break;
    case AdoptResult::Outcome::NotVerified:
        result.outcome = ReplaceResult::Outcome::NotVerified;
        break;
    }
    if (result.end.early() || result.outcome != ReplaceResult::Outcome::Replaced)
        return result;

    // Its identity is new by nature; everything else the file records must be as it was,
    // the kind of ballast included.
    const RunResult restored =
        InstallationOps(session).restore(file, address, listener, Compare::Everything);
    // From here `end` speaks for the restore alone; `terminateOwed` and `randomAddress` stay as
    // the addressing left them.
    result.end = restored.end;
    result.lines = restored.lines;
    // A restore cut short leaves the outcome at Replaced; ok() is still false, because it asks
    // `end` too.
    if (!restored.end.early() && restored.outcome != RunResult::Outcome::Done)
        result.outcome = ReplaceResult::Outcome::Differences;
    return result;
}

QString replaceSummary(const ReplaceResult &r)
{
    const QString ballast = randomAddressText(r.randomAddress);
    // `end` is asked before the outcome, which a cut run may leave at Replaced: address 7 given
    // and the restore then stopped reads "stopped: ballast ... has the address", not "replaced".
    switch (r.end.how) {
    case RunEnd::How::Done:
        break;
    case RunEnd::How::Stopped:
        return r.addressed
                   ? QStringLiteral("replacing short address %1 stopped: ballast %2 has the "
                                    "address, not all of the file's settings")
                         .arg(r.address)
                         .arg(ballast)
                   : QStringLiteral("replacing short address %1 stopped before the address was "
                                    "given")
                         .arg(r.address);
    case RunEnd::How::PortFailure:
        return QStringLiteral("replacing short address %1 failed: the port cannot be opened")
            .arg(r.address);
    case RunEnd::How::BridgeSilent:
        return QStringLiteral("replacing short address %1 failed: no reply from the bridge")
            .arg(r.address);
    }
    switch (r.outcome) {
    case ReplaceResult::Outcome::Replaced:
        return QStringLiteral("short address %1 replaced: ballast %2 restored from the file and "
                              "verified")
            .arg(r.address)
            .arg(ballast);
    case ReplaceResult::Outcome::Differences:
        return QStringLiteral("short address %1 given to ballast %2, restored, but it differs "
                              "from the file")
            .arg(r.address)
            .arg(ballast);
    case ReplaceResult::Outcome::NotInFile:
        return QStringLiteral("address %1 is not in the file; nothing sent").arg(r.address);
    case ReplaceResult::Outcome::AddressAnswers:
        return QStringLiteral("a ballast answers at short address %1: only the address of a "
                              "failed ballast is replaced; nothing changed")
            .arg(r.address);
    case ReplaceResult::Outcome::NoNewBallast:
        return QStringLiteral("no ballast without a short address found; nothing changed");
    case ReplaceResult::Outcome::SeveralNew:
        return QStringLiteral("more than one ballast without a short address: connect only the "
                              "replacement (or give them addresses with commission); nothing "
                              "changed");
    case ReplaceResult::Outcome::NotVerified:
        // The ballast is %1 here and the address %2, the reverse of the lines above, so the arg()
        // calls are swapped as well.
        return QStringLiteral("ballast %1 did not take short address %2; left without an "
                              "address")
            .arg(ballast)
            .arg(r.address);
    }
    return {};
}

} // namespace lumenor::inst
