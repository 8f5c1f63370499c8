#pragma once
// The settings of a ballast: one row each, and everything else is derived from the rows.
//
//   row: file key, the query that reads it (and which part of the answer it is), the STORE
//        command that writes it, its range, its field on the ballast windows and its caption,
//        where a backup keeps it and where the bus scan shows it; each row names its fields,
//        and a field it leaves out has the default of SettingRow (none, or not shown)
//
//   download (ballastsettings.h)  the distinct queries of the rows, in row order
//   upload                        the rows with a STORE command, in row order
//   installation file             the rows with a place in StoredSettings, in file order
//   backup, restore, verify       only the queries of the rows they keep, write or compare
//   bus scan                      the rows with a scan column, in column order
//
// A new setting is one row here; nothing else names the settings one by one.

#include "commands.h"
#include "scannedballast.h"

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
    std::string_view key = {};  // in the installation file and lumenorctl's scan; empty: neither
    dali::CommandId query = {}; // the DALI query whose answer holds it
    Part part = Part::Byte;
    // STORE THE DTR AS ... (for a groups byte: ADD TO GROUP, REMOVE FROM GROUP); none for a
    // setting the gear only reports.
    std::optional<dali::CommandId> store = std::nullopt;
    int highest = 255; // the largest value it takes (a level 255, a fade 15)
    int field = 0;     // its field on the ballast windows: T_text1 ... T_text29, no 8
    std::string_view caption = {};
    // Where a backup keeps it: a member, or scene `scene` of `scenes`; neither for what the
    // gear reports of the moment (the actual level) or of itself (the version).
    int StoredSettings::*stored = nullptr;
    int scene = -1;     // 0-15 for a scene level, else -1
    int firstGroup = 0; // GroupBits: the DALI group of bit 0
    // The order of the number keys in the file (0 first; -1: not a number key).
    int filePlace = -1;
    // The column of the bus scan (1 first; 0: not shown) and where it goes.
    int scanColumn = 0;
    // nullptr for the groups, built from both bytes
    std::optional<int> ScannedBallast::*scanned = nullptr;

    constexpr bool kept() const { return stored != nullptr || scene >= 0; }
    constexpr bool written() const { return store.has_value(); }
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

constexpr std::array<SettingRow, SettingCount> settingRows()
{
    using S = StoredSettings;
    using B = ScannedBallast;
    std::array<SettingRow, SettingCount> rows{};
    std::size_t i = 0;
    // In the order the download asks and the upload writes.
    rows[i++] = {.setting = Setting::ActualLevel,
                 .key = "actual_level",
                 .query = dali::QueryActualLevel,
                 .field = 1,
                 .caption = "Actual Level",
                 .scanColumn = 2,
                 .scanned = &B::actualLevel};
    rows[i++] = {.setting = Setting::PowerOnLevel,
                 .key = "power_on_level",
                 .query = dali::QueryPowerOnLevel,
                 .store = dali::StoreDtrAsPowerOnLevel,
                 .field = 2,
                 .caption = "Power On Level",
                 .stored = &S::powerOnLevel,
                 .filePlace = 4};
    rows[i++] = {.setting = Setting::SystemFailureLevel,
                 .key = "system_failure_level",
                 .query = dali::QuerySystemFailureLevel,
                 .store = dali::StoreDtrAsSystemFailureLevel,
                 .field = 3,
                 .caption = "Failure Level",
                 .stored = &S::systemFailureLevel,
                 .filePlace = 5};
    rows[i++] = {.setting = Setting::MinLevel,
                 .key = "min_level",
                 .query = dali::QueryMinLevel,
                 .store = dali::StoreDtrAsMinLevel,
                 .field = 4,
                 .caption = "Min Level",
                 .stored = &S::minLevel,
                 .filePlace = 3,
                 .scanColumn = 3,
                 .scanned = &B::minLevel};
    rows[i++] = {.setting = Setting::MaxLevel,
                 .key = "max_level",
                 .query = dali::QueryMaxLevel,
                 .store = dali::StoreDtrAsMaxLevel,
                 .field = 5,
                 .caption = "Max Level",
                 .stored = &S::maxLevel,
                 .filePlace = 2,
                 .scanColumn = 4,
                 .scanned = &B::maxLevel};
    // Gear store a fade code above 15 as 15, the slowest fade: a typo of 200 is left alone,
    // like a field that does not hold a number.
    rows[i++] = {.setting = Setting::FadeRate,
                 .key = "fade_rate",
                 .query = dali::QueryFadeTimeFadeRate,
                 .part = Part::LowNibble,
                 .store = dali::StoreDtrAsFadeRate,
                 .highest = dali::HighestFadeCode,
                 .field = 6,
                 .caption = "Fade Rate",
                 .stored = &S::fadeRate,
                 .filePlace = 7};
    rows[i++] = {.setting = Setting::FadeTime,
                 .key = "fade_time",
                 .query = dali::QueryFadeTimeFadeRate,
                 .part = Part::HighNibble,
                 .store = dali::StoreDtrAsFadeTime,
                 .highest = dali::HighestFadeCode,
                 .field = 7,
                 .caption = "Fade Time",
                 .stored = &S::fadeTime,
                 .filePlace = 6};
    rows[i++] = {.setting = Setting::VersionNumber,
                 .query = dali::QueryVersionNumber,
                 .field = 9,
                 .caption = "Version"};
    // The scenes' captions are numbered: "Scene k + 1".
    for (int k = 0; k < dali::Scenes; ++k)
        rows[i++] = {.setting = sceneSetting(k),
                     .key = "scenes",
                     .query = dali::QuerySceneLevel0 + k,
                     .store = dali::StoreDtrAsScene0 + k,
                     .field = 10 + k,
                     .caption = "Scene",
                     .scene = k};
    rows[i++] = {.setting = Setting::Groups0To7,
                 .key = "groups",
                 .query = dali::QueryGroups0To7,
                 .part = Part::GroupBits,
                 .store = dali::AddToGroup0,
                 .field = 26,
                 .caption = "Group 1 - 8",
                 .stored = &S::groups,
                 .scanColumn = 6};
    rows[i++] = {.setting = Setting::Groups8To15,
                 .key = "groups",
                 .query = dali::QueryGroups8To15,
                 .part = Part::GroupBits,
                 .store = dali::AddToGroup0,
                 .field = 27,
                 .caption = "Group 9 - 16",
                 .stored = &S::groups,
                 .firstGroup = 8,
                 .scanColumn = 6};
    rows[i++] = {.setting = Setting::DeviceType,
                 .key = "device_type",
                 .query = dali::QueryDeviceType,
                 .field = 28,
                 .caption = "Device Type",
                 .stored = &S::deviceType,
                 .filePlace = 0,
                 .scanColumn = 1,
                 .scanned = &B::deviceType};
    rows[i++] = {.setting = Setting::PhysicalMinimumLevel,
                 .key = "physical_minimum",
                 .query = dali::QueryPhysicalMinimumLevel,
                 .field = 29,
                 .caption = "Physical Min",
                 .stored = &S::physicalMinimum,
                 .filePlace = 1,
                 .scanColumn = 5,
                 .scanned = &B::physicalMinimum};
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
