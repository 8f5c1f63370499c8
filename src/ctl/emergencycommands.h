#pragma once
// lumenorctl's emergency lighting commands. The logbook commands (emergency-log,
// emergency-report) need no bus: they read the logbook file alone.

#include "arguments.h"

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

} // namespace lumenor::ctl
