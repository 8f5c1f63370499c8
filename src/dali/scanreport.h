#pragma once
// The report of a bus scan, as lumenorctl prints it and the gateway publishes it: an aligned
// table or JSON.

#include "dali/busscan.h"

#include <QString>
#include <QVector>

namespace lumenor {

// A header line, then one line per ballast; a value the ballast did not give shows as "?".
QString scanTable(const QVector<ScannedBallast> &ballasts);
// One JSON array, one object per ballast with exactly the keys address, device_type,
// actual_level, min_level, max_level, physical_minimum, groups, lamp_failure, and for colour
// temperature gear colour ({tc_kelvin, warmest_kelvin, coolest_kelvin}); a value the
// ballast did not give is null.
QString scanJson(const QVector<ScannedBallast> &ballasts);
// "1,2" for groups 1 and 2, "none" for none.
QString groupList(const QVector<int> &groupNumbers);

} // namespace lumenor
