// The simulated emergency units (device type 1), driven through the bus with synthetic bus
// times: a three-hour duration test costs no real time.

#include "sim/bus.h"

#include <QtTest>

using namespace lumenor::sim;
using namespace std::chrono_literals;

namespace {

constexpr quint8 EnableDeviceType = 0xC1;
constexpr quint8 Dtr = 0xA3;
constexpr quint8 cmd(int shortAddress)
{
    return quint8(2 * shortAddress + 1);
}

// device type 1 command numbers
constexpr quint8 Rest = 224;
constexpr quint8 Inhibit = 225;
constexpr quint8 ReLight = 226;
constexpr quint8 StartFunctionTest = 227;
constexpr quint8 StartDurationTest = 228;
constexpr quint8 StopTest = 229;
constexpr quint8 ResetFunctionDone = 230;
constexpr quint8 ResetDurationDone = 231;
constexpr quint8 StoreTestDelayHigh = 234;
constexpr quint8 StoreTestDelayLow = 235;
constexpr quint8 StoreFunctionInterval = 236;
constexpr quint8 StoreDurationInterval = 237;
constexpr quint8 StoreExecutionTimeout = 238;
constexpr quint8 QueryBatteryCharge = 241;
constexpr quint8 QueryTestTiming = 242;
constexpr quint8 QueryDurationResult = 243;
constexpr quint8 QueryLampEmergencyTime = 244;
constexpr quint8 QueryRatedDuration = 249;
constexpr quint8 QueryMode = 250;
constexpr quint8 QueryFailure = 252;
constexpr quint8 QueryStatus = 253;

// mode, status and failure bits
constexpr int ModeRest = 1 << 0;
constexpr int ModeNormal = 1 << 1;
constexpr int ModeEmergency = 1 << 2;
constexpr int ModeFunctionTest = 1 << 4;
constexpr int ModeDurationTest = 1 << 5;
constexpr int StatusInhibit = 1 << 0;
constexpr int StatusFunctionDone = 1 << 1;
constexpr int StatusDurationDone = 1 << 2;
constexpr int StatusBatteryFull = 1 << 3;
constexpr int StatusFunctionPending = 1 << 4;
constexpr int StatusDurationPending = 1 << 5;
constexpr int CircuitFailure = 1 << 0;
constexpr int BatteryDurationFailure = 1 << 1;
constexpr int BatteryFailure = 1 << 2;
constexpr int LampFailure = 1 << 3;
constexpr int FunctionMaxDelay = 1 << 4;
constexpr int FunctionTestFailed = 1 << 6;
constexpr int DurationTestFailed = 1 << 7;

constexpr int NoAnswer = -1;

// A bus driven at a moving bus time, each frame 30 ms after the one before.
class Rig
{
public:
    explicit Rig(const QString &line, double speed = 1.0)
        : bus(*Installation::parse(line), 1.0, 1, speed)
    {
    }

    // ENABLE DEVICE TYPE 1, then the command, twice for a control or configuration command.
    void send(quint8 command, bool twice = true, int address = 0)
    {
        frame(EnableDeviceType, 1);
        frame(cmd(address), command);
        if (twice)
            frame(cmd(address), command);
    }
    void store(quint8 command, int value, int address = 0)
    {
        frame(Dtr, quint8(value));
        send(command, true, address);
    }
    int query(quint8 command, int address = 0)
    {
        frame(EnableDeviceType, 1);
        const Delivery d = frame(cmd(address), command);
        return d.reply.kind == BackwardFrame::Kind::Answer ? d.reply.value : NoAnswer;
    }
    int timing(int selector)
    {
        frame(Dtr, quint8(selector));
        return query(QueryTestTiming);
    }
    Delivery frame(quint8 first, quint8 second)
    {
        now += 30ms;
        return bus.deliver(first, second, now);
    }
    void wait(BusTime d) { now += d; }
    EmergencyState state() { return *bus.gear(0, now)->emergency; }

    Bus bus;
    BusTime now{0};
};

constexpr auto Hour = std::chrono::hours(1);

} // namespace

class TstSimEmergency : public QObject
{
    Q_OBJECT

private slots:
    void commandsCountAfterEnableAndTwice_data();
    void commandsCountAfterEnableAndTwice();
    void functionTestRunsAndReportsDone();
    void durationTest_data();
    void durationTest();
    void pendingAndExecutionTimeout();
    void automaticSchedule();
    void inhibitRestAndRelight();
    void stopTestCancels();
    void emergencySpeedLeavesBusTiming();
};

void TstSimEmergency::commandsCountAfterEnableAndTwice_data()
{
    QTest::addColumn<QVector<int>>("frames"); // first byte << 8 | second byte
    QTest::addColumn<bool>("started");

    const int edt1 = EnableDeviceType << 8 | 1;
    const int edt8 = EnableDeviceType << 8 | 8;
    const int start = cmd(0) << 8 | StartFunctionTest;
    const int other = cmd(0) << 8 | 160; // QUERY ACTUAL LEVEL
    QTest::newRow("enable 1, twice: starts") << QVector<int>{edt1, start, start} << true;
    QTest::newRow("enable 1, once: ignored") << QVector<int>{edt1, start} << false;
    QTest::newRow("no enable, twice: ignored") << QVector<int>{start, start} << false;
    QTest::newRow("enable 8, twice: ignored") << QVector<int>{edt8, start, start} << false;
    QTest::newRow("enable, other frame, twice: ignored")
        << QVector<int>{edt1, other, start, start} << false;
    QTest::newRow("broadcast after enable 1")
        << QVector<int>{edt1, 0xFF00 | StartFunctionTest, 0xFF00 | StartFunctionTest} << true;
}

void TstSimEmergency::commandsCountAfterEnableAndTwice()
{
    QFETCH(QVector<int>, frames);
    QFETCH(bool, started);

    Rig r(QStringLiteral("gear 0 type=1"));
    for (int f : frames)
        r.frame(quint8(f >> 8), quint8(f));
    QCOMPARE(r.state().functionTestRunning, started);
    // The queries answer only after ENABLE DEVICE TYPE 1, and only an emergency unit.
    QCOMPARE(r.frame(cmd(0), QueryMode).reply.kind, BackwardFrame::Kind::None);
    QCOMPARE(r.query(QueryMode), started ? ModeFunctionTest : ModeNormal);
    Rig led(QStringLiteral("gear 0 type=6"));
    QCOMPARE(led.query(QueryMode), NoAnswer);
}

void TstSimEmergency::functionTestRunsAndReportsDone()
{
    Rig r(QStringLiteral("gear 0 type=1"));
    QCOMPARE(r.query(QueryStatus), StatusBatteryFull);
    r.send(StartFunctionTest);
    QCOMPARE(r.query(QueryMode), ModeFunctionTest);
    QCOMPARE(r.query(QueryStatus) & StatusFunctionDone, 0);
    r.wait(EmergencyUnit::FunctionTestLength);
    QCOMPARE(r.query(QueryMode), ModeNormal);
    QCOMPARE(r.query(QueryStatus) & StatusFunctionDone, StatusFunctionDone);
    QCOMPARE(r.query(QueryFailure), 0);
    QCOMPARE(r.state().lastTestAutomatic, false);
    // The result stays until its done flag is reset.
    r.wait(Hour);
    QCOMPARE(r.query(QueryStatus) & StatusFunctionDone, StatusFunctionDone);
    r.send(ResetFunctionDone);
    QCOMPARE(r.query(QueryStatus) & StatusFunctionDone, 0);
}

void TstSimEmergency::durationTest_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<quint8>("test");
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("result"); // QUERY DURATION TEST RESULT, 2-minute units

    const quint8 duration = StartDurationTest;
    const quint8 function = StartFunctionTest;
    QTest::newRow("healthy: rated + 10 %") << "gear 0 type=1 rated=180" << duration << 0 << 99;
    QTest::newRow("battery lasts an hour") << "gear 0 type=1 rated=180 battery=60" << duration
                                           << (BatteryDurationFailure | DurationTestFailed) << 30;
    QTest::newRow("battery lasts exactly the rated")
        << "gear 0 type=1 rated=60 battery=60" << duration << 0 << 30;
    QTest::newRow("battery failure, duration")
        << "gear 0 type=1 batteryfailure" << duration << (BatteryFailure | DurationTestFailed) << 0;
    QTest::newRow("emergency lamp failure, function")
        << "gear 0 type=1 emergencylampfailure" << function << (LampFailure | FunctionTestFailed)
        << 0;
    QTest::newRow("circuit failure, function")
        << "gear 0 type=1 circuitfailure" << function << (CircuitFailure | FunctionTestFailed) << 0;
}

void TstSimEmergency::durationTest()
{
    QFETCH(QString, line);
    QFETCH(quint8, test);
    QFETCH(int, failure);
    QFETCH(int, result);

    Rig r(line);
    r.send(test);
    r.wait(12 * Hour);
    const int done = test == StartDurationTest ? StatusDurationDone : StatusFunctionDone;
    QCOMPARE(r.query(QueryStatus) & done, done);
    QCOMPARE(r.query(QueryFailure), failure);
    QCOMPARE(r.query(QueryDurationResult), result);
    if (test == StartDurationTest && failure == 0) {
        // An empty battery after the test, full again a day later; the lamp ran on it.
        QVERIFY(r.query(QueryLampEmergencyTime) >= result * 2 / 60);
        QVERIFY(r.query(QueryBatteryCharge) < 254);
        r.wait(24 * Hour);
        QCOMPARE(r.query(QueryBatteryCharge), 254);
        QCOMPARE(r.query(QueryStatus) & StatusBatteryFull, StatusBatteryFull);
    }
}

void TstSimEmergency::pendingAndExecutionTimeout()
{
    // Half charged: a duration test waits for a full battery; a timeout of 0 is 15 minutes,
    // after which the failure status says so and the test stays pending.
    Rig r(QStringLiteral("gear 0 type=1 charge=50"));
    r.store(StoreExecutionTimeout, 0);
    r.send(StartDurationTest);
    QCOMPARE(r.query(QueryMode), ModeNormal);
    QCOMPARE(r.query(QueryStatus) & StatusDurationPending, StatusDurationPending);
    r.wait(20min);
    QCOMPARE(r.query(QueryFailure), 1 << 5); // duration test max delay exceeded
    QCOMPARE(r.query(QueryStatus) & StatusDurationPending, StatusDurationPending);
    r.wait(12 * Hour); // charged: the test starts and runs
    QCOMPARE(r.query(QueryMode), ModeDurationTest);
    r.wait(4 * Hour);
    QCOMPARE(r.query(QueryStatus) & (StatusDurationDone | StatusDurationPending),
             StatusDurationDone);
    QCOMPARE(r.query(QueryFailure), 0);

    // In emergency mode no test can start.
    Rig e(QStringLiteral("gear 0 type=1 mainsfailure"));
    e.store(StoreExecutionTimeout, 0);
    e.send(StartFunctionTest);
    QCOMPARE(e.query(QueryMode), ModeEmergency);
    e.wait(16min);
    QCOMPARE(e.query(QueryStatus) & StatusFunctionPending, StatusFunctionPending);
    QCOMPARE(e.query(QueryFailure), FunctionMaxDelay);
}

void TstSimEmergency::automaticSchedule()
{
    Rig r(QStringLiteral("gear 0 type=1 rated=120"));
    QCOMPARE(r.query(QueryRatedDuration), 60);
    // factory schedule: a function test every 7 days, a duration test every 52 weeks
    QCOMPARE(r.timing(4), 7);
    QCOMPARE(r.timing(5), 52);
    QCOMPARE(r.timing(6), 7);
    r.store(StoreFunctionInterval, 1);
    r.store(StoreDurationInterval, 0);
    r.store(StoreTestDelayHigh, 1);
    r.store(StoreTestDelayLow, 4); // 260 quarter hours
    // next function test: one day plus the delay, 96 + 260 quarters; high byte first, the low
    // one waiting in DTR1
    QCOMPARE(r.timing(0), (96 + 260) >> 8);
    QCOMPARE(r.query(156), (96 + 260) & 0xFF); // QUERY CONTENT DTR1
    QCOMPARE(r.timing(1), (96 + 260) & 0xFF);
    // no automatic duration test: MASK
    QCOMPARE(r.timing(2), 255);
    QCOMPARE(r.timing(3), 255);
    QCOMPARE(r.timing(8), NoAnswer);

    r.wait(24 * Hour + 64 * Hour);
    QCOMPARE(r.query(QueryStatus) & StatusFunctionDone, 0);
    r.wait(2 * Hour);
    QCOMPARE(r.query(QueryStatus) & StatusFunctionDone, StatusFunctionDone);
    QVERIFY(r.state().lastTestAutomatic);
    // then every day
    QVERIFY(r.timing(1) <= 96);
    QVERIFY(r.timing(1) > 80);
}

void TstSimEmergency::inhibitRestAndRelight()
{
    Rig r(QStringLiteral("gear 0 type=1"));
    r.send(Inhibit);
    QCOMPARE(r.query(QueryStatus) & StatusInhibit, StatusInhibit);
    r.send(StartFunctionTest); // waits out the inhibit
    QCOMPARE(r.query(QueryMode), ModeNormal);
    r.wait(16min); // the test ran once the 15 minutes were over
    QCOMPARE(r.query(QueryStatus) & (StatusInhibit | StatusFunctionDone), StatusFunctionDone);

    Rig e(QStringLiteral("gear 0 type=1 mainsfailure"));
    QCOMPARE(e.query(QueryMode), ModeEmergency);
    e.send(Rest);
    QCOMPARE(e.query(QueryMode), ModeRest);
    const int charge = e.query(QueryBatteryCharge);
    e.wait(Hour);
    QCOMPARE(e.query(QueryBatteryCharge), charge); // the lamp is off: no discharge
    e.send(ReLight);
    QCOMPARE(e.query(QueryMode), ModeEmergency);
    e.wait(Hour);
    QVERIFY(e.query(QueryBatteryCharge) < charge);
    QCOMPARE(e.query(QueryLampEmergencyTime), 1);
}

void TstSimEmergency::stopTestCancels()
{
    Rig r(QStringLiteral("gear 0 type=1"));
    r.send(StartDurationTest);
    r.wait(Hour);
    QCOMPARE(r.query(QueryMode), ModeDurationTest);
    r.send(StartFunctionTest); // pending behind the duration test
    QCOMPARE(r.query(QueryStatus) & StatusFunctionPending, StatusFunctionPending);
    r.send(StopTest);
    QCOMPARE(r.query(QueryMode), ModeNormal);
    QCOMPARE(r.query(QueryStatus) & (StatusFunctionPending | StatusDurationDone), 0);
    r.send(ResetDurationDone);
    QCOMPARE(r.query(QueryFailure), 0);
}

void TstSimEmergency::emergencySpeedLeavesBusTiming()
{
    // At 1000 times, the 198 minutes of a healthy duration test pass in under 12 s of bus time,
    // while a send-twice pair still needs its two frames within 100 ms.
    Rig r(QStringLiteral("gear 0 type=1"), 1000.0);
    r.frame(EnableDeviceType, 1);
    r.frame(cmd(0), StartDurationTest);
    r.wait(200ms);
    r.frame(cmd(0), StartDurationTest);
    QCOMPARE(r.query(QueryMode), ModeNormal);
    r.send(StartDurationTest);
    QCOMPARE(r.query(QueryMode), ModeDurationTest);
    r.wait(11s);
    QCOMPARE(r.query(QueryMode), ModeDurationTest);
    r.wait(1s);
    QCOMPARE(r.query(QueryStatus) & StatusDurationDone, StatusDurationDone);
    QCOMPARE(r.query(QueryDurationResult), 99);
}

QTEST_APPLESS_MAIN(TstSimEmergency)
#include "tst_sim_emergency.moc"
