// The ballast configuration windows against the simulated ballasts: a download shows what a
// gear has stored, an upload of edited fields stores exactly that, and a ballast that is not
// there can neither fill the windows with made-up values nor get them written into others.

#include "e2e_fixture.h"
#include "scheduler/controlpanel.h"
#include "ui/ballastwindows.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace lumenor;
using namespace lumenor::e2e;

namespace {

// In milliseconds, the ceiling for one complete transfer. The waiting macro returns as soon as its
// condition holds, so a generous value costs time only in a failing run.
constexpr int Timeout = 120000;

// Starts from the four stock ballasts and changes gear 1 alone, so gear 0 can serve as the
// neighbour an upload must leave as it was. The levels differ from one another, so a value shown
// in the wrong field fails its comparison.
sim::Installation installation()
{
    sim::Installation inst = sim::Installation::fourBallasts();
    sim::GearConfig &g = inst.gear[1];
    // Scene indexes start at 0 here: scenes[0] is Scene 1 and appears in field 10, scenes[15] is
    // Scene 16 and appears in field 25. The 0 in scenes[4] is a stored level and must be shown as
    // 0, not as the -1 of an absent ballast.
    g.scenes[0] = 200;
    g.scenes[4] = 0;
    g.scenes[15] = 90;
    g.groups = (1u << 0) | (1u << 2) | (1u << 9); // groups 1, 3 and 10
    g.deviceType = 6;
    g.physicalMin = 40;
    g.initialLevel = 180;
    return inst;
}

} // namespace

// Qt Test runs the slots in the order of their declaration, and all of them share one main window
// and one simulator. The upload starts from the fields the download filled, and the absent ballast
// comes last because it replaces those fields with -1.
class TestBallastE2E : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void downloadShowsTheGear();
    void uploadStoresTheEditedFields();
    void absentBallastChangesNothing();

private:
    // Clicks a window's button and waits until the dispatcher has served it.
    void run(QWidget *window, const char *button)
    {
        m_rig.click(window, button);
        // The wait runs the event loop, which lets the main window do its work. Both conditions
        // must hold at once, or a test could go on while a request or its operation is still
        // pending.
        QTRY_VERIFY_WITH_TIMEOUT(m_rig.main->control().RequestWord() == 0 &&
                                     !m_rig.main->control().operationRunning(),
                                 Timeout);
    }
    // The number is the one in the control names as well: field 2 is the edit called T_text2. The
    // result of field() is used without a null test, so pass only numbers the window has.
    QString text(BallastWindow &window, int field) { return window.field(field)->text(); }
    void setAddress(const QString &address)
    {
        m_rig.setText(m_rig.main.get(), "T_Address", address);
    }

    Rig m_rig{installation()};
};

void TestBallastE2E::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip the test slots, so none of them runs against
    // a rig that did not start.
    QVERIFY(m_rig.start());
    // Quick ticks; the status polls seldom, so they stay out of the way.
    m_rig.quickSettings(QStringLiteral("255"), QStringLiteral("100"));
}

void TestBallastE2E::downloadShowsTheGear()
{
    setAddress(QStringLiteral("1"));
    // All three windows are looked at although only Groups is opened: one download has to fill
    // them all, and it must not bring the other two on screen.
    F_BallastSettings &settings = m_rig.main->ballastSettings();
    F_GotoSceneLevel &scenes = m_rig.main->scenes();
    F_GotoGroup &groups = m_rig.main->groups();
    // Download pressed on the Groups window, which is the only one shown.
    m_rig.main->findChild<QAction *>(QStringLiteral("GroupTools"))->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&groups));
    run(&groups, "C_Download");

    const sim::GearState g = m_rig.simulator.gear(1).value();
    const auto number = [](int v) { return QString::number(v); };
    QCOMPARE(text(settings, 1), number(g.actualLevel));
    // The literal comes from installation(). Comparing only with the simulator would also pass if
    // both sides held the same default.
    QCOMPARE(text(settings, 1), QStringLiteral("180"));
    QCOMPARE(text(settings, 2), number(g.powerOnLevel));
    QCOMPARE(text(settings, 3), number(g.systemFailureLevel));
    QCOMPARE(text(settings, 4), number(g.minLevel));
    QCOMPARE(text(settings, 5), number(g.maxLevel));
    QCOMPARE(text(settings, 6), number(g.fadeRate));
    QCOMPARE(text(settings, 7), number(g.fadeTime));
    QCOMPARE(text(settings, 9), number(g.versionNumber));
    // Each scene is shown twice under the same field number, in the settings and in the scene
    // window: for k = 15 both fields 25 read 90.
    for (int k = 0; k < 16; ++k) {
        QCOMPARE(text(settings, 10 + k), number(g.scenes[std::size_t(k)]));
        QCOMPARE(text(scenes, 10 + k), number(g.scenes[std::size_t(k)]));
    }
    // The group word is split into two bytes. Groups 1, 3 and 10 give 1 + 4 + 512 = 0x0205, so
    // field 26 shows 5 and field 27 shows 2.
    QCOMPARE(text(settings, 26), number(g.groups & 0xFF));
    QCOMPARE(text(settings, 27), number(g.groups >> 8));
    for (int i = 0; i < 16; ++i)
        QCOMPARE(groups.groupBox(i)->checkState(),
                 g.groups & (1u << i) ? Qt::Checked : Qt::Unchecked);
    QCOMPARE(text(settings, 28), QStringLiteral("6"));
    QCOMPARE(text(settings, 29), QStringLiteral("40"));
    QVERIFY(
        m_rig.main->log().entry(0).endsWith(QLatin1String("  Reading in ballast settings ...")));
    QVERIFY(!settings.isVisible() && !scenes.isVisible());
    QVERIFY(groups.downloadButton()->isEnabled());
    // isHidden() asks for the label's own state. isVisible() is also false when just the parent
    // window is closed, so it could pass for the wrong reason.
    QVERIFY(groups.warning(TransferWarning::Getting)->isHidden());
}

void TestBallastE2E::uploadStoresTheEditedFields()
{
    // Starts from the download above.
    setAddress(QStringLiteral("1"));
    F_BallastSettings &settings = m_rig.main->ballastSettings();
    F_GotoSceneLevel &scenes = m_rig.main->scenes();
    F_GotoGroup &groups = m_rig.main->groups();
    // Six different values, so that two swapped fields are noticed. The minimum of 90 lies above
    // the physical minimum of 40 and below the maximum of 240, so keep that order when changing
    // them.
    const std::pair<int, const char *> edits[] = {{2, "200"}, {3, "150"}, {4, "90"},
                                                  {5, "240"}, {6, "5"},   {7, "3"}};
    for (const auto &[field, value] : edits)
        m_rig.setText(&settings, qPrintable(QStringLiteral("T_text%1").arg(field)),
                      QString::fromLatin1(value));
    for (int k = 0; k < 16; ++k)
        m_rig.setText(&scenes, qPrintable(QStringLiteral("T_text%1").arg(10 + k)),
                      QString::number(k == 15 ? 255 : 100 + k));
    groups.show();
    QVERIFY(QTest::qWaitForWindowExposed(&groups));
    // Box indexes are one less than the group numbers. The download left box 2 checked and box 15
    // unchecked; the two checks after the clicks make sure the edits took hold before the upload
    // is judged.
    QTest::mouseClick(groups.groupBox(2), Qt::LeftButton);
    QTest::mouseClick(groups.groupBox(15), Qt::LeftButton);
    QVERIFY(!groups.groupBox(2)->isChecked());
    QVERIFY(groups.groupBox(15)->isChecked());
    // Taken after the edits and before the upload. The expected group word is worked out from it:
    // 0x0205 without bit 2 is 0x0201, and with bit 15 it is 0x8201.
    const sim::GearState before = m_rig.simulator.gear(1).value();
    const sim::GearState neighbourBefore = m_rig.simulator.gear(0).value();

    // The upload is started from the scene window, yet it must also store what was edited in the
    // settings and group windows.
    m_rig.main->findChild<QAction *>(QStringLiteral("SceneTools"))->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&scenes));
    m_rig.click(&scenes, "C_Advanced");
    run(&scenes, "C_Upload");

    const sim::GearState g = m_rig.simulator.gear(1).value();
    QCOMPARE(g.powerOnLevel, 200);
    QCOMPARE(g.systemFailureLevel, 150);
    QCOMPARE(g.minLevel, 90);
    QCOMPARE(g.maxLevel, 240);
    QCOMPARE(g.fadeRate, 5);
    QCOMPARE(g.fadeTime, 3);
    for (int k = 0; k < 16; ++k)
        QCOMPARE(g.scenes[std::size_t(k)], k == 15 ? 255 : 100 + k);
    // Group 3 unchecked, group 16 checked; the rest as downloaded.
    QCOMPARE(g.groups, quint16((before.groups & ~(1u << 2)) | (1u << 15)));
    // The DTR loads reached gear 0 too, but it stored none of them.
    const sim::GearState n = m_rig.simulator.gear(0).value();
    QCOMPARE(n.minLevel, neighbourBefore.minLevel);
    QCOMPARE(n.scenes, neighbourBefore.scenes);
    QCOMPARE(n.groups, neighbourBefore.groups);
    QCOMPARE(m_rig.main->log().entry(0).contains(QLatin1String("Upload skipped")), false);
    QVERIFY(scenes.uploadButton()->isEnabled());
    QVERIFY(scenes.warning(TransferWarning::Sending)->isHidden());
}

void TestBallastE2E::absentBallastChangesNothing()
{
    // The installation has no gear at 40. The windows still hold gear 1's values at this point, so
    // finding -1 in them shows that the failed download replaced the old values.
    setAddress(QStringLiteral("40"));
    F_BallastSettings &settings = m_rig.main->ballastSettings();
    F_GotoGroup &groups = m_rig.main->groups();
    run(&settings, "C_Download");
    for (int field : {1, 2, 3, 4, 5, 6, 7, 9, 10, 25, 26, 27, 28, 29})
        QCOMPARE(text(settings, field), QStringLiteral("-1"));
    QCOMPARE(text(m_rig.main->scenes(), 17), QStringLiteral("-1"));
    // The third check state stands for a membership that is not known; an unchecked box would
    // claim that the ballast is not in the group.
    for (int i = 0; i < 16; ++i)
        QCOMPARE(groups.groupBox(i)->checkState(), Qt::PartiallyChecked);

    // The upload that follows sends nothing at all, to the absent address or any other.
    const QVector<sim::GearState> before = m_rig.simulator.allGear();
    // Drops the frames of the download, so the empty list below speaks for the upload alone. A
    // status poll falling into this stretch would fail it too, which is why polls were made rare
    // at the start.
    m_rig.simulator.clearRecords();
    run(&settings, "C_Upload");
    QVERIFY(m_rig.simulator.frames().isEmpty());
    const QVector<sim::GearState> after = m_rig.simulator.allGear();
    // Checked before the loop, which uses one index for both lists.
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        QCOMPARE(after[i].minLevel, before[i].minLevel);
        QCOMPARE(after[i].maxLevel, before[i].maxLevel);
        QCOMPARE(after[i].powerOnLevel, before[i].powerOnLevel);
        QCOMPARE(after[i].systemFailureLevel, before[i].systemFailureLevel);
        QCOMPARE(after[i].fadeTime, before[i].fadeTime);
        QCOMPARE(after[i].fadeRate, before[i].fadeRate);
        QCOMPARE(after[i].scenes, before[i].scenes);
        QCOMPARE(after[i].groups, before[i].groups);
    }
    const QString line = m_rig.main->log().entry(0);
    // The start and the end of the list are compared, through Scene 1 and from Scene 16 on; the
    // scenes in between are not checked by name.
    QVERIFY2(line.contains(QLatin1String("  Upload skipped: Power On Level, Failure Level, "
                                         "Min Level, Max Level, Fade Rate, Fade Time, Scene 1, ")),
             qPrintable(line));
    QVERIFY(line.endsWith(QLatin1String("Scene 16, Group 1, Group 2, Group 3, Group 4, Group 5, "
                                        "Group 6, Group 7, Group 8, Group 9, Group 10, Group 11, "
                                        "Group 12, Group 13, Group 14, Group 15, Group 16 ...")));
}

QTEST_MAIN(TestBallastE2E)
#include "tst_e2e_ballast.moc"
