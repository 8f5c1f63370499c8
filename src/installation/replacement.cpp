/*
 * Puts a new ballast in the place of a failed one in two stages on one bus session, and words the
 * result for the user. replaceBallast has Commissioning give the old short address to the new
 * ballast, then has InstallationOps write the file's record to it and compare. The second stage
 * runs only when the first ended well, since the restore expects a ballast at that address. The
 * text functions work from the ReplaceResult alone and look at `end` before `outcome`, because a
 * run cut short can still carry the outcome Replaced.
 */
#include "replacement.h"

namespace lumenor::inst {

// NotVerified is no refusal, since by then the new ballast had been sent the address. The answer
// rests on `outcome` alone, so a run that ended early has to be told apart by `end`.
bool ReplaceResult::refused() const
{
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
    // `outcome` starts as NotInFile, so this return has nothing more to set.
    if (!file.find(address))
        return result;

    const AdoptResult adopted = Commissioning(session).adoptNewBallast(address, listener);
    result.end = adopted.end;
    result.randomAddress = adopted.randomAddress;
    result.terminateOwed = adopted.terminateOwed;
    // An adoption cut short does not count as having given the address, whatever its outcome says.
    // A stop during the restore leaves this true, which is how the texts below tell the two cases
    // apart.
    result.addressed = adopted.outcome == AdoptResult::Outcome::Addressed && !adopted.end.early();
    switch (adopted.outcome) {
    case AdoptResult::Outcome::Addressed:
        // Provisional: the restore below may still turn it into Differences.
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
    // Known to answer there: it has just verified the address.
    const RunResult restored = InstallationOps(session).restoreReplacement(file, address, listener);
    // Overwriting the adoption's `end` loses nothing, as it was not early if control got here.
    // `terminateOwed` stays as the adoption left it.
    result.end = restored.end;
    result.lines = restored.lines;
    result.written = restored.written;
    result.notWritten = restored.notWritten;
    // Whatever a completed restore reports other than Done counts as Differences. After an early
    // end the outcome stays Replaced, so it means success only together with `end`, as ok() tests
    // it.
    if (!restored.end.early() && restored.outcome != RunResult::Outcome::Done)
        result.outcome = ReplaceResult::Outcome::Differences;
    return result;
}

QString replaceSummary(const ReplaceResult &r)
{
    const QString ballast = randomAddressText(r.randomAddress);
    if (r.end.early()) {
        // Only the way the run ended is passed on; the other members stay empty, as this text
        // speaks of a single address.
        const QString ended = endedEarlyText(
            QStringLiteral("replacing short address %1").arg(r.address), RunEnd{r.end.how, {}, {}});
        if (!r.addressed)
            return ended + QStringLiteral(" before the address was given; nothing changed");
        const QString given = QStringLiteral(": short address %1 was given to ballast %2, ")
                                  .arg(r.address)
                                  .arg(ballast);
        // Everything went out and the run ended during the read-back, so there is no caption to
        // list as missing.
        if (r.notWritten.isEmpty() && !r.written.isEmpty())
            return ended + given +
                   QStringLiteral("and the file's settings were written, but not read back");
        const QString none = QStringLiteral("nothing");
        // `notWritten` can be empty here only when `written` is empty too, the other case having
        // returned above. The text then reads "written nothing; not written: all of them".
        return ended + given +
               QStringLiteral("but not all of the file's settings were written (written %1; "
                              "not written: %2)")
                   .arg(r.written.isEmpty() ? none : captionRanges(r.written),
                        r.notWritten.isEmpty() ? QStringLiteral("all of them")
                                               : captionRanges(r.notWritten));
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
        return QStringLiteral("ballast %1 did not take short address %2; left without an "
                              "address")
            .arg(ballast)
            .arg(r.address);
    }
    return {};
}

QString replaceFinishText(const ReplaceResult &r, const QString &restore)
{
    // A run that finished with Differences gives no text either: only one cut short after the
    // address was given has steps left.
    if (!r.addressed || !r.end.early())
        return {};
    return QStringLiteral("to finish: %1 (short address %2 now answers, so replace would refuse "
                          "it)")
        .arg(restore)
        .arg(r.address);
}

QString replaceFileNote(const ReplaceResult &r)
{
    // Differences counts as well as Replaced, because in both the new ballast now sits at the
    // address while the file describes the old one.
    if (r.end.early() || (r.outcome != ReplaceResult::Outcome::Replaced &&
                          r.outcome != ReplaceResult::Outcome::Differences))
        return {};
    return QStringLiteral("the file still names the failed ballast; a new backup records ballast "
                          "%1")
        .arg(randomAddressText(r.randomAddress));
}

} // namespace lumenor::inst
