// lumenorctl commission, readdress and replace as a user runs them, against the simulated
// bridge on a pseudo-terminal: one run of each (a signal in the middle of a search:
// tst_e2e_signals). Their tables of installations and refusals run in-process on the
// simulated clock (tst_ctl_commission, tst_ctl_replace).

#include "ctl_fixture.h"
#include "sim/simulator.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenor;
using e2e::Run;

namespace {

Run ctl(sim::Simulator &simulator, const QStringList &arguments)
{
    return e2e::ctl(simulator.slavePath(), arguments);
}

// Keeps the simulator's order of the gear and does not sort, so a position in the list stands for
// a particular ballast.
QStringList shortAddresses(const sim::Simulator &simulator)
{
    QStringList out;
    for (const sim::GearState &g : simulator.allGear())
        out << QString::number(g.shortAddress);
    return out;
}

// Searches backwards for an odd first byte from 0xA1 to 0xCB, the special commands. Ordinary
// queries sent after the search are passed over; -1 means there was no special command.
int lastSpecial(const sim::Simulator &simulator)
{
    const QVector<sim::BusRecord> bus = simulator.bus();
    for (auto it = bus.rbegin(); it != bus.rend(); ++it)
        if (it->first >= 0xA1 && it->first <= 0xCB && (it->first & 1))
            return it->first;
    return -1;
}

constexpr int Terminate = 0xA1;

} // namespace

class TestCtlCommissionE2E : public QObject
{
    Q_OBJECT
private slots:
    void commission_data();
    void commission();
    void readdress();
    void replace();
};

void TestCtlCommissionE2E::commission_data()
{
    QTest::addColumn<QString>("installation");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("outcomes"); // the ballast lines after the random address, sorted
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("addresses"); // every gear's afterwards, sorted

    // Addresses 0 and 1 are taken, so the three new ballasts fill 2, 3 and 4.
    QTest::newRow("3 new beside 2 addressed")
        << "gear 0\ngear 1\nunaddressed\nunaddressed\nunaddressed\n"
        << QStringList{"commission"} << 0
        << QStringList{"short address 2", "short address 3", "short address 4"}
        << "3 found: 3 addressed" << QStringList{"0", "1", "2", "3", "4"};
}

void TestCtlCommissionE2E::commission()
{
    QFETCH(QString, installation);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, outcomes);
    QFETCH(QString, summary);
    QFETCH(QStringList, addresses);

    sim::Simulator simulator(*sim::Installation::parse(installation));
    QVERIFY(simulator.start());
    // Taken before the run so that each ballast can be compared with itself afterwards; the loop
    // further down pairs the two lists by index.
    const QVector<sim::GearState> before = simulator.allGear();
    const Run run = ctl(simulator, arguments);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));
    QCOMPARE(run.err, QString());

    // One line per ballast found, then the summary.
    QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    // takeLast() also removes the summary, so the loop below sees nothing but ballast lines.
    QCOMPARE(lines.takeLast(), summary);
    const QVector<sim::GearState> after = simulator.allGear();
    // Captures the 24-bit random address as six hex digits and, after two spaces, the outcome.
    static const QRegularExpression line(QStringLiteral("^0x([0-9A-F]{6})  (.+)$"));
    QStringList seen;
    for (const QString &text : lines) {
        const QRegularExpressionMatch m = line.match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        seen << m.captured(2);
        // The random address printed is the one of the gear that now holds the address.
        const QStringList words = m.captured(2).split(QLatin1Char(' '));
        // "short address 2" splits into three words with the number last. An outcome worded
        // differently gives no address to look up and is checked by its text alone.
        if (words.size() == 3 && words[0] == QLatin1String("short")) {
            const quint32 random = m.captured(1).toUInt(nullptr, 16);
            // Both values must match in the same ballast: a correct address printed beside another
            // ballast's random address fails.
            QVERIFY2(std::any_of(after.begin(), after.end(),
                                 [&](const sim::GearState &g) {
                                     return g.shortAddress == words[2].toInt() &&
                                            g.randomAddress == random;
                                 }),
                     qPrintable(text));
        }
    }
    // The ballasts may be found in any order, so the outcomes are sorted like the expected list.
    seen.sort();
    QCOMPARE(seen, outcomes);

    QStringList got;
    for (qsizetype i = 0; i < after.size(); ++i) {
        got << QString::number(after[i].shortAddress);
        // --new leaves every ballast that had an address as it was.
        if (!arguments.contains(QLatin1String("--all")) && before[i].shortAddress >= 0)
            QCOMPARE(after[i].shortAddress, before[i].shortAddress);
    }
    // Sorts by number, since by text "10" would come before "2".
    std::sort(got.begin(), got.end(),
              [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    QCOMPARE(got, addresses);
    // The search must be closed on the bus as well as in the output: TERMINATE comes last among
    // the special commands, and no gear is left initialised.
    QCOMPARE(lastSpecial(simulator), Terminate);
    for (const sim::GearState &g : after)
        QVERIFY(!g.initialised);
}

void TestCtlCommissionE2E::readdress()
{
    sim::Simulator simulator(sim::Installation::fourBallasts()); // 0-3
    QVERIFY(simulator.start());

    const Run run =
        ctl(simulator, {QStringLiteral("readdress"), QStringLiteral("3"), QStringLiteral("10")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("short address 3 moved to 10\n"));
    // The new address stands in the fourth place, so the ballast that was at 3 is the one that
    // moved and the others kept theirs.
    QCOMPARE(shortAddresses(simulator), QStringList({"0", "1", "2", "10"}));
}

void TestCtlCommissionE2E::replace()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("floor.json"));
    sim::Installation before = sim::Installation::fourBallasts(); // 0-3
    // Bits 0 and 5. The test sets this in the first installation alone, as a mark to be carried
    // over by the backup file.
    before.gear[3].groups = 0x0021;
    {
        // The first simulator is gone at the closing brace; the file is all that passes from the
        // old installation to the new one.
        sim::Simulator simulator(before);
        QVERIFY(simulator.start());
        QCOMPARE(ctl(simulator, {QStringLiteral("backup"), file}).exitCode, 0);
    }
    // The ballast at 3 failed; the new one has no address yet.
    sim::Installation after = sim::Installation::fourBallasts();
    // -1 makes it a ballast without a short address, the one replace has to find and put at 3.
    after.gear[3].shortAddress = -1;
    sim::Simulator simulator(after);
    QVERIFY(simulator.start());
    const Run run = ctl(simulator, {QStringLiteral("replace"), QStringLiteral("3"), file});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    // The random address that follows is not known in advance, so the check stops at its "0x".
    QVERIFY2(run.out.startsWith(QLatin1String("short address 3 replaced: ballast 0x")),
             qPrintable(run.out));
    QCOMPARE(shortAddresses(simulator), QStringList({"0", "1", "2", "3"}));
    // Shows that replace wrote the saved settings too, and did not stop at giving out the address.
    QCOMPARE(simulator.allGear().at(3).groups, quint16(0x0021));
}

// The program under test runs as a process of its own, so the test needs no GUI application.
QTEST_GUILESS_MAIN(TestCtlCommissionE2E)
#include "tst_e2e_ctl_commission.moc"
