// The simulated gear's energy and diagnostics banks (202, 205, 206), read and latched through
// the bus with synthetic bus times: the meters run on the level, the latch freezes them.

#include "sim/bus.h"

#include <QtTest>

using namespace lumenor::sim;
using namespace std::chrono_literals;

namespace {

constexpr quint8 Dtr0 = 0xA3;
constexpr quint8 Dtr1 = 0xC3;
constexpr quint8 WriteMemory = 0xC7;
constexpr quint8 WriteMemoryNoReply = 0xC9;
constexpr quint8 EnableWriteMemory = 129;
constexpr quint8 ReadMemory = 197;
constexpr quint8 QueryContentDtr = 152;
constexpr quint8 QueryActualLevel = 160;
constexpr int NoAnswer = -1;

constexpr quint8 cmd(int shortAddress)
{
    return quint8(2 * shortAddress + 1);
}
constexpr quint8 arc(int shortAddress)
{
    return quint8(2 * shortAddress);
}

// Drives one bus with a clock of its own: every frame 20 ms after the one before, unless the
// test moves the clock on.
class Wire
{
public:
    explicit Wire(const QString &installation) : m_bus(*Installation::parse(installation)) {}

    int send(quint8 first, quint8 second)
    {
        m_now += 20ms;
        const Delivery d = m_bus.deliver(first, second, m_now);
        return d.reply.kind == BackwardFrame::Kind::Answer ? d.reply.value : NoAnswer;
    }
    void wait(BusTime t) { m_now += t; }

    // Location by location from `first` on, one DTR0 for them all (the gear counts it up).
    QVector<int> read(int address, int bank, int first, int count)
    {
        send(Dtr1, quint8(bank));
        send(Dtr0, quint8(first));
        QVector<int> bytes;
        for (int i = 0; i < count; ++i)
            bytes << send(cmd(address), ReadMemory);
        return bytes;
    }
    quint64 readValue(int address, int bank, int first, int width)
    {
        quint64 value = 0;
        for (int b : read(address, bank, first, width))
            value = value << 8 | quint64(b);
        return value;
    }
    // The latch byte, written the way a controller writes it; the gear's answer.
    int writeLatch(int address, int bank, quint8 value)
    {
        send(Dtr1, quint8(bank));
        send(Dtr0, LatchByteLocation);
        send(cmd(address), EnableWriteMemory);
        send(cmd(address), EnableWriteMemory);
        return send(WriteMemory, value);
    }
    GearState gear(int address) { return *m_bus.gear(address, m_now); }

private:
    Bus m_bus;
    BusTime m_now{0};
};

// Tenths of a watt hour in bank 202's energy, tenths of a watt in its power.
quint64 energy(Wire &w, int address)
{
    return w.readValue(address, EnergyBank, 0x05, 6);
}
quint64 power(Wire &w, int address)
{
    return w.readValue(address, EnergyBank, 0x0C, 4);
}

const QString LedWithBanks =
    QStringLiteral("gear 0 type=6 energy diagnostics ratedpower=40 wh=1000 hours=10\n"
                   "gear 1 type=6 energy\n"
                   "gear 2 type=6\n");

} // namespace

class TstSimBanks : public QObject
{
    Q_OBJECT

private slots:
    void banksTheGearCarries_data();
    void banksTheGearCarries();
    void layoutAndMarks();
    void energyFollowsLevelAndTime();
    void countersCount();
    void latchFreezesUntilReleased();
    void writingNeedsEnableWriteMemory_data();
    void writingNeedsEnableWriteMemory();
    void fixedBankAnswersAsGiven();
};

void TstSimBanks::banksTheGearCarries_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("bank");
    QTest::addColumn<int>("lastLocation"); // -1: the bank does not answer
    QTest::addColumn<int>("lastBank");     // bank 0, location 2

    QTest::newRow("energy and diagnostics: 202") << 0 << 202 << 0x0F << 206;
    QTest::newRow("energy and diagnostics: 205") << 0 << 205 << 0x1C << 206;
    QTest::newRow("energy and diagnostics: 206") << 0 << 206 << 0x20 << 206;
    QTest::newRow("energy and diagnostics: no 203") << 0 << 203 << -1 << 206;
    QTest::newRow("energy only: 202") << 1 << 202 << 0x0F << 202;
    QTest::newRow("energy only: no 205") << 1 << 205 << -1 << 202;
    QTest::newRow("no banks: no 202") << 2 << 202 << -1 << 0;
}

void TstSimBanks::banksTheGearCarries()
{
    QFETCH(int, address);
    QFETCH(int, bank);
    QFETCH(int, lastLocation);
    QFETCH(int, lastBank);

    Wire w(LedWithBanks);
    QCOMPARE(w.read(address, 0, 2, 1), QVector<int>{lastBank});
    QCOMPARE(w.read(address, bank, 0, 1), QVector<int>{lastLocation});
    // A bank the gear lacks leaves DTR0 where it was; one it has counts it on.
    QCOMPARE(w.send(cmd(address), QueryContentDtr), lastLocation < 0 ? 0 : 1);
    if (lastLocation >= 0) {
        // past the last location nothing answers
        QCOMPARE(w.read(address, bank, lastLocation + 1, 1), QVector<int>{NoAnswer});
        QCOMPARE(w.read(address, bank, 1, 1), QVector<int>{NoAnswer}); // no indicator byte
    }
}

void TstSimBanks::layoutAndMarks()
{
    Wire w(LedWithBanks);
    // bank 202 of a lamp that is off: version 1, energy 1000.0 Wh and power 0 W in tenths
    QCOMPARE(w.read(0, 202, 2, 14),
             (QVector<int>{0xFF, 1, 0xFF, 0, 0, 0, 0, 0x27, 0x10, 0xFF, 0, 0, 0, 0}));
    // bank 205: 10 h = 36000 s; 230.0 V, 50 Hz; power factor TMASK without a load; output
    // power limitation MASK (not monitored); 25 degrees C
    const QVector<int> gear = w.read(0, 205, 4, 25);
    QCOMPARE(gear.mid(0, 4), (QVector<int>{0, 0, 0x8C, 0xA0}));
    QCOMPARE(gear.mid(7, 3), (QVector<int>{0x08, 0xFC, 50}));
    QCOMPARE(gear[0x0E - 4], 0xFE);
    QCOMPARE(gear.mid(0x15 - 4, 2), (QVector<int>{0xFF, 0xFF}));
    QCOMPARE(gear[0x1B - 4], 60 + 25);
    QCOMPARE(gear[0x1C - 4], 0);
    // bank 206: no temperature sensor on the light source
    QCOMPARE(w.read(0, 206, 0x20, 1), QVector<int>{0xFF});

    // at full output the power factor is known, and the temperature and current rise
    w.send(arc(0), 254);
    const QVector<int> lit = w.read(0, 205, 0x0E, 1) + w.read(0, 205, 0x1B, 2);
    QCOMPARE(lit, (QVector<int>{98, 60 + 40, 100}));
    QCOMPARE(power(w, 0), quint64(400));
    QCOMPARE(w.readValue(0, 206, 0x12, 2), quint64(360));  // 36.0 V
    QCOMPARE(w.readValue(0, 206, 0x14, 2), quint64(1111)); // 1.111 A
}

void TstSimBanks::energyFollowsLevelAndTime()
{
    Wire w(LedWithBanks);
    const quint64 start = energy(w, 0);
    w.wait(1h); // off: nothing used
    QCOMPARE(energy(w, 0), start);

    w.send(arc(0), 254); // 40 W for an hour: 40.0 Wh
    w.wait(1h);
    const quint64 afterFull = energy(w, 0);
    QVERIFY2(afterFull >= start + 400 && afterFull <= start + 401,
             qPrintable(QString::number(afterFull)));

    // level 170 is 10.1 % light: 4.0 W
    w.send(arc(0), 170);
    QCOMPARE(power(w, 0), quint64(40));
    w.wait(1h);
    const quint64 afterDimmed = energy(w, 0);
    QVERIFY2(afterDimmed >= afterFull + 40 && afterDimmed <= afterFull + 41,
             qPrintable(QString::number(afterDimmed - afterFull)));

    // a fade over 90.5 s from off to full uses less than full power would, more than none
    w.send(arc(0), 0);
    w.send(Dtr0, 15);
    w.send(cmd(0), 46);
    w.send(cmd(0), 46);
    const quint64 beforeFade = energy(w, 0);
    w.send(arc(0), 254);
    w.wait(90500ms);
    QCOMPARE(w.send(cmd(0), QueryActualLevel), 254);
    const quint64 used = energy(w, 0) - beforeFade;
    QVERIFY2(used > 0 && used < 10, qPrintable(QString::number(used))); // full: 10.06 Wh

    // a gear without the bank keeps no count anyone can read
    QCOMPARE(w.read(2, 202, 5, 1), QVector<int>{NoAnswer});
}

void TstSimBanks::countersCount()
{
    Wire w(LedWithBanks);
    const quint64 operating = w.readValue(0, 205, 0x04, 4);
    const quint64 starts = w.readValue(0, 206, 0x07, 3);
    const quint64 onTime = w.readValue(0, 206, 0x0E, 4);

    w.send(arc(0), 200);
    w.send(arc(0), 254); // already on: no new start
    w.wait(100s);
    w.send(cmd(0), 0); // OFF
    w.wait(50s);
    w.send(cmd(0), 5); // RECALL MAX LEVEL: a second start
    w.wait(10s);

    QCOMPARE(w.readValue(0, 206, 0x07, 3), starts + 2);
    QCOMPARE(w.readValue(0, 206, 0x04, 3), starts + 2); // the resettable one counts too
    const quint64 on = w.readValue(0, 206, 0x0E, 4) - onTime;
    QVERIFY2(on >= 110 && on <= 111, qPrintable(QString::number(on)));
    const quint64 ran = w.readValue(0, 205, 0x04, 4) - operating;
    QVERIFY2(ran >= 160 && ran <= 161, qPrintable(QString::number(ran))); // on or off
}

void TstSimBanks::latchFreezesUntilReleased()
{
    Wire w(LedWithBanks);
    w.send(arc(0), 254);
    w.wait(1h);
    QCOMPARE(w.writeLatch(0, 202, Latch), int(Latch));
    const quint64 latched = energy(w, 0);
    w.send(arc(0), 0); // the power drops and time passes: the bank still says what it said
    w.wait(1h);
    QCOMPARE(energy(w, 0), latched);
    QCOMPARE(power(w, 0), quint64(400));
    QCOMPARE(w.read(0, 202, 2, 1), QVector<int>{Latch});
    // bank 205 has a latch of its own, not latched: it runs on
    QCOMPARE(w.readValue(0, 205, 0x1C, 1), quint64(0));

    QCOMPARE(w.writeLatch(0, 202, Unlatch), int(Unlatch));
    QCOMPARE(power(w, 0), quint64(0));
    QVERIFY(energy(w, 0) >= latched); // the hour off used nothing, but nothing was lost
    QCOMPARE(w.read(0, 202, 2, 1), QVector<int>{Unlatch});

    // a latch taken again holds the value of its own moment
    w.send(arc(0), 254);
    w.wait(1h);
    QCOMPARE(w.writeLatch(0, 202, Latch), int(Latch));
    const quint64 again = energy(w, 0);
    QVERIFY(again >= latched + 400);
    w.wait(1h);
    QCOMPARE(w.writeLatch(0, 202, Latch), int(Latch)); // re-latched: the newer value
    QVERIFY(energy(w, 0) >= again + 400);
}

void TstSimBanks::writingNeedsEnableWriteMemory_data()
{
    QTest::addColumn<QVector<int>>("between"); // frames between the enable and the write
    QTest::addColumn<int>("answer");

    // 0x100 | first byte: a special command with data 0; otherwise an addressed command
    QTest::newRow("nothing between") << QVector<int>{} << int(Latch);
    QTest::newRow("DTR0 between") << QVector<int>{0x100 | Dtr0} << int(Latch);
    QTest::newRow("QUERY CONTENT DTR between") << QVector<int>{QueryContentDtr} << int(Latch);
    QTest::newRow("a query between") << QVector<int>{QueryActualLevel} << NoAnswer;
    QTest::newRow("a read between") << QVector<int>{ReadMemory} << NoAnswer;
    QTest::newRow("another special between") << QVector<int>{0x100 | 0xA1} << NoAnswer;
}

void TstSimBanks::writingNeedsEnableWriteMemory()
{
    QFETCH(QVector<int>, between);
    QFETCH(int, answer);

    Wire w(LedWithBanks);
    w.send(Dtr1, 202);
    w.send(cmd(0), EnableWriteMemory);
    w.send(cmd(0), EnableWriteMemory);
    for (int f : between)
        w.send(f > 0xFF ? quint8(f) : cmd(0), f > 0xFF ? quint8(2) : quint8(f));
    w.send(Dtr0, LatchByteLocation);
    QCOMPARE(w.send(WriteMemory, Latch), answer);
    QCOMPARE(w.gear(0).writeEnabled, answer != NoAnswer);
    QCOMPARE(w.read(0, 202, 2, 1), QVector<int>{answer == NoAnswer ? int(Unlatch) : int(Latch)});

    // ENABLE WRITE MEMORY sent once is not taken; other locations and bank 0 take nothing,
    // but every write moves DTR0 on; the no-reply form writes without an answer
    Wire once(LedWithBanks);
    once.send(Dtr1, 202);
    once.send(Dtr0, 5);
    once.send(cmd(0), EnableWriteMemory);
    QCOMPARE(once.send(WriteMemory, 7), NoAnswer);
    QCOMPARE(once.send(cmd(0), QueryContentDtr), 5);
    once.send(cmd(0), EnableWriteMemory);
    once.send(cmd(0), EnableWriteMemory);
    QCOMPARE(once.send(WriteMemory, 7), NoAnswer);            // location 5: read only
    QCOMPARE(once.send(WriteMemoryNoReply, Latch), NoAnswer); // location 6
    once.send(Dtr0, LatchByteLocation);
    QCOMPARE(once.send(WriteMemoryNoReply, Latch), NoAnswer);
    QCOMPARE(once.send(cmd(0), QueryContentDtr), 3);
    QCOMPARE(once.read(0, 202, 2, 1), QVector<int>{Latch});
}

void TstSimBanks::fixedBankAnswersAsGiven()
{
    // a bank 202 with energy at scale 10^3 and power MASK, location 6 silent
    Wire w(QStringLiteral("gear 3 bank202=0F..FF010300..00000102FAFFFFFFFF\n"));
    QCOMPARE(w.read(3, 0, 2, 1), QVector<int>{202});
    QCOMPARE(w.read(3, 202, 0, 16), (QVector<int>{0x0F, NoAnswer, 0xFF, 1, 3, 0, NoAnswer, 0, 0, 1,
                                                  2, 0xFA, 0xFF, 0xFF, 0xFF, 0xFF}));
    QCOMPARE(w.writeLatch(3, 202, Latch), int(Latch));
    QCOMPARE(w.read(3, 202, 2, 1), QVector<int>{Latch});
}

QTEST_APPLESS_MAIN(TstSimBanks)
#include "tst_sim_banks.moc"
