// The words of lumenorctl under generated input: argument lists built from the tool's own
// vocabulary, near misses of it and plain garbage, the same on every run. The parser must
// never crash, must either give a command whose numbers are all in range or refuse with a
// message on one line, and must agree with what the words plainly say.

#include "bridge/bridgecommands.h"
#include "ctl/arguments.h"
#include "dali/commands.h"

#include <QElapsedTimer>
#include <QTest>
#include <random>

using namespace lumenor;
using namespace lumenor::ctl;

namespace {

// A plain decimal number in [low, high], as a script would write it.
std::optional<int> plainNumber(const QString &word, int low, int high)
{
    // Nine digits at most keep toInt() from overflowing: 999,999,999 still fits in an int. The
    // explicit [0-9] leaves out signs and digits of other scripts, while leading zeros pass, so
    // "05" reads as 5.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(word).hasMatch())
        return std::nullopt;
    const int n = word.toInt();
    return n >= low && n <= high ? std::optional<int>(n) : std::nullopt;
}

// Every choice is drawn from m_random, so the seed and the order of the draws settle the whole
// sequence of lists. Adding, removing or reordering a draw changes the lists that follow it.
class Generator
{
public:
    explicit Generator(quint32 seed) : m_random(seed) {}

    QStringList arguments()
    {
        QStringList args;
        // Options first, as the usage says, now and then elsewhere.
        for (int k = pick(3); k > 0; --k)
            args << one(options());
        // Seven lists in ten start with a command or a near miss of one, two in ten are loose
        // words, and one in ten is pure garbage.
        const int shape = pick(10);
        if (shape < 7) {
            args << one(commands());
            for (int k = pick(4); k > 0; --k)
                args << word();
        } else if (shape < 9) {
            for (int k = pick(5); k > 0; --k)
                args << word();
        } else {
            for (int k = pick(4); k > 0; --k)
                args << garbage();
        }
        // The insert position runs from 0 to size - 1, so the extra option lands before an
        // existing word and can separate a command from its arguments. An empty list must be left
        // out, because pick(0) would divide by zero.
        if (pick(8) == 0 && !args.isEmpty())
            args.insert(pick(int(args.size())), one(options()));
        return args;
    }

private:
    // Gives 0 to n - 1; n must be positive.
    int pick(int n) { return int(m_random() % unsigned(n)); }
    // Returns a reference into the list, so the list must outlive the use of the result. The word
    // lists here are static for that reason as well as for speed.
    const QString &one(const QStringList &list) { return list[pick(int(list.size()))]; }

    static const QStringList &options()
    {
        // "--port" takes the next word as its value, whatever that word is, while the forms with
        // "=" carry their own. Both kinds are needed to exercise the skipping in commandIndex().
        static const QStringList o{"--port",  "--port=/dev/pts/99",
                                   "--port=", "--simulate",
                                   "--trace", "--help",
                                   "-h",      "--version",
                                   "-v",      "--json",
                                   "--bogus", "-",
                                   "--",      "--new",
                                   "--all",   "--address"};
        return o;
    }
    static const QStringList &commands()
    {
        static const QStringList c{"status",    "send",   "query",   "scan",   "commission",
                                   "readdress", "backup", "restore", "verify", "STATUS",
                                   "sen",       "scan2",  ""};
        return c;
    }
    QString word()
    {
        // Valid targets stand beside their nearest invalid neighbours, for example group:1 and
        // group:16 beside group:0 and group:17.
        static const QStringList targets{
            "0",      "5",        "63",  "64",      "-1",        "1.5",      " 5",
            "5 ",     "+5",       "05",  "group:0", "group:1",   "group:16", "group:17",
            "group:", "group:-1", "all", "ALL",     "broadcast", "1e1"};
        static const QStringList actions{
            "off",      "max",      "min",     "up",      "down",    "scene:0",  "scene:1",
            "scene:16", "scene:17", "arc:0",   "arc:254", "arc:255", "arc:",     "cmd:0",
            "cmd:32",   "cmd:255",  "cmd:256", "cmd:",    "cmd:-1",  "scene:+1", "arc:1.0"};
        static const QStringList queries{
            "status",    "present",     "lamp-on",          "actual-level",
            "max-level", "min-level",   "power-on-level",   "system-failure-level",
            "fade",      "device-type", "physical-minimum", "groups",
            "scene:3",   "cmd:143",     "cmd:144",          "cmd:255",
            "version",   "dtr",         "lamp-failure",     "Present"};
        static const QStringList files{"/tmp/lumenor-fuzz-none.json", "", ".", "/", "a b.json"};
        switch (pick(7)) {
        case 0:
            return one(targets);
        case 1:
            return one(actions);
        case 2:
            return one(queries);
        case 3:
            return one(files);
        case 4:
            return one(options());
        case 5:
            // Widening to qint64 before the subtraction allows negative results. The range is
            // -2,000,000,000 to 2,294,967,295, so some numbers are too large for an int.
            return QString::number(qint64(m_random()) - 2'000'000'000);
        default:
            return garbage();
        }
    }
    QString garbage()
    {
        // Includes line breaks, which must not reach an error message, a NUL, two non-ASCII digits
        // (U+0663 and U+FF15) that plainNumber() does not count as digits, and a lone surrogate,
        // which is not valid UTF-16.
        static const QList<QChar> chars{
            QLatin1Char('0'), QLatin1Char('9'),  QLatin1Char(':'),  QLatin1Char('-'),
            QLatin1Char(' '), QLatin1Char('\n'), QLatin1Char('\r'), QLatin1Char('\t'),
            QChar(0),         QChar(0x0663),     QChar(0xFF15),     QChar(0xD800),
            QChar(0x00E9),    QLatin1Char('"'),  QLatin1Char('%'),  QLatin1Char('a')};
        QString s;
        // The inner draw picks the limit: one string in four may have up to 39 characters, the
        // others up to 7. Either may come out empty.
        for (int k = pick(pick(4) == 0 ? 40 : 8); k > 0; --k)
            s += chars[pick(int(chars.size()))];
        return s;
    }

    std::mt19937 m_random;
};

// The first word after the options that is not an option's value.
qsizetype commandIndex(const QStringList &args)
{
    // "--port" skips two places, so in "--port --json scan" the command is at index 2. With
    // "--port" as the last word the result is size + 1, so the caller has to check it before
    // indexing.
    qsizetype i = 0;
    while (i < args.size() && args[i].startsWith(QLatin1Char('-')))
        i += args[i] == QLatin1String("--port") ? 2 : 1;
    return i;
}

} // namespace

class TestCtlFuzz : public QObject
{
    Q_OBJECT
private slots:
    void generatedArgumentLists();
};

// Each accepted command is compared with a second, simpler reading of the same words, made with
// commandIndex() and plainNumber() instead of the parser. The first failed check ends the test
// and, in most checks, prints the list that caused it.
void TestCtlFuzz::generatedArgumentLists()
{
    constexpr int Lists = 100'000;
    Generator generate(20261222);
    int accepted = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    for (int n = 0; n < Lists; ++n) {
        const QStringList args = generate.arguments();
        // The brackets make empty words and stray blanks visible: an empty word followed by "5 "
        // is shown as "[] [5 ]".
        const QString shown = QLatin1Char('[') + args.join(QLatin1String("] [")) + QLatin1Char(']');
        const Parsed parsed = parseArguments(args);
        if (!parsed.invocation) {
            // One line that a script's log can carry: no line break of the user's in it.
            QVERIFY2(!parsed.error.isEmpty(), qPrintable(shown));
            QVERIFY2(!parsed.error.contains(QLatin1Char('\n')) &&
                         !parsed.error.contains(QLatin1Char('\r')),
                     qPrintable(shown + QLatin1String(" -> ") + parsed.error));
            continue;
        }
        ++accepted;
        const Invocation &inv = *parsed.invocation;
        if (inv.help || inv.version)
            continue;
        const Command &c = inv.command;
        const qsizetype at = commandIndex(args);
        QVERIFY2(at < args.size(), qPrintable(shown));
        // Options after the command count as words too, so an accepted "status --trace" would fail
        // the check for Status below.
        const QStringList words = args.mid(at + 1);
        const DaliFrame f = c.frame.value_or(DaliFrame{});
        const int bridgeCommand = c.frame ? bridgeCommandFor(f) : 0;
        switch (c.kind) {
        case Command::Kind::Status:
            QCOMPARE(args[at], QStringLiteral("status"));
            QVERIFY2(words.isEmpty(), qPrintable(shown));
            break;
        case Command::Kind::Send: {
            QCOMPARE(args[at], QStringLiteral("send"));
            QCOMPARE(words.size(), 2);
            // The bridge command is derived from the frame, so a "cmd:" number whose frame maps to
            // some other bridge command has to be refused by the parser.
            QVERIFY2(bridgeCommand == bridgecommand::Send ||
                         bridgeCommand == bridgecommand::SendConfiguration,
                     qPrintable(shown));
            QVERIFY2(f.address >= 0 && f.address <= 255 && f.data >= 0 && f.data <= 255,
                     qPrintable(shown));
            const QString &target = words[0];
            if (target != QLatin1String("all") && !target.startsWith(QLatin1String("group:"))) {
                // The upper seven bits of the address byte hold the target and bit 0 tells a level
                // from a command: ballast 5 gives 10 or 11.
                const auto a = plainNumber(target, 0, 63);
                QVERIFY2(a && (f.address >> 1) == *a, qPrintable(shown));
            } else if (target.startsWith(QLatin1String("group:"))) {
                const auto g = plainNumber(target.mid(6), 1, 16);
                // Groups count from 1 in the words and from 0 in the frame: group:1 gives 0x40 and
                // group:16 gives 0x4F.
                QVERIFY2(g && (f.address >> 1) == 0x40 + *g - 1, qPrintable(shown));
            } else {
                QVERIFY2((f.address >> 1) == 0x7F, qPrintable(shown));
            }
            const QString &action = words[1];
            if (action.startsWith(QLatin1String("arc:"))) {
                const auto level = plainNumber(action.mid(4), 0, 254);
                // A direct level has bit 0 clear and the level itself as data: "5 arc:254" is
                // address byte 10, data 254. "arc:255" must not be accepted.
                QVERIFY2(level && f.data == *level && (f.address & 1) == 0, qPrintable(shown));
            } else {
                QVERIFY2((f.address & 1) == 1, qPrintable(shown));
                if (action.startsWith(QLatin1String("scene:"))) {
                    const auto s = plainNumber(action.mid(6), 1, 16);
                    // Scenes are also counted from 1 in the words, so scene:1 is GoToScene0 itself
                    // and scene:16 is 15 above it.
                    QVERIFY2(s && f.data == dali::GoToScene0.number + *s - 1, qPrintable(shown));
                } else if (action.startsWith(QLatin1String("cmd:"))) {
                    const auto k = plainNumber(action.mid(4), 0, 255);
                    QVERIFY2(k && f.data == *k, qPrintable(shown));
                    // Holds in both directions: a frame that must be sent twice goes out as a
                    // configuration command, and no other frame does.
                    QCOMPARE(bridgeCommand == bridgecommand::SendConfiguration,
                             dali::frameNeedsTwice(f.address, f.data));
                }
            }
            break;
        }
        case Command::Kind::Query: {
            QCOMPARE(args[at], QStringLiteral("query"));
            QCOMPARE(words.size(), 2);
            const auto a = plainNumber(words[0], 0, 63);
            // A query goes to one ballast only, with bit 0 set: address 63 gives 127. The short
            // address is also kept apart from the frame, and the two must agree.
            QVERIFY2(a && c.shortAddress == *a && f.address == 2 * *a + 1, qPrintable(shown));
            QCOMPARE(bridgeCommand, int(bridgecommand::Query));
            // Numbers below QueryStatus are refused, so "query" cannot be used to send a command
            // from below the queries.
            QVERIFY2(f.data >= dali::QueryStatus.number && f.data <= 255, qPrintable(shown));
            break;
        }
        case Command::Kind::Scan:
            QCOMPARE(args[at], QStringLiteral("scan"));
            QVERIFY2(words.isEmpty() || words == QStringList{QStringLiteral("--json")},
                     qPrintable(shown));
            // The json flag must follow the word exactly, neither lost nor set without it.
            QCOMPARE(c.json, !words.isEmpty());
            break;
        default:
            break;
        }
    }
    qInfo("%d argument lists in %lld ms, %d accepted", Lists, elapsed.elapsed(), accepted);
    // The command checks run only on accepted lists, so a parser that refused everything would
    // otherwise pass. More than 2,000 of the 100,000 lists must be accepted.
    QVERIFY(accepted > Lists / 50);
}

QTEST_GUILESS_MAIN(TestCtlFuzz)
#include "tst_ctl_fuzz.moc"
