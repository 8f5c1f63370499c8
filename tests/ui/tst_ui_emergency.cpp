// The Emergency Lighting window on the simulated bus and the fake clock: the real window and
// the control panel's main loop, the emergency units the judges of what the frames did.

#include "emergency/logbook.h"
#include "simulatedpanel.h"
#include "ui/emergencywindow.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumenor;
using namespace lumenor::fakes;

namespace {

sim::Installation bus()
{
    return *sim::Installation::parse(QStringLiteral("gear 3\ngear 5 type=1\n"
                                                    "gear 6 type=1 battery=60\n"));
}

constexpr qint64 Hour = 3600 * 1000;

} // namespace

class TstUiEmergency : public QObject
{
    Q_OBJECT

private slots:
    void testsCollectedAndAFailedUnitStandsOut();

private:
    // Ticks the main loop until the window's job has run.
    static void runJob(SimulatedPanelRig &rig)
    {
        for (int i = 0; i < 3 && (rig.cp.RequestWord() & ReqJob); ++i)
            rig.cp.tick();
        QCOMPARE(rig.cp.RequestWord() & ReqJob, 0);
    }
    static QPushButton *button(F_Emergency &w, const char *name)
    {
        return w.findChild<QPushButton *>(QLatin1String(name));
    }
};

void TstUiEmergency::testsCollectedAndAFailedUnitStandsOut()
{
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("book.sqlite"));
    SimulatedPanelRig rig(bus());
    F_Emergency w(rig.cp, book, QStringLiteral("test bus"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Emergency Lighting"));

    // Showing the window reads the units: the two emergency units, not the ballast at 3.
    w.show();
    QVERIFY(!button(w, "C_FunctionTest")->isEnabled()); // busy until the job has run
    runJob(rig);
    QTableWidget *t = w.table();
    QCOMPARE(t->rowCount(), 2);
    QCOMPARE(t->item(0, F_Emergency::ColAddress)->text(), QStringLiteral("5"));
    QCOMPARE(t->item(1, F_Emergency::ColAddress)->text(), QStringLiteral("6"));
    QCOMPARE(t->item(0, F_Emergency::ColMode)->text(), QStringLiteral("normal mode"));
    QCOMPARE(t->item(0, F_Emergency::ColBattery)->text(), QStringLiteral("100 %"));
    QCOMPARE(t->item(0, F_Emergency::ColLastDuration)->text(), QStringLiteral("none recorded"));
    QCOMPARE(t->item(0, F_Emergency::ColNextTests)->text(),
             QStringLiteral("function in 7 d, duration in 364 d"));
    QVERIFY(button(w, "C_FunctionTest")->isEnabled());

    // Duration Test on the selected unit 6 only.
    t->selectRow(1);
    button(w, "C_DurationTest")->click();
    runJob(rig);
    QCOMPARE(t->item(1, F_Emergency::ColMode)->text(), QStringLiteral("duration test"));
    QCOMPARE(t->item(0, F_Emergency::ColMode)->text(), QStringLiteral("normal mode"));
    QCOMPARE(w.statusLabel()->text(), QStringLiteral("Duration test started at 6."));
    QVERIFY(
        rig.log.lines.last().endsWith(QStringLiteral("  Emergency: Duration test started at 6")));

    // Function Test with nothing selected: every unit.
    rig.clock.advance(2 * Hour);
    t->clearSelection();
    button(w, "C_FunctionTest")->click();
    runJob(rig);
    QCOMPARE(w.statusLabel()->text(), QStringLiteral("Function test started at 5, 6."));
    rig.clock.advance(60 * 1000);

    button(w, "C_CollectResults")->click();
    runJob(rig);
    QCOMPARE(w.statusLabel()->text(), QStringLiteral("3 results recorded, 1 failed."));
    QCOMPARE(t->item(1, F_Emergency::ColFailures)->text(),
             QStringLiteral("battery duration failure, duration test failed"));
    QVERIFY(t->item(1, F_Emergency::ColLastDuration)
                ->text()
                .endsWith(QStringLiteral("FAILED (60 min)")));
    QVERIFY(t->item(0, F_Emergency::ColLastFunction)->text().endsWith(QStringLiteral("passed")));
    // the failed unit stands out, the healthy one does not
    for (int c = 0; c < F_Emergency::ColumnCount; ++c) {
        QCOMPARE(t->item(1, c)->background().color(), QColor::fromRgb(F_Emergency::FailedColour));
        QVERIFY(t->item(1, c)->font().bold());
        QCOMPARE(t->item(0, c)->background().style(), Qt::NoBrush);
    }
    emergency::Logbook logbook;
    QVERIFY(logbook.open(book));
    QCOMPARE(logbook.records()->size(), 3);
    QCOMPARE(logbook.records()->at(0).started, emergency::Started::Manual);

    // Stop ends a running duration test (once the battery is full again after the function
    // test, or it would wait, pending).
    rig.clock.advance(Hour);
    t->selectRow(0);
    button(w, "C_DurationTest")->click();
    runJob(rig);
    QCOMPARE(t->item(0, F_Emergency::ColMode)->text(), QStringLiteral("duration test"));
    t->selectRow(0);
    button(w, "C_StopTest")->click();
    runJob(rig);
    QCOMPARE(t->item(0, F_Emergency::ColMode)->text(), QStringLiteral("normal mode"));

    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    QVERIFY(w.writeReport(pdf));
    QCOMPARE(w.statusLabel()->text(), QStringLiteral("Report written to %1.").arg(pdf));
    QVERIFY(QFileInfo(pdf).size() > 1000);
}

QTEST_MAIN(TstUiEmergency)
#include "tst_ui_emergency.moc"
