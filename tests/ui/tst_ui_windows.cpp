// The secondary windows as the operator uses them: closing only hides, the Information stack
// shows the log newest first, the Light Level window and its poll switch go together, and the
// Program Setup window selects a port only when the operator picks one.

#include "uitest.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTextDocument>

using namespace lumenor;
using namespace lumenor::uitest;

// Works the secondary windows through simulated clicks, keys and close requests, then checks both
// the widgets and the state behind them: the log, the control object, the serial port and the
// timer. Qt Test runs init() before and cleanup() after every test function and data row, so each
// starts from its own Main and none relies on what another left behind. Tests reach a window by
// object name or through a getter of Main; a few go through WidgetPanel instead, to see that
// windows are created hidden on demand. The Information stack takes new lines in batches on a
// timer, so its tests must let the event loop run before they compare the text box.
class WindowsTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_main = quietMain(); }
    // Main goes before the next init() builds another. The tests that search
    // QApplication::topLevelWidgets() by object name need this, since a window left over from an
    // earlier test would be found there.
    void cleanup() { m_main.reset(); }

    void closeRequestHides_data();
    void closeRequestHides();
    void stackShowsNewestFirst();
    void stackShowsTheCap();
    void stackKeepsLinesLoggedWhileHidden();
    void stackClear();
    void stackClose();
    void lightLevelMenuChecksPoll();
    void lightLevelCloseUnchecksPoll_data();
    void lightLevelCloseUnchecksPoll();
    void lightLevelShowsChart();
    void lightLevelDividerKeepsWhatIsTyped();
    void portSelectedOnlyByClick();
    void networkPortGivenInProgramSetup();
    void programSetupUpdateAndClose();
    void menusShowWindows_data();
    void menusShowWindows();
    void panelCreatesWindowsHidden();
    void panelReachesTheLamps_data();
    void panelReachesTheLamps();
    void groupsCloseKeepsBoxes();
    void scenesLayoutSwitch();
    void sceneButtonsRequestTheirScene();
    void transferButtonsShareOneBitEach();
    void unknownGroupBoxTakesAClick();
    void panelReachesTheBallastWindows();

private:
    // The name is the action's object name, not its menu text. findChild() gives null for a name
    // it does not know, and the callers trigger the result unchecked.
    QAction *action(const char *name)
    {
        return m_main->findChild<QAction *>(QString::fromLatin1(name));
    }
    // The search starts from one window because several share button names: C_Close and
    // C_Download, for example, occur in more than one.
    QPushButton *button(const char *window, const char *name)
    {
        return control<QPushButton>(clientOf(*m_main, QString::fromLatin1(window)),
                                    QString::fromLatin1(name));
    }

    // Owns the main window. The references and pointers the tests take from it are borrowed and
    // end with cleanup().
    std::unique_ptr<Main> m_main;
};

// Each row pairs a window with a line edit in it and a text to type. The text must be one the
// field keeps exactly as typed, since it is compared unchanged after the window has been hidden
// and shown again.
void WindowsTest::closeRequestHides_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");

    QTest::newRow("send direct") << "F_SendDirect"
                                 << "T_Command"
                                 << "42";
    QTest::newRow("program setup") << "F_ProgSetup"
                                   << "T_EventTimer"
                                   << "250";
    QTest::newRow("light level") << "F_LightLevel"
                                 << "Text1"
                                 << "9";
    QTest::newRow("ballast settings") << "F_BallastSettings"
                                      << "T_text2"
                                      << "254";
    QTest::newRow("scenes") << "F_GotoSceneLevel"
                            << "T_text10"
                            << "17";
}

void WindowsTest::closeRequestHides()
{
    QFETCH(QString, window);
    QFETCH(QString, field);
    QFETCH(QString, typed);

    QWidget *w = topLevelOf(*m_main, window);
    showAndWait(*w);
    auto *edit = control<QLineEdit>(w, field);
    // The selection makes the first key replace what the field holds. Without it the keys would
    // add to the old text: 42 typed behind a 0 would read 042 and the last comparison would fail.
    edit->selectAll();
    QTest::keyClicks(edit, typed);

    QVERIFY(!w->close());                     // the request is refused ...
    QVERIFY(!w->isVisible());                 // ... and the window hidden instead
    QCOMPARE(topLevelOf(*m_main, window), w); // the same window, not a new one
    showAndWait(*w);
    // Typed text is the evidence that the widgets survived: a window built anew would come up with
    // its initial text.
    QCOMPARE(edit->text(), typed);
}

namespace {
// The log's own text as the text box shows it, CR LF being one line break there.
QString shownForm(const InfoStack &log)
{
    // The log ends every entry with CR LF, the last one too, so the result ends in a line break:
    // "kept\r\n" becomes "kept\n". toPlainText() gives a bare "\n" between blocks, so the raw log
    // text would not match.
    return log.text().replace(QLatin1String("\r\n"), QLatin1String("\n"));
}
} // namespace

// Counts the edits made to the document as well as comparing its text, because text alone cannot
// tell one batch from 500 single insertions.
void WindowsTest::stackShowsNewestFirst()
{
    F_InfoStack &stack = m_main->infoStackWindow();
    showAndWait(stack);
    QTextDocument *document = stack.textBox()->document();
    // Must be in place before the first line is logged. The count is never reset, so the first
    // batch brings it to 1 and the second to 2.
    QSignalSpy updates(document, &QTextDocument::contentsChange);
    // Started before the first line, so it measures at least the time since any line was logged.
    // If a slow machine takes longer than the display interval for the loop, the check for a still
    // empty box is skipped, as an update may then be due.
    QElapsedTimer clock;
    clock.start();
    // The loop does not return to the event loop, so no timer can fire between two lines.
    for (int i = 0; i < 500; ++i)
        m_main->log().AddToStack(QStringLiteral("line %1").arg(i));
    // Lines that come together are shown together, once, and not before the interval.
    if (clock.elapsed() < F_InfoStack::DisplayInterval.count())
        QCOMPARE(stack.textBox()->toPlainText(), QString());
    // Runs the event loop until the update has come or the wait times out.
    QTRY_COMPARE(updates.count(), 1);
    QCOMPARE(stack.textBox()->toPlainText(), shownForm(m_main->log()));
    QVERIFY(stack.textBox()->toPlainText().startsWith(QLatin1String("line 499\nline 498\n")));

    // The next batch goes on top of the first, the same as line by line.
    m_main->log().AddToStack(QStringLiteral("A"));
    m_main->log().AddToStack(QStringLiteral("B"));
    // A and B are logged back to back, so together they add one edit, not two.
    QTRY_COMPARE(updates.count(), 2);
    QCOMPARE(stack.textBox()->toPlainText(), shownForm(m_main->log()));
    QVERIFY(stack.textBox()->toPlainText().startsWith(QLatin1String("B\nA\nline 499\n")));
}

// Checks that the box is trimmed at the bottom in step with the log, both for lines arriving while
// it is shown and for a window shown again.
void WindowsTest::stackShowsTheCap()
{
    F_InfoStack &stack = m_main->infoStackWindow();
    showAndWait(stack);
    InfoStack &log = m_main->log();
    // Stops ten short of the cap, so that the 25 lines added later overrun it by 15. That drops
    // "old 0" to "old 14" and leaves "old 15" at the bottom, which is what the endsWith() check
    // looks for.
    for (qsizetype i = 0; i < InfoStack::MaxEntries - 10; ++i)
        log.AddToStack(QStringLiteral("old %1").arg(i));
    // One block more than there are entries: the text ends with a line break, and QTextDocument
    // counts the empty block after it. The cast is there because blockCount() is an int and
    // QCOMPARE wants the same type on both sides.
    QTRY_COMPARE(stack.textBox()->document()->blockCount(), int(InfoStack::MaxEntries - 10 + 1));
    // Past the cap the oldest lines leave the bottom of the box as they leave the log.
    for (int i = 0; i < 25; ++i)
        log.AddToStack(QStringLiteral("new %1").arg(i));
    // Once the newest line is on top the whole batch has been shown, so the checks after this one
    // need no waiting.
    QTRY_VERIFY(stack.textBox()->toPlainText().startsWith(QLatin1String("new 24\n")));
    QCOMPARE(log.count(), InfoStack::MaxEntries);
    QCOMPARE(stack.textBox()->document()->blockCount(), int(InfoStack::MaxEntries + 1));
    QCOMPARE(stack.textBox()->toPlainText(), shownForm(log));
    QVERIFY(stack.textBox()->toPlainText().endsWith(QLatin1String("\nold 15\n")));

    // Hidden, the box does nothing; shown afresh it holds the whole log at once.
    QVERIFY(!stack.close());
    for (int i = 0; i < 30; ++i)
        log.AddToStack(QStringLiteral("while hidden %1").arg(i));
    showAndWait(stack);
    // A plain comparison, not a QTRY one: the box has to be complete by the time showAndWait()
    // returns.
    QCOMPARE(stack.textBox()->toPlainText(), shownForm(log));
}

// Covers two ways for a line to miss the box: logged before the test first asks for the window,
// and logged after the window was hidden. Both must appear on showing, newest on top.
void WindowsTest::stackKeepsLinesLoggedWhileHidden()
{
    m_main->log().AddToStack(QStringLiteral("before the window"));
    F_InfoStack &stack = m_main->infoStackWindow();
    showAndWait(stack);
    QCOMPARE(stack.textBox()->toPlainText(), QStringLiteral("before the window\n"));
    QVERIFY(!stack.close());
    m_main->log().AddToStack(QStringLiteral("No devices found on I/O ..."));
    showAndWait(stack);
    QCOMPARE(stack.textBox()->toPlainText(),
             QStringLiteral("No devices found on I/O ...\nbefore the window\n"));
}

// Clear has to empty three things together: the log, the text on show and the lines still waiting
// for the next update.
void WindowsTest::stackClear()
{
    F_InfoStack &stack = m_main->infoStackWindow();
    showAndWait(stack);
    m_main->log().AddToStack(QStringLiteral("A"));
    m_main->log().AddToStack(QStringLiteral("B"));
    // Waits until A and B are on show. The line logged next is then the one still pending, so the
    // click meets both kinds.
    QTRY_COMPARE(stack.textBox()->toPlainText(), QStringLiteral("B\nA\n"));
    // Lines not yet shown when Clear is pressed go too.
    m_main->log().AddToStack(QStringLiteral("not shown yet"));
    QPushButton *clear = button("F_InfoStack", "C_Clear");
    QVERIFY(clear->isVisible() && clear->isEnabled());
    QTest::mouseClick(clear, Qt::LeftButton);
    // Compared straight after the click with no retry, so clearing must be done within the click
    // itself.
    QCOMPARE(m_main->log().text(), QString());
    QCOMPARE(stack.textBox()->toPlainText(), QString());
    QVERIFY(stack.isVisible());
    m_main->log().AddToStack(QStringLiteral("C"));
    QCOMPARE(m_main->log().text(), QStringLiteral("C\r\n"));
    QTRY_COMPARE(stack.textBox()->toPlainText(), QStringLiteral("C\n"));
    // Two further intervals give a late update time to run. If the pending line had outlived
    // Clear, it could turn up only after the check above had already passed.
    QTest::qWait(2 * int(F_InfoStack::DisplayInterval.count()));
    QCOMPARE(stack.textBox()->toPlainText(), QStringLiteral("C\n"));
    QCOMPARE(m_main->log().count(), 1); // clearing logs nothing
}

// The click follows the logged line without waiting for the box, so when the window is shown again
// the text has to come from the log.
void WindowsTest::stackClose()
{
    F_InfoStack &stack = m_main->infoStackWindow();
    showAndWait(stack);
    m_main->log().AddToStack(QStringLiteral("kept"));
    QTest::mouseClick(button("F_InfoStack", "C_Close"), Qt::LeftButton);
    QVERIFY(!stack.isVisible());
    QCOMPARE(m_main->log().text(), QStringLiteral("kept\r\n"));
    showAndWait(stack);
    QCOMPARE(stack.textBox()->toPlainText(), QStringLiteral("kept\n"));
}

// The poll switch sits in another window, Program Setup, so the menu action has to reach across to
// it. trigger() runs the connected code before it returns, hence the checks without waiting.
void WindowsTest::lightLevelMenuChecksPoll()
{
    QCheckBox *poll = m_main->progSetup().lightLevelPollingBox();
    QVERIFY(!poll->isChecked());
    action("LightLevel")->trigger();
    QVERIFY(m_main->lightLevel().isVisible());
    QVERIFY(poll->isChecked());
    // Also when the window is already shown.
    poll->setChecked(false);
    action("LightLevel")->trigger();
    QVERIFY(m_main->lightLevel().isVisible());
    QVERIFY(poll->isChecked());
    // The Program Setup window is not brought up by it.
    QVERIFY(!m_main->progSetup().isVisible());
}

void WindowsTest::lightLevelCloseUnchecksPoll_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Close button") << true;
    QTest::newRow("close request") << false;
}

// The button and the window's own close request must have the same result, so both rows share the
// final checks. The window is opened through the menu because that is what ticks the poll box;
// otherwise unticking would prove nothing.
void WindowsTest::lightLevelCloseUnchecksPoll()
{
    QFETCH(bool, byButton);
    action("LightLevel")->trigger();
    F_LightLevel &window = m_main->lightLevel();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (byButton)
        QTest::mouseClick(button("F_LightLevel", "C_Close"), Qt::LeftButton);
    else
        QVERIFY(!window.close());
    QVERIFY(!window.isVisible());
    QVERIFY(!m_main->progSetup().lightLevelPollingBox()->isChecked());
}

// The chart image belongs to the control object and the window is told of a new drawing by
// chartChanged(). The test grabs the view after each drawing and compares it with the image pixel
// by pixel.
void WindowsTest::lightLevelShowsChart()
{
    F_LightLevel &window = m_main->lightLevel();
    m_main->control().chart().drawCurve();
    window.chartChanged();
    // The chart is shown 1:1 in the inner area of Picture1.
    const QImage shown = window.chartView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Both sides are brought to RGB32, since QImage treats images of different formats as unequal
    // even when they look the same.
    const QImage chart = m_main->control().chart().image().convertToFormat(QImage::Format_RGB32);
    // Equal sizes rule out scaling. grab() returns device pixels, so this needs a device pixel
    // ratio of 1.
    QCOMPARE(shown.size(), chart.size());
    // Compare away from the labels, which sit in the upper left.
    const QRect free(150, 0, chart.width() - 150, chart.height());
    QCOMPARE(shown.copy(free), chart.copy(free));

    m_main->control().chart().fillBars(180, 220);
    window.chartChanged();
    const QImage after = window.chartView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(after.copy(free),
             m_main->control().chart().image().convertToFormat(QImage::Format_RGB32).copy(free));
    // Shows that the bars changed something inside the compared area. If they had not, the
    // comparison above would pass even with a view that was never refreshed.
    QVERIFY(after.copy(free) != shown.copy(free));
}

// The rule checked: while the field has the focus the poll does not touch it; Return or leaving
// the field replaces a bad divider with 3; and without the focus the poll makes that replacement
// itself.
void WindowsTest::lightLevelDividerKeepsWhatIsTyped()
{
    F_LightLevel &window = m_main->lightLevel();
    showAndWait(window);
    window.activateWindow();
    // A widget has the focus only in the active window, so hasFocus() would be false below without
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QLineEdit *field = window.rateField();
    field->setFocus();
    QVERIFY(field->hasFocus());

    // Emptied to type a new number: the polls meanwhile leave the field alone.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // Calls the poll's update directly, so the result does not depend on when the timer fires. An
    // empty field is a bad divider, and five polls must still leave it empty.
    for (int i = 0; i < 5; ++i)
        m_main->control().UpdatePowerBar();
    QCOMPARE(field->text(), QString());
    QTest::keyClicks(field, QStringLiteral("10"));
    m_main->control().UpdatePowerBar();
    QCOMPARE(field->text(), QStringLiteral("10"));

    // Return with text that does not convert puts the default back.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("x"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(field->text(), QStringLiteral("3"));

    // So does leaving the field.
    field->selectAll();
    // 300 is a proper number and yet ends as 3, so the divider is checked for its size and not
    // just for being numeric.
    QTest::keyClicks(field, QStringLiteral("300"));
    m_main->control().UpdatePowerBar();
    QCOMPARE(field->text(), QStringLiteral("300"));
    // Moves the focus within the same window, which stays active, so the field loses it in the way
    // it does when the operator tabs or clicks elsewhere.
    control<QPushButton>(&window, QStringLiteral("C_Close"))->setFocus();
    QVERIFY(!field->hasFocus());
    QCOMPARE(field->text(), QStringLiteral("3"));

    // Without the focus, a bad divider is reset by the poll itself.
    field->setText(QStringLiteral("abc"));
    // The focus now rests on the Close button, so this poll is free to correct the field.
    m_main->control().UpdatePowerBar();
    QCOMPARE(field->text(), QStringLiteral("3"));
}

// Uses the log as a counter: selecting a port writes one "Port N selected..." line, so an
// unchanged count means nothing was selected.
void WindowsTest::portSelectedOnlyByClick()
{
    F_ProgSetup &setup = m_main->progSetup();
    showAndWait(setup);
    QCOMPARE(m_main->log().count(), 0); // building and showing select nothing

    // Buttons are numbered from 0 and ports from 1: portButton(2) stands for port 3.
    QRadioButton *third = setup.portButton(2);
    QVERIFY(third->isVisible() && third->isEnabled());
    QTest::mouseClick(third, Qt::LeftButton);
    QVERIFY(third->isChecked());
    QCOMPARE(m_main->serialPort().CommPort(), 3);
    QCOMPARE(m_main->log().count(), 1);
    // entry(0) is the newest line. endsWith() leaves whatever precedes the two spaces unchecked.
    QVERIFY(m_main->log().entry(0).endsWith(QLatin1String("  Port 3 selected...")));
    QVERIFY(m_main->timer().isEnabled());

    // A click on the button already selected selects the port again (a retry after the
    // main loop stopped) ...
    m_main->timer().setEnabled(false);
    // Clicking a radio button that is already checked emits clicked() but not toggled(), so the
    // selection must not depend on a change of state. The timer was switched off just before, so
    // finding it enabled shows that this click did it.
    QTest::mouseClick(third, Qt::LeftButton);
    QCOMPARE(m_main->log().count(), 2);
    QVERIFY(m_main->log().entry(0).endsWith(QLatin1String("  Port 3 selected...")));
    QVERIFY(m_main->timer().isEnabled());
    // ... but a change made by the program selects nothing.
    setup.portButton(1)->setChecked(true);
    QCOMPARE(m_main->log().count(), 2);
    // The mark is now on port 2 while port 3 stays in use: button and port may differ until the
    // next click.
    QCOMPARE(m_main->serialPort().CommPort(), 3);
}

// Takes one port through a refused name, an accepted one and an empty one, by way of both the
// button and the Return key.
void WindowsTest::networkPortGivenInProgramSetup()
{
    F_ProgSetup &setup = m_main->progSetup();
    showAndWait(setup);
    QRadioButton *second = setup.portButton(1);
    // The name given later applies to the selected port, so one must be selected first.
    QTest::mouseClick(second, Qt::LeftButton);
    // portMap() counts from 1, so device(2) belongs to portButton(1). The serial name is kept here
    // because the network name will take its place.
    const QString serialDevice = m_main->serialPort().portMap().device(2);
    // The click above has already logged a line, so the next check is made relative to this count.
    const int before = m_main->log().count();

    // A bad name changes nothing and says what is wrong.
    setup.networkPortField()->setText(QStringLiteral("tcp://bridge-cabinet"));
    QTest::mouseClick(button("F_ProgSetup", "C_NetworkPort"), Qt::LeftButton);
    QCOMPARE(m_main->log().count(), before + 1);
    // The name has a host but no ":PORT" part, which is the reason the message gives. QVERIFY2
    // prints the actual entry if the text differs.
    QVERIFY2(m_main->log().entry(0).endsWith(
                 QLatin1String("  ERROR: bad network port \"tcp://bridge-cabinet\": no port "
                               "number 1-65535 (expected tcp://HOST:PORT or rfc2217://HOST:PORT)")),
             qPrintable(m_main->log().entry(0)));
    QCOMPARE(m_main->serialPort().portMap().device(2), serialDevice);

    // A good one is the selected port's from now on, selected as by a click.
    m_main->timer().setEnabled(false);
    // A loopback address, so the test contacts no other machine.
    const QString network = QStringLiteral("rfc2217://127.0.0.1:9");
    setup.networkPortField()->setText(network);
    QTest::keyClick(setup.networkPortField(), Qt::Key_Return);
    QCOMPARE(m_main->serialPort().portMap().device(2), network);
    QCOMPARE(m_main->serialPort().CommPort(), 2);
    // The button's tool tip follows the port map, so the operator can see what the port now stands
    // for.
    QCOMPARE(second->toolTip(), network);
    QVERIFY(m_main->log().entry(0).endsWith(QLatin1String("  Port 2 selected...")));
    QVERIFY(m_main->timer().isEnabled());

    // Empty: the serial device again.
    setup.networkPortField()->clear();
    QTest::mouseClick(button("F_ProgSetup", "C_NetworkPort"), Qt::LeftButton);
    // Clearing the field must bring back the very name read at the start, although the network
    // name had replaced it in between.
    QCOMPARE(m_main->serialPort().portMap().device(2), serialDevice);
    QCOMPARE(second->toolTip(), serialDevice);
}

// One press of Update carries both fields over: the rate to the control object and the event timer
// to the timer's interval. Closing afterwards leaves the typed text in place.
void WindowsTest::programSetupUpdateAndClose()
{
    F_ProgSetup &setup = m_main->progSetup();
    showAndWait(setup);
    setup.updateRateField()->setText(QStringLiteral("10"));
    setup.eventTimerField()->setText(QStringLiteral("200"));
    QTest::mouseClick(button("F_ProgSetup", "C_Update"), Qt::LeftButton);
    QCOMPARE(m_main->control().UpdateRate, 10);
    QCOMPARE(m_main->timer().interval(), 200);

    QTest::mouseClick(button("F_ProgSetup", "C_Close"), Qt::LeftButton);
    QVERIFY(!setup.isVisible());
    QCOMPARE(setup.eventTimerField()->text(), QStringLiteral("200"));
}

// Pairs the object name of a menu action with that of the window it opens. The two follow no
// common pattern (SetupDALI opens F_ProgSetup), so one cannot be worked out from the other.
void WindowsTest::menusShowWindows_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("window");
    QTest::newRow("Program Settings") << "SetupDALI"
                                      << "F_ProgSetup";
    QTest::newRow("Information Stack") << "InformationStack"
                                       << "F_InfoStack";
    QTest::newRow("Light Level") << "LightLevel"
                                 << "F_LightLevel";
    QTest::newRow("Send Direct Commands") << "SendDirectCommands"
                                          << "F_SendDirect";
    QTest::newRow("Ballast Settings") << "SetupDALIInitSliders"
                                      << "F_BallastSettings";
    QTest::newRow("Scenes") << "SceneTools"
                            << "F_GotoSceneLevel";
    QTest::newRow("Groups") << "GroupTools"
                            << "F_GotoGroup";
    QTest::newRow("Commissioning") << "Commissioning"
                                   << "F_Commissioning";
}

void WindowsTest::menusShowWindows()
{
    QFETCH(QString, entry);
    QFETCH(QString, window);
    // Shown first, as otherwise the later check that the main window is still visible could not
    // hold.
    showAndWait(*m_main);
    m_main->findChild<QAction *>(entry)->trigger();
    QWidget *w = topLevelOf(*m_main, window);
    // This is the check that counts. topLevelOf() also returns windows that have not been shown,
    // so finding one says nothing about the menu.
    QVERIFY(w->isVisible());
    QVERIFY(m_main->isVisible()); // modeless: the main window stays up and usable
    QVERIFY(!w->isModal());
}

// Reading or writing a value through the panel must work before the operator has opened the window
// concerned, and must not make that window appear.
void WindowsTest::panelCreatesWindowsHidden()
{
    // Searches the existing widgets only. topLevelOf() would not do here: closeRequestHides() gets
    // F_SendDirect from it in a fresh Main, where the check below finds no such window yet.
    const auto window = [](const char *name) -> QWidget * {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(name))
                return w;
        return nullptr;
    };
    QVERIFY(!window("F_SendDirect"));
    QVERIFY(!window("F_LightLevel"));

    WidgetPanel &panel = m_main->panelValues();
    // A read is enough to create the window, and it returns the field's initial text.
    QCOMPARE(panel.directBridgeCommandText(), QStringLiteral("0"));
    panel.setReceivedText(QStringLiteral("NA"));
    QCOMPARE(panel.lightLevelRateText(), QStringLiteral("5"));
    panel.setLightLevelCaption(QStringLiteral("3.21%"));

    QWidget *direct = window("F_SendDirect");
    QWidget *light = window("F_LightLevel");
    QVERIFY(direct && !direct->isVisible());
    QVERIFY(light && !light->isVisible());
    // The values set while the windows were hidden must have reached the widgets themselves.
    QCOMPARE(control<QLineEdit>(direct, QStringLiteral("T_Received"))->text(),
             QStringLiteral("NA"));
    QCOMPARE(control<QLabel>(light, QStringLiteral("Label3"))->text(), QStringLiteral("3.21%"));
}

void WindowsTest::panelReachesTheLamps_data()
{
    // The lamp travels as an int and is cast back in the test, so Lamp itself need not be a type
    // the test data can store.
    QTest::addColumn<int>("lamp");
    QTest::addColumn<QString>("lampName");
    QTest::addColumn<QString>("labelName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shown"); // the label's text afterwards

    QTest::newRow("bridge status") << int(Lamp::IOStat) << "Lt_IO_Stat"
                                   << "Label3"
                                   << "I/O OK"
                                   << "I/O OK";
    QTest::newRow("power") << int(Lamp::Power) << "Lt_Power"
                           << "Label5"
                           << "Power ON"
                           << "Power ON";
    QTest::newRow("ballast") << int(Lamp::Ballast) << "Lt_Ballast"
                             << "Label2"
                             << "Ballast OK"
                             << "Ballast OK";
    // The transaction lamp's label only names it.
    QTest::newRow("transaction") << int(Lamp::IO) << "Lt_IO"
                                 << "Label6"
                                 << "busy"
                                 << "I/O";
}

void WindowsTest::panelReachesTheLamps()
{
    QFETCH(int, lamp);
    QFETCH(QString, lampName);
    QFETCH(QString, labelName);
    QFETCH(QString, caption);
    QFETCH(QString, shown);

    WidgetPanel &panel = m_main->panelValues();
    panel.setLampColour(Lamp(lamp), colours::LampGood);
    panel.setLampCaption(Lamp(lamp), caption);
    // Label names repeat between windows (the Light Level window has a Label3 too), so the search
    // is confined to the main window's central widget.
    QWidget *client = m_main->centralWidget();
    QCOMPARE(control<IndicatorLamp>(client, lampName)->colour(), colours::LampGood);
    QCOMPARE(control<QLabel>(client, labelName)->text(), shown);
    // The lamp shows its colour.
    const QImage picture = control<IndicatorLamp>(client, lampName)->grab().toImage();
    // pixel() returns the colour with its alpha in the top byte, and the mask removes it:
    // 0xFF00FF00 becomes 0x00FF00. The point (8, 8) must lie on the coloured part of the lamp.
    QCOMPARE(picture.pixel(8, 8) & 0xFFFFFF, colours::LampGood);
}

// The tick must outlive a close request and a reopening through the menu; after that the Close
// button has to hide the window as well.
void WindowsTest::groupsCloseKeepsBoxes()
{
    F_GotoGroup &groups = m_main->groups();
    showAndWait(groups);
    QTest::mouseClick(groups.groupBox(4), Qt::LeftButton);
    QVERIFY(groups.groupBox(4)->isChecked());
    QVERIFY(!groups.close());
    QVERIFY(!groups.isVisible());
    m_main->findChild<QAction *>(QStringLiteral("GroupTools"))->trigger();
    QVERIFY(groups.isVisible());
    QVERIFY(groups.groupBox(4)->isChecked());
    QTest::mouseClick(button("F_GotoGroup", "C_Close"), Qt::LeftButton);
    QVERIFY(!groups.isVisible());
    // The other two windows were not brought up by it.
    QVERIFY(!m_main->ballastSettings().isVisible());
    QVERIFY(!m_main->scenes().isVisible());
}

// The switch changes nothing but the window's width. The extra controls keep their places and are
// merely cut off by the right edge while the window is narrow.
void WindowsTest::scenesLayoutSwitch()
{
    F_GotoSceneLevel &scenes = m_main->scenes();
    showAndWait(scenes);
    QPushButton *advanced = scenes.advancedButton();
    // Height and button position are recorded before the first click, to show later that neither
    // is affected.
    const int height = scenes.height();
    const QRect upload = scenes.uploadButton()->geometry();
    // Narrow: the scene fields and the transfer buttons lie beyond the right edge.
    QVERIFY(upload.left() >= scenes.width());
    QVERIFY(scenes.field(10)->geometry().left() >= scenes.width());

    QTest::mouseClick(advanced, Qt::LeftButton);
    // Outer widths in twips, 1440 to the inch: at 96 dpi 5475 comes to 365 pixels and 2385 to 159.
    QCOMPARE(scenes.outerWidthTwips(), 5475);
    // The caption names the layout the next click leads to, not the present one.
    QCOMPARE(advanced->text(), QStringLiteral("Basic"));
    QVERIFY(scenes.rect().contains(upload));
    QVERIFY(scenes.rect().contains(scenes.field(25)->geometry()));
    QCOMPARE(scenes.height(), height);

    QTest::mouseClick(advanced, Qt::LeftButton);
    QCOMPARE(scenes.outerWidthTwips(), 2385);
    QCOMPARE(advanced->text(), QStringLiteral("Advanced"));
    QCOMPARE(scenes.uploadButton()->geometry(), upload); // nothing moved

    // The width alone tells: anything but the wide width widens.
    scenes.setOuterWidthTwips(3000);
    // 3000 is neither of the two widths. Since it is not 5475, the click widens.
    QTest::mouseClick(advanced, Qt::LeftButton);
    QCOMPARE(scenes.outerWidthTwips(), 5475);
    QCOMPARE(advanced->text(), QStringLiteral("Basic"));
    // A hidden window keeps its layout.
    QVERIFY(!scenes.close());
    showAndWait(scenes);
    QCOMPARE(scenes.outerWidthTwips(), 5475);
}

// Tries both ends of the range, 15 and 0. No tick is made between the clicks, so the second
// replaces the scene while the request bit simply stays set.
void WindowsTest::sceneButtonsRequestTheirScene()
{
    F_GotoSceneLevel &scenes = m_main->scenes();
    showAndWait(scenes);
    QTest::mouseClick(scenes.sceneButton(15), Qt::LeftButton);
    QCOMPARE(m_main->control().SelectedScene, 15);
    QCOMPARE(m_main->control().RequestWord(), ReqGotoScene);
    QTest::mouseClick(scenes.sceneButton(0), Qt::LeftButton);
    QCOMPARE(m_main->control().SelectedScene, 0);
    QCOMPARE(m_main->control().RequestWord(), ReqGotoScene);
}

// Three windows have a Download and an Upload button, and all of them must set the same two bits
// in the request word.
void WindowsTest::transferButtonsShareOneBitEach()
{
    F_GotoSceneLevel &scenes = m_main->scenes();
    // In the narrow layout the transfer buttons lie beyond the right edge, where a mouse click
    // would not be a real one.
    scenes.setOuterWidthTwips(F_GotoSceneLevel::WideTwips);
    for (const char *window : {"F_BallastSettings", "F_GotoSceneLevel", "F_GotoGroup"}) {
        showAndWait(*topLevelOf(*m_main, QString::fromLatin1(window)));
        QTest::mouseClick(button(window, "C_Download"), Qt::LeftButton);
        // The second click must change nothing: the request is a bit, not a count, so one tick
        // serves both clicks.
        QTest::mouseClick(button(window, "C_Download"), Qt::LeftButton);
        QCOMPARE(m_main->control().RequestWord(), ReqDownload);
        QTest::mouseClick(button(window, "C_Upload"), Qt::LeftButton);
        // The cast is needed because OR on small integers gives an int, while QCOMPARE wants
        // matching types.
        QCOMPARE(m_main->control().RequestWord(), quint16(ReqDownload | ReqUpload));
        // One tick serves one request, so two are needed with both bits set.
        m_main->control().tick(); // the download, against a missing port
        m_main->control().tick(); // the upload
        // The bits must clear even though the transfers had no port to use. The next window in the
        // loop relies on it, as it expects ReqDownload alone after its first clicks.
        QCOMPARE(m_main->control().RequestWord(), quint16(0));
    }
}

void WindowsTest::unknownGroupBoxTakesAClick()
{
    F_GotoGroup &groups = m_main->groups();
    showAndWait(groups);
    groups.setMembership(6, Membership::Unknown);
    GroupCheckBox *box = groups.groupBox(6);
    QCOMPARE(box->checkState(), Qt::PartiallyChecked);
    QCOMPARE(groups.membership(6), Membership::Unknown);
    // The third click is the telling one. An ordinary three-state QCheckBox goes from unchecked to
    // partially checked, whereas this box must go to checked again, so clicking never leads back
    // to Unknown.
    const QList<Qt::CheckState> clicks{Qt::Checked, Qt::Unchecked, Qt::Checked, Qt::Unchecked};
    for (Qt::CheckState after : clicks) {
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(box->checkState(), after);
    }
    // Partially checked boxes show so.
    groups.setMembership(7, Membership::Unknown);
    groups.setMembership(8, Membership::In);
    QCOMPARE(groups.membership(8), Membership::In);
    QCOMPARE(groups.groupBox(7)->checkState(), Qt::PartiallyChecked);
}

// Each panel call addresses one window and must create it hidden if it does not exist yet. The
// checks then confirm that the value arrived there and did not spill over into another window.
void WindowsTest::panelReachesTheBallastWindows()
{
    const auto window = [](const char *name) -> QWidget * {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(name))
                return w;
        return nullptr;
    };
    QVERIFY(!window("F_BallastSettings"));
    QVERIFY(!window("F_GotoSceneLevel"));
    QVERIFY(!window("F_GotoGroup"));

    WidgetPanel &panel = m_main->panelValues();
    panel.setConfigFieldText(ConfigWindow::BallastSettings, 29, QStringLiteral("85"));
    panel.setConfigFieldText(ConfigWindow::Scenes, 25, QStringLiteral("-1"));
    panel.setGroupMembership(15, Membership::In);
    panel.setTransferButtonsEnabled(ConfigWindow::Groups, false);
    panel.setTransferWarningVisible(ConfigWindow::Scenes, TransferWarning::Sending, true);

    for (const char *name : {"F_BallastSettings", "F_GotoSceneLevel", "F_GotoGroup"})
        QVERIFY2(window(name) && !window(name)->isVisible(), name);
    // Read from the window's own widget, whereas the next line reads back through the panel, so
    // both directions are covered.
    QCOMPARE(m_main->ballastSettings().field(29)->text(), QStringLiteral("85"));
    QCOMPARE(panel.configFieldText(ConfigWindow::Scenes, 25), QStringLiteral("-1"));
    // The two windows' scene fields are distinct.
    QCOMPARE(panel.configFieldText(ConfigWindow::BallastSettings, 25), QString());
    QVERIFY(m_main->groups().groupBox(15)->isChecked());
    QVERIFY(!m_main->groups().downloadButton()->isEnabled());
    QVERIFY(!m_main->groups().uploadButton()->isEnabled());
    // Only the Groups window had its buttons disabled, so those of the Scenes window must still be
    // enabled.
    QVERIFY(m_main->scenes().downloadButton()->isEnabled());
    // isHidden() is used because the window is not on screen: isVisible() would be false for both
    // warnings, while isHidden() reports the label's own state.
    QVERIFY(!m_main->scenes().warning(TransferWarning::Sending)->isHidden());
    QVERIFY(m_main->scenes().warning(TransferWarning::Getting)->isHidden());
}

// Supplies main() with the QApplication that widgets need. The moc output is included below
// because a class with Q_OBJECT is defined in this .cpp file and not in a header.
QTEST_MAIN(WindowsTest)
#include "tst_ui_windows.moc"
