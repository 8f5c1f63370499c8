// The Bus Scan and Bus Traffic windows on the real main window and the simulated bridge: a
// scan fills the table as the main loop runs it, Stop ends it before the next address, a
// double click addresses a ballast, and the traffic list shows, pauses, clears and saves.

#include "e2e_fixture.h"
#include "ui/busscanwindow.h"
#include "ui/bustrafficwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace lumenor;
using namespace lumenor::e2e;

namespace {
constexpr int Timeout = 30000;

// The gap between 3 and 40 makes row number and address differ, so the table must show the address
// the scan found and not the row. The failed lamp at 40 gives the one Yes in its column.
sim::Installation installation()
{
    sim::Installation inst = sim::Installation::fourBallasts(); // 0-3
    sim::GearConfig g;
    g.shortAddress = 40;
    g.lampFailure = true;
    inst.gear << g;
    return inst;
}
} // namespace

// The slots build on one another in the order of their declaration. The first scan fills the table
// that the double click needs, and the double click leaves address 40 in the main window, which
// the traffic test later expects in its frame.
class TestBusScanE2E : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void scanFillsTheTable();
    void doubleClickAddressesTheBallast();
    void stopEndsTheScan();
    void trafficWindow();

private:
    void openFromMenu(const char *action);
    QString cellText(int row, int column) const;

    Rig m_rig{installation()};
    // Points at a window reached through the main window, set in initTestCase() and not owned
    // here.
    F_BusScan *m_scan = nullptr;
};

void TestBusScanE2E::initTestCase()
{
    QVERIFY(m_rig.start());
    m_rig.quickSettings(QStringLiteral("255"), QStringLiteral("50"));
    openFromMenu("BusScan");
    m_scan = &m_rig.main->busScan();
    QVERIFY(m_scan->isVisible());
}

// Opens a window by way of its menu action, so the connection behind the action is tested too. The
// action must be enabled, since triggering a disabled one may do nothing.
void TestBusScanE2E::openFromMenu(const char *action)
{
    auto *a = m_rig.main->findChild<QAction *>(QString::fromLatin1(action));
    QVERIFY(a && a->isEnabled());
    a->trigger();
}

QString TestBusScanE2E::cellText(int row, int column) const
{
    // item() gives null for a cell that was never filled or lies outside the table. The empty
    // string turns that into a failed comparison instead of a crash.
    const QTableWidgetItem *item = m_scan->table()->item(row, column);
    return item ? item->text() : QString();
}

void TestBusScanE2E::scanFillsTheTable()
{
    m_rig.click(m_scan, "C_Scan");
    // Checked without a wait: the button has to be disabled by the click itself, before a second
    // scan could be started.
    QVERIFY(!m_rig.control<QWidget>(m_scan, "C_Scan")->isEnabled());
    // The progress counts finished addresses, so 64 means that 0 to 63 are done. The button is
    // waited for separately, as it may come back a moment after the last step.
    QTRY_COMPARE_WITH_TIMEOUT(m_scan->progress()->value(), 64, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.control<QWidget>(m_scan, "C_Scan")->isEnabled(), Timeout);

    QTableWidget *table = m_scan->table();
    QCOMPARE(table->rowCount(), 5);
    QCOMPARE(table->columnCount(), int(F_BusScan::ColumnCount));
    const QStringList addresses{"0", "1", "2", "3", "40"};
    for (int row = 0; row < 5; ++row)
        QCOMPARE(cellText(row, F_BusScan::ColAddress), addresses[row]);
    QCOMPARE(cellText(2, F_BusScan::ColDeviceType), QStringLiteral("6"));
    QCOMPARE(cellText(0, F_BusScan::ColGroups), QStringLiteral("1"));
    QCOMPARE(cellText(2, F_BusScan::ColGroups), QStringLiteral("2"));
    QCOMPARE(cellText(3, F_BusScan::ColGroups), QStringLiteral("none"));
    QCOMPARE(cellText(4, F_BusScan::ColLampFailure), QStringLiteral("Yes"));
    QCOMPARE(cellText(0, F_BusScan::ColLampFailure), QStringLiteral("No"));
    QCOMPARE(cellText(0, F_BusScan::ColMaxLevel), QStringLiteral("254"));
    QCOMPARE(m_scan->statusLabel()->text(), QStringLiteral("5 ballasts found."));
}

void TestBusScanE2E::doubleClickAddressesTheBallast()
{
    auto *group = m_rig.mainControl<QCheckBox>("Ck_Group");
    QTest::mouseClick(group, Qt::LeftButton); // group mode first
    QVERIFY(group->isChecked());

    QTableWidget *table = m_scan->table();
    // The rectangle is in viewport coordinates, so both clicks go to the viewport and not to the
    // table itself. Row 4 holds address 40.
    const QRect cell = table->visualItemRect(table->item(4, F_BusScan::ColAddress));
    // As a mouse does it: a click, then the second press that makes it a double click.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    // Group mode must end with the double click, or the 40 would be entered as a group.
    QVERIFY(!group->isChecked());
    QCOMPARE(m_rig.mainControl<QLineEdit>("T_Address")->text(), QStringLiteral("40"));
    QCOMPARE(m_rig.mainControl<QLabel>("Label1")->text(), QStringLiteral("Address"));
}

void TestBusScanE2E::stopEndsTheScan()
{
    // The first scan went up to address 63. Without clearing its records, the highest address
    // found below would be 63 whatever Stop did.
    m_rig.simulator.clearRecords();
    m_rig.click(m_scan, "C_Scan");
    // Waits until the scan is under way, so that Stop interrupts a running one.
    QTRY_VERIFY_WITH_TIMEOUT(m_scan->progress()->value() >= 2, Timeout);
    m_rig.click(m_scan, "C_Stop");
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.control<QWidget>(m_scan, "C_Scan")->isEnabled(), Timeout);

    // Read once the scan button is back, when the progress no longer moves.
    const int done = m_scan->progress()->value();
    QVERIFY2(done < 64, qPrintable(QString::number(done)));
    QVERIFY2(
        m_scan->statusLabel()->text().startsWith(
            QStringLiteral("The scan ended early (stopped) after %1 of 64 addresses").arg(done)),
        qPrintable(m_scan->statusLabel()->text()));
    // Nothing was asked of the addresses after the stop, and the main loop goes on.
    int highest = -1;
    // Picks the queries with command 145 sent to short addresses, whose first byte is twice the
    // address plus 1 and stays below 0x80. Byte 0x0B gives 11 >> 1 = 5. Addresses start at 0, so 3
    // finished ones end at address 2, hence done - 1.
    for (const sim::BusRecord &r : m_rig.simulator.bus())
        if (r.second == 145 && r.first < 0x80)
            highest = std::max(highest, r.first >> 1);
    QCOMPARE(highest, done - 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.main->timer().isEnabled(), Timeout);
}

void TestBusScanE2E::trafficWindow()
{
    openFromMenu("BusTraffic");
    F_BusTraffic &traffic = m_rig.main->busTraffic();
    QVERIFY(traffic.isVisible());
    // Everything since the start of the run is there, newest at the bottom.
    QTRY_VERIFY_WITH_TIMEOUT(traffic.view()->blockCount() > 10, Timeout);
    QVERIFY(traffic.view()->toPlainText().contains(QLatin1String("short 40: QUERY DEVICE TYPE")));

    m_rig.click(&traffic, "C_Clear");
    QCOMPARE(m_rig.main->traffic().count(), 0);
    QVERIFY(traffic.view()->toPlainText().isEmpty());

    m_rig.click(&traffic, "C_Pause");
    // The log goes on counting during the pause while the view stays empty. Ending the pause must
    // bring the missed lines in at once, as the text is read without a wait.
    m_rig.click(m_rig.main.get(), "C_TurnOn");
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.main->traffic().count() > 0, Timeout);
    QVERIFY(traffic.view()->toPlainText().isEmpty()); // paused: the view stands still
    m_rig.click(&traffic, "C_Pause");
    const QString shown = traffic.view()->toPlainText();
    // The 51 is address 40 from the double click: 40 * 2 + 1 = 81 = 0x51.
    QVERIFY2(shown.contains(QLatin1String("-> 10 51 05  short 40: RECALL MAX LEVEL")),
             qPrintable(shown));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("traffic.txt"));
    QVERIFY(traffic.saveTo(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), m_rig.main->traffic().text());
    QString error;
    // The parent directories do not exist, so saving must return false and give a reason instead
    // of creating them.
    QVERIFY(!traffic.saveTo(dir.filePath(QStringLiteral("no/such/dir/t.txt")), &error));
    QVERIFY(!error.isEmpty());
}

QTEST_MAIN(TestBusScanE2E)
#include "tst_e2e_busscan.moc"
