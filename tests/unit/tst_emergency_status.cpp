// What an emergency unit's answers mean, and the staggered test delays, without a bus.

#include "emergency/schedule.h"
#include "emergency/status.h"

#include <QtTest>

using namespace lumenor::emergency;

// Checks how bytes read from an emergency unit become names and quantities, and how test delays
// are spread over units. Both data-driven tests take their rows from the `_data` slot of the same
// name, whose column names must match the QFETCH calls. The naming test compares complete lists,
// order included. The delay test has no fixed results: it works out slot and interval itself and
// checks the rules the delays must keep, so another placement that keeps them passes too.
class TstEmergencyStatus : public QObject
{
    Q_OBJECT

private slots:
    void bitsByName_data();
    void bitsByName();
    void valuesInTheirUnits();
    void staggerKeepsNeighboursApart_data();
    void staggerKeepsNeighboursApart();
};

void TstEmergencyStatus::bitsByName_data()
{
    // An index into the `tables` array of bitsByName; the two orders must stay the same.
    QTest::addColumn<int>("table"); // 0 mode, 1 features, 2 failure, 3 status
    QTest::addColumn<int>("byte");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("no failure") << 2 << 0 << QStringList{};
    // 0x82 is 0x80 + 0x02, bits 7 and 1; the lower bit is named first.
    QTest::newRow("battery short of its rating")
        << 2 << 0x82
        << QStringList{QStringLiteral("battery duration failure"),
                       QStringLiteral("duration test failed")};
    QTest::newRow("every failure bit, lowest first")
        << 2 << 0xFF
        << QStringList{QStringLiteral("circuit failure"),
                       QStringLiteral("battery duration failure"),
                       QStringLiteral("battery failure"),
                       QStringLiteral("emergency lamp failure"),
                       QStringLiteral("function test max delay exceeded"),
                       QStringLiteral("duration test max delay exceeded"),
                       QStringLiteral("function test failed"),
                       QStringLiteral("duration test failed")};
    QTest::newRow("status: done and charged")
        << 3 << 0x0A
        << QStringList{QStringLiteral("function test done and result valid"),
                       QStringLiteral("battery fully charged")};
    // 0xF1 sets bit 0 and bits 4 to 7, hence five names.
    QTest::newRow("status: pending, identifying, selected")
        << 3 << 0xF1
        << QStringList{QStringLiteral("inhibit mode"), QStringLiteral("function test pending"),
                       QStringLiteral("duration test pending"),
                       QStringLiteral("identification active"),
                       QStringLiteral("physically selected")};
    QTest::newRow("features of the simulated unit")
        << 1 << 0x99
        << QStringList{QStringLiteral("integral emergency control gear"),
                       QStringLiteral("auto test capability"),
                       QStringLiteral("adjustable emergency level"),
                       QStringLiteral("re-light in rest mode supported")};
    // 0xC2 sets bits 1, 6 and 7. Unlike modeName, bitNames lists the hardwired bits too.
    QTest::newRow("mode with the hardwired bits")
        << 0 << 0xC2
        << QStringList{QStringLiteral("normal mode"), QStringLiteral("hardwired inhibit active"),
                       QStringLiteral("hardwired switch on")};
}

void TstEmergencyStatus::bitsByName()
{
    QFETCH(int, table);
    QFETCH(int, byte);
    QFETCH(QStringList, names);
    const BitTable *tables[] = {&ModeBits, &FeatureBits, &FailureBits, &StatusBits};
    QCOMPARE(bitNames(*tables[table], quint8(byte)), names);
}

void TstEmergencyStatus::valuesInTheirUnits()
{
    QCOMPARE(modeName(0x02), QStringLiteral("normal mode"));
    QCOMPARE(modeName(0x20 | 0x80), QStringLiteral("duration test")); // hardwired bits aside
    QCOMPARE(modeName(0x00), QStringLiteral("unknown"));
    // Two mode bits at once, 0x01 and 0x04, are both named, joined by a comma.
    QCOMPARE(modeName(0x05), QStringLiteral("rest mode, emergency mode"));
    QCOMPARE(batteryPercent(0), std::optional<int>(0));
    // 254 stands for full charge, so 127 is 127 * 100 / 254 = 50 percent.
    QCOMPARE(batteryPercent(127), std::optional<int>(50));
    QCOMPARE(batteryPercent(254), std::optional<int>(100));
    QCOMPARE(batteryPercent(255), std::nullopt); // MASK: unknown
    QCOMPARE(durationMinutes(99), 198);
    // The byte counts steps of two minutes. Here 255 is an ordinary value, 510 minutes, not an
    // unknown one as for the battery.
    QCOMPARE(durationMinutes(255), 510);
    // 96 quarter hours are one day, 1440 minutes.
    QCOMPARE(quarterHoursToMinutes(96), std::optional<int>(1440));
    QCOMPARE(quarterHoursToMinutes(0xFFFF), std::nullopt);
}

void TstEmergencyStatus::staggerKeepsNeighboursApart_data()
{
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("ratedMinutes");
    QTest::addColumn<int>("weeks");
    QTest::newRow("64 units, 3 h, yearly") << 64 << 180 << 52;
    // A week has 672 quarter hours and a slot takes 24, so there are 28 slots for 64 units. Units
    // further apart may share one; neighbours may not.
    QTest::newRow("64 units, 3 h, weekly: slots repeat") << 64 << 180 << 1;
    QTest::newRow("two units, 8.5 h, weekly") << 2 << 510 << 1;
    QTest::newRow("rating unknown") << 5 << 0 << 4;
    QTest::newRow("one unit") << 1 << 60 << 1;
}

void TstEmergencyStatus::staggerKeepsNeighboursApart()
{
    QFETCH(int, units);
    QFETCH(int, ratedMinutes);
    QFETCH(int, weeks);
    QList<StaggerUnit> list;
    // Reversing the list leaves neighbours next to each other, so the comparison of adjacent
    // delays below holds in list order and in address order.
    for (int i = units - 1; i >= 0; --i) // given in any order, placed by address
        list << StaggerUnit{2 * i, ratedMinutes};
    const QList<int> delays = staggeredDelays(list, weeks);
    QCOMPARE(delays.size(), units);
    // A slot is twice the rated duration: 180 minutes give 2 * 180 / 15 = 24. An unknown rating
    // counts as 510 minutes, giving 68.
    const int slot = 2 * (ratedMinutes > 0 ? ratedMinutes : 510) / 15; // quarter hours
    const int interval = weeks * 7 * 96;
    for (int i = 0; i < units; ++i) {
        // A slot must also end within the interval, or it would run into the next round.
        QVERIFY(delays[i] >= 0 && delays[i] + slot <= std::max(interval, 2 * slot));
        if (i == 0)
            continue;
        // Neighbours' tests, repeated every interval, never overlap: their start times differ
        // by at least one slot whichever way round.
        const int apart = std::abs(delays[i] - delays[i - 1]) % interval;
        // The distance is measured both ways round the interval: starts at 0 and 648 in a week of
        // 672 are 648 apart one way but only 24 the other, just enough for a slot of 24.
        QVERIFY2(std::min(apart, interval - apart) >= slot,
                 qPrintable(QStringLiteral("%1 and %2").arg(delays[i - 1]).arg(delays[i])));
    }
    // Zero weeks means no interval to spread over: one delay per unit, each 0.
    QCOMPARE(staggeredDelays(list, 0), QList<int>(units, 0));
}

// No application object is created; nothing called here needs an event loop.
QTEST_APPLESS_MAIN(TstEmergencyStatus)
#include "tst_emergency_status.moc"
