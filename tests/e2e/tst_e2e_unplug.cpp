// The adapter pulled out in the middle of the window's download or bus scan, and plugged back
// in under the same name: the operation ends within moments with the failure line and its
// reason, the CPU stays idle while the adapter is gone, and the next run just works.

#include "bridge/bridgelink.h"
#include "scheduler/controlpanel.h"
#include "sim/simulator.h"
#include "ui/ballastwindows.h"
#include "ui/busscanwindow.h"
#include "ui/commissioningwindow.h"
#include "ui/indicatorlamp.h"
#include "ui/mainwindow.h"
#include "ui/progsetup.h"

#include <QAbstractButton>
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/resource.h>

using namespace lumenor;

namespace {

// How long an operation may take to give up once the adapter is pulled. Generous, so that a
// loaded machine cannot fail it; the fault it catches (waiting out every reply) takes minutes.
constexpr qint64 UnpluggedEndsWithin = 30000;

double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

sim::Installation installation()
{
    sim::Installation inst = sim::Installation::fourBallasts();
    inst.gear[1].initialLevel = 180;
    inst.gear[1].scenes[0] = 200;
    return inst;
}

std::unique_ptr<sim::Simulator> plugIn(const QString &link,
                                       const sim::Installation &gear = installation())
{
    sim::Options options;
    options.linkPath = link;
    auto simulator = std::make_unique<sim::Simulator>(gear, options);
    if (!simulator->start())
        qFatal("simulator did not start");
    return simulator;
}

} // namespace

class TestUnplugE2E : public QObject
{
    Q_OBJECT
private slots:
    void downloadWithTheAdapterPulled();
    void scanWithTheAdapterPulled();
    void commissioningWithTheAdapterPulled();

private:
    void setText(QWidget *window, const char *name, const QString &text)
    {
        auto *field = window->findChild<QLineEdit *>(QString::fromLatin1(name));
        QVERIFY(field);
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    void download(Main &main)
    {
        auto *button = main.ballastSettings().downloadButton();
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            main.control().RequestWord() == 0 && !main.control().operationRunning(), 60000);
    }
};

void TestUnplugE2E::downloadWithTheAdapterPulled()
{
    QTemporaryDir dir;
    // Qt's lock file is named after the device's base name alone: a name of its own keeps
    // this test clear of any other run on the machine.
    const QString link =
        dir.filePath(QStringLiteral("ttyLumenorTest%1").arg(QCoreApplication::applicationPid()));
    auto simulator = plugIn(link);
    PortMap ports = PortMap::fromDevices({});
    ports.setOverride(1, link);
    Main main(ports);
    QVERIFY(main.load());
    main.show();
    // Quick ticks, the status polls rare enough to stay out of the download's way.
    setText(&main.progSetup(), "T_UpdateRate", QStringLiteral("255"));
    setText(&main.progSetup(), "T_EventTimer", QStringLiteral("100"));
    QTest::mouseClick(main.progSetup().findChild<QAbstractButton *>(QStringLiteral("C_Update")),
                      Qt::LeftButton);
    setText(&main, "T_Address", QStringLiteral("1"));

    // Pulled after the eighth query of the download.
    simulator->clearRecords();
    simulator->unplugAfterFrames(8);
    const qsizetype linesBefore = main.log().count();
    const double cpu0 = cpuSeconds();
    QElapsedTimer elapsed;
    elapsed.start();
    download(main);
    const qint64 elapsedMs = elapsed.elapsed();
    QVERIFY(simulator->isUnplugged());
    // Not a speed figure: a download that went on waiting for replies from the pulled
    // adapter would take its 19 remaining queries' reply waits and hold-offs, over a minute.
    QVERIFY2(elapsedMs < UnpluggedEndsWithin, qPrintable(QString::number(elapsedMs)));
    QVERIFY2(cpuSeconds() - cpu0 < 2.0, "no storm of read errors");

    F_BallastSettings &settings = main.ballastSettings();
    const auto field = [&](int n) { return settings.field(n)->text(); };
    // The questions asked before the plug went carry the gear's answers; the rest the failure.
    QCOMPARE(field(1), QStringLiteral("180"));
    QCOMPARE(field(2), QString::number(simulator->gear(1)->powerOnLevel));
    QCOMPARE(field(10), QStringLiteral("200"));
    QCOMPARE(field(11), QStringLiteral("-4"));
    QCOMPARE(field(25), QStringLiteral("-4"));
    QCOMPARE(field(29), QStringLiteral("-4"));
    QCOMPARE(main.groups().groupBox(0)->checkState(), Qt::PartiallyChecked);

    // Each failed query: the specified line, then the device and why, with the time.
    const qsizetype added = main.log().count() - linesBefore;
    QVERIFY2(added >= 2 * 19, qPrintable(QString::number(added)));
    int failures = 0;
    for (qsizetype i = 0; i < added; ++i) {
        if (main.log().entry(i) != QLatin1String(PortFailureLine))
            continue;
        ++failures;
        QVERIFY(i > 0);
        const QString reason = main.log().entry(i - 1);
        QVERIFY2(reason.contains(QStringLiteral("  %1: ").arg(link)), qPrintable(reason));
    }
    QVERIFY2(failures >= 19, qPrintable(QString::number(failures)));
    QCOMPARE(main.lamp(Lamp::IO)->colour(), colours::LampRest);

    // While the adapter is gone the main loop goes on failing at once: no busy loop.
    const double idle0 = cpuSeconds();
    QTest::qWait(3000);
    const double idle = cpuSeconds() - idle0;
    // Well under a core even under the sanitizers; the figure itself is printed below.
    QVERIFY2(idle < 0.1, qPrintable(QString::number(idle)));
    qInfo("download ended %lld ms after it began; %.1f %% of a core while the adapter was gone",
          elapsedMs, 100.0 * idle / 3.0);

    // Plugged back in under the same name: the next download reads everything.
    simulator.reset();
    simulator = plugIn(link);
    download(main);
    QCOMPARE(field(1), QStringLiteral("180"));
    QCOMPARE(field(10), QStringLiteral("200"));
    QCOMPARE(field(29), QString::number(simulator->gear(1)->physicalMin));
    QCOMPARE(main.groups().groupBox(0)->checkState(), Qt::Checked);
}

void TestUnplugE2E::scanWithTheAdapterPulled()
{
    QTemporaryDir dir;
    const QString link =
        dir.filePath(QStringLiteral("ttyLumenorScan%1").arg(QCoreApplication::applicationPid()));
    auto simulator = plugIn(link);
    PortMap ports = PortMap::fromDevices({});
    ports.setOverride(1, link);
    Main main(ports);
    QVERIFY(main.load());
    main.show();
    setText(&main.progSetup(), "T_UpdateRate", QStringLiteral("255"));
    setText(&main.progSetup(), "T_EventTimer", QStringLiteral("100"));
    QTest::mouseClick(main.progSetup().findChild<QAbstractButton *>(QStringLiteral("C_Update")),
                      Qt::LeftButton);
    main.findChild<QAction *>(QStringLiteral("BusScan"))->trigger();
    F_BusScan &scan = main.busScan();
    auto *start = scan.findChild<QPushButton *>(QStringLiteral("C_Scan"));
    QVERIFY(start);
    qint64 elapsedMs = 0;
    const auto scanned = [&] {
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!start->isEnabled(), 5000);
        QElapsedTimer t;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 60000);
        elapsedMs = t.elapsed();
    };

    // Pulled among the detail queries of the first ballasts.
    simulator->clearRecords();
    simulator->unplugAfterFrames(12);
    const qsizetype linesBefore = main.log().count();
    scanned();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(simulator->isUnplugged());
    QVERIFY2(elapsedMs < UnpluggedEndsWithin, qPrintable(QString::number(elapsedMs)));
    QVERIFY2(scan.statusLabel()->text().startsWith(
                 QStringLiteral("The scan ended early (the port cannot be opened) after ")),
             qPrintable(scan.statusLabel()->text()));
    QVERIFY(scan.progress()->value() < 64);
    // The failure line, with the device and why just before it.
    const qsizetype added = main.log().count() - linesBefore;
    bool reported = false;
    for (qsizetype i = 1; i < added && !reported; ++i)
        reported = main.log().entry(i) == QLatin1String(PortFailureLine) &&
                   main.log().entry(i - 1).contains(QStringLiteral("  %1: ").arg(link));
    QVERIFY2(reported, qPrintable(main.log().entry(0)));
    QCOMPARE(main.lamp(Lamp::IO)->colour(), colours::LampRest);
    // A table row only for a ballast that answered before the plug went.
    for (int row = 0; row < scan.table()->rowCount(); ++row) {
        const int address = scan.table()->item(row, F_BusScan::ColAddress)->text().toInt();
        QVERIFY2(address <= 3, qPrintable(QString::number(address)));
    }

    // Plugged back in: the next scan finds every ballast.
    simulator.reset();
    simulator = plugIn(link);
    scanned();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(scan.statusLabel()->text(), QStringLiteral("4 ballasts found."));
    QCOMPARE(scan.table()->rowCount(), 4);
}

// The gear are left in the search when the TERMINATE cannot go out: it goes once the port
// works again.
void TestUnplugE2E::commissioningWithTheAdapterPulled()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(
        QStringLiteral("ttyLumenorCommission%1").arg(QCoreApplication::applicationPid()));
    const sim::Installation gear =
        *sim::Installation::parse(QStringLiteral("gear 0\nunaddressed\nunaddressed\n"));
    auto simulator = plugIn(link, gear);
    PortMap ports = PortMap::fromDevices({});
    ports.setOverride(1, link);
    Main main(ports);
    QVERIFY(main.load());
    main.show();
    setText(&main.progSetup(), "T_UpdateRate", QStringLiteral("0"));
    setText(&main.progSetup(), "T_EventTimer", QStringLiteral("100"));
    QTest::mouseClick(main.progSetup().findChild<QAbstractButton *>(QStringLiteral("C_Update")),
                      Qt::LeftButton);
    main.findChild<QAction *>(QStringLiteral("Commissioning"))->trigger();
    F_Commissioning &window = main.commissioning();
    auto *start = window.findChild<QPushButton *>(QStringLiteral("C_AddressNew"));
    QVERIFY(start);
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 10000);

    // Pulled during the search, after the presence scan.
    simulator->clearRecords();
    simulator->unplugAfterFrames(100);
    const qsizetype linesBefore = main.log().count();
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!start->isEnabled(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(simulator->isUnplugged(), 60000);
    QElapsedTimer sinceUnplug;
    sinceUnplug.start();
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 10000);
    QVERIFY2(sinceUnplug.elapsed() < 5000, qPrintable(QString::number(sinceUnplug.elapsed())));
    bool reported = false;
    for (qsizetype i = 1; i < main.log().count() - linesBefore && !reported; ++i)
        reported = main.log().entry(i) == QLatin1String(PortFailureLine) &&
                   main.log().entry(i - 1).contains(QStringLiteral("  %1: ").arg(link));
    QVERIFY(reported);

    // While the adapter is gone nothing can go out; plugged back in, the TERMINATE goes, once.
    QTest::qWait(1000);
    simulator.reset();
    simulator = plugIn(link, gear);
    const auto terminates = [&] {
        int n = 0;
        for (const sim::FrameRecord &f : simulator->frames())
            n += f.bytes == QByteArray("\x10\xA1\x00", 3);
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(terminates(), 1, 10000);
    QTest::qWait(2000);
    QCOMPARE(terminates(), 1);
}

QTEST_MAIN(TestUnplugE2E)
#include "tst_e2e_unplug.moc"
