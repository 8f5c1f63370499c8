#pragma once
// lumenorctl's emergency lighting commands. The logbook commands (emergency-log,
// emergency-report) need no bus: they read the logbook file alone.

#include "arguments.h"
#include "runner.h"

#include <QString>
#include <functional>

namespace lumenor::ctl {

struct LogbookConsole
{
    std::function<void(const QString &)> out;
    std::function<void(const QString &)> err;
};

// emergency-log [--json] [--from DATE] [--to DATE]: 0 listed (none failed), 1 a listed
// record failed or the logbook cannot be read.
int emergencyLogCommand(const Command &command, const QString &logbook,
                        const LogbookConsole &console);
// emergency-report --pdf FILE [--from DATE] [--to DATE] [--site TEXT]: 0 written, 1 not.
int emergencyReportCommand(const Command &command, const QString &logbook,
                           const LogbookConsole &console);

// The bus commands. `bus` names the bus in the logbook (the port, or "simulated").
// emergency [ADDRESS] [--json]: 0 every unit read and none failed; 1 a failure, no answer or
// not emergency gear.
int emergencyCommand(const Command &command, const Context &ctx);
// emergency-test: a unit that is not emergency gear is refused (1) with no test sent.
int emergencyTestCommand(const Command &command, const Context &ctx, const QString &bus,
                         const QString &logbook);
// emergency-schedule: 1 when a unit did not take the schedule (read back).
int emergencyScheduleCommand(const Command &command, const Context &ctx);
// emergency-collect: 1 when a collected result failed, a unit did not answer or the logbook
// could not be written.
int emergencyCollectCommand(const Context &ctx, const QString &bus, const QString &logbook);

} // namespace lumenor::ctl
