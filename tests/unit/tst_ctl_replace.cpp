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
    void cutOffInEveryPhase_data();
    void cutOffInEveryPhase();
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
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QLatin1String("short address 4 replaced: ballast 0x")) &&
                 lines[0].endsWith(QLatin1String(" restored from the file and verified")),
             qPrintable(run.out));
    // The file still names the failed ballast: a verify says so until a new backup.
    QCOMPARE(lines[1], QStringLiteral("the file still names the failed ballast; a new backup "
                                      "records ballast ") +
                           lines[0].mid(lines[0].indexOf(QLatin1String("0x")), 8));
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
    // That line and the summary: the settings, compared as well, are the file's.
    QCOMPARE(verify.out.count(QLatin1Char('\n')), 2);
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

void TestCtlReplace::cutOffInEveryPhase_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QString>("cut"); // stop (a signal), unplug, frozen (the bridge), frozen+stop
    // What stderr says after the summary's start, where the address was given.
    QTest::addColumn<QString>("given");
    const QString notAll = QStringLiteral("but not all of the file's settings were written");
    for (const QString cut : {"stop", "unplug"}) {
        QTest::newRow(qPrintable("in the search, " + cut)) << "search" << cut << QString();
        QTest::newRow(qPrintable("address verified, " + cut))
            << "verified" << cut << notAll + " (written nothing; not written: ";
        QTest::newRow(qPrintable("in the upload, " + cut)) << "upload" << cut << notAll;
        QTest::newRow(qPrintable("in the read-back, " + cut))
            << "read-back" << cut
            << QStringLiteral("and the file's settings were written, but not read back");
    }
    // The bridge freezes in the upload: a stop then ends it at once, and without one the
    // first question after it (the colour limits' QUERY DEVICE TYPE) finds the bridge silent;
    // neither claims a difference.
    QTest::newRow("in the upload, frozen, stop") << "upload"
                                                 << "frozen+stop" << notAll;
    QTest::newRow("in the upload, frozen") << "upload"
                                           << "frozen" << notAll + " (written Power On Level";
}

// The replacement cut off in each of its phases, by a stop signal or by the adapter pulled:
// it ends between two frames, the search with TERMINATE, and once the address was given it
// says to which ballast, how far the settings got and the command that finishes the work.
void TestCtlReplace::cutOffInEveryPhase()
{
    QFETCH(QString, phase);
    QFETCH(QString, cut);
    QFETCH(QString, given);
    const bool unplug = cut == QLatin1String("unplug");
    const bool frozen = cut.startsWith(QLatin1String("frozen"));
    const bool stop = cut.endsWith(QLatin1String("stop"));
    BackupFile file;
    QVERIFY(file.ok());
    SimulatedCtl ctl(
        *sim::Installation::parse(QStringLiteral("gear 0\nunaddressed type=8 id=77\n")));
    const auto reached = [&] {
        const QVector<sim::BusRecord> &bus = ctl.bridge().bus;
        const auto programmed = std::find_if(bus.begin(), bus.end(), [](const sim::BusRecord &r) {
            return r.first == ProgramShortAddress;
        });
        if (phase == QLatin1String("search"))
            return framesWith(ctl, 0xA9) >= 5; // a few COMPAREs
        if (programmed == bus.end())
            return false;
        const quint8 four = quint8((4 << 1) | 1);
        const auto toFour = [&](auto test) {
            return std::count_if(programmed, bus.end(), [&](const sim::BusRecord &r) {
                return r.first == four && test(int(r.second));
            });
        };
        if (phase == QLatin1String("verified"))
            return framesWith(ctl, 0xB9) > 0; // VERIFY SHORT ADDRESS
        if (phase == QLatin1String("upload"))
            return toFour([](int c) { return c >= 0x2A && c <= 0x2F; }) >= 3; // a few stores
        return toFour([](int c) { return c == 0xC0; }) >= 1; // QUERY GROUPS 0-7: read back
    };
    qsizetype framesAtCut = -1;
    qint64 cutAtMs = -1;
    ctl.stopRequested = [&framesAtCut, stop] { return stop && framesAtCut >= 0; };
    ctl.onEvents = [&] {
        if (framesAtCut >= 0 || !reached())
            return;
        framesAtCut = ctl.bridge().frames.size();
        cutAtMs = ctl.clock.ms();
        if (unplug)
            ctl.unplugAfterFrames(0);
        if (frozen)
            ctl.bridge().setFaults({.silent = true});
    };
    const CtlRun run = ctl.run({QStringLiteral("replace"), QStringLiteral("4"), file.path()});
    QVERIFY(framesAtCut > 0);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(!run.out.contains(QLatin1String("replaced")), qPrintable(run.out));
    // Between two frames: the one under way, perhaps, and the search's TERMINATE. A frozen
    // bridge costs the frames written without an answer up to the first question.
    if (!frozen)
        QVERIFY2(ctl.bridge().frames.size() <= framesAtCut + 2, qPrintable(run.err));
    // On the fake clock: one question's retries on a dead line at most (the first finds the
    // bridge silent), not a half minute of them.
    QVERIFY2(ctl.clock.ms() - cutAtMs < 20000,
             qPrintable(QString::number(ctl.clock.ms() - cutAtMs)));
    if (!unplug && !frozen)
        QCOMPARE(lastSearchCommand(ctl), Terminate);

    if (given.isEmpty()) {
        QCOMPARE(framesWith(ctl, ProgramShortAddress), 0);
        QVERIFY(!gearAt(ctl, 4));
        if (!unplug)
            QCOMPARE(run.err, QStringLiteral("lumenorctl: replace: replacing short address 4 "
                                             "ended early (stopped) before the address was "
                                             "given; nothing changed\n"));
        return;
    }
    QVERIFY(gearAt(ctl, 4));
    const QString how = unplug ? QStringLiteral("the port cannot be opened")
                        : stop ? QStringLiteral("stopped")
                               : QStringLiteral("no reply from the bridge");
    const QString summary = QStringLiteral("lumenorctl: replace: replacing short address 4 ended "
                                           "early (%1): short address 4 was given to ballast 0x")
                                .arg(how);
    QVERIFY2(run.err.contains(summary), qPrintable(run.err));
    QVERIFY2(run.err.contains(given), qPrintable(run.err));
    QVERIFY2(run.err.endsWith(QStringLiteral("lumenorctl: to finish: lumenorctl restore %1 "
                                             "--address 4 (short address 4 now answers, so "
                                             "replace would refuse it)\n")
                                  .arg(file.path())),
             qPrintable(run.err));
    // Nothing claims a difference: what was not read back was not compared.
    QVERIFY2(!run.out.contains(QLatin1String("file ")), qPrintable(run.out));
}

QTEST_GUILESS_MAIN(TestCtlReplace)
#include "tst_ctl_replace.moc"
