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
constexpr int VersionNumber = 1; // IEC 62386-102:2009
constexpr quint8 Yes = 255;
constexpr int NoShortAddress = 255;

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

Gear::Gear(const GearConfig &config, double timeScale)
    : m_deviceType(config.deviceType), m_physicalMin(config.physicalMin),
      m_lampFailure(config.lampFailure), m_ignoresProgram(config.ignoresProgramShortAddress),
      m_timeScale(timeScale)
{
    if (config.firstRandomAddress >= 0)
        m_firstRandomAddress = quint32(config.firstRandomAddress);
    resetVariables();
    m_shortAddress = config.shortAddress < 0 ? NoShortAddress : config.shortAddress;
    m_groups = config.groups;
    m_scenes = config.scenes;
    m_level =
        config.initialLevel == 0 ? 0 : std::clamp(config.initialLevel, m_minLevel, m_maxLevel);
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
    settle(at);
    if (level == Mask) {
        stopFade(at);
        return;
    }
    goToLevel(level, at);
}

std::optional<quint8> Gear::command(Op op, int index, BusTime at)
{
    settle(at);
    const int level = levelAt(at);
    const bool lit = level > 0;
    // ENABLE DEVICE TYPE applies to the one command that follows it.
    m_enabledDeviceType = -1;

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
        return quint8(VersionNumber);
    case Op::QueryContentDtr:
        return quint8(m_dtr);
    case Op::QueryDeviceType:
        return quint8(m_deviceType);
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
    case Op::PhysicalSelection:
        // Selecting a gear by taking out its lamp needs hands on the fixture; nothing here
        // can take a lamp out, so no gear ever becomes physically selected.
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

bool Gear::isResetState() const
{
    return m_maxLevel == FactoryMaxLevel && m_minLevel == m_physicalMin &&
           m_powerOnLevel == FactoryPowerOnLevel &&
           m_systemFailureLevel == FactorySystemFailureLevel && m_fadeTime == FactoryFadeTime &&
           m_fadeRate == FactoryFadeRate && m_scenes == GearConfig::filledScenes() &&
           m_groups == 0 && m_randomAddress == FactoryRandomAddress;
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
    s.limitError = m_limitError;
    s.powerFailure = m_powerFailure;
    s.resetState = isResetState();
    s.status = statusByte(at);
    s.randomAddress = m_randomAddress;
    s.searchAddress = m_searchAddress;
    s.initialised = isInitialised(at);
    s.withdrawn = m_withdrawn;
    s.enabledDeviceType = m_enabledDeviceType;
    return s;
}

} // namespace lumenor::sim
