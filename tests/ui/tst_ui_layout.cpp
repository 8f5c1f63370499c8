// Every window and control as the operator sees it before anything happens: names, kinds,
// texts, tooltips, places, fonts, alignments, window frames and menus.

#include "uitest.h"

#include "ui/artwork.h"
#include "ui/indicatorlamp.h"
#include "ui/slider.h"

#include <QAbstractButton>
#include <QAction>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace lumenor;
using namespace lumenor::uitest;

namespace {

// Finds the text a widget shows by trying each Qt class with its own accessor, because QWidget has
// no common one. controls() relies on it to compare a single text column for widgets of every kind
// in its table.
QString shownText(const QWidget *widget)
{
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    // The cast to the common base class covers push buttons, check boxes and radio buttons in one
    // go.
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    if (auto *frame = qobject_cast<const QGroupBox *>(widget))
        return frame->title();
    if (auto *box = qobject_cast<const QPlainTextEdit *>(widget))
        return box->toPlainText();
    // A widget of another kind, such as the plain QFrame in F_LightLevel, gives a null string.
    // QString treats null and empty as equal in a comparison, so this matches the rows that expect
    // no text.
    return {};
}

// The device path that initialStates() expects as the tooltip of the first port button. It has to
// agree with the pattern in controls_data(), where i = 0 also gives a path ending in 1.
const QString Device1 = QStringLiteral("/nonexistent/lumenor-test-port-1");

} // namespace

// Qt Test runs each private slot as a test, except init(), cleanup() and the slots ending in
// _data. A _data slot fills a table, and the slot of the same name without the suffix runs once
// for each row of it.
class LayoutTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so every row
    // checks a newly built set of windows and no row can disturb the next.
    void init() { m_main = quietMain(); }
    // Destroying the window here, and not through the next assignment in init(), means the old
    // Main is gone before a new one is built. It also runs after a test that failed halfway.
    void cleanup() { m_main.reset(); }

    void controls_data();
    void controls();
    void textStyle_data();
    void textStyle();
    void windows_data();
    void windows();
    void menus_data();
    void menus();
    void pictures();
    void initialStates();
    void ballastWindowsInitialStates();

private:
    // Owns the main window, through which the tests reach all the other windows. It is set for as
    // long as a test function runs and empty between tests.
    std::unique_ptr<Main> m_main;
};

// Builds one row per control. Pixel rectangles are written out for the first windows, while the
// ballast windows use twips converted by a helper. Geometry is relative to the control's direct
// parent, so the parent column and the rectangle have to be changed together.
void LayoutTest::controls_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent"); // empty: the window's client area itself
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QRect>("geometry");

    // Adds one row tagged window/name, such as Main/C_Quit, which can be given on the command line
    // to run that case alone. The values must be streamed in the order and with the types of the
    // addColumn calls, or Qt Test aborts.
    const auto row = [](const char *window, const char *name, const char *kind, const char *parent,
                        const QString &text, const QString &tip, QRect geometry) {
        QTest::addRow("%s/%s", window, name)
            << QString::fromLatin1(window) << QString::fromLatin1(name) << QString::fromLatin1(kind)
            << QString::fromLatin1(parent) << text << tip << geometry;
    };
    // Stands for "no text" and "no tooltip" alike in the rows below.
    const QString none;
    const auto s = [](const char *text) { return QString::fromLatin1(text); };

    // The sizes here tie in with pictures(): a 73 x 34 picture plus a 2-pixel border on each side
    // makes 77 x 38, and 73 x 70 makes 77 x 74. A change of artwork size has to be made in both
    // places.
    row("Main", "Picture1", "QLabel", "", none, none, {16, 8, 77, 38});
    row("Main", "Picture2", "QLabel", "", none, none, {16, 72, 77, 74});
    row("Main", "Label4", "QLabel", "", s("% Power Output"), none, {144, 16, 225, 17});
    // The kind carries its namespace because inherits() compares it with the class names in the
    // meta-object, and those are fully qualified.
    row("Main", "Sl_Power_Output", "lumenor::Slider", "", none, s("Direct Arc Power Control..."),
        {120, 32, 273, 17});
    row("Main", "Label7", "QLabel", "", s("Fade Time"), none, {144, 56, 225, 17});
    row("Main", "Sl_Fade_Time", "lumenor::Slider", "", none, s("Change the Fade Time..."),
        {120, 72, 273, 17});
    row("Main", "C_Quit", "QPushButton", "", s("Quit"), s("Bye Bye...."), {120, 104, 113, 41});
    row("Main", "C_TurnOn", "QPushButton", "", s("ON"), s("Turn ballast on / off..."),
        {248, 112, 41, 33});
    row("Main", "C_TurnOff", "QPushButton", "", s("OFF"), s("Turn ballast on / off..."),
        {296, 112, 41, 33});
    row("Main", "Label1", "QLabel", "", s("Address"), none, {352, 104, 57, 17});
    row("Main", "T_Address", "QLineEdit", "", s("0"), s("Address range is 0 - 63..."),
        {352, 120, 57, 19});
    row("Main", "Ck_Group", "QCheckBox", "", s("Group"),
        s("Enable broadcast to all devices in the specified group..."), {432, 112, 57, 17});
    row("Main", "Ck_Broadcast", "QCheckBox", "", s("Broadcast"),
        s("Enable broadcast commands to all devices..."), {416, 128, 73, 17});
    row("Main", "Label5", "QLabel", "", s("Power NA"), none, {408, 16, 57, 17});
    row("Main", "Lt_Power", "lumenor::IndicatorLamp", "", none, none, {472, 16, 17, 17});
    row("Main", "Label2", "QLabel", "", s("Ballast NA"), none, {408, 40, 57, 17});
    row("Main", "Lt_Ballast", "lumenor::IndicatorLamp", "", none, none, {472, 40, 17, 17});
    row("Main", "Label3", "QLabel", "", s("I/O NA"), none, {384, 64, 81, 17});
    row("Main", "Lt_IO_Stat", "lumenor::IndicatorLamp", "", none, none, {472, 64, 17, 17});
    row("Main", "Label6", "QLabel", "", s("I/O"), none, {384, 88, 81, 17});
    row("Main", "Lt_IO", "lumenor::IndicatorLamp", "", none, none, {472, 88, 17, 17});

    // Names such as T_Address, Label1 and C_Close recur from window to window, so a control is
    // identified by window and name together, never by name alone.
    row("F_SendDirect", "C_Send", "QPushButton", "", s("Send"), none, {16, 16, 73, 25});
    row("F_SendDirect", "C_Close", "QPushButton", "", s("Close"), none, {16, 80, 73, 25});
    row("F_SendDirect", "T_BridgeCommand", "QLineEdit", "", s("0"), none, {104, 16, 41, 19});
    row("F_SendDirect", "T_Address", "QLineEdit", "", s("0"), none, {104, 40, 41, 19});
    row("F_SendDirect", "T_Command", "QLineEdit", "", s("0"), none, {104, 64, 41, 19});
    row("F_SendDirect", "T_Received", "QLineEdit", "", none, none, {104, 88, 41, 19});
    row("F_SendDirect", "Label4", "QLabel", "", s("Bridge Command"), none, {152, 16, 137, 17});
    row("F_SendDirect", "Label1", "QLabel", "", s("Address / Special Command"), none,
        {152, 40, 137, 17});
    row("F_SendDirect", "Label2", "QLabel", "", s("Command / Data"), none, {152, 64, 113, 17});
    row("F_SendDirect", "Label3", "QLabel", "", s("Received Data"), none, {152, 88, 97, 17});

    row("F_ProgSetup", "Frame1", "QGroupBox", "", s("Serial Port"), none, {16, 8, 105, 129});
    // Names count from 0 but captions and device paths from 1: i = 3 gives Serial_IO_3, "I/O Port
    // 4" and y = 24 + 72 = 96. The positions are relative to Frame1, whose height of 129 leaves
    // room for the last button, which ends at 113.
    for (int i = 0; i < 4; ++i) {
        // The byte array is a named local so that the pointer from constData() stays valid for the
        // whole call to row().
        const QByteArray name = "Serial_IO_" + QByteArray::number(i);
        row("F_ProgSetup", name.constData(), "QRadioButton", "Frame1",
            QStringLiteral("I/O Port %1").arg(i + 1),
            QStringLiteral("/nonexistent/lumenor-test-port-%1").arg(i + 1),
            {24, 24 + 24 * i, 73, 17});
    }
    row("F_ProgSetup", "T_EventTimer", "QLineEdit", "", s("500"), none, {136, 16, 41, 19});
    row("F_ProgSetup", "Label2", "QLabel", "", s("Event Timer (ms)"), none, {184, 16, 81, 17});
    row("F_ProgSetup", "T_UpdateRate", "QLineEdit", "", s("20"), none, {136, 40, 41, 19});
    row("F_ProgSetup", "Label1", "QLabel", "", s("Update Rate"), none, {184, 40, 81, 17});
    row("F_ProgSetup", "Chk_EnPolling", "QCheckBox", "", s("Indicator Polling"),
        s("Enable/disable the lights on the main window..."), {136, 72, 113, 17});
    row("F_ProgSetup", "Chk_EnLightLevelPolling", "QCheckBox", "", s("Light Level Polling"),
        s("Enable/disable the light level checking..."), {136, 88, 113, 17});
    row("F_ProgSetup", "C_Update", "QPushButton", "", s("Update"), none, {136, 112, 65, 25});
    row("F_ProgSetup", "C_Close", "QPushButton", "", s("Close"), none, {208, 112, 65, 25});
    row("F_ProgSetup", "T_NetworkPort", "QLineEdit", "", none,
        s("A bridge behind a serial server: tcp://HOST:PORT (raw) or rfc2217://HOST:PORT, for "
          "the selected I/O port"),
        {16, 152, 185, 19});
    row("F_ProgSetup", "C_NetworkPort", "QPushButton", "", s("Use"), none, {208, 149, 65, 25});

    row("F_InfoStack", "InfoStack", "QPlainTextEdit", "", none, none, {8, 8, 297, 201});
    row("F_InfoStack", "C_Clear", "QPushButton", "", s("Clear"), none, {8, 216, 73, 17});
    row("F_InfoStack", "C_Close", "QPushButton", "", s("Close"), none, {232, 216, 73, 17});

    row("F_LightLevel", "Picture1", "QFrame", "", none, none, {16, 16, 329, 97});
    // The chart fills Picture1 inside its 2-pixel border; the labels sit on the chart.
    row("F_LightLevel", "Picture1_Chart", "lumenor::ChartView", "Picture1", none, none,
        {2, 2, 325, 93});
    // The position counts from the chart, not from the window: 16 for Picture1, 2 for its border
    // and 8 here put the label at (26, 26) in the client area.
    row("F_LightLevel", "Label2", "QLabel", "Picture1_Chart", s("Light Level"), none,
        {8, 8, 137, 33});
    row("F_LightLevel", "Label3", "QLabel", "Picture1_Chart", s("0%"), none, {40, 40, 65, 25});
    row("F_LightLevel", "Text1", "QLineEdit", "", s("5"), none, {16, 128, 41, 19});
    row("F_LightLevel", "Label1", "QLabel", "", s("Update Rate"), none, {64, 128, 73, 17});
    row("F_LightLevel", "C_Close", "QPushButton", "", s("Close"), none, {264, 128, 81, 17});

    // The ballast configuration windows, laid out in twips: 15 to a pixel.
    const auto tw = [](int left, int top, int width, int height) {
        // Integer division drops any remainder. The values passed below are all multiples of 15,
        // so they convert exactly; a new one that is not would be rounded down to the pixel
        // before.
        return QRect(left / 15, top / 15, width / 15, height / 15);
    };
    // The three ballast windows share these two tooltips, so a change of wording shows up in the
    // rows of each of them.
    const QString downloadTip = s("Get ballast settings ...");
    const QString uploadTip = s("Upload settings to ballast ...");
    // A value field and its label, right-aligned 60 twips short of the field.
    const auto valueField = [&](const char *window, int number, const QString &label, int left,
                                int top, int labelWidth) {
        // A field and its label share a number, so T_text2 goes with L_text2. The same number is
        // what field() takes in ballastWindowsInitialStates().
        const QByteArray field = "T_text" + QByteArray::number(number);
        const QByteArray name = "L_text" + QByteArray::number(number);
        row(window, field.constData(), "QLineEdit", "", none, none, tw(left, top, 495, 285));
        // The label's left edge is worked out from its right one. For "Power On Level", 1560 - 60
        // - 1335 = 165 twips gives x = 11 and a width of 89, so the label ends at 100 and the
        // field starts at 104. The extra 15 twips set the label one pixel lower than the field.
        row(window, name.constData(), "QLabel", "", label, none,
            tw(left - 60 - labelWidth, top + 15, labelWidth, 255));
    };
    // The array position gives the row on screen and the number gives the control's name, and the
    // two do not run in step: T_text1 is third in its column. Together with the scene fields 10 to
    // 25, the numbers cover 1 to 29 except 8.
    const struct
    {
        int field;
        const char *label;
    } columnA[] = {{2, "Power On Level"}, {3, "Failure Level"}, {1, "Actual Level"},
                   {29, "Physical Min"},  {28, "Device Type"},  {9, "Version"}},
      columnB[] = {{4, "Min Level"}, {5, "Max Level"},    {6, "Fade Rate"},
                   {7, "Fade Time"}, {26, "Group 1 - 8"}, {27, "Group 9 - 16"}};
    // Rows are 360 twips, or 24 pixels, apart: r = 0 lies at y = 16 and r = 5 at y = 136.
    for (int r = 0; r < 6; ++r) {
        valueField("F_BallastSettings", columnA[r].field, s(columnA[r].label), 1560, 240 + 360 * r,
                   1335);
        valueField("F_BallastSettings", columnB[r].field, s(columnB[r].label), 3360, 240 + 360 * r,
                   1185);
    }
    // A scene's field number is its caption number plus 9: k = 7 gives T_text17 for Scene 8 and
    // T_text25 for Scene 16. F_GotoSceneLevel numbers its fields the same way.
    for (int k = 0; k < 8; ++k) {
        valueField("F_BallastSettings", 10 + k, QStringLiteral("Scene %1").arg(k + 1), 4920,
                   240 + 360 * k, 945);
        valueField("F_BallastSettings", 18 + k, QStringLiteral("Scene %1").arg(k + 9), 6480,
                   240 + 360 * k, 945);
    }
    row("F_BallastSettings", "L_Warning", "QLabel", "", s("Getting Data ..."), none,
        tw(360, 2520, 2055, 255));
    // Both warnings take the same place, which works because the window shows neither at first;
    // ballastWindowsInitialStates() checks that.
    row("F_BallastSettings", "L_Warning2", "QLabel", "", s("Sending Data ..."), none,
        tw(360, 2520, 2055, 255));
    row("F_BallastSettings", "C_Download", "QPushButton", "", s("Download"), downloadTip,
        tw(360, 2760, 975, 375));
    row("F_BallastSettings", "C_Upload", "QPushButton", "", s("Upload"), uploadTip,
        tw(1440, 2760, 975, 375));
    row("F_BallastSettings", "C_Close", "QPushButton", "", s("Close"), none,
        tw(2640, 2760, 1215, 375));

    // Two columns of eight, filled downwards. For i = 9 the column starts at 1200 twips and the
    // row is 1, which gives "Scene 10" at x = 80, y = 32 with a size of 57 x 17.
    for (int i = 0; i < 16; ++i) {
        const QByteArray name = "C_GotoScene_" + QByteArray::number(i);
        row("F_GotoSceneLevel", name.constData(), "QPushButton", "",
            QStringLiteral("Scene %1").arg(i + 1),
            QStringLiteral("Goto Scene Level %1 ...").arg(i + 1),
            tw(i < 8 ? 240 : 1200, 120 + 360 * (i % 8), 855, 255));
    }
    row("F_GotoSceneLevel", "C_Advanced", "QPushButton", "", s("Advanced"), none,
        tw(240, 3000, 1815, 255));
    row("F_GotoSceneLevel", "C_Close", "QPushButton", "", s("Close"), none,
        tw(240, 3360, 1815, 255));
    // From here on the controls of this window lie at x = 152 or beyond, which is outside the
    // 152-pixel client area that windows_data() expects at first. They exist with their final
    // geometry all the same, so their rows need no widening of the window.
    for (int k = 0; k < 8; ++k) {
        valueField("F_GotoSceneLevel", 10 + k, QStringLiteral("Scene %1").arg(k + 1), 3120,
                   120 + 360 * k, 780);
        valueField("F_GotoSceneLevel", 18 + k, QStringLiteral("Scene %1").arg(k + 9), 4680,
                   120 + 360 * k, 780);
    }
    row("F_GotoSceneLevel", "L_Warning", "QLabel", "", s("Getting Data ..."), none,
        tw(2520, 3000, 2535, 255));
    // This label starts 120 twips further left than the other warning but is 120 wider, so both
    // end at 5055 twips, or x = 337.
    row("F_GotoSceneLevel", "L_Warning2", "QLabel", "", s("Sending Data ..."), none,
        tw(2400, 3000, 2655, 255));
    row("F_GotoSceneLevel", "C_Download", "QPushButton", "", s("Download"), downloadTip,
        tw(2400, 3240, 1335, 375));
    row("F_GotoSceneLevel", "C_Upload", "QPushButton", "", s("Upload"), uploadTip,
        tw(3840, 3240, 1335, 375));

    // Again two columns of eight. Rows are 240 twips, or 16 pixels, apart while a box is 17 high,
    // so neighbours overlap by one pixel; i = 8 starts the second column at x = 96, y = 8.
    for (int i = 0; i < 16; ++i) {
        const QByteArray name = "Chk_Groups_" + QByteArray::number(i);
        row("F_GotoGroup", name.constData(), "QCheckBox", "", QStringLiteral("Group %1").arg(i + 1),
            none, tw(i < 8 ? 240 : 1440, 120 + 240 * (i % 8), 975, 255));
    }
    row("F_GotoGroup", "L_Warning", "QLabel", "", s("Getting Data ..."), none,
        tw(240, 2160, 2175, 255));
    row("F_GotoGroup", "L_Warning2", "QLabel", "", s("Sending Data ..."), none,
        tw(240, 2160, 2175, 255));
    row("F_GotoGroup", "C_Download", "QPushButton", "", s("Download"), downloadTip,
        tw(240, 2400, 975, 255));
    row("F_GotoGroup", "C_Upload", "QPushButton", "", s("Upload"), uploadTip,
        tw(1440, 2400, 975, 255));
    row("F_GotoGroup", "C_Close", "QPushButton", "", s("Close"), none, tw(240, 2760, 2175, 375));
}

// Looks the control up from its window's client area, then compares what the row describes. A
// failed check returns from the function at once, so the first mismatch is the one reported.
void LayoutTest::controls()
{
    QFETCH(QString, window);
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QFETCH(QRect, geometry);

    QWidget *client = clientOf(*m_main, window);
    QWidget *widget = control(client, name);
    // This must come before the other checks: it ends the test when the name is not found, so the
    // lines below never use a null pointer.
    QVERIFY2(widget, qPrintable(name));
    // A subclass passes too, so a row names the least a control has to be and not its exact class.
    QVERIFY(widget->inherits(kind.toLatin1().constData()));
    // Only the direct parent counts, and it also fixes the origin of the geometry compared below.
    QCOMPARE(widget->parentWidget(), parent.isEmpty() ? client : control(client, parent));
    QCOMPARE(shownText(widget), text);
    QCOMPARE(widget->toolTip(), toolTip);
    QCOMPARE(widget->geometry(), geometry);
}

// Lists a selection of controls, not all of them, with the font size, weight and horizontal
// alignment each should have.
void LayoutTest::textStyle_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qreal>("pointSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("alignment"); // horizontal; 0 where the kind's own is kept

    // Push buttons have no alignment property to read, so their rows carry 0 and textStyle() stops
    // after the font checks. The stack's text box is treated likewise.
    QTest::newRow("Quit") << "Main"
                          << "C_Quit" << 13.5 << true << 0;
    QTest::newRow("ON") << "Main"
                        << "C_TurnOn" << 9.75 << true << 0;
    QTest::newRow("OFF") << "Main"
                         << "C_TurnOff" << 9.75 << true << 0;
    QTest::newRow("power caption") << "Main"
                                   << "Label4" << 8.0 << false << int(Qt::AlignHCenter);
    QTest::newRow("fade caption") << "Main"
                                  << "Label7" << 8.0 << false << int(Qt::AlignHCenter);
    QTest::newRow("address caption") << "Main"
                                     << "Label1" << 8.0 << false << int(Qt::AlignHCenter);
    QTest::newRow("address") << "Main"
                             << "T_Address" << 8.0 << false << int(Qt::AlignHCenter);
    QTest::newRow("power lamp") << "Main"
                                << "Label5" << 8.0 << false << int(Qt::AlignRight);
    QTest::newRow("ballast lamp") << "Main"
                                  << "Label2" << 8.0 << false << int(Qt::AlignRight);
    QTest::newRow("status lamp") << "Main"
                                 << "Label3" << 8.0 << false << int(Qt::AlignRight);
    QTest::newRow("io lamp") << "Main"
                             << "Label6" << 8.0 << false << int(Qt::AlignRight);
    // The tag takes the control's name because all four rows expect the same style; a failure then
    // still tells which field it was.
    for (const char *name : {"T_BridgeCommand", "T_Address", "T_Command", "T_Received"})
        QTest::addRow("direct %s", name)
            << "F_SendDirect" << name << 8.0 << false << int(Qt::AlignHCenter);
    QTest::newRow("event timer") << "F_ProgSetup"
                                 << "T_EventTimer" << 8.0 << false << int(Qt::AlignHCenter);
    QTest::newRow("update rate") << "F_ProgSetup"
                                 << "T_UpdateRate" << 8.0 << false << int(Qt::AlignHCenter);
    QTest::newRow("chart title") << "F_LightLevel"
                                 << "Label2" << 13.5 << true << int(Qt::AlignHCenter);
    QTest::newRow("chart level") << "F_LightLevel"
                                 << "Label3" << 9.75 << true << int(Qt::AlignHCenter);
    QTest::newRow("light rate") << "F_LightLevel"
                                << "Text1" << 8.0 << false << int(Qt::AlignHCenter);
    QTest::newRow("stack") << "F_InfoStack"
                           << "InfoStack" << 8.0 << false << 0;
    QTest::newRow("settings field") << "F_BallastSettings"
                                    << "T_text2" << 8.0 << false << int(Qt::AlignHCenter);
    QTest::newRow("settings label") << "F_BallastSettings"
                                    << "L_text2" << 8.0 << false << int(Qt::AlignRight);
    // The version label has the same box as the others in its column, but its text is centred in
    // it where the "settings label" row expects right alignment.
    QTest::newRow("version label") << "F_BallastSettings"
                                   << "L_text9" << 8.0 << false << int(Qt::AlignHCenter);
    QTest::newRow("scene field") << "F_GotoSceneLevel"
                                 << "T_text25" << 8.0 << false << int(Qt::AlignHCenter);
    QTest::newRow("scene label") << "F_GotoSceneLevel"
                                 << "L_text25" << 8.0 << false << int(Qt::AlignRight);
    // Three windows with two warnings each make six rows, tagged for example "F_GotoGroup
    // L_Warning2".
    for (const char *window : {"F_BallastSettings", "F_GotoSceneLevel", "F_GotoGroup"})
        for (const char *name : {"L_Warning", "L_Warning2"})
            QTest::addRow("%s %s", window, name)
                << window << name << 8.0 << false << int(Qt::AlignHCenter);
}

// Checks the font of the control, then its alignment if the row gives one.
void LayoutTest::textStyle()
{
    QFETCH(QString, window);
    QFETCH(QString, name);
    QFETCH(qreal, pointSize);
    QFETCH(bool, bold);
    QFETCH(int, alignment);

    QWidget *widget = control(clientOf(*m_main, window), name);
    QVERIFY(widget);
    // This is the resolved font, so a control that inherits its font from the window passes just
    // like one with a font of its own.
    const QFont font = widget->font();
    // pointSizeF() returns -1 for a font whose size was set in pixels, so the size has to be given
    // in points. Sizes such as 9.75 also need the fractional getter.
    QCOMPARE(font.pointSizeF(), pointSize);
    QCOMPARE(font.bold(), bold);
    // "MS Sans Serif", or the platform's sans font where it is missing.
    QVERIFY2(font.family() == QLatin1String("MS Sans Serif") ||
                 font.family() == QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(),
             qPrintable(font.family()));
    if (alignment == 0)
        return;
    // Starts out empty. A control that is neither a label nor a line edit would stay at 0 and fail
    // the comparison, as the rows that get this far expect a non-zero value.
    Qt::Alignment actual;
    if (auto *label = qobject_cast<QLabel *>(widget))
        actual = label->alignment();
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
        actual = edit->alignment();
    // The mask removes the vertical part, so a label centred both ways (0x84) compares as
    // AlignHCenter (0x04).
    QCOMPARE(int(actual & Qt::AlignHorizontal_Mask), alignment);
}

// Covers the seven secondary windows. The main window follows other rules for size and type and is
// checked in initialStates().
void LayoutTest::windows_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("caption");
    // The size in pixels without the frame and title bar, which is also what QWidget::size()
    // reports.
    QTest::addColumn<QSize>("client");

    QTest::newRow("send direct") << "F_SendDirect"
                                 << "Send Direct Commands" << QSize(296, 116);
    QTest::newRow("program setup") << "F_ProgSetup"
                                   << "Program Setup" << QSize(289, 181);
    QTest::newRow("information stack") << "F_InfoStack"
                                       << "Lumenor Stack" << QSize(313, 238);
    QTest::newRow("light level") << "F_LightLevel"
                                 << "Light Level" << QSize(361, 155);
    QTest::newRow("ballast settings") << "F_BallastSettings"
                                      << "Ballast Settings" << QSize(480, 223);
    // Created narrow: only the left strip of 2280 twips.
    QTest::newRow("scenes") << "F_GotoSceneLevel"
                            << "Scenes" << QSize(152, 252);
    QTest::newRow("groups") << "F_GotoGroup"
                            << "Groups" << QSize(174, 219);
}

void LayoutTest::windows()
{
    QFETCH(QString, window);
    QFETCH(QString, caption);
    QFETCH(QSize, client);

    QWidget *w = topLevelOf(*m_main, window);
    // Makes sure the lookup returned the window asked for before anything else is compared.
    QCOMPARE(w->objectName(), window);
    QVERIFY(w->isWindow());
    QVERIFY(!w->isVisible());             // created hidden
    QCOMPARE(w->parentWidget(), nullptr); // no owner: never blocks the main window
    QCOMPARE(w->windowTitle(), caption);
    QCOMPARE(w->size(), client);
    // Equal minimum and maximum sizes are what keeps the operator from resizing the window.
    QCOMPARE(w->minimumSize(), client);
    QCOMPARE(w->maximumSize(), client);
    const Qt::WindowFlags flags = w->windowFlags();
    // The window type is a value within the masked bits, not a single flag: Qt::Tool shares bits
    // with Qt::Window and Qt::Dialog. It has to be masked out and compared as a whole.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool); // small title bar, not in the task bar
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
}

void LayoutTest::menus_data()
{
    // The menu's object name, used to find it; the title column is what the operator reads.
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("entries"); // name=text pairs in order
    // Runs parallel to the entries and needs one value for each, since menus() uses the same index
    // for both lists.
    QTest::addColumn<QList<bool>>("enabled");

    QTest::newRow("Setup") << "DALISetup"
                           << "Setup"
                           << QStringList{"SetupDALI=Program Settings",
                                          "SetupDALIInitSliders=Ballast Settings",
                                          "ExitProgram=Exit"}
                           << QList<bool>{true, true, true};
    QTest::newRow("Tools") << "MenuTools"
                           << "Tools"
                           << QStringList{"InformationStack=Information Stack",
                                          "LightLevel=Light Level",
                                          "SceneTools=Scenes",
                                          "GroupTools=Groups",
                                          "EmergencyLighting=Emergency Lighting",
                                          "Diagnostics=Diagnostics...",
                                          "ColourTemperature=Colour Temperature"}
                           << QList<bool>{true, true, true, true, true, true, true};
    QTest::newRow("Advanced") << "ModeSelect"
                              << "Advanced"
                              << QStringList{"SendDirectCommands=Send Direct Commands",
                                             "BusScan=Bus Scan",
                                             "BusTraffic=Bus Traffic",
                                             "Commissioning=Commissioning",
                                             "SaveInstallation=Save Installation...",
                                             "RestoreInstallation=Restore Installation...",
                                             "VerifyInstallation=Verify Installation..."}
                              << QList<bool>{true, true, true, true, true, true, true};
    QTest::newRow("Help") << "HelpMenu"
                          << "Help" << QStringList{"HelpAbout=About"} << QList<bool>{true};
}

// Finds each menu by name under the menu bar and compares its actions one by one, so a changed
// order fails just as a missing entry does.
void LayoutTest::menus()
{
    QFETCH(QString, menu);
    QFETCH(QString, title);
    QFETCH(QStringList, entries);
    QFETCH(QList<bool>, enabled);

    auto *m = m_main->menuBar()->findChild<QMenu *>(menu);
    QVERIFY(m);
    QCOMPARE(m->title(), title);
    const QList<QAction *> actions = m->actions();
    // Ends the test on a different count before the loop uses an index from one list in the
    // others. Separators are actions too, so an added one would also fail here.
    QCOMPARE(actions.size(), entries.size());
    for (qsizetype i = 0; i < actions.size(); ++i) {
        // The split is made at every equals sign, so neither a name nor a text in the table may
        // contain one.
        const QStringList nameText = entries[i].split(QLatin1Char('='));
        QCOMPARE(actions[i]->objectName(), nameText[0]);
        QCOMPARE(actions[i]->text(), nameText[1]);
        QCOMPARE(actions[i]->isEnabled(), enabled[i]);
    }
}

// Checks the sizes of the artwork and not its content: the two pictures on the main window, the
// window icon and the splash image.
void LayoutTest::pictures()
{
    auto *small = control<QLabel>(m_main->centralWidget(), QStringLiteral("Picture1"));
    auto *large = control<QLabel>(m_main->centralWidget(), QStringLiteral("Picture2"));
    QCOMPARE(small->pixmap().size(), QSize(73, 34));
    QCOMPARE(large->pixmap().size(), QSize(73, 70));
    // The box is sized to its picture: the picture and a 2-pixel border all round.
    QCOMPARE(small->contentsRect().size(), QSize(73, 34));
    QCOMPARE(large->contentsRect().size(), QSize(73, 70));

    // The icon may offer further sizes; the small and the large one have to be among them.
    const QList<QSize> iconSizes = m_main->windowIcon().availableSizes();
    QVERIFY(iconSizes.contains(QSize(16, 16)));
    QVERIFY(iconSizes.contains(QSize(32, 32)));
    QCOMPARE(artwork::splashImage().size(), QSize(455, 417));
}

// Checks the state right after construction, before any input: the main window's frame, the lamps
// and boxes, the program setup and the two read-only text areas.
void LayoutTest::initialStates()
{
    // The main window: fixed size, client area under the menu bar, no minimise or maximise.
    QCOMPARE(m_main->centralWidget()->size(), Main::ClientSize);
    // The menu bar's height depends on style and font, so it is asked for at run time and added to
    // the fixed client height. A constant would hold on one platform only.
    QCOMPARE(m_main->size(),
             QSize(505, m_main->menuBar()->sizeHint().height() + Main::ClientSize.height()));
    QCOMPARE(m_main->minimumSize(), m_main->maximumSize());
    QCOMPARE(m_main->windowFlags() & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(!(m_main->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(m_main->windowFlags() & Qt::WindowMaximizeButtonHint));

    // All four lamps have to start in the rest colour, not in one that already reports a state.
    for (Lamp lamp : {Lamp::IO, Lamp::IOStat, Lamp::Power, Lamp::Ballast})
        QCOMPARE(m_main->lamp(lamp)->colour(), colours::LampRest);
    QVERIFY(!m_main->broadcastBox()->isChecked());
    QVERIFY(!m_main->groupBox()->isChecked());

    F_ProgSetup &setup = m_main->progSetup();
    QVERIFY(setup.portButton(0)->isChecked());
    QVERIFY(setup.indicatorPollingBox()->isChecked());
    QVERIFY(!setup.lightLevelPollingBox()->isChecked());
    QVERIFY(m_main->sendDirect().receivedField()->isReadOnly());
    QVERIFY(m_main->infoStackWindow().textBox()->isReadOnly());
    QCOMPARE(m_main->infoStackWindow().textBox()->lineWrapMode(), QPlainTextEdit::NoWrap);
    // The index property has to equal the number the button is fetched by, counting from 0.
    for (int i = 0; i < F_ProgSetup::PortButtons; ++i)
        QCOMPARE(setup.portButton(i)->property("index").toInt(), i);
    // Nothing was selected or logged by building the windows.
    QCOMPARE(m_main->log().count(), 0);
    // Ports count from 1 here while the buttons count from 0, so port 1 belongs to portButton(0),
    // checked above.
    QCOMPARE(m_main->serialPort().CommPort(), 1);
    QCOMPARE(setup.portButton(0)->toolTip(), Device1);
}

// Compares the three ballast windows before any transfer: which fields exist, which take typing,
// which are grey, and that the buttons are ready and the warnings hidden.
void LayoutTest::ballastWindowsInitialStates()
{
    // This constructor ignores the alpha bits, so the result is an opaque grey of 224 in each
    // channel.
    const QColor grey(0xE0E0E0);
    F_BallastSettings &settings = m_main->ballastSettings();
    // Locked and grey: what a download shows but an upload does not send.
    const QList<int> locked{1,  9,  26, 28, 29, 10, 11, 12, 13, 14, 15,
                            16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
    for (int number = 1; number <= 29; ++number) {
        QLineEdit *field = settings.field(number);
        // The one gap in the numbering. The window has to answer with null for it, and the loop
        // moves on before the pointer is used.
        if (number == 8) {
            QVERIFY(!field);
            continue;
        }
        QVERIFY2(field, qPrintable(QString::number(number)));
        QCOMPARE(field->text(), QString());
        QCOMPARE(field->isReadOnly(), locked.contains(number));
        // Group 9 - 16 is grey but takes typing.
        const bool isGrey = locked.contains(number) || number == 27;
        // Comparing two truth values checks both directions: a grey field has to be grey and an
        // open one must not be.
        QCOMPARE(field->palette().color(QPalette::Base) == grey, isGrey);
    }
    F_GotoSceneLevel &scenes = m_main->scenes();
    // The same numbers 10 to 25 as in the settings window, but here the scene fields can be edited
    // and are not grey.
    for (int number = 10; number <= 25; ++number) {
        QVERIFY(!scenes.field(number)->isReadOnly());
        QVERIFY(scenes.field(number)->palette().color(QPalette::Base) != grey);
    }
    // The number just below the scene range has no field in this window, although the settings
    // window has one.
    QVERIFY(!scenes.field(9));
    QCOMPARE(scenes.advancedButton()->text(), QStringLiteral("Advanced"));
    QCOMPARE(scenes.outerWidthTwips(), F_GotoSceneLevel::NarrowTwips);
    for (int i = 0; i < 16; ++i)
        QCOMPARE(scenes.sceneButton(i)->property("index").toInt(), i);
    F_GotoGroup &groups = m_main->groups();
    for (int i = 0; i < 16; ++i) {
        // Nothing known of the ballast's groups yet: an Upload leaves them alone.
        QCOMPARE(groups.groupBox(i)->checkState(), Qt::PartiallyChecked);
        QCOMPARE(groups.groupBox(i)->property("index").toInt(), i);
    }
    // The casts to the common base class are needed because a braced list in a range-based for has
    // to hold elements of one type.
    for (BallastWindow *w :
         {static_cast<BallastWindow *>(&settings), static_cast<BallastWindow *>(&scenes),
          static_cast<BallastWindow *>(&groups)}) {
        QVERIFY(w->downloadButton()->isEnabled());
        QVERIFY(w->uploadButton()->isEnabled());
        // isHidden() asks about the label's own state. isVisible() would be false for any child of
        // a window not yet shown and so would prove nothing.
        QVERIFY(w->warning(TransferWarning::Getting)->isHidden());
        QVERIFY(w->warning(TransferWarning::Sending)->isHidden());
    }
}

// Provides main(), which creates the application object the widgets need and runs the test class.
// The moc output is included below because a class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(LayoutTest)
#include "tst_ui_layout.moc"
