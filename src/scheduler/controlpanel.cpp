// The engine of the main window. One thread, one loop:
//
//   click -> request bit in RequestWord -> tick of Timer1 -> dispatcher -> one operation
//         -> the bridge transaction (the only way to the bridge) -> panel fields and log line
//
// A tick serves the first pending bit in the fixed order of DispatchOrder and clears it in the
// word read afresh, so clicks made while the operation let events through stay pending. A tick
// with nothing pending runs the polls instead: lamp power and ballast presence, the light
// level, then the bridge status. Every operation stops Timer1 while it runs and starts it
// again on every way out, and a tick that still arrives meanwhile (a port selection restarts
// the timer on its own) returns at once: an operation never runs inside another.

#include "controlpanel.h"

#include "core/fieldtext.h"
#include "core/systemclock.h"
#include "core/version.h"
#include "lightlevelchart.h"

#include <chrono>

namespace lumenor {

namespace {
using namespace std::chrono_literals;

// The splash stays until the seconds field has moved on by this much: 2 to 3 seconds.
constexpr int SplashSeconds = 3;

// The Bus Scan window's scan: every short address, one after the other; the view sees each
// ballast as it is read.
class BusScanRun : public WindowJob
{
public:
    // The window may go while the scan lets events through: its pointer is read each time.
    explicit BusScanRun(BusScanView *const &view) : m_view(view) {}

    void run(BusSession &session, const std::function<bool()> &ending) override
    {
        if (m_view)
            m_view->scanStarted();
        struct Listener : JobListener
        {
            BusScanView *const &view;
            BusSession &session;
            Listener(BusScanView *const &v, BusSession &s) : view(v), session(s) {}
            void progress(const JobProgress &p) override
            {
                if (view)
                    view->scanProgress(p.done);
            }
            void ballastScanned(const ScannedBallast &b) override
            {
                if (view)
                    view->ballastFound(b);
                // Its energy, while the scan is at it: a gear without the bank costs the
                // question of its last location.
                const dali::EnergyReading energy = dali::readEnergy(session, b.address);
                if (view)
                    view->ballastEnergy(energy);
            }
        } listener(m_view, session);
        const ScanResult result = BusScan(session).run(&listener);
        if (m_view && !ending())
            m_view->scanFinished(result);
    }

private:
    BusScanView *const &m_view;
};

// The Diagnostics window's reading: one ballast's banks 205 and 206.
class DiagnosticsRun : public WindowJob
{
public:
    DiagnosticsRun(dali::DiagnosticsView *const &view, int address)
        : m_view(view), m_address(address)
    {
    }

    void run(BusSession &session, const std::function<bool()> &ending) override
    {
        if (m_view)
            m_view->diagnosticsStarted(m_address);
        const dali::DiagnosticsReading reading = dali::readDiagnostics(session, m_address);
        if (m_view && !ending())
            m_view->diagnosticsRead(reading);
    }

private:
    dali::DiagnosticsView *const &m_view;
    int m_address;
};
} // namespace

ControlPanel::ControlPanel(BridgeLink &bridge, PanelFields panel, MainTimer &timer, Clock &clock,
                           EventPump &pump, StackLog &log)
    : m_bridge(bridge), m_panel(panel), m_timer(timer), m_clock(clock), m_pump(pump), m_log(log),
      m_ioLamp(panel.lamps), m_chart(std::make_unique<LightLevelChart>()),
      m_addressing(panel.target, clock, log),
      m_lamps(bridge, m_addressing, panel.sliders, clock, log),
      m_ballast(bridge, m_addressing, panel.ballast, pump, clock, log),
      m_direct(bridge, panel.direct, clock, log),
      m_statusPolls(bridge, m_addressing, panel.lamps, pump),
      m_lightLevel(bridge, m_addressing, panel.lightLevel, *m_chart), m_jobs(bridge),
      m_colour(bridge, m_addressing, clock, log)
{
    m_bridge.addObserver(&m_ioLamp);
}

ControlPanel::~ControlPanel()
{
    m_bridge.removeObserver(&m_ioLamp);
}

// --- Start-up and shut-down

bool ControlPanel::startUp(StartUpView &view)
{
    view.setCaption(mainWindowCaption());
    SavedGroupText = QStringLiteral("1");
    SavedAddressText = QStringLiteral("0");
    // The fields hold their initial texts here; should one not convert, the initial value
    // stays rather than a made-up one.
    UpdateRate = fieldToByte(m_panel.setup.updateRateText()).value_or(UpdateRate);
    EventTimerInterval = fieldToInt16(m_panel.setup.eventTimerText()).value_or(EventTimerInterval);
    m_timer.setInterval(EventTimerInterval);

    view.showSplash();
    m_pump.processPendingEvents();
    // Ticks of Timer1 are served meanwhile; a shut-down ends the wait, and start-up with it.
    waitForSecondsField(m_clock, m_pump, m_clock.secondsField(), SplashSeconds,
                        [this] { return m_shutDown; });
    view.hideSplash();
    if (m_shutDown)
        return false;

    // The probe only proves that the port opens and closes; the bridge is not asked.
    SerialPortObject &port = m_bridge.port();
    try {
        openBridgePort(port);
        if (port.PortOpen())
            port.setPortOpen(false);
        m_panel.sliders.setSlidersEnabled(true);
        m_timer.setEnabled(true);
        return true;
    } catch (const PortError &error) {
        log(QStringLiteral(" No devices found on I/O ..."));
        logPortFailureDetail(m_log, m_clock, error);
        m_timer.setEnabled(false);
        return false;
    }
}

void ControlPanel::shutDown()
{
    // First, so that nothing the closing below wakes up touches the port again; a search
    // under way still gets its TERMINATE out on the port before it is closed.
    m_bridge.beginShutDown();
    SerialPortObject &port = m_bridge.port();
    try {
        if (port.PortOpen())
            port.setPortOpen(false);
    } catch (const PortError &) {
        // The program is ending; a port that will not close has nothing left to tell.
    }
    m_shutDown = true;
    m_requestWord = 0;
    m_timer.setEnabled(false);
}

// --- The dispatcher

void ControlPanel::tick()
{
    if (m_running || m_shutDown)
        return;

    // The Colour Temperature window follows the main window's target, however it changed
    // (typed, a box clicked, a row of the bus scan chosen).
    if (m_colour.readDue())
        m_requestWord |= ReqColourTemperature;
    const quint16 bit = firstPendingRequest(m_requestWord);
    if (bit == 0) {
        // Each box is read when its turn comes, after the poll before it has returned.
        if (m_panel.setup.indicatorPolling())
            UpdatePower();
        if (!m_shutDown && m_panel.setup.lightLevelPolling())
            UpdatePowerBar();
        if (!m_shutDown)
            IOStatus();
        // A commissioning run cut off by the port owes the gear its TERMINATE: sent on the
        // first idle tick whose transactions got through.
        if (!m_shutDown && m_jobs.terminateOwed() && !m_bridge.lastTransactionFailedAtPort())
            runGuarded([this] { m_jobs.sendOwedTerminate(); });
        return;
    }

    switch (bit) {
    case ReqArcPower:
        WriteDirectArcPower();
        break;
    case ReqTurnOff:
        TurnOffPower();
        break;
    case ReqFadeTime:
        WriteFadeTime();
        break;
    case ReqDownload:
        DownLoadAll();
        break;
    case ReqTurnOn:
        TurnOnPower();
        break;
    case ReqDirectCommand:
        SendAndReceive();
        break;
    case ReqUpload:
        UpLoadAll();
        break;
    case ReqGotoScene:
        GotoSceneLevel();
        break;
    case ReqColourTemperature:
        ColourTemperatureTc();
        break;
    case ReqJob:
        RunJob();
        break;
    }
    // The word as it is now: bits set while the operation ran stay pending, and so does the
    // job bit while another window's job waits.
    m_requestWord &= static_cast<quint16>(~bit);
    if (!m_shutDown && m_jobs.pending())
        m_requestWord |= ReqJob;
}

template <typename F> void ControlPanel::runGuarded(F &&operation)
{
    if (m_running || m_shutDown)
        return;
    m_timer.setEnabled(false);
    m_running = true;
    // Restores on every way out; a shut-down meanwhile keeps the timer stopped.
    struct Restore
    {
        ControlPanel &panel;
        ~Restore()
        {
            panel.m_running = false;
            if (!panel.m_shutDown)
                panel.m_timer.setEnabled(true);
        }
    } restore{*this};
    operation();
}

// --- Target addressing

quint8 ControlPanel::AddressCheck() const
{
    return m_addressing.AddressCheck();
}

int ControlPanel::CommandAddressByte() const
{
    return m_addressing.CommandAddressByte();
}

int ControlPanel::ArcPowerAddressByte() const
{
    return m_addressing.ArcPowerAddressByte();
}

int ControlPanel::PollAddressByte() const
{
    return m_addressing.PollAddressByte();
}

void ControlPanel::broadcastClicked()
{
    m_addressing.broadcastClicked();
}

void ControlPanel::groupClicked()
{
    m_addressing.groupClicked(SavedAddressText, SavedGroupText);
}

// --- Operations

void ControlPanel::TurnOnPower()
{
    runGuarded([this] { m_lamps.TurnOnPower(); });
}

void ControlPanel::TurnOffPower()
{
    runGuarded([this] { m_lamps.TurnOffPower(); });
}

void ControlPanel::GotoSceneLevel()
{
    runGuarded([this] { m_lamps.GotoSceneLevel(SelectedScene); });
}

void ControlPanel::WriteDirectArcPower()
{
    runGuarded([this] { m_lamps.WriteDirectArcPower(); });
}

void ControlPanel::WriteFadeTime()
{
    runGuarded([this] { m_lamps.WriteFadeTime(); });
}

void ControlPanel::SendAndReceive()
{
    runGuarded([this] { m_direct.SendAndReceive(); });
}

void ControlPanel::DownLoadAll()
{
    runGuarded([this] { m_ballast.DownLoadAll(); });
}

void ControlPanel::UpLoadAll()
{
    runGuarded([this] { m_ballast.UpLoadAll(); });
}

void ControlPanel::RunJob()
{
    runGuarded([this] { m_jobs.run([this] { return m_shutDown; }); });
}

void ControlPanel::requestInstallation(InstallationTask task)
{
    m_jobs.request(
        JobWindow::Installation,
        std::make_unique<InstallationRun>(std::move(task), m_installationView, m_clock, m_log));
    m_requestWord |= ReqJob;
}

void ControlPanel::requestDiagnostics(int shortAddress)
{
    m_jobs.request(JobWindow::Diagnostics,
                   std::make_unique<DiagnosticsRun>(m_diagnosticsView, shortAddress));
    m_requestWord |= ReqJob;
}

void ControlPanel::requestBusScan()
{
    m_jobs.request(JobWindow::BusScan, std::make_unique<BusScanRun>(m_busScanView));
    m_requestWord |= ReqJob;
}

void ControlPanel::requestEmergency(EmergencyTask task)
{
    m_jobs.request(JobWindow::Emergency, std::make_unique<EmergencyRun>(
                                             std::move(task), m_emergencyView, m_clock, m_log));
    m_requestWord |= ReqJob;
}

void ControlPanel::requestCommission(const CommissionJob &job)
{
    m_jobs.request(JobWindow::Commissioning,
                   std::make_unique<CommissionRun>(job, m_commissionView, m_clock, m_log));
    m_requestWord |= ReqJob;
}

void ControlPanel::ColourTemperatureTc()
{
    runGuarded([this] { m_colour.run(); });
}

// --- Polls

bool ControlPanel::pollDue(qint16 &counter)
{
    // UpdateRate is read at every call, so an Update applies to the next poll.
    return pollDivider(counter, UpdateRate);
}

void ControlPanel::IOStatus()
{
    runGuarded([this] {
        if (pollDue(IOStatusCount))
            m_statusPolls.pollBridgeStatus();
    });
}

void ControlPanel::UpdatePower()
{
    runGuarded([this] {
        if (pollDue(PowerPollCount))
            m_statusPolls.pollLampAndBallast();
    });
}

void ControlPanel::UpdatePowerBar()
{
    runGuarded([this] { m_lightLevel.run(LightLevelCount, LastLightLevel); });
}

// --- Program Setup

void ControlPanel::updateSettings()
{
    // Steps done before a failure keep their effect; only the texts are set back.
    bool applied = false;
    if (const std::optional<int> rate = fieldToByte(m_panel.setup.updateRateText())) {
        UpdateRate = *rate;
        if (const std::optional<int> interval = fieldToInt16(m_panel.setup.eventTimerText())) {
            EventTimerInterval = *interval;
            applied = m_timer.setInterval(EventTimerInterval);
        }
    }
    if (!applied) {
        m_panel.setup.setUpdateRateText(QString::number(DefaultUpdateRate));
        m_panel.setup.setEventTimerText(QString::number(ResetEventTimerInterval));
    }
}

void ControlPanel::SelectSerialPort(int index)
{
    m_timer.setEnabled(m_bridge.SelectSerialPort(index));
    if (m_timer.isEnabled())
        m_panel.sliders.setSlidersEnabled(true);
}

void ControlPanel::log(const QString &message)
{
    m_log.AddToStack(logLine(m_clock, message));
}

} // namespace lumenor
