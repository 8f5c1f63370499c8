#pragma once
// Main: the main window, and the owner of everything that lives for the whole run: the clock,
// the event pump, the log, Timer1, the serial port object MSComm1, the panel's roles on the
// widgets, the bridge link and the control panel that runs the operations. The widgets only
// forward clicks to the control panel; nothing here talks to the bridge.
//
// The members are built in the order they depend on each other (the bridge link needs the
// port, the clock, the pump and the log; the control panel needs the link, the panel and the
// timer beside them, and watches the link for the I/O lamp), and the secondary windows, which hold
// references to the control panel, are declared after it so that they go first.

#include "bridge/bridgelink.h"
#include "bridge/portmap.h"
#include "bridge/portobject.h"
#include "core/infostack.h"
#include "core/qtplatform.h"
#include "core/systemclock.h"
#include "dali/traffic.h"
#include "scheduler/controlpanel.h"
#include "widgetpanel.h"

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumenor {

class BallastWindow;
class F_BallastSettings;
class F_BusScan;
class F_Diagnostics;
class F_BusTraffic;
class F_ColourTemperature;
class F_GotoGroup;
class F_GotoSceneLevel;
class F_Commissioning;
class F_Emergency;
class F_InfoStack;
class F_LightLevel;
class F_ProgSetup;
class F_SendDirect;
class IndicatorLamp;
class InstallationDialogs;
class Slider;
class Splash;
class frmAbout;

class Main : public QMainWindow, private StartUpView
{
    Q_OBJECT
public:
    static constexpr QSize ClientSize{505, 159};
    static constexpr int InitialTimerInterval = 50; // ms, until start-up applies the setting

    explicit Main(PortMap ports, QWidget *parent = nullptr);
    ~Main() override;

    // The load step: caption, settings, splash, port probe, sliders, main loop. Returns false
    // when the port probe failed and the main loop stays stopped.
    bool load();

    // The secondary windows, each created hidden on first use.
    F_ProgSetup &progSetup();
    F_SendDirect &sendDirect();
    F_LightLevel &lightLevel();
    F_InfoStack &infoStackWindow();
    F_BallastSettings &ballastSettings();
    F_GotoSceneLevel &scenes();
    F_GotoGroup &groups();
    BallastWindow &configWindow(ConfigWindow which);
    F_BusScan &busScan();
    F_BusTraffic &busTraffic();
    F_Commissioning &commissioning();
    F_ColourTemperature &colourTemperature();
    F_Emergency &emergencyLighting();
    // The emergency logbook the window uses (empty: the default file) and the bus as the
    // logbook names it (empty: the device of I/O Port 1); before the window is first shown.
    void setEmergencyLogbook(const QString &logbook, const QString &bus);
    F_Diagnostics &diagnostics();

    // Short-address mode with this address in T_Address, as the operator would set it.
    void selectShortAddress(int address);
    InstallationDialogs &installationDialogs() { return *m_installationDialogs; }

    // The controls the panel's roles live in.
    QLineEdit *addressField() const { return m_address; }
    QLabel *addressLabel() const { return m_addressLabel; }
    QCheckBox *broadcastBox() const { return m_broadcast; }
    QCheckBox *groupBox() const { return m_group; }
    Slider *powerSlider() const { return m_power; }
    Slider *fadeSlider() const { return m_fade; }
    IndicatorLamp *lamp(Lamp which) const;
    QLabel *lampCaption(Lamp which) const; // nullptr for the transaction lamp

    ControlPanel &control() { return m_control; }
    WidgetPanel &panelValues() { return m_panel; }
    InfoStack &log() { return m_log; }
    TrafficLog &traffic() { return m_traffic; }
    QtMainTimer &timer() { return m_timer; }
    PortObject &serialPort() { return m_port; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // StartUpView
    void setCaption(const QString &caption) override;
    void showSplash() override;
    void hideSplash() override;

    void createControls(QWidget *client);
    void createMenus();
    void showLightLevel();
    void showAbout();
    void hideSecondaryWindows();

    SystemClock m_clock;
    QtEventPump m_pump;
    InfoStack m_log;
    TrafficLog m_traffic; // everything the bridge link writes and reads, from the start
    QtMainTimer m_timer;  // Timer1
    PortObject m_port;    // MSComm1
    WidgetPanel m_panel;
    BridgeLink m_bridge;
    ControlPanel m_control;

    std::unique_ptr<F_ProgSetup> m_progSetup;
    std::unique_ptr<F_SendDirect> m_sendDirect;
    std::unique_ptr<F_LightLevel> m_lightLevel;
    std::unique_ptr<F_InfoStack> m_infoStack;
    std::unique_ptr<F_BallastSettings> m_ballastSettings;
    std::unique_ptr<F_GotoSceneLevel> m_scenes;
    std::unique_ptr<F_GotoGroup> m_groups;
    std::unique_ptr<F_BusScan> m_busScan;
    std::unique_ptr<F_BusTraffic> m_busTraffic;
    std::unique_ptr<F_Commissioning> m_commissioning;
    std::unique_ptr<F_Emergency> m_emergency;
    QString m_emergencyLogbook;
    QString m_emergencyBus;
    std::unique_ptr<F_ColourTemperature> m_colourTemperature;
    std::unique_ptr<F_Diagnostics> m_diagnostics;
    std::unique_ptr<Splash> m_splash;
    QPointer<frmAbout> m_about; // a child window that deletes itself when closed
    std::unique_ptr<InstallationDialogs> m_installationDialogs;

    QLabel *m_addressLabel = nullptr;
    QLineEdit *m_address = nullptr;
    QCheckBox *m_group = nullptr;
    QCheckBox *m_broadcast = nullptr;
    Slider *m_power = nullptr;
    Slider *m_fade = nullptr;
    std::array<IndicatorLamp *, 4> m_lamps{}; // indexed by Lamp
    std::array<QLabel *, 4> m_lampCaptions{}; // indexed by Lamp
};

} // namespace lumenor
