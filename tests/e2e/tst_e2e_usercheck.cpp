// One working session of a lighting engineer, through the windows of the real program on the
// simulated installation (0 and 1 in group 1, 2 LED gear in group 2, 3 in no group): switch
// group 1 on and dim it, store a scene level in one ballast and recall the scene in the group,
// lower the maximum of the LED ballast, watch its lamps and chart, ask it raw, scan the bus,
// give a newly fitted ballast its short address, save the installation, undo a mistake by
// restoring it, and read the log. Each step builds on the
// ones before, as in a real session; at the end the gear and the log are compared with what the
// engineer did.

#include "e2e_fixture.h"
#include "installation/installationfile.h"
#include "scheduler/controlpanel.h"
#include "scheduler/lightlevelchart.h"
#include "ui/ballastwindows.h"
#include "ui/busscanwindow.h"
#include "ui/commissioningwindow.h"
#include "ui/infostackwindow.h"
#include "ui/installationdialogs.h"
#include "ui/lightlevelwindow.h"
#include "ui/senddirect.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

using namespace lumenor;
using namespace lumenor::e2e;

namespace {

constexpr int Timeout = 60000;

int level(const Rig &rig, int address)
{
    return rig.simulator.gear(address)->actualLevel;
}

} // namespace

class TestUserCheckE2E : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void groupOnAndDimmed();
    void sceneStoredAndRecalled();
    void maximumLowered();
    void lampsAndChart();
    void rawFrames();
    void busScan();
    void newBallastCommissioned();
    void savedAndRestored();
    void logAndInstallation();

private:
    // Chooses a menu entry of the main window; the window it opens is shown.
    template <typename W> W *open(const char *menuEntry, W &window)
    {
        auto *entry = m_rig.main->findChild<QAction *>(QString::fromLatin1(menuEntry));
        if (!entry || !entry->isEnabled())
            qFatal("no menu entry %s that can be chosen", menuEntry);
        entry->trigger();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("%s opened no window", menuEntry);
        return &window;
    }
    // Clicks a button and waits until the main loop has served the request.
    void run(QWidget *w, const char *button)
    {
        m_rig.click(w, button);
        QTRY_VERIFY_WITH_TIMEOUT(m_rig.main->control().RequestWord() == 0 &&
                                     !m_rig.main->control().operationRunning(),
                                 Timeout);
    }
    // Ck_Group, as the operator ticks or clears it.
    void toggleGroup()
    {
        auto *box = m_rig.mainControl<QCheckBox>("Ck_Group");
        QTest::mouseClick(box, Qt::LeftButton);
        m_expectedLog << (box->isChecked() ? QStringLiteral(" Group selection enabled ...")
                                           : QStringLiteral(" Group selection disabled ..."));
    }
    QString caption(const char *label) { return m_rig.mainControl<QLabel>(label)->text(); }
    // Save, Restore or Verify Installation... with the file chosen in its dialog; returns the
    // summary box once it is up.
    QMessageBox *installationTask(const char *entry, const QString &path, bool confirm = false)
    {
        InstallationDialogs &dialogs = m_rig.main->installationDialogs();
        auto *action = m_rig.main->findChild<QAction *>(QString::fromLatin1(entry));
        if (!action || !action->isEnabled())
            return nullptr;
        action->trigger();
        if (!QTest::qWaitFor(
                [&] { return dialogs.fileDialog() && dialogs.fileDialog()->isVisible(); }))
            return nullptr;
        dialogs.fileDialog()->selectFile(path);
        QMetaObject::invokeMethod(dialogs.fileDialog(), "accept");
        if (confirm) {
            const auto asked = [&] {
                return dialogs.messageBox() &&
                       dialogs.messageBox()->objectName() == QLatin1String("InstallationConfirm");
            };
            if (!QTest::qWaitFor(asked))
                return nullptr;
            dialogs.messageBox()->button(QMessageBox::Yes)->click();
        }
        const auto done = [&] {
            return dialogs.messageBox() && dialogs.messageBox()->isVisible() &&
                   dialogs.messageBox()->objectName() == QLatin1String("InstallationSummary");
        };
        return QTest::qWaitFor(done, Timeout) ? dialogs.messageBox() : nullptr;
    }

    // The site as delivered, and one ballast fitted since, still without a short address.
    static sim::Installation site()
    {
        sim::Installation inst = sim::Installation::fourBallasts();
        inst.gear << sim::GearConfig{};
        return inst;
    }

    Rig m_rig{site()};
    QTemporaryDir m_dir;
    sim::GearState m_initial[5]; // by short address; the new ballast's as found at the start
    QStringList m_expectedLog;   // the operations' own lines, oldest first
    int m_dimmed = 0;
};

void TestUserCheckE2E::initTestCase()
{
    QVERIFY(m_rig.start());
    for (int a = 0; a < 4; ++a)
        m_initial[a] = m_rig.simulator.gear(a).value();
    const QVector<sim::GearState> all = m_rig.simulator.allGear();
    QCOMPARE(all.size(), 5);
    const auto fitted = std::find_if(all.begin(), all.end(),
                                     [](const sim::GearState &g) { return g.shortAddress < 0; });
    QVERIFY(fitted != all.end());
    m_initial[4] = *fitted;
    // Quicker ticks than the default 500 ms; the status polls on every second idle tick.
    m_rig.quickSettings(QStringLiteral("2"), QStringLiteral("100"));
    QTRY_COMPARE_WITH_TIMEOUT(caption("Label3"), QStringLiteral("I/O OK"), Timeout);
}

void TestUserCheckE2E::groupOnAndDimmed()
{
    toggleGroup();
    QCOMPARE(m_rig.mainControl<QLineEdit>("T_Address")->text(), QStringLiteral("1"));
    m_rig.click(m_rig.main.get(), "C_TurnOn");
    QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, 0), 254, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, 1), 254, Timeout);
    m_expectedLog << QStringLiteral("  Command 5 written...");

    // Three pages down the power slider: about 70 % light, on the DALI curve, in both.
    auto *slider = m_rig.mainControl<QSlider>("Sl_Power_Output");
    slider->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(slider, Qt::Key_PageDown);
    QCOMPARE(slider->value(), 700);
    QTRY_VERIFY_WITH_TIMEOUT(level(m_rig, 0) < 254, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, 1), level(m_rig, 0), Timeout);
    m_dimmed = level(m_rig, 0);
    QVERIFY2(std::abs(lightLevelPercent(m_dimmed) - 70.0) < 2.0,
             qPrintable(QString::number(m_dimmed)));
    m_expectedLog << QStringLiteral("  Direct arc power %1 written...").arg(m_dimmed);
    // Nothing outside the group moved.
    QCOMPARE(level(m_rig, 2), 0);
    QCOMPARE(level(m_rig, 3), 0);
}

void TestUserCheckE2E::sceneStoredAndRecalled()
{
    // Scene 3 of ballast 0 gets level 120: download, edit in the wide Scenes window, upload.
    toggleGroup();
    QCOMPARE(m_rig.mainControl<QLineEdit>("T_Address")->text(), QStringLiteral("0"));
    F_GotoSceneLevel *scenes = open("SceneTools", m_rig.main->scenes());
    run(scenes, "C_Download");
    m_expectedLog << QStringLiteral("  Reading in ballast settings ...");
    QCOMPARE(scenes->field(12)->text(), QStringLiteral("255"));
    m_rig.click(scenes, "C_Advanced");
    m_rig.setText(scenes, "T_text12", QStringLiteral("120"));
    run(scenes, "C_Upload");
    QCOMPARE(m_rig.simulator.gear(0)->scenes[2], 120);
    QCOMPARE(m_rig.simulator.gear(1)->scenes[2], 255);

    // Recalled in group 1: ballast 0 goes to 120, ballast 1 has no level for it and stays.
    toggleGroup();
    run(scenes, "C_GotoScene_2");
    QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, 0), 120, Timeout);
    QCOMPARE(level(m_rig, 1), m_dimmed);
    m_expectedLog << QStringLiteral("  Command 18 written...");
    m_rig.click(scenes, "C_Close");
    QVERIFY(!scenes->isVisible());
    toggleGroup();
}

void TestUserCheckE2E::maximumLowered()
{
    m_rig.setText(m_rig.main.get(), "T_Address", QStringLiteral("2"));
    F_BallastSettings *settings = open("SetupDALIInitSliders", m_rig.main->ballastSettings());
    run(settings, "C_Download");
    m_expectedLog << QStringLiteral("  Reading in ballast settings ...");
    QCOMPARE(settings->field(28)->text(), QStringLiteral("6")); // LED gear
    QCOMPARE(settings->field(26)->text(), QStringLiteral("2")); // group 2 is DALI group 1
    m_rig.setText(settings, "T_text5", QStringLiteral("200"));
    m_rig.setText(settings, "T_text4", QStringLiteral("10"));
    run(settings, "C_Upload");
    QCOMPARE(m_rig.simulator.gear(2)->maxLevel, 200);
    QCOMPARE(m_rig.simulator.gear(2)->minLevel, 10);

    // ON now stops at the new maximum.
    m_rig.click(m_rig.main.get(), "C_TurnOn");
    QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, 2), 200, Timeout);
    m_expectedLog << QStringLiteral("  Command 5 written...");
    m_rig.click(settings, "C_Close");
}

void TestUserCheckE2E::lampsAndChart()
{
    QTRY_COMPARE_WITH_TIMEOUT(caption("Label5"), QStringLiteral("Power ON"), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(caption("Label2"), QStringLiteral("Ballast OK"), Timeout);
    QCOMPARE(m_rig.main->lamp(Lamp::Power)->colour(), colours::LampGood);

    F_LightLevel *chartWindow = open("LightLevel", m_rig.main->lightLevel());
    QTRY_COMPARE_WITH_TIMEOUT(chartWindow->levelLabel()->text(), lightLevelText(200), Timeout);
    // Bars up to level 200, none beyond it.
    const QImage image = m_rig.main->control().chart().image();
    const auto black = [&image](int level) {
        return (image.pixel(LightLevelChart::toPixel(level, 101)) & 0xFFFFFF) == 0;
    };
    QVERIFY(black(150));
    QVERIFY(black(199));
    QVERIFY(!black(230));
    m_rig.click(chartWindow, "C_Close");
}

void TestUserCheckE2E::rawFrames()
{
    F_SendDirect *direct = open("SendDirectCommands", m_rig.main->sendDirect());
    // Query actual level (160) of short address 2 (address byte 2 * 2 + 1).
    m_rig.setText(direct, "T_BridgeCommand", QStringLiteral("18"));
    m_rig.setText(direct, "T_Address", QStringLiteral("5"));
    m_rig.setText(direct, "T_Command", QStringLiteral("160"));
    run(direct, "C_Send");
    QCOMPARE(m_rig.control<QLineEdit>(direct, "T_Received")->text(), QStringLiteral("200"));
    m_expectedLog << QStringLiteral("  DALI data written, ADDR: 5  COM: 160");
    // Broadcast OFF: every lamp goes dark; nothing comes back.
    m_rig.setText(direct, "T_BridgeCommand", QStringLiteral("16"));
    m_rig.setText(direct, "T_Address", QStringLiteral("255"));
    m_rig.setText(direct, "T_Command", QStringLiteral("0"));
    run(direct, "C_Send");
    QCOMPARE(m_rig.control<QLineEdit>(direct, "T_Received")->text(), QStringLiteral("NA"));
    m_expectedLog << QStringLiteral("  DALI data written, ADDR: 255  COM: 0");
    for (int a = 0; a < 4; ++a)
        QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, a), 0, Timeout);
    m_rig.click(direct, "C_Close");
}

void TestUserCheckE2E::busScan()
{
    F_BusScan *scan = open("BusScan", m_rig.main->busScan());
    run(scan, "C_Scan");
    QTRY_COMPARE_WITH_TIMEOUT(m_rig.control<QLabel>(scan, "L_Status")->text(),
                              QStringLiteral("4 ballasts found."), Timeout);
    auto *table = m_rig.control<QTableWidget>(scan, "T_Ballasts");
    QCOMPARE(table->rowCount(), 4);
    const auto cell = [table](int row, int column) { return table->item(row, column)->text(); };
    // Address, device type, actual, min, max, physical minimum, groups, lamp failure.
    QCOMPARE(cell(2, 0), QStringLiteral("2"));
    QCOMPARE(cell(2, 1), QStringLiteral("6"));
    QCOMPARE(cell(2, 2), QStringLiteral("0"));
    QCOMPARE(cell(2, 3), QStringLiteral("10"));
    QCOMPARE(cell(2, 4), QStringLiteral("200"));
    QCOMPARE(cell(2, 6), QStringLiteral("2"));
    QCOMPARE(cell(0, 6), QStringLiteral("1"));
    QCOMPARE(cell(3, 6), QStringLiteral("none"));
    // A double click on a row targets that ballast: a click, then the second press.
    const QRect row3 = table->visualItemRect(table->item(3, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row3.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row3.center());
    QCOMPARE(m_rig.mainControl<QLineEdit>("T_Address")->text(), QStringLiteral("3"));
    scan->close(); // its close box: the window has no Close button
    QVERIFY(!scan->isVisible());
}

void TestUserCheckE2E::newBallastCommissioned()
{
    F_Commissioning *window = open("Commissioning", m_rig.main->commissioning());
    m_rig.click(window, "C_AddressNew");
    QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), Timeout);
    QCOMPARE(window->progressLabel()->text(), QStringLiteral("1 found: 1 addressed"));
    QTableWidget *table = window->table();
    QCOMPARE(table->rowCount(), 1);
    // The lowest free address; the others keep theirs.
    QCOMPARE(table->item(0, F_Commissioning::ShortAddressColumn)->text(), QStringLiteral("4"));
    const QString random = table->item(0, F_Commissioning::RandomColumn)->text();
    m_expectedLog << QStringLiteral("  Addressing new gear...")
                  << QStringLiteral("  Ballast %1  short address 4...").arg(random)
                  << QStringLiteral("  Commissioning: 1 found: 1 addressed...");
    for (int a = 0; a < 4; ++a)
        QCOMPARE(m_rig.simulator.gear(a)->shortAddress, a);
    m_rig.click(window, "C_Close");

    // It answers at its new address.
    m_rig.setText(m_rig.main.get(), "T_Address", QStringLiteral("4"));
    m_rig.click(m_rig.main.get(), "C_TurnOn");
    QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, 4), 254, Timeout);
    m_rig.click(m_rig.main.get(), "C_TurnOff");
    QTRY_COMPARE_WITH_TIMEOUT(level(m_rig, 4), 0, Timeout);
    m_expectedLog << QStringLiteral("  Command 5 written...")
                  << QStringLiteral("  Command 0 written...");
}

void TestUserCheckE2E::savedAndRestored()
{
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QStringLiteral("site.json"));
    QMessageBox *box = installationTask("SaveInstallation", path);
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Installation saved to site.json: 5 ballasts."));
    box->close();
    m_expectedLog << QStringLiteral("  Saving installation to %1 ...").arg(path)
                  << QStringLiteral("  Installation saved to site.json: 5 ballasts.");
    const inst::ReadResult saved = inst::readInstallationFile(path);
    QVERIFY2(saved.ok(), qPrintable(saved.error));
    QCOMPARE(saved.installation.gear.size(), 5);
    QCOMPARE(saved.installation.find(2)->maxLevel, 200);
    QCOMPARE(saved.installation.find(0)->scenes[2], 120);

    // A slip: the LED ballast's maximum set back to 254.
    m_rig.setText(m_rig.main.get(), "T_Address", QStringLiteral("2"));
    F_BallastSettings *settings = open("SetupDALIInitSliders", m_rig.main->ballastSettings());
    run(settings, "C_Download");
    m_rig.setText(settings, "T_text5", QStringLiteral("254"));
    run(settings, "C_Upload");
    m_expectedLog << QStringLiteral("  Reading in ballast settings ...");
    QCOMPARE(m_rig.simulator.gear(2)->maxLevel, 254);
    m_rig.click(settings, "C_Close");

    // Verify finds it; Restore puts it right and checks every ballast.
    box = installationTask("VerifyInstallation", path);
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Installation differs from site.json."));
    QVERIFY2(box->informativeText().contains(QLatin1String("address 2: max_level 254, file 200")),
             qPrintable(box->informativeText()));
    box->close();
    m_expectedLog << QStringLiteral("  Verifying installation against %1 ...").arg(path)
                  << QStringLiteral("  address 2: max_level 254, file 200")
                  << QStringLiteral("  Installation differs from site.json.");
    box = installationTask("RestoreInstallation", path, true);
    QVERIFY(box);
    QCOMPARE(
        box->text(),
        QStringLiteral("Installation restored from site.json: 5 ballasts, every one verified."));
    box->close();
    m_expectedLog << QStringLiteral("  Restoring installation from %1 ...").arg(path)
                  << QStringLiteral("  Installation restored from site.json: 5 ballasts, every one "
                                    "verified.");
    QCOMPARE(m_rig.simulator.gear(2)->maxLevel, 200);
}

void TestUserCheckE2E::logAndInstallation()
{
    // The Information Stack, newest first: every click that acts and every operation, in the
    // reverse order of the session, each behind a time of day. (Polls write nothing.)
    F_InfoStack *stack = open("InformationStack", m_rig.main->infoStackWindow());
    const QString text = m_rig.control<QPlainTextEdit>(stack, "InfoStack")->toPlainText();
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList messages;
    for (const QString &line : lines) {
        // The time of day, then the message with its leading blank(s).
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        QVERIFY2(blank > 0, qPrintable(line));
        messages.prepend(line.mid(blank));
    }
    QCOMPARE(messages, m_expectedLog);

    // The installation as the engineer left it: the one scene level, the LED gear's new
    // limits, the new ballast at 4, every lamp off, and nothing else changed.
    for (const sim::GearState &g : m_rig.simulator.allGear())
        QVERIFY2(g.shortAddress >= 0 && g.shortAddress <= 4,
                 qPrintable(QString::number(g.shortAddress)));
    for (int a = 0; a < 5; ++a) {
        const sim::GearState g = m_rig.simulator.gear(a).value();
        sim::GearState expected = m_initial[a];
        if (a == 0)
            expected.scenes[2] = 120;
        if (a == 2) {
            expected.maxLevel = 200;
            expected.minLevel = 10;
        }
        QCOMPARE(g.actualLevel, 0);
        QCOMPARE(g.scenes, expected.scenes);
        QCOMPARE(g.groups, expected.groups);
        QCOMPARE(g.minLevel, expected.minLevel);
        QCOMPARE(g.maxLevel, expected.maxLevel);
        QCOMPARE(g.powerOnLevel, expected.powerOnLevel);
        QCOMPARE(g.systemFailureLevel, expected.systemFailureLevel);
        QCOMPARE(g.fadeTime, expected.fadeTime);
        QCOMPARE(g.fadeRate, expected.fadeRate);
    }
}

QTEST_MAIN(TestUserCheckE2E)
#include "tst_e2e_usercheck.moc"
