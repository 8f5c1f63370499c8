/*
 * Builds the main window and ties its widgets to the control panel that does the work. The
 * constructor places the controls and menus, hooks the traffic log to the bridge link and starts
 * the timer. After that, ticks, slider moves, buttons and boxes turn into calls on m_control, and
 * load() hands the window to the control panel as its start-up view. Secondary windows are built
 * on first use by accessors that hand out the same object from then on. Closing runs the other
 * way: shut down the control panel, stop the timer, hide the windows, then end the event loop.
 */
#include "mainwindow.h"

#include "about.h"
#include "artwork.h"
#include "ballastwindows.h"
#include "busscanwindow.h"
#include "bustrafficwindow.h"
#include "colourtemperaturewindow.h"
#include "commissioningwindow.h"
#include "controls.h"
#include "diagnosticswindow.h"
#include "emergency/logbook.h"
#include "emergencywindow.h"
#include "indicatorlamp.h"
#include "infostackwindow.h"
#include "installationdialogs.h"
#include "lightlevelwindow.h"
#include "progsetup.h"
#include "senddirect.h"
#include "slider.h"
#include "splash.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <cstdlib>

namespace lumenor {

namespace {

// The enumerator's value is used directly as the index into m_lamps and m_lampCaptions, which have
// four places. A new Lamp value therefore needs larger arrays as well as a row in the table in
// createControls.
std::size_t indexOf(Lamp lamp)
{
    return std::size_t(lamp);
}

// show() alone does nothing for a window that is already visible but lies behind another one.
// raise() and activateWindow() bring it to the front and ask for the keyboard focus, so choosing a
// menu entry twice has a visible effect.
void showWindow(QWidget &window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

// The initialisers follow the declaration order in the class, since later members take references
// to earlier ones. m_panel receives this window before createControls has run, when even the null
// defaults of the widget pointers are not set yet, so it must not look at the controls while it is
// being built.
Main::Main(PortMap ports, QWidget *parent)
    : QMainWindow(parent), m_timer(InitialTimerInterval),
      m_port(std::move(ports), ChannelOptions{ChannelHold::PerTransaction, &m_pump}),
      m_panel(*this), m_bridge(m_port, m_clock, m_pump, m_log),
      m_control(m_bridge, m_panel, m_timer, m_clock, m_pump, m_log)
{
    setObjectName(QStringLiteral("Main"));
    // Fixed single border: a close box, but no minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowIcon(artwork::applicationIcon());
    setFont(panelFont(DefaultPointSize));

    // The client area has a fixed size and the controls are placed in it by pixel positions, so
    // there is no layout to adapt them. A control placed beyond 505 x 159 would be cut off.
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("Main_Client"));
    client->setFixedSize(ClientSize);
    setCentralWidget(client);
    createControls(client);
    m_installationDialogs = std::make_unique<InstallationDialogs>(m_control, this);
    createMenus();
    // This has to come after createMenus(), because the menu bar's height is only meaningful once
    // its menus are in it. With a menu bar 22 pixels high, the window would become 505 x 181.
    setFixedSize(ClientSize.width(), menuBar()->sizeHint().height() + ClientSize.height());
    centreOnScreen(*this);

    // Timer1 runs from the moment the window exists, so ticks during the splash wait are
    // served.
    connect(&m_timer, &QtMainTimer::tick, this, [this] { m_control.tick(); });
    // The traffic log is attached before the timer is enabled, so that whatever a tick sends is
    // recorded. The link is given a plain pointer here, which the destructor takes back.
    m_bridge.addObserver(&m_traffic);
    m_timer.setEnabled(true);
}

// Takes apart what the constructor and busScan() connected, before the members go. The timer is
// stopped first so that no tick reaches a control panel that is being dismantled.
Main::~Main()
{
    m_timer.setEnabled(false);
    // m_busScan is declared after m_control and is therefore destroyed before it. Without this
    // call the control panel would be left with a pointer to a window that is gone.
    m_control.setBusScanView(nullptr);
    m_bridge.removeObserver(&m_traffic);
}

// Creates the controls with their starting values and connects them only at the end, so setting
// ranges and values here cannot send a request to the control panel. The widgets belong to
// `client` through Qt's parent link, and the member pointers only refer to them.
void Main::createControls(QWidget *client)
{
    auto *logo = placeControl<QLabel>(client, "Picture1", {16, 8, 77, 38});
    logo->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    logo->setPixmap(artwork::smallLogo());
    auto *bigLogo = placeControl<QLabel>(client, "Picture2", {16, 72, 77, 74});
    bigLogo->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    bigLogo->setPixmap(artwork::largeLogo());

    auto *powerCaption = placeControl<QLabel>(client, "Label4", {144, 16, 225, 17},
                                              QStringLiteral("% Power Output"));
    powerCaption->setAlignment(Qt::AlignCenter);
    // The slider starts at its maximum and disabled, so the operator cannot send a level from it
    // until it has been enabled. An arrow click moves it by 1 and a page click by 100.
    m_power = placeControl<Slider>(client, "Sl_Power_Output", {120, 32, 273, 17});
    m_power->setRange(sliders::PowerMinimum, sliders::PowerMaximum);
    m_power->setValue(sliders::PowerMaximum);
    m_power->setArrowStep(1);
    m_power->setPageStep(100);
    m_power->setToolTip(QStringLiteral("Direct Arc Power Control..."));
    m_power->setEnabled(false);

    auto *fadeCaption =
        placeControl<QLabel>(client, "Label7", {144, 56, 225, 17}, QStringLiteral("Fade Time"));
    fadeCaption->setAlignment(Qt::AlignCenter);
    m_fade = placeControl<Slider>(client, "Sl_Fade_Time", {120, 72, 273, 17});
    m_fade->setRange(sliders::FadeMinimum, sliders::FadeMaximum);
    m_fade->setValue(sliders::FadeMinimum);
    m_fade->setArrowStep(1);
    m_fade->setPageStep(1);
    m_fade->setToolTip(QStringLiteral("Change the Fade Time..."));
    // Every step of this slider is stored in the ballasts: a wheel turned while the pointer
    // merely passes over it must not do that.
    m_fade->setWheelSteps(false);
    m_fade->setEnabled(false);

    auto *quit =
        placeControl<QPushButton>(client, "C_Quit", {120, 104, 113, 41}, QStringLiteral("Quit"));
    quit->setFont(panelFont(13.5, true));
    quit->setToolTip(QStringLiteral("Bye Bye...."));
    auto *on =
        placeControl<QPushButton>(client, "C_TurnOn", {248, 112, 41, 33}, QStringLiteral("ON"));
    on->setFont(panelFont(9.75, true));
    on->setToolTip(QStringLiteral("Turn ballast on / off..."));
    auto *off =
        placeControl<QPushButton>(client, "C_TurnOff", {296, 112, 41, 33}, QStringLiteral("OFF"));
    off->setFont(panelFont(9.75, true));
    off->setToolTip(QStringLiteral("Turn ballast on / off..."));

    m_addressLabel =
        placeControl<QLabel>(client, "Label1", {352, 104, 57, 17}, QStringLiteral("Address"));
    m_addressLabel->setAlignment(Qt::AlignCenter);
    m_address =
        placeControl<QLineEdit>(client, "T_Address", {352, 120, 57, 19}, QStringLiteral("0"));
    m_address->setAlignment(Qt::AlignCenter);
    m_address->setToolTip(QStringLiteral("Address range is 0 - 63..."));

    // Box to the right of the caption, both boxes lined up on the right edge.
    m_group =
        placeControl<QCheckBox>(client, "Ck_Group", {432, 112, 57, 17}, QStringLiteral("Group"));
    m_group->setLayoutDirection(Qt::RightToLeft);
    m_group->setToolTip(
        QStringLiteral("Enable broadcast to all devices in the specified group..."));
    m_broadcast = placeControl<QCheckBox>(client, "Ck_Broadcast", {416, 128, 73, 17},
                                          QStringLiteral("Broadcast"));
    m_broadcast->setLayoutDirection(Qt::RightToLeft);
    m_broadcast->setToolTip(QStringLiteral("Enable broadcast commands to all devices..."));

    // One row for a lamp and its caption. `label` and `name` are the object names of the caption
    // and the lamp, and `top` is the lamp's y position, which has to match the y of labelGeometry
    // for the two to stand on one line.
    struct LampPlace
    {
        Lamp lamp;
        const char *label;
        const char *name;
        const char *caption;
        QRect labelGeometry;
        int top;
    };
    // The captions differ in width but end at the same x: 408 + 57 and 384 + 81 are both 465,
    // which leaves 7 pixels to the lamps at 472. Rows may be in any order, since the lamp's own
    // value picks the array place.
    static constexpr LampPlace lamps[] = {
        {Lamp::Power, "Label5", "Lt_Power", "Power NA", {408, 16, 57, 17}, 16},
        {Lamp::Ballast, "Label2", "Lt_Ballast", "Ballast NA", {408, 40, 57, 17}, 40},
        {Lamp::IOStat, "Label3", "Lt_IO_Stat", "I/O NA", {384, 64, 81, 17}, 64},
        {Lamp::IO, "Label6", "Lt_IO", "I/O", {384, 88, 81, 17}, 88},
    };
    for (const LampPlace &place : lamps) {
        auto *label = placeControl<QLabel>(client, place.label, place.labelGeometry,
                                           QString::fromLatin1(place.caption));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_lamps[indexOf(place.lamp)] =
            placeControl<IndicatorLamp>(client, place.name, {472, place.top, 17, 17});
        // The caption of the I/O lamp is fixed text, so its pointer is not kept and
        // lampCaption(Lamp::IO) returns null. Callers have to allow for that.
        if (place.lamp != Lamp::IO)
            m_lampCaptions[indexOf(place.lamp)] = label;
    }

    // Two signals with different jobs: scrolled only refreshes the tip text with the position
    // under way, while changed asks the control panel to send the level.
    connect(m_power, &Slider::scrolled, this,
            [this](int position) { m_power->setTipText(powerTipText(position)); });
    connect(m_power, &Slider::changed, this, [this] { m_control.requestArcPower(); });
    // A click on the fade slider stores the fade time, also when the value stays the same.
    connect(m_fade, &Slider::clicked, this, [this] { m_control.requestFadeTime(); });
    // Quit goes through close(), like the Exit menu entry and the title bar's close box, so these
    // three end in closeEvent() and share one shut-down path.
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
    connect(on, &QPushButton::clicked, this, [this] { m_control.requestTurnOn(); });
    connect(off, &QPushButton::clicked, this, [this] { m_control.requestTurnOff(); });
    // clicked, not stateChanged: only the operator's clicks change the target mode and log.
    connect(m_broadcast, &QCheckBox::clicked, this, [this] { m_control.broadcastClicked(); });
    connect(m_group, &QCheckBox::clicked, this, [this] { m_control.groupClicked(); });
}

// Fills the menu bar through two small helpers. The actions call the window accessors only when
// triggered, so building the menus does not create any of the secondary windows.
void Main::createMenus()
{
    const auto menu = [this](const char *name, const QString &title) {
        QMenu *m = menuBar()->addMenu(title);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    // `action` is a generic parameter because each lambda has its own type. Using this window as
    // the connection's context ends the connection when the window is destroyed.
    const auto entry = [this](QMenu *m, const char *name, const QString &text, auto action) {
        QAction *a = m->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, action);
        return a;
    };

    QMenu *setup = menu("DALISetup", QStringLiteral("Setup"));
    entry(setup, "SetupDALI", QStringLiteral("Program Settings"),
          [this] { showWindow(progSetup()); });
    entry(setup, "SetupDALIInitSliders", QStringLiteral("Ballast Settings"),
          [this] { showWindow(ballastSettings()); });
    entry(setup, "ExitProgram", QStringLiteral("Exit"), [this] { close(); });

    QMenu *tools = menu("MenuTools", QStringLiteral("Tools"));
    entry(tools, "InformationStack", QStringLiteral("Information Stack"),
          [this] { showWindow(infoStackWindow()); });
    entry(tools, "LightLevel", QStringLiteral("Light Level"), [this] { showLightLevel(); });
    entry(tools, "SceneTools", QStringLiteral("Scenes"), [this] { showWindow(scenes()); });
    entry(tools, "GroupTools", QStringLiteral("Groups"), [this] { showWindow(groups()); });
    entry(tools, "EmergencyLighting", QStringLiteral("Emergency Lighting"),
          [this] { showWindow(emergencyLighting()); });
    entry(tools, "Diagnostics", QStringLiteral("Diagnostics..."),
          [this] { showWindow(diagnostics()); });
    entry(tools, "ColourTemperature", QStringLiteral("Colour Temperature"),
          [this] { showWindow(colourTemperature()); });

    QMenu *advanced = menu("ModeSelect", QStringLiteral("Advanced"));
    entry(advanced, "SendDirectCommands", QStringLiteral("Send Direct Commands"),
          [this] { showWindow(sendDirect()); });
    entry(advanced, "BusScan", QStringLiteral("Bus Scan"), [this] { showWindow(busScan()); });
    entry(advanced, "BusTraffic", QStringLiteral("Bus Traffic"),
          [this] { showWindow(busTraffic()); });
    entry(advanced, "Commissioning", QStringLiteral("Commissioning"),
          [this] { showWindow(commissioning()); });
    entry(advanced, "SaveInstallation", QStringLiteral("Save Installation..."),
          [this] { m_installationDialogs->saveInstallation(); });
    entry(advanced, "RestoreInstallation", QStringLiteral("Restore Installation..."),
          [this] { m_installationDialogs->restoreInstallation(); });
    entry(advanced, "VerifyInstallation", QStringLiteral("Verify Installation..."),
          [this] { m_installationDialogs->verifyInstallation(); });

    QMenu *help = menu("HelpMenu", QStringLiteral("Help"));
    entry(help, "HelpAbout", QStringLiteral("About"), [this] { showAbout(); });
}

// The counterpart of the close paths in F_LightLevel, which hide the window and switch polling
// off. Polling is switched on at every call, so choosing the entry while the window is open also
// revives polling that was turned off elsewhere.
void Main::showLightLevel()
{
    showWindow(lightLevel());
    m_panel.setLightLevelPolling(true);
}

void Main::showAbout()
{
    // Built afresh unless it is still open, in which case it is only brought forward.
    if (!m_about)
        m_about = new frmAbout(this);
    // m_about is a QPointer and turns null by itself when the window is deleted, so the test above
    // cannot mistake a deleted window for an open one.
    showWindow(*m_about);
}

// The pattern of the accessors below: build on the first call, then return the same object. The
// window gets no parent, so the unique_ptr is its only owner, and the reference stays valid until
// Main is destroyed. What the operator typed is still there when the window is shown again.
F_ProgSetup &Main::progSetup()
{
    if (!m_progSetup)
        m_progSetup = std::make_unique<F_ProgSetup>(m_control, m_port);
    return *m_progSetup;
}

F_SendDirect &Main::sendDirect()
{
    if (!m_sendDirect)
        m_sendDirect = std::make_unique<F_SendDirect>(m_control);
    return *m_sendDirect;
}

// The window keeps a reference to the control panel's chart and to m_panel, so it must be
// destroyed before both. The declaration order in the class sees to that.
F_LightLevel &Main::lightLevel()
{
    if (!m_lightLevel)
        m_lightLevel = std::make_unique<F_LightLevel>(m_control.chart(), m_panel);
    return *m_lightLevel;
}

F_Commissioning &Main::commissioning()
{
    if (!m_commissioning)
        m_commissioning = std::make_unique<F_Commissioning>(m_control);
    return *m_commissioning;
}

// The logbook path and bus name are settled when the window is built. A later
// setEmergencyLogbook() changes the stored strings but not a window that already exists.
F_Emergency &Main::emergencyLighting()
{
    if (!m_emergency) {
        const QString logbook = m_emergencyLogbook.isEmpty()
                                    ? lumenor::emergency::Logbook::defaultPath()
                                    : m_emergencyLogbook;
        // Port numbers count from 1 in the port map, so device(1) is I/O Port 1. The name is read
        // at this moment, so a port renamed earlier in Program Setup appears under its new name.
        const QString bus = m_emergencyBus.isEmpty() ? m_port.portMap().device(1) : m_emergencyBus;
        m_emergency = std::make_unique<F_Emergency>(m_control, logbook, bus);
    }
    return *m_emergency;
}

// Only stores the two names. Each one is optional on its own: an empty string selects that item's
// default in emergencyLighting().
void Main::setEmergencyLogbook(const QString &logbook, const QString &bus)
{
    m_emergencyLogbook = logbook;
    m_emergencyBus = bus;
}

F_ColourTemperature &Main::colourTemperature()
{
    if (!m_colourTemperature)
        m_colourTemperature = std::make_unique<F_ColourTemperature>(m_control);
    return *m_colourTemperature;
}

F_Diagnostics &Main::diagnostics()
{
    if (!m_diagnostics)
        m_diagnostics = std::make_unique<F_Diagnostics>(m_control);
    return *m_diagnostics;
}

F_InfoStack &Main::infoStackWindow()
{
    if (!m_infoStack)
        m_infoStack = std::make_unique<F_InfoStack>(m_log);
    return *m_infoStack;
}

F_BallastSettings &Main::ballastSettings()
{
    if (!m_ballastSettings)
        m_ballastSettings = std::make_unique<F_BallastSettings>(m_control);
    return *m_ballastSettings;
}

F_GotoSceneLevel &Main::scenes()
{
    if (!m_scenes)
        m_scenes = std::make_unique<F_GotoSceneLevel>(m_control);
    return *m_scenes;
}

F_GotoGroup &Main::groups()
{
    if (!m_groups)
        m_groups = std::make_unique<F_GotoGroup>(m_control);
    return *m_groups;
}

// Maps the enum to the matching accessor, so the window is created here if it was not used before.
// Groups leaves the switch and shares the final return, which also gives the function a result for
// a value outside the three cases.
BallastWindow &Main::configWindow(ConfigWindow which)
{
    switch (which) {
    case ConfigWindow::BallastSettings:
        return ballastSettings();
    case ConfigWindow::Scenes:
        return scenes();
    case ConfigWindow::Groups:
        break;
    }
    return groups();
}

// Besides building the window, the first call registers it as the control panel's scan view, which
// happens once because it is tied to creation. The callback lets the window put a chosen address
// into the main window through selectShortAddress().
F_BusScan &Main::busScan()
{
    if (!m_busScan) {
        m_busScan = std::make_unique<F_BusScan>(
            m_control, [this](int address) { selectShortAddress(address); });
        m_control.setBusScanView(m_busScan.get());
    }
    return *m_busScan;
}

// The window is given the log, not the link. Since m_traffic has been recording since the
// constructor, it does not matter how late the window is opened.
F_BusTraffic &Main::busTraffic()
{
    if (!m_busTraffic)
        m_busTraffic = std::make_unique<F_BusTraffic>(m_traffic);
    return *m_busTraffic;
}

// Leaves broadcast and group mode if either is on, then fills in the address. With both boxes
// clear, only the text changes.
void Main::selectShortAddress(int address)
{
    // Through the boxes' own click handlers, so the saved texts and the log stay as they
    // would after the operator's clicks.
    if (m_broadcast->isChecked()) {
        // setChecked() does not emit clicked, the signal the control panel is connected to, so the
        // handler has to be called by hand. The box is cleared first because a real click also
        // changes the box before its handler runs.
        m_broadcast->setChecked(false);
        m_control.broadcastClicked();
    }
    if (m_group->isChecked()) {
        m_group->setChecked(false);
        m_control.groupClicked();
    }
    // Written last, so that it replaces whatever the click handlers have left in the field. For
    // address 12 the field ends up as "12" whichever mode was on before.
    m_address->setText(QString::number(address));
}

IndicatorLamp *Main::lamp(Lamp which) const
{
    return m_lamps[indexOf(which)];
}

QLabel *Main::lampCaption(Lamp which) const
{
    return m_lampCaptions[indexOf(which)];
}

// Passes this window as the StartUpView, through which the control panel calls back setCaption(),
// showSplash() and hideSplash(). The base is private, so this conversion is only possible inside
// the class.
bool Main::load()
{
    return m_control.startUp(*this);
}

void Main::setCaption(const QString &caption)
{
    setWindowTitle(caption);
}

// The splash is a window of its own without a parent, so it does not take over the main window's
// icon and is given it explicitly.
void Main::showSplash()
{
    m_splash = std::make_unique<Splash>();
    m_splash->setWindowIcon(windowIcon());
    m_splash->show();
}

void Main::hideSplash()
{
    // It is not shown again, so its picture need not be kept.
    m_splash.reset();
}

// Works on the pointers rather than the accessors, because an accessor would build a window just
// to hide it. Windows that were never opened are null and are skipped. The casts give the list one
// element type.
void Main::hideSecondaryWindows()
{
    for (QWidget *window :
         {static_cast<QWidget *>(m_progSetup.get()), static_cast<QWidget *>(m_sendDirect.get()),
          static_cast<QWidget *>(m_lightLevel.get()), static_cast<QWidget *>(m_infoStack.get()),
          static_cast<QWidget *>(m_ballastSettings.get()), static_cast<QWidget *>(m_scenes.get()),
          static_cast<QWidget *>(m_groups.get()), static_cast<QWidget *>(m_busScan.get()),
          static_cast<QWidget *>(m_busTraffic.get()), static_cast<QWidget *>(m_commissioning.get()),
          static_cast<QWidget *>(m_colourTemperature.get()),
          static_cast<QWidget *>(m_emergency.get()), static_cast<QWidget *>(m_splash.get())}) {
        // hide() is used instead of close(), since a window's closeEvent may refuse the event or
        // do more than hide, as the one in F_LightLevel does.
        if (window)
            window->hide();
    }
    if (m_about)
        m_about->hide();
}

void Main::closeEvent(QCloseEvent *event)
{
    // Closing the main window ends the program, whatever is going on: the port is closed,
    // pending requests are dropped, and no secondary window gets a say.
    m_control.shutDown();
    // Stopped after the shut-down so that no further tick calls into the control panel. The
    // destructor repeats this for a window that is destroyed without having been closed.
    m_timer.setEnabled(false);
    hideSecondaryWindows();
    event->accept();
    hide();

    // Leave the main event loop and let everything be destroyed in order. When this comes
    // from inside an operation's wait on the line (or the start-up wait), the operation sees
    // the shut-down, stops at once without opening the port again, and unwinds to the loop,
    // which then ends. exit(), not quit(), so that no window is asked again whether it wants
    // to close.
    QCoreApplication::exit(EXIT_SUCCESS);
}

} // namespace lumenor
