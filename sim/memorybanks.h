#pragma once
// The memory banks a simulated gear may carry beyond bank 0: energy reporting (bank 202) and
// diagnostics of the gear and of its light source (banks 205, 206), as DALI parts 252 and 253
// lay them out.
//
// The gear keeps the meters (energy, hours, starts) and hands a reading of them to the banks
// whenever a location is read; the banks turn it into bytes, most significant first. Writing
// 0xAA to location 2 (the latch byte) freezes every value of that bank at that moment, so a
// multi-byte value read byte by byte cannot change half-way; any other value written there
// lets them run again. A gear without a bank answers none of its locations.

#include "installation.h"
#include "timing.h"

#include <QVector>
#include <QtGlobal>
#include <array>
#include <optional>

namespace lumenor::sim {

inline constexpr int EnergyBank = 202;
inline constexpr int GearDiagnosticsBank = 205;
inline constexpr int LightSourceDiagnosticsBank = 206;
inline constexpr quint8 LatchByteLocation = 2;
inline constexpr quint8 Latch = 0xAA;
inline constexpr quint8 Unlatch = 0xFF;

// What the gear's meters say at one moment; the banks derive every value from it.
struct MeterReading
{
    double energyWh = 0;      // active energy used since manufacture
    double powerW = 0;        // active power now
    double lightFraction = 0; // output relative to full, 0-1 (0: off)
    quint64 operatingSeconds = 0;
    quint32 gearStarts = 0;    // power cycles of the supply
    quint32 lampStarts = 0;    // times the lamp went on
    quint64 lampOnSeconds = 0; // time the lamp was on
    bool lampFailure = false;
};

class MemoryBanks
{
public:
    MemoryBanks() = default;
    explicit MemoryBanks(const GearConfig &config);

    bool hasBank(int bank) const;
    // The highest bank number the gear carries (for bank 0's location 2); 0 when none.
    int lastBank() const;
    // READ MEMORY LOCATION: the byte at `location` of `bank`; nullopt for a silent location or
    // a bank the gear lacks.
    std::optional<quint8> read(int bank, int location, const MeterReading &now) const;
    // WRITE MEMORY LOCATION: true when the location took the byte (only the latch byte does).
    bool write(int bank, int location, quint8 value, const MeterReading &now);

private:
    using Bytes = QVector<std::optional<quint8>>;
    struct Bank
    {
        int number = 0;
        Bytes fixed; // contents given by the installation; empty: from the meters
        quint8 latchByte = Unlatch;
        std::optional<Bytes> frozen; // the contents at the moment of the latch
    };

    const Bank *find(int bank) const;
    Bank *find(int bank);
    Bytes contents(const Bank &bank, const MeterReading &now) const;

    QVector<Bank> m_banks;
};

} // namespace lumenor::sim
