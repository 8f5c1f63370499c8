#pragma once
// Staggering the units' automatic duration tests: each unit's test delay time is set so that
// units next to each other (in address order) never run their duration tests at the same
// time, and the bus is never dark at once.
//
// Units are given slots in turn; a slot is twice the longest rated duration among them (a
// battery may last beyond its rating, and a duration test runs until the battery is spent),
// rounded up to a quarter of an hour. As many slots as fit in the duration test interval are
// used, at least two, so neighbours always fall in different slots.

#include <QList>

namespace lumenor::emergency {

struct StaggerUnit
{
    int address = 0;
    int ratedMinutes = 0; // 0: unknown, taken as the longest a unit can report (510)
};

inline constexpr int MaxTestDelayQuarters = 0xFFFF;
inline constexpr int MaxDurationIntervalWeeks = 97;
inline constexpr int MaxFunctionIntervalDays = 255;

// The test delay time of each unit in quarter hours, in the order given (sorted by address
// first); all 0 without a duration interval.
QList<int> staggeredDelays(QList<StaggerUnit> units, int durationIntervalWeeks);

} // namespace lumenor::emergency
