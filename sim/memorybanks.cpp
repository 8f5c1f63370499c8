#include "memorybanks.h"

#include <algorithm>
#include <cmath>

namespace lumenor::sim {

namespace {

// Every bank: location 0 its last location, 1 a manufacturer's indicator byte this gear does
// not implement, 2 the latch byte, 3 the version of the bank's layout.
constexpr int BankVersion = 1;
constexpr quint8 MaskByte = 0xFF;  // a value the gear does not know: every byte 0xFF
constexpr quint8 TMaskByte = 0xFE; // ... does not know just now: the last byte 0xFE

// Energy in tenths of a watt hour, power in tenths of a watt: the scale bytes say 10^-1.
constexpr qint8 EnergyScale = -1;
constexpr qint8 PowerScale = -1;

constexpr int SupplyDecivolts = 2300; // 230.0 V
constexpr int SupplyHertz = 50;
constexpr int AmbientCelsius = 25;
constexpr int WarmUpCelsius = 15; // above ambient at full output
constexpr int TemperatureOffset = 60;
constexpr int LedDecivoltsOff = 0;
constexpr int LedDecivoltsDimmed = 340; // 34.0 V forward voltage, rising to 36.0 V at full
constexpr int LedDecivoltsSpan = 20;

using Bytes = QVector<std::optional<quint8>>;

// `value` as `width` bytes, most significant first, capped below TMASK so a count never turns
// into one of the two marks.
void put(Bytes &bytes, int at, quint64 value, int width)
{
    const quint64 highest = (width >= 8 ? ~quint64(0) : (quint64(1) << (8 * width)) - 1) - 2;
    value = std::min(value, highest);
    for (int i = 0; i < width; ++i)
        bytes[at + i] = quint8(value >> (8 * (width - 1 - i)));
}

void putMask(Bytes &bytes, int at, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + i] = MaskByte;
}

void putTMask(Bytes &bytes, int at, int width)
{
    putMask(bytes, at, width);
    bytes[at + width - 1] = TMaskByte;
}

Bytes header(int last, quint8 latchByte)
{
    Bytes bytes(last + 1);
    bytes[0] = quint8(last);
    bytes[1] = std::nullopt;
    bytes[2] = latchByte;
    bytes[3] = quint8(BankVersion);
    return bytes;
}

quint64 scaled(double value, int scale)
{
    return quint64(std::max(0.0, std::floor(value * std::pow(10.0, -scale) + 1e-9)));
}

Bytes energyBank(const MeterReading &m, quint8 latchByte)
{
    Bytes b = header(0x0F, latchByte);
    b[0x04] = quint8(EnergyScale);
    put(b, 0x05, scaled(m.energyWh, EnergyScale), 6);
    b[0x0B] = quint8(PowerScale);
    put(b, 0x0C, quint64(std::llround(m.powerW * std::pow(10.0, -PowerScale))), 4);
    return b;
}

Bytes gearDiagnosticsBank(const MeterReading &m, quint8 latchByte)
{
    Bytes b = header(0x1C, latchByte);
    put(b, 0x04, m.operatingSeconds, 4);
    put(b, 0x08, m.gearStarts, 3);
    put(b, 0x0B, SupplyDecivolts, 2);
    b[0x0D] = quint8(SupplyHertz);
    // Without a load the gear cannot tell its power factor.
    if (m.lightFraction > 0)
        b[0x0E] = quint8(std::lround(90 + 8 * m.lightFraction));
    else
        putTMask(b, 0x0E, 1);
    for (int at = 0x0F; at <= 0x14; ++at)
        b[at] = 0;       // overall failure, under- and overvoltage, each with its counter
    putMask(b, 0x15, 2); // output power limitation: not monitored by this gear
    for (int at = 0x17; at <= 0x1A; ++at)
        b[at] = 0; // thermal derating and shutdown with their counters
    b[0x1B] = quint8(TemperatureOffset + AmbientCelsius +
                     int(std::lround(WarmUpCelsius * m.lightFraction)));
    b[0x1C] = quint8(std::lround(100 * m.lightFraction));
    return b;
}

Bytes lightSourceDiagnosticsBank(const MeterReading &m, quint8 latchByte)
{
    Bytes b = header(0x20, latchByte);
    put(b, 0x04, m.lampStarts, 3); // resettable start counter, never reset here
    put(b, 0x07, m.lampStarts, 3);
    put(b, 0x0A, m.lampOnSeconds, 4);
    put(b, 0x0E, m.lampOnSeconds, 4);
    const bool lit = m.lightFraction > 0 && !m.lampFailure;
    const int decivolts =
        lit ? LedDecivoltsDimmed + int(std::lround(LedDecivoltsSpan * m.lightFraction))
            : LedDecivoltsOff;
    put(b, 0x12, quint64(decivolts), 2);
    const double amps = decivolts > 0 ? m.powerW / (decivolts / 10.0) : 0.0;
    put(b, 0x14, quint64(std::llround(amps * 1000)), 2);
    b[0x16] = m.lampFailure ? 1 : 0; // overall failure, with its counter
    b[0x17] = m.lampFailure ? 1 : 0;
    b[0x18] = 0; // short circuit
    b[0x19] = 0;
    b[0x1A] = m.lampFailure ? 1 : 0; // open circuit: a failed lamp here is an open string
    b[0x1B] = m.lampFailure ? 1 : 0;
    for (int at = 0x1C; at <= 0x1F; ++at)
        b[at] = 0;       // thermal derating and shutdown with their counters
    putMask(b, 0x20, 1); // no temperature sensor on the light source
    return b;
}

} // namespace

MemoryBanks::MemoryBanks(const GearConfig &config)
{
    for (const GearConfig::FixedBank &f : config.fixedBanks)
        m_banks << Bank{f.number, f.bytes, Unlatch, std::nullopt};
    const auto add = [this](int number) {
        if (!find(number))
            m_banks << Bank{number, {}, Unlatch, std::nullopt};
    };
    if (config.energy)
        add(EnergyBank);
    if (config.diagnostics) {
        add(GearDiagnosticsBank);
        add(LightSourceDiagnosticsBank);
    }
}

const MemoryBanks::Bank *MemoryBanks::find(int bank) const
{
    const auto it = std::find_if(m_banks.begin(), m_banks.end(),
                                 [bank](const Bank &b) { return b.number == bank; });
    return it == m_banks.end() ? nullptr : &*it;
}

MemoryBanks::Bank *MemoryBanks::find(int bank)
{
    return const_cast<Bank *>(std::as_const(*this).find(bank));
}

bool MemoryBanks::hasBank(int bank) const
{
    return find(bank) != nullptr;
}

int MemoryBanks::lastBank() const
{
    int last = 0;
    for (const Bank &b : m_banks)
        last = std::max(last, b.number);
    return last;
}

MemoryBanks::Bytes MemoryBanks::contents(const Bank &bank, const MeterReading &now) const
{
    if (bank.frozen)
        return *bank.frozen;
    Bytes bytes;
    if (!bank.fixed.isEmpty())
        bytes = bank.fixed;
    else if (bank.number == EnergyBank)
        bytes = energyBank(now, bank.latchByte);
    else if (bank.number == GearDiagnosticsBank)
        bytes = gearDiagnosticsBank(now, bank.latchByte);
    else if (bank.number == LightSourceDiagnosticsBank)
        bytes = lightSourceDiagnosticsBank(now, bank.latchByte);
    if (bytes.size() > LatchByteLocation && bytes[LatchByteLocation])
        bytes[LatchByteLocation] = bank.latchByte;
    return bytes;
}

std::optional<quint8> MemoryBanks::read(int bank, int location, const MeterReading &now) const
{
    const Bank *b = find(bank);
    if (!b)
        return std::nullopt;
    const Bytes bytes = contents(*b, now);
    if (location < 0 || location >= bytes.size())
        return std::nullopt;
    return bytes[location];
}

bool MemoryBanks::write(int bank, int location, quint8 value, const MeterReading &now)
{
    Bank *b = find(bank);
    if (!b || location != LatchByteLocation)
        return false;
    const Bytes bytes = contents(*b, now);
    if (bytes.size() <= LatchByteLocation || !bytes[LatchByteLocation])
        return false; // a bank whose latch byte is not implemented
    b->frozen.reset();
    b->latchByte = value;
    if (value == Latch)
        b->frozen = contents(*b, now);
    return true;
}

} // namespace lumenor::sim
