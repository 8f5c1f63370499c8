// The memory bank reader and writer on the simulated bridge and bus, on the fake clock: the
// frames a latched read and a write put on the bus, what the simulated gear holds afterwards,
// a bank the gear does not have, and how a value's bytes read (MASK, TMASK, scale).

#include "dali/memorybank.h"
#include "simulatedbridge.h"

#include <QtTest>

using namespace lumenor;
using namespace lumenor::dali;
using namespace lumenor::fakes;

namespace {

struct Rig
{
    explicit Rig(const QString &installation)
        : sim(port, clock, *sim::Installation::parse(installation))
    {
    }

    FakeClock clock;
    FakeSerialPort port{clock};
    FakeEventPump pump{clock, &port};
    FakeLog log;
    BridgeLink bridge{port, clock, pump, log};
    SimulatedBridge sim;
    BusSession session{bridge};

    // The forward frames on the bus from `from` on, as "A3 02" (a send-twice command shows
    // twice, as the gear hear it).
    QStringList busFrames(qsizetype from = 0) const
    {
        QStringList out;
        for (qsizetype i = from; i < sim.bus.size(); ++i)
            out << QStringLiteral("%1 %2")
                       .arg(sim.bus[i].first, 2, 16, QLatin1Char('0'))
                       .arg(sim.bus[i].second, 2, 16, QLatin1Char('0'))
                       .toUpper();
        return out;
    }
};

constexpr BankValue TestValues[]{
    {.name = "pair", .first = 0x03, .last = 0x04, .storage = Storage::Nvm},
    {.name = "quad", .first = 0x05, .last = 0x08, .storage = Storage::Ram},
};
constexpr MemoryBank TestBank{
    .number = 1, .lastLocation = 0x08, .latchLocation = 2, .values = TestValues};

} // namespace

class TestMemoryBank : public QObject
{
    Q_OBJECT
private slots:
    void readLatched();
    void latchWhoseAnswerIsLostIsLetGo();
    void writesChecked();
    void absentBankCostsOneRead();
    void valueReadings_data();
    void valueReadings();
};

// The reader asks location 0, latches, reads the values' locations straight on (the latch's
// write left DTR0 there) and releases the latch, then asks the gear once more so that it is
// left not writing; the values read as their bytes say.
void TestMemoryBank::readLatched()
{
    Rig rig(QStringLiteral("gear 0 bank1=0C..FF1234FFFFFFFF00000000"));
    MemoryBankReader reader(rig.session, ShortAddress{0});
    const BankContent content = reader.read(TestBank);
    QCOMPARE(content.problems, QStringList{});
    QCOMPARE(content.lastLocation, std::optional<quint8>(0x0C));
    QCOMPARE(rig.busFrames(),
             (QStringList{"C3 01", "A3 00", "01 C5", "A3 02", "01 81", "01 81", "C7 AA", "01 C5",
                          "01 C5", "01 C5", "01 C5", "01 C5", "01 C5", "A3 02", "01 81", "01 81",
                          "C7 FF", "A3 00", "01 C5"}));
    QVERIFY(!rig.sim.allGear().front().writeEnabled);
    const BankReading pair = readingOf(content, TestValues[0]);
    QCOMPARE(pair.state, ValueState::Known);
    QCOMPARE(pair.raw, quint64(0x1234));
    QCOMPARE(readingOf(content, TestValues[1]).state, ValueState::Unknown);
    // The latch is released: location 2 reads 0xFF again.
    const BankContent after = reader.readRange(1, 2, 2);
    QCOMPARE(after.at(2), std::optional<quint8>(0xFF));
}

// The gear takes the latch but its answer is lost: the read says so, and the latch is let go
// all the same, so that the gear's values do not stay frozen.
void TestMemoryBank::latchWhoseAnswerIsLostIsLetGo()
{
    Rig rig(QStringLiteral("gear 0 bank1=0C..FF1234FFFFFFFF00000000"));
    // The bridge decides a reply as the frame arrives: the fault is on from the second ENABLE
    // WRITE MEMORY before the latch's write until that write is on the bus.
    rig.pump.onEvents = [&] {
        const QStringList frames = rig.busFrames();
        const bool beforeLatch = !frames.contains(QLatin1String("C7 AA")) &&
                                 frames.endsWith(QLatin1String("01 81")) &&
                                 frames.count(QLatin1String("01 81")) == 2;
        sim::BridgeFaults faults;
        faults.invalidMarkerProbability = beforeLatch ? 1.0 : 0.0;
        rig.sim.setFaults(faults);
    };
    MemoryBankReader reader(rig.session, ShortAddress{0});
    const BankContent content = reader.read(TestBank);
    rig.pump.onEvents = nullptr;
    rig.sim.setFaults({});
    QCOMPARE(content.problems, QStringList{QStringLiteral("memory bank 1 did not latch")});
    QVERIFY(rig.busFrames().contains(QStringLiteral("C7 FF")));
    QVERIFY(!rig.sim.allGear().front().writeEnabled);
    const BankContent after = reader.readRange(1, 2, 2);
    QCOMPARE(after.at(2), std::optional<quint8>(0xFF));
}

// The writer: one ENABLE WRITE MEMORY, then every byte's answer checked; a location that does
// not take its byte is named, and DTR0 set again before the next, so a refused byte never
// shifts the next one. Bank 0 takes nothing.
void TestMemoryBank::writesChecked()
{
    Rig rig(QStringLiteral("gear 0 bank1=0C..FF1234FFFFFFFF00000000"));
    MemoryBankWriter writer(rig.session, ShortAddress{0});
    QCOMPARE(writer.write(1, 2, {0xAA}), QVector<int>{});
    QCOMPARE(writer.write(1, 2, {LatchOff, 1, 2}), (QVector<int>{3, 4}));
    const qsizetype before = rig.sim.bus.size();
    QCOMPARE(writer.write(0, 3, {9, 8}), (QVector<int>{3, 4}));
    QCOMPARE(rig.busFrames(before),
             (QStringList{"C3 00", "A3 03", "01 81", "01 81", "C7 09", "A3 04", "C7 08"}));
    MemoryBankReader reader(rig.session, ShortAddress{0});
    const BankContent bank0 = reader.readRange(0, 3, 3);
    QCOMPARE(bank0.at(3), rig.sim.allGear().at(0).bank0.at(3));
}

// A gear without the bank answers nothing at location 0: the reading ends there, no latch is
// written and nothing is read further.
void TestMemoryBank::absentBankCostsOneRead()
{
    Rig rig(QStringLiteral("gear 0"));
    MemoryBankReader reader(rig.session, ShortAddress{0});
    const BankContent content = reader.read(TestBank);
    QVERIFY(!content.answered());
    QCOMPARE(content.problems, QStringList{"memory bank 1 did not answer"});
    QCOMPARE(rig.busFrames(), (QStringList{"C3 01", "A3 00", "01 C5"}));
}

void TestMemoryBank::valueReadings_data()
{
    QTest::addColumn<QVector<int>>("bytes"); // from location 0; -1: no answer
    QTest::addColumn<int>("state");
    QTest::addColumn<double>("value");
    QTest::newRow("scaled by 10^-1") << QVector<int>{5, 0, 0xFF, 0x00, 0x01, 0x00} << 0 << 25.6;
    QTest::newRow("scaled by 10^2") << QVector<int>{5, 0, 2, 0, 0, 3} << 0 << 300.0;
    QTest::newRow("MASK") << QVector<int>{5, 0, 0, 0xFF, 0xFF, 0xFF} << int(ValueState::Unknown)
                          << 0.0;
    QTest::newRow("TMASK") << QVector<int>{5, 0, 0, 0xFF, 0xFF, 0xFE}
                           << int(ValueState::TemporarilyUnknown) << 0.0;
    QTest::newRow("a byte missing")
        << QVector<int>{5, 0, 0, 0, -1, 0} << int(ValueState::Missing) << 0.0;
    QTest::newRow("scale missing")
        << QVector<int>{5, 0, -1, 0, 0, 1} << int(ValueState::Missing) << 0.0;
}

void TestMemoryBank::valueReadings()
{
    QFETCH(QVector<int>, bytes);
    QFETCH(int, state);
    QFETCH(double, value);
    BankContent content;
    for (int b : bytes)
        content.bytes << (b < 0 ? std::nullopt : std::optional<quint8>(quint8(b)));
    const BankValue v{.first = 3, .last = 5, .scaleLocation = 2};
    const BankReading r = readingOf(content, v);
    QCOMPARE(int(r.state), state);
    if (r.state == ValueState::Known)
        QCOMPARE(r.value, value);
}

QTEST_GUILESS_MAIN(TestMemoryBank)
#include "tst_logic_memorybank.moc"
