// What the window says when an installation file cannot be used or a file cannot be written:
// the message box at once, nothing asked of the bus, nothing replaced, and Bus Traffic's
// Save... whole or not at all. The Commissioning window's Replace Ballast... refuses a bad file
// and an address the file does not have the same way.

#include "scheduler/requestword.h"
#include "ui/bustrafficwindow.h"
#include "ui/installationdialogs.h"
#include "uitest.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumenor;
using namespace lumenor::uitest;

// Drives the real windows of a fresh main window with bad and good files, then checks three
// things: what the operator is told, whether a job was asked of the main loop, and what is left on
// disk. The fixture files are made once, in a temporary folder that every test shares, so a test
// must leave them as it found them. The data functions pair an action or address with a file and
// the exact text expected. The last test skips files and feeds made-up results straight to the
// view.
class InstallationWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs this before each data row too, not just each function, so a job request or an
    // open box from one row cannot reach the next.
    void init() { m_main = quietMain(); }
    void cleanup() { m_main.reset(); }

    void refusedAtOnce_data();
    void refusedAtOnce();
    void trafficSaveWholeOrNotAtAll();
    void replaceBallastRefusedAtOnce_data();
    void replaceBallastRefusedAtOnce();
    void replaceEndingShown();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    InstallationDialogs &dialogs() { return m_main->installationDialogs(); }

    std::unique_ptr<Main> m_main;
    QTemporaryDir m_dir;
};

void InstallationWindowTest::initTestCase()
{
    // A check that fails in here makes Qt Test skip the test functions, so none of them runs on
    // half-made fixtures.
    QVERIFY(m_dir.isValid());
    // Opening a FIFO to read normally blocks until a writer comes, and none ever does here. The
    // type has to be found out without such an open, or the test hangs.
    QCOMPARE(mkfifo(QFile::encodeName(path("pipe.json")).constData(), 0600), 0);
    QFile large(path("large.json"));
    // 17 << 20 is 17,825,792 bytes, one MiB over the 16 MiB named in the expected message.
    // resize() sets the length without the test having to write the contents.
    QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(qint64(17) << 20));
    QFile twice(path("twice.json"));
    QVERIFY(twice.open(QIODevice::WriteOnly));
    // Spelled out as text because the repeated "gear" key is the whole point. The file objects
    // flush and close when this function returns, before a test reads them.
    twice.write(R"({"format": "lumenor-installation", "version": 1, "gear": [], "gear": []})");
    inst::Installation floor;
    floor.gear.append(inst::GearRecord{});
    // 4 is the only address in floor3.json. The replace rows rely on it: 4 is found, 9 is not.
    floor.gear.first().address = 4;
    QFile good(path("floor3.json"));
    QVERIFY(good.open(QIODevice::WriteOnly));
    good.write(inst::installationJson(floor));
    QVERIFY(QDir(m_dir.path()).mkdir("locked"));
    // Without the write bit no file can be created in the folder. The read bit stays so that its
    // entries can be listed, the execute bit so that paths through it resolve.
    QVERIFY(QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::ExeOwner));
}

void InstallationWindowTest::cleanupTestCase()
{
    // Anything left inside could not be deleted without the write bit, and the temporary folder
    // removes its whole tree at the end.
    QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void InstallationWindowTest::refusedAtOnce_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text"); // FILE: the chosen path; REASON: the system's own
    // Reading /dev/zero never reaches an end, so this row only finishes if the file's type is
    // judged before its contents are read.
    QTest::newRow("restore an endless device")
        << "RestoreInstallation"
        << "/dev/zero"
        << "FILE cannot be used:\ncannot be read (it is a device, not a regular file)";
    QTest::newRow("verify a FIFO") << "VerifyInstallation"
                                   << "pipe.json"
                                   << "FILE cannot be used:\ncannot be read (it is a FIFO, not a "
                                      "regular file)";
    QTest::newRow("restore 17 MiB")
        << "RestoreInstallation"
        << "large.json"
        << "FILE cannot be used:\ncannot be read (it is 17.0 MiB, larger than an installation "
           "file can be: 16 MiB)";
    QTest::newRow("verify a key given twice") << "VerifyInstallation"
                                              << "twice.json"
                                              << "FILE cannot be used:\n\"gear\" is given twice";
    QTest::newRow("save onto a FIFO")
        << "SaveInstallation"
        << "pipe.json"
        << "Installation not saved: pipe.json cannot be written (it is a FIFO, not a regular "
           "file).";
    QTest::newRow("save into a locked folder")
        << "SaveInstallation"
        << "locked/floor3.json"
        << "Installation not saved: floor3.json cannot be written (Permission denied).";
    QTest::newRow("save into /proc")
        << "SaveInstallation"
        << "/proc/floor3.json"
        << "Installation not saved: floor3.json cannot be written (REASON).";
}

void InstallationWindowTest::refusedAtOnce()
{
    QFETCH(QString, entry);
    QFETCH(QString, file);
    QFETCH(QString, text);
    if (file.startsWith("locked/") && geteuid() == 0)
        QSKIP("root may write into a folder without write permission");
    // Absolute names such as /dev/zero are taken as they are; "locked/floor3.json" becomes a path
    // inside the temporary folder.
    const QString chosen = file.startsWith('/') ? file : path(file);
    // Creating a file in /proc fails differently by user: root gets past the permission check and
    // meets ENOENT, anyone else gets EACCES. Rows without a placeholder pass through unchanged.
    text.replace("FILE", QDir::toNativeSeparators(chosen))
        .replace("REASON", qt_error_string(geteuid() == 0 ? ENOENT : EACCES));

    auto *action = m_main->findChild<QAction *>(entry);
    QVERIFY(action);
    action->trigger();
    // Polls with the event loop running, as the dialog may take a few turns to appear.
    QTRY_VERIFY(dialogs().fileDialog() && dialogs().fileDialog()->isVisible());
    // The file as the dialog hands it over. Not browsed to: the dialog would read the files of
    // /proc and /dev for their icons, and some of those never end.
    QFileDialog *dialog = dialogs().fileDialog();
    // There is no wait between this signal and the check of the box: the refusal must be up by the
    // time these two calls return.
    emit dialog->fileSelected(chosen);
    dialog->close();

    QMessageBox *box = dialogs().messageBox();
    QVERIFY(box && box->isVisible());
    QCOMPARE(box->objectName(), QString("InstallationSummary"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->text(), text);
    QCOMPARE(m_main->control().RequestWord() & ReqJob, 0);
    // Nothing replaced or left behind.
    QVERIFY(QFileInfo(path("pipe.json")).exists() && !QFileInfo(path("pipe.json")).isFile());
    // Also catches a temporary file left beside the target by a failed save. For root the locked
    // row is skipped.
    QCOMPARE(QDir(path("locked")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{});
    box->close();
}

void InstallationWindowTest::trafficSaveWholeOrNotAtAll()
{
    // Each line is 52 characters, so 200 of them come to over 10,000, far beyond the 1000 bytes
    // allowed below. The seconds wrap at 60 and are padded: k = 75 gives 13:05:15.
    for (int k = 0; k < 200; ++k)
        m_main->traffic().add(QStringLiteral("13:05:%1.000 -> 10 51 05  short 40: RECALL MAX LEVEL")
                                  .arg(k % 60, 2, 10, QLatin1Char('0')));
    F_BusTraffic &traffic = m_main->busTraffic();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath("traffic.txt");
    {
        QFile earlier(target);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier traffic\n");
    }

    // Room for part of the file only, as on a nearly full disk: the system's reason, the
    // earlier file as it was, no half-written file.
    QString error;
    bool saved = true;
    {
        // Going past the file size limit raises SIGXFSZ, which by default ends the process.
        // Ignored, it lets the write fail with EFBIG instead, so this must come before the limit
        // is lowered.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit before = limit;
        // Only the soft limit is lowered. The hard one stays, which is what lets an ordinary user
        // raise the soft limit again afterwards.
        limit.rlim_cur = 1000;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        saved = traffic.saveTo(target, &error);
        // The limit holds for the whole process, the test's own output files included. The result
        // is therefore kept in a variable and checked only after the limit is back.
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
    }
    QVERIFY(!saved);
    QCOMPARE(error, qt_error_string(EFBIG));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("the earlier traffic\n"));
    file.close();
    // Hidden files are listed too, since a temporary file may have a name starting with a dot.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"traffic.txt"});

    // A device is not replaced.
    QVERIFY(!traffic.saveTo(QStringLiteral("/dev/full"), &error));
    // A write to /dev/full would fail with "no space left"; this reason shows that the type was
    // looked at first.
    QCOMPARE(error, QString("it is a device, not a regular file"));

    QVERIFY2(traffic.saveTo(target, &error), qPrintable(error));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), m_main->traffic().text());
}

void InstallationWindowTest::replaceBallastRefusedAtOnce_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text"); // empty: accepted; FILE: the chosen path
    QTest::newRow("an address the file does not have")
        << 9 << "floor3.json"
        << "floor3.json: address 9 is not in the file; nothing sent";
    QTest::newRow("a key given twice") << 4 << "twice.json"
                                       << "FILE cannot be used:\n\"gear\" is given twice";
    QTest::newRow("a FIFO") << 4 << "pipe.json"
                            << "FILE cannot be used:\ncannot be read (it is a FIFO, not a "
                               "regular file)";
    // The counterpart to the refusals: the same file as in the first row, but with the address it
    // holds.
    QTest::newRow("the failed ballast's address") << 4 << "floor3.json"
                                                  << "";
}

void InstallationWindowTest::replaceBallastRefusedAtOnce()
{
    QFETCH(int, address);
    QFETCH(QString, file);
    QFETCH(QString, text);
    const QString chosen = path(file);
    text.replace("FILE", QDir::toNativeSeparators(chosen));

    F_Commissioning &window = m_main->commissioning();
    showAndWait(window);
    auto *replace = control<QPushButton>(&window, "C_ReplaceBallast");
    QVERIFY(replace);
    QCOMPARE(replace->text(), QStringLiteral("Replace Ballast..."));
    QVERIFY(replace->isEnabled());
    QVERIFY(!control<QPushButton>(&window, "C_Stop")->isEnabled());

    // click() comes back with the dialog still open, so the dialog must not be run with a blocking
    // exec().
    replace->click();
    QDialog *dialog = window.replaceDialog();
    QVERIFY(dialog && dialog->isVisible());
    auto *spin = control<QSpinBox>(dialog, "T_ReplaceAddress");
    QCOMPARE(spin->minimum(), 0);
    QCOMPARE(spin->maximum(), 63);
    spin->setValue(address);
    QPushButton *ok =
        control<QDialogButtonBox>(dialog, "C_ReplaceButtons")->button(QDialogButtonBox::Ok);
    QVERIFY(!ok->isEnabled()); // no file named yet
    control<QLineEdit>(dialog, "T_ReplaceFile")->setText(chosen);
    QVERIFY(ok->isEnabled());
    ok->click();
    // Either ending will do: the dialog gone altogether, or kept and hidden.
    QTRY_VERIFY(!window.replaceDialog() || !window.replaceDialog()->isVisible());

    if (text.isEmpty()) {
        // Asked of the main loop, and nothing else of this window until the run ends.
        QCOMPARE(m_main->control().RequestWord() & ReqJob, ReqJob);
        QVERIFY(window.busy());
        QVERIFY(!window.messageBox());
        QVERIFY(!replace->isEnabled());
        QVERIFY(!control<QPushButton>(&window, "C_AddressNew")->isEnabled());
        QVERIFY(control<QPushButton>(&window, "C_Stop")->isEnabled());
        QCOMPARE(window.progressLabel()->text(), QStringLiteral("Waiting for the main loop..."));
        // Withdraws the accepted run before cleanup() destroys the window it belongs to.
        m_main->control().stopCommission();
        return;
    }
    QMessageBox *box = window.messageBox();
    QVERIFY(box && box->isVisible());
    QCOMPARE(box->objectName(), QString("ReplaceRefused"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->text(), text);
    QCOMPARE(m_main->control().RequestWord() & ReqJob, 0);
    QVERIFY(!window.busy());
    QVERIFY(replace->isEnabled());
    box->close();
    // Asked again, the dialog offers what was refused, to be mended rather than typed again.
    replace->click();
    dialog = window.replaceDialog();
    QVERIFY(dialog && dialog->isVisible());
    // Must hold for each refused row, so a mistyped address survives as well as a bad path.
    QCOMPARE(control<QSpinBox>(dialog, "T_ReplaceAddress")->value(), address);
    QCOMPARE(control<QLineEdit>(dialog, "T_ReplaceFile")->text(), chosen);
    dialog->close();
}

// Every ending in the one line of the progress label, the whole text in its tooltip, and the
// ballast that has the address in the table.
void InstallationWindowTest::replaceEndingShown()
{
    F_Commissioning &window = m_main->commissioning();
    showAndWait(window);
    CommissionJob job;
    job.kind = CommissionJob::Kind::ReplaceBallast;
    job.shortAddress = 63;
    job.path = path("floor3.json");
    using O = inst::ReplaceResult::Outcome;
    // Seven outcomes by four ways to end make 28 results, all shown in the same window one after
    // another, so each must fully replace the one before.
    for (const O outcome : {O::Replaced, O::Differences, O::NotInFile, O::AddressAnswers,
                            O::NoNewBallast, O::SeveralNew, O::NotVerified}) {
        for (const RunEnd::How how : {RunEnd::How::Done, RunEnd::How::Stopped,
                                      RunEnd::How::PortFailure, RunEnd::How::BridgeSilent}) {
            inst::ReplaceResult r;
            r.outcome = outcome;
            r.address = 63;
            r.randomAddress = 0xABCDEF;
            r.end.how = how;
            // Only these two outcomes mean the new ballast got the address; the checks below
            // branch on it.
            r.addressed = outcome == O::Replaced || outcome == O::Differences;
            r.written = {"Power On Level", "Failure Level", "Min Level"};
            r.notWritten = {"Max Level", "Scene 1", "Scene 2", "Group 1", "Colour Limits"};
            CommissionView &view = window.view(); // as the main loop's run tells it
            view.commissionStarted(job);
            view.replaceFinished(job, r);
            QLabel *label = window.progressLabel();
            const QString full = inst::replaceSummary(r);
            // Measured in the label's own font, so a longer wording that would be cut off fails
            // here with the text in question.
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->text()));
            // Only the start has to match, because the tooltip may go on with the restore command
            // checked below.
            QVERIFY2(label->toolTip().startsWith(full), qPrintable(label->toolTip()));
            if (!r.addressed && !r.end.early())
                QVERIFY2(label->text().contains(QLatin1String("Nothing changed")) ||
                             outcome == O::NotVerified,
                         qPrintable(label->text()));
            // The ballast has its address but the run broke off, so the operator needs the exact
            // command, file and address included, to write the rest.
            if (r.addressed && r.end.early())
                QVERIFY2(label->toolTip().contains(QStringLiteral("lumenorctl restore %1 "
                                                                  "--address 63")
                                                       .arg(QDir::toNativeSeparators(job.path))),
                         qPrintable(label->toolTip()));
            if (r.addressed) {
                QTableWidget *table = window.findChild<QTableWidget *>("T_Ballasts");
                // One row even after several addressed results in turn: rows of earlier runs must
                // not pile up.
                QCOMPARE(table->rowCount(), 1);
                QCOMPARE(table->item(0, 0)->text(), QStringLiteral("0xABCDEF"));
                QCOMPARE(table->item(0, 1)->text(), QStringLiteral("63"));
            }
        }
    }
}

QTEST_MAIN(InstallationWindowTest)
#include "tst_ui_installation.moc"
