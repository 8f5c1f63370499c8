// The installation run as an operation of the main loop, on fakes: where it comes in the
// dispatch order, what it logs and shows, how Cancel stops it between ballasts and the end
// of the program between two frames.

#include "tst_logic_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace lumenor;
using namespace lumenor::testing;

namespace {

// Every query answered 0: a ballast with every level 0, no scene level but 0, no group.
inst::GearRecord zeroGear(int address)
{
    inst::GearRecord g;
    g.address = address;
    return g;
}

InstallationTask verifyTask()
{
    InstallationTask task;
    task.kind = InstallationTask::Kind::Verify;
    task.path = QStringLiteral("/site/floor3.json");
    task.file.gear = {zeroGear(17), zeroGear(5)};
    return task;
}

struct FakeView : InstallationView
{
    void installationStarted(const InstallationTask &) override { ++started; }
    void installationProgress(const JobProgress &p) override { addresses << p.address; }
    void installationFinished(const InstallationTask &, const inst::RunResult &r) override
    {
        results << r;
    }

    int started = 0;
    QList<int> addresses;
    QList<inst::RunResult> results;
};

void answerEverything(Rig &rig)
{
    for (int command = 144; command <= 255; ++command)
        rig.queryAnswers[command] = queryAnswer(0);
    rig.queryAnswers[dali::QueryControlGear.number] = queryAnswer(dali::Yes);
}

int commandByte(int address)
{
    return dali::Address(dali::ShortAddress{address}).commandByte();
}

// A restore's presence question is QUERY CONTROL GEAR, a verify's QUERY DEVICE TYPE (the first
// value it compares).
int presenceQueries(const Rig &rig, int address)
{
    int n = 0;
    for (const dali::CommandId question : {dali::QueryControlGear, dali::QueryDeviceType})
        n += int(rig.port.frames.count(
            frame(18, dali::Address(dali::ShortAddress{address}).commandByte(), question.number)));
    return n;
}

} // namespace

class TestInstallationRun : public QObject
{
    Q_OBJECT
private slots:
    void servedAfterTheOtherRequests();
    void cancelTakesEffectBeforeTheNextFrame();
    void quitStopsBetweenFramesAndLogs_data();
    void quitStopsBetweenFramesAndLogs();
    void quitDuringTheLastReadSavesNothing();
    void saveThatCannotBeWritten();
};

void TestInstallationRun::servedAfterTheOtherRequests()
{
    Rig rig;
    answerEverything(rig);
    FakeView view;
    rig.cp.setInstallationView(&view);
    rig.cp.requestInstallation(verifyTask());
    rig.cp.requestGotoScene(2);
    QCOMPARE(rig.cp.RequestWord(), quint16(ReqJob | ReqGotoScene));

    rig.cp.tick();
    QCOMPARE(rig.port.frames, Frames{frame(16, 0x01, 18)});
    QCOMPARE(view.started, 0);
    rig.port.frames.clear();
    rig.timer.history.clear();
    const QString startedAt = rig.clock.timeOfDayText();
    rig.cp.tick();
    QCOMPARE(rig.cp.RequestWord(), quint16(0));
    QCOMPARE(rig.timer.history, (QList<bool>{false, true}));
    // In address order, each asked whether it is there by the first of the 25 queries of what
    // the file keeps, QUERY DEVICE TYPE.
    QCOMPARE(rig.port.frames.first(), frame(18, dali::Address(dali::ShortAddress{5}).commandByte(),
                                            dali::QueryDeviceType.number));
    QCOMPARE(rig.port.frames.size(), 2 * 25);
    QCOMPARE(view.addresses, (QList<int>{5, 17}));
    QCOMPARE(view.results.size(), 1);
    QCOMPARE(view.results.first().outcome, inst::RunResult::Outcome::Done);
    QCOMPARE(rig.log.lines.size(), 3); // the scene's line first
    QCOMPARE(rig.log.lines[1],
             startedAt + "  Verifying installation against /site/floor3.json ...");
    QCOMPARE(
        rig.log.lines[2],
        rig.stamped("  Installation verified against floor3.json: 2 ballasts, no differences."));

    // Nothing pending: the next tick is an idle one again, and serves no installation twice.
    rig.port.frames.clear();
    rig.cp.tick();
    QCOMPARE(presenceQueries(rig, 5), 0);
}

void TestInstallationRun::cancelTakesEffectBeforeTheNextFrame()
{
    Rig rig;
    answerEverything(rig);
    FakeView view;
    rig.cp.setInstallationView(&view);
    rig.cp.requestInstallation(verifyTask());
    // Cancel clicked while the first ballast is being read.
    rig.pump.onEvents = [&] {
        if (rig.port.frames.size() == 3)
            rig.cp.stopInstallation();
    };
    rig.cp.tick();
    // Not a frame more: the ballast under way is among those not reached.
    QCOMPARE(rig.port.frames.size(), 3);
    QCOMPARE(presenceQueries(rig, 5), 1);
    QCOMPARE(presenceQueries(rig, 17), 0);
    QCOMPARE(view.results.size(), 1);
    QCOMPARE(view.results.first().end.how, RunEnd::How::Stopped);
    QCOMPARE(rig.log.lines.last(),
             rig.stamped("  Verify against floor3.json ended early (stopped): done: none; not "
                         "reached: 5, 17."));
}

void TestInstallationRun::quitStopsBetweenFramesAndLogs_data()
{
    QTest::addColumn<int>("framesInto17"); // frames of ballast 17 sent when Quit comes
    QTest::addColumn<bool>("readingBack"); // the last of them a query of the read-back
    QTest::addColumn<QString>("underWay"); // what the log says of ballast 17
    // Its presence query, then the upload (DTR and store per setting, one frame per group),
    // then the read-back's 23 queries: 10 frames in is the upload, 5 before the end the
    // read-back.
    // Cut off in the upload, a restore says what of the ballast it wrote.
    QTest::newRow("during the upload")
        << 10 << false
        << " Address 17: written Power On Level, Failure Level, Min Level, Max Level, Fade Rate, "
           "Fade Time, Scene 1-3; not written: Scene 4-16, Group 1-16.";
    QTest::newRow("during the read-back") << -5 << true << "";
}

void TestInstallationRun::quitStopsBetweenFramesAndLogs()
{
    QFETCH(int, framesInto17);
    QFETCH(bool, readingBack);
    QFETCH(QString, underWay);
    Rig rig;
    answerEverything(rig);
    FakeView view;
    rig.cp.setInstallationView(&view);
    InstallationTask task = verifyTask();
    task.kind = InstallationTask::Kind::Restore;
    rig.cp.requestInstallation(task);
    // The window is closed while ballast 17, the second, is half written or half read back.
    const QByteArray presence17 = frame(18, commandByte(17), dali::QueryControlGear.number);
    qsizetype total = 0;
    {
        Rig whole;
        answerEverything(whole);
        whole.cp.requestInstallation(task);
        whole.cp.tick();
        total = whole.port.frames.size();
    }
    qsizetype framesAtQuit = -1;
    rig.pump.onEvents = [&] {
        const qsizetype start = rig.port.frames.indexOf(presence17);
        const qsizetype at = framesInto17 > 0 ? start + framesInto17 : total + framesInto17;
        if (framesAtQuit < 0 && start >= 0 && rig.port.frames.size() == at) {
            framesAtQuit = rig.port.frames.size();
            rig.cp.shutDown();
        }
    };
    rig.cp.tick();
    QVERIFY(framesAtQuit > 0);
    // Not a frame more, and no half of one.
    QCOMPARE(rig.port.frames.size(), framesAtQuit);
    QCOMPARE(rig.port.written.size() % 3, 0);
    QCOMPARE(quint8(rig.port.frames.last()[0]) == bridgecommand::Query, readingBack);
    // One line says how far it got, before the window goes; the window shows nothing more.
    QCOMPARE(rig.log.lines.size(), 2);
    QCOMPARE(rig.log.lines.last(),
             rig.stamped("  Restore from floor3.json ended early (stopped): done: 5; not reached: "
                         "17.") +
                 underWay);
    QCOMPARE(view.results.size(), 0);
    QVERIFY(!rig.timer.enabled);
}

void TestInstallationRun::quitDuringTheLastReadSavesNothing()
{
    QTemporaryDir dir;
    InstallationTask task;
    task.kind = InstallationTask::Kind::Save;
    task.path = dir.filePath(QStringLiteral("floor3.json"));
    // Ballasts at 5 and 17 only, every value 0.
    const auto bus = [](Rig &rig) {
        answerEverything(rig);
        rig.port.respond = [&rig](const QByteArray &f) -> QList<Delivery> {
            if (quint8(f[0]) != bridgecommand::Query)
                return {};
            const bool here = quint8(f[1]) == commandByte(5) || quint8(f[1]) == commandByte(17);
            if (quint8(f[2]) == dali::QueryControlGear.number ||
                quint8(f[2]) == dali::QueryDeviceType.number)
                return here ? queryAnswer(quint8(f[2]) == dali::QueryControlGear.number ? dali::Yes
                                                                                        : 0)
                            : queryNoAnswer();
            return here ? rig.queryAnswers[quint8(f[2])] : QList<Delivery>{};
        };
    };
    qsizetype total = 0;
    {
        Rig whole;
        bus(whole);
        whole.cp.requestInstallation(task);
        whole.cp.tick();
        QVERIFY(QFile::remove(task.path));
        total = whole.port.frames.size();
    }

    Rig rig;
    bus(rig);
    rig.cp.requestInstallation(task);
    // Closed with ballast 17, the last, a few queries short of read.
    rig.pump.onEvents = [&] {
        if (rig.port.frames.size() == total - 5)
            rig.cp.shutDown();
    };
    rig.cp.tick();
    QCOMPARE(rig.port.frames.size(), total - 5);
    // Nothing at all: no temporary file left beside it either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(rig.log.lines.last(),
             rig.stamped("  Installation not saved: the backup ended early (stopped): done: 5; "
                         "not reached: 17."));
}

void TestInstallationRun::saveThatCannotBeWritten()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("floor3.json");
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier backup\n");
    }

    Rig rig;
    answerEverything(rig);
    FakeView view;
    rig.cp.setInstallationView(&view);
    InstallationTask save;
    save.kind = InstallationTask::Kind::Save;

    // A place that takes no file: said before the first frame.
    save.path = QStringLiteral("/proc/floor3.json");
    rig.cp.requestInstallation(save);
    rig.cp.tick();
    QCOMPARE(rig.port.frames, Frames{});
    QCOMPARE(view.results.size(), 1);
    QCOMPARE(view.results.first().outcome, inst::RunResult::Outcome::Unwritable);
    QVERIFY2(rig.log.lines.last().startsWith(
                 rig.stamped("  Installation not saved: floor3.json cannot be written (")),
             qPrintable(rig.log.lines.last()));

    // A disk with room for part of the file only: the run reads the bus, then says so, and
    // the earlier file stays as it was.
    save.path = path;
    rig.cp.requestInstallation(save);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 100;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    rig.cp.tick();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    QCOMPARE(view.results.size(), 2);
    QCOMPARE(view.results.last().outcome, inst::RunResult::Outcome::FileError);
    QCOMPARE(rig.log.lines.last(),
             rig.stamped(QStringLiteral("  Installation not saved: floor3.json cannot be written "
                                        "(%1).")
                             .arg(qt_error_string(EFBIG))));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("the earlier backup\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"floor3.json"});
}

QTEST_MAIN(TestInstallationRun)
#include "tst_logic_installationrun.moc"
