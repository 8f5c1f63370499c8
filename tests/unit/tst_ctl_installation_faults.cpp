// lumenorctl's backup, verify and restore against a faulty bridge, in-process on the simulated
// bridge and the fake clock: on a noisy bus (stray
// markers, the data byte in a write of its own, late answers) a backup writes the gear's true
// values or nothing at all, and a verify finds the gear as it is or reports what it could not
// read, never a difference that is not there. With the adapter pulled in the middle, backup
// and restore end within moments with exit 1, name the device and say which ballasts were
// done; plugged back in under the same name, the next run works. Stopped (a signal), they end
// between two frames and say how far they got.

#include "faultybus.h"
#include "installation/installationfile.h"
#include "simulatedctl.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenor;
using namespace lumenor::fakes;

namespace {

const QVector<int> Addresses{0, 5, 17, 63};

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

int minLevel(SimulatedCtl &ctl, int shortAddress)
{
    for (const sim::GearState &g : ctl.bridge().allGear())
        if (g.shortAddress == shortAddress)
            return g.minLevel;
    return -1;
}

// "done: 0, 5; not reached: 17, 63" from what lumenorctl printed, as two lists.
bool doneAndNotReached(const QString &err, const QString &command, QVector<int> *done,
                       QVector<int> *notReached)
{
    const QRegularExpression line(
        QStringLiteral("lumenorctl: %1 ended early \\(the port cannot be opened\\): done: "
                       "([0-9, ]+|none); not reached: ([0-9, ]+|none)\n")
            .arg(command));
    const QRegularExpressionMatch m = line.match(err);
    if (!m.hasMatch())
        return false;
    const auto numbers = [](const QString &text) {
        QVector<int> list;
        if (text != QLatin1String("none"))
            for (const QString &n : text.split(QStringLiteral(", ")))
                list << n.toInt();
        return list;
    };
    *done = numbers(m.captured(1));
    *notReached = numbers(m.captured(2));
    return true;
}

} // namespace

class TestCtlInstallationFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void noisyBackup_data();
    void noisyBackup();
    void noisyVerify_data();
    void noisyVerify();
    void backupWithTheAdapterPulled();
    void restoreWithTheAdapterPulled();
    void stopEndsBetweenTwoFrames_data();
    void stopEndsBetweenTwoFrames();

private:
    QTemporaryDir m_dir;
    QString m_truthPath;        // a backup on the clean bus
    inst::Installation m_truth; // what it holds
};

void TestCtlInstallationFaults::initTestCase()
{
    // As in the program: the failure is reported once, by the run.
    QLoggingCategory::setFilterRules(QStringLiteral("lumenor.port.warning=false"));
    SimulatedCtl ctl(fourDifferingGear(FourGear::AsInAFile));
    m_truthPath = m_dir.filePath(QStringLiteral("truth.json"));
    const CtlRun clean = ctl.run({"backup", m_truthPath});
    QVERIFY2(clean.exitCode == 0, qPrintable(clean.err));
    const inst::ReadResult truth = inst::readInstallationFile(m_truthPath);
    QVERIFY2(truth.ok(), qPrintable(truth.error));
    QCOMPARE(truth.installation.gear.size(), Addresses.size());
    m_truth = truth.installation;
}

void TestCtlInstallationFaults::noisyBackup_data()
{
    // The noise falls on different frames on each seed.
    noisyBridgeRows(0.5, 4000);
}

void TestCtlInstallationFaults::noisyBackup()
{
    QFETCH(sim::BridgeFaults, faults);
    QFETCH(int, lateMs);
    QFETCH(quint32, seed);
    SimulatedCtl ctl(fourDifferingGear(FourGear::AsInAFile), seed);
    const QString path = m_dir.filePath(QStringLiteral("noisy.json"));
    const QByteArray earlier("an earlier file\n");
    {
        write(path, earlier);
        const CtlRun r = ctl.runWithLateSpell(faults, {"backup", path}, lateMs);
        if (r.exitCode == 0) {
            // Written: every value the gear's own.
            const inst::ReadResult read = inst::readInstallationFile(path);
            QVERIFY2(read.ok(), qPrintable(read.error));
            QCOMPARE(read.installation.gear, m_truth.gear);
            return;
        }
        // Not written: said so, and the earlier file is as it was.
        QVERIFY2(r.exitCode == 1, qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("nothing written to %1").arg(path)),
                 qPrintable(r.err));
        QCOMPARE(contents(path), earlier);
    }
}

void TestCtlInstallationFaults::noisyVerify_data()
{
    noisyBackup_data();
}

void TestCtlInstallationFaults::noisyVerify()
{
    QFETCH(sim::BridgeFaults, faults);
    QFETCH(int, lateMs);
    QFETCH(quint32, seed);
    SimulatedCtl ctl(fourDifferingGear(FourGear::AsInAFile), seed);
    {
        const CtlRun r = ctl.runWithLateSpell(faults, {"verify", m_truthPath}, lateMs);
        if (r.exitCode == 0) {
            QCOMPARE(r.out, QStringLiteral("4 ballasts verified\n"));
            return;
        }
        QVERIFY2(r.exitCode == 1, qPrintable(r.out + r.err));
        // The gear is as the file says: each line must be a value it could not read.
        for (const QString &line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!line.startsWith(QLatin1String("address ")))
                continue;
            QVERIFY2(line.contains(QLatin1String("no answer")) ||
                         line.contains(QLatin1String("invalid")),
                     qPrintable(line));
        }
    }
}

void TestCtlInstallationFaults::backupWithTheAdapterPulled()
{
    SimulatedCtl ctl(fourDifferingGear(FourGear::AsInAFile));
    const QString path = m_dir.filePath(QStringLiteral("pulled.json"));
    const QByteArray earlier("an earlier file\n");
    write(path, earlier);

    // The scan takes some 90 frames; the plug goes while the ballasts are read.
    ctl.unplugAfterFrames(140);
    const CtlRun r = ctl.run({"backup", path});
    QVERIFY(ctl.isUnplugged());
    const qint64 afterUnplug = ctl.clock.ms() - ctl.unpluggedAtMs();
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(ctl.device()), qPrintable(r.err));
    QVERIFY2(afterUnplug >= 0 && afterUnplug < 5000, qPrintable(QString::number(afterUnplug)));
    QVector<int> done, notReached;
    QVERIFY2(doneAndNotReached(r.err, QStringLiteral("backup"), &done, &notReached),
             qPrintable(r.err));
    QVERIFY2(!notReached.isEmpty(), qPrintable(r.err));
    QCOMPARE(done + notReached, Addresses);
    QVERIFY2(r.err.contains(QStringLiteral("nothing written to %1").arg(path)), qPrintable(r.err));
    QCOMPARE(contents(path), earlier);

    // Plugged back in under the same name: the next backup writes the file.
    ctl.plugIn();
    const CtlRun again = ctl.run({"backup", path});
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    QVERIFY(inst::readInstallationFile(path).ok());
}

void TestCtlInstallationFaults::restoreWithTheAdapterPulled()
{
    SimulatedCtl ctl(fourDifferingGear(FourGear::AsInAFile));
    const QString path = m_dir.filePath(QStringLiteral("restore.json"));
    QCOMPARE(ctl.run({"backup", path}).exitCode, 0);
    // A file that differs from the gear, so the gear shows which ballasts were restored.
    QJsonObject top = QJsonDocument::fromJson(contents(path)).object();
    QJsonArray gear = top.value(QLatin1String("gear")).toArray();
    for (qsizetype i = 0; i < gear.size(); ++i) {
        QJsonObject g = gear.at(i).toObject();
        g.insert(QStringLiteral("min_level"), 100);
        gear.replace(i, g);
    }
    top.insert(QStringLiteral("gear"), gear);
    write(path, QJsonDocument(top).toJson());

    // A ballast's restore is some 90 frames: the plug goes during the second.
    ctl.unplugAfterFrames(130);
    const CtlRun r = ctl.run({"restore", path});
    QVERIFY(ctl.isUnplugged());
    const qint64 afterUnplug = ctl.clock.ms() - ctl.unpluggedAtMs();
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(ctl.device()), qPrintable(r.err));
    QVERIFY2(afterUnplug >= 0 && afterUnplug < 5000, qPrintable(QString::number(afterUnplug)));
    QVector<int> done, notReached;
    QVERIFY2(doneAndNotReached(r.err, QStringLiteral("restore"), &done, &notReached),
             qPrintable(r.err));
    QVERIFY2(!done.isEmpty() && !notReached.isEmpty(), qPrintable(r.err));
    QCOMPARE(done + notReached, Addresses);
    // What it says was done was done; what it did not reach it did not touch.
    for (int a : done)
        QCOMPARE(minLevel(ctl, a), 100);
    for (int a : notReached.mid(1))
        QVERIFY(minLevel(ctl, a) != 100);

    // Plugged back in under the same name: the next restore works from the start.
    ctl.plugIn();
    const CtlRun again = ctl.run({"restore", path});
    QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
    QCOMPARE(again.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).last(),
             QStringLiteral("4 ballasts restored and verified"));
}

void TestCtlInstallationFaults::stopEndsBetweenTwoFrames_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QVector<int>>("after"); // frames to these short addresses came, in order
    QTest::addColumn<int>("frames");         // and this many frames more when the stop comes
    QTest::addColumn<QString>("err");
    const QString early = QStringLiteral("done: 0; not reached: 5, 17, 63\n");
    const QString stopped = QStringLiteral("ended early (stopped)");
    // A backup's scan asks 0 to 63, then the ballasts are read in the same order.
    QTest::newRow("backup, during the scan")
        << "backup" << QVector<int>{} << 40
        << "lumenorctl: backup " + stopped + "\nlumenorctl: nothing written to %1\n";
    QTest::newRow("backup, reading the second ballast")
        << "backup" << QVector<int>{63, 0, 5} << 5
        << "lumenorctl: backup " + stopped + ": " + early + "lumenorctl: nothing written to %1\n";
    QTest::newRow("restore, writing the second ballast")
        << "restore" << QVector<int>{0, 5} << 10
        << "lumenorctl: restore " + stopped + ": " + early +
               "lumenorctl: address 5: written Power On Level, Failure Level, Min Level, Max "
               "Level, Fade Rate, Fade Time; not written: Scene 1-16, Group 1-16\n";
    QTest::newRow("verify, reading the second ballast")
        << "verify" << QVector<int>{0, 5} << 5 << "lumenorctl: verify " + stopped + ": " + early;
}

void TestCtlInstallationFaults::stopEndsBetweenTwoFrames()
{
    QFETCH(QString, command);
    QFETCH(QVector<int>, after);
    QFETCH(int, frames);
    QFETCH(QString, err);
    SimulatedCtl ctl(fourDifferingGear(FourGear::AsInAFile));
    const QString path = m_dir.filePath(QStringLiteral("stopped.json"));
    const QByteArray earlier = contents(m_truthPath);
    write(path, earlier);
    // Where the frames to `after` have come, in order: the count of frames up to the last.
    const auto sequenceEnd = [&ctl, &after]() -> qsizetype {
        const QVector<sim::FrameRecord> &sent = ctl.bridge().frames;
        qsizetype k = 0;
        for (qsizetype i = 0; i < sent.size() && k < after.size(); ++i)
            if (sent[i].bytes.size() == 3 && quint8(sent[i].bytes[1]) == ((after[k] << 1) | 1))
                if (++k == after.size())
                    return i + 1;
        return after.isEmpty() ? 0 : -1;
    };
    qsizetype framesAtStop = -1;
    ctl.stopRequested = [&framesAtStop] { return framesAtStop >= 0; };
    ctl.onEvents = [&] {
        const qsizetype from = framesAtStop < 0 ? sequenceEnd() : -1;
        if (from >= 0 && ctl.bridge().frames.size() >= from + frames)
            framesAtStop = ctl.bridge().frames.size();
    };
    const CtlRun r = ctl.run({command, path});
    QVERIFY(framesAtStop > 0);
    // The frame under way, if any, ends; no other goes out.
    QVERIFY(ctl.bridge().frames.size() <= framesAtStop + 1);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, err.arg(path));
    QVERIFY2(!r.out.contains(QLatin1String("restored")) &&
                 !r.out.contains(QLatin1String("verified")),
             qPrintable(r.out));
    // A backup stopped writes nothing.
    QCOMPARE(contents(path), earlier);
}

QTEST_GUILESS_MAIN(TestCtlInstallationFaults)
#include "tst_ctl_installation_faults.moc"
