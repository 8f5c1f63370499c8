/*
 * Turns the argument list of lumenor-mqtt into an Options value or into one line of refusal.
 * parseOptions measures the length of each word, then walks the words once from left to right, and
 * only then judges which options go together. wholeNumber and parseBroker read the values that
 * have a form of their own. The device and the bus name are settled last, because their defaults
 * depend on what the whole line said about --port, --simulate and --bus.
 */
#include "options.h"

#include "messages.h"

#include "bridge/networkport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <optional>

namespace lumenor::mqtt {

namespace {

// Both bounds are inclusive. A number too large for int clears ok, so it is refused like any other
// bad text instead of wrapping into the range.
std::optional<int> wholeNumber(const QString &text, int low, int high)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    // toInt accepts a leading plus sign, so "+5" would otherwise pass as 5.
    if (!ok || n < low || n > high || text.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return n;
}

// HOST, HOST:PORT, [IPv6] or [IPv6]:PORT.
bool parseBroker(const QString &text, QString *host, int *port)
{
    // *host is written before the port is checked, so a false return can leave it changed;
    // parseOptions then drops the whole Options.
    QString h = text;
    QString p;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        // For "[::1]:1884" close is 4, so the host is the three characters "::1" and rest is
        // ":1884".
        h = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return false;
            p = rest.mid(1);
            if (p.isEmpty())
                return false;
        }
    } else if (const qsizetype colon = text.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        // The first and the last colon are the same one only when there is just one. In
        // "localhost:1884" both are at 9, while "::1" has them at 0 and 1.
        if (text.indexOf(QLatin1Char(':')) != colon)
            return false; // a bare IPv6 address needs its brackets
        h = text.left(colon);
        p = text.mid(colon + 1);
        if (p.isEmpty())
            return false;
    }
    // An empty host comes from "", ":1883" or "[]". The name is not looked up here, so a host that
    // does not exist still passes.
    if (h.isEmpty() || h.contains(QLatin1Char(' ')) || h.contains(QLatin1Char('/')))
        return false;
    *host = h;
    // Without a port *port keeps what the caller had in it, which is 1883 in a fresh Options.
    if (!p.isEmpty()) {
        const std::optional<int> n = wholeNumber(p, 1, 65535);
        if (!n)
            return false;
        *port = *n;
    }
    return true;
}

} // namespace

// The first fault met is the one returned, so a line with two mistakes names one of them. Giving
// --bus or --poll twice is no fault; the later value replaces the earlier.
std::variant<Options, QString> parseOptions(const QStringList &arguments,
                                            const QString &defaultDevice)
{
    // Before any word is read or named: a line naming a value of megabytes helps nobody.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i].size() <= MaxArgumentLength)
            continue;
        // An overlong word that follows a word with "--" is reported under that option's name.
        // Otherwise its position is given, counted from 1, so i = 2 becomes "word 3".
        const bool value = i > 0 && arguments[i - 1].startsWith(QLatin1String("--")) &&
                           arguments[i - 1].size() <= MaxArgumentLength;
        return QStringLiteral("%1: %2 characters, more than %3")
            .arg(value ? arguments[i - 1] : QStringLiteral("word %1").arg(i + 1))
            .arg(arguments[i].size())
            .arg(MaxArgumentLength);
    }
    Options o;
    // These two flags tell what was given from what is merely a default. Without discoveryGiven, a
    // default in o.discovery would look like an explicit --discovery.
    bool portGiven = false;
    bool discoveryGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &word = arguments[i];
        // Taking the value moves i, so the loop's own ++i then lands on the next option; word
        // still refers to the option itself. The next word is taken as it stands, even when it
        // begins with "--". At the end of the list i does not move.
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++i];
        };
        const auto missing = [&] { return QStringLiteral("%1 needs a value").arg(word); };
        // A value that may be any text but empty, into *field; the refusal line otherwise.
        const auto text = [&](QString *field) -> std::optional<QString> {
            // The result is the reverse of value(): a filled optional is the refusal and an empty
            // one means success. That is why the callers below return *refused when it is set.
            const auto v = value();
            if (!v || v->isEmpty())
                return missing();
            *field = *v;
            return std::nullopt;
        };
        if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
            o.help = true;
        } else if (word == QLatin1String("--version")) {
            o.version = true;
        } else if (word == QLatin1String("--simulate")) {
            o.simulate = true;
        } else if (word == QLatin1String("--trace")) {
            o.trace = true;
        } else if (word == QLatin1String("--no-discovery")) {
            // Repeating --no-discovery passes, because the first one left o.discovery false.
            if (discoveryGiven && o.discovery)
                return QStringLiteral("--no-discovery: not with --discovery");
            discoveryGiven = true;
            o.discovery = false;
        } else if (word == QLatin1String("--port")) {
            if (const auto refused = text(&o.device))
                return *refused;
            portGiven = true;
        } else if (word == QLatin1String("--broker")) {
            const auto v = value();
            if (!v)
                return missing();
            // An empty value gets this message and not "needs a value", since parseBroker refuses
            // the empty host.
            if (!parseBroker(*v, &o.brokerHost, &o.brokerPort))
                return QStringLiteral("--broker: %1 is not HOST or HOST:PORT (port 1-65535)")
                    .arg(*v);
        } else if (word == QLatin1String("--bus")) {
            const auto v = value();
            if (!v)
                return missing();
            // The length is tested first so that the next message, which quotes the name, stays
            // short.
            if (v->size() > MaxBusNameLength)
                return QStringLiteral("--bus: %1 characters, more than %2")
                    .arg(v->size())
                    .arg(MaxBusNameLength);
            if (!isValidBusName(*v))
                return QStringLiteral("--bus: %1 is not letters, digits, _ and - only").arg(*v);
            o.bus = *v;
        } else if (word == QLatin1String("--prefix") || word == QLatin1String("--discovery")) {
            const auto v = value();
            if (!v)
                return missing();
            // The form of the topic is judged before the clash with --no-discovery, so a bad
            // prefix is what gets reported when both are wrong.
            if (!isValidTopicPrefix(*v))
                return QStringLiteral("%1: %2 is not a topic without wildcards and empty levels")
                    .arg(word, *v);
            if (word == QLatin1String("--prefix")) {
                o.prefix = *v;
            } else {
                // --no-discovery is the one branch that writes o.discovery. This one sets only the
                // prefix.
                if (discoveryGiven && !o.discovery)
                    return QStringLiteral("--discovery: not with --no-discovery");
                discoveryGiven = true;
                o.discoveryPrefix = *v;
            }
        } else if (word == QLatin1String("--energy")) {
            const auto v = value();
            if (!v)
                return missing();
            // 0 is in range here because it means never. --poll and --scan start at 1, so they
            // cannot be switched off this way.
            const std::optional<int> n = wholeNumber(*v, 0, 86400);
            if (!n)
                return QStringLiteral("--energy: %1 is not a whole number of seconds 0-86400 (0: "
                                      "never)")
                    .arg(*v);
            o.energy = std::chrono::seconds(*n);
        } else if (word == QLatin1String("--poll") || word == QLatin1String("--scan")) {
            const auto v = value();
            if (!v)
                return missing();
            const std::optional<int> n = wholeNumber(*v, 1, 86400);
            if (!n)
                return QStringLiteral("%1: %2 is not a whole number of seconds 1-86400")
                    .arg(word, *v);
            (word == QLatin1String("--poll") ? o.poll : o.scan) = std::chrono::seconds(*n);
        } else if (word == QLatin1String("--username")) {
            if (const auto refused = text(&o.username))
                return *refused;
        } else if (word == QLatin1String("--password-file")) {
            if (const auto refused = text(&o.passwordFile))
                return *refused;
        } else if (word == QLatin1String("--logbook")) {
            if (const auto refused = text(&o.logbook))
                return *refused;
        } else if (word == QLatin1String("--cafile")) {
            if (const auto refused = text(&o.cafile))
                return *refused;
        } else if (word == QLatin1String("--cert")) {
            if (const auto refused = text(&o.certfile))
                return *refused;
        } else if (word == QLatin1String("--key")) {
            if (const auto refused = text(&o.keyfile))
                return *refused;
        } else if (word == QLatin1String("--password")) {
            // A password on the command line is seen by every user of the machine.
            return QStringLiteral("--password: give --password-file FILE instead");
        } else {
            // Words are compared whole, so "--poll=5" ends here as well, and so does a stray word
            // without dashes.
            return QStringLiteral("unknown word %1").arg(word);
        }
    }
    // Returned before the checks on combinations, so --help still works beside options that clash.
    // A bad word anywhere on the line has already been refused by then. device and bus may still
    // be empty in this result.
    if (o.help || o.version)
        return o;
    if (portGiven && o.simulate)
        return QStringLiteral("--simulate: not with --port");
    // Tested after the loop so that --password-file may stand before --username.
    if (!o.passwordFile.isEmpty() && o.username.isEmpty())
        return QStringLiteral("--password-file: needs --username");
    // The two differ only when exactly one was given, and the empty one is the one the message
    // asks for.
    if (o.certfile.isEmpty() != o.keyfile.isEmpty())
        return o.certfile.isEmpty() ? QStringLiteral("--key: needs --cert")
                                    : QStringLiteral("--cert: needs --key");
    // After the pair check certfile speaks for keyfile too, so testing one is enough.
    if (!o.certfile.isEmpty() && o.cafile.isEmpty())
        return QStringLiteral("--cert: needs --cafile (a client certificate is for TLS)");
    if (!o.simulate && !portGiven)
        o.device = defaultDevice;
    std::optional<NetworkPortName> network;
    // This runs even when --bus is given, so a malformed network name is refused here. The parsed
    // host and port serve only the bus name below.
    if (!o.simulate && isNetworkPortName(o.device)) {
        QString error;
        network = parseNetworkPortName(o.device, &error);
        if (!network)
            return QStringLiteral("--port: %1").arg(error);
    }
    if (o.bus.isEmpty()) {
        // The last part of the path is used, so /dev/ttyUSB0 becomes the bus ttyUSB0.
        o.bus = o.simulate ? QStringLiteral("sim") : QFileInfo(o.device).fileName();
        // A bridge on the network: its server's host and port, e.g. cabinet_lan-3001.
        if (network)
            o.bus = QString(network->host)
                        .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")),
                                 QStringLiteral("_")) +
                    QStringLiteral("-%1").arg(network->port);
        // A derived name has not been through the check in the --bus branch. A device file with a
        // dot in its name, for instance, is refused here, and --bus is the way round it.
        if (!isValidBusName(o.bus))
            return QStringLiteral("--port: the device name %1 is not letters, digits, _ and - "
                                  "only; give --bus NAME")
                .arg(o.bus);
    }
    return o;
}

// The defaults in this text are written out by hand. A changed default, such as the broker port in
// Options, has to be changed here too.
QString usageText()
{
    return QStringLiteral(
        "Usage: lumenor-mqtt [--port DEVICE | --simulate] [--broker HOST[:PORT]] [--bus NAME]\n"
        "                    [--prefix TOPIC] [--discovery PREFIX | --no-discovery]\n"
        "                    [--poll SECONDS] [--scan SECONDS] [--energy SECONDS]\n"
        "                    [--username NAME --password-file FILE]\n"
        "                    [--cafile FILE [--cert FILE --key FILE]] [--trace]\n"
        "                    [--logbook FILE]\n"
        "Puts one DALI bus on an MQTT broker, following Home Assistant's conventions.\n"
        "Defaults: the first serial port, broker localhost:1883, bus = the device's file name\n"
        "(sim with --simulate), prefix lumenor, discovery prefix homeassistant, poll 5 s,\n"
        "scan 300 s, energy and diagnostics 300 s (0: never). Topics are under <prefix>/<bus>;\n"
        "see lumenor-mqtt(1).\n"
        "--logbook FILE: the emergency units' finished test results are collected into the\n"
        "logbook FILE on the polls.\n");
}

} // namespace lumenor::mqtt
