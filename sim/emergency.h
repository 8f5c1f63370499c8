#pragma once
// The emergency part of a device type 1 gear (IEC 62386-202): a self-contained luminaire with a
// battery that tests itself.
//
// Like the gear, the unit keeps no clock: every call carries the bus time, which the unit turns
// into its own emergency time (the bus time times the emergency speed, so that a three-hour
// duration test can pass in seconds while the bus keeps its real timing). Before it answers or
// acts, the unit brings itself up to that time event by event: tests that end, schedules that
// fall due, pending tests that may start, the inhibit timer, the battery charging or running
// down in between.
//
// The model, where the standard leaves a choice:
// - The unit is non-maintained: its lamp lights only on the battery (tests and emergency mode),
//   so the lamp's total operation time is its emergency time.
// - A function test lasts FunctionTestLength; a duration test runs until the battery reaches
//   its deep discharge point, and passes when that took at least the rated duration.
// - A test starts only on mains, outside inhibit and with no other test running; a duration
//   test also waits for a full battery (unless the battery has failed). Until then it is pending; a
//   pending test that waits longer than the test execution timeout sets its "max delay exceeded"
//   failure bit and stays pending.
// - Storing an interval starts that schedule afresh (the next test one interval from now);
//   storing either byte of the test delay time puts both next automatic tests that far from now.
// - QUERY TEST TIMING answers MASK for the time to a test whose interval is 0.

#include "commands.h"
#include "timing.h"

#include <QtGlobal>
#include <chrono>
#include <optional>

namespace lumenor::sim {

struct EmergencyConfig
{
    int ratedMinutes = 180;
    int batteryMinutes = 0;      // how long a full battery lights the lamp; 0: the rated + 10 %
    int chargePercent = 100;     // battery charge at power-up
    bool lampFailure = false;    // the emergency lamp does not light
    bool batteryFailure = false; // the battery holds no charge
    bool circuitFailure = false; // the changeover circuit fails
    bool mainsFailure = false;   // no mains: the unit starts in emergency mode
};

// What the unit shows on the bus, for tests.
struct EmergencyState
{
    quint8 mode = 0;        // QUERY EMERGENCY MODE
    quint8 status = 0;      // QUERY EMERGENCY STATUS
    quint8 failure = 0;     // QUERY FAILURE STATUS
    quint8 features = 0;    // QUERY FEATURES
    int batteryCharge = 0;  // 0-254
    int durationResult = 0; // in 2-minute units
    int functionIntervalDays = 0;
    int durationIntervalWeeks = 0;
    int testDelayQuarters = 0;
    int executionTimeoutDays = 0;
    int prolong = 0;
    int emergencyLevel = 0;
    bool functionTestRunning = false;
    bool durationTestRunning = false;
    bool lastTestAutomatic = false; // the test that ran last was started by the schedule
    qint64 lampEmergencyMinutes = 0;
};

class EmergencyUnit
{
public:
    using Clock = std::chrono::milliseconds; // emergency time

    static constexpr std::chrono::seconds FunctionTestLength{30};
    static constexpr std::chrono::hours FullChargeTime{24};
    static constexpr std::chrono::minutes InhibitTime{15};
    static constexpr std::chrono::seconds IdentificationTime{10};

    EmergencyUnit(const EmergencyConfig &config, double speed);

    // Commands 224-255 after ENABLE DEVICE TYPE 1. DTR0 and DTR1 are the gear's.
    std::optional<quint8> command(Op op, BusTime at, int &dtr0, int &dtr1);

    EmergencyState state(BusTime at) const;

private:
    enum class Test
    {
        None,
        Function,
        Duration
    };

    Clock emergencyTime(BusTime at) const;
    void advance(Clock to);
    void passTime(Clock from, Clock to);
    std::optional<Clock> nextEvent() const;
    void handleEventsAt(Clock now);
    void startPending(Clock now);
    void startTest(Test test, Clock now);
    void endTest(Clock now);
    void requestTest(Test test, Clock now, bool automatic);
    void stopTests();
    void factoryDefaults();
    void restartFunctionSchedule(Clock now);
    void restartDurationSchedule(Clock now);
    bool lampOnBattery() const;
    bool batteryFull() const;
    bool inhibited() const;
    Clock executionTimeout() const;
    std::optional<int> quartersUntil(std::optional<Clock> due) const;

    quint8 modeByte() const;
    quint8 statusByte() const;
    quint8 featuresByte() const;
    int batteryChargeValue() const;

    // fixed by the hardware
    const double m_speed;
    const int m_ratedMinutes;
    const Clock m_batteryLife; // a full battery's time with the lamp lit
    const bool m_lampFailure;
    const bool m_batteryFailure;
    const bool m_circuitFailure;
    const bool m_mains;

    // stored variables
    int m_functionIntervalDays = 7;
    int m_durationIntervalWeeks = 52;
    int m_testDelayQuarters = 0;
    int m_executionTimeoutDays = 7;
    int m_prolong = 0;
    int m_emergencyLevel = 254;
    qint64 m_lampEmergencyTimeMs = 0;

    // volatile state
    Clock m_now{0};
    double m_charge = 1.0; // of a full battery
    Test m_running = Test::None;
    Clock m_testStart{0};
    bool m_runningAutomatic = false;
    bool m_lastAutomatic = false;
    std::optional<Clock> m_functionPendingSince;
    std::optional<Clock> m_durationPendingSince;
    bool m_functionPendingAutomatic = false;
    bool m_durationPendingAutomatic = false;
    std::optional<Clock> m_nextFunction;
    std::optional<Clock> m_nextDuration;
    std::optional<Clock> m_inhibitUntil;
    std::optional<Clock> m_identifyUntil;
    bool m_rest = false;
    bool m_functionDone = false;
    bool m_durationDone = false;
    quint8 m_failure = 0;
    int m_durationResult = 0; // 2-minute units
};

} // namespace lumenor::sim
