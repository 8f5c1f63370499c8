// The status lamps and the light level chart, polled from the simulated ballasts.

#include "e2e_fixture.h"
#include "scheduler/controlpanel.h"
#include "scheduler/lightlevelchart.h"
#include "ui/lightlevelwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QSlider>

using namespace lumenor;
using namespace lumenor::e2e;

namespace {
// Upper limit in milliseconds for each QTRY wait; a wait ends as soon as its condition holds, so a
// larger value slows only a failing run.
constexpr int Timeout = 15000;
}

// Qt Test runs the slots in the order they are declared, initTestCase() first, and they all work
// on the one m_rig. Each therefore inherits the state left before it: lampAndBallast() expects the
// lamp off and leaves it on, absentBallast() starts from there, and chartFollowsFade() turns it
// off again. Moving one or adding one between can break the rest.
class TestMonitorE2E : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void bridgeStatus();
    void lampAndBallast();
    void absentBallast();
    void chartFollowsFade();

private:
    QString caption(const char *label) { return m_rig.mainControl<QLabel>(label)->text(); }
    QRgb colour(Lamp lamp) { return m_rig.main->lamp(lamp)->colour(); }

    Rig m_rig;
};

void TestMonitorE2E::initTestCase()
{
    QVERIFY(m_rig.start());
    // Poll on every idle tick, ten ticks a second.
    m_rig.quickSettings(QStringLiteral("0"), QStringLiteral("100"));
}

void TestMonitorE2E::bridgeStatus()
{
    QTRY_COMPARE_WITH_TIMEOUT(caption("Label3"), QStringLiteral("I/O OK"), Timeout);
    QCOMPARE(colour(Lamp::IOStat), colours::LampGood);
    m_rig.simulator.setOverload(true);
    QTRY_COMPARE_WITH_TIMEOUT(caption("Label3"), QStringLiteral("I/O OL"), Timeout);
    QCOMPARE(colour(Lamp::IOStat), colours::LampBad);
    // Shows the recovery and also leaves the shared simulator without the fault for the functions
    // after this one.
    m_rig.simulator.setOverload(false);
    QTRY_COMPARE_WITH_TIMEOUT(caption("Label3"), QStringLiteral("I/O OK"), Timeout);
}

void TestMonitorE2E::lampAndBallast()
{
    QTRY_COMPARE_WITH_TIMEOUT(caption("Label5"), QStringLiteral("Power OFF"), Timeout);
    QCOMPARE(caption("Label2"), QStringLiteral("Ballast OK"));
    m_rig.click(m_rig.main.get(), "C_TurnOn");
    QTRY_COMPARE_WITH_TIMEOUT(caption("Label5"), QStringLiteral("Power ON"), Timeout);
    QCOMPARE(colour(Lamp::Power), colours::LampGood);
    QTRY_COMPARE_WITH_TIMEOUT(caption("Label2"), QStringLiteral("Ballast OK"), Timeout);
    QCOMPARE(colour(Lamp::Ballast), colours::LampGood);
}

void TestMonitorE2E::absentBallast()
{
    m_rig.setText(m_rig.main.get(), "T_Address", QStringLiteral("10"));
    QTRY_COMPARE_WITH_TIMEOUT(caption("Label2"), QStringLiteral("Ballast ERR"), Timeout);
    QCOMPARE(colour(Lamp::Ballast), colours::LampBad);
    // Address 0 was left switched on and showed Power ON, so OFF here comes from the change of
    // address. It is compared without waiting, so the power caption must already be updated when
    // the ballast caption turns to ERR.
    QCOMPARE(caption("Label5"), QStringLiteral("Power OFF"));
    m_rig.setText(m_rig.main.get(), "T_Address", QStringLiteral("0"));
    QTRY_COMPARE_WITH_TIMEOUT(caption("Label2"), QStringLiteral("Ballast OK"), Timeout);
}

void TestMonitorE2E::chartFollowsFade()
{
    m_rig.click(m_rig.main.get(), "C_TurnOff");
    QTRY_COMPARE_WITH_TIMEOUT(m_rig.simulator.gear(0)->actualLevel, 0, Timeout);

    // A long fade: code 7 is 5.7 s.
    auto *fade = m_rig.mainControl<QSlider>("Sl_Fade_Time");
    fade->setFocus();
    for (int i = 0; i < 7; ++i)
        QTest::keyClick(fade, Qt::Key_Right);
    QTRY_COMPARE_WITH_TIMEOUT(m_rig.simulator.gear(0)->fadeTime, 7, Timeout);

    // The menu entry shows the chart and switches its poll on; query on every call.
    auto *menuEntry = m_rig.main->findChild<QAction *>(QStringLiteral("LightLevel"));
    QVERIFY(menuEntry && menuEntry->isEnabled());
    menuEntry->trigger();
    F_LightLevel &window = m_rig.main->lightLevel();
    QVERIFY(window.isVisible());
    QVERIFY(m_rig.main->panelValues().lightLevelPolling());
    m_rig.setText(&window, "Text1", QStringLiteral("0"));
    QTRY_COMPARE_WITH_TIMEOUT(m_rig.main->control().LastLightLevel, qint16(0), Timeout);

    auto *power = m_rig.mainControl<QSlider>("Sl_Power_Output");
    power->setFocus();
    QTest::keyClick(power, Qt::Key_PageDown); // 900: level 250
    QCOMPARE(power->value(), 900);

    // While the lamp fades up the chart's last level rises through several steps.
    QList<qint16> seen;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const qint16 l = m_rig.main->control().LastLightLevel;
            // The macro evaluates this lambda again and again, so repeats are dropped: polled
            // levels 0, 0, 90, 90, 250 leave 0, 90, 250.
            if (seen.isEmpty() || seen.last() != l)
                seen.append(l);
            return l == 250;
        }(),
        Timeout);
    // A jump without a fade would leave just two entries, 0 and 250; four need at least two levels
    // in between.
    QVERIFY2(seen.size() >= 4, qPrintable(QString::number(seen.size())));
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    QCOMPARE(m_rig.control<QLabel>(&window, "Label3")->text(), lightLevelText(250));

    // A filled column near the top of the range and one at the low end: black at the bottom.
    const QImage &chart = m_rig.main->control().chart().image();
    // Index 1 exists because at least four entries were required above; it is the first level
    // after the starting one.
    for (int n : {seen[1], qint16(249)}) {
        const QPoint bottom = LightLevelChart::toPixel(n, 102);
        // The mask drops the alpha byte: opaque black is 0xFF000000 and compares as 0.
        QCOMPARE(chart.pixel(bottom.x(), bottom.y() - 1) & 0xFFFFFF, 0x000000u);
    }
}

QTEST_MAIN(TestMonitorE2E)
#include "tst_e2e_monitor.moc"
