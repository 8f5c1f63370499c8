#pragma once
// What lumenorctl prints: the scan as an aligned table or as JSON, and single answers.

#include "dali/busscan.h"
#include "dali/identity.h"

#include <QString>
#include <QVector>

namespace lumenor::ctl {

// A header line, then one line per ballast; a value the ballast did not give shows as "?".
QString scanTable(const QVector<ScannedBallast> &ballasts);
// One JSON array, one object per ballast with exactly the keys address, device_type,
// actual_level, min_level, max_level, physical_minimum, groups, lamp_failure, and for colour
// temperature gear colour ({tc_kelvin, warmest_kelvin, coolest_kelvin}); a value the
// ballast did not give is null.
QString scanJson(const QVector<ScannedBallast> &ballasts);
// One line per value: address, gtin, identification number, firmware version, hardware
// version, device types; a value the ballast did not give shows as "?".
QString identityText(const GearIdentity &identity);
// One JSON object with exactly the keys address, gtin, identification_number (both strings of
// decimal digits, so no 64-bit number passes through a reader's double), firmware_version,
// hardware_version ("major.minor") and device_types (an array of numbers); a value the
// ballast did not give is null.
QString identityJson(const GearIdentity &identity);
// "1,2" for groups 1 and 2, "none" for none.
QString groupList(const QVector<int> &groupNumbers);

} // namespace lumenor::ctl
