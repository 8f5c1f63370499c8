// The programs told to end by a signal in the middle of a run, and lumenorctl beside another
// one, as real processes against the simulated bridge on a pseudo-terminal at real timing:
// a search still ends with TERMINATE, a restore stops between two frames and says how far it
// got, and a second lumenorctl finds the port of a backup busy from its first frame to its
// last.

#include "ctl_fixture.h"
#include "sim/bridge.h"
#include "sim/simulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <csignal>

using namespace lumenor;
using e2e::finish;
using e2e::Run;

namespace {

constexpr int Terminate = 0xA1;
constexpr int Compare = 0xA9;

void startCtl(QProcess &p, const sim::Simulator &simulator, const QStringList &arguments)
{
    e2e::startCtl(p, simulator.slavePath(), arguments);
}

int lastSpecial(const sim::Simulator &simulator)
{
    const QVector<sim::BusRecord> bus = simulator.bus();
    for (auto it = bus.rbegin(); it != bus.rend(); ++it)
        if (it->first >= 0xA1 && it->first <= 0xCB && (it->first & 1))
            return it->first;
    return -1;
}

qsizetype compares(const sim::Simulator &simulator)
{
    const QVector<sim::BusRecord> bus = simulator.bus();
    return std::count_if(bus.begin(), bus.end(),
                         [](const sim::BusRecord &r) { return r.first == Compare; });
}

bool isTerminate(const sim::FrameRecord &f)
{
    return f.bytes.size() == 3 && quint8(f.bytes[0]) == sim::BridgeSendOnce &&
           quint8(f.bytes[1]) == Terminate;
}

// A frame lumenorctl or the window waits on: the bridge answers it. The others they write
// without waiting, one after the other.
bool waitsForAnswer(const sim::FrameRecord &f)
{
    return f.bytes.size() == 3 &&
           (quint8(f.bytes[0]) == sim::BridgeQuery || quint8(f.bytes[0]) == sim::BridgeStatus);
}

QString frameList(const QVector<sim::FrameRecord> &frames)
{
    QStringList out;
    for (const sim::FrameRecord &f : frames)
        out << QString::fromLatin1(f.bytes.toHex(' '));
    return out.join(QStringLiteral(" | "));
}

// What is wrong with the frames the simulator recorded after the signal for a run that stops
// between two frames; empty when nothing is. The simulator's thread may not have read yet the
// frames written just before the signal: those written without waiting since the last answer,
// and the one asked then. So before the end there may be frames written without waiting and
// at most one that waits for an answer, which is the last: a run that went on would write
// after it, begin a new search step or ask the next question. A search ends with TERMINATE.
QString notStoppedBetweenTwoFrames(QVector<sim::FrameRecord> after, bool search)
{
    const QString frames = frameList(after);
    if (search) {
        if (after.isEmpty() || !isTerminate(after.last()))
            return QStringLiteral("no closing TERMINATE after the signal: %1").arg(frames);
        after.removeLast();
    }
    for (qsizetype i = 0; i < after.size(); ++i)
        if (waitsForAnswer(after[i]) && i != after.size() - 1)
            return QStringLiteral("went on after a question: %1").arg(frames);
    return {};
}

bool addressed(const sim::Simulator &simulator, int shortAddress)
{
    const QVector<sim::BusRecord> bus = simulator.bus();
    return std::any_of(bus.begin(), bus.end(), [shortAddress](const sim::BusRecord &r) {
        return r.first == quint8((shortAddress << 1) | 1);
    });
}

sim::Installation unaddressed()
{
    return *sim::Installation::parse(
        QStringLiteral("unaddressed\nunaddressed\nunaddressed\nunaddressed\n"));
}

// The four ballasts of the simulator (short addresses 0-3) as a file to restore.
QByteArray installationFile()
{
    QJsonArray gear;
    for (int address = 0; address < 4; ++address) {
        QJsonArray scenes;
        for (int k = 0; k < 16; ++k)
            scenes.append(k == 0 ? QJsonValue(200) : QJsonValue::Null);
        gear.append(QJsonObject{{"address", address},
                                {"device_type", address == 2 ? 6 : 0},
                                {"physical_minimum", address == 2 ? 1 : 85},
                                {"max_level", 254},
                                {"min_level", 100},
                                {"power_on_level", 254},
                                {"system_failure_level", 254},
                                {"fade_time", 3},
                                {"fade_rate", 7},
                                {"scenes", scenes},
                                {"groups", QJsonArray{address == 2 ? 2 : 1}}});
    }
    return QJsonDocument(QJsonObject{{"format", "lumenor-installation"},
                                     {"version", 1},
                                     {"saved", "2026-01-05T10:00:00+01:00"},
                                     {"gear", gear}})
        .toJson();
}

QSet<QString> numbers(const QString &list)
{
    QSet<QString> out;
    if (list != QLatin1String("none"))
        for (const QString &n : list.split(QStringLiteral(", ")))
            out.insert(n);
    return out;
}

} // namespace

class TestSignalsE2E : public QObject
{
    Q_OBJECT
private slots:
    void ctlStopsBetweenTwoFrames_data();
    void ctlStopsBetweenTwoFrames();
    void secondSignalWithinAFrameStillTerminates_data();
    void secondSignalWithinAFrameStillTerminates();
    void windowEndsAsItsQuitDoes();
    void secondCtlFindsTheBackupsPortBusy();

private:
    QTemporaryDir m_dir;
};

void TestSignalsE2E::ctlStopsBetweenTwoFrames_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signal");
    QTest::newRow("commission, Ctrl+C") << "commission" << SIGINT;
    QTest::newRow("commission, SIGTERM") << "commission" << SIGTERM;
    QTest::newRow("commission, SIGHUP") << "commission" << SIGHUP;
    QTest::newRow("restore, SIGTERM") << "restore" << SIGTERM;
    QTest::newRow("restore, SIGHUP") << "restore" << SIGHUP;
}

void TestSignalsE2E::ctlStopsBetweenTwoFrames()
{
    QFETCH(QString, command);
    QFETCH(int, signal);
    const bool search = command == QLatin1String("commission");
    sim::Simulator simulator(search ? unaddressed() : sim::Installation::fourBallasts());
    QVERIFY(simulator.start());
    const QString file = m_dir.filePath(QStringLiteral("floor.json"));
    if (!search) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(installationFile());
    }

    QProcess p;
    startCtl(p, simulator, search ? QStringList{command} : QStringList{command, file});
    QVERIFY(p.waitForStarted());
    // In the middle: a few steps into the search, or on the second ballast of the restore.
    if (search)
        QTRY_VERIFY_WITH_TIMEOUT(compares(simulator) >= 5, 60000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(addressed(simulator, 1), 60000);
    ::kill(pid_t(p.processId()), signal);
    const qsizetype framesAtSignal = simulator.frames().size();
    const Run run = finish(p);

    QCOMPARE(run.exitCode, 1);
    // Between two frames: the one under way, perhaps, and the closing TERMINATE.
    const QVector<sim::FrameRecord> frames = simulator.frames();
    const QString wrong = notStoppedBetweenTwoFrames(frames.mid(framesAtSignal), search);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    for (const sim::FrameRecord &f : frames)
        QVERIFY(f.complete);
    if (search) {
        QVERIFY2(run.out.endsWith(QLatin1String("(stopped)\n")), qPrintable(run.out));
        QCOMPARE(lastSpecial(simulator), Terminate);
        for (const sim::GearState &g : simulator.allGear())
            QVERIFY(!g.initialised);
        return;
    }
    // Ballast 0 done or not, 1 under way, 2 and 3 never begun: every one named once.
    static const QRegularExpression early(
        QStringLiteral("^lumenorctl: restore ended early \\(stopped\\): done: ([0-9, ]+|none); "
                       "not reached: ([0-9, ]+)\n(lumenorctl: address 1: written .*; not "
                       "written: .*\n)?$"));
    const QRegularExpressionMatch m = early.match(run.err);
    QVERIFY2(m.hasMatch(), qPrintable(run.err));
    const QSet<QString> done = numbers(m.captured(1));
    const QSet<QString> notReached = numbers(m.captured(2));
    QVERIFY(notReached.contains(QStringLiteral("1")) && notReached.contains(QStringLiteral("3")));
    QVERIFY(!done.intersects(notReached));
    QCOMPARE(done + notReached, (QSet<QString>{"0", "1", "2", "3"}));
    QVERIFY2(!run.out.contains(QLatin1String("restored")), qPrintable(run.out));
}

void TestSignalsE2E::secondSignalWithinAFrameStillTerminates_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C twice") << SIGINT;
    QTest::newRow("SIGTERM twice") << SIGTERM;
}

// Two signals a few milliseconds apart, within one frame: the program ends at once, as the
// second asks (or, had it ended the run on the first already, as a stop ends it), but the gear
// do not stay in the search: the TERMINATE goes out first.
void TestSignalsE2E::secondSignalWithinAFrameStillTerminates()
{
    QFETCH(int, signal);
    sim::Simulator simulator(unaddressed());
    QVERIFY(simulator.start());
    QProcess p;
    startCtl(p, simulator, {QStringLiteral("commission")});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(compares(simulator) >= 5, 60000);
    const pid_t pid = pid_t(p.processId());
    ::kill(pid, signal);
    QThread::usleep(5000);
    ::kill(pid, signal);
    const Run run = finish(p);

    if (p.exitStatus() == QProcess::CrashExit)
        QCOMPARE(p.exitCode(), signal); // ended by the second signal
    else
        QVERIFY2(run.exitCode == 1 && run.out.endsWith(QLatin1String("(stopped)\n")),
                 qPrintable(run.out + run.err));
    QTRY_COMPARE_WITH_TIMEOUT(lastSpecial(simulator), Terminate, 5000);
    const QVector<sim::FrameRecord> frames = simulator.frames();
    QVERIFY2(!frames.isEmpty() && isTerminate(frames.last()),
             qPrintable(frameList(frames.mid(frames.size() - 5))));
    for (const sim::GearState &g : simulator.allGear())
        QVERIFY(!g.initialised);
}

void TestSignalsE2E::windowEndsAsItsQuitDoes()
{
    sim::Simulator simulator(unaddressed());
    QVERIFY(simulator.start());
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A settings folder of its own: the user's stay as they are.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    p.setProcessEnvironment(environment);
    p.start(QStringLiteral(LUMENOR_EXECUTABLE),
            {QStringLiteral("--port"), QStringLiteral("1=") + simulator.slavePath(),
             QStringLiteral("--click"), QStringLiteral("Commissioning"), QStringLiteral("--click"),
             QStringLiteral("F_Commissioning/C_AddressNew")});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(compares(simulator) >= 5, 60000);
    ::kill(pid_t(p.processId()), SIGTERM);
    const qsizetype framesAtSignal = simulator.frames().size();
    const Run run = finish(p);

    // As Quit ends it: normally, before its next frame (at most the COMPARE under way after the
    // signal, no new search step), the search closed with TERMINATE.
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(lastSpecial(simulator), Terminate);
    for (const sim::GearState &g : simulator.allGear())
        QVERIFY(!g.initialised);
    const QString wrong =
        notStoppedBetweenTwoFrames(simulator.frames().mid(framesAtSignal), /*search=*/true);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestSignalsE2E::secondCtlFindsTheBackupsPortBusy()
{
    sim::Simulator simulator(sim::Installation::fourBallasts());
    QVERIFY(simulator.start());
    const QString file = m_dir.filePath(QStringLiteral("backup.json"));
    QProcess backup;
    startCtl(backup, simulator, {QStringLiteral("backup"), file});
    QVERIFY(backup.waitForStarted());
    QVERIFY(simulator.waitForFrames(1, 30000));

    // `status` again and again while the backup runs; each run is judged only if the backup
    // sent frames before it began and after it ended, so that it fell wholly inside the run.
    struct StatusRun
    {
        Run run;
        qsizetype framesBefore;
        qsizetype framesAfter;
    };
    QList<StatusRun> runs;
    while (backup.state() != QProcess::NotRunning && runs.size() < 10) {
        const qsizetype before = simulator.frames().size();
        QProcess status;
        startCtl(status, simulator, {QStringLiteral("status")});
        const Run run = finish(status);
        runs.append({run, before, simulator.frames().size()});
        QTest::qWait(200);
    }
    const Run backedUp = finish(backup);
    QCOMPARE(backedUp.exitCode, 0);
    QCOMPARE(backedUp.out, QStringLiteral("saved 4 ballasts to %1\n").arg(file));

    const qsizetype total = simulator.frames().size();
    const QString busy =
        QStringLiteral(
            "lumenorctl: the port cannot be opened: %1: Device or resource busy - another program "
            "(the Lumenor window, another lumenorctl) is using it\n")
            .arg(simulator.slavePath());
    int judged = 0;
    for (const StatusRun &s : runs) {
        if (s.framesAfter >= total)
            continue;
        ++judged;
        QCOMPARE(s.run.exitCode, 1);
        QCOMPARE(s.run.err, busy);
        QCOMPARE(s.run.out, QString());
    }
    QVERIFY(judged > 0);
}

QTEST_GUILESS_MAIN(TestSignalsE2E)
#include "tst_e2e_signals.moc"
