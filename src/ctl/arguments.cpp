/*
 * Turns the words of a lumenorctl command line into a Parsed: either a filled Invocation or the
 * one message that says what is wrong. parseArguments reads the options in front, then hands the
 * first word without a leading dash and everything after it to parseCommand, which looks the word
 * up in CommandWords and calls its parser. The parsers build a Command from small readers such as
 * number, suffix, shortAddressOf and targetOf; the readers of plain numbers and prefixes report a
 * mismatch as an empty optional, while the others throw Failure, caught in parseArguments alone.
 * DALI frames are put together here but not sent. QueryWords serves both the reading of a query
 * and the help text, so the two agree on those names.
 */
#include "arguments.h"

#include "dali/colourtemperature.h"
#include "dali/commands.h"
#include "dali/frames.h"

namespace lumenor::ctl {

// The row order is the order in which the help text lists the names. The third field, set for
// "groups" alone, makes queryWord choose QueryKind::Groups instead of asking kindOf. The size is
// written out: with fewer rows than the number says, the rest would be empty words, and an empty
// argument would match one of them, so change the number together with the rows.
const std::array<QueryWord, 19> QueryWords{{
    {"status", dali::QueryStatus},
    {"present", dali::QueryControlGear},
    {"lamp-failure", dali::QueryLampFailure},
    {"lamp-on", dali::QueryLampPowerOn},
    {"limit-error", dali::QueryLimitError},
    {"reset-state", dali::QueryResetState},
    {"missing-short-address", dali::QueryMissingShortAddress},
    {"version", dali::QueryVersionNumber},
    {"dtr", dali::QueryContentDtr},
    {"device-type", dali::QueryDeviceType},
    {"physical-minimum", dali::QueryPhysicalMinimumLevel},
    {"power-failure", dali::QueryPowerFailure},
    {"actual-level", dali::QueryActualLevel},
    {"max-level", dali::QueryMaxLevel},
    {"min-level", dali::QueryMinLevel},
    {"power-on-level", dali::QueryPowerOnLevel},
    {"system-failure-level", dali::QuerySystemFailureLevel},
    {"fade", dali::QueryFadeTimeFadeRate},
    {"groups", dali::QueryGroups0To7, true},
}};

namespace {

// Lower bound for `query ... cmd:N`. The error text in queryWord and the help text spell the range
// out as 144-255, so they do not follow a change here.
constexpr int FirstQuery = dali::QueryStatus.number;

// `cmd:N` as it always was: the numbers 224-255 are colour control's, sent after ENABLE DEVICE
// TYPE 8.
dali::CommandId plainCommand(int number)
{
    // Both callers have checked the range first: sendAction lets 0-255 through, queryWord
    // FirstQuery to 255. `send 5 cmd:231` and `query 5 cmd:231` therefore arrive at the same
    // CommandId and differ only in what is done with the answer.
    return number >= dali::FirstExtendedCommand
               ? dali::deviceTypeCommand(dali::ColourControl, number)
               : dali::gearCommand(number);
}

// A plain decimal number without sign, blanks or fraction: in a script "5.0" or " 5" is
// more likely a mistake than a wish.
std::optional<int> number(const QString &text, int low, int high)
{
    // Nine digits at most keeps the value at 999999999 or less, which fits a 32-bit int, so the
    // conversion below cannot overflow. Leading zeros are allowed but count towards the length:
    // "007" is 7.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    // Checked by hand because toInt alone would also accept a sign and surrounding blanks.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int value = text.toInt();
    // Both ends of the range belong to it. A caller sees the same empty result for a malformed
    // word and for a number out of range, so its message has to fit both.
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// Any whole number of kelvin, however large: a number the gear cannot take is refused by
// their limits, not as a bad word.
std::optional<long long> kelvinNumber(const QString &text)
{
    // An empty word, as in "tc:", is not a number. The digits are checked before the length, so a
    // long word with a letter in it is still refused as a bad word and not taken for a huge
    // number.
    if (text.isEmpty())
        return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    // Eighteen digits always fit a long long, whose maximum has nineteen. Anything longer is
    // replaced by the largest 18-digit number, since toLongLong would return 0 for a value it
    // cannot hold, and the message in parseSend would then speak of 0 K.
    if (text.size() > 18)
        return 999'999'999'999'999'999LL; // beyond any mirek either way
    return text.toLongLong();
}

// "scene:3" -> "3" when the word has this prefix.
std::optional<QString> suffix(const QString &word, const char *prefix)
{
    // The colon is part of the prefix, so "scenery" does not count as "scene". "scene:" with
    // nothing behind it gives an empty string, not an empty optional: the caller has recognised
    // the action, number() refuses the empty text, and the user reads "bad scene" instead of
    // "unknown action".
    const QString p = QString::fromLatin1(prefix) + QLatin1Char(':');
    if (!word.startsWith(p))
        return std::nullopt;
    return word.mid(p.size());
}

// Shown both when the command is missing and when it is unknown. It is kept by hand beside
// CommandWords, so a new command has to be added in both places and in usageText.
constexpr char CommandNames[] =
    "status, send, query, scan, info, energy, diagnostics, commission, readdress, backup, "
    "restore, verify, replace, emergency, emergency-test, emergency-schedule, "
    "emergency-collect, emergency-log or emergency-report";

// Thrown by the parsers and caught by type in parseArguments. It does not derive from
// std::exception, so a handler for that class would not catch it.
struct Failure
{
    // The complete text for the user, already naming the command or option concerned;
    // parseArguments passes it on unchanged.
    QString message;
};

// The word as the message shows it: on one line and readable, so a line break or another
// control character the user typed is written as an escape (a broken character shows as the
// replacement character).
QString quoted(const QString &word)
{
    QString shown = QStringLiteral("\"");
    for (const char32_t c : word.toUcs4()) {
        if (c == U'\n')
            shown += QLatin1String("\\n");
        else if (c == U'\r')
            shown += QLatin1String("\\r");
        else if (c == U'\t')
            shown += QLatin1String("\\t");
        else if (c == U'\\')
            shown += QLatin1String("\\\\");
        else if (!QChar::isPrint(c))
            shown += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown + QLatin1Char('"');
}

// The common reader of short addresses: it returns 0-63 or throws, so callers can use the result
// without a check of their own.
int shortAddressOf(const QString &word)
{
    if (const auto n = number(word, 0, dali::ShortAddresses - 1))
        return *n;
    throw Failure{QStringLiteral("bad address %1: a short address is 0-63").arg(quoted(word))};
}

// The order of the tests decides which message the user gets. "all" and the group form come first,
// then anything that looks like a number, and the general message is left for the rest.
dali::Address targetOf(const QString &word)
{
    if (word == QLatin1String("all"))
        return dali::Broadcast{};
    if (const auto g = suffix(word, "group")) {
        // Groups are typed from 1 but addressed from 0: group:1 becomes GroupAddress 0 and
        // group:16 becomes 15.
        if (const auto n = number(*g, 1, dali::Groups))
            return dali::GroupAddress{*n - 1};
        throw Failure{QStringLiteral("bad group %1: groups are 1-16").arg(quoted(word))};
    }
    // The wide range only asks whether the word is a number at all. "64" then goes to
    // shortAddressOf and is refused with the 0-63 message, while "lamp" falls through to the list
    // of target forms.
    if (number(word, 0, 999'999'999))
        return dali::ShortAddress{shortAddressOf(word)};
    throw Failure{QStringLiteral("bad target %1: expected a short address 0-63, group:G or all")
                      .arg(quoted(word))};
}

// Tries the fixed words first, then each prefixed form, and returns at the first match. Once a
// prefix has matched, a bad number throws at once instead of trying the later forms. `tc:KELVIN`
// never gets here, because parseSend takes it out beforehand; it is named in the last message
// since the user may type it.
DaliFrame sendAction(const QString &word, const dali::Address &target)
{
    struct Plain
    {
        const char *word;
        dali::CommandId command;
    };
    static constexpr Plain plain[] = {
        {"off", dali::Off}, {"max", dali::RecallMaxLevel}, {"min", dali::RecallMinLevel},
        {"up", dali::Up},   {"down", dali::Down},
    };
    for (const Plain &p : plain)
        if (word == QLatin1String(p.word))
            return dali::command(target, p.command);
    if (const auto s = suffix(word, "scene")) {
        const auto n = number(*s, 1, dali::Scenes);
        if (!n)
            throw Failure{QStringLiteral("bad scene %1: scenes are 1-16").arg(quoted(word))};
        // Scenes are typed from 1 and the commands lie in a row from GoToScene0: scene:1 is that
        // command itself, scene:16 the one fifteen further on.
        return dali::command(target, dali::GoToScene0 + *n - 1);
    }
    if (const auto s = suffix(word, "arc")) {
        // 0 is a valid level here, and 255 is refused although it would fit the byte.
        const auto n = number(*s, 0, dali::HighestArcPower);
        if (!n)
            throw Failure{QStringLiteral("bad arc power %1: levels are 0-254").arg(quoted(word))};
        return dali::arcPower(target, *n);
    }
    if (const auto s = suffix(word, "cmd")) {
        const auto n = number(*s, 0, 255);
        if (!n)
            throw Failure{
                QStringLiteral("bad command %1: DALI commands are 0-255").arg(quoted(word))};
        // A configuration command goes twice, as its row says; a query number is sent, not
        // asked: `query` is there to read answers.
        return dali::command(target, plainCommand(*n)).unread();
    }
    // dtD:cmd:N: ENABLE DEVICE TYPE D, then command N as device type D's table has it.
    if (word.startsWith(QLatin1String("dt"))) {
        // For "dt6:cmd:238" the first colon is at 3, so one character from position 2 gives type
        // "6", and the text after the colon, "cmd:238", gives command 238. Without a colon the
        // command stays empty, and with "dt:cmd:5" the type is an empty text; both end in the
        // message below. The type and the command number are checked separately, not against each
        // other.
        const qsizetype colon = word.indexOf(QLatin1Char(':'));
        const auto type = number(word.mid(2, colon < 0 ? -1 : colon - 2), 0, 255);
        const auto n = colon < 0 ? std::nullopt : suffix(word.mid(colon + 1), "cmd");
        const auto c = n ? number(*n, 0, 255) : std::nullopt;
        if (!type || !c)
            throw Failure{QStringLiteral("bad command %1: expected dtD:cmd:N, device types 0-255, "
                                         "DALI commands 0-255")
                              .arg(quoted(word))};
        return dali::command(target, dali::deviceTypeCommand(*type, *c)).unread();
    }
    throw Failure{QStringLiteral("unknown action %1: expected off, max, min, up, down, scene:S, "
                                 "arc:L, cmd:N, dtD:cmd:N or tc:KELVIN")
                      .arg(quoted(word))};
}

// How the answer to a query is shown: a yes/no question as its row says, else a number.
QueryKind kindOf(dali::CommandId query)
{
    // A command without a row in the table gives a null pointer and is shown as a number.
    const dali::CommandRow *row = dali::commandRow(query);
    return row && row->answer == dali::Answer::YesNo ? QueryKind::YesNo : QueryKind::Byte;
}

void queryWord(const QString &word, Command &c)
{
    const dali::ShortAddress ballast{c.shortAddress};
    const auto ask = [&](dali::CommandId query, QueryKind kind) {
        c.frame = dali::command(ballast, query);
        c.queryKind = kind;
    };
    // These two set only the kind and build no frame, so whoever carries out the command must look
    // at queryKind before using c.frame.
    if (word == QLatin1String("tc") || word == QLatin1String("tc-limits")) {
        c.queryKind = word == QLatin1String("tc") ? QueryKind::Tc : QueryKind::TcLimits;
        return;
    }
    for (const QueryWord &q : QueryWords) {
        if (word == QLatin1String(q.word.data(), qsizetype(q.word.size()))) {
            // For "groups" the frame holds only the query for the first eight groups; the kind
            // Groups is what tells that the second byte is wanted as well.
            ask(q.command, q.bothGroupBytes ? QueryKind::Groups : kindOf(q.command));
            return;
        }
    }
    if (const auto s = suffix(word, "scene")) {
        const auto n = number(*s, 1, dali::Scenes);
        if (!n)
            throw Failure{QStringLiteral("bad scene %1: scenes are 1-16").arg(quoted(word))};
        ask(dali::QuerySceneLevel0 + *n - 1, kindOf(dali::QuerySceneLevel0 + *n - 1));
        return;
    }
    // A query given by number is shown as a yes/no answer or a byte according to its row. The kind
    // Groups comes only from the word "groups", so the number of the same query shows a single
    // byte.
    if (const auto s = suffix(word, "cmd")) {
        const auto n = number(*s, FirstQuery, 255);
        if (!n)
            throw Failure{
                QStringLiteral("bad query %1: query commands are 144-255").arg(quoted(word))};
        ask(plainCommand(*n), kindOf(plainCommand(*n)));
        return;
    }
    throw Failure{
        QStringLiteral("unknown query %1: see lumenorctl --help for the names").arg(quoted(word))};
}

// Has to run before a parser indexes args, since QStringList does not promise a checked access.
// Too many words are reported by the first surplus one, args[count]: `status now` names "now".
void expectCount(const QStringList &args, int count, const QString &command, const char *usage)
{
    if (args.size() < count)
        throw Failure{QStringLiteral("%1: missing argument, usage: %2")
                          .arg(command, QString::fromLatin1(usage))};
    if (args.size() > count)
        throw Failure{
            QStringLiteral("%1: unexpected argument %2").arg(command, quoted(args[count]))};
}

// Refuses an empty name, which lets parseRestore and parseLogbookCommand read an empty c.file as
// "no file given yet". Whether the file exists or can be opened is not looked at here.
QString fileWord(const QString &word, const QString &command)
{
    if (word.isEmpty())
        throw Failure{QStringLiteral("%1: the file name is empty").arg(command)};
    return word;
}

// Leaves one of two results: for tc:KELVIN the target and tcKelvin without a frame, for every
// other action a finished frame that already contains the target, with c.target left alone. The
// target is read first, so its error is the one reported when both words are bad.
Command parseSend(const QString &name, const QStringList &args)
{
    expectCount(args, 2, name, "send TARGET ACTION");
    Command c;
    c.kind = Command::Kind::Send;
    const dali::Address target = targetOf(args[0]);
    if (const auto k = suffix(args[1], "tc")) {
        // Whether the ballast takes it is for the ballast's limits to say, on the bus.
        const auto kelvin = kelvinNumber(*k);
        if (!kelvin)
            throw Failure{QStringLiteral("bad colour temperature %1: expected tc:KELVIN, "
                                         "a whole number of kelvin")
                              .arg(quoted(args[1]))};
        // No gear takes a value that is no 16-bit mirek (0 K, 1 K, millions of kelvin): bad
        // input, found before anything is sent.
        const int mirek = mirekOfKelvin(*kelvin);
        // A mirek value is a million divided by the kelvin: 2700 K is about 370. 16 K gives 62500,
        // which fits 16 bits, while 15 K gives about 66667, which does not. kelvinNumber lets both
        // 0 and its huge replacement value through, so mirekOfKelvin is called with them and has
        // to cope.
        if (mirek < 1 || mirek >= MirekUnknown)
            throw Failure{QStringLiteral("bad colour temperature %1: %2 K is no colour "
                                         "temperature a ballast can take (16-2000000 K)")
                              .arg(quoted(args[1]))
                              .arg(*kelvin)};
        c.tcKelvin = *kelvin;
        c.target = target;
        return c;
    }
    c.frame = sendAction(args[1], target);
    return c;
}

Command parseScan(const QString &, const QStringList &args)
{
    Command c;
    c.kind = Command::Kind::Scan;
    if (args.size() == 1 && args[0] == QLatin1String("--json")) {
        c.json = true;
        return c;
    }
    if (!args.isEmpty()) {
        // The lone --json has returned above, so if the first word is --json here there is a
        // second one, and that is the surplus word to name. Otherwise the first word itself is
        // wrong.
        const QString &bad = args[0] == QLatin1String("--json") ? args[1] : args[0];
        throw Failure{QStringLiteral("scan: unexpected argument %1").arg(quoted(bad))};
    }
    return c;
}

Command parseInfo(const QString &name, const QStringList &args)
{
    Command c;
    c.kind = Command::Kind::Info;
    QStringList rest = args;
    // --json is taken only as the second of exactly two words. `info --json 5` therefore keeps
    // both words and is refused by expectCount, which names "5".
    if (rest.size() == 2 && rest[1] == QLatin1String("--json")) {
        c.json = true;
        rest.removeLast();
    }
    expectCount(rest, 1, name, "info ADDRESS [--json]");
    c.shortAddress = shortAddressOf(rest[0]);
    return c;
}

Command parseCommission(const QString &, const QStringList &args)
{
    Command c;
    c.kind = Command::Kind::Commission;
    if (args.size() > 1)
        throw Failure{QStringLiteral("commission: unexpected argument %1").arg(quoted(args[1]))};
    // No word and --new give the same Command, with `all` at its default. The count was checked
    // before, so `--new --all` is refused and not read as its first word.
    if (args.isEmpty() || args[0] == QLatin1String("--new"))
        return c;
    if (args[0] == QLatin1String("--all")) {
        c.all = true;
        return c;
    }
    throw Failure{QStringLiteral("commission: unknown option %1: expected --new or --all")
                      .arg(quoted(args[0]))};
}

Command parseReaddress(const QString &name, const QStringList &args)
{
    expectCount(args, 2, name, "readdress OLD NEW");
    Command c;
    c.kind = Command::Kind::Readdress;
    // Both words become numbers before they are compared, so `readdress 5 05` is recognised as the
    // same address.
    c.shortAddress = shortAddressOf(args[0]);
    c.newAddress = shortAddressOf(args[1]);
    // Nothing would move; refused before anything goes on the bus.
    if (c.newAddress == c.shortAddress)
        throw Failure{QStringLiteral("readdress: OLD and NEW are the same address")};
    return c;
}

Command parseRestore(const QString &name, const QStringList &args)
{
    Command c;
    c.kind = Command::Kind::Restore;
    // The file and --address may come in either order. A second file name no longer meets the
    // condition that c.file is empty and ends as an unexpected argument, as does any other word
    // starting with two dashes.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--address")) {
            if (i + 1 >= args.size())
                throw Failure{QStringLiteral("restore: --address: missing N")};
            // Tests whether the optional holds a value, not the value itself, so an earlier
            // `--address 0` counts as given.
            if (c.onlyAddress)
                throw Failure{QStringLiteral("restore: --address given twice")};
            c.onlyAddress = shortAddressOf(args[++i]);
        } else if (c.file.isEmpty() && !args[i].startsWith(QLatin1String("--"))) {
            c.file = fileWord(args[i], name);
        } else {
            throw Failure{QStringLiteral("restore: unexpected argument %1").arg(quoted(args[i]))};
        }
    }
    if (c.file.isEmpty())
        throw Failure{QStringLiteral("restore: missing argument, usage: restore FILE "
                                     "[--address N]")};
    return c;
}

// "2026-12-01": a calendar day, written out in full.
QDate dateOf(const QString &word, const QString &option)
{
    // A day that does not exist, such as 2026-02-30, gives an invalid QDate. The length test
    // besides holds the word to the ten characters of the written-out form.
    const QDate d = QDate::fromString(word, QStringLiteral("yyyy-MM-dd"));
    if (word.size() != 10 || !d.isValid())
        throw Failure{
            QStringLiteral("%1: bad date %2: expected YYYY-MM-DD").arg(option, quoted(word))};
    return d;
}

// The options of the logbook commands: --json (emergency-log), --pdf FILE and --site TEXT
// (emergency-report), --from DATE and --to DATE (both).
Command parseLogbookCommand(const QString &name, const QStringList &args)
{
    Command c;
    const bool report = name == QLatin1String("emergency-report");
    c.kind = report ? Command::Kind::EmergencyReport : Command::Kind::EmergencyLog;
    bool siteGiven = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Takes the word after the option and moves the loop past it. `a` still refers to the
        // option itself, so the messages name that and not the value. The next word is taken
        // whatever it looks like: after --site, even "--from" is the text.
        const auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                throw Failure{QStringLiteral("%1: %2: missing value").arg(name, a)};
            return args[++i];
        };
        // Called before value() in each branch, so an option repeated as the last word is reported
        // as given twice and not as lacking its value.
        const auto once = [&](bool given) {
            if (given)
                throw Failure{QStringLiteral("%1: %2 given twice").arg(name, a)};
        };
        if (a == QLatin1String("--from")) {
            once(c.from.has_value());
            c.from = dateOf(value(), name + QStringLiteral(": --from"));
        } else if (a == QLatin1String("--to")) {
            once(c.to.has_value());
            c.to = dateOf(value(), name + QStringLiteral(": --to"));
        } else if (!report && a == QLatin1String("--json")) {
            once(c.json);
            c.json = true;
        } else if (report && a == QLatin1String("--pdf")) {
            // fileWord lets no empty name through, so a non-empty c.file is proof enough that
            // --pdf was given.
            once(!c.file.isEmpty());
            c.file = fileWord(value(), name);
        } else if (report && a == QLatin1String("--site")) {
            // The site text may be empty, so c.site cannot show whether the option was there;
            // siteGiven keeps track of that.
            once(siteGiven);
            siteGiven = true;
            c.site = value();
        } else {
            throw Failure{QStringLiteral("%1: unexpected argument %2").arg(name, quoted(a))};
        }
    }
    // The same day at both ends is allowed and means that one day, since both days are included.
    if (c.from && c.to && *c.from > *c.to)
        throw Failure{QStringLiteral("%1: --from is after --to").arg(name)};
    if (report && c.file.isEmpty())
        throw Failure{QStringLiteral("%1: missing --pdf FILE").arg(name)};
    return c;
}

// An emergency command's target: one unit by its short address, or every one.
dali::Address unitTarget(const QString &word, Command &c)
{
    // For "all" the command keeps oneUnit and shortAddress at their defaults. For one unit the
    // address goes both into the returned target and into c, so the two must be kept equal if
    // either is changed later. A group is not accepted and fails as a bad short address.
    if (word == QLatin1String("all"))
        return dali::Broadcast{};
    c.shortAddress = shortAddressOf(word);
    c.oneUnit = true;
    return dali::ShortAddress{c.shortAddress};
}

Command parseEmergency(const QString &name, const QStringList &args)
{
    Command c;
    c.kind = Command::Kind::Emergency;
    // Words may come in any order. The fields already filled serve as the memory of what was seen:
    // a second --json or a second address matches neither branch and is refused. With no address
    // oneUnit stays at its default, which stands for every unit.
    for (const QString &a : args) {
        if (a == QLatin1String("--json") && !c.json)
            c.json = true;
        else if (!c.oneUnit && !a.startsWith(QLatin1String("--"))) {
            c.shortAddress = shortAddressOf(a);
            c.oneUnit = true;
        } else
            throw Failure{QStringLiteral("%1: unexpected argument %2").arg(name, quoted(a))};
    }
    return c;
}

Command parseEmergencyTest(const QString &name, const QStringList &args)
{
    expectCount(args, 2, name, "emergency-test TARGET function|duration|stop");
    Command c;
    c.kind = Command::Kind::EmergencyTest;
    c.target = unitTarget(args[0], c);
    if (args[1] == QLatin1String("function"))
        c.test = Command::Test::Function;
    else if (args[1] == QLatin1String("duration"))
        c.test = Command::Test::Duration;
    else if (args[1] == QLatin1String("stop"))
        c.test = Command::Test::Stop;
    else
        throw Failure{QStringLiteral("%1: unknown test %2: expected function, duration or stop")
                          .arg(name, quoted(args[1]))};
    return c;
}

Command parseEmergencySchedule(const QString &name, const QStringList &args)
{
    // Only the lower bound is checked here, because the number of options varies; the loop deals
    // with the surplus. The target must come first: with `--stagger 5` the option would be read as
    // an address and refused.
    if (args.isEmpty())
        throw Failure{QStringLiteral("%1: missing argument, usage: emergency-schedule TARGET "
                                     "--function-days N --duration-weeks N [--stagger]")
                          .arg(name)};
    Command c;
    c.kind = Command::Kind::EmergencySchedule;
    c.target = unitTarget(args[0], c);
    // Separate flags, because 0 is a valid interval (no automatic test) and so cannot mean "not
    // given".
    bool days = false, weeks = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // Reads the number after an option and moves the loop on to it, so args[i] in the message
        // is the value just refused: `--function-days 300` gives "bad number "300": days are
        // 0-255".
        const auto value = [&](int high, const char *what) {
            if (i + 1 >= args.size())
                throw Failure{QStringLiteral("%1: %2: missing N").arg(name, a)};
            const auto n = number(args[++i], 0, high);
            if (!n)
                throw Failure{QStringLiteral("%1: %2: bad number %3: %4 are 0-%5 (0: none)")
                                  .arg(name, a, quoted(args[i]), QLatin1String(what))
                                  .arg(high)};
            return *n;
        };
        if (a == QLatin1String("--function-days") && !days) {
            c.functionDays = value(255, "days");
            days = true;
        } else if (a == QLatin1String("--duration-weeks") && !weeks) {
            c.durationWeeks = value(97, "weeks");
            weeks = true;
        } else if (a == QLatin1String("--stagger") && !c.stagger) {
            c.stagger = true;
        } else {
            throw Failure{QStringLiteral("%1: unexpected argument %2").arg(name, quoted(a))};
        }
    }
    // A left-out interval is not taken as 0, as that would ask for no automatic tests without the
    // user having said so.
    if (!days || !weeks)
        throw Failure{QStringLiteral("%1: both --function-days N and --duration-weeks N are needed")
                          .arg(name)};
    return c;
}

// energy [TARGET] [--json], TARGET a short address or all; diagnostics ADDRESS [--json].
Command parseEnergy(const QString &name, const QStringList &args)
{
    Command c;
    c.kind = name == QLatin1String("energy") ? Command::Kind::Energy : Command::Kind::Diagnostics;
    // One parser for two commands with different result fields: diagnostics needs one address and
    // puts it in shortAddress, energy takes an optional one and puts it in onlyAddress.
    const bool energy = c.kind == Command::Kind::Energy;
    QStringList rest;
    for (const QString &a : args) {
        // The first --json may stand anywhere. A second one goes into `rest` and is refused there
        // like any other wrong word.
        if (a == QLatin1String("--json") && !c.json)
            c.json = true;
        else
            rest << a;
    }
    if (!energy) {
        expectCount(rest, 1, name, "diagnostics ADDRESS [--json]");
        c.shortAddress = shortAddressOf(rest[0]);
        return c;
    }
    if (rest.size() > 1)
        throw Failure{QStringLiteral("energy: unexpected argument %1").arg(quoted(rest[1]))};
    // An empty onlyAddress means every ballast, so "all" and no target at all give the same
    // Command.
    if (!rest.isEmpty() && rest[0] != QLatin1String("all")) {
        // `send` knows group targets, so the word gets a message that names what energy accepts
        // instead of a plain "bad address".
        if (rest[0].startsWith(QLatin1String("group:")))
            throw Failure{QStringLiteral("energy: %1: expected a short address 0-63 or all")
                              .arg(quoted(rest[0]))};
        c.onlyAddress = shortAddressOf(rest[0]);
    }
    return c;
}

// Each command word with the reading of its arguments.
struct CommandWord
{
    const char *name;
    // A plain function pointer, so a lambda in the table must not capture anything. The name is
    // passed along because parseEnergy and parseLogbookCommand each serve two words and tell them
    // apart by it.
    Command (*parse)(const QString &name, const QStringList &args);
};

// Whole words are compared, so the order of the rows does not matter and "emergency" does not hide
// "emergency-test".
const CommandWord CommandWords[] = {
    {"status",
     [](const QString &name, const QStringList &args) {
         expectCount(args, 0, name, "status");
         Command c;
         c.kind = Command::Kind::Status;
         return c;
     }},
    {"send", parseSend},
    {"query",
     [](const QString &name, const QStringList &args) {
         expectCount(args, 2, name, "query ADDRESS QUERY");
         Command c;
         c.kind = Command::Kind::Query;
         // Must come before queryWord, which builds the frame from this address.
         c.shortAddress = shortAddressOf(args[0]);
         queryWord(args[1], c);
         return c;
     }},
    {"scan", parseScan},
    {"info", parseInfo},
    {"energy", parseEnergy},
    {"diagnostics", parseEnergy},
    {"commission", parseCommission},
    {"readdress", parseReaddress},
    {"backup",
     [](const QString &name, const QStringList &args) {
         expectCount(args, 1, name, "backup FILE");
         Command c;
         c.kind = Command::Kind::Backup;
         c.file = fileWord(args[0], name);
         return c;
     }},
    {"verify",
     [](const QString &name, const QStringList &args) {
         expectCount(args, 1, name, "verify FILE");
         Command c;
         c.kind = Command::Kind::Verify;
         c.file = fileWord(args[0], name);
         return c;
     }},
    {"replace",
     [](const QString &name, const QStringList &args) {
         expectCount(args, 2, name, "replace ADDRESS FILE");
         Command c;
         c.kind = Command::Kind::Replace;
         c.shortAddress = shortAddressOf(args[0]);
         c.file = fileWord(args[1], name);
         return c;
     }},
    {"restore", parseRestore},
    {"emergency", parseEmergency},
    {"emergency-test", parseEmergencyTest},
    {"emergency-schedule", parseEmergencySchedule},
    {"emergency-collect",
     [](const QString &name, const QStringList &args) {
         expectCount(args, 0, name, "emergency-collect");
         Command c;
         c.kind = Command::Kind::EmergencyCollect;
         return c;
     }},
    {"emergency-log", parseLogbookCommand},
    {"emergency-report", parseLogbookCommand},
};

// Gets every word after the command, so an option such as --trace placed there reaches the
// command's own parser and is refused as an unexpected argument.
Command parseCommand(const QString &name, const QStringList &args)
{
    for (const CommandWord &word : CommandWords)
        if (name == QLatin1String(word.name))
            return word.parse(name, args);
    throw Failure{QStringLiteral("unknown command %1: expected %2")
                      .arg(quoted(name), QLatin1String(CommandNames))};
}

} // namespace

Parsed parseArguments(const QStringList &arguments)
{
    Invocation inv;
    qsizetype i = 0;
    try {
        bool portGiven = false;
        // Stops at the first word without a leading dash, which is the command. An empty word
        // stops it too and is then reported as an unknown command.
        for (; i < arguments.size() && arguments[i].startsWith(QLatin1Char('-')); ++i) {
            const QString &a = arguments[i];
            if (a == QLatin1String("--port") || a.startsWith(QLatin1String("--port="))) {
                // Seven is the length of "--port=". For the bare "--port" this gives an empty
                // text, replaced below by the next word. An empty device is refused in either
                // form, and if the option is repeated the last one counts.
                QString device = a.mid(7);
                if (a == QLatin1String("--port")) {
                    if (i + 1 >= arguments.size())
                        throw Failure{QStringLiteral("--port: missing DEVICE")};
                    device = arguments[++i];
                }
                if (device.isEmpty())
                    throw Failure{QStringLiteral("--port: missing DEVICE")};
                inv.device = device;
                portGiven = true;
            } else if (a == QLatin1String("--simulate")) {
                inv.simulate = true;
            } else if (a == QLatin1String("--trace")) {
                inv.trace = true;
            } else if (a == QLatin1String("--logbook")) {
                // Only the form with a separate word exists; `--logbook=FILE` ends as an unknown
                // option.
                if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty())
                    throw Failure{QStringLiteral("--logbook: missing FILE")};
                inv.logbook = arguments[++i];
            } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
                // Returns at once with no command read, so the caller must look at help and
                // version before the command. Words after it are not checked: `--help --bogus`
                // shows the help, `--bogus --help` fails.
                inv.help = true;
                return {inv, {}};
            } else if (a == QLatin1String("--version") || a == QLatin1String("-v")) {
                inv.version = true;
                return {inv, {}};
            } else {
                throw Failure{QStringLiteral("unknown option %1").arg(quoted(a))};
            }
        }
        // Checked after the loop, so the order of the two options makes no difference.
        if (portGiven && inv.simulate)
            throw Failure{QStringLiteral("--port and --simulate exclude each other")};
        if (i >= arguments.size())
            throw Failure{
                QStringLiteral("missing command: expected %1").arg(QLatin1String(CommandNames))};
        // When the command is the last word, mid() starts past the end and gives an empty list.
        inv.command = parseCommand(arguments[i], arguments.mid(i + 1));
        return {inv, {}};
    } catch (const Failure &f) {
        // The half-filled Invocation is dropped, so a failed parse carries nothing but its
        // message.
        return {std::nullopt, f.message};
    }
}

// The query names come from the table; tc, tc-limits, scene:S and cmd:N have no row there and
// stand in the text itself. The text is a pattern for arg(), so %1 must remain its only numbered
// placeholder.
QString usageText()
{
    QString queries;
    for (const QueryWord &q : QueryWords)
        queries += QLatin1String(q.word.data(), qsizetype(q.word.size())) + QLatin1Char(' ');
    return QStringLiteral(
               "Usage: lumenorctl [--port DEVICE | --simulate] [--trace] [--logbook FILE]\n"
               "                  COMMAND ARGS...\n"
               "\n"
               "Talks to a DALI bus through the bridge on a serial port.\n"
               "\n"
               "Options:\n"
               "  --port DEVICE  the bridge's serial device (any path, a pseudo-terminal too);\n"
               "                 without it, I/O Port 1 as the window maps it; a bridge\n"
               "                 behind a serial server: tcp://HOST:PORT, rfc2217://HOST:PORT\n"
               "  --simulate     the built-in simulated installation\n"
               "  --trace        every frame written and reply read, decoded, on stderr\n"
               "  --logbook FILE the emergency logbook (default\n"
               "                 ~/.local/share/lumenor/emergency-logbook.sqlite)\n"
               "  --help, --version\n"
               "\n"
               "Commands:\n"
               "  status                 the bridge status: ok, overloaded or no reply\n"
               "  send TARGET ACTION     TARGET: N (short address 0-63), group:G (1-16), all\n"
               "                         ACTION: off max min up down scene:S (1-16)\n"
               "                                 arc:L (0-254) cmd:N (0-255)\n"
               "                                 dtD:cmd:N (device type D 0-255, then N)\n"
               "                                 tc:KELVIN (colour temperature gear)\n"
               "  query ADDRESS QUERY    ADDRESS 0-63; QUERY: %1\n"
               "                         tc tc-limits scene:S (1-16) cmd:N (144-255)\n"
               "  scan [--json]          every short address that answers, with its settings\n"
               "  info ADDRESS [--json]  the ballast's GTIN, identification number, firmware\n"
               "                         and hardware version and device type\n"
               "  energy [TARGET] [--json]\n"
               "                         energy (kWh) and power (W) of the ballast N or of\n"
               "                         every ballast (all, the default), and the total\n"
               "  diagnostics ADDRESS [--json]\n"
               "                         the ballast's gear and light source diagnostics\n"
               "                         (operating time, starts, supply, temperature, ...)\n"
               "  commission [--new|--all]\n"
               "                         short addresses by the random address search: --new\n"
               "                         (default) gear without one gets the lowest free ones,\n"
               "                         --all numbers every ballast afresh from 0\n"
               "  readdress OLD NEW      move the ballast at short address OLD to NEW (0-63)\n"
               "  backup FILE            every present ballast's settings, scenes and groups\n"
               "                         to the installation file FILE\n"
               "  restore FILE [--address N]\n"
               "                         write the file's ballasts (or only N), read them back\n"
               "                         and compare; prints one line per difference\n"
               "  verify FILE            compare the ballasts with the file, writing nothing\n"
               "  replace ADDRESS FILE   the replacement of the failed ballast at ADDRESS (the\n"
               "                         only ballast without a short address) gets ADDRESS\n"
               "                         and the file's settings, scenes and groups for it\n"
               "  emergency [ADDRESS] [--json]\n"
               "                         every emergency unit (or the one at ADDRESS): mode,\n"
               "                         status, failures, battery, last duration test,\n"
               "                         schedule; exit 1 if one has a failure\n"
               "  emergency-test TARGET function|duration|stop\n"
               "                         TARGET: N (0-63) or all; starts or stops the tests\n"
               "  emergency-schedule TARGET --function-days N --duration-weeks N [--stagger]\n"
               "                         the automatic tests' intervals (0: none); --stagger\n"
               "                         keeps neighbouring units out of one duration test\n"
               "  emergency-collect      every finished result into the logbook, then the\n"
               "                         unit's done flag reset\n"
               "  emergency-log [--json] [--from DATE] [--to DATE]\n"
               "                         the logbook's test results, oldest first (DATE:\n"
               "                         YYYY-MM-DD, both days included); exit 1 if one failed\n"
               "  emergency-report --pdf FILE [--from DATE] [--to DATE] [--site TEXT]\n"
               "                         the logbook's results as a PDF report\n"
               "\n"
               "Exit status: 0 done, 1 the bridge or a ballast failed (restore, verify: a\n"
               "difference), 2 bad usage or a bad file.\n"
               "Ctrl+C (SIGINT, SIGTERM, SIGHUP) stops scan, info, commission, readdress,\n"
               "backup, restore, verify and replace between two frames; a search still ends\n"
               "with TERMINATE. A second signal ends the program at once, a search's\n"
               "TERMINATE (one frame) sent first.\n")
        .arg(queries.trimmed());
}

} // namespace lumenor::ctl
