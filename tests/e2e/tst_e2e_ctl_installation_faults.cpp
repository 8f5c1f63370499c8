// lumenorctl's backup, verify and restore against a faulty bridge: on a noisy bus (stray
// markers, the data byte in a write of its own, late answers) a backup writes the gear's true
// values or nothing at all, and a verify finds the gear as it is or reports what it could not
// read, never a difference that is not there. With the adapter pulled in the middle, backup
// and restore end within moments with exit 1, name the device and say which ballasts were
// done; plugged back in under the same name, the next run works.

#include "ctl_fixture.h"
#include "installation/installationfile.h"
#include "sim/simulator.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <thread>

using namespace lumenor;
using namespace lumenor::e2e;

namespace {

const QVector<int> Addresses{0, 5, 17, 63};

// Gear at 0, 5, 17 and 63 with settings, scenes and groups that differ from one another.
sim::Installation installation()
{
    sim::Installation inst;
    for (int a : Addresses) {
        sim::GearConfig g;
        g.shortAddress = a;
        g.deviceType = a == 5 ? 6 : 0;
        g.physicalMin = 20 + a;
        g.groups = quint16(1u << (a % 16)) | quint16(1u << 15);
        g.initialLevel = a == 17 ? 0 : 100 + a;
        for (int k = 0; k < 16; ++k)
            g.scenes[std::size_t(k)] = k % 3 == 0 ? sim::Mask : (k * 13 + a) % 250;
        inst.gear << g;
    }
    return inst;
}

std::unique_ptr<sim::Simulator> plugIn(const QString &link)
{
    sim::Options options;
    options.linkPath = link;
    auto simulator = std::make_unique<sim::Simulator>(installation(), options);
    if (!simulator->start())
        qFatal("simulator did not start");
    return simulator;
}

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

using Faults = std::function<void(sim::Simulator &)>;

// Every answer late for the first lateMs of the run (none when 0), timely afterwards.
Run ctlWithLateSpell(sim::Simulator &simulator, const QStringList &arguments, int lateMs)
{
    if (lateMs <= 0)
        return ctl(simulator.slavePath(), arguments, 300000);
    simulator.setLateAnswers(true);
    std::thread timely([&simulator, lateMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
        simulator.setLateAnswers(false);
    });
    const Run r = ctl(simulator.slavePath(), arguments, 300000);
    timely.join();
    return r;
}

// "done: 0, 5; not reached: 17, 63" from what lumenorctl printed, as two lists.
bool doneAndNotReached(const QString &err, const QString &command, QVector<int> *done,
                       QVector<int> *notReached)
{
    const QRegularExpression line(
        QStringLiteral("lumenorctl: %1 ended early: done: ([0-9, ]+|none); not reached: "
                       "([0-9, ]+|none)\n")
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

Q_DECLARE_METATYPE(Faults)

class TestCtlInstallationFaultsE2E : public QObject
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

private:
    QTemporaryDir m_dir;
    QString m_truthPath;        // a backup on the clean bus
    inst::Installation m_truth; // what it holds
};

void TestCtlInstallationFaultsE2E::initTestCase()
{
    sim::Simulator simulator(installation());
    QVERIFY(simulator.start());
    m_truthPath = m_dir.filePath(QStringLiteral("truth.json"));
    const Run clean = ctl(simulator.slavePath(), {"backup", m_truthPath});
    QVERIFY2(clean.exitCode == 0, qPrintable(clean.err));
    const inst::ReadResult truth = inst::readInstallationFile(m_truthPath);
    QVERIFY2(truth.ok(), qPrintable(truth.error));
    QCOMPARE(truth.installation.gear.size(), Addresses.size());
    m_truth = truth.installation;
}

void TestCtlInstallationFaultsE2E::noisyBackup_data()
{
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<int>("lateMs");
    const Faults none = [](sim::Simulator &) {};
    QTest::newRow("stray markers 0.3")
        << Faults([](sim::Simulator &s) { s.setInvalidMarkerProbability(0.3); }) << 0;
    QTest::newRow("split writes") << Faults([](sim::Simulator &s) { s.setMarkerGapMs(30); }) << 0;
    QTest::newRow("stray markers 0.5 and split writes") << Faults([](sim::Simulator &s) {
        s.setInvalidMarkerProbability(0.5);
        s.setMarkerGapMs(30);
    }) << 0;
    QTest::newRow("late answers, then timely") << none << 4000;
}

void TestCtlInstallationFaultsE2E::noisyBackup()
{
    QFETCH(Faults, faults);
    QFETCH(int, lateMs);
    sim::Simulator simulator(installation());
    QVERIFY(simulator.start());
    faults(simulator);
    const QString path = m_dir.filePath(QStringLiteral("noisy.json"));
    const QByteArray earlier("an earlier file\n");
    {
        write(path, earlier);
        const Run r = ctlWithLateSpell(simulator, {"backup", path}, lateMs);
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
        qInfo("reported %s", qPrintable(r.err.trimmed()));
    }
}

void TestCtlInstallationFaultsE2E::noisyVerify_data()
{
    noisyBackup_data();
}

void TestCtlInstallationFaultsE2E::noisyVerify()
{
    QFETCH(Faults, faults);
    QFETCH(int, lateMs);
    sim::Simulator simulator(installation());
    QVERIFY(simulator.start());
    faults(simulator);
    {
        const Run r = ctlWithLateSpell(simulator, {"verify", m_truthPath}, lateMs);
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
        qInfo("reported %s", qPrintable(r.out.trimmed()));
    }
}

void TestCtlInstallationFaultsE2E::backupWithTheAdapterPulled()
{
    const QString link = m_dir.filePath(
        QStringLiteral("ttyLumenorBackup%1").arg(QCoreApplication::applicationPid()));
    auto simulator = plugIn(link);
    const QString path = m_dir.filePath(QStringLiteral("pulled.json"));
    const QByteArray earlier("an earlier file\n");
    write(path, earlier);

    // The scan takes some 90 frames; the plug goes while the ballasts are read.
    simulator->unplugAfterFrames(140);
    qint64 afterUnplug = -1;
    const Run r = ctlUntilUnplugged(*simulator, link, {"backup", path}, &afterUnplug);
    QVERIFY(simulator->isUnplugged());
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(link), qPrintable(r.err));
    QVERIFY2(afterUnplug >= 0 && afterUnplug < 5000, qPrintable(QString::number(afterUnplug)));
    QVector<int> done, notReached;
    QVERIFY2(doneAndNotReached(r.err, QStringLiteral("backup"), &done, &notReached),
             qPrintable(r.err));
    QVERIFY2(!notReached.isEmpty(), qPrintable(r.err));
    QCOMPARE(done + notReached, Addresses);
    QVERIFY2(r.err.contains(QStringLiteral("nothing written to %1").arg(path)), qPrintable(r.err));
    QCOMPARE(contents(path), earlier);
    qInfo("backup ended %lld ms after the plug went: %s", afterUnplug, qPrintable(r.err));

    // Plugged back in under the same name: the next backup writes the file.
    simulator.reset();
    simulator = plugIn(link);
    const Run again = ctl(link, {"backup", path});
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    QVERIFY(inst::readInstallationFile(path).ok());
}

void TestCtlInstallationFaultsE2E::restoreWithTheAdapterPulled()
{
    const QString link = m_dir.filePath(
        QStringLiteral("ttyLumenorRestore%1").arg(QCoreApplication::applicationPid()));
    auto simulator = plugIn(link);
    const QString path = m_dir.filePath(QStringLiteral("restore.json"));
    QCOMPARE(ctl(link, {"backup", path}).exitCode, 0);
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
    simulator->clearRecords();
    simulator->unplugAfterFrames(130);
    qint64 afterUnplug = -1;
    const Run r = ctlUntilUnplugged(*simulator, link, {"restore", path}, &afterUnplug);
    QVERIFY(simulator->isUnplugged());
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(link), qPrintable(r.err));
    QVERIFY2(afterUnplug >= 0 && afterUnplug < 5000, qPrintable(QString::number(afterUnplug)));
    QVector<int> done, notReached;
    QVERIFY2(doneAndNotReached(r.err, QStringLiteral("restore"), &done, &notReached),
             qPrintable(r.err));
    QVERIFY2(!done.isEmpty() && !notReached.isEmpty(), qPrintable(r.err));
    QCOMPARE(done + notReached, Addresses);
    // What it says was done was done; what it did not reach it did not touch.
    for (int a : done)
        QCOMPARE(simulator->gear(a)->minLevel, 100);
    for (int a : notReached.mid(1))
        QVERIFY(simulator->gear(a)->minLevel != 100);
    qInfo("restore ended %lld ms after the plug went: %s", afterUnplug, qPrintable(r.err));

    // Plugged back in under the same name: the next restore works from the start.
    simulator.reset();
    simulator = plugIn(link);
    const Run again = ctl(link, {"restore", path});
    QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
    QCOMPARE(again.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).last(),
             QStringLiteral("4 ballasts restored and verified"));
}

QTEST_GUILESS_MAIN(TestCtlInstallationFaultsE2E)
#include "tst_e2e_ctl_installation_faults.moc"
