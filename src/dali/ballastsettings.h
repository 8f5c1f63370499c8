#pragma once
// The stored settings of one ballast, and how they travel: one description, two loops.
//
//   download: for each row of SettingsQueries, in order:
//       query -> split the answer (text, fade nibbles, group bits)
//       -> SettingsSink, before the next query goes out
//       (invalid every time: the bridge's status asked; a silent bridge ends the download,
//       the rest of the settings get the code of the invalid reply)
//   upload:   for each row of UploadSteps, in order:
//       SettingsSource asked for the value (or "skip") just before its frames
//       -> DATA TRANSFER REGISTER + STORE THE DTR AS ..., or ADD TO / REMOVE FROM GROUP
//       -> the captions of what was skipped come back
//
// The loops know nothing of windows. The ballast configuration windows are one sink and
// source (BallastConfiguration below, on the panel fields); anything that backs up or restores
// ballasts without a window brings its own, and uses the same tables, so the 27 queries and
// the 60 frames are written down only here.
//
// A query that got no answer never becomes data: its code (-1, -3, -4) reaches the sink as
// the value of every setting it fills, and its groups as Membership::Unknown. Likewise an
// unknown membership or a value the source cannot give, or one beyond what the setting takes
// (a fade code above 15), is skipped, never sent as a guess.

#include "addressing.h"
#include "bridge/bridgelink.h"
#include "commands.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <string_view>

namespace lumenor {

// Membership of one group, as a Chk_Groups box shows it. Unknown (partially checked) is what
// the boxes hold before any download or click, and what a download leaves when the ballast
// gave no answer: neither member nor not.
enum class Membership
{
    Out,
    In,
    Unknown,
};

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

// The number of the field that shows a setting: T_text1 ... T_text29, no 8.
int settingField(Setting setting);
// What the operator calls it: the label of its field ("Min Level", "Scene 3").
QString settingCaption(Setting setting);
// "Group 5" for DALI group 4.
QString groupCaption(int group);

// How a query's answer is split into settings.
enum class Split
{
    Text,        // the answer is the setting
    FadeNibbles, // low nibble the fade rate, high nibble the fade time
    GroupBits,   // the byte itself, then bit i the membership of group firstGroup + i
};

struct SettingsQuery
{
    int command; // the DALI query
    Split split;
    Setting setting; // Text, GroupBits: the setting; FadeNibbles: the low nibble
    Setting high;    // FadeNibbles: the high nibble
    int firstGroup;  // GroupBits
};

namespace detail {
constexpr std::array<SettingsQuery, 27> settingsQueries()
{
    const auto text = [](int command, Setting s) {
        return SettingsQuery{command, Split::Text, s, s, 0};
    };
    std::array<SettingsQuery, 27> q{};
    std::size_t i = 0;
    q[i++] = text(dali::QueryActualLevel, Setting::ActualLevel);
    q[i++] = text(dali::QueryPowerOnLevel, Setting::PowerOnLevel);
    q[i++] = text(dali::QuerySystemFailureLevel, Setting::SystemFailureLevel);
    q[i++] = text(dali::QueryMinLevel, Setting::MinLevel);
    q[i++] = text(dali::QueryMaxLevel, Setting::MaxLevel);
    q[i++] = {dali::QueryFadeTimeFadeRate, Split::FadeNibbles, Setting::FadeRate, Setting::FadeTime,
              0};
    q[i++] = text(dali::QueryVersionNumber, Setting::VersionNumber);
    for (int k = 0; k < dali::Scenes; ++k)
        q[i++] = text(dali::QuerySceneLevel0 + k, sceneSetting(k));
    q[i++] = {dali::QueryGroups0To7, Split::GroupBits, Setting::Groups0To7, Setting::Groups0To7, 0};
    q[i++] = {dali::QueryGroups8To15, Split::GroupBits, Setting::Groups8To15, Setting::Groups8To15,
              8};
    q[i++] = text(dali::QueryDeviceType, Setting::DeviceType);
    q[i++] = text(dali::QueryPhysicalMinimumLevel, Setting::PhysicalMinimumLevel);
    return q;
}
} // namespace detail

// The download, in the order the queries go out.
inline constexpr std::array<SettingsQuery, 27> SettingsQueries = detail::settingsQueries();

// One step of the upload: a setting stored through the DTR (two frames), or one group's
// membership (one frame: ADD TO GROUP when in, REMOVE FROM GROUP when out).
struct UploadStep
{
    enum Kind
    {
        Store,
        Group
    } kind;
    Setting setting;  // Store
    int storeCommand; // Store: STORE THE DTR AS ...
    int group;        // Group: DALI group 0-15
    int highest;      // Store: the largest value the setting takes (a level 255, a fade 15)
};

namespace detail {
constexpr std::array<UploadStep, 6 + dali::Scenes + dali::Groups> uploadSteps()
{
    std::array<UploadStep, 6 + dali::Scenes + dali::Groups> steps{};
    std::size_t i = 0;
    const auto store = [](Setting s, int command, int highest = 255) {
        return UploadStep{UploadStep::Store, s, command, 0, highest};
    };
    steps[i++] = store(Setting::PowerOnLevel, dali::StoreDtrAsPowerOnLevel);
    steps[i++] = store(Setting::SystemFailureLevel, dali::StoreDtrAsSystemFailureLevel);
    steps[i++] = store(Setting::MinLevel, dali::StoreDtrAsMinLevel);
    steps[i++] = store(Setting::MaxLevel, dali::StoreDtrAsMaxLevel);
    // Gear store a fade code above 15 as 15, the slowest fade: a typo of 200 is left alone,
    // like a field that does not hold a number.
    steps[i++] = store(Setting::FadeRate, dali::StoreDtrAsFadeRate, dali::HighestFadeCode);
    steps[i++] = store(Setting::FadeTime, dali::StoreDtrAsFadeTime, dali::HighestFadeCode);
    for (int k = 0; k < dali::Scenes; ++k)
        steps[i++] = store(sceneSetting(k), dali::StoreDtrAsScene0 + k);
    for (int g = 0; g < dali::Groups; ++g)
        steps[i++] = UploadStep{UploadStep::Group, Setting::ActualLevel, 0, g, 0};
    return steps;
}

constexpr int uploadFrames()
{
    int frames = 0;
    for (const UploadStep &step : uploadSteps())
        frames += step.kind == UploadStep::Store ? 2 : 1;
    return frames;
}
static_assert(uploadFrames() == 60, "12 frames for the settings, 32 for scenes, 16 for groups");
} // namespace detail

// The upload, in the order the frames go out.
inline constexpr auto UploadSteps = detail::uploadSteps();

// Where the download puts what it reads.
class SettingsSink
{
public:
    virtual ~SettingsSink() = default;
    // The value of a setting, 0-255, or the negative code of a query that got no answer.
    virtual void settingReceived(Setting setting, qint16 value) = 0;
    // Membership of DALI group 0-15; Unknown when its query got no answer.
    virtual void groupReceived(int group, Membership membership) = 0;
};

// Where the upload takes what it writes. Each is asked just before its frames go out.
class SettingsSource
{
public:
    virtual ~SettingsSource() = default;
    // The byte to store, or nothing to leave the setting alone.
    virtual std::optional<int> settingToSend(Setting setting) = 0;
    // Unknown leaves the group alone.
    virtual Membership groupToSend(int group) = 0;
};

// How a download ended.
enum class DownloadEnd
{
    Completed,    // every query was asked
    BridgeSilent, // the bridge stopped answering; the settings not asked got its code
    ShutDown,     // the program is ending: the sink got nothing more
};

// The 27 queries to the ballast, each result handed to the sink before the next query.
DownloadEnd downloadSettings(BridgeLink &bridge, const dali::Address &ballast, SettingsSink &sink);
// The 60 frames at most; the DTR frames reach every ballast, the store and group commands go
// to the ballast. Returns the captions of the settings and groups skipped, in order.
QStringList uploadSettings(BridgeLink &bridge, const dali::Address &ballast,
                           SettingsSource &source);

// The three ballast configuration windows.
enum class ConfigWindow
{
    BallastSettings, // F_BallastSettings
    Scenes,          // F_GotoSceneLevel
    Groups,          // F_GotoGroup
};

// The two warning labels of each ballast configuration window, on the same spot.
enum class TransferWarning
{
    Getting, // L_Warning "Getting Data ..."
    Sending, // L_Warning2 "Sending Data ..."
};

// The fields of the three ballast configuration windows, hidden windows included. Fields are
// named by their number, T_text1 ... T_text29 (there is no 8); the Scenes window has T_text10
// ... T_text25.
class BallastFields
{
public:
    virtual ~BallastFields() = default;
    virtual QString configFieldText(ConfigWindow window, int field) const = 0;
    virtual void setConfigFieldText(ConfigWindow window, int field, const QString &text) = 0;
    virtual Membership groupMembership(int index) const = 0; // Chk_Groups(index), 0-15
    virtual void setGroupMembership(int index, Membership membership) = 0;
    // C_Download and C_Upload together.
    virtual void setTransferButtonsEnabled(ConfigWindow window, bool enabled) = 0;
    virtual void setTransferWarningVisible(ConfigWindow window, TransferWarning warning,
                                           bool visible) = 0;
};

// DownLoadAll and UpLoadAll of the main window: the target, the windows' busy state and the
// log line around the two loops, with the ballast configuration windows as sink and source.
class BallastConfiguration
{
public:
    BallastConfiguration(BridgeLink &bridge, const TargetAddressing &addressing,
                         BallastFields &fields, EventPump &pump, const Clock &clock, StackLog &log);

    void DownLoadAll();
    void UpLoadAll();

private:
    void setBusy(TransferWarning warning, bool busy);

    BridgeLink &m_bridge;
    const TargetAddressing &m_addressing;
    BallastFields &m_panel;
    EventPump &m_pump;
    const Clock &m_clock;
    StackLog &m_log;
};

} // namespace lumenor
