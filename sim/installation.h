#pragma once
// What is connected to the simulated bus: one GearConfig per control gear.

#include "emergency.h"

#include <QString>
#include <QVector>
#include <QtGlobal>
#include <array>
#include <optional>

namespace lumenor::sim {

inline constexpr int MaxGear = 64; // short addresses 0-63
// A bus may carry more gear than there are short addresses (a site wired beyond its plan);
// commissioning has to cope with the ones left over.
inline constexpr int MaxGearOnBus = 2 * MaxGear;
inline constexpr int Mask = 255; // "no level": scene not set, no change

// Colour temperatures travel and are held in mirek (1 000 000 / kelvin), 16 bits; MASK, the
// all-ones value, means "not known" or "no change".
inline constexpr int MirekMask = 0xFFFF;
constexpr int mirekFromKelvin(int kelvin)
{
    return (2000000 / kelvin + 1) / 2; // rounded to the nearest mirek
}
constexpr int kelvinFromMirek(int mirek)
{
    return (2000000 / mirek + 1) / 2;
}
inline constexpr int DeviceTypeColour = 8; // device type 8: colour control (here: Tc only)

struct GearConfig
{
    int shortAddress = -1; // 0-63; -1: none yet (waits for commissioning)
    int deviceType = 0;    // 0 fluorescent, 6 LED, ...; the lowest of several
    int physicalMin = 1;   // 1-254
    quint16 groups = 0;    // bit g: member of DALI group g (0-15)
    std::array<int, 16> scenes = filledScenes();
    bool lampFailure = false;
    int initialLevel = 0; // arc power level at power-up; 0 = off
    // The random address the first RANDOMISE picks (later ones pick freely), so that two gear
    // can be made to share one; -1: a random pick every time.
    qint32 firstRandomAddress = -1;
    // A faulty gear that ignores PROGRAM SHORT ADDRESS, so it never verifies.
    bool ignoresProgramShortAddress = false;
    // The gear does not answer QUERY VERSION NUMBER (a faulty ballast).
    bool noVersionAnswer = false;

    // Colour temperature, for device type 8 gear only (every one of them is Tc capable here).
    // In mirek: the warmest limit is the larger number.
    int tcPhysicalWarmest = mirekFromKelvin(2700); // 370
    int tcPhysicalCoolest = mirekFromKelvin(6500); // 154
    int tcWarmest = -1;                            // the settable limits; -1: at the physical limit
    int tcCoolest = -1;
    int tc = mirekFromKelvin(4000); // the actual colour temperature at power-up
    // An arc power command also makes a temporary colour temperature actual.
    bool tcAutomaticActivation = false;

    // Identity in memory bank 0. 0 means "derived": the GTIN from the device type (one product
    // per type), the identification number from the gear's place in the installation, so
    // every gear differs from the others and the same installation always gives the same ones.
    quint64 gtin = 0;                 // 48 bits
    quint64 identificationNumber = 0; // 32 bits; 64 for a DALI-2 gear
    // A DALI-2 gear (QUERY VERSION NUMBER answers 8, version 2.0): it takes GO TO LAST ACTIVE
    // LEVEL and IDENTIFY DEVICE, which older gear have as reserved numbers, and its bank 0
    // holds an 8-byte identification number, hardware and part versions. Any other gear is of
    // the first edition (version 1): its bank 0 ends after a 4-byte identification number
    // (location 0x0E), unless bank0Bytes give the maker's own bytes after it.
    bool dali2 = false;
    // The line said `firstedition` (the default), which dali2 contradicts.
    bool firstEditionWord = false;
    // Bank 0 locations given by hand (location, byte), over the derived content.
    QVector<std::pair<int, int>> bank0Bytes;
    // The further device types of a gear with several (type=6,8, a tunable-white LED driver):
    // QUERY DEVICE TYPE answers MASK and QUERY NEXT DEVICE TYPE lists them all, lowest first.
    QVector<int> moreDeviceTypes;

    bool hasDeviceType(int type) const
    {
        return deviceType == type || moreDeviceTypes.contains(type);
    }

    // Energy reporting (memory bank 202) and diagnostics (banks 205 and 206), as a DALI-2 LED
    // driver with those parts carries them. The power follows the light output, from 0 when
    // off to `ratedPowerW` at level 254; the energy counter and the operating time start from
    // the values given here when the simulator starts.
    bool energy = false;
    bool diagnostics = false;
    int ratedPowerW = 40;
    quint64 energyWh = 0;
    quint32 operatingHours = 0;
    // Memory banks with fixed contents, location 0 first (a value the gear does not know, a
    // silent location, any scale): they stand in for the bank of that number. Location 2
    // stays the latch byte.
    struct FixedBank
    {
        int number = 0;
        QVector<std::optional<quint8>> bytes;
        bool operator==(const FixedBank &) const = default;
    };
    QVector<FixedBank> fixedBanks;
    // Emergency lighting, for device type 1 gear only.
    EmergencyConfig emergency;

    static constexpr std::array<int, 16> filledScenes()
    {
        std::array<int, 16> s{};
        s.fill(Mask);
        return s;
    }
};

struct Installation
{
    QVector<GearConfig> gear;

    // What lumenor-sim and --simulate run: the four ballasts of fourBallasts(), the LED one
    // (short address 2) reporting energy and diagnostics (banks 202, 205, 206; 36 W), a colour
    // temperature ballast (device type 8, 2700-6500 K, at 4000 K) at short address 4 in no
    // group, and two fluorescent ballasts without a short address, all lamps off; then two
    // emergency units (device type 1, rated 3 hours) at short addresses 5 and 6: 5 healthy,
    // 6 with a battery that lasts only an hour, so it fails its duration test.
    static Installation defaultInstallation();
    // Four gear at short addresses 0-3, all lamps off: 0 and 1 (fluorescent) in group 0,
    // 2 (LED, device type 6) in group 1, 3 (fluorescent) in no group.
    static Installation fourBallasts();
    // Reads the line format described in installation.cpp and in formatHelp().
    static std::optional<Installation> parse(const QString &text, QString *error = nullptr);
    // The line format, for --help.
    static QString formatHelp();
    // This installation in the line format; parse(toText()) gives it back.
    QString toText() const;
};

} // namespace lumenor::sim
