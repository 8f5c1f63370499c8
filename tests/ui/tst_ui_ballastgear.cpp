// The ballast configuration windows against simulated gear: the real windows and their panel
// values, the upload on the simulated bridge and the fake clock, the gear the judge of what
// the frames did.

#include "panel/ballastconfiguration.h"
#include "simulatedbridge.h"
#include "uitest.h"

#include <QtTest>

using namespace lumenor;
using namespace lumenor::fakes;
using namespace lumenor::uitest;

class BallastGearTest : public QObject
{
    Q_OBJECT

private slots:
    void uploadBeforeDownload_data();
    void uploadBeforeDownload();
};

void BallastGearTest::uploadBeforeDownload_data()
{
    QTest::addColumn<int>("clicked"); // the group box clicked before Upload; -1 none
    QTest::addColumn<QStringList>("bus");
    QTest::addColumn<int>("groups"); // of ballast 0 afterwards
    QTest::addColumn<QString>("skippedGroups");

    QString all;
    for (int g = 1; g <= 16; ++g)
        all += QStringLiteral(", Group %1").arg(g);
    // Ballast 0 is in group 1 and stays there: only the typed level goes out.
    QTest::newRow("only Min Level typed")
        << -1 << QStringList{"10 a3 aa", "11 01 2b"} << 0x0001 << all;
    // A click says what the operator wants for that group, and for that group alone.
    QTest::newRow("Group 3 clicked") << 2 << QStringList{"10 a3 aa", "11 01 2b", "11 01 62"}
                                     << 0x0005 << QString(all).remove(QStringLiteral(", Group 3"));
}

void BallastGearTest::uploadBeforeDownload()
{
    QFETCH(int, clicked);
    QFETCH(QStringList, bus);
    QFETCH(int, groups);
    QFETCH(QString, skippedGroups);

    const std::unique_ptr<Main> main = quietMain();
    WidgetPanel &panel = main->panelValues();
    FakeClock clock;
    FakeSerialPort port{clock};
    FakeEventPump pump{clock, &port};
    FakeLog log;
    BridgeLink bridge{port, clock, pump, log};
    SimulatedBridge sim{port, clock, sim::Installation::defaultInstallation()};
    TargetAddressing addressing{panel, clock, log};
    BallastConfiguration configuration{bridge, addressing, panel, pump, clock, log};

    F_GotoGroup &groupWindow = main->groups();
    showAndWait(groupWindow);
    if (clicked >= 0)
        QTest::mouseClick(groupWindow.groupBox(clicked), Qt::LeftButton);
    QLineEdit *minLevel = main->ballastSettings().field(4);
    QTest::keyClicks(minLevel, QStringLiteral("170"));

    configuration.UpLoadAll();

    QStringList sent;
    for (const sim::FrameRecord &f : sim.frames)
        sent << QString::fromLatin1(f.bytes.toHex(' '));
    QCOMPARE(sent, bus);
    const sim::GearState gear = sim.allGear().at(0);
    QCOMPARE(gear.minLevel, 170);
    QCOMPARE(int(gear.groups), groups);
    QCOMPARE(log.lines,
             QStringList{clock.timeOfDayText() +
                         QStringLiteral("  Upload skipped: Power On Level, Failure Level, Max "
                                        "Level, Fade Rate, Fade Time, Scene 1, Scene 2, Scene 3, "
                                        "Scene 4, Scene 5, Scene 6, Scene 7, Scene 8, Scene 9, "
                                        "Scene 10, Scene 11, Scene 12, Scene 13, Scene 14, Scene "
                                        "15, Scene 16") +
                         skippedGroups + QStringLiteral(" ...")});
    // The boxes still say what is known: nothing, but for the one clicked.
    for (int i = 0; i < 16; ++i)
        QCOMPARE(groupWindow.groupBox(i)->checkState(),
                 i == clicked ? Qt::Checked : Qt::PartiallyChecked);
}

QTEST_MAIN(BallastGearTest)
#include "tst_ui_ballastgear.moc"
