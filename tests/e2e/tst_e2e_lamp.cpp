// ON, OFF, a scene, the power slider and the fade slider, from the widgets to the simulated
// ballasts and back: the gear end up where DALI says, and the frames carry their pauses.

#include "e2e_fixture.h"
#include "scheduler/controlpanel.h"

#include <QCheckBox>
#include <QSlider>

using namespace lumenor;
using namespace lumenor::e2e;

namespace {
sim::Installation installation()
{
    sim::Installation inst = sim::Installation::fourBallasts();
    inst.gear[0].scenes[0] = 200;  // "Scene 1" of short address 0
    inst.gear[1].scenes[15] = 100; // "Scene 16" of short address 1
    return inst;
}

int level(const Rig &rig, int shortAddress)
{
    return rig.simulator.gear(shortAddress).value().actualLevel;
}

constexpr int Timeout = 10000;
} // namespace

class TestLampE2E : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void onAndOff();
    void broadcastAndGroup();
    void scene();
    void powerSlider();
    void fadeSlider();

private:
    Rig m_rig{installation()};
};

void TestLampE2E::initTestCase()
{
    QVERIFY(m_rig.start());
    QCOMPARE(m_rig.main->windowTitle(), QStringLiteral("Lumenor  v2.0.9"));
    // Quick ticks; the status polls seldom, so they stay out of the way.
    m_rig.quickSettings(QStringLiteral("255"), QStringLiteral("100"));
}

void TestLampE2E::onAndOff()
{
    m_rig.simulator.clearRecords();
    m_rig.click(m_rig.main.get(), "C_TurnOn");
    QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, 0), 254, Timeout);
    QCOMPARE(level(m_rig, 1), 0);
    QVERIFY(m_rig.main->log().entry(0).endsWith(QLatin1String("  Command 5 written...")));

    // The frame as the bridge saw it: 16, 0x01, 5, its bytes in order. The pauses between
    // them are the bridge link's: their lower bounds are checked on the real port against the
    // time it opened (tst_bridge_qtserialport) and exactly on the fake clock; here a late
    // reading thread on a busy machine can shorten a gap to nothing.
    const QVector<sim::FrameRecord> frames = m_rig.simulator.frames();
    auto it = std::find_if(frames.begin(), frames.end(), [](const sim::FrameRecord &f) {
        return f.bytes == QByteArray("\x10\x01\x05", 3);
    });
    QVERIFY(it != frames.end());
    QCOMPARE(it->byteTimesMs.size(), 3);
    QVERIFY2(it->byteTimesMs[1] >= it->byteTimesMs[0], "byte 2 after byte 1");
    QVERIFY2(it->byteTimesMs[2] >= it->byteTimesMs[1], "byte 3 after byte 2");

    m_rig.click(m_rig.main.get(), "C_TurnOff");
    QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, 0), 0, Timeout);
    QVERIFY(m_rig.main->log().entry(0).endsWith(QLatin1String("  Command 0 written...")));
}

void TestLampE2E::broadcastAndGroup()
{
    auto *broadcast = m_rig.mainControl<QCheckBox>("Ck_Broadcast");
    auto *group = m_rig.mainControl<QCheckBox>("Ck_Group");

    QTest::mouseClick(broadcast, Qt::LeftButton);
    QVERIFY(broadcast->isChecked());
    m_rig.click(m_rig.main.get(), "C_TurnOn");
    for (int a = 0; a < 4; ++a)
        QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, a), 254, Timeout);
    m_rig.click(m_rig.main.get(), "C_TurnOff");
    for (int a = 0; a < 4; ++a)
        QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, a), 0, Timeout);
    QTest::mouseClick(broadcast, Qt::LeftButton);

    // Group 1 of the program is DALI group 0: short addresses 0 and 1.
    QTest::mouseClick(group, Qt::LeftButton);
    QCOMPARE(m_rig.mainControl<QLineEdit>("T_Address")->text(), QStringLiteral("1"));
    m_rig.simulator.clearRecords();
    m_rig.click(m_rig.main.get(), "C_TurnOn");
    QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, 0), 254, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, 1), 254, Timeout);
    QCOMPARE(level(m_rig, 2), 0);
    QCOMPARE(level(m_rig, 3), 0);
    QVERIFY(m_rig.busFrames().contains(QStringLiteral("129,5")));
    m_rig.click(m_rig.main.get(), "C_TurnOff");
    QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, 1), 0, Timeout);
    QTest::mouseClick(group, Qt::LeftButton);
    QCOMPARE(m_rig.mainControl<QLineEdit>("T_Address")->text(), QStringLiteral("0"));
}

void TestLampE2E::scene()
{
    // What a scene button of the Scenes window does.
    m_rig.main->control().requestGotoScene(0);
    QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, 0), 200, Timeout);
    QVERIFY(m_rig.main->log().entry(0).endsWith(QLatin1String("  Command 16 written...")));

    // Short address 0 has no level for scene 16: it stays where it is.
    m_rig.simulator.clearRecords();
    m_rig.main->control().requestGotoScene(15);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.busFrames().contains(QStringLiteral("1,31")), Timeout);
    QCOMPARE(level(m_rig, 0), 200);

    m_rig.click(m_rig.main.get(), "C_TurnOff");
    QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, 0), 0, Timeout);
}

void TestLampE2E::powerSlider()
{
    auto *slider = m_rig.mainControl<QSlider>("Sl_Power_Output");
    QVERIFY(slider->isEnabled());
    QCOMPARE(slider->value(), 1000);
    slider->setFocus();
    m_rig.simulator.clearRecords();
    // One page down: 900 tenths of a percent, DALI level 250.
    QTest::keyClick(slider, Qt::Key_PageDown);
    QCOMPARE(slider->value(), 900);
    QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, 0), 250, Timeout);
    QVERIFY(m_rig.busFrames().contains(QStringLiteral("0,250")));
    QVERIFY(
        m_rig.main->log().entry(0).endsWith(QLatin1String("  Direct arc power 250 written...")));

    m_rig.click(m_rig.main.get(), "C_TurnOff");
    QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, 0), 0, Timeout);
}

void TestLampE2E::fadeSlider()
{
    auto *slider = m_rig.mainControl<QSlider>("Sl_Fade_Time");
    QVERIFY(slider->isEnabled());
    QCOMPARE(slider->value(), 0);
    slider->setFocus();
    m_rig.simulator.clearRecords();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(slider, Qt::Key_Right);
    QCOMPARE(slider->value(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(m_rig.simulator.gear(0)->fadeTime, 3, Timeout);
    QCOMPARE(m_rig.simulator.gear(1)->fadeTime, 0);
    // DTR loaded with the code, then the store command, which the bridge sends twice.
    const QStringList bus = m_rig.busFrames();
    const qsizetype dtr = bus.lastIndexOf(QStringLiteral("163,3"));
    QVERIFY(dtr >= 0);
    QCOMPARE(bus.mid(dtr + 1, 2), (QStringList{QStringLiteral("1,46"), QStringLiteral("1,46")}));
    QVERIFY(m_rig.main->log().entry(0).endsWith(QLatin1String("  Fade time 3 written...")));

    // The stored fade time now applies to the arc power: 1.4 s to full power.
    auto *power = m_rig.mainControl<QSlider>("Sl_Power_Output");
    power->setFocus();
    QTest::keyClick(power, power->value() == 1000 ? Qt::Key_PageDown : Qt::Key_End);
    const int target = power->value() == 1000 ? 254 : 250;
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.simulator.gear(0)->fadeRunning, Timeout);
    QVERIFY(level(m_rig, 0) < target);
    QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, 0), target, Timeout);
    m_rig.click(m_rig.main.get(), "C_TurnOff");
    QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, 0), 0, Timeout);
}

QTEST_MAIN(TestLampE2E)
#include "tst_e2e_lamp.moc"
