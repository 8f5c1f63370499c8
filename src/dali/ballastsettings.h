#pragma once
// The stored settings of one ballast, and how they travel: two loops on the rows of the
// settings table (settingstable.h).
//
//   download: for each row of SettingsQueries the caller asks for, in order:
//       query -> split the answer (text, fade nibbles, group bits)
//       -> SettingsSink, before the next query goes out
//       (invalid every time: the bridge's status asked; a silent bridge ends the download,
//       the rest of the settings get the code of the invalid reply)
//   upload:   for each row of UploadSteps, in order:
//       SettingsSource asked for the value (or "skip") just before its frames
//       -> DATA TRANSFER REGISTER + STORE THE DTR AS ..., or ADD TO / REMOVE FROM GROUP
//       -> the captions of what was skipped come back
//
// The loops know nothing of windows, and send through a FrameRoute. The ballast configuration
// windows are one sink and source (the panel's BallastConfiguration, on its fields, one
// operation on the bare link); a backup's record is another (readStoredSettings,
// writeStoredSettings, steps of a job on its bus session), which asks only the queries of
// what it keeps.
//
// A query that got no answer never becomes data: its code (-1, -3, -4) reaches the sink as
// the value of every setting it fills, and its groups as Membership::Unknown. Likewise an
// unknown membership or a value the source cannot give, or one beyond what the setting takes
// (a fade code above 15), is skipped, never sent as a guess.

#include "address.h"
#include "bridge/bridgelink.h"
#include "bussession.h"
#include "commands.h"
#include "settingstable.h"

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
    dali::CommandId command; // the DALI query
    Split split;
    Setting setting; // Text, GroupBits: the setting; FadeNibbles: the low nibble
    Setting high;    // FadeNibbles: the high nibble
    int firstGroup;  // GroupBits
    bool kept;       // a backup keeps what it answers
    bool written;    // the upload writes what it answers

    constexpr bool asked(Asked which) const
    {
        return which == Asked::Everything || (which == Asked::Kept ? kept : written);
    }
};

namespace detail {
constexpr Split splitOf(Part part)
{
    switch (part) {
    case Part::Byte:
        break;
    case Part::LowNibble:
    case Part::HighNibble:
        return Split::FadeNibbles;
    case Part::GroupBits:
        return Split::GroupBits;
    }
    return Split::Text;
}

// One query per row, but one for the rows that share it (the fade rate and fade time).
constexpr std::array<SettingsQuery, queriesFor([](const SettingRow &) { return true; })>
settingsQueries()
{
    std::array<SettingsQuery, queriesFor([](const SettingRow &) { return true; })> q{};
    std::size_t i = 0;
    for (const SettingRow &row : SettingRows) {
        if (i > 0 && q[i - 1].command == row.query) {
            q[i - 1].high = row.setting;
            continue;
        }
        q[i++] = {row.query,      splitOf(row.part), row.setting,  row.setting,
                  row.firstGroup, row.kept(),        row.written()};
    }
    return q;
}
} // namespace detail

// The download, in the order the queries go out.
inline constexpr auto SettingsQueries = detail::settingsQueries();
static_assert(SettingsQueries.size() == 27, "the ballast windows show 27 answers");
static_assert(queriesFor([](const SettingRow &r) { return r.kept(); }) == 25,
              "a backup keeps all but the actual level and the version");
static_assert(queriesFor([](const SettingRow &r) { return r.written(); }) == 23,
              "a restore writes the levels, the fades, the scenes and the groups");

// The number of queries a download asks.
constexpr int queriesAsked(Asked which)
{
    int n = 0;
    for (const SettingsQuery &q : SettingsQueries)
        n += q.asked(which) ? 1 : 0;
    return n;
}

// One step of the upload: a setting stored through the DTR (two frames), or one group's
// membership (one frame: ADD TO GROUP when in, REMOVE FROM GROUP when out).
struct UploadStep
{
    enum Kind
    {
        Store,
        Group
    } kind;
    Setting setting;              // Store
    dali::CommandId storeCommand; // Store: STORE THE DTR AS ...
    int group;                    // Group: DALI group 0-15
    int highest; // Store: the largest value the setting takes (a level 255, a fade 15)
};

namespace detail {
constexpr int uploadStepCount()
{
    int steps = 0;
    for (const SettingRow &row : SettingRows)
        steps += !row.written() ? 0 : row.part == Part::GroupBits ? 8 : 1;
    return steps;
}

// The rows with a STORE command, in row order; a groups byte is one step per group.
constexpr std::array<UploadStep, uploadStepCount()> uploadSteps()
{
    std::array<UploadStep, uploadStepCount()> steps{};
    std::size_t i = 0;
    for (const SettingRow &row : SettingRows) {
        if (!row.written())
            continue;
        if (row.part != Part::GroupBits) {
            steps[i++] = UploadStep{UploadStep::Store, row.setting, *row.store, 0, row.highest};
            continue;
        }
        for (int bit = 0; bit < 8; ++bit)
            steps[i++] = UploadStep{UploadStep::Group, row.setting, {}, row.firstGroup + bit, 0};
    }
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
// The frames of an upload that skips nothing.
inline constexpr int UploadFrames = detail::uploadFrames();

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
    ShutDown,     // the program is ending (the bare link only): the sink got nothing more
};

// The queries to the ballast (all 27, or those of what `which` needs), each result handed to
// the sink before the next query. On a job's session a stop or a port failure ends the run
// between two of them (the sink gets nothing more); on the bare link a port failure is a code.
// `deviceType`: the answer to QUERY DEVICE TYPE where the job has it already (its presence
// question), not asked again.
DownloadEnd downloadSettings(FrameRoute &route, const dali::Address &ballast, SettingsSink &sink,
                             Asked which = Asked::Everything,
                             std::optional<int> deviceType = std::nullopt);
// The 60 frames at most; the DTR frames reach every ballast (on a session, a value the register
// holds already is not loaded again), the store and group commands go to the ballast. Returns the
// captions of the settings and groups skipped, in order; `written` gets the caption of each
// setting and group as its frames have gone out, so a run that ends part-way can say how far
// it got.
QStringList uploadSettings(FrameRoute &route, const dali::Address &ballast, SettingsSource &source,
                           QStringList *written = nullptr);

// A ballast's settings into a backup's values (Kept: 25 queries; Written: the 23 of what a
// restore writes; the others are left as they are). A failed query leaves its code in each
// value it fills; a failed groups query makes the whole of `groups` its code. A silent bridge
// ends the run.
void readStoredSettings(BusSession &session, const dali::Address &ballast, Asked which,
                        StoredSettings &settings, std::optional<int> deviceType = std::nullopt);
// The upload's frames, every value taken from `settings`, which must hold no code.
void writeStoredSettings(BusSession &session, const dali::Address &ballast,
                         const StoredSettings &settings, QStringList *written = nullptr);

} // namespace lumenor
