#pragma once
// What lumenorctl prints for one ballast's identity (the scan's report is dali/scanreport.h).

#include "dali/identity.h"

#include <QString>
#include <QVector>

namespace lumenor::ctl {

// One line per value: address, gtin, identification number, firmware version, hardware
// version, device types; a value the ballast did not give shows as "?".
QString identityText(const GearIdentity &identity);
// One JSON object with exactly the keys address, gtin, identification_number (both strings of
// decimal digits, so no 64-bit number passes through a reader's double), firmware_version,
// hardware_version ("major.minor") and device_types (an array of numbers); a value the
// ballast did not give is null.
QString identityJson(const GearIdentity &identity);

} // namespace lumenor::ctl
