// The Commissioning window on the real serial port, against the simulated bus: a run fills
// the table and the gear get their addresses; Identify flashes one; Stop ends a run with
// TERMINATE; Re-address All asks first.

#include "e2e_fixture.h"
#include "scheduler/controlpanel.h"
#include "ui/commissioningwindow.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

using namespace lumenor;
using namespace lumenor::e2e;

namespace {
constexpr int RunTimeout = 90000;
// First bytes as they stand in a BusRecord; the tests read a search's progress from the COMPAREs
// and its orderly end from the TERMINATE.
constexpr quint8 Terminate = 0xA1, Compare = 0xA9;

// Special commands have odd first bytes from 0xA1 to 0xCB: 0xA9 passes, 0xA8 fails on its low bit,
// and 0xFF, a broadcast command, lies above the range.
bool isSpecial(const sim::BusRecord &r)
{
    return r.first >= 0xA1 && r.first <= 0xCB && (r.first & 1);
}

// The last special command that went on the bus.
int lastSpecial(const Rig &rig)
{
    // Kept in one local so that rbegin() and rend() below belong to the same list.
    const QVector<sim::BusRecord> bus = rig.simulator.bus();
    for (auto it = bus.rbegin(); it != bus.rend(); ++it)
        if (isSpecial(*it))
            return it->first;
    // No first byte equals -1, so a QTRY_COMPARE against Terminate keeps polling while no special
    // command has been seen.
    return -1;
}

// Serves as the measure of how far a search has got: the tests act once it reaches 3, and later
// use it to show that the search did not go on.
qsizetype compares(const Rig &rig)
{
    const QVector<sim::BusRecord> bus = rig.simulator.bus();
    return std::count_if(bus.begin(), bus.end(),
                         [](const sim::BusRecord &r) { return r.first == Compare; });
}

// The sort is by text, which would put "10" before "2"; the addresses expected in these tests all
// have one digit, so text order and number order agree.
QStringList shortAddresses(const Rig &rig)
{
    QStringList out;
    for (const sim::GearState &g : rig.simulator.allGear())
        out << QString::number(g.shortAddress);
    out.sort();
    return out;
}

// Answers the confirmation box of Re-address All as soon as it is up.
void answerConfirmation(QMessageBox::StandardButton answer)
{
    // Must be armed before the click that opens the box. That click does not return until the box
    // is closed, and the zero timer fires from the event loop the box runs meanwhile.
    QTimer::singleShot(0, [answer] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QCOMPARE(box->objectName(), QStringLiteral("ConfirmReaddressAll"));
        box->button(answer)->click();
    });
}
} // namespace

class TestCommissioningE2E : public QObject
{
    Q_OBJECT
private slots:
    void runFillsTableAndIdentifyFlashes();
    void stopEndsWithTerminate();
    void readdressAllAsksFirst();
    // Last: closing the main window ends the application's event loop for good.
    void closingTheWindowMidSearchSendsTerminate();

private:
    // Returns null when the action did not bring the window up, so callers check the pointer
    // before they use it.
    F_Commissioning *open(Rig &rig)
    {
        rig.main->findChild<QAction *>(QStringLiteral("Commissioning"))->trigger();
        auto *window = &rig.main->commissioning();
        return window->isVisible() ? window : nullptr;
    }
};

void TestCommissioningE2E::runFillsTableAndIdentifyFlashes()
{
    // One ballast per line. With address 0 taken, the two new ones must get 1 and 2.
    Rig rig(*sim::Installation::parse(QStringLiteral("gear 0\nunaddressed\nunaddressed\n")));
    QVERIFY(rig.start());
    rig.quickSettings(QStringLiteral("255"), QStringLiteral("50"));
    F_Commissioning *window = open(rig);
    QVERIFY(window);

    rig.click(window, "C_AddressNew");
    // The click returns with the run still under way, so the busy state and the buttons can be
    // checked here, before the QTRY below turns the event loop until the run ends.
    QVERIFY(window->busy());
    QVERIFY(!rig.control<QPushButton>(window, "C_AddressNew")->isEnabled());
    QVERIFY(rig.control<QPushButton>(window, "C_Stop")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), RunTimeout);

    QTableWidget *table = window->table();
    QCOMPARE(table->rowCount(), 2);
    QStringList assigned;
    for (int row = 0; row < 2; ++row) {
        QVERIFY(table->item(row, F_Commissioning::RandomColumn)->text().startsWith("0x"));
        QCOMPARE(table->item(row, F_Commissioning::ResultColumn)->text(),
                 QStringLiteral("addressed"));
        assigned << table->item(row, F_Commissioning::ShortAddressColumn)->text();
    }
    // Which row gets which address is left open; the sorted list just has to hold both.
    assigned.sort();
    QCOMPARE(assigned, QStringList({"1", "2"}));
    QCOMPARE(shortAddresses(rig), QStringList({"0", "1", "2"}));
    QCOMPARE(window->progressLabel()->text(), QStringLiteral("2 found: 2 addressed"));
    // Polled, because the record is made at the simulator's end of the line and may trail the
    // window's own state.
    QTRY_COMPARE(lastSpecial(rig), int(Terminate));
    QVERIFY(rig.main->log().entry(0).endsWith(
        QLatin1String("  Commissioning: 2 found: 2 addressed...")));

    // Identify the ballast of the first row: RECALL MAX and OFF to it, three times.
    const int address = table->item(0, F_Commissioning::ShortAddressColumn)->text().toInt();
    // The button stays disabled until a row is selected, even though the table is already filled.
    QVERIFY(!rig.control<QPushButton>(window, "C_Identify")->isEnabled());
    table->selectRow(0);
    // Drops the frames of the addressing run, so the counts below cover Identify alone.
    rig.simulator.clearRecords();
    rig.click(window, "C_Identify");
    QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), RunTimeout);
    const QStringList frames = rig.busFrames();
    // The address byte is twice the short address, with the low bit set for a command: address 1
    // gives 3, so the frames looked for are "3,5" and "3,0".
    const QString on = QStringLiteral("%1,5").arg(2 * address + 1);
    const QString off = QStringLiteral("%1,0").arg(2 * address + 1);
    QCOMPARE(frames.count(on), 3);
    QCOMPARE(frames.count(off), 3);
    // Each flash ends with OFF, so the ballast is left dark.
    QCOMPARE(rig.simulator.gear(address)->actualLevel, 0);
}

void TestCommissioningE2E::stopEndsWithTerminate()
{
    Rig rig(*sim::Installation::parse(QStringLiteral("unaddressed\nunaddressed\nunaddressed\n")));
    QVERIFY(rig.start());
    rig.quickSettings(QStringLiteral("255"), QStringLiteral("50"));
    F_Commissioning *window = open(rig);
    QVERIFY(window);

    // The run lets events through while it waits on the line; the click comes from there.
    QTimer watch;
    bool clicked = false;
    // Three COMPAREs on the bus show that the search is in progress, so the click lands in the
    // middle of it rather than before its start.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (clicked || compares(rig) < 3)
            return;
        // Set before the click, so that a further tick of the repeating timer returns at once and
        // Stop is pressed a single time.
        clicked = true;
        rig.click(window, "C_Stop");
    });
    watch.start(10);
    rig.click(window, "C_AddressNew");
    QTRY_VERIFY_WITH_TIMEOUT(clicked, RunTimeout);
    // Far shorter than RunTimeout: a stopped run has to end promptly.
    QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 10000);
    QVERIFY(window->progressLabel()->text().endsWith(QLatin1String("(stopped)")));
    QTRY_COMPARE(lastSpecial(rig), int(Terminate));
    // It stopped soon: a few frames after the click, not the rest of the search.
    QVERIFY(compares(rig) < 10);
    // TERMINATE takes gear out of the initialised state; a ballast still in it would go on
    // answering search commands.
    for (const sim::GearState &g : rig.simulator.allGear())
        QVERIFY(!g.initialised);
    QVERIFY(rig.control<QPushButton>(window, "C_AddressNew")->isEnabled());
    QVERIFY(!rig.control<QPushButton>(window, "C_Stop")->isEnabled());
}

void TestCommissioningE2E::readdressAllAsksFirst()
{
    Rig rig(*sim::Installation::parse(QStringLiteral("gear 7\ngear 12\nunaddressed\n")));
    QVERIFY(rig.start());
    rig.quickSettings(QStringLiteral("255"), QStringLiteral("50"));
    F_Commissioning *window = open(rig);
    QVERIFY(window);

    // With No the click must leave nothing behind: the window is not busy and the ReqJob bit of
    // the request word is clear.
    answerConfirmation(QMessageBox::No);
    rig.click(window, "C_ReaddressAll");
    QVERIFY(!window->busy());
    QVERIFY(!(rig.main->control().RequestWord() & ReqJob));

    answerConfirmation(QMessageBox::Yes);
    rig.click(window, "C_ReaddressAll");
    QVERIFY(window->busy());
    QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), RunTimeout);
    QCOMPARE(window->table()->rowCount(), 3);
    // The old addresses 7 and 12 are gone: the addressed gear was renumbered from 0 together with
    // the new ballast.
    QCOMPARE(shortAddresses(rig), QStringList({"0", "1", "2"}));
    QTRY_COMPARE(lastSpecial(rig), int(Terminate));
}

void TestCommissioningE2E::closingTheWindowMidSearchSendsTerminate()
{
    Rig rig(*sim::Installation::parse(QStringLiteral("unaddressed\nunaddressed\n")));
    QVERIFY(rig.start());
    rig.quickSettings(QStringLiteral("255"), QStringLiteral("50"));
    F_Commissioning *window = open(rig);
    QVERIFY(window);

    // The window closes from inside the run, while it waits on the line.
    QTimer watch;
    bool closed = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (closed || compares(rig) < 3)
            return;
        // Set before close(), so a tick that arrives while the window is closing cannot close it
        // again.
        closed = true;
        rig.main->close();
    });
    watch.start(10);
    rig.click(window, "C_AddressNew");
    QTRY_VERIFY_WITH_TIMEOUT(closed, RunTimeout);
    QVERIFY(rig.main->control().shuttingDown());
    QTRY_COMPARE(lastSpecial(rig), int(Terminate));
    // Taken after the TERMINATE was seen, so a COMPARE sent during the wait below would change the
    // count and fail the test.
    const qsizetype comparesAtClose = compares(rig);
    for (const sim::GearState &g : rig.simulator.allGear())
        QVERIFY(!g.initialised);
    // The run has ended: nothing follows the TERMINATE.
    QTest::qWait(500);
    QCOMPARE(lastSpecial(rig), int(Terminate));
    QCOMPARE(compares(rig), comparesAtClose);
}

// The tests use widgets, so they need the QApplication this macro creates.
QTEST_MAIN(TestCommissioningE2E)
#include "tst_e2e_commissioning.moc"
