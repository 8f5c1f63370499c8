// lumenorctl commission and readdress, in-process on the simulated bridge and the fake clock:
// the lines it prints, its exit status, what the gear end up with, and a stop asked for in the
// middle of a search.

#include "simulatedctl.h"

#include <QRegularExpression>
#include <QTest>
#include <algorithm>

using namespace lumenor;
using namespace lumenor::fakes;

namespace {

// Lists the addresses in the bridge's own order, unsorted. Gear without an address appears as -1.
QStringList shortAddresses(SimulatedCtl &ctl)
{
    QStringList out;
    for (const sim::GearState &g : ctl.bridge().allGear())
        out << QString::number(g.shortAddress);
    return out;
}

// Walks the bus backwards to the last special command, that is an odd first byte from 0xA1 to
// 0xCB, and returns that byte, or -1 if there was none. Ordinary commands and queries after it are
// skipped.
int lastSpecial(SimulatedCtl &ctl)
{
    const QVector<sim::BusRecord> &bus = ctl.bridge().bus;
    for (auto it = bus.rbegin(); it != bus.rend(); ++it)
        if (it->first >= 0xA1 && it->first <= 0xCB && (it->first & 1))
            return it->first;
    return -1;
}

// Both constants are the first byte of the frame, the part that names a special command.
constexpr int Terminate = 0xA1;
constexpr int Compare = 0xA9;

} // namespace

class TestCtlCommission : public QObject
{
    Q_OBJECT
private slots:
    void commission_data();
    void commission();
    void readdress();
    void gearLeftInitialisingKeepsItsAddress();
    void stopEndsWithTerminate();
};

// Ballasts are found in the order of their random addresses, which differ from run to run unless a
// row fixes them. The outcomes and the addresses are therefore listed sorted.
void TestCtlCommission::commission_data()
{
    QTest::addColumn<QString>("installation");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("outcomes"); // the ballast lines after the random address, sorted
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("addresses"); // every gear's afterwards, sorted

    // 0 and 1 are taken, so the new gear get the lowest free addresses, 2 to 4.
    QTest::newRow("3 new beside 2 addressed")
        << "gear 0\ngear 1\nunaddressed\nunaddressed\nunaddressed\n"
        << QStringList{"commission"} << 0
        << QStringList{"short address 2", "short address 3", "short address 4"}
        << "3 found: 3 addressed" << QStringList{"0", "1", "2", "3", "4"};
    // With --all the ballast at 9 loses its address too. The one that does not verify ends with
    // none, and its number goes to another, so 0 and 1 are used without a gap.
    QTest::newRow("--all, one never verifies")
        << "gear 9\nunaddressed noprogram\nunaddressed\n"
        << QStringList{"commission", "--all"} << 1
        << QStringList{"not verified, left without a new address", "short address 0",
                       "short address 1"}
        << "3 found: 2 addressed, 1 failed" << QStringList{"-1", "0", "1"};
    // The one that cannot be programmed holds 0 and is found second.
    QTest::newRow("--all, one that cannot be programmed holds an address")
        << "gear 5 random=100000\ngear 0 noprogram random=200000\n"
        << QStringList{"commission", "--all"} << 1
        << QStringList{"not verified, left without a new address", "short address 0"}
        << "2 found: 1 addressed, 1 failed" << QStringList{"-1", "0"};
    // Both answer the search as one, yet they have to end up with different addresses and count as
    // two.
    QTest::newRow("two share a random address")
        << "unaddressed random=ABCDEF\nunaddressed random=ABCDEF\n"
        << QStringList{"commission", "--new"} << 0
        << QStringList{"short address 0", "short address 1"} << "2 found: 2 addressed"
        << QStringList{"0", "1"};
    QString full;
    QStringList taken;
    // Fills 0 to 62, so that 63 is the only address left for two new ballasts.
    for (int a = 0; a < 63; ++a) {
        full += QStringLiteral("gear %1\n").arg(a);
        taken << QString::number(a);
    }
    QTest::newRow("more new gear than free addresses")
        << full + QStringLiteral("unaddressed\nunaddressed\n") << QStringList{"commission"} << 1
        << QStringList{"no free short address", "short address 63"}
        << "2 found: 1 addressed, 1 failed" << QStringList{"-1"} + taken + QStringList{"63"};
}

void TestCtlCommission::commission()
{
    QFETCH(QString, installation);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, outcomes);
    QFETCH(QString, summary);
    QFETCH(QStringList, addresses);

    SimulatedCtl ctl(*sim::Installation::parse(installation));
    // Taken before the run and compared index by index with the state after it, which relies on
    // the bridge listing its gear in the same order both times.
    const QVector<sim::GearState> before = ctl.bridge().allGear();
    const CtlRun run = ctl.run(arguments);
    // A plain comparison would show only the two numbers; this prints what the program wrote.
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));
    QCOMPARE(run.err, QString());

    // One line per ballast found, then the summary.
    QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    // Takes the summary off, so only the lines of the ballasts stay in the list.
    QCOMPARE(lines.takeLast(), summary);
    const QVector<sim::GearState> after = ctl.bridge().allGear();
    // Six upper-case hex digits are the 24-bit random address; after two spaces comes the outcome.
    static const QRegularExpression line(QStringLiteral("^0x([0-9A-F]{6})  (.+)$"));
    QStringList seen;
    for (const QString &text : lines) {
        const QRegularExpressionMatch m = line.match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        seen << m.captured(2);
        // The random address printed is the one of the gear that now holds the address.
        const QStringList words = m.captured(2).split(QLatin1Char(' '));
        // Only "short address N" has three words starting with "short"; the outcomes of failed
        // ballasts are skipped, as they name no address to look up.
        if (words.size() == 3 && words[0] == QLatin1String("short")) {
            const quint32 random = m.captured(1).toUInt(nullptr, 16);
            QVERIFY2(std::any_of(after.begin(), after.end(),
                                 [&](const sim::GearState &g) {
                                     return g.shortAddress == words[2].toInt() &&
                                            g.randomAddress == random;
                                 }),
                     qPrintable(text));
        }
    }
    seen.sort();
    QCOMPARE(seen, outcomes);

    QStringList got;
    for (qsizetype i = 0; i < after.size(); ++i) {
        got << QString::number(after[i].shortAddress);
        // --new leaves every ballast that had an address as it was.
        if (!arguments.contains(QLatin1String("--all")) && before[i].shortAddress >= 0)
            QCOMPARE(after[i].shortAddress, before[i].shortAddress);
    }
    // Sorted as numbers, since as text "10" would come before "2".
    std::sort(got.begin(), got.end(),
              [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    QCOMPARE(got, addresses);
    // TERMINATE has to be the last special command, also in the rows where a ballast failed.
    QCOMPARE(lastSpecial(ctl), Terminate);
    // Gear left initialised would still answer the next search.
    for (const sim::GearState &g : after)
        QVERIFY(!g.initialised);
}

void TestCtlCommission::readdress()
{
    // One bridge serves all the steps, so each starts from the addresses the one before left.
    SimulatedCtl ctl(sim::Installation::fourBallasts()); // 0-3

    CtlRun run = ctl.run({QStringLiteral("readdress"), QStringLiteral("3"), QStringLiteral("10")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("short address 3 moved to 10\n"));
    // The gear keeps its place in the list, so 10 stands last, where 3 was.
    QCOMPARE(shortAddresses(ctl), QStringList({"0", "1", "2", "10"}));

    // The target is held by another ballast. Moving there would put two on one address, so the
    // command refuses with exit code 1.
    run = ctl.run({QStringLiteral("readdress"), QStringLiteral("10"), QStringLiteral("2")});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QStringLiteral("lumenorctl: short address 2 is in use; nothing changed\n"));

    run = ctl.run({QStringLiteral("readdress"), QStringLiteral("20"), QStringLiteral("21")});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QStringLiteral("lumenorctl: no ballast answers at short address 20; "
                                     "nothing changed\n"));
    // Neither refusal has moved anything.
    QCOMPARE(shortAddresses(ctl), QStringList({"0", "1", "2", "10"}));

    // The last two cases are bad words: exit code 2, and not a single frame may reach the port.
    // Both are measured against this count.
    const qsizetype framesBefore = ctl.port.frames.size();
    run = ctl.run({QStringLiteral("readdress"), QStringLiteral("1"), QStringLiteral("64")});
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, QStringLiteral("lumenorctl: bad address \"64\": a short address is 0-63\n"));
    QCOMPARE(ctl.port.frames.size(), framesBefore);

    run = ctl.run({QStringLiteral("readdress"), QStringLiteral("2"), QStringLiteral("2")});
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, QStringLiteral("lumenorctl: readdress: OLD and NEW are the same address\n"));
    QCOMPARE(ctl.port.frames.size(), framesBefore);
}

// A ballast with a short address that another controller left initialising (a bare
// INITIALISE to all gear) must not answer the search of two new ones and move.
void TestCtlCommission::gearLeftInitialisingKeepsItsAddress()
{
    SimulatedCtl ctl(
        *sim::Installation::parse(QStringLiteral("gear 0\nunaddressed\nunaddressed\n")));
    // This frame is sent by hand and not through run(), so the port is opened for it and closed
    // again before the command starts.
    ctl.port.setPortOpen(true);
    ctl.port.Output(QByteArray::fromHex("11a500")); // INITIALISE 0, sent twice by the bridge
    // The clock is a fake, so the bridge gets its time to send the frame only by this step.
    ctl.clock.advance(500);
    ctl.port.setPortOpen(false);
    // Makes sure the setup worked; without it the test could pass with a ballast that never joined
    // the search.
    QVERIFY(ctl.bridge().allGear().at(0).initialised);

    const CtlRun run = ctl.run({QStringLiteral("commission"), QStringLiteral("--new")});
    QCOMPARE(run.exitCode, 0);
    // The line break in front makes sure that the count is exactly 2 and not the end of a larger
    // number.
    QVERIFY2(run.out.endsWith(QLatin1String("\n2 found: 2 addressed\n")), qPrintable(run.out));
    QStringList addresses = shortAddresses(ctl);
    // Gear 0 is the first in the list and must still be at 0. The other two are sorted, because
    // their random addresses decide which of them gets 1.
    QCOMPARE(addresses.takeFirst(), QStringLiteral("0"));
    std::sort(addresses.begin(), addresses.end());
    QCOMPARE(addresses, QStringList({"1", "2"}));
    QCOMPARE(lastSpecial(ctl), Terminate);
}

// Ctrl+C (the stop check) in the middle of the search: the run stops before its next frame and
// the gear are told TERMINATE.
void TestCtlCommission::stopEndsWithTerminate()
{
    SimulatedCtl ctl(*sim::Installation::parse(
        QStringLiteral("unaddressed\nunaddressed\nunaddressed\nunaddressed\n")));
    // Counts the COMPARE frames on the bus anew at each call, so the stop check below sees the
    // search as it goes on.
    const auto compares = [&ctl] {
        const QVector<sim::BusRecord> &bus = ctl.bridge().bus;
        return std::count_if(bus.begin(), bus.end(),
                             [](const sim::BusRecord &r) { return r.first == Compare; });
    };
    // Asks for the stop once five compares are out, early in a search that needs many more for
    // four ballasts.
    ctl.stopRequested = [&compares] { return compares() >= 5; };
    const CtlRun run = ctl.run({QStringLiteral("commission")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.endsWith(QLatin1String("(stopped)\n")), qPrintable(run.out));
    // The stop holds back the search but not the closing TERMINATE, without which the gear would
    // stay initialised.
    QCOMPARE(lastSpecial(ctl), Terminate);
    for (const sim::GearState &g : ctl.bridge().allGear())
        QVERIFY(!g.initialised);
    // It stopped at the next frame, not at the end of the search.
    QCOMPARE(compares(), 5);
}

QTEST_GUILESS_MAIN(TestCtlCommission)
#include "tst_ctl_commission.moc"
