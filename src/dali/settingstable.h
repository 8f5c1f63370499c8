#pragma once
// The settings of a ballast: one row each, and everything else is derived from the rows.
//
//   row: file key, the query that reads it (and which part of the answer it is), the STORE
//        command that writes it, its range, its field on the ballast windows and its caption,
//        where a backup keeps it and where the bus scan shows it
//
//   download (ballastsettings.h)  the distinct queries of the rows, in row order
//   upload                        the rows with a STORE command, in row order
//   installation file             the rows with a place in StoredSettings, in file order
//   backup, restore, verify       only the queries of the rows they keep, write or compare
//   bus scan                      the rows with a scan column, in column order
//
// A new setting is one row here; nothing else names the settings one by one.

#include "commands.h"

#include <QVector>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace lumenor {

// Every stored setting of a ballast the download reads.
enum class Setting
{
    ActualLevel,
    PowerOnLevel,
    SystemFailureLevel,
    MinLevel,
    MaxLevel,
    FadeRate,
    FadeTime,
    VersionNumber,
    Scene0, // scene k (0-15, "Scene k + 1") is Scene0 + k
    SceneLast = Scene0 + dali::Scenes - 1,
    Groups0To7,  // the answer byte of QUERY GROUPS 0-7
    Groups8To15, // and of QUERY GROUPS 8-15
    DeviceType,
    PhysicalMinimumLevel,
};
inline constexpr int SettingCount = int(Setting::PhysicalMinimumLevel) + 1;

constexpr Setting sceneSetting(int scene)
{
    return Setting(int(Setting::Scene0) + scene);
}

// One ballast's stored configuration as a backup keeps it. Values are the ballast's own
// numbers (levels 0-255, fade codes 0-15); read back from the bus, a value may be the negative
// bridge result code of a query that failed.
struct StoredSettings
{
    int deviceType = 0;
    int physicalMinimum = 0;
    int maxLevel = 0;
    int minLevel = 0;
    int powerOnLevel = 0;
    int systemFailureLevel = 0;
    int fadeTime = 0;
    int fadeRate = 0;
    std::array<int, dali::Scenes> scenes{}; // index 0 is scene 1; 255 when not in the scene
    int groups = 0; // bit 0 is group 1; negative: the code of a failed groups query

    bool inGroup(int group) const { return groups >= 0 && (groups & (1 << (group - 1))); }
    bool operator==(const StoredSettings &) const = default;
};

// A colour temperature ballast's colour, in kelvin.
struct ScannedColour
{
    std::optional<int> tcKelvin; // empty when the gear does not know it
    int warmestKelvin = 0;
    int coolestKelvin = 0;
    int warmestMirek = 0; // the limits as the gear hold them, for the checks
    int coolestMirek = 0;
};

// What the bus scan reports of one ballast.
struct ScannedBallast
{
    int address = 0;
    // Each is empty when the ballast did not give it (no answer, or an invalid reply).
    std::optional<int> deviceType;
    std::optional<int> actualLevel;
    std::optional<int> minLevel;
    std::optional<int> maxLevel;
    std::optional<int> physicalMinimum;
    std::optional<quint16> groups; // bit g: DALI group g, which the operator calls group g + 1
    std::optional<bool> lampFailure;
    // Colour temperature (device type 8, Tc capable) gear only.
    std::optional<ScannedColour> colour;

    bool complete() const
    {
        return deviceType && actualLevel && minLevel && maxLevel && physicalMinimum && groups &&
               lampFailure;
    }
    // The group numbers 1-16, ascending.
    QVector<int> groupNumbers() const;
};

// Which part of its query's answer a setting is.
enum class Part
{
    Byte,       // the whole answer
    LowNibble,  // QUERY FADE TIME/FADE RATE: the fade rate
    HighNibble, // and the fade time
    GroupBits,  // a groups byte: bit i the membership of group firstGroup + i
};

struct SettingRow
{
    Setting setting;
    std::string_view key; // in the installation file and lumenorctl's scan; empty: neither
    int query;            // the DALI query whose answer holds it
    Part part;
    // STORE THE DTR AS ... (for a groups byte: ADD TO GROUP, REMOVE FROM GROUP); -1 for a
    // setting the gear only reports.
    int store;
    int highest; // the largest value it takes (a level 255, a fade 15)
    int field;   // its field on the ballast windows: T_text1 ... T_text29, no 8
    std::string_view caption;
    // Where a backup keeps it: a member, or scene `scene` of `scenes`; neither for what the
    // gear reports of the moment (the actual level) or of itself (the version).
    int StoredSettings::*stored;
    int scene;      // 0-15 for a scene level, else -1
    int firstGroup; // GroupBits: the DALI group of bit 0
    // The order of the number keys in the file (0 first; -1: not a number key).
    int filePlace;
    // The column of the bus scan (1 first; 0: not shown) and where it goes.
    int scanColumn;
    std::optional<int> ScannedBallast::*scanned; // nullptr for the groups, built from both bytes

    constexpr bool kept() const { return stored != nullptr || scene >= 0; }
    constexpr bool written() const { return store >= 0; }
};

// Which of the settings a download asks for: the ballast windows show everything; a backup
// and a verify read what the file keeps; a restore reads back what it wrote.
enum class Asked
{
    Everything,
    Kept,
    Written,
};

namespace detail {

inline constexpr int NoStore = -1;
inline constexpr int Level = 255;

constexpr std::array<SettingRow, SettingCount> settingRows()
{
    using S = StoredSettings;
    using B = ScannedBallast;
    std::array<SettingRow, SettingCount> rows{};
    std::size_t i = 0;
    // In the order the download asks and the upload writes.
    rows[i++] = {Setting::ActualLevel,
                 "actual_level",
                 dali::QueryActualLevel,
                 Part::Byte,
                 NoStore,
                 Level,
                 1,
                 "Actual Level",
                 nullptr,
                 -1,
                 0,
                 -1,
                 2,
                 &B::actualLevel};
    rows[i++] = {Setting::PowerOnLevel,
                 "power_on_level",
                 dali::QueryPowerOnLevel,
                 Part::Byte,
                 dali::StoreDtrAsPowerOnLevel,
                 Level,
                 2,
                 "Power On Level",
                 &S::powerOnLevel,
                 -1,
                 0,
                 4,
                 0,
                 nullptr};
    rows[i++] = {Setting::SystemFailureLevel,
                 "system_failure_level",
                 dali::QuerySystemFailureLevel,
                 Part::Byte,
                 dali::StoreDtrAsSystemFailureLevel,
                 Level,
                 3,
                 "Failure Level",
                 &S::systemFailureLevel,
                 -1,
                 0,
                 5,
                 0,
                 nullptr};
    rows[i++] = {Setting::MinLevel,
                 "min_level",
                 dali::QueryMinLevel,
                 Part::Byte,
                 dali::StoreDtrAsMinLevel,
                 Level,
                 4,
                 "Min Level",
                 &S::minLevel,
                 -1,
                 0,
                 3,
                 3,
                 &B::minLevel};
    rows[i++] = {Setting::MaxLevel,
                 "max_level",
                 dali::QueryMaxLevel,
                 Part::Byte,
                 dali::StoreDtrAsMaxLevel,
                 Level,
                 5,
                 "Max Level",
                 &S::maxLevel,
                 -1,
                 0,
                 2,
                 4,
                 &B::maxLevel};
    // Gear store a fade code above 15 as 15, the slowest fade: a typo of 200 is left alone,
    // like a field that does not hold a number.
    rows[i++] = {Setting::FadeRate,
                 "fade_rate",
                 dali::QueryFadeTimeFadeRate,
                 Part::LowNibble,
                 dali::StoreDtrAsFadeRate,
                 dali::HighestFadeCode,
                 6,
                 "Fade Rate",
                 &S::fadeRate,
                 -1,
                 0,
                 7,
                 0,
                 nullptr};
    rows[i++] = {Setting::FadeTime,
                 "fade_time",
                 dali::QueryFadeTimeFadeRate,
                 Part::HighNibble,
                 dali::StoreDtrAsFadeTime,
                 dali::HighestFadeCode,
                 7,
                 "Fade Time",
                 &S::fadeTime,
                 -1,
                 0,
                 6,
                 0,
                 nullptr};
    rows[i++] = {Setting::VersionNumber,
                 {},
                 dali::QueryVersionNumber,
                 Part::Byte,
                 NoStore,
                 Level,
                 9,
                 "Version",
                 nullptr,
                 -1,
                 0,
                 -1,
                 0,
                 nullptr};
    // The scenes' captions are numbered: "Scene k + 1".
    for (int k = 0; k < dali::Scenes; ++k)
        rows[i++] = {sceneSetting(k),
                     "scenes",
                     dali::QuerySceneLevel0 + k,
                     Part::Byte,
                     dali::StoreDtrAsScene0 + k,
                     Level,
                     10 + k,
                     "Scene",
                     nullptr,
                     k,
                     0,
                     -1,
                     0,
                     nullptr};
    rows[i++] = {Setting::Groups0To7,
                 "groups",
                 dali::QueryGroups0To7,
                 Part::GroupBits,
                 dali::AddToGroup0,
                 Level,
                 26,
                 "Group 1 - 8",
                 &S::groups,
                 -1,
                 0,
                 -1,
                 6,
                 nullptr};
    rows[i++] = {Setting::Groups8To15,
                 "groups",
                 dali::QueryGroups8To15,
                 Part::GroupBits,
                 dali::AddToGroup0,
                 Level,
                 27,
                 "Group 9 - 16",
                 &S::groups,
                 -1,
                 8,
                 -1,
                 6,
                 nullptr};
    rows[i++] = {Setting::DeviceType,
                 "device_type",
                 dali::QueryDeviceType,
                 Part::Byte,
                 NoStore,
                 Level,
                 28,
                 "Device Type",
                 &S::deviceType,
                 -1,
                 0,
                 0,
                 1,
                 &B::deviceType};
    rows[i++] = {Setting::PhysicalMinimumLevel,
                 "physical_minimum",
                 dali::QueryPhysicalMinimumLevel,
                 Part::Byte,
                 NoStore,
                 Level,
                 29,
                 "Physical Min",
                 &S::physicalMinimum,
                 -1,
                 0,
                 1,
                 5,
                 &B::physicalMinimum};
    return rows;
}

constexpr bool rowsInSettingOrder()
{
    const auto rows = settingRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (int(rows[i].setting) != int(i))
            return false;
    return true;
}
static_assert(rowsInSettingOrder(), "row i is the setting numbered i");

} // namespace detail

// Every setting, in the order the download asks and the upload writes.
inline constexpr std::array<SettingRow, SettingCount> SettingRows = detail::settingRows();

constexpr const SettingRow &settingRow(Setting setting)
{
    return SettingRows[std::size_t(setting)];
}

// How many distinct queries the rows that pass `use` need (the fade rate and fade time share
// one).
template <typename Use> constexpr int queriesFor(Use use)
{
    int count = 0;
    for (std::size_t i = 0; i < SettingRows.size(); ++i)
        if (use(SettingRows[i]) && (i == 0 || SettingRows[i - 1].query != SettingRows[i].query ||
                                    !use(SettingRows[i - 1])))
            ++count;
    return count;
}

namespace detail {
constexpr int scanRowCount()
{
    int n = 0;
    for (const SettingRow &row : SettingRows)
        n += row.scanColumn > 0 ? 1 : 0;
    return n;
}
constexpr std::array<const SettingRow *, scanRowCount()> scanRows()
{
    std::array<const SettingRow *, scanRowCount()> rows{};
    std::size_t i = 0;
    for (int column = 1; i < rows.size(); ++column)
        for (const SettingRow &row : SettingRows)
            if (row.scanColumn == column)
                rows[i++] = &row;
    return rows;
}
} // namespace detail

// The rows the bus scan asks of each ballast it finds, in the order of its columns; the two
// groups bytes are one column. (The lamp failure column after them is a bit of the status,
// no setting.)
inline constexpr auto ScanRows = detail::scanRows();

// The value a backup keeps of a row; nullptr for a row it does not keep.
inline int *storedValue(StoredSettings &settings, const SettingRow &row)
{
    if (row.scene >= 0)
        return &settings.scenes[std::size_t(row.scene)];
    return row.stored ? &(settings.*row.stored) : nullptr;
}
inline const int *storedValue(const StoredSettings &settings, const SettingRow &row)
{
    return storedValue(const_cast<StoredSettings &>(settings), row);
}

} // namespace lumenor
