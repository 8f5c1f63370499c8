// The Colour Temperature window offscreen: its menu entry last under Tools, opening it asks
// the main loop for a read (the window itself sends nothing), the slider on only for a Tc
// ballast and bounded by its limits, a one-line reason otherwise, a key step on the slider
// a request of the main loop, and closing only hides.

#include "scheduler/requestword.h"
#include "ui/colourtemperaturewindow.h"
#include "ui/slider.h"
#include "uitest.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

using namespace lumenor;
using namespace lumenor::uitest;

class ColourTemperatureWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void menuEntryLastInTools();
    void sliderFollowsWhatTheLoopRead();
};

void ColourTemperatureWindowTest::menuEntryLastInTools()
{
    const std::unique_ptr<Main> main = quietMain();
    auto *tools = main->findChild<QMenu *>(QStringLiteral("MenuTools"));
    QVERIFY(tools);
    QAction *last = tools->actions().constLast();
    QCOMPARE(last->objectName(), QStringLiteral("ColourTemperature"));
    QCOMPARE(last->text(), QStringLiteral("Colour Temperature"));

    last->trigger();
    F_ColourTemperature &window = main->colourTemperature();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.objectName(), QStringLiteral("F_ColourTemperature"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Colour Temperature"));
    // Opening only asks the loop to read the target; until then the slider is off.
    QCOMPARE(main->control().RequestWord(), ReqColourTemperature);
    QVERIFY(!window.slider()->isEnabled());
    QCOMPARE(window.reasonLabel()->text(), QStringLiteral("Reading the target..."));

    window.close();
    QVERIFY(!window.isVisible());
    QCOMPARE(&main->colourTemperature(), &window); // kept, only hidden
}

void ColourTemperatureWindowTest::sliderFollowsWhatTheLoopRead()
{
    const std::unique_ptr<Main> main = quietMain();
    F_ColourTemperature &window = main->colourTemperature();
    showAndWait(window);
    for (const char *name : {"Label1", "Sl_ColourTemperature", "L_Warmest", "L_Coolest", "L_Actual",
                             "L_Reason", "C_Close"})
        QVERIFY2(window.findChild<QWidget *>(QString::fromLatin1(name)), name);
    Slider *slider = window.slider();
    QCOMPARE(slider->objectName(), QStringLiteral("Sl_ColourTemperature"));

    // The loop serves the read; the ports lead nowhere here.
    main->control().tick();
    QCOMPARE(main->control().RequestWord(), quint16(0));
    QVERIFY(!slider->isEnabled());
    QCOMPARE(window.reasonLabel()->text(), QStringLiteral("The port could not be opened."));

    TcWindowState tc;
    tc.usable = true;
    tc.warmestKelvin = 2703;
    tc.coolestKelvin = 6494;
    tc.actualKelvin = 4000;
    window.colourTemperatureRead(tc);
    QVERIFY(slider->isEnabled());
    QCOMPARE(slider->minimum(), 2703);
    QCOMPARE(slider->maximum(), 6494);
    QCOMPARE(slider->value(), 4000);
    QCOMPARE(window.actualLabel()->text(), QStringLiteral("Actual: 4000 K"));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("L_Warmest"))->text(),
             QStringLiteral("2703 K"));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("L_Coolest"))->text(),
             QStringLiteral("6494 K"));
    QCOMPARE(window.reasonLabel()->text(), QString());
    // Showing what was read is no request; an operator's step is one, for the loop.
    QCOMPARE(main->control().RequestWord(), quint16(0));
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_End);
    QCOMPARE(slider->value(), 6494);
    QCOMPARE(main->control().RequestWord(), ReqColourTemperature);

    TcWindowState led;
    led.reason = QStringLiteral("Short address 2 is not colour temperature gear (device type 6).");
    window.colourTemperatureRead(led);
    QVERIFY(!slider->isEnabled());
    // The thumb no longer shows where the Tc ballast read before was.
    QCOMPARE(slider->value(), slider->minimum());
    QCOMPARE(window.reasonLabel()->text(), led.reason);
    QCOMPARE(window.actualLabel()->text(), QString());
    // The longest reasons a read gives fit their line.
    for (const char *reason :
         {"Short address 63 is not colour temperature gear (device type 8 without Tc).",
          "Short address 63 is not colour temperature gear (several device types).",
          "Short address 63: invalid reply to QUERY DEVICE TYPE.",
          "The address field holds no short address 0 - 63.",
          "Group 16 is the target: choose a short address."}) {
        window.colourTemperatureRead({false, 0, 0, std::nullopt, QString::fromLatin1(reason)});
        QVERIFY2(window.reasonLabel()->fontMetrics().horizontalAdvance(
                     window.reasonLabel()->text()) <= window.reasonLabel()->width(),
                 reason);
    }

    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("C_Close")), Qt::LeftButton);
    QVERIFY(!window.isVisible());
}

QTEST_MAIN(ColourTemperatureWindowTest)
#include "tst_ui_colourtemperature.moc"
