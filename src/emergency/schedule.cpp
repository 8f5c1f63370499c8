/*
 * Sorts the units by address, sizes one slot from the longest rated duration and deals the slots
 * out in turn; without units or an interval the delays stay 0.
 */
#include "schedule.h"

#include <algorithm>

namespace lumenor::emergency {

namespace {
constexpr int LongestRatedMinutes = 510;
constexpr int QuarterMinutes = 15;
} // namespace

QList<int> staggeredDelays(QList<StaggerUnit> units, int durationIntervalWeeks)
{
    std::stable_sort(units.begin(), units.end(), [](const StaggerUnit &a, const StaggerUnit &b) {
        return a.address < b.address;
    });
    QList<int> delays(units.size(), 0);
    if (units.isEmpty() || durationIntervalWeeks <= 0)
        return delays;
    int longest = 0;
    for (const StaggerUnit &u : units)
        longest = std::max(longest, u.ratedMinutes > 0 ? u.ratedMinutes : LongestRatedMinutes);
    // Rounds up: a longest rating of 100 minutes gives (200 + 14) / 15 = 14 quarters.
    const int slotQuarters = (2 * longest + QuarterMinutes - 1) / QuarterMinutes;
    const int intervalQuarters = durationIntervalWeeks * 7 * 24 * 4;
    const qsizetype fit = std::max(2, intervalQuarters / slotQuarters);
    // Never 0, as an empty list has returned above.
    const int slotCount = int(std::min(fit, units.size()));
    for (qsizetype i = 0; i < units.size(); ++i)
        delays[i] = std::min(MaxTestDelayQuarters, int(i % slotCount) * slotQuarters);
    return delays;
}

} // namespace lumenor::emergency
