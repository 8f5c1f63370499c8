#pragma once
// The emergency lighting report: the logbook's records of a period as a PDF for an inspector,
// made with Qt's own PDF writer (so it needs a QGuiApplication; lumenorctl runs one on the
// offscreen platform for it).
//
//   title, site, bus, period, when made
//   summary: units, tests done, failed tests, overdue units (and why)
//   one row per unit and test: date, address, GTIN, identification number, test, result,
//   duration against rated, battery, how started, failures; a failed row stands out
//   "Page N of M" on every page

#include "logbook.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

namespace lumenor::emergency {

// Overdue: no function test in this many days, no duration test in this many, before the end
// of the period (a monthly and a yearly test, with a few days' grace).
inline constexpr int FunctionTestDueDays = 31;
inline constexpr int DurationTestDueDays = 366;

struct ReportInput
{
    QString site;
    QString bus;
    QDate from; // invalid: from the first record
    QDate to;   // invalid: up to the day made
    QDateTime made;
    QList<TestRecord> records; // those of the period, oldest first
    QList<TestRecord> history; // every record up to the period's end, for the overdue units
};

struct OverdueUnit
{
    UnitKey unit;
    QStringList reasons; // "no function test since 2026-11-01", "no duration test on record"
};

struct ReportSummary
{
    int units = 0;
    int functionTests = 0;
    int durationTests = 0;
    int failedTests = 0;
    QList<OverdueUnit> overdue;
};

ReportSummary summarize(const ReportInput &input);

// Writes the PDF; false with *error set when the file cannot be written.
bool writeReport(const QString &path, const ReportInput &input, QString *error);

} // namespace lumenor::emergency
