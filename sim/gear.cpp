#include "gear.h"

#include <algorithm>
#include <cmath>

namespace lumenor::sim {

namespace {

constexpr int FactoryMaxLevel = 254;
constexpr int FactoryPowerOnLevel = 254;
constexpr int FactorySystemFailureLevel = 254;
constexpr int FactoryFadeTime = 0;
constexpr int FactoryFadeRate = 7;
constexpr quint32 FactoryRandomAddress = 0xFFFFFF;
constexpr int LevelAfterReset = 254;
constexpr int VersionNumber = 1;      // IEC 62386-102:2009
constexpr int Dali2VersionNumber = 8; // 2.0: IEC 62386-102:2014
// How long IDENTIFY DEVICE's procedure (the lamp blinking, say) runs.
constexpr BusTime IdentifyDuration = std::chrono::seconds(10);
constexpr quint8 Yes = 255;
constexpr int NoShortAddress = 255;
constexpr int NoMoreDeviceTypes = 254; // QUERY NEXT DEVICE TYPE after the last type

// A short address travels as 0AAAAAA1 in a data byte; 255 means "none".
std::optional<int> shortAddressFromData(quint8 data)
{
    if ((data & 0x81) == 0x01)
        return data >> 1;
    return std::nullopt;
}

std::optional<quint8> yesIf(bool condition)
{
    return condition ? std::optional<quint8>(Yes) : std::nullopt;
}

// Colour control: what QUERY COLOUR TYPE FEATURES and QUERY COLOUR STATUS report.
constexpr quint8 TcCapable = 1u << 1; // colour type features: Tc, no xy/primaries
constexpr quint8 ColourStatusTcOutOfRange = 1u << 1;
constexpr quint8 ColourStatusTcActive = 1u << 5;
constexpr quint8 GearFeatureAutomaticActivation = 1u << 0;
constexpr int ExtendedVersionColourControl = 2;
// QUERY COLOUR VALUE selectors (DTR0)
constexpr int SelectTc = 2;
constexpr int SelectTcCoolest = 128;
constexpr int SelectTcPhysicalCoolest = 129;
constexpr int SelectTcWarmest = 130;
constexpr int SelectTcPhysicalWarmest = 131;
// STORE COLOUR TEMPERATURE Tc LIMIT: DTR2 names the limit
constexpr int LimitCoolest = 0;
constexpr int LimitWarmest = 1;
constexpr int LimitPhysicalCoolest = 2;
constexpr int LimitPhysicalWarmest = 3;

// Memory bank 0: the identity every gear carries, read only.
constexpr int FirmwareMajor = 1;
constexpr int FirmwareMinor = 4;
constexpr int HardwareMajor = 2;
constexpr int HardwareMinor = 0;
constexpr int PartVersion20 = 2 << 2; // version 2.0 of a part, encoded major << 2 | minor
constexpr int NoPart = 255;           // a gear has no control device part (103)

// A GTIN-13 from the restricted-circulation range 200-299, so no real product has it: one per
// device type, as gear of one product share it.
quint64 derivedGtin(int deviceType)
{
    const quint64 body = 200000000000ull + quint64(deviceType);
    int sum = 0;
    quint64 rest = body;
    for (int i = 0; rest; ++i, rest /= 10)
        sum += int(rest % 10) * (i % 2 == 0 ? 3 : 1);
    return body * 10 + quint64((10 - sum % 10) % 10);
}

// Beyond 2^53, so that a reader that passes it through a double loses digits visibly.
quint64 derivedIdentificationNumber(int position, bool firstEdition)
{
    if (firstEdition)
        return 0x5C3A0000ull + quint64(position + 1);
    return 0xA5C3000000000000ull + quint64(position + 1) * 0x10001ull;
}

QVector<std::optional<quint8>> bankZero(const GearConfig &config, int position, int lastBank)
{
    const quint64 gtin = config.gtin ? config.gtin : derivedGtin(config.deviceType);
    const quint64 id = config.identificationNumber
                           ? config.identificationNumber
                           : derivedIdentificationNumber(position, !config.dali2);
    const int idBytes = config.dali2 ? 8 : 4;
    QVector<std::optional<quint8>> bank;
    bank << std::nullopt // 0x00: the last location, filled in below
         << std::nullopt // 0x01: reserved, not implemented
         << quint8(lastBank);
    for (int i = 5; i >= 0; --i)
        bank << quint8(gtin >> (8 * i)); // 0x03-0x08, most significant first
    bank << quint8(FirmwareMajor) << quint8(FirmwareMinor);
    for (int i = idBytes - 1; i >= 0; --i)
        bank << quint8(id >> (8 * i)); // 0x0B-0x12 (first edition: 0x0B-0x0E)
    if (config.dali2) {
        bank << quint8(HardwareMajor) << quint8(HardwareMinor)                   // 0x13-0x14
             << quint8(PartVersion20) << quint8(PartVersion20) << quint8(NoPart) // 0x15-0x17
             << quint8(0)  // 0x18: logical control device units
             << quint8(1)  // 0x19: logical control gear units
             << quint8(0); // 0x1A: index of this one
    }
    // A first-edition gear's maker may carry bytes of its own after the identity.
    if (!config.dali2)
        for (const auto &[location, byte] : config.bank0Bytes)
            while (bank.size() <= location)
                bank << quint8(0);
    for (const auto &[location, byte] : config.bank0Bytes)
        if (location < bank.size())
            bank[location] = quint8(byte);
    bank[0] = quint8(bank.size() - 1);
    return bank;
}

// Light output relative to full at an arc power level, on the logarithmic dimming curve
// (level 1 is 0.1 %, 254 is 100 %).
double lightFraction(int level)
{
    if (level <= 0)
        return 0;
    return std::pow(10.0, (level - 1) * 3.0 / 253.0 - 1.0) / 100.0;
}

// Over a fade the level is sampled this many times to add up the energy it used.
constexpr int FadeSamples = 32;
// The supply of a gear that has run for a while was switched on about once a day.
constexpr quint32 HoursPerStart = 24;

} // namespace

BusTime fadeTimeDuration(int code)
{
    if (code <= 0)
        return BusTime{0};
    // T = 0.5 * sqrt(2^n) s
    const double seconds = 0.5 * std::sqrt(std::pow(2.0, code));
    return BusTime{std::llround(seconds * 1e6)};
}

double fadeRateStepsPerSecond(int code)
{
    return 506.0 / std::sqrt(std::pow(2.0, std::clamp(code, 1, 15)));
}

Gear::Gear(const GearConfig &config, double timeScale, int position, double emergencySpeed)
    : m_deviceType(config.deviceType), m_physicalMin(config.physicalMin),
      m_lampFailure(config.lampFailure), m_ignoresProgram(config.ignoresProgramShortAddress),
      m_noVersionAnswer(config.noVersionAnswer), m_timeScale(timeScale),
      m_tcCapable(config.hasDeviceType(DeviceTypeColour)), m_dali2(config.dali2),
      m_bank0(bankZero(config, position, MemoryBanks(config).lastBank())), m_banks(config),
      m_ratedPowerW(config.ratedPowerW), m_operatingSecondsAtStart(config.operatingHours * 3600ull)
{
    m_deviceTypes << config.deviceType << config.moreDeviceTypes;
    if (config.deviceType == EmergencyLightingDeviceType)
        m_emergency.emplace(config.emergency, emergencySpeed);
    if (config.firstRandomAddress >= 0)
        m_firstRandomAddress = quint32(config.firstRandomAddress);
    if (m_tcCapable) {
        m_tcPhysicalWarmest = config.tcPhysicalWarmest;
        m_tcPhysicalCoolest = config.tcPhysicalCoolest;
    }
    resetVariables();
    if (m_tcCapable) {
        if (config.tcWarmest > 0)
            m_tcWarmest = config.tcWarmest;
        if (config.tcCoolest > 0)
            m_tcCoolest = config.tcCoolest;
        m_tc = config.tc;
        m_tcAutomaticActivation = config.tcAutomaticActivation;
        keepColourInLimits();
    }
    m_shortAddress = config.shortAddress < 0 ? NoShortAddress : config.shortAddress;
    m_groups = config.groups;
    m_scenes = config.scenes;
    m_level =
        config.initialLevel == 0 ? 0 : std::clamp(config.initialLevel, m_minLevel, m_maxLevel);
    m_energyWh = double(config.energyWh);
    m_lampOnSeconds = double(m_operatingSecondsAtStart / 2);
    m_lampStarts = config.operatingHours / HoursPerStart + (isLampOn(BusTime{0}) ? 1 : 0);
    if (m_level > 0)
        m_lastActiveLevel = m_level;
}

void Gear::resetVariables()
{
    m_maxLevel = FactoryMaxLevel;
    m_minLevel = m_physicalMin;
    m_powerOnLevel = FactoryPowerOnLevel;
    m_systemFailureLevel = FactorySystemFailureLevel;
    m_fadeTime = FactoryFadeTime;
    m_fadeRate = FactoryFadeRate;
    m_scenes = GearConfig::filledScenes();
    m_groups = 0;
    m_randomAddress = FactoryRandomAddress;
    // The settable colour limits go back to the physical ones; the colour itself stays.
    m_tcWarmest = m_tcPhysicalWarmest;
    m_tcCoolest = m_tcPhysicalCoolest;
    m_temporaryTc = MirekMask;
    m_tcOutOfRange = false;
}

bool Gear::isAddressedBy(const Address &address) const
{
    switch (address.kind) {
    case Addressing::Short:
        return m_shortAddress == address.index;
    case Addressing::Group:
        return m_groups & (1u << address.index);
    case Addressing::Broadcast:
        return true;
    case Addressing::Special:
    case Addressing::Reserved:
        break;
    }
    return false;
}

int Gear::levelAt(BusTime at) const
{
    if (!m_fade)
        return m_level;
    const Fade &f = *m_fade;
    if (at >= f.start + f.duration)
        return f.offAtEnd ? 0 : f.to;
    if (at <= f.start)
        return f.from;
    const double done = double((at - f.start).count()) / double(f.duration.count());
    // Truncating towards the start level: a level counts as reached once the fade passed it.
    return f.from + int(double(f.to - f.from) * done);
}

bool Gear::fadeRunningAt(BusTime at) const
{
    return m_fade && at < m_fade->start + m_fade->duration;
}

void Gear::settle(BusTime at)
{
    if (m_fade && !fadeRunningAt(at)) {
        m_level = levelAt(at);
        m_fade.reset();
    }
}

void Gear::stopFade(BusTime at)
{
    m_level = levelAt(at);
    m_fade.reset();
}

void Gear::jumpTo(int level)
{
    m_fade.reset();
    m_level = level;
    if (level > 0)
        m_lastActiveLevel = level;
}

void Gear::fadeTo(int level, BusTime duration, BusTime at)
{
    stopFade(at);
    const int current = m_level;
    if (level == current)
        return;
    if (duration <= BusTime{0}) {
        jumpTo(level);
        return;
    }
    if (level == 0) {
        // Down to min level over the fade time, then the lamp goes out.
        m_fade = Fade{current, m_minLevel, at, duration, true};
        return;
    }
    // A lamp that is off ignites at min level and fades up from there.
    m_fade = Fade{current == 0 ? m_minLevel : current, level, at, duration, false};
    m_lastActiveLevel = level;
}

void Gear::goToLevel(int requested, BusTime at)
{
    m_powerFailure = false;
    const BusTime duration = scaledDuration(fadeTimeDuration(m_fadeTime));
    if (requested == 0) {
        m_limitError = false;
        fadeTo(0, duration, at);
        return;
    }
    const int level = std::clamp(requested, m_minLevel, m_maxLevel);
    m_limitError = level != requested;
    fadeTo(level, duration, at);
}

void Gear::clampToLimits(BusTime at)
{
    const int current = levelAt(at);
    const int clampedCurrent = current == 0 ? 0 : std::clamp(current, m_minLevel, m_maxLevel);
    if (!fadeRunningAt(at)) {
        jumpTo(clampedCurrent);
        return;
    }
    // Keep the fade going, within the new limits, for the time it had left.
    const Fade f = *m_fade;
    const BusTime left = f.start + f.duration - at;
    const int to = f.offAtEnd ? m_minLevel : std::clamp(f.to, m_minLevel, m_maxLevel);
    m_level = clampedCurrent;
    m_fade = Fade{clampedCurrent == 0 ? m_minLevel : clampedCurrent, to, at, left, f.offAtEnd};
}

void Gear::arcPower(int level, BusTime at)
{
    m_writeEnabled = false;
    account(at);
    const bool wasOn = isLampOn(at);
    arcPowerNow(level, at);
    noteLampStart(wasOn, at);
}

void Gear::arcPowerNow(int level, BusTime at)
{
    settle(at);
    if (level == Mask) {
        stopFade(at);
        return;
    }
    if (m_tcAutomaticActivation)
        activateColour();
    goToLevel(level, at);
}

std::optional<quint8> Gear::command(const CommandRecord &record, int index, BusTime at,
                                    int enabledDeviceType)
{
    // Writing stays enabled only through the DTR queries (and the writes and DTR settings,
    // which are special commands).
    const Op op = record.op;
    if (op != Op::EnableWriteMemory && op != Op::QueryContentDtr && op != Op::QueryContentDtr1 &&
        op != Op::QueryContentDtr2)
        m_writeEnabled = false;
    account(at);
    const bool wasOn = isLampOn(at);
    const auto answer = commandNow(record, index, at, enabledDeviceType);
    // QUERY NEXT DEVICE TYPE counts only right after QUERY DEVICE TYPE or itself.
    if (op != Op::QueryDeviceType && op != Op::QueryNextDeviceType)
        m_deviceTypeCursor = -1;
    noteLampStart(wasOn, at);
    return answer;
}

std::optional<quint8> Gear::commandNow(const CommandRecord &record, int index, BusTime at,
                                       int enabledDeviceType)
{
    if (record.deviceType != CommandRecord::AnyDeviceType) {
        // An extension counts only right after ENABLE DEVICE TYPE named one of this gear's types.
        if (enabledDeviceType != record.deviceType || !m_deviceTypes.contains(record.deviceType))
            return std::nullopt;
        if (m_emergency)
            return m_emergency->command(record.op, at, m_dtr, m_dtr1);
        return colourCommand(record.op);
    }

    settle(at);
    const int level = levelAt(at);
    const bool lit = level > 0;
    const Op op = record.op;
    // With automatic activation every command that sets the lamp power also brings in the
    // temporary colour.
    if (m_tcAutomaticActivation && (op <= Op::OnAndStepUp || op == Op::GoToScene))
        activateColour();

    switch (op) {
    case Op::Off:
        m_powerFailure = false;
        jumpTo(0);
        return std::nullopt;
    case Op::Up:
    case Op::Down: {
        m_powerFailure = false;
        if (!lit)
            return std::nullopt;
        const double seconds = std::chrono::duration<double>(UpDownDuration).count();
        const int steps =
            std::max(1, int(std::lround(fadeRateStepsPerSecond(m_fadeRate) * seconds)));
        const int target = op == Op::Up ? std::min(m_maxLevel, level + steps)
                                        : std::max(m_minLevel, level - steps);
        fadeTo(target, scaledDuration(UpDownDuration), at);
        return std::nullopt;
    }
    case Op::StepUp:
        m_powerFailure = false;
        if (lit && level < m_maxLevel)
            jumpTo(level + 1);
        return std::nullopt;
    case Op::StepDown:
        m_powerFailure = false;
        if (lit && level > m_minLevel)
            jumpTo(level - 1);
        return std::nullopt;
    case Op::RecallMaxLevel:
        m_powerFailure = false;
        jumpTo(m_maxLevel);
        return std::nullopt;
    case Op::RecallMinLevel:
        m_powerFailure = false;
        jumpTo(m_minLevel);
        return std::nullopt;
    case Op::StepDownAndOff:
        m_powerFailure = false;
        if (lit)
            jumpTo(level <= m_minLevel ? 0 : level - 1);
        return std::nullopt;
    case Op::OnAndStepUp:
        m_powerFailure = false;
        if (!lit)
            jumpTo(m_minLevel);
        else if (level < m_maxLevel)
            jumpTo(level + 1);
        return std::nullopt;
    case Op::GoToLastActiveLevel:
        // Older gear have the number reserved.
        if (m_dali2)
            goToLevel(m_lastActiveLevel, at);
        return std::nullopt;
    case Op::GoToScene:
        if (m_scenes[size_t(index)] != Mask)
            goToLevel(m_scenes[size_t(index)], at);
        return std::nullopt;

    case Op::Reset:
        resetVariables();
        jumpTo(LevelAfterReset);
        m_powerFailure = false;
        m_limitError = false;
        return std::nullopt;
    case Op::StoreActualLevelInDtr:
        m_dtr = level;
        return std::nullopt;
    case Op::IdentifyDevice:
        if (m_dali2)
            m_identifyingUntil = at + scaledDuration(IdentifyDuration);
        return std::nullopt;
    case Op::StoreMaxLevel:
        m_maxLevel = std::clamp(m_dtr, m_minLevel, 254);
        clampToLimits(at);
        return std::nullopt;
    case Op::StoreMinLevel:
        m_minLevel = std::clamp(m_dtr, m_physicalMin, m_maxLevel);
        clampToLimits(at);
        return std::nullopt;
    case Op::StoreSystemFailureLevel:
        m_systemFailureLevel = m_dtr;
        return std::nullopt;
    case Op::StorePowerOnLevel:
        m_powerOnLevel = m_dtr;
        return std::nullopt;
    case Op::StoreFadeTime:
        m_fadeTime = std::min(m_dtr, 15);
        return std::nullopt;
    case Op::StoreFadeRate:
        m_fadeRate = std::clamp(m_dtr, 1, 15);
        return std::nullopt;
    case Op::StoreScene:
        m_scenes[size_t(index)] = m_dtr;
        return std::nullopt;
    case Op::RemoveFromScene:
        m_scenes[size_t(index)] = Mask;
        return std::nullopt;
    case Op::AddToGroup:
        m_groups |= quint16(1u << index);
        return std::nullopt;
    case Op::RemoveFromGroup:
        m_groups &= quint16(~(1u << index));
        return std::nullopt;
    case Op::StoreShortAddress:
        if (m_dtr == NoShortAddress)
            m_shortAddress = NoShortAddress;
        else if (const auto a = shortAddressFromData(quint8(m_dtr)))
            m_shortAddress = *a;
        return std::nullopt;

    case Op::QueryStatus:
        return statusByte(at);
    case Op::QueryControlGear:
        return Yes;
    case Op::QueryLampFailure:
        return yesIf(m_lampFailure);
    case Op::QueryLampPowerOn:
        return yesIf(isLampOn(at));
    case Op::QueryLimitError:
        return yesIf(m_limitError);
    case Op::QueryResetState:
        return yesIf(isResetState());
    case Op::QueryMissingShortAddress:
        return yesIf(m_shortAddress == NoShortAddress);
    case Op::QueryVersionNumber:
        if (m_noVersionAnswer)
            return std::nullopt;
        return quint8(m_dali2 ? Dali2VersionNumber : VersionNumber);
    case Op::QueryContentDtr:
        return quint8(m_dtr);
    case Op::QueryDeviceType:
        if (m_deviceTypes.size() == 1)
            return quint8(m_deviceType);
        m_deviceTypeCursor = 0;
        return quint8(Mask);
    case Op::QueryNextDeviceType: {
        const int cursor = std::exchange(m_deviceTypeCursor, -1);
        if (cursor < 0)
            return std::nullopt;
        if (cursor >= m_deviceTypes.size()) {
            m_deviceTypeCursor = cursor;
            return quint8(NoMoreDeviceTypes);
        }
        m_deviceTypeCursor = cursor + 1;
        return quint8(m_deviceTypes[cursor]);
    }
    case Op::QueryPhysicalMinimum:
        return quint8(m_physicalMin);
    case Op::QueryPowerFailure:
        return yesIf(m_powerFailure);
    case Op::QueryContentDtr1:
        return quint8(m_dtr1);
    case Op::QueryContentDtr2:
        return quint8(m_dtr2);
    case Op::QueryActualLevel:
        return quint8(level);
    case Op::QueryMaxLevel:
        return quint8(m_maxLevel);
    case Op::QueryMinLevel:
        return quint8(m_minLevel);
    case Op::QueryPowerOnLevel:
        return quint8(m_powerOnLevel);
    case Op::QuerySystemFailureLevel:
        return quint8(m_systemFailureLevel);
    case Op::QueryFadeTimeRate:
        return quint8((m_fadeTime << 4) | m_fadeRate);
    case Op::QuerySceneLevel:
        return quint8(m_scenes[size_t(index)]);
    case Op::QueryGroupsLow:
        return quint8(m_groups & 0xFF);
    case Op::QueryGroupsHigh:
        return quint8(m_groups >> 8);
    case Op::QueryRandomAddressH:
        return quint8(m_randomAddress >> 16);
    case Op::QueryRandomAddressM:
        return quint8(m_randomAddress >> 8);
    case Op::QueryRandomAddressL:
        return quint8(m_randomAddress);
    case Op::ReadMemoryLocation:
        return readMemoryLocation(at);
    case Op::EnableWriteMemory:
        m_writeEnabled = true;
        return std::nullopt;

    default:
        // Reserved numbers, device-type extensions and the special commands (which never
        // arrive here): the gear does nothing and stays silent.
        return std::nullopt;
    }
}

std::optional<quint8> Gear::special(Op op, quint8 data, BusTime at, std::mt19937 &random)
{
    settle(at);
    const bool initialised = isInitialised(at);
    const bool selected = initialised && m_randomAddress == m_searchAddress;
    m_deviceTypeCursor = -1;
    if (op != Op::SetDtr && op != Op::SetDtr1 && op != Op::SetDtr2 &&
        op != Op::WriteMemoryLocation && op != Op::WriteMemoryLocationNoReply)
        m_writeEnabled = false;

    switch (op) {
    case Op::Terminate:
        m_initialisedUntil.reset();
        return std::nullopt;
    case Op::SetDtr:
        m_dtr = data;
        return std::nullopt;
    case Op::SetDtr1:
        m_dtr1 = data;
        return std::nullopt;
    case Op::SetDtr2:
        m_dtr2 = data;
        return std::nullopt;
    case Op::EnableDeviceType:
        m_enabledDeviceType = data;
        return std::nullopt;
    case Op::Initialise: {
        bool named = false;
        if (data == 0)
            named = true;
        else if (data == 255)
            named = m_shortAddress == NoShortAddress;
        else if (const auto a = shortAddressFromData(data))
            named = m_shortAddress == *a;
        if (named) {
            m_initialisedUntil = at + InitialisePeriod;
            m_withdrawn = false;
        }
        return std::nullopt;
    }
    case Op::Randomise:
        if (initialised) {
            // 0xFFFFFF is the "never randomised" value, so a real pick avoids it.
            std::uniform_int_distribution<quint32> pick(0, 0xFFFFFE);
            m_randomAddress = pick(random);
            if (m_firstRandomAddress) {
                m_randomAddress = *m_firstRandomAddress;
                m_firstRandomAddress.reset();
            }
        }
        return std::nullopt;
    case Op::Compare:
        return yesIf(initialised && !m_withdrawn && m_randomAddress <= m_searchAddress);
    case Op::Withdraw:
        if (selected)
            m_withdrawn = true;
        return std::nullopt;
    case Op::SearchAddrH:
    case Op::SearchAddrM:
    case Op::SearchAddrL:
        if (initialised) {
            const int shift = op == Op::SearchAddrH ? 16 : op == Op::SearchAddrM ? 8 : 0;
            m_searchAddress = (m_searchAddress & ~(0xFFu << shift)) | (quint32(data) << shift);
        }
        return std::nullopt;
    case Op::ProgramShortAddress:
        if (selected && !m_ignoresProgram) {
            if (data == NoShortAddress)
                m_shortAddress = NoShortAddress;
            else if (const auto a = shortAddressFromData(data))
                m_shortAddress = *a;
        }
        return std::nullopt;
    case Op::VerifyShortAddress: {
        const auto a = shortAddressFromData(data);
        return yesIf(initialised && a && m_shortAddress == *a);
    }
    case Op::QueryShortAddress:
        if (!selected)
            return std::nullopt;
        return quint8(m_shortAddress == NoShortAddress ? NoShortAddress
                                                       : (m_shortAddress << 1) | 1);
    case Op::WriteMemoryLocation:
        return writeMemoryLocation(data, at);
    case Op::WriteMemoryLocationNoReply:
        writeMemoryLocation(data, at);
        return std::nullopt;
    case Op::PhysicalSelection:
        // Selecting a gear by taking out its lamp needs hands on the fixture; nothing here
        // can take a lamp out, so no gear ever becomes physically selected.
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<quint8> Gear::readMemoryLocation(BusTime at)
{
    // DTR1 names the bank, DTR0 the location. A read of a bank the gear lacks gets no answer
    // and leaves DTR0 alone.
    const int bank = m_dtr1;
    if (bank != 0 && !m_banks.hasBank(bank))
        return std::nullopt;
    const int location = m_dtr;
    // Every read of an implemented bank moves DTR0 on (up to 255), whether or not the
    // location answers, so a reader that retries a silent location skips the next one.
    if (m_dtr < 255)
        ++m_dtr;
    if (bank != 0)
        return m_banks.read(bank, location, meterReading(at));
    if (location >= m_bank0.size())
        return std::nullopt;
    return m_bank0[location];
}

std::optional<quint8> Gear::writeMemoryLocation(quint8 data, BusTime at)
{
    if (!m_writeEnabled)
        return std::nullopt;
    const int bank = m_dtr1;
    if (bank != 0 && !m_banks.hasBank(bank))
        return std::nullopt;
    const int location = m_dtr;
    if (m_dtr < 255)
        ++m_dtr;
    // Bank 0 is read only; elsewhere only the latch byte takes a value.
    if (bank != 0 && m_banks.write(bank, location, data, meterReading(at)))
        return data;
    return std::nullopt;
}

double Gear::powerAt(int level) const
{
    if (m_lampFailure)
        return 0;
    return m_ratedPowerW * lightFraction(level);
}

void Gear::account(BusTime at)
{
    if (at <= m_accountedTo)
        return;
    const Accrual a = accrued(at);
    m_energyWh += a.joules / 3600.0;
    m_lampOnSeconds += a.onSeconds;
    m_accountedTo = at;
}

void Gear::noteLampStart(bool wasOn, BusTime at)
{
    if (!wasOn && isLampOn(at))
        ++m_lampStarts;
}

Gear::Accrual Gear::accrued(BusTime at) const
{
    // Since the last account the level is what levelAt() says: constant, or a fade followed
    // by its end level. A fade is sampled; the rest adds up exactly.
    Accrual a;
    const auto add = [&](int level, double seconds) {
        a.joules += powerAt(level) * seconds;
        if (level > 0 && !m_lampFailure)
            a.onSeconds += seconds;
    };
    BusTime from = m_accountedTo;
    if (at > from && fadeRunningAt(from)) {
        const BusTime fadeEnd = std::min(at, m_fade->start + m_fade->duration);
        const BusTime step = (fadeEnd - from) / FadeSamples;
        const double stepSeconds = std::chrono::duration<double>(step).count();
        for (int i = 0; i < FadeSamples && step.count() > 0; ++i)
            add(levelAt(from + step * i + step / 2), stepSeconds);
        from += step * FadeSamples;
    }
    if (at > from)
        add(levelAt(at), std::chrono::duration<double>(at - from).count());
    return a;
}

MeterReading Gear::meterReading(BusTime at) const
{
    const Accrual a = at > m_accountedTo ? accrued(at) : Accrual{};
    MeterReading m;
    m.energyWh = m_energyWh + a.joules / 3600.0;
    const int level = levelAt(at);
    m.powerW = powerAt(level);
    m.lightFraction = isLampOn(at) ? lightFraction(level) : 0.0;
    m.operatingSeconds = m_operatingSecondsAtStart +
                         quint64(std::chrono::duration_cast<std::chrono::seconds>(at).count());
    m.gearStarts = 1 + quint32(m_operatingSecondsAtStart / 3600 / HoursPerStart);
    m.lampStarts = m_lampStarts;
    m.lampOnSeconds = quint64(m_lampOnSeconds + a.onSeconds);
    m.lampFailure = m_lampFailure;
    return m;
}

std::optional<quint8> Gear::colourCommand(Op op)
{
    const auto value16 = [this] { return (m_dtr1 << 8) | m_dtr; };
    switch (op) {
    case Op::SetTemporaryColourTemperature:
        // 0 is no colour temperature at all; MASK clears the temporary value.
        if (m_tcCapable && value16() != 0)
            m_temporaryTc = value16();
        return std::nullopt;
    case Op::Activate:
        activateColour();
        return std::nullopt;
    case Op::ColourTemperatureStepCooler:
        // One mirek at a time, without a fade; never beyond the coolest limit.
        if (m_tcCapable && m_tc != MirekMask && m_tc > m_tcCoolest)
            --m_tc;
        return std::nullopt;
    case Op::ColourTemperatureStepWarmer:
        if (m_tcCapable && m_tc != MirekMask && m_tc < m_tcWarmest)
            ++m_tc;
        return std::nullopt;
    case Op::StoreColourTemperatureLimit: {
        if (!m_tcCapable)
            return std::nullopt;
        const int value = value16();
        switch (m_dtr2) {
        case LimitCoolest:
            m_tcCoolest = std::clamp(value, m_tcPhysicalCoolest, m_tcWarmest);
            break;
        case LimitWarmest:
            m_tcWarmest = std::clamp(value, m_tcCoolest, m_tcPhysicalWarmest);
            break;
        case LimitPhysicalCoolest:
            m_tcPhysicalCoolest = std::clamp(value, 1, m_tcPhysicalWarmest);
            break;
        case LimitPhysicalWarmest:
            m_tcPhysicalWarmest = std::clamp(value, m_tcPhysicalCoolest, MirekMask - 1);
            break;
        default:
            return std::nullopt; // no such limit
        }
        keepColourInLimits();
        return std::nullopt;
    }
    case Op::StoreGearFeaturesStatus:
        m_tcAutomaticActivation = m_dtr & GearFeatureAutomaticActivation;
        return std::nullopt;
    case Op::QueryGearFeaturesStatus:
        return quint8(m_tcAutomaticActivation ? GearFeatureAutomaticActivation : 0);
    case Op::QueryColourStatus:
        return colourStatusByte();
    case Op::QueryColourTypeFeatures:
        return quint8(m_tcCapable ? TcCapable : 0);
    case Op::QueryColourValue: {
        // The answer is the high byte; the low byte waits in DTR0 for QUERY CONTENT DTR.
        const auto value = colourValue(m_dtr);
        if (!value)
            return std::nullopt;
        m_dtr = *value & 0xFF;
        return quint8(*value >> 8);
    }
    case Op::QueryExtendedVersionNumber:
        return quint8(ExtendedVersionColourControl);
    default:
        // xy, primary N and RGBWAF colour, and the reserved numbers: nothing to act on.
        return std::nullopt;
    }
}

void Gear::activateColour()
{
    if (!m_tcCapable || m_temporaryTc == MirekMask)
        return;
    // A colour temperature beyond the limits goes to the nearest limit, and the colour
    // status says it was out of range until one within them comes.
    const int tc = std::clamp(m_temporaryTc, m_tcCoolest, m_tcWarmest);
    m_tcOutOfRange = tc != m_temporaryTc;
    m_tc = tc;
    m_temporaryTc = MirekMask;
}

void Gear::keepColourInLimits()
{
    m_tcCoolest = std::clamp(m_tcCoolest, m_tcPhysicalCoolest, m_tcPhysicalWarmest);
    m_tcWarmest = std::clamp(m_tcWarmest, m_tcCoolest, m_tcPhysicalWarmest);
    if (m_tc != MirekMask)
        m_tc = std::clamp(m_tc, m_tcCoolest, m_tcWarmest);
}

quint8 Gear::colourStatusByte() const
{
    if (!m_tcCapable)
        return 0;
    return quint8(ColourStatusTcActive | (m_tcOutOfRange ? ColourStatusTcOutOfRange : 0));
}

std::optional<int> Gear::colourValue(int selector) const
{
    if (!m_tcCapable)
        return MirekMask;
    switch (selector) {
    case SelectTc:
        return m_tc;
    case SelectTcCoolest:
        return m_tcCoolest;
    case SelectTcPhysicalCoolest:
        return m_tcPhysicalCoolest;
    case SelectTcWarmest:
        return m_tcWarmest;
    case SelectTcPhysicalWarmest:
        return m_tcPhysicalWarmest;
    default:
        break;
    }
    // The values of the other colour types (xy 0-1, primary N 3-8, RGBWAF 9-15, the primaries'
    // coordinates 64-82) are not known to a Tc gear; any other selector names nothing.
    if (selector <= 15 || (selector >= 64 && selector <= 82))
        return MirekMask;
    return std::nullopt;
}

bool Gear::isColourResetState() const
{
    return m_tcWarmest == m_tcPhysicalWarmest && m_tcCoolest == m_tcPhysicalCoolest;
}

bool Gear::isResetState() const
{
    return m_maxLevel == FactoryMaxLevel && m_minLevel == m_physicalMin &&
           m_powerOnLevel == FactoryPowerOnLevel &&
           m_systemFailureLevel == FactorySystemFailureLevel && m_fadeTime == FactoryFadeTime &&
           m_fadeRate == FactoryFadeRate && m_scenes == GearConfig::filledScenes() &&
           m_groups == 0 && m_randomAddress == FactoryRandomAddress && isColourResetState();
}

bool Gear::isLampOn(BusTime at) const
{
    // A failed lamp gives no light whatever level the gear drives.
    return levelAt(at) > 0 && !m_lampFailure;
}

bool Gear::isInitialised(BusTime at) const
{
    return m_initialisedUntil && at < *m_initialisedUntil;
}

quint8 Gear::statusByte(BusTime at) const
{
    quint8 s = 0;
    // bit 0, control gear failure: the simulated gear never fails as a whole
    if (m_lampFailure)
        s |= 1u << 1;
    if (isLampOn(at))
        s |= 1u << 2;
    if (m_limitError)
        s |= 1u << 3;
    if (fadeRunningAt(at))
        s |= 1u << 4;
    if (isResetState())
        s |= 1u << 5;
    if (m_shortAddress == NoShortAddress)
        s |= 1u << 6;
    if (m_powerFailure)
        s |= 1u << 7;
    return s;
}

GearState Gear::state(BusTime at) const
{
    GearState s;
    s.present = true;
    s.shortAddress = m_shortAddress == NoShortAddress ? -1 : m_shortAddress;
    s.deviceType = m_deviceType;
    s.physicalMin = m_physicalMin;
    s.actualLevel = levelAt(at);
    s.maxLevel = m_maxLevel;
    s.minLevel = m_minLevel;
    s.powerOnLevel = m_powerOnLevel;
    s.systemFailureLevel = m_systemFailureLevel;
    s.fadeTime = m_fadeTime;
    s.fadeRate = m_fadeRate;
    s.scenes = m_scenes;
    s.groups = m_groups;
    s.dtr = m_dtr;
    s.dtr1 = m_dtr1;
    s.dtr2 = m_dtr2;
    s.fadeRunning = fadeRunningAt(at);
    s.fadeTarget = s.fadeRunning ? (m_fade->offAtEnd ? 0 : m_fade->to) : s.actualLevel;
    s.lampFailure = m_lampFailure;
    s.lampOn = isLampOn(at);
    s.versionNumber = m_dali2 ? Dali2VersionNumber : VersionNumber;
    s.lastActiveLevel = m_lastActiveLevel;
    s.identifying = m_identifyingUntil && at < *m_identifyingUntil;
    s.limitError = m_limitError;
    s.powerFailure = m_powerFailure;
    s.resetState = isResetState();
    s.status = statusByte(at);
    s.randomAddress = m_randomAddress;
    s.searchAddress = m_searchAddress;
    s.initialised = isInitialised(at);
    s.withdrawn = m_withdrawn;
    s.enabledDeviceType = m_enabledDeviceType;
    s.tcCapable = m_tcCapable;
    s.tc = m_tc;
    s.temporaryTc = m_temporaryTc;
    s.tcWarmest = m_tcWarmest;
    s.tcCoolest = m_tcCoolest;
    s.tcPhysicalWarmest = m_tcPhysicalWarmest;
    s.tcPhysicalCoolest = m_tcPhysicalCoolest;
    s.tcOutOfRange = m_tcOutOfRange;
    s.tcAutomaticActivation = m_tcAutomaticActivation;
    s.colourStatus = colourStatusByte();
    s.bank0 = m_bank0;
    s.deviceTypes = m_deviceTypes;
    s.writeEnabled = m_writeEnabled;
    s.meters = meterReading(at);
    if (m_emergency)
        s.emergency = m_emergency->state(at);
    return s;
}

} // namespace lumenor::sim
