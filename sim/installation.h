#pragma once
// What is connected to the simulated bus: one GearConfig per control gear.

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

struct GearConfig
{
    int shortAddress = -1; // 0-63; -1: none yet (waits for commissioning)
    int deviceType = 0;    // 0 fluorescent, 6 LED, ...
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

    // Four gear at short addresses 0-3, all lamps off: 0 and 1 (fluorescent) in group 0,
    // 2 (LED, device type 6) in group 1, 3 (fluorescent) in no group.
    static Installation defaultInstallation();
    // Reads the line format described in installation.cpp and in formatHelp().
    static std::optional<Installation> parse(const QString &text, QString *error = nullptr);
    // The line format, for --help.
    static QString formatHelp();
    // This installation in the line format; parse(toText()) gives it back.
    QString toText() const;
};

} // namespace lumenor::sim
