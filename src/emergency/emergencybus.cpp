#include "emergencybus.h"

#include "dali/commands.h"
#include "dali/frames.h"
#include "dali/identity.h"
#include "emergency/status.h"

namespace lumenor::emergency {

namespace {

namespace dt1 = dali::emergency;

// QUERY TEST TIMING selectors (DTR0)
constexpr int TimingNextFunction = 0; // high byte; the low one waits in DTR1
constexpr int TimingNextDuration = 2;
constexpr int TimingFunctionInterval = 4;
constexpr int TimingDurationInterval = 5;
constexpr int MaxDeviceTypes = 16; // a list longer than this is not believed

// An invalid reply is what a silent bridge gives for every query: the bridge is asked, and a
// silent one ends the run, rather than passing for gear that answer garbled.
qint16 sendChecked(BusSession &session, const DaliFrame &frame)
{
    const qint16 r = session.send(frame);
    if (r == ReplyInvalid)
        session.requireBridge();
    return r;
}

std::optional<quint8> ask(BusSession &session, int address, dali::CommandId query)
{
    const qint16 r = sendChecked(session, dali::command(dali::ShortAddress{address}, query));
    if (r < 0 || r > 255)
        return std::nullopt;
    return quint8(r);
}

void loadDtr0(BusSession &session, int value)
{
    session.send(dali::special(dali::DataTransferRegister, value));
}

std::optional<quint8> timing(BusSession &session, int address, int selector)
{
    loadDtr0(session, selector);
    return ask(session, address, dt1::QueryTestTiming);
}

// A 16-bit time to the next test in quarter hours: the high byte answers, the low one is
// read from DTR1, where the unit put it with the high one so the two belong together.
std::optional<int> minutesToNext(BusSession &session, int address, int selector, bool *read)
{
    const auto high = timing(session, address, selector);
    if (!high) {
        *read = false;
        return std::nullopt;
    }
    const auto low = ask(session, address, dali::QueryContentDtr1);
    if (!low) {
        *read = false;
        return std::nullopt;
    }
    return quarterHoursToMinutes((*high << 8) | *low);
}

QString decimal(const std::optional<quint64> &n)
{
    return n ? QString::number(*n) : QString();
}

} // namespace

bool UnitStatus::complete() const
{
    return mode && status && failure && batteryCharge && durationTestMinutes && ratedMinutes &&
           lampEmergencyHours && functionIntervalDays && durationIntervalWeeks && timingRead;
}

QStringList UnitStatus::failureNames() const
{
    return failure ? bitNames(FailureBits, *failure) : QStringList{};
}

QStringList UnitStatus::statusNames() const
{
    return status ? bitNames(StatusBits, *status) : QStringList{};
}

QString UnitStatus::modeText() const
{
    return mode ? modeName(*mode) : QStringLiteral("?");
}

std::optional<int> UnitStatus::batteryPercent() const
{
    return batteryCharge ? emergency::batteryPercent(*batteryCharge) : std::nullopt;
}

UnitKind unitKind(BusSession &session, int address)
{
    // "No answer" is a clean answer here, as for the presence question: an empty address is
    // asked once.
    const qint16 r =
        sendChecked(session, dali::command(dali::ShortAddress{address}, dali::QueryDeviceType)
                                 .retried(QueryRetries::OnInvalid));
    if (r == ReplyNone)
        return UnitKind::Absent;
    if (r == dali::Emergency)
        return UnitKind::Emergency;
    // Gear of several device types answers MASK; the next device type names them one by one.
    if (r == 0xFF) {
        for (int i = 0; i < MaxDeviceTypes; ++i) {
            const qint16 t = sendChecked(
                session, dali::command(dali::ShortAddress{address}, dali::QueryNextDeviceType));
            if (t == dali::Emergency)
                return UnitKind::Emergency;
            if (t < 0 || t == 0xFE) // no answer, or the end of the list
                break;
        }
    }
    return r < 0 ? UnitKind::Garbled : UnitKind::Other;
}

QVector<int> findUnits(BusSession &session, const std::function<void(int)> &progress)
{
    QVector<int> units;
    for (int a = 0; a < dali::ShortAddresses; ++a) {
        if (unitKind(session, a) == UnitKind::Emergency)
            units << a;
        if (progress)
            progress(a + 1);
    }
    return units;
}

UnitStatus readStatus(BusSession &session, int address)
{
    UnitStatus s;
    s.address = address;
    s.mode = ask(session, address, dt1::QueryEmergencyMode);
    s.status = ask(session, address, dt1::QueryEmergencyStatus);
    s.failure = ask(session, address, dt1::QueryFailureStatus);
    s.batteryCharge = ask(session, address, dt1::QueryBatteryCharge);
    if (const auto d = ask(session, address, dt1::QueryDurationTestResult))
        s.durationTestMinutes = durationMinutes(*d);
    if (const auto r = ask(session, address, dt1::QueryRatedDuration))
        s.ratedMinutes = durationMinutes(*r);
    if (const auto h = ask(session, address, dt1::QueryLampEmergencyTime))
        s.lampEmergencyHours = lampEmergencyHours(*h);
    if (const auto f = timing(session, address, TimingFunctionInterval))
        s.functionIntervalDays = *f;
    if (const auto d = timing(session, address, TimingDurationInterval))
        s.durationIntervalWeeks = *d;
    s.timingRead = true;
    s.nextFunctionMinutes = minutesToNext(session, address, TimingNextFunction, &s.timingRead);
    s.nextDurationMinutes = minutesToNext(session, address, TimingNextDuration, &s.timingRead);
    return s;
}

void startTest(BusSession &session, const dali::Address &target, std::optional<TestKind> kind)
{
    const dali::CommandId command = !kind                         ? dt1::StopTest
                                    : *kind == TestKind::Function ? dt1::StartFunctionTest
                                                                  : dt1::StartDurationTest;
    session.send(dali::command(target, command));
}

bool writeSchedule(BusSession &session, int address, const Schedule &schedule)
{
    const dali::ShortAddress unit{address};
    const auto store = [&](int value, dali::CommandId command) {
        loadDtr0(session, value);
        session.send(dali::command(unit, command));
    };
    store(schedule.functionIntervalDays, dt1::StoreFunctionTestInterval);
    store(schedule.durationIntervalWeeks, dt1::StoreDurationTestInterval);
    if (schedule.testDelayQuarters) {
        store(*schedule.testDelayQuarters >> 8, dt1::StoreTestDelayTimeHighByte);
        store(*schedule.testDelayQuarters & 0xFF, dt1::StoreTestDelayTimeLowByte);
    }
    return timing(session, address, TimingFunctionInterval) == schedule.functionIntervalDays &&
           timing(session, address, TimingDurationInterval) == schedule.durationIntervalWeeks;
}

CollectOutcome collect(BusSession &session, Logbook &book, const QString &bus,
                       const QVector<int> &units, const QDateTime &now)
{
    CollectOutcome out;
    for (int address : units) {
        const auto status = ask(session, address, dt1::QueryEmergencyStatus);
        if (!status) {
            out.problems << QStringLiteral("address %1: no answer").arg(address);
            continue;
        }
        const bool functionDone = *status & StatusFunctionDone;
        const bool durationDone = *status & StatusDurationDone;
        UnitKey key{bus, address, QString(), QString()};
        std::optional<quint8> failure, battery, duration, rated;
        if (functionDone || durationDone) {
            // Who the unit is: a replaced unit at the same address is a new line of history.
            const GearIdentity id = readIdentity(session, address);
            if (!id.problems.isEmpty()) {
                // A half-read identity would make the result another unit's: left for later.
                out.problems << QStringLiteral("address %1: its identity could not be read (%2)")
                                    .arg(address)
                                    .arg(id.problems.join(QStringLiteral("; ")));
                continue;
            }
            if (id.gtin)
                key.gtin = gtinText(*id.gtin);
            key.identificationNumber = decimal(id.identificationNumber);
            failure = ask(session, address, dt1::QueryFailureStatus);
            battery = ask(session, address, dt1::QueryBatteryCharge);
        }
        for (const TestKind kind : {TestKind::Function, TestKind::Duration}) {
            const bool done = kind == TestKind::Function ? functionDone : durationDone;
            if (!done) {
                // A record still open whose flag is clear: its reset went through last time
                // (whichever unit sat here then).
                if (!book.markResetAt(bus, address, kind)) {
                    out.problems << book.errorText();
                    out.logbookFailed = true;
                    return out;
                }
                continue;
            }
            if (!failure) {
                out.problems
                    << QStringLiteral("address %1: the failure status did not answer").arg(address);
                continue;
            }
            TestRecord r;
            r.time = now;
            r.unit = key;
            r.test = kind;
            const quint8 failed =
                kind == TestKind::Function ? FailureFunctionTestFailed : FailureDurationTestFailed;
            r.passed = !(*failure & failed);
            r.failureBits = *failure;
            r.failures = bitNames(
                FailureBits, quint8(*failure & (kind == TestKind::Function ? FunctionResultBits
                                                                           : DurationResultBits)));
            if (battery)
                r.batteryPercent = batteryPercent(*battery);
            if (kind == TestKind::Duration) {
                if (!duration)
                    duration = ask(session, address, dt1::QueryDurationTestResult);
                if (!rated)
                    rated = ask(session, address, dt1::QueryRatedDuration);
                if (duration)
                    r.durationMinutes = durationMinutes(*duration);
                if (rated)
                    r.ratedMinutes = durationMinutes(*rated);
            }
            const Logbook::Outcome o = book.record(&r);
            if (o == Logbook::Outcome::Failed) {
                // Not recorded: the flag stays set, so the result waits for the next collect.
                out.problems << book.errorText();
                out.logbookFailed = true;
                return out;
            }
            (o == Logbook::Outcome::Recorded ? out.recorded : out.alreadyRecorded) << r;
            session.send(
                dali::command(dali::ShortAddress{address}, kind == TestKind::Function
                                                               ? dt1::ResetFunctionTestDoneFlag
                                                               : dt1::ResetDurationTestDoneFlag));
            // A command is never answered: whether the reset arrived, only the flag says. Until
            // it is seen clear the record stays open, so the same result read again is the
            // same record.
            const auto after = ask(session, address, dt1::QueryEmergencyStatus);
            const quint8 flag =
                kind == TestKind::Function ? StatusFunctionDone : StatusDurationDone;
            if (!after || (*after & flag)) {
                out.problems << QStringLiteral("address %1: the %2 test done flag did not reset")
                                    .arg(address)
                                    .arg(testKindText(kind));
                continue;
            }
            if (!book.markReset(key, kind)) {
                out.problems << book.errorText();
                out.logbookFailed = true;
                return out;
            }
        }
    }
    return out;
}

} // namespace lumenor::emergency
