#include "emergencycommands.h"

#include "emergency/logbook.h"
#include "emergency/report.h"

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
    return day ? std::optional(day->startOfDay()) : std::nullopt;
}
std::optional<QDateTime> endOf(const std::optional<QDate> &day)
{
    return day ? std::optional(day->addDays(1).startOfDay()) : std::nullopt;
}

// Reading never makes a logbook: a missing file is a mistake in the name, not an empty book.
bool openForReading(Logbook &book, const QString &path, const LogbookConsole &console)
{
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

QJsonValue optionalNumber(const std::optional<int> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QString isoTime(const QDateTime &t)
{
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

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

QString recordsTable(const QList<TestRecord> &records)
{
    const QStringList header{QStringLiteral("time"),     QStringLiteral("address"),
                             QStringLiteral("test"),     QStringLiteral("result"),
                             QStringLiteral("duration"), QStringLiteral("battery"),
                             QStringLiteral("started"),  QStringLiteral("failures")};
    QList<QStringList> rows{header};
    for (const TestRecord &r : records) {
        QString duration = QStringLiteral("-");
        if (r.test == TestKind::Duration) {
            duration = r.durationMinutes ? QStringLiteral("%1 min").arg(*r.durationMinutes)
                                         : QStringLiteral("?");
            if (r.ratedMinutes)
                duration += QStringLiteral(" of %1").arg(*r.ratedMinutes);
        }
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
        for (qsizetype c = 0; c < row.size(); ++c)
            cells << (c == row.size() - 1 ? row[c] : row[c].leftJustified(width[c]));
        out += cells.join(QStringLiteral("  ")).trimmed() + QLatin1Char('\n');
    }
    return out;
}

} // namespace

int emergencyLogCommand(const Command &command, const QString &logbook,
                        const LogbookConsole &console)
{
    Logbook book;
    if (!openForReading(book, logbook, console))
        return ExitFailed;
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
    in.from = command.from.value_or(QDate());
    in.to = command.to.value_or(QDate());
    in.made = QDateTime::currentDateTime();
    const auto records = book.records(startOf(command.from), endOf(command.to));
    const auto history = book.records(std::nullopt, endOf(command.to));
    if (!records || !history) {
        console.err(QStringLiteral("lumenorctl: %1\n").arg(book.errorText()));
        return ExitFailed;
    }
    in.records = *records;
    in.history = *history;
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
