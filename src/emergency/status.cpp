/*
 * Turns the raw bytes of an emergency unit's answers into names and plain units; the functions
 * keep no state.
 */
#include "status.h"

#include <cmath>

namespace lumenor::emergency {

QStringList bitNames(const BitTable &table, quint8 byte)
{
    QStringList names;
    for (const BitName &b : table)
        if (byte & (1u << b.bit))
            names << QString::fromLatin1(b.name.data(), qsizetype(b.name.size()));
    return names;
}

QString modeName(quint8 modeByte)
{
    QStringList names;
    // Bits 6 and 7 are passed over, so 0x82 gives "normal mode" alone.
    for (const BitName &b : ModeBits)
        if (b.bit <= 5 && (modeByte & (1u << b.bit)))
            names << QString::fromLatin1(b.name.data(), qsizetype(b.name.size()));
    return names.isEmpty() ? QStringLiteral("unknown") : names.join(QStringLiteral(", "));
}

std::optional<int> batteryPercent(quint8 charge)
{
    if (charge == 255)
        return std::nullopt;
    // 254 is full, so 127 gives 50.
    return int(std::lround(charge * 100.0 / 254.0));
}

int durationMinutes(quint8 twoMinuteUnits)
{
    return 2 * twoMinuteUnits;
}

int lampEmergencyHours(quint8 hours)
{
    return hours;
}

std::optional<int> quarterHoursToMinutes(int quarterHours)
{
    // A negative count gives no value either; 8 quarters give 120 minutes.
    if (quarterHours == 0xFFFF || quarterHours < 0)
        return std::nullopt;
    return 15 * quarterHours;
}

} // namespace lumenor::emergency
