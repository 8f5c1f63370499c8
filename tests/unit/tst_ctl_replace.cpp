// lumenorctl replace, in-process on the simulated bridge and the fake clock: the failed
// ballast's file record goes to the one new ballast, and every other state of the bus is
// refused without a short address programmed. The simulator's gear and its record of the
// bus are the oracle.

#include "simulatedctl.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenor;
using namespace lumenor::fakes;

namespace {

constexpr int Terminate = 0xA1;
constexpr int Initialise = 0xA5;
constexpr int ProgramShortAddress = 0xB7;

// The installation the backup was made of: a Tc ballast at 4 with limits, groups and a scene
// of its own, beside a plain one.
const char *const Before = "gear 0\n"
                           "gear 4 type=8 tclimits=3000-6000 groups=0,4 scene2=120\n";

// The last command of the random address search on the bus (the restore that follows sends
// data transfer registers and ENABLE DEVICE TYPE, which are no part of it).
int lastSearchCommand(SimulatedCtl &ctl)
{
    const QVector<sim::BusRecord> &bus = ctl.bridge().bus;
    for (auto it = bus.rbegin(); it != bus.rend(); ++it)
        if (it->first >= Terminate && it->first <= 0xBB && (it->first & 1) && it->first != 0xA3)
            return it->first;
    return -1;
}

int framesWith(SimulatedCtl &ctl, int first)
{
    const QVector<sim::BusRecord> &bus = ctl.bridge().bus;
    return int(std::count_if(bus.begin(), bus.end(),
                             [first](const sim::BusRecord &r) { return r.first == first; }));
}

std::optional<sim::GearState> gearAt(SimulatedCtl &ctl, int address)
{
    for (const sim::GearState &g : ctl.bridge().allGear())
        if (g.shortAddress == address)
            return g;
    return std::nullopt;
}

class BackupFile
{
public:
    BackupFile()
    {
        SimulatedCtl before(*sim::Installation::parse(QString::fromLatin1(Before)));
        const CtlRun run = before.run({QStringLiteral("backup"), path()});
        m_ok = run.exitCode == 0;
    }
    bool ok() const { return m_ok; }
    QString path() const { return m_dir.filePath(QStringLiteral("floor.json")); }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

} // namespace

class TestCtlReplace : public QObject
{
    Q_OBJECT
private slots:
    void replaced();
    void refused_data();
    void refused();
};

void TestCtlReplace::replaced()
{
    BackupFile file;
    QVERIFY(file.ok());
    // The ballast at 4 failed; its replacement comes with the factory's settings and an
    // identity of its own, which the read-back does not compare.
    SimulatedCtl ctl(
        *sim::Installation::parse(QStringLiteral("gear 0\nunaddressed type=8 id=77\n")));
    const CtlRun run = ctl.run({QStringLiteral("replace"), QStringLiteral("4"), file.path()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    QVERIFY2(run.out.startsWith(QLatin1String("short address 4 replaced: ballast 0x")) &&
                 run.out.endsWith(QLatin1String(" restored from the file and verified\n")),
             qPrintable(run.out));
    QCOMPARE(run.err, QString());

    const std::optional<sim::GearState> g = gearAt(ctl, 4);
    QVERIFY(g);
    QCOMPARE(g->groups, quint16(0x0011));
    QCOMPARE(g->scenes[2], 120);
    QCOMPARE(g->tcWarmest, sim::mirekFromKelvin(3000));
    QCOMPARE(g->tcCoolest, sim::mirekFromKelvin(6000));
    QVERIFY(!g->initialised);
    QCOMPARE(framesWith(ctl, ProgramShortAddress), 1);
    QCOMPARE(lastSearchCommand(ctl), Terminate);

    // What the file says of the installation is true again, but for who the ballast is.
    const CtlRun verify = ctl.run({QStringLiteral("verify"), file.path()});
    QVERIFY2(verify.exitCode == 1 && verify.out.contains(QLatin1String("another ballast")),
             qPrintable(verify.out));
    QCOMPARE(verify.out.count(QLatin1Char('\n')), 2); // that line and the summary: nothing else
}

void TestCtlReplace::refused_data()
{
    QTest::addColumn<QString>("installation");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("fileName"); // empty: the backup
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // the end of stderr
    QTest::addColumn<bool>("searched");   // the search ran: TERMINATE ends it
    QTest::addColumn<int>("programmed");  // PROGRAM SHORT ADDRESS frames

    QTest::newRow("the address answers")
        << "gear 0\ngear 4 type=8\nunaddressed type=8\n"
        << "4" << QString() << 1
        << "a ballast answers at short address 4: only the address of a failed ballast is "
           "replaced; nothing changed\n"
        << false << 0;
    QTest::newRow("no new ballast")
        << "gear 0\n"
        << "4" << QString() << 1 << "no ballast without a short address found; nothing changed\n"
        << true << 0;
    QTest::newRow("two new ballasts")
        << "gear 0\nunaddressed type=8\nunaddressed type=8\n"
        << "4" << QString() << 1
        << "more than one ballast without a short address: connect only the replacement (or "
           "give them addresses with commission); nothing changed\n"
        << true << 0;
    QTest::newRow("two new ballasts, one random address")
        << "gear 0\nunaddressed type=8 random=3A0F00\nunaddressed type=8 random=3A0F00\n"
        << "4" << QString() << 1
        << "more than one ballast without a short address: connect only the replacement (or "
           "give them addresses with commission); nothing changed\n"
        << true << 0;
    QTest::newRow("three new ballasts")
        << "unaddressed\nunaddressed type=8\nunaddressed type=6\n"
        << "4" << QString() << 1
        << "more than one ballast without a short address: connect only the replacement (or "
           "give them addresses with commission); nothing changed\n"
        << true << 0;
    // Tried twice and taken back: not a refusal, but the ballast has no address.
    QTest::newRow("the new ballast does not take the address")
        << "gear 0\nunaddressed type=8 noprogram\n"
        << "4" << QString() << 1 << "did not take short address 4; left without an address\n"
        << true << 2;

    // Refused before the port is opened: nothing is sent.
    QTest::newRow("the address is not in the file")
        << "gear 0\nunaddressed type=8\n"
        << "9" << QString() << 1 << "replace: address 9 is not in %1\n"
        << false << 0;

    // Bad input: nothing is sent.
    QTest::newRow("no such file") << "gear 0\nunaddressed type=8\n"
                                  << "4"
                                  << "absent.json" << 2
                                  << "absent.json: cannot be read (No such file or directory)\n"
                                  << false << 0;
    QTest::newRow("not an installation file")
        << "gear 0\nunaddressed type=8\n"
        << "4"
        << "bad.json" << 2 << "bad.json: missing key \"format\"\n"
        << false << 0;
    QTest::newRow("address out of range")
        << "gear 0\nunaddressed type=8\n"
        << "64" << QString() << 2 << "bad address \"64\": a short address is 0-63\n"
        << false << 0;
}

void TestCtlReplace::refused()
{
    QFETCH(QString, installation);
    QFETCH(QString, address);
    QFETCH(QString, fileName);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(bool, searched);
    QFETCH(int, programmed);

    BackupFile file;
    QVERIFY(file.ok());
    QString path = file.path();
    if (!fileName.isEmpty()) {
        path = file.folder() + QLatin1Char('/') + fileName;
        if (fileName == QLatin1String("bad.json")) {
            QFile bad(path);
            QVERIFY(bad.open(QIODevice::WriteOnly));
            bad.write(R"({"version": 1, "gear": []})");
        }
    }
    SimulatedCtl ctl(*sim::Installation::parse(installation));
    const QVector<sim::GearState> before = ctl.bridge().allGear();
    const CtlRun run = ctl.run({QStringLiteral("replace"), address, path});
    QCOMPARE(run.exitCode, exitCode);
    if (message.contains(QLatin1String("%1")))
        message = message.arg(path);
    QVERIFY2(run.err.endsWith(message), qPrintable(run.err));

    QCOMPARE(framesWith(ctl, ProgramShortAddress), programmed);
    QCOMPARE(framesWith(ctl, Initialise) > 0, searched);
    if (searched)
        QCOMPARE(lastSearchCommand(ctl), Terminate);
    if (exitCode == 2 || message.contains(QLatin1String("is not in")))
        QVERIFY(ctl.bridge().frames.isEmpty());
    // Every ballast has the short address it had, and none is left in the search.
    const QVector<sim::GearState> after = ctl.bridge().allGear();
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        QCOMPARE(after[i].shortAddress, before[i].shortAddress);
        QVERIFY(!after[i].initialised);
    }
}

QTEST_GUILESS_MAIN(TestCtlReplace)
#include "tst_ctl_replace.moc"
