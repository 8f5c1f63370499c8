/*
 * Carries out the emergency lighting commands of lumenorctl, both those that talk to the bus and
 * those that only read a logbook file. A bus command hands its work to runSteps as a lambda, picks
 * its units there through unitsOf, and leaves its results in local variables that are turned into
 * text or JSON once the session has ended. The two commands that both use the bus and write the
 * logbook open the book first, so a book that won't open stops them before any traffic. Results go
 * to the console's out and complaints to its err, which keeps JSON output parseable. The exit
 * status is worked out last, from what was gathered.
 */
#include "emergencycommands.h"

#include "emergency/emergencybus.h"
#include "emergency/logbook.h"
#include "emergency/report.h"
#include "emergency/schedule.h"
#include "emergency/status.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lumenor::ctl {

namespace {

using namespace lumenor::emergency;

// The period's bounds: from the start of --from's day to the end of --to's, local time.
std::optional<QDateTime> startOf(const std::optional<QDate> &day)
{
    // An unset day stays unset and leaves that side of the period open. startOfDay is used rather
    // than a fixed 00:00 because in some time zones a clock change skips midnight.
    return day ? std::optional(day->startOfDay()) : std::nullopt;
}
std::optional<QDateTime> endOf(const std::optional<QDate> &day)
{
    // The bound is the first moment of the next day, so all of --to's day lies before it: --to
    // 2024-03-31 gives the start of 1 April. Adding 24 hours to the day's start instead would miss
    // by an hour on days when the clocks change.
    return day ? std::optional(day->addDays(1).startOfDay()) : std::nullopt;
}

// Reading never makes a logbook: a missing file is a mistake in the name, not an empty book.
bool openForReading(Logbook &book, const QString &path, const LogbookConsole &console)
{
    // This check has to come before open, which the test and collect commands call without asking
    // whether the file exists.
    if (!QFileInfo::exists(path)) {
        console.err(QStringLiteral("lumenorctl: logbook %1: no such file\n").arg(path));
        return false;
    }
    if (!book.open(path)) {
        console.err(QStringLiteral("lumenorctl: %1\n").arg(book.errorText()));
        return false;
    }
    return true;
}

// A missing number becomes an explicit JSON null, so the key is still there and a reader can tell
// "not known" from 0.
QJsonValue optionalNumber(const std::optional<int> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QString isoTime(const QDateTime &t)
{
    return isoTimeWithOffset(t);
}

// One record as a single compact line. QJsonObject keeps its keys sorted, so the order of the
// inserts has no effect on the output. An empty GTIN or identification number is written as null,
// not as an empty string.
QString recordJson(const TestRecord &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("time"), isoTime(r.time));
    o.insert(QStringLiteral("bus"), r.unit.bus);
    o.insert(QStringLiteral("address"), r.unit.address);
    o.insert(QStringLiteral("gtin"),
             r.unit.gtin.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(r.unit.gtin));
    o.insert(QStringLiteral("identification_number"),
             r.unit.identificationNumber.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                   : QJsonValue(r.unit.identificationNumber));
    o.insert(QStringLiteral("test"), testKindText(r.test));
    o.insert(QStringLiteral("passed"), r.passed);
    o.insert(QStringLiteral("failures"), QJsonArray::fromStringList(r.failures));
    o.insert(QStringLiteral("duration_minutes"), optionalNumber(r.durationMinutes));
    o.insert(QStringLiteral("rated_minutes"), optionalNumber(r.ratedMinutes));
    o.insert(QStringLiteral("battery_percent"), optionalNumber(r.batteryPercent));
    o.insert(QStringLiteral("started"), startedText(r.started));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Builds the table in two passes: all cells as text first, then the column widths, then the padded
// lines. The header is simply the first row, so its words count towards the widths too. With no
// records the result is the header line alone.
QString recordsTable(const QList<TestRecord> &records)
{
    const QStringList header{QStringLiteral("time"),     QStringLiteral("address"),
                             QStringLiteral("test"),     QStringLiteral("result"),
                             QStringLiteral("duration"), QStringLiteral("battery"),
                             QStringLiteral("started"),  QStringLiteral("failures")};
    QList<QStringList> rows{header};
    for (const TestRecord &r : records) {
        // "-" means the column doesn't apply, as for a test that isn't a duration test; "?" means
        // the value is missing. A duration test of 170 minutes on a unit rated 180 reads "170 min
        // of 180", and with the measured time missing it reads "? of 180".
        QString duration = QStringLiteral("-");
        if (r.test == TestKind::Duration) {
            duration = r.durationMinutes ? QStringLiteral("%1 min").arg(*r.durationMinutes)
                                         : QStringLiteral("?");
            if (r.ratedMinutes)
                duration += QStringLiteral(" of %1").arg(*r.ratedMinutes);
        }
        // The cells must stay in the header's order and number: the widths are sized from the
        // header, and a longer row would index past them.
        rows << QStringList{
            isoTime(r.time),
            QString::number(r.unit.address),
            testKindText(r.test),
            r.passed ? QStringLiteral("passed") : QStringLiteral("FAILED"),
            duration,
            r.batteryPercent ? QStringLiteral("%1 %").arg(*r.batteryPercent) : QStringLiteral("?"),
            startedText(r.started),
            r.failures.isEmpty() ? QStringLiteral("-") : r.failures.join(QStringLiteral(", "))};
    }
    QList<qsizetype> width(header.size(), 0);
    for (const QStringList &row : rows)
        for (qsizetype c = 0; c < row.size(); ++c)
            width[c] = std::max(width[c], row[c].size());
    QString out;
    for (const QStringList &row : rows) {
        QStringList cells;
        // The last column isn't padded, since nothing follows it and a long list of failures in
        // one row would otherwise widen all the lines.
        for (qsizetype c = 0; c < row.size(); ++c)
            cells << (c == row.size() - 1 ? row[c] : row[c].leftJustified(width[c]));
        out += cells.join(QStringLiteral("  ")).trimmed() + QLatin1Char('\n');
    }
    return out;
}

QJsonArray names(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

// Above a day the minutes are dropped, below it they are shown: 1500 gives "1 d 1 h" (1500 / 1440
// = 1, 25 % 24 = 1) and 135 gives "2 h 15 min". An unset value reads "none".
QString minutesText(const std::optional<int> &minutes)
{
    if (!minutes)
        return QStringLiteral("none");
    const int days = *minutes / (24 * 60);
    const int hours = *minutes / 60 % 24;
    if (days > 0)
        return QStringLiteral("%1 d %2 h").arg(days).arg(hours);
    return QStringLiteral("%1 h %2 min").arg(hours).arg(*minutes % 60);
}

// The unit is appended as it is, so callers pass it with its leading space, as in " min"; a
// missing value shows "?" with no unit.
QString optionalText(const std::optional<int> &v, const QString &unit)
{
    return v ? QString::number(*v) + unit : QStringLiteral("?");
}

QString unitJson(const UnitStatus &u)
{
    QJsonObject o;
    o.insert(QStringLiteral("address"), u.address);
    // A default QJsonValue is null, so a unit whose mode is unset still has the "mode" key.
    o.insert(QStringLiteral("mode"), u.mode ? QJsonValue(modeName(*u.mode)) : QJsonValue());
    o.insert(QStringLiteral("status"), names(u.statusNames()));
    o.insert(QStringLiteral("failures"), names(u.failureNames()));
    o.insert(QStringLiteral("battery_percent"), optionalNumber(u.batteryPercent()));
    o.insert(QStringLiteral("duration_test_minutes"), optionalNumber(u.durationTestMinutes));
    o.insert(QStringLiteral("rated_minutes"), optionalNumber(u.ratedMinutes));
    o.insert(QStringLiteral("lamp_emergency_hours"), optionalNumber(u.lampEmergencyHours));
    o.insert(QStringLiteral("function_interval_days"), optionalNumber(u.functionIntervalDays));
    o.insert(QStringLiteral("duration_interval_weeks"), optionalNumber(u.durationIntervalWeeks));
    o.insert(QStringLiteral("next_function_test_minutes"), optionalNumber(u.nextFunctionMinutes));
    o.insert(QStringLiteral("next_duration_test_minutes"), optionalNumber(u.nextDurationMinutes));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The text keeps two cases apart throughout: "?" where the value itself is unset, and a word such
// as "none" or "-" where it is set but has nothing to list. Testing only the name lists would
// merge them, because an unset value gives no names to show either.
QString unitText(const UnitStatus &u)
{
    // Three outcomes: a charge that is set and converts to a percentage, a charge that is set but
    // has no percentage ("unknown"), and no charge value at all ("?").
    const QString battery =
        u.batteryCharge ? (u.batteryPercent() ? QStringLiteral("%1 %").arg(*u.batteryPercent())
                                              : QStringLiteral("unknown"))
                        : QStringLiteral("?");
    const QStringList failures = u.failureNames();
    QString out = QStringLiteral("address %1: %2\n").arg(u.address).arg(u.modeText());
    // The unset test must come first in this chain, and in the status one below; otherwise a unit
    // that gave no failure value could be reported as having none.
    out += QStringLiteral("  failures: %1\n")
               .arg(!u.failure           ? QStringLiteral("?")
                    : failures.isEmpty() ? QStringLiteral("none")
                                         : failures.join(QStringLiteral(", ")));
    out += QStringLiteral("  status: %1\n")
               .arg(!u.status                   ? QStringLiteral("?")
                    : u.statusNames().isEmpty() ? QStringLiteral("-")
                                                : u.statusNames().join(QStringLiteral(", ")));
    out += QStringLiteral("  battery: %1\n").arg(battery);
    out += QStringLiteral("  last duration test: %1 of %2 rated\n")
               .arg(optionalText(u.durationTestMinutes, QStringLiteral(" min")),
                    optionalText(u.ratedMinutes, QStringLiteral(" min")));
    out += QStringLiteral("  lamp emergency time: %1\n")
               .arg(optionalText(u.lampEmergencyHours, QStringLiteral(" h")));
    // An interval of 0 means no regular test and reads "none"; 7 with "days" reads "every 7 days".
    const auto every = [](const std::optional<int> &n, const char *unit) {
        if (!n)
            return QStringLiteral("?");
        if (*n == 0)
            return QStringLiteral("none");
        return QStringLiteral("every %1 %2").arg(*n).arg(QLatin1String(unit));
    };
    out += QStringLiteral("  function test: %1, next in %2\n")
               .arg(every(u.functionIntervalDays, "days"), minutesText(u.nextFunctionMinutes));
    out += QStringLiteral("  duration test: %1, next in %2\n")
               .arg(every(u.durationIntervalWeeks, "weeks"), minutesText(u.nextDurationMinutes));
    return out;
}

// One unit, named by the command: refused unless it is emergency gear. Sets *status.
bool isEmergencyUnit(BusSession &session, int address, const Context &ctx, const QString &name)
{
    // Each kind except Other returns from inside the switch, so the message after it is for gear
    // that answers properly but is of another type. Each refusal prints exactly one line, and
    // callers add none of their own.
    switch (unitKind(session, address)) {
    case UnitKind::Emergency:
        return true;
    case UnitKind::Absent:
        ctx.console.err(
            QStringLiteral("lumenorctl: %1: no answer at address %2\n").arg(name).arg(address));
        return false;
    case UnitKind::Garbled:
        ctx.console.err(QStringLiteral("lumenorctl: %1: address %2 gives garbled answers\n")
                            .arg(name)
                            .arg(address));
        return false;
    case UnitKind::Other:
        break;
    }
    ctx.console.err(QStringLiteral("lumenorctl: %1: address %2 is not emergency gear (device "
                                   "type 1): nothing sent\n")
                        .arg(name)
                        .arg(address));
    return false;
}

// The units of a command: the one named, or every one a scan finds (progress on the way).
std::optional<QVector<int>> unitsOf(BusSession &session, const Command &c, const Context &ctx,
                                    const QString &name)
{
    // The two ways of coming back without units differ: nullopt means the named unit was refused
    // and the reason is already printed, while an empty vector means the scan found nothing.
    // Callers must test the optional before using the list.
    if (c.oneUnit) {
        if (!isEmergencyUnit(session, c.shortAddress, ctx, name))
            return std::nullopt;
        return QVector<int>{c.shortAddress};
    }
    return findUnits(session, [&ctx](int done) {
        ctx.console.showProgress(QStringLiteral("looking for emergency units: %1 of 64").arg(done));
    });
}

// A run of a command's steps on one session: the progress line cleared and a port failure or
// a silent bridge reported after it. False when the run ended early.
template <typename Steps> bool runSteps(const Context &ctx, Steps &&steps)
{
    // The session lives only as long as this call, so steps must not keep the reference they are
    // given. Whatever they want to hand back goes into variables captured from the command.
    BusSession session(ctx.bridge, ctx.console.stopRequested);
    RunEnd end;
    end.how = session.run([&] { steps(session); });
    // The progress line is cleared before anything else is printed, so that messages don't land on
    // the end of it.
    ctx.console.clearProgress();
    if (ctx.reportedBridgeFault(end))
        return false;
    if (end.how == RunEnd::How::Stopped) {
        ctx.console.err(QStringLiteral("lumenorctl: stopped\n"));
        return false;
    }
    // True says only that the run came to its end. Steps that return early because a unit was
    // refused also end up here, which is why the commands carry their own refused flag and check
    // both.
    return true;
}

} // namespace

int emergencyCommand(const Command &command, const Context &ctx)
{
    QVector<UnitStatus> units;
    bool refused = false;
    const bool ran = runSteps(ctx, [&](BusSession &session) {
        const auto addresses = unitsOf(session, command, ctx, QStringLiteral("emergency"));
        if (!addresses) {
            refused = true;
            return;
        }
        // Status is only collected here; printing waits until the run has ended, so an interrupted
        // run leaves no half-written list on out.
        for (int a : *addresses) {
            ctx.console.showProgress(QStringLiteral("reading emergency unit %1").arg(a));
            units << readStatus(session, a);
        }
    });
    if (!ran || refused)
        return ExitFailed;
    if (command.json) {
        QStringList objects;
        for (const UnitStatus &u : units)
            objects << QStringLiteral("  ") + unitJson(u);
        // One object per line inside the brackets, joined with commas so that none trails after
        // the last. The empty list is a case of its own, to give "[]" rather than brackets around
        // a blank line.
        ctx.console.out(units.isEmpty()
                            ? QStringLiteral("[]\n")
                            : QStringLiteral("[\n") + objects.join(QStringLiteral(",\n")) +
                                  QStringLiteral("\n]\n"));
    } else {
        if (units.isEmpty())
            ctx.console.out(QStringLiteral("no emergency units found\n"));
        for (const UnitStatus &u : units)
            ctx.console.out(unitText(u));
    }
    // The exit status fails for a unit that reports a failure and also for one that left a query
    // unanswered, since its missing answers could hide a failure. A scan that finds no units
    // leaves bad false and counts as done.
    bool bad = false;
    for (const UnitStatus &u : units) {
        if (!u.complete())
            ctx.console.err(
                QStringLiteral("lumenorctl: emergency: address %1 did not answer every query\n")
                    .arg(u.address));
        bad = bad || u.failed() || !u.complete();
    }
    return bad ? ExitFailed : ExitDone;
}

int emergencyTestCommand(const Command &command, const Context &ctx, const QString &bus,
                         const QString &logbook)
{
    const QString name = QStringLiteral("emergency-test");
    // The logbook first: a test started by hand is recorded as such when its result comes.
    Logbook book;
    if (!book.open(logbook)) {
        ctx.console.err(QStringLiteral("lumenorctl: %1: nothing sent\n").arg(book.errorText()));
        return ExitFailed;
    }
    // Unset means "stop"; the rest of the command asks kind, not command.test, which of the two
    // jobs it is doing.
    std::optional<TestKind> kind;
    if (command.test != Command::Test::Stop)
        kind = command.test == Command::Test::Function ? TestKind::Function : TestKind::Duration;
    QVector<int> units;
    bool refused = false;
    const bool ran = runSteps(ctx, [&](BusSession &session) {
        const auto addresses = unitsOf(session, command, ctx, name);
        if (!addresses) {
            refused = true;
            return;
        }
        // The list is copied out because the logbook is updated after the session. The test itself
        // goes to the command's target, not to each address in turn, so this list decides which
        // units are noted rather than which are addressed. The target must have been set when the
        // arguments were parsed, as it is dereferenced unchecked.
        units = *addresses;
        startTest(session, *command.target, kind);
    });
    if (!ran || refused)
        return ExitFailed;
    // One time is taken for all units, so requests from the same command carry the same moment in
    // the logbook.
    const QDateTime now = QDateTime::currentDateTime();
    for (int a : units) {
        // Starting a test notes a request for each unit; stopping drops the requests still held
        // for it, so that a later result isn't put down to a test that was called off. A failure
        // here is reported and the loop goes on, without changing the exit status: the command has
        // already been sent.
        const bool noted = kind ? book.noteRequest(bus, a, *kind, now) : book.dropRequests(bus, a);
        if (!noted)
            ctx.console.err(QStringLiteral("lumenorctl: %1\n").arg(book.errorText()));
    }
    const QString what = !kind                         ? QStringLiteral("tests stopped")
                         : *kind == TestKind::Function ? QStringLiteral("function test started")
                                                       : QStringLiteral("duration test started");
    if (command.oneUnit)
        ctx.console.out(QStringLiteral("address %1: %2\n").arg(command.shortAddress).arg(what));
    else
        ctx.console.out(
            QStringLiteral("every emergency unit (%1 found): %2\n").arg(units.size()).arg(what));
    return ExitDone;
}

int emergencyScheduleCommand(const Command &command, const Context &ctx)
{
    QStringList lines;
    bool bad = false;
    bool refused = false;
    const bool ran = runSteps(ctx, [&](BusSession &session) {
        const auto addresses = unitsOf(session, command, ctx, QStringLiteral("emergency-schedule"));
        if (!addresses) {
            refused = true;
            return;
        }
        // Runs parallel to addresses: delays[i] belongs to addresses->at(i). staggeredDelays has
        // to keep that order and length, as the loop below indexes by position.
        QList<int> delays(addresses->size(), 0);
        // Staggering needs each unit's rated duration, so every status is read before the first
        // schedule is written. A unit that doesn't give its rating goes in as 0.
        if (command.stagger) {
            QList<StaggerUnit> units;
            for (int a : *addresses)
                units << StaggerUnit{a, readStatus(session, a).ratedMinutes.value_or(0)};
            delays = staggeredDelays(units, command.durationWeeks);
        }
        for (qsizetype i = 0; i < addresses->size(); ++i) {
            const int a = addresses->at(i);
            // The delay stays unset unless staggering was asked for, which is different from a
            // delay of 0; the zeros in delays are never used without it.
            Schedule s{command.functionDays, command.durationWeeks, std::nullopt};
            if (command.stagger)
                s.testDelayQuarters = delays[i];
            // A unit that doesn't take its schedule is remembered in bad and marked on its line,
            // but the remaining units are still written.
            const bool taken = writeSchedule(session, a, s);
            bad = bad || !taken;
            // An interval of 0 is shown as "none", the same reading unitText gives it.
            QString line =
                QStringLiteral("address %1: function test %2, duration test %3")
                    .arg(a)
                    .arg(s.functionIntervalDays
                             ? QStringLiteral("every %1 days").arg(s.functionIntervalDays)
                             : QStringLiteral("none"))
                    .arg(s.durationIntervalWeeks
                             ? QStringLiteral("every %1 weeks").arg(s.durationIntervalWeeks)
                             : QStringLiteral("none"));
            // This tests whether a delay is set, not whether it is above zero, so a first unit
            // with delay 0 still shows "delayed 0 h 0 min". The delay counts quarters of an hour:
            // 8 becomes 120 minutes, shown as "2 h 0 min".
            if (s.testDelayQuarters)
                line += QStringLiteral(", delayed %1").arg(minutesText(*s.testDelayQuarters * 15));
            lines << line + (taken ? QString() : QStringLiteral(": not taken (read back differs)"));
        }
    });
    if (!ran || refused)
        return ExitFailed;
    if (lines.isEmpty())
        ctx.console.out(QStringLiteral("no emergency units found\n"));
    for (const QString &l : lines)
        ctx.console.out(l + QLatin1Char('\n'));
    return bad ? ExitFailed : ExitDone;
}

int emergencyCollectCommand(const Context &ctx, const QString &bus, const QString &logbook)
{
    Logbook book;
    if (!book.open(logbook)) {
        ctx.console.err(
            QStringLiteral("lumenorctl: %1: nothing collected\n").arg(book.errorText()));
        return ExitFailed;
    }
    CollectOutcome outcome;
    const bool ran = runSteps(ctx, [&](BusSession &session) {
        // There is no single-unit form here, so findUnits is called directly and nothing can be
        // refused; ran alone tells how the run went.
        const QVector<int> units = findUnits(session, [&ctx](int done) {
            ctx.console.showProgress(
                QStringLiteral("looking for emergency units: %1 of 64").arg(done));
        });
        ctx.console.showProgress(QStringLiteral("collecting results"));
        // outcome is filled only when collect returns.
        outcome = collect(session, book, bus, units, QDateTime::currentDateTime());
    });
    // Shared by both lists below, which differ only in the closing word. The measured time appears
    // just for duration tests that have one, as in "(170 min of 180)", or "(170 min of ?)" when
    // the rating is missing.
    const auto line = [](const TestRecord &r, const QString &how) {
        QString text = QStringLiteral("address %1: %2 test %3")
                           .arg(r.unit.address)
                           .arg(testKindText(r.test),
                                r.passed ? QStringLiteral("passed") : QStringLiteral("FAILED"));
        if (r.test == TestKind::Duration && r.durationMinutes)
            text +=
                QStringLiteral(" (%1 min of %2)")
                    .arg(*r.durationMinutes)
                    .arg(r.ratedMinutes ? QString::number(*r.ratedMinutes) : QStringLiteral("?"));
        if (!r.failures.isEmpty())
            text += QStringLiteral(": ") + r.failures.join(QStringLiteral(", "));
        return text + QStringLiteral(", ") + how + QLatin1Char('\n');
    };
    // Only newly recorded failures are counted. A failed result that was already in the logbook is
    // listed again but doesn't fail the command, so collecting twice reports the same failure
    // through the exit status once.
    int failed = 0;
    for (const TestRecord &r : outcome.recorded) {
        ctx.console.out(line(r, QStringLiteral("recorded")));
        failed += r.passed ? 0 : 1;
    }
    for (const TestRecord &r : outcome.alreadyRecorded)
        ctx.console.out(line(r, QStringLiteral("already recorded")));
    for (const QString &p : outcome.problems)
        ctx.console.err(QStringLiteral("lumenorctl: emergency-collect: %1\n").arg(p));
    ctx.console.out(QStringLiteral("%1 results recorded, %2 failed; %3 already recorded\n")
                        .arg(outcome.recorded.size())
                        .arg(failed)
                        .arg(outcome.alreadyRecorded.size()));
    // Checked after the output, unlike in the other bus commands, so the summary line is printed
    // even when the run ended early.
    if (!ran)
        return ExitFailed;
    return failed > 0 || !outcome.problems.isEmpty() ? ExitFailed : ExitDone;
}

int emergencyLogCommand(const Command &command, const QString &logbook,
                        const LogbookConsole &console)
{
    Logbook book;
    if (!openForReading(book, logbook, console))
        return ExitFailed;
    // An unset result means the book could not be read; an empty list is a valid answer for a
    // period without tests.
    const auto records = book.records(startOf(command.from), endOf(command.to));
    if (!records) {
        console.err(QStringLiteral("lumenorctl: %1\n").arg(book.errorText()));
        return ExitFailed;
    }
    if (command.json) {
        QStringList objects;
        for (const TestRecord &r : *records)
            objects << QStringLiteral("  ") + recordJson(r);
        console.out(records->isEmpty()
                        ? QStringLiteral("[]\n")
                        : QStringLiteral("[\n") + objects.join(QStringLiteral(",\n")) +
                              QStringLiteral("\n]\n"));
    } else {
        console.out(recordsTable(*records));
    }
    // The listing is complete by now; a failed record changes only the exit status, so a script
    // can test it without reading the output.
    const bool anyFailed = std::any_of(records->begin(), records->end(),
                                       [](const TestRecord &r) { return !r.passed; });
    return anyFailed ? ExitFailed : ExitDone;
}

int emergencyReportCommand(const Command &command, const QString &logbook,
                           const LogbookConsole &console)
{
    Logbook book;
    if (!openForReading(book, logbook, console))
        return ExitFailed;
    ReportInput in;
    in.site = command.site;
    // An invalid QDate in the report's input marks a side of the period that was left open.
    in.from = command.from.value_or(QDate());
    in.to = command.to.value_or(QDate());
    in.made = QDateTime::currentDateTime();
    const auto records = book.records(startOf(command.from), endOf(command.to));
    // Records covers the asked period, while history runs from the book's beginning to the same
    // end. Tests from before --from are therefore still at hand for the report, but nothing later
    // than --to gets in.
    const auto history = book.records(std::nullopt, endOf(command.to));
    if (!records || !history) {
        console.err(QStringLiteral("lumenorctl: %1\n").arg(book.errorText()));
        return ExitFailed;
    }
    in.records = *records;
    in.history = *history;
    // Bus names are taken from the history, so a bus with no test inside the period is still
    // named. Each appears once, in the order it is first met.
    QStringList buses;
    for (const TestRecord &r : in.history)
        if (!buses.contains(r.unit.bus))
            buses << r.unit.bus;
    in.bus = buses.join(QStringLiteral(", "));
    QString error;
    if (!writeReport(command.file, in, &error)) {
        console.err(QStringLiteral("lumenorctl: emergency-report: %1\n").arg(error));
        return ExitFailed;
    }
    // Summed up from the same input the file was written from, so the printed figures match it.
    // Failed or overdue tests don't affect the exit status here, unlike in emergencyLogCommand:
    // the file was written, and that is what is being reported.
    const ReportSummary s = summarize(in);
    console.out(QStringLiteral("%1: %2 units, %3 tests, %4 failed, %5 overdue\n")
                    .arg(command.file)
                    .arg(s.units)
                    .arg(s.functionTests + s.durationTests)
                    .arg(s.failedTests)
                    .arg(s.overdue.size()));
    return ExitDone;
}

} // namespace lumenor::ctl
