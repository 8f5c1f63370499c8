/*
 * Simulates the self-contained emergency part of a control gear: battery charge, mains failure,
 * rest and inhibit modes, and the function and duration tests. Time is event driven: advance()
 * steps from one state change to the next, and between two of them passTime() drains or charges
 * the battery linearly. Both command() and state() first bring the unit to the time of the call,
 * so their answers already include tests that came due or ended in between. A test is first
 * recorded as pending by requestTest(), begun by startPending() once mains, inhibit and battery
 * allow it, and closed by endTest(), which sets the failure and done flags that the queries
 * report.
 */
#include "emergency.h"

#include <algorithm>
#include <cmath>

namespace lumenor::sim {

namespace {

using namespace std::chrono_literals;
using Clock = EmergencyUnit::Clock;

// Ceiling for one-byte answers: larger counts saturate at 255 instead of wrapping.
constexpr int Mask = 255;
constexpr int ExtendedVersion = 1; // IEC 62386-202:2009
constexpr int EmergencyMinLevel = 1;
constexpr int EmergencyMaxLevel = 254;
constexpr int FactoryFunctionIntervalDays = 7;
constexpr int FactoryDurationIntervalWeeks = 52;
constexpr int FactoryExecutionTimeoutDays = 7;
constexpr int MaxDurationIntervalWeeks = 97;
constexpr std::chrono::minutes QuarterHour{15};
constexpr std::chrono::minutes ShortExecutionTimeout{15}; // a timeout of 0 days

// QUERY EMERGENCY MODE
constexpr quint8 ModeRest = 1u << 0;
constexpr quint8 ModeNormal = 1u << 1;
constexpr quint8 ModeEmergency = 1u << 2;
constexpr quint8 ModeFunctionTest = 1u << 4;
constexpr quint8 ModeDurationTest = 1u << 5;
// QUERY FEATURES: integral, auto test capable, adjustable emergency level, re-light in rest
constexpr quint8 Features = (1u << 0) | (1u << 3) | (1u << 4) | (1u << 7);
// QUERY FAILURE STATUS
constexpr quint8 CircuitFailure = 1u << 0;
// Set when a duration test ran without any hardware fault but ended before the rated minutes were
// reached.
constexpr quint8 BatteryDurationFailure = 1u << 1;
constexpr quint8 BatteryFailure = 1u << 2;
constexpr quint8 LampFailure = 1u << 3;
// The two delay bits are set once a test has been pending for the execution timeout, and cleared
// when a test of that kind ends.
constexpr quint8 FunctionMaxDelay = 1u << 4;
constexpr quint8 DurationMaxDelay = 1u << 5;
constexpr quint8 FunctionTestFailed = 1u << 6;
constexpr quint8 DurationTestFailed = 1u << 7;
// QUERY EMERGENCY STATUS
constexpr quint8 StatusInhibit = 1u << 0;
constexpr quint8 StatusFunctionDone = 1u << 1;
constexpr quint8 StatusDurationDone = 1u << 2;
constexpr quint8 StatusBatteryFull = 1u << 3;
constexpr quint8 StatusFunctionPending = 1u << 4;
constexpr quint8 StatusDurationPending = 1u << 5;
constexpr quint8 StatusIdentification = 1u << 6;

// QUERY TEST TIMING selectors (DTR0)
constexpr int TimingNextFunctionHigh = 0;
constexpr int TimingNextFunctionLow = 1;
constexpr int TimingNextDurationHigh = 2;
constexpr int TimingNextDurationLow = 3;
constexpr int TimingFunctionInterval = 4;
constexpr int TimingDurationInterval = 5;
constexpr int TimingExecutionTimeout = 6;
constexpr int TimingProlong = 7;

constexpr Clock days(int n)
{
    return std::chrono::duration_cast<Clock>(std::chrono::hours(24) * n);
}

// Charge is a fraction of a full battery; below a millisecond of light it counts as empty.
constexpr double Empty = 1e-9;

} // namespace

// Without a positive batteryMinutes the battery lasts the rated time plus a tenth, so a unit rated
// for 60 minutes gets 66 and passes a duration test. Both schedules are started here so that
// automatic tests come due without any command.
EmergencyUnit::EmergencyUnit(const EmergencyConfig &config, double speed)
    : m_speed(speed), m_ratedMinutes(config.ratedMinutes),
      m_batteryLife(std::chrono::minutes(config.batteryMinutes > 0
                                             ? config.batteryMinutes
                                             : config.ratedMinutes + config.ratedMinutes / 10)),
      m_lampFailure(config.lampFailure), m_batteryFailure(config.batteryFailure),
      m_circuitFailure(config.circuitFailure), m_mains(!config.mainsFailure)
{
    // Percentages outside 0-100 are clamped. A failed battery starts empty and stays so, because
    // passTime() does not charge it.
    m_charge = m_batteryFailure ? 0.0 : std::clamp(config.chargePercent, 0, 100) / 100.0;
    restartFunctionSchedule(m_now);
    restartDurationSchedule(m_now);
}

// Converts bus time in microseconds to the unit's own milliseconds, running m_speed times faster:
// at speed 60, one second on the bus (1000000) becomes 60000, a full minute here.
Clock EmergencyUnit::emergencyTime(BusTime at) const
{
    return Clock{std::llround(double(at.count()) * m_speed / 1000.0)};
}

bool EmergencyUnit::inhibited() const
{
    // Only the presence of the deadline is tested, not its value, so handleEventsAt() has to clear
    // it when it expires.
    return m_inhibitUntil.has_value();
}

bool EmergencyUnit::batteryFull() const
{
    // The tolerance absorbs rounding left over from adding up many small charging steps.
    return !m_batteryFailure && m_charge >= 1.0 - Empty;
}

bool EmergencyUnit::lampOnBattery() const
{
    // These conditions keep the lamp dark even during a test. Otherwise it burns in a running
    // test, mains or not, or in a mains failure that has not been put to rest.
    if (m_lampFailure || m_batteryFailure || m_charge <= Empty)
        return false;
    return m_running != Test::None || (!m_mains && !m_rest);
}

Clock EmergencyUnit::executionTimeout() const
{
    return m_executionTimeoutDays == 0 ? Clock(ShortExecutionTimeout)
                                       : days(m_executionTimeoutDays);
}

// Applies one stretch of time to the battery. The state at the start is taken to hold for the
// whole stretch, so callers must not step across an event. With a 66 minute battery, 33 minutes of
// light take the charge from 1.0 to 0.5.
void EmergencyUnit::passTime(Clock from, Clock to)
{
    const double dt = double((to - from).count());
    if (dt <= 0)
        return;
    const double life = double(m_batteryLife.count());
    if (lampOnBattery()) {
        // Burning time is capped at what the charge can still supply, so a stretch longer than the
        // remaining light is not counted in full.
        m_lampEmergencyTimeMs += qint64(std::min(dt, m_charge * life));
        m_charge = std::max(0.0, m_charge - dt / life);
    } else if (m_mains && !m_batteryFailure && m_running == Test::None) {
        m_charge = std::min(1.0, m_charge + dt / double(Clock(FullChargeTime).count()));
    }
}

// Finds the earliest moment at which the state can change, or nothing if no change is ahead.
// Everything handleEventsAt() reacts to by time has to be considered here, or advance() would step
// over it.
std::optional<Clock> EmergencyUnit::nextEvent() const
{
    std::optional<Clock> next;
    const auto consider = [&](std::optional<Clock> t) {
        if (t && (!next || *t < *next))
            next = t;
    };
    const double life = double(m_batteryLife.count());
    if (m_running == Test::Function)
        consider(m_testStart + Clock(FunctionTestLength));
    // Rounding up makes sure the charge is really used up on arrival; rounding down could stop a
    // fraction of a millisecond early.
    if (m_running == Test::Duration)
        consider(m_now + Clock(qint64(std::ceil(m_charge * life))));
    if (!m_mains && !m_rest && lampOnBattery())
        consider(m_now + Clock(qint64(std::ceil(m_charge * life)))); // the lamp goes out
    if (m_mains && m_running == Test::None && !m_batteryFailure && !batteryFull()) {
        const double full = double(Clock(FullChargeTime).count());
        consider(m_now + Clock(qint64(std::ceil((1.0 - m_charge) * full))));
    }
    consider(m_inhibitUntil);
    consider(m_nextFunction);
    consider(m_nextDuration);
    // A delay already flagged is left out: its deadline lies in the past and would make advance()
    // crawl forward one millisecond at a time.
    if (m_functionPendingSince && !(m_failure & FunctionMaxDelay))
        consider(*m_functionPendingSince + executionTimeout());
    if (m_durationPendingSince && !(m_failure & DurationMaxDelay))
        consider(*m_durationPendingSince + executionTimeout());
    // Moving at least one millisecond ahead guarantees that the loop in advance() ends.
    if (next && *next <= m_now)
        next = m_now + Clock(1); // an event at the present was handled; look past it
    return next;
}

// The order matters: a finished test is closed first, then due tests become pending, then overdue
// ones are flagged, and only then may a pending test take the free slot.
void EmergencyUnit::handleEventsAt(Clock now)
{
    const double life = double(m_batteryLife.count());
    if (m_running == Test::Function && now >= m_testStart + Clock(FunctionTestLength))
        endTest(now);
    // Less than a millisecond of light left ends the test; the rest is dropped so that the battery
    // is exactly empty.
    if (m_running == Test::Duration && m_charge * life < 1.0) {
        m_charge = 0.0;
        endTest(now);
    }
    // Snaps to exactly full, so nextEvent() does not keep asking for a tiny remainder of charging.
    if (!m_batteryFailure && m_charge > 1.0 - Empty)
        m_charge = 1.0;
    if (m_inhibitUntil && now >= *m_inhibitUntil)
        m_inhibitUntil.reset();
    // The loop catches up on several missed intervals. The request carries the due time rather
    // than the present, so the execution timeout counts from when the test should have run. It
    // ends because an interval of 0 leaves no due time at all.
    while (m_nextFunction && now >= *m_nextFunction) {
        requestTest(Test::Function, *m_nextFunction, true);
        *m_nextFunction += days(m_functionIntervalDays);
    }
    while (m_nextDuration && now >= *m_nextDuration) {
        requestTest(Test::Duration, *m_nextDuration, true);
        *m_nextDuration += days(7 * m_durationIntervalWeeks);
    }
    if (m_functionPendingSince && now >= *m_functionPendingSince + executionTimeout())
        m_failure |= FunctionMaxDelay;
    if (m_durationPendingSince && now >= *m_durationPendingSince + executionTimeout())
        m_failure |= DurationMaxDelay;
    startPending(now);
}

// Moves the unit forward to the given time, handling each event on the way at its own moment. A
// time before the present changes no clock or charge, because the step is clamped to m_now.
void EmergencyUnit::advance(Clock to)
{
    for (;;) {
        handleEventsAt(m_now);
        const std::optional<Clock> next = nextEvent();
        if (!next || *next > to) {
            passTime(m_now, std::max(m_now, to));
            m_now = std::max(m_now, to);
            // Events falling exactly on the target time are handled before returning, so a query
            // at that instant sees their outcome.
            handleEventsAt(m_now);
            return;
        }
        passTime(m_now, *next);
        m_now = *next;
    }
}

// Marks a test as pending without starting it. A second request while one is pending is dropped,
// so the first one keeps its start of waiting and its automatic flag.
void EmergencyUnit::requestTest(Test test, Clock now, bool automatic)
{
    if (m_running == test)
        return; // a test already running is not started again
    std::optional<Clock> &since =
        test == Test::Function ? m_functionPendingSince : m_durationPendingSince;
    if (since)
        return;
    since = now;
    (test == Test::Function ? m_functionPendingAutomatic : m_durationPendingAutomatic) = automatic;
}

// Starts at most one test, the function test first. A duration test waits for a full battery,
// since its result would otherwise measure the charge and not the capacity. A failed battery never
// gets full, so it is let through and the test fails at once.
void EmergencyUnit::startPending(Clock now)
{
    if (m_running != Test::None || !m_mains || inhibited())
        return;
    if (m_functionPendingSince)
        startTest(Test::Function, now);
    else if (m_durationPendingSince && (batteryFull() || m_batteryFailure))
        startTest(Test::Duration, now);
}

// The pending mark is removed and the fault check comes last, because endTest() relies on
// m_running, m_testStart and m_runningAutomatic being set.
void EmergencyUnit::startTest(Test test, Clock now)
{
    const bool function = test == Test::Function;
    (function ? m_functionPendingSince : m_durationPendingSince).reset();
    m_runningAutomatic = function ? m_functionPendingAutomatic : m_durationPendingAutomatic;
    // The result of the last test of this kind is no longer valid.
    (function ? m_functionDone : m_durationDone) = false;
    m_running = test;
    m_testStart = now;
    // A broken lamp, battery or circuit shows at once.
    if (m_lampFailure || m_batteryFailure || m_circuitFailure)
        endTest(now);
}

// Closes the running test and records its outcome; m_running must still name the test when this is
// called.
void EmergencyUnit::endTest(Clock now)
{
    const bool function = m_running == Test::Function;
    quint8 causes = 0;
    if (m_circuitFailure)
        causes |= CircuitFailure;
    if (m_batteryFailure)
        causes |= BatteryFailure;
    if (m_lampFailure)
        causes |= LampFailure;
    if (function) {
        const bool passed = causes == 0;
        // Old bits are cleared before the new causes are set, so the flags describe the latest
        // test. The duration test's own bits are left alone here, and the other way round below.
        m_failure &= quint8(~(CircuitFailure | BatteryFailure | LampFailure | FunctionTestFailed |
                              FunctionMaxDelay));
        m_failure |= causes | (passed ? 0 : FunctionTestFailed);
        m_functionDone = true;
    } else {
        // The result is kept in steps of two minutes, rounded down: a 66 minute run gives 33. A
        // hardware fault gives 0.
        const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now - m_testStart);
        if (causes)
            m_durationResult = 0;
        else
            m_durationResult = int(std::min<qint64>(Mask, minutes.count() / 2));
        // Reaching exactly the rated minutes counts as passed; 59 full minutes on a unit rated for
        // 60 do not.
        const bool short_ = causes == 0 && minutes.count() < m_ratedMinutes;
        const bool passed = causes == 0 && !short_;
        m_failure &= quint8(~(CircuitFailure | BatteryFailure | LampFailure |
                              BatteryDurationFailure | DurationTestFailed | DurationMaxDelay));
        m_failure |=
            causes | (short_ ? BatteryDurationFailure : 0) | (passed ? 0 : DurationTestFailed);
        m_durationDone = true;
    }
    m_lastAutomatic = m_runningAutomatic;
    m_running = Test::None;
}

// Drops the running and both pending tests without a result: failure bits stay as they are, and
// the done flag already cleared by startTest() is not restored.
void EmergencyUnit::stopTests()
{
    m_running = Test::None;
    m_functionPendingSince.reset();
    m_durationPendingSince.reset();
}

// An interval of 0 switches automatic tests off. The delay is added only to the first due time;
// later ones follow at whole intervals and so keep the same offset.
void EmergencyUnit::restartFunctionSchedule(Clock now)
{
    if (m_functionIntervalDays == 0)
        m_nextFunction.reset();
    else
        m_nextFunction = now + days(m_functionIntervalDays) + m_testDelayQuarters * QuarterHour;
}

void EmergencyUnit::restartDurationSchedule(Clock now)
{
    if (m_durationIntervalWeeks == 0)
        m_nextDuration.reset();
    else
        m_nextDuration =
            now + days(7 * m_durationIntervalWeeks) + m_testDelayQuarters * QuarterHour;
}

void EmergencyUnit::factoryDefaults()
{
    m_functionIntervalDays = FactoryFunctionIntervalDays;
    m_durationIntervalWeeks = FactoryDurationIntervalWeeks;
    m_testDelayQuarters = 0;
    m_executionTimeoutDays = FactoryExecutionTimeoutDays;
    m_prolong = 0;
    m_emergencyLevel = EmergencyMaxLevel;
    restartFunctionSchedule(m_now);
    restartDurationSchedule(m_now);
}

// Quarter hours left, rounded up, and 0 for a time already past. The limit 0xFFFE keeps 0xFFFF
// free for "no test scheduled", which command() substitutes for an empty result.
std::optional<int> EmergencyUnit::quartersUntil(std::optional<Clock> due) const
{
    if (!due)
        return std::nullopt;
    const qint64 left = std::max<qint64>(0, (*due - m_now).count());
    const qint64 quarter = Clock(QuarterHour).count();
    return int(std::min<qint64>(0xFFFE, (left + quarter - 1) / quarter));
}

// The order sets the priority: a running test hides rest, and rest hides the mains failure it
// belongs to.
quint8 EmergencyUnit::modeByte() const
{
    if (m_running == Test::Function)
        return ModeFunctionTest;
    if (m_running == Test::Duration)
        return ModeDurationTest;
    if (m_rest)
        return ModeRest;
    return m_mains ? ModeNormal : ModeEmergency;
}

quint8 EmergencyUnit::statusByte() const
{
    quint8 s = 0;
    if (inhibited())
        s |= StatusInhibit;
    if (m_functionDone)
        s |= StatusFunctionDone;
    if (m_durationDone)
        s |= StatusDurationDone;
    if (batteryFull())
        s |= StatusBatteryFull;
    if (m_functionPendingSince)
        s |= StatusFunctionPending;
    if (m_durationPendingSince)
        s |= StatusDurationPending;
    // The end of identification is compared on reading, so it needs no event in nextEvent().
    if (m_identifyUntil && m_now < *m_identifyUntil)
        s |= StatusIdentification;
    return s;
}

quint8 EmergencyUnit::featuresByte() const
{
    return Features;
}

int EmergencyUnit::batteryChargeValue() const
{
    // Maps the charge to 0-254: a half full battery gives 127.
    return int(std::lround(m_charge * 254.0));
}

// Carries out one command or query at the given bus time. An empty result means that no answer is
// sent, which covers actions as well as unknown operations.
std::optional<quint8> EmergencyUnit::command(Op op, BusTime at, int &dtr0, int &dtr1)
{
    // Has to come first: the command must meet the state of its own moment, with due tests started
    // and finished ones closed.
    advance(emergencyTime(at));
    const Clock now = m_now;
    // Splits the time left into two bytes. Seven days are 672 quarter hours, 0x02A0: the high
    // query returns 0x02 and leaves 0xA0 in DTR1.
    const auto timing = [&](std::optional<Clock> due, bool high) -> quint8 {
        const int q = quartersUntil(due).value_or(0xFFFF);
        if (high) {
            dtr1 = q & 0xFF; // the low byte waits in DTR1, so the two halves belong together
            return quint8(q >> 8);
        }
        return quint8(q & 0xFF);
    };

    switch (op) {
    case Op::Rest:
        // Rest is accepted only during a mains failure and not while a test is running.
        if (!m_mains && m_running == Test::None)
            m_rest = true;
        return std::nullopt;
    case Op::Inhibit:
        if (m_mains)
            m_inhibitUntil = now + Clock(InhibitTime);
        return std::nullopt;
    case Op::ReLightResetInhibit:
        m_inhibitUntil.reset();
        m_rest = false;
        // A pending test held back by the inhibit can start right away.
        startPending(now);
        return std::nullopt;
    case Op::StartFunctionTest:
        // Requesting and then starting lets the test begin within this command if nothing blocks
        // it; otherwise it stays pending until advance() can start it.
        requestTest(Test::Function, now, false);
        startPending(now);
        return std::nullopt;
    case Op::StartDurationTest:
        requestTest(Test::Duration, now, false);
        startPending(now);
        return std::nullopt;
    case Op::StopTest:
        stopTests();
        return std::nullopt;
    case Op::ResetFunctionTestDoneFlag:
        m_functionDone = false;
        return std::nullopt;
    case Op::ResetDurationTestDoneFlag:
        m_durationDone = false;
        return std::nullopt;
    case Op::ResetLampTime:
        m_lampEmergencyTimeMs = 0;
        return std::nullopt;
    case Op::StoreEmergencyLevel:
        if (dtr0 >= EmergencyMinLevel && dtr0 <= EmergencyMaxLevel)
            m_emergencyLevel = dtr0;
        return std::nullopt;
    case Op::StoreTestDelayTimeHigh:
        // Replaces one byte and keeps the other: DTR0 = 1 with a low byte of 0x20 gives 0x0120,
        // 288 quarter hours or 72 hours. Both schedules restart from the present, since the delay
        // is part of their first due time.
        m_testDelayQuarters = (dtr0 << 8) | (m_testDelayQuarters & 0xFF);
        restartFunctionSchedule(now);
        restartDurationSchedule(now);
        return std::nullopt;
    case Op::StoreTestDelayTimeLow:
        m_testDelayQuarters = (m_testDelayQuarters & 0xFF00) | dtr0;
        restartFunctionSchedule(now);
        restartDurationSchedule(now);
        return std::nullopt;
    case Op::StoreFunctionTestInterval:
        m_functionIntervalDays = dtr0;
        restartFunctionSchedule(now);
        return std::nullopt;
    case Op::StoreDurationTestInterval:
        // A larger value is ignored, and the old interval and its schedule go on unchanged.
        if (dtr0 <= MaxDurationIntervalWeeks) {
            m_durationIntervalWeeks = dtr0;
            restartDurationSchedule(now);
        }
        return std::nullopt;
    case Op::StoreTestExecutionTimeout:
        // No restart is needed: executionTimeout() is read afresh at each check, so a test already
        // pending is measured against the new value too.
        m_executionTimeoutDays = dtr0;
        return std::nullopt;
    case Op::StoreProlongTime:
        m_prolong = dtr0;
        return std::nullopt;
    case Op::StartIdentification:
        // The deadline is on the accelerated clock, so the length is scaled by the speed to last
        // about as long in bus time. Speeds below 1 use a factor of 1.
        m_identifyUntil = now + Clock(IdentificationTime) * qint64(std::max(1.0, m_speed));
        return std::nullopt;
    case Op::PerformDtrSelectedFunction:
        if (dtr0 == 0)
            factoryDefaults();
        return std::nullopt;

    case Op::QueryBatteryCharge:
        return quint8(batteryChargeValue());
    case Op::QueryTestTiming:
        switch (dtr0) {
        case TimingNextFunctionHigh:
            return timing(m_nextFunction, true);
        case TimingNextFunctionLow:
            return timing(m_nextFunction, false);
        case TimingNextDurationHigh:
            return timing(m_nextDuration, true);
        case TimingNextDurationLow:
            return timing(m_nextDuration, false);
        case TimingFunctionInterval:
            return quint8(m_functionIntervalDays);
        case TimingDurationInterval:
            return quint8(m_durationIntervalWeeks);
        case TimingExecutionTimeout:
            return quint8(m_executionTimeoutDays);
        case TimingProlong:
            return quint8(m_prolong);
        default:
            return std::nullopt;
        }
    case Op::QueryDurationTestResult:
        return quint8(m_durationResult);
    case Op::QueryLampEmergencyTime:
        // Full hours, from milliseconds.
        return quint8(std::min<qint64>(Mask, m_lampEmergencyTimeMs / 3600000));
    case Op::QueryLampTotalOperationTime:
        // non-maintained: the lamp lights only on the battery
        return quint8(std::min<qint64>(Mask, m_lampEmergencyTimeMs / (4 * 3600000)));
    case Op::QueryEmergencyLevel:
        return quint8(m_emergencyLevel);
    case Op::QueryEmergencyMinLevel:
        return quint8(EmergencyMinLevel);
    case Op::QueryEmergencyMaxLevel:
        return quint8(EmergencyMaxLevel);
    case Op::QueryRatedDuration:
        // Steps of two minutes, rounded up: 180 minutes give 90 and 45 give 23.
        return quint8(std::min(Mask, (m_ratedMinutes + 1) / 2));
    case Op::QueryEmergencyMode:
        return modeByte();
    case Op::QueryFeatures:
        return featuresByte();
    case Op::QueryFailureStatus:
        return m_failure;
    case Op::QueryEmergencyStatus:
        return statusByte();
    case Op::QueryExtendedVersionNumber:
        return quint8(ExtendedVersion);
    default:
        return std::nullopt; // reserved for device type 1
    }
}

// Works on a copy that is advanced to the requested time, so looking at the unit does not move its
// clock or start a test in it.
EmergencyState EmergencyUnit::state(BusTime at) const
{
    EmergencyUnit now(*this);
    now.advance(emergencyTime(at));
    EmergencyState s;
    s.mode = now.modeByte();
    s.status = now.statusByte();
    s.failure = now.m_failure;
    s.features = now.featuresByte();
    s.batteryCharge = now.batteryChargeValue();
    s.durationResult = now.m_durationResult;
    s.functionIntervalDays = now.m_functionIntervalDays;
    s.durationIntervalWeeks = now.m_durationIntervalWeeks;
    s.testDelayQuarters = now.m_testDelayQuarters;
    s.executionTimeoutDays = now.m_executionTimeoutDays;
    s.prolong = now.m_prolong;
    s.emergencyLevel = now.m_emergencyLevel;
    s.functionTestRunning = now.m_running == Test::Function;
    s.durationTestRunning = now.m_running == Test::Duration;
    s.lastTestAutomatic = now.m_lastAutomatic;
    s.lampEmergencyMinutes = now.m_lampEmergencyTimeMs / 60000;
    return s;
}

} // namespace lumenor::sim
