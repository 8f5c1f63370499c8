/*
 * Turns what arrives from the broker into typed requests and turns ballast levels into the JSON
 * sent back. An incoming message is read in two independent halves: Topics::parse takes the target
 * from the topic, and parseSetPayload takes the command from the payload. parseSetPayload checks
 * size and syntax first, lets parseAction choose the one action, then adds the transition and the
 * ignored keys. Refusals travel as a QString in the result variant, so nothing is thrown or logged
 * here. The functions share no changing state and may be called in any order; statePayload uses
 * the same light curve that parsing does.
 */
#include "messages.h"

#include "strictjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace lumenor::mqtt {

// Brightness 255 gives log10(1000) = 3, so level 254; 128 gives 228.76, so 229. Brightness 1
// already lands on level 51, so levels 1-50 can be reached only through "level".
int levelOfBrightness(int brightness)
{
    const double b = std::clamp(brightness, 1, HighestBrightness);
    const double level = 1.0 + 253.0 / 3.0 * std::log10(1000.0 * b / HighestBrightness);
    return std::clamp(int(std::lround(level)), 1, dali::HighestArcPower);
}

// Not an exact inverse of levelOfBrightness, because both round: brightness 128 becomes level 229,
// which reads back as 129.
int brightnessOfLevel(int level)
{
    if (level <= 0)
        return 0;
    const double l = std::min(level, dali::HighestArcPower);
    const double b = HighestBrightness * std::pow(10.0, (l - 1.0) * 3.0 / 253.0 - 3.0);
    // The lower bound matters for dim levels: level 1 works out at 0.255 and would round to 0,
    // showing a lit ballast with the brightness of an unlit one.
    return std::clamp(int(std::lround(b)), 1, HighestBrightness);
}

namespace {

// A whole number in [low, high] from a JSON value, or nullopt.
std::optional<int> wholeNumber(const QJsonValue &value, int low, int high)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Both bounds are inclusive, and 5.0 passes as 5 while 5.5 is refused. The range is tested
    // before the cast below, since converting a double that does not fit an int is undefined.
    if (!std::isfinite(d) || d != std::floor(d) || d < low || d > high)
        return std::nullopt;
    return int(d);
}

// "scene S", S 1-16.
std::optional<int> sceneOfEffect(const QJsonValue &value)
{
    // Accepts exactly the form statePayload writes, so a published "effect" can be sent back as a
    // command. The match is case sensitive.
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    const QLatin1String prefix("scene ");
    if (!text.startsWith(prefix))
        return std::nullopt;
    const QString number = text.mid(prefix.size());
    // At most two digits, so toInt cannot overflow. A leading zero is refused further down, which
    // leaves each scene one spelling: "scene 1" passes, "scene 01" does not.
    if (number.isEmpty() || number.size() > 2 ||
        !std::all_of(number.begin(), number.end(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    const int s = number.toInt();
    if (s < 1 || s > dali::Scenes || number.startsWith(QLatin1Char('0')))
        return std::nullopt;
    return s;
}

} // namespace

int fadeTimeOfTransition(double seconds)
{
    // Starts from code 0, which means no fade, and moves on only for a strictly smaller distance,
    // so a tie keeps the shorter fade. 0.3 s stays at code 0 (code 1 is 0.707 s), 5 s gives code 7
    // (5.657 s, against 4 s for code 6), and anything beyond the longest fade gives code 15.
    int best = 0;
    for (int code = 1; code <= dali::HighestFadeCode; ++code)
        if (std::abs(double(fadeTimeMs(code)) / 1000.0 - seconds) <
            std::abs(double(fadeTimeMs(best)) / 1000.0 - seconds))
            best = code;
    return best;
}

qint64 fadeTimeMs(int code)
{
    if (code <= 0)
        return 0;
    // Code 1 gives 707 ms, code 2 gives 1000 ms; codes above the highest count as the highest.
    return std::llround(500.0 * std::sqrt(std::pow(2.0, std::min(code, dali::HighestFadeCode))));
}

namespace {

// What the light is asked to do, before "transition" and the keys not acted on are added.
ParsedPayload parseAction(const QJsonObject &object)
{
    // Colour temperature comes beside a brightness or level, or alone.
    std::optional<int> colour;
    const bool on = object.value(QLatin1String("state")) == QJsonValue(QStringLiteral("ON"));
    if (object.contains(QLatin1String("color_temp"))) {
        colour = wholeNumber(object.value(QLatin1String("color_temp")), 1, HighestKelvin);
        if (!colour)
            return QStringLiteral("color_temp must be a whole number of kelvin 1-%1")
                .arg(HighestKelvin);
        // Tested here because a payload with only a colour returns from this block and never
        // reaches the general "OFF" check below.
        if (object.value(QLatin1String("state")) == QJsonValue(QStringLiteral("OFF")))
            return QStringLiteral("\"state\":\"OFF\" with color_temp");
        if (object.contains(QLatin1String("scene")) || object.contains(QLatin1String("effect")))
            return QStringLiteral("color_temp with a scene");
        // With "state":"ON" the light also comes on; alone, only the colour changes.
        if (!object.contains(QLatin1String("brightness")) &&
            !object.contains(QLatin1String("level")))
            return LightCommand{on ? LightCommand::Action::On : LightCommand::Action::Colour, 0,
                                colour};
    }
    // By this point a colour can be present only beside brightness or level, so only those two
    // results are wrapped. Without "color_temp" it passes on an empty optional.
    const auto withColour = [&colour](LightCommand c) {
        c.colourKelvin = colour;
        return c;
    };

    const bool hasState = object.contains(QLatin1String("state"));
    const QLatin1String valueKeys[] = {QLatin1String("brightness"), QLatin1String("level"),
                                       QLatin1String("scene"), QLatin1String("effect")};
    QStringList given;
    for (const QLatin1String &key : valueKeys)
        if (object.contains(key))
            given << key;
    if (!hasState && given.isEmpty())
        return QStringLiteral("no known key (state, brightness, level, scene, effect or "
                              "color_temp)");
    // Past this check there is at most one value key, so reading only the first entry of the list
    // below loses nothing.
    if (given.size() > 1)
        return QStringLiteral("only one of brightness, level, scene and effect, not %1")
            .arg(given.join(QStringLiteral(" and ")));

    if (hasState) {
        const QJsonValue state = object.value(QLatin1String("state"));
        if (state == QJsonValue(QStringLiteral("OFF"))) {
            if (!given.isEmpty())
                return QStringLiteral("\"state\":\"OFF\" with %1").arg(given.first());
            return LightCommand{LightCommand::Action::Off, 0};
        }
        if (state != QJsonValue(QStringLiteral("ON")))
            return QStringLiteral("state must be \"ON\" or \"OFF\"");
        // "ON" beside a value key falls through, and the value alone decides:
        // {"state":"ON","level":120} gives the same command as {"level":120}.
        if (given.isEmpty())
            return LightCommand{LightCommand::Action::On, 0};
    }

    // The list cannot be empty here: no state and no value was refused above, and a state without
    // a value has already returned.
    const QString key = given.first();
    const QJsonValue value = object.value(key);
    if (key == QLatin1String("brightness")) {
        const std::optional<int> b = wholeNumber(value, 1, HighestBrightness);
        if (!b)
            return QStringLiteral("brightness must be a whole number 1-255");
        return withColour(LightCommand{LightCommand::Action::Level, levelOfBrightness(*b)});
    }
    if (key == QLatin1String("level")) {
        // Zero is allowed here, unlike for brightness, and stays a Level command with value 0
        // rather than becoming Off.
        const std::optional<int> l = wholeNumber(value, 0, dali::HighestArcPower);
        if (!l)
            return QStringLiteral("level must be a whole number 0-254");
        return withColour(LightCommand{LightCommand::Action::Level, *l});
    }
    if (key == QLatin1String("scene")) {
        const std::optional<int> s = wholeNumber(value, 1, dali::Scenes);
        if (!s)
            return QStringLiteral("scene must be a whole number 1-16");
        return LightCommand{LightCommand::Action::Scene, *s};
    }
    const std::optional<int> s = sceneOfEffect(value);
    if (!s)
        return QStringLiteral("effect must be \"scene 1\" ... \"scene 16\"");
    return LightCommand{LightCommand::Action::Scene, *s};
}

} // namespace

ParsedPayload parseSetPayload(const QByteArray &payload)
{
    // Size comes first so that an oversized payload costs no parsing.
    if (payload.size() > MaxPayloadBytes)
        return QStringLiteral("payload of %1 bytes, over the limit of %2")
            .arg(payload.size())
            .arg(MaxPayloadBytes);
    // Qt's parser takes more than JSON ("5." as 5): only what is JSON reaches it.
    if (const std::optional<JsonRefusal> refusal = checkStrictJson(payload))
        return refusal->kind == JsonRefusal::Kind::TooDeep
                   ? QStringLiteral("JSON nested deeper than %1 levels").arg(MaxJsonDepth)
                   : QStringLiteral("not a JSON object");
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("not a JSON object");
    const QJsonObject object = document.object();

    ParsedPayload parsed = parseAction(object);
    // Points into the variant itself, so the transition and ignored keys written through it are
    // part of what is returned. A refusal from parseAction goes back as it is, before "transition"
    // is looked at.
    LightCommand *command = std::get_if<LightCommand>(&parsed);
    if (!command)
        return parsed;
    if (object.contains(QLatin1String("transition"))) {
        const QJsonValue t = object.value(QLatin1String("transition"));
        // Fractions are fine, and both 0 and the maximum are accepted. A bad transition refuses
        // the whole payload, even though its action was valid.
        if (!t.isDouble() || !std::isfinite(t.toDouble()) || t.toDouble() < 0 ||
            t.toDouble() > MaxTransitionSeconds)
            return QStringLiteral("transition must be a number of seconds 0-%1")
                .arg(MaxTransitionSeconds);
        command->transitionSeconds = t.toDouble();
    }
    static const QStringList known = {QStringLiteral("state"),     QStringLiteral("brightness"),
                                      QStringLiteral("level"),     QStringLiteral("scene"),
                                      QStringLiteral("effect"),    QStringLiteral("color_temp"),
                                      QStringLiteral("transition")};
    // Unknown keys do not refuse the command; they are only collected beside it.
    for (const QString &key : object.keys())
        if (!known.contains(key))
            command->ignoredKeys << key;
    return parsed;
}

QStringList Topics::subscriptions() const
{
    // A "+" matches exactly one topic level, so light/+/set does not bring light/5/identify/set,
    // and the longer topics need filters of their own. It also matches any text, which is why
    // parse checks the number itself.
    return {m_base + QStringLiteral("/light/+/set"),
            m_base + QStringLiteral("/group/+/set"),
            allSet(),
            scanSet(),
            m_base + QStringLiteral("/light/+/identify/set"),
            m_base + QStringLiteral("/light/+/emergency/test/set")};
}

// Two kinds of failure are kept apart: nullopt when the topic's shape is not one of ours, and a
// QString inside Incoming when the shape fits but the number does not.
std::optional<Topics::Incoming> Topics::parse(const QString &topic) const
{
    if (topic == allSet())
        return Incoming{dali::Broadcast{}};
    if (topic == scanSet())
        return Incoming{ScanRequest{}};
    // The slash belongs to the prefix, so that base home/bus1 does not claim topics of home/bus10.
    const QString prefix = m_base + QLatin1Char('/');
    if (!topic.startsWith(prefix))
        return std::nullopt;
    // Empty levels are kept: light//set still splits into three and is then refused for its empty
    // address. light/5/set gives "light", "5", "set".
    const QStringList levels = topic.mid(prefix.size()).split(QLatin1Char('/'));
    const bool identify = levels.size() == 4 && levels[0] == QLatin1String("light") &&
                          levels[2] == QLatin1String("identify") &&
                          levels[3] == QLatin1String("set");
    const bool emergencyTest = levels.size() == 5 && levels[0] == QLatin1String("light") &&
                               levels[2] == QLatin1String("emergency") &&
                               levels[3] == QLatin1String("test") &&
                               levels[4] == QLatin1String("set");
    // Every topic that gets past this has at least three levels, which makes reading levels[1]
    // below valid.
    if (!identify && !emergencyTest && (levels.size() != 3 || levels[2] != QLatin1String("set")))
        return std::nullopt;
    const bool light = levels[0] == QLatin1String("light");
    const bool group = levels[0] == QLatin1String("group");
    if (!light && !group)
        return std::nullopt;
    const QString &text = levels[1];
    // Only ASCII digits count, and three at most, so toInt cannot overflow. Anything else becomes
    // -1, which fails the range check of lights and groups alike.
    const bool digits =
        !text.isEmpty() && text.size() <= 3 && std::all_of(text.begin(), text.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
    const int n = digits ? text.toInt() : -1;
    if (light) {
        if (n < 0 || n >= dali::ShortAddresses)
            return Incoming{QStringLiteral("address %1 outside 0-63").arg(text)};
        if (identify)
            return Incoming{IdentifyRequest{n}};
        if (emergencyTest)
            return Incoming{EmergencyTestRequest{n}};
        return Incoming{dali::ShortAddress{n}};
    }
    if (n < 1 || n > dali::Groups)
        return Incoming{QStringLiteral("group %1 outside 1-16").arg(text)};
    return Incoming{dali::GroupAddress{n - 1}};
}

QByteArray statePayload(int level, std::optional<int> colourKelvin, std::optional<int> scene)
{
    // The object is left open here so that colour and scene can be appended in a fixed order; the
    // last line closes it. Level 229 with scene 3 gives
    // {"state":"ON","brightness":129,"level":229,"effect":"scene 3"}.
    QByteArray payload = level <= 0
                             ? QByteArrayLiteral("{\"state\":\"OFF\",\"level\":0")
                             : QStringLiteral("{\"state\":\"ON\",\"brightness\":%1,\"level\":%2")
                                   .arg(brightnessOfLevel(level))
                                   .arg(level)
                                   .toUtf8();
    if (colourKelvin)
        payload += QStringLiteral(",\"color_mode\":\"color_temp\",\"color_temp\":%1")
                       .arg(*colourKelvin)
                       .toUtf8();
    if (scene)
        payload += QStringLiteral(",\"effect\":\"scene %1\"").arg(*scene).toUtf8();
    return payload + '}';
}

QByteArray errorPayload(const QString &topic, const QString &error)
{
    // Keys in this order (QJsonObject sorts them); each string quoted and escaped by Qt.
    const auto quoted = [](const QString &text) {
        // QJsonDocument holds an array or an object at the top, not a bare string, so the text
        // goes in as a one-element array and the two brackets are cut off again.
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    return "{\"topic\":" + quoted(topic) + ",\"error\":" + quoted(error) + '}';
}

bool isValidBusName(const QString &name)
{
    // Compared by ASCII range because QChar's letter test would let in letters of other scripts.
    // With '/', '+' and '#' excluded, the name is always a single topic level.
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') ||
               c == QLatin1Char('-');
    });
}

bool isValidTopicPrefix(const QString &prefix)
{
    // Length is counted in UTF-8 bytes, as MQTT counts it, not in characters. The null character
    // is refused because MQTT does not allow it in a topic.
    if (prefix.isEmpty() || prefix.contains(QLatin1Char('+')) ||
        prefix.contains(QLatin1Char('#')) || prefix.contains(QChar(0)) ||
        prefix.toUtf8().size() > 1024)
        return false;
    const QStringList levels = prefix.split(QLatin1Char('/'));
    // One test covers a leading, trailing and doubled slash, since each leaves an empty piece:
    // "home/" splits into "home" and "".
    return std::none_of(levels.begin(), levels.end(), [](const QString &l) { return l.isEmpty(); });
}

} // namespace lumenor::mqtt
