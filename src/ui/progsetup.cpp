/*
 * Lets the operator choose the serial port, give it a network name instead of a device, and edit
 * the timer and polling settings. The fields only hold text and ticks; the buttons call the
 * control panel, which applies them. For a network port the name is first checked, then stored in
 * the port object, and then the port is selected again. Buttons and lists count ports from 0,
 * while the port object counts them from 1.
 */
#include "progsetup.h"

#include "bridge/networkport.h"
#include "bridge/portobject.h"
#include "controls.h"
#include "scheduler/controlpanel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace lumenor {

// `control` and `port` are kept as references and must outlive the window. The constructor also
// takes a copy of the device names, which useNetworkPort() falls back on later.
F_ProgSetup::F_ProgSetup(ControlPanel &control, PortObject &port, QWidget *parent)
    : QWidget(parent), m_control(control), m_port(port)
{
    setUpToolWindow(*this, "F_ProgSetup", QStringLiteral("Program Setup"), {289, 181});

    auto *frame =
        placeControl<QGroupBox>(this, "Frame1", {16, 8, 105, 129}, QStringLiteral("Serial Port"));
    m_portGroup = new QButtonGroup(this);
    // For i = 1 this gives the button "I/O Port 2" at y = 48, with group id 1 and the name of
    // device 2. The group id is what idClicked later passes to SelectSerialPort().
    for (int i = 0; i < PortButtons; ++i) {
        const QByteArray name = "Serial_IO_" + QByteArray::number(i);
        auto *button =
            placeControl<QRadioButton>(frame, name.constData(), {24, 24 + 24 * i, 73, 17},
                                       QStringLiteral("I/O Port %1").arg(i + 1));
        button->setProperty("index", i);
        // Remembers the name the port has when the window is built. Once a network name replaces
        // it in the port map, this list is the only place here that still has it.
        m_serialDevices << port.portMap().device(i + 1);
        m_portGroup->addButton(button, i);
        m_ports[std::size_t(i)] = button;
    }
    m_ports[0]->setChecked(true);
    // A port is selected when the operator clicks a button, not when one is set from here.
    // A click on the button already selected selects that port again: after a failed
    // start-up, that is how the operator retries a port another program has let go of.
    connect(m_portGroup, &QButtonGroup::idClicked, this,
            [this](int index) { m_control.SelectSerialPort(index); });

    const auto field = [this](const char *name, QRect geometry, const QString &text) {
        auto *edit = placeControl<QLineEdit>(this, name, geometry, text);
        edit->setAlignment(Qt::AlignCenter);
        return edit;
    };
    m_eventTimer =
        field("T_EventTimer", {136, 16, 41, 19}, QString::number(DefaultEventTimerInterval));
    placeControl<QLabel>(this, "Label2", {184, 16, 81, 17}, QStringLiteral("Event Timer (ms)"));
    m_updateRate = field("T_UpdateRate", {136, 40, 41, 19}, QString::number(DefaultUpdateRate));
    placeControl<QLabel>(this, "Label1", {184, 40, 81, 17}, QStringLiteral("Update Rate"));

    m_indicatorPolling = placeControl<QCheckBox>(this, "Chk_EnPolling", {136, 72, 113, 17},
                                                 QStringLiteral("Indicator Polling"));
    m_indicatorPolling->setChecked(true);
    m_indicatorPolling->setToolTip(
        QStringLiteral("Enable/disable the lights on the main window..."));
    m_lightLevelPolling = placeControl<QCheckBox>(
        this, "Chk_EnLightLevelPolling", {136, 88, 113, 17}, QStringLiteral("Light Level Polling"));
    m_lightLevelPolling->setToolTip(QStringLiteral("Enable/disable the light level checking..."));

    auto *update =
        placeControl<QPushButton>(this, "C_Update", {136, 112, 65, 25}, QStringLiteral("Update"));
    auto *close =
        placeControl<QPushButton>(this, "C_Close", {208, 112, 65, 25}, QStringLiteral("Close"));
    // No values are passed along, so updateSettings() has to fetch what it needs itself. Until
    // this button is pressed, edits in the fields stay unapplied as far as this window is
    // concerned.
    connect(update, &QPushButton::clicked, this, [this] { m_control.updateSettings(); });
    connect(close, &QPushButton::clicked, this, &QWidget::hide);

    m_networkPort = placeControl<QLineEdit>(this, "T_NetworkPort", {16, 152, 185, 19}, QString());
    m_networkPort->setPlaceholderText(QStringLiteral("tcp://HOST:PORT"));
    m_networkPort->setToolTip(
        QStringLiteral("A bridge behind a serial server: tcp://HOST:PORT (raw) or "
                       "rfc2217://HOST:PORT, for the selected I/O port"));
    auto *use =
        placeControl<QPushButton>(this, "C_NetworkPort", {208, 149, 65, 25}, QStringLiteral("Use"));
    connect(use, &QPushButton::clicked, this, &F_ProgSetup::useNetworkPort);
    // Return in the field does the same as the Use button.
    connect(m_networkPort, &QLineEdit::returnPressed, this, &F_ProgSetup::useNetworkPort);
    showPortNames();
}

// The tool tips are copies of the names in the port map, so this has to be called again after a
// name changes.
void F_ProgSetup::showPortNames()
{
    for (int i = 0; i < PortButtons; ++i)
        m_ports[std::size_t(i)]->setToolTip(m_port.portMap().device(i + 1));
}

// Gives the selected port the typed network name, or its remembered device name when the field is
// empty or blank. The port is the one the port object reports, not the button that is checked.
void F_ProgSetup::useNetworkPort()
{
    const QString text = m_networkPort->text().trimmed();
    const int port = m_port.CommPort();
    // With CommPort() at 2 this reads entry 1, the name of I/O Port 2. value() returns an empty
    // string for an index outside the list, where operator[] would not be allowed.
    QString name = m_serialDevices.value(port - 1);
    if (!text.isEmpty()) {
        QString error;
        // Parsing serves only as a check here, and its result is not kept. The port is given the
        // trimmed text itself.
        if (!parseNetworkPortName(text, &error)) {
            // Nothing changes: the port keeps the name it had.
            m_control.log(QStringLiteral("  ERROR: ") + error);
            return;
        }
        name = text;
    }
    // The name must be in place before SelectSerialPort() below, so that the selection works with
    // the new one.
    m_port.setPortName(port, name);
    showPortNames();
    // As a click on the port's button: logged, and the main loop started if it was stopped.
    m_control.SelectSerialPort(port - 1);
}

// Makes the title bar's close box act like the Close button: the event is refused and the window
// only hidden, so its fields keep their contents for the next time.
void F_ProgSetup::closeEvent(QCloseEvent *event)
{
    event->ignore();
    hide();
}

} // namespace lumenor
