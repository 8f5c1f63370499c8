/*
 * Turns the results of a bus scan into text, either an aligned table or a JSON array. Both formats
 * build their rows through scanCells, which walks the settings table's ScanRows and calls back for
 * the text of a cell, so column order is decided in one place. scanKeys runs the same walk to get
 * the column names, which keeps names and values at matching indexes. The formats differ in how
 * they write a missing value, the groups and the lamp failure, and JSON adds members that have no
 * table column.
 */
#include "scanreport.h"

#include <array>

namespace lumenor {

QString groupList(const QVector<int> &groupNumbers)
{
    // Joining an empty list would give a blank cell; "none" also keeps a ballast in no group
    // distinct from one whose groups are not known ("?").
    if (groupNumbers.isEmpty())
        return QStringLiteral("none");
    QStringList parts;
    for (int g : groupNumbers)
        parts << QString::number(g);
    return parts.join(QLatin1Char(','));
}

namespace {

QString numberOr(const std::optional<int> &value, const char *missing)
{
    return value ? QString::number(*value) : QString::fromLatin1(missing);
}

constexpr int ScanColumns = 8;
// Counts as scanCells fills: 2 fixed cells, 5 rows with a scanned member and 1 for the groups make
// 8. The second groups byte has firstGroup 8 and no scanned member, so it adds nothing.
constexpr int scanColumnsOfRows()
{
    int n = 2; // the address and the lamp failure
    for (const SettingRow *row : ScanRows)
        n += row->scanned || row->firstGroup == 0 ? 1 : 0;
    return n;
}
// scanCells writes through an unchecked index, so a new scan row without a matching ScanColumns
// would run past the array; this stops the build instead.
static_assert(scanColumnsOfRows() == ScanColumns, "a cell for each column");
using ScanCells = std::array<QString, ScanColumns>;

// The columns of a scan: the address, the settings table's scan rows (the two groups bytes one
// column) and the lamp failure. `show` gives a value's text, `groups` and `lamp` those of the
// two columns that are no number.
template <typename Show, typename Groups, typename Lamp>
ScanCells scanCells(const QString &address, Show &&show, Groups &&groups, Lamp &&lamp)
{
    ScanCells cells;
    std::size_t c = 0;
    cells[c++] = address;
    // The scanned test must come first, because firstGroup is 0 by default on number rows too. It
    // also means show never gets a row whose member pointer is null.
    for (const SettingRow *row : ScanRows) {
        if (row->scanned)
            cells[c++] = show(*row);
        else if (row->firstGroup == 0)
            cells[c++] = groups();
    }
    cells[c++] = lamp();
    return cells;
}

QString keyText(std::string_view key)
{
    // A string_view need not end in a null character, so the length is passed along.
    return QString::fromLatin1(key.data(), qsizetype(key.size()));
}

ScanCells scanKeys()
{
    const auto key = [](const SettingRow &row) { return keyText(row.key); };
    return scanCells(
        QStringLiteral("address"), key, [] { return keyText(settingRow(Setting::Groups0To7).key); },
        [] { return QStringLiteral("lamp_failure"); });
}

} // namespace

QString scanTable(const QVector<ScannedBallast> &ballasts)
{
    // The table shows the JSON keys with spaces, "min_level" as "min level".
    ScanCells header = scanKeys();
    for (QString &key : header)
        key.replace(QLatin1Char('_'), QLatin1Char(' '));
    QVector<ScanCells> rows;
    for (const ScannedBallast &b : ballasts) {
        rows.append(scanCells(
            QString::number(b.address),
            [&](const SettingRow &row) { return numberOr(b.*row.scanned, "?"); },
            [&] { return b.groups ? groupList(b.groupNumbers()) : QStringLiteral("?"); },
            [&] {
                return b.lampFailure
                           ? (*b.lampFailure ? QStringLiteral("yes") : QStringLiteral("no"))
                           : QStringLiteral("?");
            }));
    }
    // Widths start from the header, so a scan that found no ballast still gives a header line.
    std::array<qsizetype, ScanColumns> width{};
    for (std::size_t c = 0; c < header.size(); ++c) {
        width[c] = header[c].size();
        for (const auto &row : rows)
            width[c] = std::max(width[c], row[c].size());
    }
    // Numbers right-aligned with their headers; the last two columns are words.
    const auto line = [&](const ScanCells &cells) {
        QStringList parts;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const bool left = c >= ScanColumns - 2;
            parts << (left ? cells[c].leftJustified(width[c]) : cells[c].rightJustified(width[c]));
        }
        QString text = parts.join(QStringLiteral("  "));
        // Left-justifying pads the last column, "no" to the 12 characters of "lamp failure", and
        // that padding is cut here.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text + QLatin1Char('\n');
    };
    QString out = line(header);
    for (const auto &row : rows)
        out += line(row);
    return out;
}

QString scanJson(const QVector<ScannedBallast> &ballasts)
{
    // The general path would leave an empty line between the brackets.
    if (ballasts.isEmpty())
        return QStringLiteral("[]\n");
    const ScanCells keys = scanKeys();
    QStringList objects;
    for (const ScannedBallast &b : ballasts) {
        const ScanCells values = scanCells(
            QString::number(b.address),
            [&](const SettingRow &row) { return numberOr(b.*row.scanned, "null"); },
            [&] {
                if (!b.groups)
                    return QStringLiteral("null");
                // Known but empty groups give [], while unknown ones gave null above.
                QStringList g;
                for (int n : b.groupNumbers())
                    g << QString::number(n);
                return QLatin1Char('[') + g.join(QStringLiteral(", ")) + QLatin1Char(']');
            },
            [&] {
                return b.lampFailure
                           ? (*b.lampFailure ? QStringLiteral("true") : QStringLiteral("false"))
                           : QStringLiteral("null");
            });
        // Values go in unquoted, so a callback must return a finished JSON literal: a number, an
        // array, true, false or null.
        QStringList members;
        for (std::size_t c = 0; c < keys.size(); ++c)
            members << QStringLiteral("\"%1\": %2").arg(keys[c], values[c]);
        // Every device type ("device_type" is 255 for gear of several; [255] for gear that do
        // not list them); null when not known.
        QStringList types;
        for (int t : b.deviceTypes)
            types << QString::number(t);
        if (types.isEmpty() && b.deviceType)
            types << QString::number(*b.deviceType);
        members << QStringLiteral("\"device_types\": %1")
                       .arg(types.isEmpty() ? QStringLiteral("null")
                                            : QLatin1Char('[') + types.join(QStringLiteral(", ")) +
                                                  QLatin1Char(']'));
        // Colour temperature gear only; other gear keep their keys as they were.
        if (b.colour)
            members << QStringLiteral("\"colour\": {\"tc_kelvin\": %1, \"warmest_kelvin\": %2, "
                                      "\"coolest_kelvin\": %3}")
                           .arg(numberOr(b.colour->tcKelvin, "null"))
                           .arg(b.colour->warmestKelvin)
                           .arg(b.colour->coolestKelvin);
        objects << QStringLiteral("  {") + members.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    // Joining puts commas between objects and none after the last, as JSON requires.
    return QStringLiteral("[\n") + objects.join(QStringLiteral(",\n")) + QStringLiteral("\n]\n");
}

} // namespace lumenor
