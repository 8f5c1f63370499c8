// "Save Installation...", "Verify Installation..." and "Restore Installation..." of the
// Advanced menu, from the menu entry through the file dialog, the progress dialog and the
// summary, against the simulated bridge.

#include "e2e_fixture.h"
#include "installation/installationfile.h"
#include "scheduler/controlpanel.h"
#include "ui/installationdialogs.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace lumenor;
using namespace lumenor::e2e;

namespace {
constexpr int Timeout = 60000;
} // namespace

// Qt Test runs the slots in the order declared here, and they share one rig and one directory.
// saveAndVerify writes floor3.json, which restoreAfterConfirming edits and cancelBetweenBallasts
// verifies against, so neither can run before it or alone.
class TestInstallationE2E : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void menuEntries();
    void saveAndVerify();
    void restoreAfterConfirming();
    void badFileSendsNothing();
    void cancelBetweenBallasts();

private:
    InstallationDialogs &dialogs() { return m_rig.main->installationDialogs(); }
    // A QVERIFY that fails in here returns from this helper only; the calling test carries on with
    // its next line.
    void trigger(const char *entry);
    // The operation runs inside a tick, so what it shows meanwhile is watched from a timer,
    // whose events the bridge transactions let through.
    // The watcher lives until the test function's end.
    template <typename F> std::unique_ptr<QTimer> watchProgress(F &&check)
    {
        // The returned pointer is the only owner: dropping it ends the watch. Whatever check
        // captures by reference must be declared before the watcher, so that it is destroyed after
        // it.
        auto timer = std::make_unique<QTimer>();
        connect(timer.get(), &QTimer::timeout, this, [this, t = timer.get(), check] {
            QProgressDialog *progress = dialogs().progressDialog();
            if (progress && progress->isVisible() && check(progress))
                t->stop();
        });
        // A label that comes and goes between two polls is missed, so tests can ask for particular
        // labels but not for the full sequence.
        timer->start(10);
        return timer;
    }
    void choose(const QString &path);
    QMessageBox *summary();

    Rig m_rig;
    QTemporaryDir m_dir;
};

void TestInstallationE2E::initTestCase()
{
    QVERIFY(m_rig.start());
    m_rig.quickSettings(QStringLiteral("255"), QStringLiteral("100"));
    QVERIFY(m_dir.isValid());
}

void TestInstallationE2E::trigger(const char *entry)
{
    // Looked up by object name ("SaveInstallation"), not by the text the menu shows ("Save
    // Installation...").
    auto *action = m_rig.main->findChild<QAction *>(QString::fromLatin1(entry));
    QVERIFY(action && action->isEnabled());
    action->trigger();
}

void TestInstallationE2E::choose(const QString &path)
{
    QTRY_VERIFY(dialogs().fileDialog() && dialogs().fileDialog()->isVisible());
    dialogs().fileDialog()->selectFile(path);
    // accept() is protected in QFileDialog; as a slot it can still be called by name through the
    // meta-object.
    QVERIFY(QMetaObject::invokeMethod(dialogs().fileDialog(), "accept"));
}

// Waits up to Timeout for the closing message box and gives null if none came, so callers check
// the result before using it.
QMessageBox *TestInstallationE2E::summary()
{
    QMessageBox *box = nullptr;
    // The box is fetched again on each pass, and its object name is compared, because a
    // confirmation or a refusal can be the current message box while the summary is still to come.
    const auto shown = [&] {
        box = dialogs().messageBox();
        return box && box->isVisible() && box->objectName() == "InstallationSummary";
    };
    if (!QTest::qWaitFor(shown, Timeout))
        return nullptr;
    return box;
}

void TestInstallationE2E::menuEntries()
{
    // Appended to the end of the Advanced menu, in this order.
    auto *advanced = m_rig.main->menuBar()->findChild<QMenu *>("ModeSelect");
    QVERIFY(advanced);
    const QList<QAction *> actions = advanced->actions();
    // Three entries plus at least one before them; this also keeps the start index below, size -
    // 3, from going negative.
    QVERIFY(actions.size() >= 4);
    QCOMPARE(actions.first()->text(), QString("Send Direct Commands"));
    QStringList last;
    for (qsizetype i = actions.size() - 3; i < actions.size(); ++i)
        last << actions[i]->text();
    QCOMPARE(last, (QStringList{"Save Installation...", "Restore Installation...",
                                "Verify Installation..."}));
}

void TestInstallationE2E::saveAndVerify()
{
    const QString path = m_dir.filePath("floor3.json");
    QStringList labels;
    // Returning false keeps the timer sampling until the test ends; a label seen on several polls
    // in a row is stored once.
    const auto watcher = watchProgress([&labels](QProgressDialog *progress) {
        if (labels.isEmpty() || labels.last() != progress->labelText())
            labels << progress->labelText();
        return false;
    });
    trigger("SaveInstallation");
    choose(path);
    QMessageBox *box = summary();
    QVERIFY(box);
    QCOMPARE(box->text(), QString("Installation saved to floor3.json: 4 ballasts."));
    QVERIFY(!dialogs().progressDialog());
    QVERIFY2(labels.contains("Scanning the bus: address 1 of 64 ..."),
             qPrintable(labels.join('|')));
    // The position counts from 1 while addresses count from 0, so address 3 is the fourth of four.
    QVERIFY2(labels.contains("Reading address 3 (4 of 4) ..."), qPrintable(labels.join('|')));
    const inst::ReadResult read = inst::readInstallationFile(path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.installation.gear.size(), 4);
    QCOMPARE(read.installation.gear[2].deviceType, 6);
    QVERIFY(
        m_rig.main->log().entry(0).endsWith("  Installation saved to floor3.json: 4 ballasts."));
    box->close();

    trigger("VerifyInstallation");
    choose(path);
    box = summary();
    QVERIFY(box);
    QCOMPARE(box->text(),
             QString("Installation verified against floor3.json: 4 ballasts, no differences."));
    QCOMPARE(box->icon(), QMessageBox::Information);
    box->close();
}

void TestInstallationE2E::restoreAfterConfirming()
{
    // Ballast 2 with a new minimum, and one that is not on this bus.
    const inst::ReadResult read = inst::readInstallationFile(m_dir.filePath("floor3.json"));
    QVERIFY(read.ok());
    inst::Installation edited;
    // The same record twice: the first copy keeps address 2 and gets the new minimum, the second
    // is moved to address 40, where no gear answers.
    edited.gear = {read.installation.gear[2], read.installation.gear[2]};
    edited.gear[0].minLevel = 120;
    edited.gear[1].address = 40;
    QString error;
    const QString path = m_dir.filePath("edited.json");
    QVERIFY(inst::writeInstallationFile(path, edited, &error));

    trigger("RestoreInstallation");
    choose(path);
    QMessageBox *confirm = nullptr;
    // The assignment sits inside the condition so that each retry picks up the box current at that
    // moment.
    QTRY_VERIFY((confirm = dialogs().messageBox()) &&
                confirm->objectName() == "InstallationConfirm");
    QCOMPARE(confirm->text(), QString("Restore 2 ballasts from edited.json?"));
    QCOMPARE(m_rig.simulator.gear(2)->minLevel, 1); // nothing sent before Yes
    confirm->button(QMessageBox::Yes)->click();

    QMessageBox *box = summary();
    QVERIFY(box);
    // Two ballasts were asked for but one counts as written; the absent one is named in the
    // informative text and turns the icon into a warning.
    QCOMPARE(
        box->text(),
        QString("Installation restored from edited.json with differences: 1 ballast written."));
    QCOMPARE(box->informativeText(), QString("address 40: absent"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(m_rig.simulator.gear(2)->minLevel, 120);
    box->close();
}

void TestInstallationE2E::badFileSendsNothing()
{
    const QString path = m_dir.filePath("bad.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"format": "lumenor-installation", "version": 1, "gear": [{"address": 3}]})");
    file.close();

    // Earlier tests read address 3, and their frames would fail the check at the end.
    m_rig.simulator.clearRecords();
    trigger("RestoreInstallation");
    choose(path);
    QMessageBox *box = summary();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("%1 cannot be used:\naddress 3: missing key "
                                         "\"device_type\"")
                              .arg(QDir::toNativeSeparators(path)));
    // No job may be left requested after the file was refused.
    QCOMPARE(m_rig.main->control().RequestWord() & ReqJob, 0);
    box->close();
    // The idle ticks' polls of address 0 are all that went to the bus.
    QTest::qWait(500);
    // The first byte of a command to a short address is twice the address plus one: 3 gives 7.
    for (const sim::BusRecord &r : m_rig.simulator.bus())
        QVERIFY2(r.first != 7, qPrintable(r.meaning));
}

void TestInstallationE2E::cancelBetweenBallasts()
{
    // The callback can't fail the test from inside the timer, so it records what it saw in these
    // flags, checked once the summary is up.
    bool clicked = false;
    bool refused = false;
    const auto watcher = watchProgress([&](QProgressDialog *progress) {
        // The second of four is address 1, so address 0 is finished by now.
        if (!progress->labelText().contains("(2 of 4)"))
            return false;
        // From here the record holds only what is sent once ballast 1 is under way.
        m_rig.simulator.clearRecords();
        // A second task chosen meanwhile is refused at once, not dropped.
        trigger("SaveInstallation");
        // Read straight after the trigger, with no wait: the refusal must already be showing, and
        // no file dialog may have opened.
        refused = dialogs().messageBox() && dialogs().messageBox()->isVisible() &&
                  dialogs().messageBox()->objectName() == "InstallationBusy" &&
                  !dialogs().fileDialog();
        auto *cancel = progress->findChild<QPushButton *>();
        if (cancel) {
            cancel->click();
            clicked = true;
        }
        // Stops the watch, so the second task and the cancel are tried once only.
        return true;
    });
    trigger("VerifyInstallation");
    choose(m_dir.filePath("floor3.json"));
    QMessageBox *box = summary();
    QVERIFY(box);
    QVERIFY(clicked);
    QVERIFY(refused);
    // The stop takes effect before the next frame: ballast 1, under way, is among those not
    // reached, unless the click came with its very last frame.
    const QStringList ends{
        "Verify against floor3.json ended early (stopped): done: 0; not reached: 1, 2, 3.",
        "Verify against floor3.json ended early (stopped): done: 0, 1; not reached: 2, 3."};
    QVERIFY2(ends.contains(box->text()), qPrintable(box->text()));
    // 2 and 3 were never asked.
    for (const sim::BusRecord &r : m_rig.simulator.bus())
        QVERIFY2(r.first != 5 && r.first != 7, qPrintable(r.meaning));
    box->close();
}

QTEST_MAIN(TestInstallationE2E)
#include "tst_e2e_installation.moc"
