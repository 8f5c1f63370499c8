/*
 * Turns an installation, a list of ballast records, into JSON text and back, and compares a record
 * read from the bus with one from a file. Reading checks the kind and size of the file, lets
 * QJsonDocument parse the bytes, scans the same bytes for repeated keys and then checks one gear
 * entry after another; the first problem ends it and becomes the result's error. Writing builds
 * the text by hand and gives it to a writer that must be opened before it commits. The number
 * settings are read, written and compared through one compile-time table. In records from the bus,
 * negative values stand for failed readings.
 */
#include "installationfile.h"

#include "dali/colourtemperature.h"
#include "dali/identity.h"

#include "bridge/bridgelink.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

namespace lumenor::inst {

namespace {

// The number keys of a ballast, in the order the file documents them: the rows of the
// settings table with a file place. Reading, writing and comparing all walk them.
constexpr int numberKeyCount()
{
    int n = 0;
    for (const SettingRow &row : SettingRows)
        n += row.filePlace >= 0 ? 1 : 0;
    return n;
}
// Puts each row at the index its filePlace names, so the order of SettingRows does not matter: a
// row with place 2 becomes the third number key. A place no row claims would stay a null pointer,
// which the static_assert below rules out.
constexpr std::array<const SettingRow *, numberKeyCount()> numberKeys()
{
    std::array<const SettingRow *, numberKeyCount()> keys{};
    for (const SettingRow &row : SettingRows)
        if (row.filePlace >= 0)
            keys[std::size_t(row.filePlace)] = &row;
    return keys;
}
constexpr auto NumberKeys = numberKeys();
// Checked on the rows themselves, not on NumberKeys: comparing the addresses of a constexpr
// table is not a constant expression under the sanitizers' instrumentation.
constexpr bool numberKeysKept()
{
    // There are as many counters as rows with a place, so a count of 1 everywhere means the places
    // run from 0 without a gap. Two rows sharing a place would leave 2 there and 0 at some other
    // place.
    std::array<int, numberKeyCount()> uses{};
    for (const SettingRow &row : SettingRows) {
        if (row.filePlace < 0)
            continue;
        // The upper bound has to be tested before the place is used as an index below. Group bits
        // are refused because the groups are read and written as a list of their own, not as a
        // number.
        if (row.filePlace >= numberKeyCount() || !row.stored || row.part == Part::GroupBits)
            return false;
        ++uses[std::size_t(row.filePlace)];
    }
    return std::all_of(uses.begin(), uses.end(), [](int n) { return n == 1; });
}
static_assert(numberKeysKept(), "each file place once, on a number a backup keeps");

// Copies nothing: the result points at the characters of the row's key, which it must not outlive.
// The rows come from a constexpr table, so they last as long as the program.
QLatin1String keyOf(const SettingRow &row)
{
    return QLatin1String(row.key.data(), qsizetype(row.key.size()));
}

constexpr char AddressKey[] = "address";
constexpr char GtinKey[] = "gtin";
constexpr char IdentificationNumberKey[] = "identification_number";
constexpr char ColourKey[] = "colour";
constexpr char EnergyKey[] = "energy_kwh";
constexpr char WarmestKey[] = "warmest_kelvin";
constexpr char CoolestKey[] = "coolest_kelvin";
// A GTIN is 14 digits at most, but bank 0 holds 48 bits, and a backup keeps what the ballast
// holds: up to 2^48 - 1, 15 digits.
constexpr int GtinDigits = 15;
constexpr quint64 LargestGtin = (quint64(1) << 48) - 1;
// The largest 64-bit number, 18446744073709551615, has 20 digits.
constexpr int IdentificationNumberDigits = 20;
// The scenes and the groups follow the numbers, each as one list.
const QLatin1String ScenesKey = keyOf(settingRow(sceneSetting(0)));
// The row of the first group byte lends its key to the single list that holds all the groups.
const QLatin1String GroupsKey = keyOf(settingRow(Setting::Groups0To7));
constexpr int HighestAddress = 63;
constexpr int SceneCount = dali::Scenes;
constexpr int GroupCount = dali::Groups;

QString quoted(const QString &key)
{
    return QLatin1Char('"') + key + QLatin1Char('"');
}

// Shows a value in an error message. A number gets 17 significant digits, enough to tell two
// different doubles apart, so 0.1 comes out as 0.10000000000000001. Lists and objects are only
// named, which keeps the message short.
QString jsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::String:
        return quoted(value.toString());
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// A whole number within [lowest, highest], or the reason it is not.
std::optional<int> wholeNumber(const QJsonValue &value, int lowest, int highest, QString *why)
{
    // No conversion is tried: the string "5" is refused, while 5 and 5.0 are the same JSON number
    // and both pass.
    if (!value.isDouble()) {
        *why = QStringLiteral("is %1, not a number").arg(jsonText(value));
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (number != std::floor(number)) {
        *why = QStringLiteral("%1 is not a whole number").arg(jsonText(value));
        return std::nullopt;
    }
    // Tested on the double, before the cast below: converting a double that int cannot hold, such
    // as 1e300, is undefined behaviour.
    if (number < lowest || number > highest) {
        *why = QStringLiteral("%1 is out of range %2-%3")
                   .arg(jsonText(value))
                   .arg(lowest)
                   .arg(highest);
        return std::nullopt;
    }
    return static_cast<int>(number);
}

// QJsonDocument keeps one of two values given for the same key without a word, so a file
// saying "max_level" twice would be read as whichever it kept. The keys of the top-level object
// and of each gear entry are therefore listed from the text itself. Runs only on text that
// QJsonDocument has accepted, so it need not find faults of its own; it only never reads past
// the end.
struct RepeatedKeys
{
    QString top;                      // the first key the top-level object gives twice
    QHash<qsizetype, QString> gear;   // entry index -> the first key that entry gives twice
    QHash<qsizetype, QString> colour; // entry index -> the first key its "colour" gives twice
};

// Walks the text once with a single position, m_pos. Each reading method expects it on the first
// character of its piece and leaves it just past the last one, and the methods rely on each other
// for that: a method that stopped early would make its caller take the rest of a value for the
// next key.
class KeyScan
{
public:
    explicit KeyScan(const QByteArray &text) : m_text(text) {}

    RepeatedKeys run()
    {
        RepeatedKeys found;
        // A UTF-8 byte order mark is three bytes long. Were it not skipped, peek() would not find
        // the '{' and the scan would report no repeated keys at all.
        if (m_text.startsWith("\xEF\xBB\xBF"))
            m_pos = 3;
        skipSpace();
        if (peek() != '{')
            return found;
        // Three callbacks lie within each other: for the top-level keys, for the entries of
        // "gear", and for the members of an entry. Each says true only when it has moved past the
        // value itself; after false, object() or list() skips the value.
        found.top = object([&](const QString &key) {
            if (key != QLatin1String("gear") || peek() != '[')
                return false;
            // Should "gear" be given twice, both lists are scanned under the same indexes and
            // their findings mix. That does no harm, since found.top is then set and
            // parseInstallation() stops before it looks at the entries.
            list([&](qsizetype index) {
                if (peek() != '{')
                    return false;
                const QString repeated = object([&](const QString &member) {
                    if (member != QLatin1String(ColourKey) || peek() != '{')
                        return false;
                    // Nothing deeper is of interest here, so each member is left to skipValue()
                    // and only the repeated key comes out.
                    const QString inner = object([](const QString &) { return false; });
                    if (!inner.isEmpty())
                        found.colour.insert(index, inner);
                    return true;
                });
                if (!repeated.isEmpty())
                    found.gear.insert(index, repeated);
                return true;
            });
            return true;
        });
        return found;
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    // Gives '\0' at the end of the text, which equals none of the characters the callers compare
    // with, so a single comparison needs no bounds check of its own.
    char peek() const { return m_pos < m_text.size() ? m_text.at(m_pos) : '\0'; }
    void skipSpace()
    {
        while (m_pos < m_text.size() && isSpace(m_text.at(m_pos)))
            ++m_pos;
    }

    // At a '"': the string, escapes decoded, so "m\u0061x_level" is "max_level".
    QString string()
    {
        const qsizetype start = m_pos++;
        bool escaped = false;
        while (m_pos < m_text.size() && m_text.at(m_pos) != '"') {
            if (m_text.at(m_pos) == '\\') {
                escaped = true;
                ++m_pos;
            }
            ++m_pos;
        }
        ++m_pos;
        const QByteArray quoted = m_text.mid(start, m_pos - start);
        if (!escaped)
            return QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
        // Leaves the escapes to QJsonDocument. The string is wrapped in an array because a
        // document holds an array or an object at its top level.
        return QJsonDocument::fromJson('[' + quoted + ']').array().at(0).toString();
    }

    void skipValue()
    {
        if (peek() == '"') {
            string();
            return;
        }
        if (peek() != '{' && peek() != '[') {
            // A number, true, false or null. None of them can contain white space, a comma or a
            // closing bracket, so the first of these ends it and is left for the caller.
            while (m_pos < m_text.size() && !isSpace(peek()) && peek() != ',' && peek() != ']' &&
                   peek() != '}')
                ++m_pos;
            return;
        }
        int depth = 0;
        // Counts both kinds of bracket together, which is enough on text where they are known to
        // match. Strings are passed over whole, so the brace within {"a": "}"} does not count. The
        // first character is an opening bracket, so depth is at least 1 when a string's continue
        // reaches the loop's condition.
        do {
            const char c = peek();
            if (c == '"') {
                string();
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if (c == '}' || c == ']')
                --depth;
            ++m_pos;
        } while (depth > 0 && m_pos < m_text.size());
    }

    // At a '{': walks its members, handing each value to `value` (which reads it and says
    // true, or leaves it and says false); gives the first key seen twice.
    template <typename F> QString object(F &&value)
    {
        QSet<QString> keys;
        QString repeated;
        ++m_pos;
        skipSpace();
        while (m_pos < m_text.size() && peek() != '}') {
            const QString key = string();
            // Only the first repeat is kept, but the walk goes on to the closing brace, as the
            // caller needs m_pos past the whole object.
            if (repeated.isEmpty() && keys.contains(key))
                repeated = key;
            keys.insert(key);
            skipSpace();
            ++m_pos; // ':'
            skipSpace();
            // A callback that says false must not have moved m_pos, since skipValue() starts from
            // the first character of the value.
            if (!value(key))
                skipValue();
            skipSpace();
            if (peek() == ',')
                ++m_pos;
            skipSpace();
        }
        ++m_pos;
        return repeated;
    }

    // At a '[': hands each element to `element` with its index, as object() does.
    template <typename F> void list(F &&element)
    {
        ++m_pos;
        skipSpace();
        // Counts from 0 like the entries of the parsed array, so parseInstallation() can look up
        // an entry's repeated keys by the same index.
        for (qsizetype index = 0; m_pos < m_text.size() && peek() != ']'; ++index) {
            const qsizetype before = m_pos;
            if (!element(index))
                skipValue();
            if (m_pos == before) // never on text QJsonDocument accepted; no endless loop either
                ++m_pos;
            skipSpace();
            if (peek() == ',')
                ++m_pos;
            skipSpace();
        }
        ++m_pos;
    }

    // A reference, not a copy: the bytes must outlive the scan. In parseInstallation() the scanner
    // is a temporary and the bytes are the caller's.
    const QByteArray &m_text;
    qsizetype m_pos = 0;
};

QString givenTwice(const QString &key)
{
    return QStringLiteral("%1 is given twice").arg(quoted(key));
}

// "gtin" and "identification_number": optional; when there, a string of decimal digits
// within `digits` digits and `largest`, never a JSON number (a reader's double would lose digits
// beyond 2^53), or null for a value the ballast did not know (MASK).
QString readDecimalKey(const QJsonObject &object, const char *key, int digits, quint64 largest,
                       const QString &where, std::optional<quint64> *value, bool *unknown)
{
    const QString name = QLatin1String(key);
    if (!object.contains(name))
        return {};
    const QJsonValue v = object.value(name);
    // Absent and null both succeed, but differently: an absent key leaves both outputs alone,
    // while null sets *unknown, from which installationJson() writes the null again.
    if (v.isNull()) {
        *unknown = true;
        return {};
    }
    // Empty for a value that is not a string, so a JSON number such as 123 fails below whatever
    // its digits are.
    const QString text = v.toString();
    bool digitsOnly = v.isString() && !text.isEmpty();
    // Accepts ASCII digits only. QChar::isDigit() would also let through the digits of other
    // scripts; signs and spaces are refused as well.
    for (QChar c : text)
        digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digitsOnly)
        return QStringLiteral("%1: %2 is %3, not a string of decimal digits")
            .arg(where, quoted(name), jsonText(v));
    // Counts characters, leading zeros included: a GTIN written with 16 of them is refused even if
    // its number is small.
    if (text.size() > digits)
        return QStringLiteral("%1: %2 %3 has more than %4 digits")
            .arg(where, quoted(name), jsonText(v))
            .arg(digits);
    *value = decimalNumber(text);
    if (!*value)
        return QStringLiteral("%1: %2 %3 does not fit in 64 bits")
            .arg(where, quoted(name), jsonText(v));
    // Speaks for the GTIN alone, as the identification number's limit is the largest quint64. The
    // length check does not replace it: 999999999999999 has 15 digits but is above
    // 281474976710655. The value is cleared so that no refused number stays in the record.
    if (**value > largest) {
        value->reset();
        return QStringLiteral("%1: %2 %3 does not fit in 48 bits")
            .arg(where, quoted(name), jsonText(v));
    }
    return {};
}

// "colour": optional; when there, an object with both limits in kelvin, the warmest not above
// the coolest. Keys of its own that this version does not know are ignored, as elsewhere.
QString readColour(const QJsonObject &object, const QString &where, const QString &repeated,
                   std::optional<ColourLimits> *colour)
{
    const QString name = QLatin1String(ColourKey);
    if (!object.contains(name))
        return {};
    const QJsonValue value = object.value(name);
    if (!value.isObject())
        return QStringLiteral("%1: %2 is %3, not an object")
            .arg(where, quoted(name), jsonText(value));
    // Comes before the limits are read, since the parsed object holds only one of the two values
    // given.
    if (!repeated.isEmpty())
        return QStringLiteral("%1: %2 %3").arg(where, quoted(name), givenTwice(repeated));
    const QJsonObject limits = value.toObject();
    ColourLimits read;
    // Pairs each key with the field it fills, so both limits pass the same checks. The numbers go
    // into a local first, and *colour is set only when both are there, in range and in order.
    for (const auto &[key, into] :
         {std::pair{WarmestKey, &read.warmestKelvin}, std::pair{CoolestKey, &read.coolestKelvin}}) {
        const QString keyName = QLatin1String(key);
        if (!limits.contains(keyName))
            return QStringLiteral("%1: %2 missing key %3")
                .arg(where, quoted(name), quoted(keyName));
        QString why;
        const auto number = wholeNumber(limits.value(keyName), LowestKelvin, HighestKelvin, &why);
        if (!number)
            return QStringLiteral("%1: %2 %3 %4").arg(where, quoted(name), quoted(keyName), why);
        *into = *number;
    }
    // Warmer light has the lower kelvin figure: warmest 2700 with coolest 6500 passes, the other
    // way round is refused. Equal limits are accepted.
    if (read.warmestKelvin > read.coolestKelvin)
        return QStringLiteral("%1: %2 %3 %4 is above %5 %6")
            .arg(where, quoted(name), quoted(QLatin1String(WarmestKey)))
            .arg(read.warmestKelvin)
            .arg(quoted(QLatin1String(CoolestKey)))
            .arg(read.coolestKelvin);
    *colour = read;
    return {};
}

// A key that must be there and hold a list, as "scenes" and "groups" do.
QString readList(const QJsonObject &object, const QString &name, const QString &where,
                 QJsonArray *list)
{
    if (!object.contains(name))
        return QStringLiteral("%1: missing key %2").arg(where, quoted(name));
    const QJsonValue value = object.value(name);
    if (!value.isArray())
        return QStringLiteral("%1: %2 is %3, not a list").arg(where, quoted(name), jsonText(value));
    *list = value.toArray();
    return {};
}

// Reads one entry of "gear". `where` names the ballast in messages: its address once that is
// known, its place in the list before.
QString readGear(const QJsonValue &entry, int position, const QString &repeated,
                 const QString &repeatedInColour, GearRecord *record)
{
    QString where = QStringLiteral("gear entry %1").arg(position);
    if (!entry.isObject())
        return QStringLiteral("%1: is %2, not an object").arg(where, jsonText(entry));
    const QJsonObject object = entry.toObject();
    QString why;

    // With two addresses given, neither can name the ballast, so this message uses the place in
    // the list. Other repeated keys wait until the address has been read and can name it.
    if (repeated == QLatin1String(AddressKey))
        return QStringLiteral("%1: %2").arg(where, givenTwice(repeated));
    if (!object.contains(QLatin1String(AddressKey)))
        return QStringLiteral("%1: missing key %2").arg(where, quoted(QLatin1String(AddressKey)));
    const auto address =
        wholeNumber(object.value(QLatin1String(AddressKey)), 0, HighestAddress, &why);
    if (!address)
        return QStringLiteral("%1: %2 %3").arg(where, quoted(QLatin1String(AddressKey)), why);
    record->address = *address;
    where = QStringLiteral("address %1").arg(*address);
    if (!repeated.isEmpty())
        return QStringLiteral("%1: %2").arg(where, givenTwice(repeated));

    // Each number key is required, and keys unknown to this code are passed over. storedValue()
    // gives the field of the record that belongs to a row, so the range check and the assignment
    // are the same for all rows.
    for (const SettingRow *key : NumberKeys) {
        const QString name = keyOf(*key);
        if (!object.contains(name))
            return QStringLiteral("%1: missing key %2").arg(where, quoted(name));
        const auto number = wholeNumber(object.value(name), 0, key->highest, &why);
        if (!number)
            return QStringLiteral("%1: %2 %3").arg(where, quoted(name), why);
        *storedValue(*record, *key) = *number;
    }

    const QString scenesName = ScenesKey;
    QJsonArray scenes;
    if (const QString problem = readList(object, scenesName, where, &scenes); !problem.isEmpty())
        return problem;
    // A scene is known only by its place in the list, so the length must be exact; with one entry
    // left out, the levels after it would move to the wrong scenes.
    if (scenes.size() != SceneCount)
        return QStringLiteral("%1: %2 has %3 entries, not %4")
            .arg(where, quoted(scenesName))
            .arg(scenes.size())
            .arg(SceneCount);
    for (int k = 0; k < SceneCount; ++k) {
        const QJsonValue level = scenes.at(k);
        if (level.isNull()) {
            record->scenes[k] = NotInScene;
            continue;
        }
        // The index counts from 0, while the messages count scenes from 1: a bad value at k = 0 is
        // reported as scene 1.
        const auto number = wholeNumber(level, 0, settingRow(sceneSetting(k)).highest, &why);
        if (!number)
            return QStringLiteral("%1: %2 scene %3 %4")
                .arg(where, quoted(scenesName))
                .arg(k + 1)
                .arg(why);
        record->scenes[k] = *number;
    }

    const QString groupsName = GroupsKey;
    QJsonArray groups;
    if (const QString problem = readList(object, groupsName, where, &groups); !problem.isEmpty())
        return problem;
    // Group numbers start at 1 and bits at 0, so the list [1, 3] becomes binary 101, which is 5.
    // An empty list is valid and leaves 0, a ballast in no group.
    record->groups = 0;
    for (const QJsonValue &group : groups) {
        const auto number = wholeNumber(group, 1, GroupCount, &why);
        if (!number)
            return QStringLiteral("%1: %2 group %3").arg(where, quoted(groupsName), why);
        const int bit = 1 << (*number - 1);
        // Setting a bit again changes nothing, so without this check a group listed twice would go
        // unnoticed.
        if (record->groups & bit)
            return QStringLiteral("%1: %2 lists group %3 twice")
                .arg(where, quoted(groupsName))
                .arg(*number);
        record->groups |= bit;
    }

    // Who the ballast was: optional, as files of earlier backups do not have them.
    if (QString e = readDecimalKey(object, GtinKey, GtinDigits, LargestGtin, where, &record->gtin,
                                   &record->gtinUnknown);
        !e.isEmpty())
        return e;
    if (QString e = readDecimalKey(object, IdentificationNumberKey, IdentificationNumberDigits,
                                   ~quint64(0), where, &record->identificationNumber,
                                   &record->identificationNumberUnknown);
        !e.isEmpty())
        return e;
    if (QString e = readColour(object, where, repeatedInColour, &record->colour); !e.isEmpty())
        return e;
    // "energy_kwh": optional; when there, a number of kilowatt hours, 0 or more, or null for a
    // counter the ballast did not know.
    const QString energyName = QLatin1String(EnergyKey);
    // A null ends the same way as an absent key: energyKwh is not set, and no flag remembers the
    // difference. Fractions are welcome here, unlike in the settings.
    if (object.contains(energyName) && !object.value(energyName).isNull()) {
        const QJsonValue v = object.value(energyName);
        if (!v.isDouble() || !std::isfinite(v.toDouble()) || v.toDouble() < 0)
            return QStringLiteral("%1: %2 is %3, not a number of kWh 0 or more")
                .arg(where, quoted(energyName), jsonText(v));
        record->energyKwh = v.toDouble();
    }
    return {};
}

// Lists the groups of a bit mask the way the file does: 5 gives "[1, 3]" and 0 gives "[]". A
// negative reply code must be sorted out before, as gearDifferences() does.
QString groupsText(int groups)
{
    QStringList members;
    for (int group = 1; group <= GroupCount; ++group)
        if (groups & (1 << (group - 1)))
            members << QString::number(group);
    return QLatin1Char('[') + members.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// A value read from the bus: the number, or what went wrong asking for it.
QString busValueText(int value)
{
    switch (value) {
    case ReplyNone:
        return QStringLiteral("no answer");
    case ReplyInvalid:
        return QStringLiteral("invalid");
    case PortFailure:
        return QStringLiteral("port failure");
    // A negative value without a name of its own is shown as a code, so a failure is never printed
    // as if it were a reading.
    default:
        return value < 0 ? QStringLiteral("code %1").arg(value) : QString::number(value);
    }
}

// Being in no scene is a proper state rather than a number, so it is tested first and shown as the
// null the file uses.
QString sceneText(int level)
{
    return level == NotInScene ? QStringLiteral("null") : busValueText(level);
}

} // namespace

// Searches from the front and gives null when no record has the address. The pointer leads into
// the gear list, so it holds only until that list is changed or destroyed.
const GearRecord *Installation::find(int address) const
{
    for (const GearRecord &record : gear)
        if (record.address == address)
            return &record;
    return nullptr;
}

// Checks from the outside in, so that a file of another kind is refused for its format and not for
// some detail within. An empty error means success. After a failure the installation may still
// hold the time and the entries read before the problem, so callers must look at the error first.
ReadResult parseInstallation(const QByteArray &bytes)
{
    ReadResult result;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error = QStringLiteral("not JSON (%1 at byte %2)")
                           .arg(parseError.errorString())
                           .arg(parseError.offset);
        return result;
    }
    if (!document.isObject()) {
        result.error = QStringLiteral("not an installation file: the top level is not an object");
        return result;
    }
    const QJsonObject top = document.object();
    // Has to come after the parse, as the scanner relies on valid JSON, and before the keys are
    // used, as the parsed object has already dropped one of two values.
    const RepeatedKeys repeated = KeyScan(bytes).run();
    if (!repeated.top.isEmpty()) {
        result.error = givenTwice(repeated.top);
        return result;
    }

    const QJsonValue format = top.value(QLatin1String("format"));
    // An absent key gives undefined. A null is present, so it passes this test and is reported by
    // the next one with its text.
    if (format.isUndefined()) {
        result.error = QStringLiteral("missing key \"format\"");
        return result;
    }
    if (format.toString() != QLatin1String(FormatName)) {
        result.error = QStringLiteral("\"format\" is %1, not \"%2\"")
                           .arg(jsonText(format), QLatin1String(FormatName));
        return result;
    }
    const QJsonValue version = top.value(QLatin1String("version"));
    if (version.isUndefined()) {
        result.error = QStringLiteral("missing key \"version\"");
        return result;
    }
    // Exactly one version is read; nothing is converted from another. The value must be a number,
    // so "version" given as a string is refused.
    if (!version.isDouble() || version.toDouble() != FormatVersion) {
        result.error = QStringLiteral("\"version\" %1 is not supported (this program reads %2)")
                           .arg(jsonText(version))
                           .arg(FormatVersion);
        return result;
    }

    // When the file was saved is for the engineer; a file written by hand may leave it out,
    // but what is there must be a time.
    const QJsonValue saved = top.value(QLatin1String("saved"));
    if (!saved.isUndefined()) {
        // Takes fractions of a second too, although installationJson() writes whole seconds.
        result.installation.saved = QDateTime::fromString(saved.toString(), Qt::ISODateWithMs);
        if (!saved.isString() || !result.installation.saved.isValid()) {
            result.error =
                QStringLiteral("\"saved\" %1 is not an ISO 8601 time").arg(jsonText(saved));
            return result;
        }
    }

    const QJsonValue gear = top.value(QLatin1String("gear"));
    if (gear.isUndefined()) {
        result.error = QStringLiteral("missing key \"gear\"");
        return result;
    }
    if (!gear.isArray()) {
        result.error = QStringLiteral("\"gear\" is %1, not a list").arg(jsonText(gear));
        return result;
    }
    const QJsonArray entries = gear.toArray();
    std::array<int, HighestAddress + 1> seenAt{}; // entry position + 1, 0 when not seen
    for (qsizetype i = 0; i < entries.size(); ++i) {
        GearRecord record;
        const int position = static_cast<int>(i) + 1;
        // For an entry without repeated keys the lookups give an empty string, which readGear()
        // takes as none.
        result.error = readGear(entries.at(i), position, repeated.gear.value(i),
                                repeated.colour.value(i), &record);
        if (!result.error.isEmpty())
            return result;
        // The index stays within the array because readGear() accepts only addresses from 0 to
        // HighestAddress. The array keeps positions and not just flags, so the message can name
        // both entries.
        if (seenAt[record.address] != 0) {
            result.error = QStringLiteral("address %1: listed twice (gear entries %2 and %3)")
                               .arg(record.address)
                               .arg(seenAt[record.address])
                               .arg(position);
            return result;
        }
        seenAt[record.address] = position;
        result.installation.gear.append(record);
    }
    return result;
}

// Every failure, from the path to the content, comes back in the result's error. The size is
// checked twice: before opening, which spares reading a file already too large, and after reading,
// for one that grew in between.
ReadResult readInstallationFile(const QString &path)
{
    ReadResult result;
    // Checked before the file is opened: opening a FIFO waits for a writer, and a device such
    // as /dev/zero never ends.
    const QFileInfo info(path);
    const QString notRegular = notRegularFileReason(info);
    if (!notRegular.isEmpty()) {
        result.error = QStringLiteral("cannot be read (%1)").arg(notRegular);
        return result;
    }
    const auto tooLarge = [&](qint64 size) {
        result.error =
            QStringLiteral("cannot be read (it is %1 MiB, larger than an installation file can be: "
                           "%2 MiB)")
                .arg(double(size) / (1024 * 1024), 0, 'f', 1)
                .arg(MaxFileBytes / (1024 * 1024));
        return result;
    };
    if (info.exists() && info.size() > MaxFileBytes)
        return tooLarge(info.size());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot be read (%1)").arg(file.errorString());
        return result;
    }
    // At most one byte more than allowed, should the file have grown since it was looked at.
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    // read() returns what it has got even when an error cut it short, so the error is asked for
    // separately. Otherwise a broken read would be reported as a file that is not JSON.
    if (file.error() != QFileDevice::NoError) {
        result.error = QStringLiteral("cannot be read (%1)").arg(file.errorString());
        return result;
    }
    // The bytes read are at most one over the limit, so the file's own size makes the better
    // message. The larger of the two is taken in case the file has shrunk again.
    if (bytes.size() > MaxFileBytes)
        return tooLarge(std::max(file.size(), qint64(bytes.size())));
    return parseInstallation(bytes);
}

// Collects members in lists and joins them with commas, so none follows the last one. The records
// should hold real values: a negative reply code would be written as a number that readGear() then
// refuses. failedKeys() tells whether a record has such codes.
QByteArray installationJson(const Installation &installation)
{
    // Written by hand rather than through QJsonObject, which sorts its keys: the keys stay in
    // the documented order, and the scenes and groups of a ballast each fit on one line, so an
    // engineer can read two backups side by side. Reading goes through QJsonDocument, and the
    // tests read every written file back.
    QList<GearRecord> gear = installation.gear;
    // Sorts a copy, so the caller's list keeps its order, and the output does not depend on the
    // order in which the ballasts were found.
    std::sort(gear.begin(), gear.end(),
              [](const GearRecord &a, const GearRecord &b) { return a.address < b.address; });

    const auto string = [](const QString &text) {
        // QJsonDocument's own escaping, for the one value that is free text.
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        // Takes off the brackets of the array and leaves the string with its quotes and escapes.
        return array.mid(1, array.size() - 2);
    };
    const auto member = [](int indent, QLatin1String key, const QByteArray &value) {
        return QByteArray(indent, ' ') + '"' + QByteArray(key.data(), key.size()) + "\": " + value;
    };

    QByteArrayList top;
    top << member(4, QLatin1String("format"), string(QLatin1String(FormatName)));
    top << member(4, QLatin1String("version"), QByteArray::number(FormatVersion));
    if (installation.saved.isValid())
        // With its offset from UTC, so the time means the same wherever the file is read.
        top << member(4, QLatin1String("saved"),
                      string(installation.saved.toOffsetFromUtc(installation.saved.offsetFromUtc())
                                 .toString(Qt::ISODate)));

    QByteArrayList entries;
    for (const GearRecord &record : gear) {
        QByteArrayList lines;
        lines << member(12, QLatin1String(AddressKey), QByteArray::number(record.address));
        // Walks the same table as readGear(), so each number that reading requires is written, and
        // under the same key.
        for (const SettingRow *key : NumberKeys)
            lines << member(12, keyOf(*key), QByteArray::number(*storedValue(record, *key)));
        QByteArrayList scenes;
        for (int level : record.scenes)
            scenes << (level == NotInScene ? QByteArray("null") : QByteArray::number(level));
        lines << member(12, ScenesKey, '[' + scenes.join(", ") + ']');
        QByteArrayList groups;
        for (int group = 1; group <= GroupCount; ++group)
            if (record.inGroup(group))
                groups << QByteArray::number(group);
        lines << member(12, GroupsKey, '[' + groups.join(", ") + ']');
        // Written as a string, since readDecimalKey() refuses a JSON number. A known value goes
        // before the flag, and with neither the key is left out. The identification number below
        // follows the same rule.
        if (record.gtin)
            lines << member(12, QLatin1String(GtinKey), string(gtinText(*record.gtin)));
        else if (record.gtinUnknown)
            lines << member(12, QLatin1String(GtinKey), "null");
        if (record.identificationNumber)
            lines << member(12, QLatin1String(IdentificationNumberKey),
                            string(QString::number(*record.identificationNumber)));
        else if (record.identificationNumberUnknown)
            lines << member(12, QLatin1String(IdentificationNumberKey), "null");
        if (record.colour)
            lines << member(12, QLatin1String(ColourKey),
                            QStringLiteral("{\"%1\": %2, \"%3\": %4}")
                                .arg(QLatin1String(WarmestKey))
                                .arg(record.colour->warmestKelvin)
                                .arg(QLatin1String(CoolestKey))
                                .arg(record.colour->coolestKelvin)
                                .toUtf8());
        // The shortest text that reads back as the same double, so 0.1 stays 0.1 and a backup read
        // and written again does not change.
        if (record.energyKwh)
            lines << member(
                12, QLatin1String(EnergyKey),
                QByteArray::number(*record.energyKwh, 'g', QLocale::FloatingPointShortest));
        entries << "        {\n" + lines.join(",\n") + "\n        }";
    }
    const QLatin1String gearKey("gear");
    // An installation without ballasts gets an empty list, not an absent key, which
    // parseInstallation() would refuse.
    top << (entries.isEmpty() ? member(4, gearKey, "[]")
                              : member(4, gearKey, "[\n" + entries.join(",\n") + "\n    ]"));
    return "{\n" + top.join(",\n") + "\n}\n";
}

// Separate from commit(), so that a path that cannot be written shows up before there is an
// installation to write. *error is touched only on failure, and must then point to a string.
bool InstallationWriter::open(QString *error)
{
    if (m_file.open())
        return true;
    *error = QStringLiteral("cannot be written (%1)").arg(m_file.errorString());
    return false;
}

// Needs an open() that succeeded. The whole text is built before the file is handed any of it.
bool InstallationWriter::commit(const Installation &installation, QString *error)
{
    if (m_file.commit(installationJson(installation)))
        return true;
    *error = QStringLiteral("cannot be written (%1)").arg(m_file.errorString());
    return false;
}

// commit() is not tried when open() fails, so *error keeps the reason of the step that went wrong.
bool writeInstallationFile(const QString &path, const Installation &installation, QString *error)
{
    InstallationWriter writer(path);
    return writer.open(error) && writer.commit(installation, error);
}

// Gives one line for each value that differs; an empty list means the two agree in what was
// compared. The address in the lines is the file's. Values from the bus may be reply codes, which
// appear as words such as "no answer". The choice in `what` applies to the number keys only:
// scenes, groups and colour are compared either way.
QStringList gearDifferences(const GearRecord &bus, const GearRecord &file, Compare what)
{
    QStringList lines;
    const QString where = QStringLiteral("address %1: ").arg(file.address);
    for (const SettingRow *key : NumberKeys) {
        if (!key->written() && what == Compare::Written)
            continue;
        const int found = *storedValue(bus, *key);
        const int wanted = *storedValue(file, *key);
        if (found != wanted)
            lines << where + QStringLiteral("%1 %2, file %3")
                                 .arg(keyOf(*key), busValueText(found), busValueText(wanted));
    }
    for (int k = 0; k < SceneCount; ++k)
        if (bus.scenes[k] != file.scenes[k])
            lines << where + QStringLiteral("scene %1 %2, file %3")
                                 .arg(k + 1)
                                 .arg(sceneText(bus.scenes[k]), sceneText(file.scenes[k]));
    // A failed reading must not reach groupsText(): a code of -1 has all its bits set and would be
    // shown as membership of every group.
    if (bus.groups != file.groups)
        lines << where +
                     QStringLiteral("groups %1, file %2")
                         .arg(bus.groups < 0 ? busValueText(bus.groups) : groupsText(bus.groups),
                              groupsText(file.groups));
    // A file without colour limits makes no demand, so limits found on the ballast are then not
    // reported.
    if (file.colour) {
        if (!bus.colour) {
            lines << where + QStringLiteral("colour none, file %1-%2 K")
                                 .arg(file.colour->warmestKelvin)
                                 .arg(file.colour->coolestKelvin);
        } else {
            // Kelvin figures that mirekOfKelvin() turns into the same value count as equal, so
            // rounding in that conversion does not show as a difference. A negative found value is
            // tested first and thus never converted.
            for (const auto &[key, found, wanted] :
                 {std::tuple{WarmestKey, bus.colour->warmestKelvin, file.colour->warmestKelvin},
                  std::tuple{CoolestKey, bus.colour->coolestKelvin, file.colour->coolestKelvin}})
                if (found < 0 || mirekOfKelvin(found) != mirekOfKelvin(wanted))
                    lines << where + QStringLiteral("colour %1 %2, file %3")
                                         .arg(QLatin1String(key), busValueText(found))
                                         .arg(wanted);
        }
    }
    return lines;
}

// Speaks up only when both numbers are known and differ. If either is unknown, as in files without
// the key, nothing can be concluded and the result is empty. The GTIN is not consulted.
QString identityDifference(const GearRecord &bus, const GearRecord &file)
{
    if (!bus.identificationNumber || !file.identificationNumber ||
        *bus.identificationNumber == *file.identificationNumber)
        return {};
    return QStringLiteral("address %1: another ballast (identification number %2, file %3)")
        .arg(file.address)
        .arg(QString::number(*bus.identificationNumber),
             QString::number(*file.identificationNumber));
}

// Names the values whose reading ended in a negative code; an empty list means there are none.
// Scenes are named one by one from 1, the groups and the colour limits as a whole. Absent colour
// limits do not count as a failure.
QStringList failedKeys(const GearRecord &bus)
{
    QStringList keys;
    for (const SettingRow *key : NumberKeys)
        if (*storedValue(bus, *key) < 0)
            keys << keyOf(*key);
    for (int k = 0; k < SceneCount; ++k)
        if (bus.scenes[k] < 0)
            keys << QStringLiteral("scene %1").arg(k + 1);
    if (bus.groups < 0)
        keys << GroupsKey;
    if (bus.colour && (bus.colour->warmestKelvin < 0 || bus.colour->coolestKelvin < 0))
        keys << QLatin1String(ColourKey);
    return keys;
}

// Looks in the same places as failedKeys(), but for one particular code, such as PortFailure. The
// code should be a negative one: 0, for instance, would match an ordinary setting or a ballast in
// no group.
bool anyFailedWith(const GearRecord &bus, int code)
{
    for (const SettingRow *key : NumberKeys)
        if (*storedValue(bus, *key) == code)
            return true;
    if (bus.colour && (bus.colour->warmestKelvin == code || bus.colour->coolestKelvin == code))
        return true;
    return bus.groups == code ||
           std::find(bus.scenes.begin(), bus.scenes.end(), code) != bus.scenes.end();
}

QString absentLine(int address)
{
    return QStringLiteral("address %1: absent").arg(address);
}

} // namespace lumenor::inst
