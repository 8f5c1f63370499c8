#pragma once
// The words of lumenorctl:
//
//   lumenorctl [--port DEVICE | --simulate] [--trace] COMMAND ARGS...
//     status
//     send TARGET ACTION     TARGET: N (0-63), group:G (1-16), all
//                            ACTION: off max min up down scene:S arc:L cmd:N dtD:cmd:N
//                                    tc:KELVIN
//     query ADDRESS QUERY    QUERY: a word of QueryWords, tc, tc-limits, scene:S, or cmd:N
//                            (144-255)
//     scan [--json]
//     info ADDRESS [--json]  the ballast's identity (memory bank 0) and device type
//     backup FILE            every present ballast's settings, scenes and groups to FILE
//     restore FILE [--address N]
//     verify FILE
//     replace ADDRESS FILE   the new ballast (the only one without a short address) gets
//                            ADDRESS and the file's settings for it
//     commission [--new | --all]
//     readdress OLD NEW      OLD, NEW: short addresses 0-63
//     emergency [ADDRESS] [--json]
//                            every emergency unit a scan finds (or the one at ADDRESS)
//     emergency-test TARGET function|duration|stop
//     emergency-schedule TARGET --function-days N --duration-weeks N [--stagger]
//                            TARGET: N (0-63) or all
//     emergency-collect      every finished result into the logbook, then its flag reset
//     emergency-log [--json] [--from DATE] [--to DATE]
//     emergency-report --pdf FILE [--from DATE] [--to DATE] [--site TEXT]
//                            DATE: YYYY-MM-DD, local time, both ends included
//     energy [TARGET] [--json]   TARGET: N (0-63) or all (the default)
//     diagnostics ADDRESS [--json]
//
// Parsing only reads words: a bad one gives a one-line message naming it, and nothing has been
// opened or sent by then.

#include "bridge/bridgecommands.h"
#include "dali/address.h"
#include "dali/commands.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <string_view>

namespace lumenor::ctl {

// Exit status: a promise to scripts.
inline constexpr int ExitDone = 0;
inline constexpr int ExitFailed = 1; // the bridge or a ballast failed
inline constexpr int ExitUsage = 2;  // bad usage or bad input; nothing sent

enum class QueryKind
{
    Byte,   // the answer is a number
    YesNo,  // YES (255) or no answer
    Groups, // two queries, shown as group numbers 1-16
    // Colour temperature gear: the actual Tc in kelvin, or the four limits in kelvin.
    Tc,
    TcLimits,
};

// A word of `query ADDRESS QUERY` and the row of the DALI command it asks, whose answer and
// retry rule are the table's.
struct QueryWord
{
    std::string_view word;
    dali::CommandId command;     // a row of the DALI command tables
    bool bothGroupBytes = false; // QUERY GROUPS 1-8, then 9-16, shown as group numbers
};

// The named queries of `query ADDRESS QUERY`; scene:S and cmd:N come on top.
extern const std::array<QueryWord, 19> QueryWords;

struct Command
{
    enum class Kind
    {
        Status,
        Send,
        Query,
        Scan,
        Commission,
        Readdress,
        Backup,
        Restore,
        Verify,
        Info,
        Replace,
        Emergency,
        EmergencyTest,
        EmergencySchedule,
        EmergencyCollect,
        EmergencyLog,
        EmergencyReport,
        Energy,
        Diagnostics,
    };
    Kind kind = Kind::Status;
    // Send: the frame. Query: the DALI query to the short address, and how it is shown.
    std::optional<DaliFrame> frame;
    // Send tc:KELVIN: the colour temperature (any positive number; the gear's limits are
    // checked on the bus) and its target.
    std::optional<long long> tcKelvin;
    std::optional<dali::Address> target;
    int shortAddress = 0;
    QueryKind queryKind = QueryKind::Byte;
    bool json = false;
    bool all = false;   // commission --all
    int newAddress = 0; // readdress: NEW (OLD is shortAddress)
    // Backup, Restore, Verify, Replace: the installation file; Restore and Energy: only this
    // short address. Replace and Diagnostics: the address is shortAddress.
    QString file;
    std::optional<int> onlyAddress;
    // EmergencyLog, EmergencyReport: the period's first and last day; EmergencyReport: the
    // site named on the report (file is the PDF).
    // Emergency: only this unit (shortAddress) when set. EmergencyTest, EmergencySchedule:
    // the target is `target` (a short address or broadcast).
    bool oneUnit = false;
    enum class Test
    {
        Function,
        Duration,
        Stop
    };
    Test test = Test::Function;
    int functionDays = 0;
    int durationWeeks = 0;
    bool stagger = false;
    std::optional<QDate> from;
    std::optional<QDate> to;
    QString site;
};

struct Invocation
{
    QString device; // --port; empty: I/O Port 1 as the window maps it
    bool simulate = false;
    bool trace = false;
    bool help = false;
    bool version = false;
    QString logbook; // --logbook; empty: the default file in the user's data folder
    Command command;
};

struct Parsed
{
    std::optional<Invocation> invocation;
    QString error; // one line, naming the bad word, when invocation is empty
};

// The arguments without the program's name.
Parsed parseArguments(const QStringList &arguments);

QString usageText();

} // namespace lumenor::ctl
