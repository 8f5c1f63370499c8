#pragma once
// What the bus scan reports of one ballast (busscan.h reads them; the settings table says
// which of its values each setting's query fills).

#include <QVector>
#include <QtGlobal>
#include <optional>

namespace lumenor {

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
    std::optional<int> deviceType; // MASK (255) for gear of several types
    // Every device type, lowest first, as QUERY NEXT DEVICE TYPE lists them after MASK; the
    // one type of single-type gear; empty when not known.
    QVector<int> deviceTypes;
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
    bool hasDeviceType(int type) const { return deviceTypes.contains(type); }
    // The group numbers 1-16, ascending.
    QVector<int> groupNumbers() const;
};

} // namespace lumenor
