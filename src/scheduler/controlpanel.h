#pragma once
// ControlPanel: the procedures of the main window without the window. It owns RequestWord,
// the shared values and the poll counters, runs the dispatcher on each tick of Timer1, and
// carries out the operations through the one bridge transaction. The windows only forward
// clicks here and implement the panel's roles (PanelFields).

#include "bridge/bridgelink.h"
#include "colourtemperatureoperation.h"
#include "commissionoperation.h"
#include "core/platform.h"
#include "dali/busscan.h"
#include "dali/energybanks.h"
#include "emergencyrun.h"
#include "installationrun.h"
#include "iolamp.h"
#include "joboperation.h"
#include "lightlevelchart.h"
#include "lightlevelpoll.h"
#include "panel/addressing.h"
#include "panel/ballastconfiguration.h"
#include "panel/directcommand.h"
#include "panel/lampcommands.h"
#include "panel/roles.h"
#include "requestword.h"
#include "statuspolls.h"

#include <QString>
#include <QtGlobal>
#include <concepts>
#include <memory>

namespace lumenor {

// Every window field the main window's procedures read and write, role by role. A front end
// that shows them all implements the roles on one object and passes it as it is.
struct PanelFields
{
    TargetFields &target;
    Sliders &sliders;
    IndicatorLamps &lamps;
    SetupFields &setup;
    DirectCommandFields &direct;
    LightLevelFields &lightLevel;
    BallastFields &ballast;

    template <typename Panel>
    requires std::derived_from<Panel, TargetFields> && std::derived_from<Panel, Sliders> &&
        std::derived_from<Panel, IndicatorLamps> && std::derived_from<Panel, SetupFields> &&
        std::derived_from<Panel, DirectCommandFields> &&
        std::derived_from<Panel, LightLevelFields> && std::derived_from<Panel, BallastFields>
        PanelFields(Panel &panel) // NOLINT(google-explicit-constructor): one object, every role
        : target(panel), sliders(panel), lamps(panel), setup(panel), direct(panel),
          lightLevel(panel), ballast(panel)
    {
    }
};

// What start-up needs from the windows.
class StartUpView
{
public:
    virtual ~StartUpView() = default;
    virtual void setCaption(const QString &caption) = 0;
    virtual void showSplash() = 0;
    virtual void hideSplash() = 0;
};

class ControlPanel
{
public:
    // Watches the link's transactions for the I/O lamp for as long as it lives.
    ControlPanel(BridgeLink &bridge, PanelFields panel, MainTimer &timer, Clock &clock,
                 EventPump &pump, StackLog &log);
    ~ControlPanel();

    // --- Start-up (load step 1-9) and shut-down
    // Returns false when the port probe failed: Timer1 then stays stopped.
    bool startUp(StartUpView &view);
    // Closes the port if it is open; pending requests are dropped. Called from inside an
    // operation's wait, it makes the operation stop at its next step: the wait returns at
    // once, no transaction opens the port again, and the operation unwinds to the event loop.
    void shutDown();
    bool shuttingDown() const { return m_shutDown; }

    // --- Request setters: set a bit and return.
    void requestArcPower() { m_requestWord |= ReqArcPower; }
    void requestTurnOff() { m_requestWord |= ReqTurnOff; }
    void requestFadeTime() { m_requestWord |= ReqFadeTime; }
    void requestDownload() { m_requestWord |= ReqDownload; }
    void requestTurnOn() { m_requestWord |= ReqTurnOn; }
    void requestDirectCommand() { m_requestWord |= ReqDirectCommand; }
    void requestUpload() { m_requestWord |= ReqUpload; }
    void requestGotoScene(int scene)
    {
        SelectedScene = scene & 0x0F;
        m_requestWord |= ReqGotoScene;
    }
    // --- Jobs: each window's request waits for its tick (ReqJob); its Stop ends it before the
    // next frame, or before it begins.
    // A backup, restore or verify chosen in the window (the file already checked); a later
    // choice replaces one not yet started.
    void requestInstallation(InstallationTask task);
    // The Cancel of its progress window: the run stops before the next ballast.
    void stopInstallation() { m_jobs.stop(JobWindow::Installation); }
    void setInstallationView(InstallationView *view) { m_installationView = view; }
    // The Bus Scan window's Scan; its Stop takes effect before the next address.
    void requestBusScan();
    void stopBusScan() { m_jobs.stop(JobWindow::BusScan); }
    void setBusScanView(BusScanView *view) { m_busScanView = view; }
    // Tools > Diagnostics...: one ballast's banks 205 and 206, read as a job of the main loop.
    void requestDiagnostics(int shortAddress);
    // The main window's target when it is one short address.
    std::optional<int> targetShortAddress() const
    {
        const std::optional<Target> t = m_addressing.target();
        if (!t || t->mode != TargetMode::ShortAddress)
            return std::nullopt;
        return t->number;
    }
    void stopDiagnostics() { m_jobs.stop(JobWindow::Diagnostics); }
    void setDiagnosticsView(dali::DiagnosticsView *view) { m_diagnosticsView = view; }
    void requestCommission(const CommissionJob &job);
    // The Commissioning window's Stop: the run ends before its next transaction.
    void stopCommission() { m_jobs.stop(JobWindow::Commissioning); }
    void setCommissionView(CommissionView *view) { m_commissionView = view; }
    // The Emergency Lighting window's buttons and its refresh; its Stop ends the run before
    // the next frame.
    void requestEmergency(EmergencyTask task);
    void stopEmergency() { m_jobs.stop(JobWindow::Emergency); }
    void setEmergencyView(EmergencyView *view) { m_emergencyView = view; }
    // The Colour Temperature window: opening it reads the target; while it is open, a change
    // of the target is read on the next tick; a released slider sends its latest value.
    void openColourTemperature()
    {
        m_colour.open();
        m_requestWord |= ReqColourTemperature;
    }
    void closeColourTemperature() { m_colour.close(); }
    void requestColourTemperature(int kelvin)
    {
        m_colour.requestSet(kelvin);
        m_requestWord |= ReqColourTemperature;
    }
    void setColourTemperatureView(ColourTemperatureView *view) { m_colour.setView(view); }
    quint16 RequestWord() const { return m_requestWord; }

    // --- The dispatcher: the tick handler of Timer1.
    void tick();
    // True while an operation or poll runs; a tick then returns at once.
    bool operationRunning() const { return m_running; }

    // --- Target addressing
    quint8 AddressCheck() const;
    // The address bytes of the current target; -1 while AddressCheck fails.
    int CommandAddressByte() const;
    int ArcPowerAddressByte() const;
    int PollAddressByte() const;
    void broadcastClicked(); // after Ck_Broadcast took its new state
    void groupClicked();     // after Ck_Group took its new state

    // --- Operations (each disables Timer1 first and enables it on every way out)
    void TurnOnPower();
    void TurnOffPower();
    void GotoSceneLevel();
    void WriteDirectArcPower();
    void WriteFadeTime();
    void SendAndReceive();
    void DownLoadAll();
    void UpLoadAll();
    // The first waiting job: a scan, a commissioning run, a backup, restore or verify.
    void RunJob();
    void ColourTemperatureTc();

    // --- Polls
    void IOStatus();
    void UpdatePower();
    void UpdatePowerBar();

    // --- Program Setup
    void updateSettings(); // C_Update
    // A successful selection starts the main loop (after a failed start-up probe too), and
    // the sliders become usable with it; a refused one stops it.
    void SelectSerialPort(int index);

    // --- Shared values
    QString SavedAddressText = QStringLiteral("0");
    QString SavedGroupText = QStringLiteral("1");
    int SelectedScene = 0;
    int UpdateRate = DefaultUpdateRate;
    int EventTimerInterval = DefaultEventTimerInterval;
    qint16 IOStatusCount = 0;
    qint16 PowerPollCount = 0;
    qint16 LightLevelCount = 0;
    qint16 LastLightLevel = 0;

    LightLevelChart &chart() { return *m_chart; }
    BridgeLink &bridge() { return m_bridge; }

    // A line of the Information stack, time of day first.
    void log(const QString &message);

private:
    bool pollDue(qint16 &counter);
    template <typename F> void runGuarded(F &&operation);

    BridgeLink &m_bridge;
    PanelFields m_panel;
    MainTimer &m_timer;
    Clock &m_clock;
    EventPump &m_pump;
    StackLog &m_log;
    IoLamp m_ioLamp;
    std::unique_ptr<LightLevelChart> m_chart;
    quint16 m_requestWord = 0;
    bool m_running = false;
    bool m_shutDown = false; // nothing is started, and Timer1 not restarted, after shut-down
    BusScanView *m_busScanView = nullptr;
    dali::DiagnosticsView *m_diagnosticsView = nullptr;
    CommissionView *m_commissionView = nullptr;
    InstallationView *m_installationView = nullptr;
    EmergencyView *m_emergencyView = nullptr;
    TargetAddressing m_addressing;
    LampCommands m_lamps;
    BallastConfiguration m_ballast;
    DirectCommand m_direct;
    StatusPolls m_statusPolls;
    LightLevelPoll m_lightLevel;
    JobOperation m_jobs;
    ColourTemperatureOperation m_colour;
};

} // namespace lumenor
