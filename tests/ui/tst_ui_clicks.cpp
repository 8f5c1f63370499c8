// What the operator's clicks on the main window and the Send Direct Commands window do: they
// set request bits and nothing else, and the target check boxes change the target controls
// and log their lines. Sliders: a value change requests the arc power, a drag only shows the
// tip text, a click on the fade slider requests the fade time.

#include "uitest.h"

#include "ui/slider.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

using namespace lumenor;
using namespace lumenor::uitest;

namespace {

// Drives the main window and the Send Direct Commands window with synthetic mouse and key input,
// then reads back the request word, the log, the lamps and the panel values. The QtTest runner
// calls init() before each row, so request bits, log lines and slider positions never carry over
// from one row to the next. The _data functions supply the rows for the tests of the same name.
// Slider tests that need a response call enableSliders() first, because the sliders start
// disabled. sendMouse() sends press, move and release separately, so a test can look at the slider
// in the middle of a drag.
void sendMouse(QWidget *widget, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
{
    // The button behind the event is fixed as the left one, while buttons is the state after it:
    // LeftButton for a press or a move, NoButton for a release.
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), Qt::LeftButton,
                      buttons, Qt::NoModifier);
    // sendEvent() runs the handlers before it returns, so callers can check the widget at once,
    // and the event may live on the stack.
    QApplication::sendEvent(widget, &event);
}

} // namespace

class ClicksTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Shown as well as built, because the tests check isVisible() before clicking and a click
        // needs a laid-out widget.
        m_main = quietMain();
        showAndWait(*m_main);
    }
    void cleanup() { m_main.reset(); }

    void buttonsSetRequestBits_data();
    void buttonsSetRequestBits();
    void targetCheckBoxes_data();
    void targetCheckBoxes();
    void programmaticCheckLogsNothing();
    void sliderSettings_data();
    void sliderSettings();
    void powerSliderKeyRequestsArcPower();
    void powerSliderDragShowsTipOnly();
    void fadeSliderClickRequestsFadeTime();
    void fadeSliderKeyRequestsFadeTime();
    void fadeSliderSetByProgramRequestsNothing();
    void fadeSliderIgnoresTheWheel();

private:
    // Must run before any input meant to move a slider: a disabled widget ignores keys and mouse,
    // as sliderSettings() shows.
    void enableSliders()
    {
        m_main->powerSlider()->setEnabled(true);
        m_main->fadeSlider()->setEnabled(true);
    }

    std::unique_ptr<Main> m_main;
};

void ClicksTest::buttonsSetRequestBits_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("bit");

    // The enumerators are cast to int because the column is declared as int, and QFETCH insists on
    // the declared type.
    QTest::newRow("ON") << "Main"
                        << "C_TurnOn" << int(ReqTurnOn);
    QTest::newRow("OFF") << "Main"
                         << "C_TurnOff" << int(ReqTurnOff);
    QTest::newRow("Send") << "F_SendDirect"
                          << "C_Send" << int(ReqDirectCommand);
}

void ClicksTest::buttonsSetRequestBits()
{
    QFETCH(QString, window);
    QFETCH(QString, button);
    QFETCH(int, bit);

    // The window is what gets shown; the button is then looked up below its client area. For the
    // "Main" rows the window is already on screen from init().
    QWidget *w = topLevelOf(*m_main, window);
    showAndWait(*w);
    auto *b = control<QPushButton>(clientOf(*m_main, window), button);
    QVERIFY(b->isVisible() && b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
    // The whole word is compared, not just the one bit, so a click that also sets another request
    // fails here.
    QCOMPARE(int(m_main->control().RequestWord()), bit);
    QTest::mouseClick(b, Qt::LeftButton); // a second click before the tick adds nothing
    QCOMPARE(int(m_main->control().RequestWord()), bit);
    QCOMPARE(m_main->log().count(), 0);
    QCOMPARE(m_main->lamp(Lamp::IO)->colour(), colours::LampRest); // nothing was sent
}

// Each row types an address, clicks the named boxes in order and gives the state expected after
// the last click, not after each one.
void ClicksTest::targetCheckBoxes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("fieldTip");
    QTest::addColumn<bool>("fieldEnabled");
    QTest::addColumn<bool>("groupEnabled");
    QTest::addColumn<bool>("groupChecked");
    QTest::addColumn<QStringList>("logged"); // newest first

    const QString address = QStringLiteral("Address range is 0 - 63...");
    const QString group = QStringLiteral("Group range is 1 - 16...");
    // Switching to group replaces the typed 5 with 1 and changes the tip to the group range.
    QTest::newRow("group on") << "5" << QStringList{"Ck_Group"} << "Group"
                              << "1" << group << true << true << true
                              << QStringList{" Group selection enabled ..."};
    // Going back to address mode must bring back the typed 5, so the address has to survive the
    // time in group mode.
    QTest::newRow("group on and off")
        << "5" << QStringList{"Ck_Group", "Ck_Group"} << "Address"
        << "5" << address << true << true << false
        << QStringList{" Group selection disabled ...", " Group selection enabled ..."};
    // Broadcast disables the field and the group box but leaves the text 12 and the address tip
    // alone.
    QTest::newRow("broadcast on") << "12" << QStringList{"Ck_Broadcast"} << "Address"
                                  << "12" << address << false << false << false
                                  << QStringList{" Broadcast enabled ..."};
    QTest::newRow("broadcast on and off")
        << "12" << QStringList{"Ck_Broadcast", "Ck_Broadcast"} << "Address"
        << "12" << address << true << true << false
        << QStringList{" Broadcast disabled ...", " Broadcast enabled ..."};
    // Broadcast on top of group disables the group box without clearing it: it stays checked, and
    // the field keeps the group's 1.
    QTest::newRow("group, then broadcast")
        << "7" << QStringList{"Ck_Group", "Ck_Broadcast"} << "Group"
        << "1" << group << false << false << true
        << QStringList{" Broadcast enabled ...", " Group selection enabled ..."};
}

void ClicksTest::targetCheckBoxes()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, clicks);
    QFETCH(QString, label);
    QFETCH(QString, field);
    QFETCH(QString, fieldTip);
    QFETCH(bool, fieldEnabled);
    QFETCH(bool, groupEnabled);
    QFETCH(bool, groupChecked);
    QFETCH(QStringList, logged);

    QWidget *client = m_main->centralWidget();
    // With the old text selected, typing replaces it; otherwise the digits would be added to what
    // the field already holds.
    m_main->addressField()->selectAll();
    QTest::keyClicks(m_main->addressField(), typed);
    for (const QString &name : clicks) {
        auto *box = control<QCheckBox>(client, name);
        // Checked before each click, since a disabled box would swallow the click and the row
        // would fail later with a less clear message.
        QVERIFY2(box->isVisible() && box->isEnabled(), qPrintable(name));
        QTest::mouseClick(box, Qt::LeftButton);
    }

    QCOMPARE(control<QLabel>(client, QStringLiteral("Label1"))->text(), label);
    QCOMPARE(m_main->addressField()->text(), field);
    QCOMPARE(m_main->addressField()->toolTip(), fieldTip);
    QCOMPARE(m_main->addressField()->isEnabled(), fieldEnabled);
    QCOMPARE(m_main->addressLabel()->isEnabled(), fieldEnabled);
    QCOMPARE(m_main->groupBox()->isEnabled(), groupEnabled);
    QCOMPARE(m_main->groupBox()->isChecked(), groupChecked);
    // The count comes first so that entry(i) below is asked only for lines that exist.
    QCOMPARE(m_main->log().count(), logged.size());
    // Index 0 is the newest line, matching the order of the logged column. A line must end with
    // the expected text and also be longer, so text with nothing in front of it fails.
    for (qsizetype i = 0; i < logged.size(); ++i) {
        const QString &line = m_main->log().entry(i);
        QVERIFY2(line.endsWith(logged[i]) && line.size() > logged[i].size(), qPrintable(line));
    }
    QCOMPARE(int(m_main->control().RequestWord()), 0);
}

// setChecked() emits toggled() but not clicked(). A handler tied to toggled() would log lines and
// disable the address field, as a real click on Broadcast does.
void ClicksTest::programmaticCheckLogsNothing()
{
    m_main->broadcastBox()->setChecked(true);
    m_main->groupBox()->setChecked(true);
    QCOMPARE(m_main->log().count(), 0);
    QVERIFY(m_main->addressField()->isEnabled());
}

void ClicksTest::sliderSettings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("arrowStep");
    QTest::addColumn<int>("pageStep");

    // Power starts at its maximum and fade at its minimum, which decides the keys the later tests
    // use: Left or Page Down for power, Right for fade.
    QTest::newRow("power") << "Sl_Power_Output" << 1 << 1000 << 1000 << 1 << 100;
    QTest::newRow("fade") << "Sl_Fade_Time" << 0 << 15 << 0 << 1 << 1;
}

void ClicksTest::sliderSettings()
{
    QFETCH(QString, name);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(int, arrowStep);
    QFETCH(int, pageStep);

    auto *slider = control<Slider>(m_main->centralWidget(), name);
    QCOMPARE(slider->orientation(), Qt::Horizontal);
    QCOMPARE(slider->minimum(), minimum);
    QCOMPARE(slider->maximum(), maximum);
    QCOMPARE(slider->value(), value);
    QCOMPARE(slider->arrowStep(), arrowStep);
    QCOMPARE(slider->pageStep(), pageStep);
    // Until start-up has probed the port, the sliders cannot be used.
    QVERIFY(!slider->isEnabled());
    // In the power row an enabled slider would go from 1000 to 999 here, so the unchanged value
    // shows that the key was ignored.
    QTest::keyClick(slider, Qt::Key_Left);
    QCOMPARE(slider->value(), value);
    QCOMPARE(int(m_main->control().RequestWord()), 0);
}

void ClicksTest::powerSliderKeyRequestsArcPower()
{
    enableSliders();
    Slider *power = m_main->powerSlider();
    // One arrow step: 1000 - 1 = 999.
    QTest::keyClick(power, Qt::Key_Left);
    QCOMPARE(power->value(), 999);
    QCOMPARE(int(m_main->control().RequestWord()), int(ReqArcPower));
    // One page step: 999 - 100 = 899. The panel values must follow the slider at once, without a
    // tick.
    QTest::keyClick(power, Qt::Key_PageDown);
    QCOMPARE(power->value(), 899);
    QCOMPARE(m_main->panelValues().powerOutput(), 899);
}

void ClicksTest::powerSliderDragShowsTipOnly()
{
    enableSliders();
    Slider *power = m_main->powerSlider();
    // The press has to land on the thumb to start a drag, so the point is taken from the slider's
    // own geometry.
    const QPoint thumb = power->thumbRect().center();
    sendMouse(power, QEvent::MouseButtonPress, thumb, Qt::LeftButton);
    QVERIFY(power->isSliderDown());
    QVERIFY(!power->isTipShown()); // nothing to show before the thumb moves

    // Half the width is near the middle of 1 to 1000, so about 500; the check allows 300 to 700
    // because the exact position depends on the style's thumb and groove.
    const QPoint dragged(power->width() / 2, thumb.y());
    sendMouse(power, QEvent::MouseMove, dragged, Qt::LeftButton);
    // During a drag sliderPosition() follows the mouse while value() stays behind; the tip is
    // built from the position.
    const int position = power->sliderPosition();
    QVERIFY(position > 300 && position < 700);
    QVERIFY(power->isTipShown());
    QCOMPARE(power->tipText(), powerTipText(position));
    QVERIFY(power->tipText().endsWith(QLatin1Char('%')));
    // Dragging sends nothing: the value is still the old one.
    QCOMPARE(power->value(), 1000);
    QCOMPARE(int(m_main->control().RequestWord()), 0);

    // Letting go takes the position over as the value, hides the tip and makes the one request of
    // the whole drag.
    sendMouse(power, QEvent::MouseButtonRelease, dragged, Qt::NoButton);
    QVERIFY(!power->isTipShown());
    QCOMPARE(power->value(), position);
    QCOMPARE(int(m_main->control().RequestWord()), int(ReqArcPower));
}

void ClicksTest::fadeSliderClickRequestsFadeTime()
{
    enableSliders();
    Slider *fade = m_main->fadeSlider();
    // Press and release at the thumb's centre do not move it, so no value change can be what
    // triggers the request.
    QTest::mouseClick(fade, Qt::LeftButton, {}, fade->thumbRect().center());
    // A click stores the fade time even when the value stays as it was.
    QCOMPARE(fade->value(), 0);
    QCOMPARE(int(m_main->control().RequestWord()), int(ReqFadeTime));
    QVERIFY(!fade->isTipShown());
}

void ClicksTest::fadeSliderKeyRequestsFadeTime()
{
    enableSliders();
    Slider *fade = m_main->fadeSlider();
    // One step up from 0. The request and the panel value must both follow a key that really moves
    // the slider.
    QTest::keyClick(fade, Qt::Key_Right);
    QCOMPARE(fade->value(), 1);
    QCOMPARE(int(m_main->control().RequestWord()), int(ReqFadeTime));
    QCOMPARE(m_main->panelValues().fadeTime(), 1);
}

void ClicksTest::fadeSliderSetByProgramRequestsNothing()
{
    enableSliders();
    // The value does change from 0 to 7 here, so a request tied to every value change would show
    // up.
    m_main->fadeSlider()->setValue(7);
    QCOMPARE(int(m_main->control().RequestWord()), 0);
    // A key that cannot move it (already at the end) is no click either.
    m_main->fadeSlider()->setValue(15);
    // End leads to 15, where the slider already stands. A key needs a real change to count, unlike
    // the mouse click on the thumb.
    QTest::keyClick(m_main->fadeSlider(), Qt::Key_End);
    QCOMPARE(int(m_main->control().RequestWord()), 0);
}

void ClicksTest::fadeSliderIgnoresTheWheel()
{
    enableSliders();
    Slider *fade = m_main->fadeSlider();
    const QPoint at = fade->rect().center();
    // An angle delta of 120 is one notch upwards. The direction matters: from the minimum 0 a
    // downward notch could not move the slider anyway.
    QWheelEvent wheel(at, fade->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(fade, &wheel);
    QCOMPARE(fade->value(), 0);
    QCOMPARE(int(m_main->control().RequestWord()), 0);
}

QTEST_MAIN(ClicksTest)
#include "tst_ui_clicks.moc"
