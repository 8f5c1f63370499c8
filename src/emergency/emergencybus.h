#pragma once
// Emergency units on the bus: finding them, reading their state, starting and stopping their
// tests, writing their schedule, and collecting their finished results into the logbook.
//
//   findUnits:  QUERY DEVICE TYPE at every short address; emergency gear answers 1
//   readStatus: mode, status, failures, battery, last duration test, rated duration, lamp
//               emergency time, the intervals and the time to the next automatic tests
//   collect:    for each done flag set: the result is read and written to the logbook, then
//               the flag is reset, then the record is marked as reset; a flag found clear
//               marks an open record too (its reset went through before a stop)
//
// Every frame goes through the session (its stop check, its port failure); every command is
// named through the device type 1 table, ENABLE DEVICE TYPE 1 sent before it by the link.

#include "dali/address.h"
#include "dali/bussession.h"
#include "emergency/logbook.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>

namespace lumenor::emergency {

struct UnitStatus
{
    int address = 0;
    std::optional<quint8> mode;
    std::optional<quint8> status;
    std::optional<quint8> failure;
    std::optional<quint8> batteryCharge; // 0-254, 255 unknown
    std::optional<int> durationTestMinutes;
    std::optional<int> ratedMinutes;
    std::optional<int> lampEmergencyHours;
    std::optional<int> functionIntervalDays;
    std::optional<int> durationIntervalWeeks;
    // Minutes to the next automatic test; nullopt when none is scheduled or it was not read.
    std::optional<int> nextFunctionMinutes;
    std::optional<int> nextDurationMinutes;
    bool timingRead = false; // both times to the next tests answered (MASK too)

    // A value the unit did not give: some answer missing.
    bool complete() const;
    bool failed() const { return failure && *failure != 0; }
    QStringList failureNames() const;
    QStringList statusNames() const;
    QString modeText() const; // "normal mode", "?" when not read
    std::optional<int> batteryPercent() const;
};

enum class UnitKind
{
    Absent,    // no answer at the address
    Emergency, // device type 1
    Other,     // a gear of other types
    Garbled,   // only invalid replies: several gear at the address, or noise
};

// What the gear at `address` is, by QUERY DEVICE TYPE.
UnitKind unitKind(BusSession &session, int address);
// Every short address with emergency gear, ascending; `progress` after each address.
QVector<int> findUnits(BusSession &session, const std::function<void(int done)> &progress = {});
UnitStatus readStatus(BusSession &session, int address);

// START FUNCTION TEST, START DURATION TEST or (no kind) STOP TEST to the target.
void startTest(BusSession &session, const dali::Address &target, std::optional<TestKind> kind);

struct Schedule
{
    int functionIntervalDays = 7;
    int durationIntervalWeeks = 52;
    std::optional<int> testDelayQuarters; // not written when nullopt
};
// Writes the schedule, then reads the intervals back; false when they differ (or no answer).
bool writeSchedule(BusSession &session, int address, const Schedule &schedule);

struct CollectOutcome
{
    QList<TestRecord> recorded;        // new records
    QList<TestRecord> alreadyRecorded; // open ones read again: the flag reset now
    QStringList problems;              // "address 5: no answer", a logbook failure
    bool logbookFailed = false;        // the run stopped there: no flag was reset unrecorded
};
// Collects the finished results of `units` into `book`; `bus` names the bus in the records,
// `now` is the time they get.
CollectOutcome collect(BusSession &session, Logbook &book, const QString &bus,
                       const QVector<int> &units, const QDateTime &now);

} // namespace lumenor::emergency
