#include "ballastconfiguration.h"

#include "core/fieldtext.h"
#include "core/systemclock.h"
#include "dali/bussession.h"

namespace lumenor {

int settingField(Setting setting)
{
    return settingRow(setting).field;
}

namespace {

constexpr bool isScene(Setting s)
{
    return settingRow(s).scene >= 0;
}

} // namespace

// --- The ballast configuration windows as sink and source

namespace {

// Each result is written the moment it is back. The scene levels go to both windows; the
// group bits to the boxes, their byte to the Ballast Settings window.
class WindowSink : public SettingsSink
{
public:
    explicit WindowSink(BallastFields &panel) : m_panel(panel) {}

    void settingReceived(Setting setting, qint16 value) override
    {
        const QString text = QString::number(value);
        const int field = settingField(setting);
        m_panel.setConfigFieldText(ConfigWindow::BallastSettings, field, text);
        if (isScene(setting))
            m_panel.setConfigFieldText(ConfigWindow::Scenes, field, text);
    }
    void groupReceived(int group, Membership membership) override
    {
        m_panel.setGroupMembership(group, membership);
    }

private:
    BallastFields &m_panel;
};

// Each field is read when its turn comes, so text typed meanwhile is what goes out. The
// scenes come from the Scenes window, where they are edited; the copies on the Ballast
// Settings window are only shown.
class WindowSource : public SettingsSource
{
public:
    explicit WindowSource(const BallastFields &panel) : m_panel(panel) {}

    std::optional<int> settingToSend(Setting setting) override
    {
        const ConfigWindow window =
            isScene(setting) ? ConfigWindow::Scenes : ConfigWindow::BallastSettings;
        return fieldToByte(m_panel.configFieldText(window, settingField(setting)));
    }
    Membership groupToSend(int group) override { return m_panel.groupMembership(group); }

private:
    const BallastFields &m_panel;
};

constexpr ConfigWindow ConfigWindows[] = {ConfigWindow::BallastSettings, ConfigWindow::Scenes,
                                          ConfigWindow::Groups};

} // namespace

BallastConfiguration::BallastConfiguration(BridgeLink &bridge, const TargetAddressing &addressing,
                                           BallastFields &panel, EventPump &pump,
                                           const Clock &clock, StackLog &log)
    : m_bridge(bridge), m_addressing(addressing), m_panel(panel), m_pump(pump), m_clock(clock),
      m_log(log)
{
}

void BallastConfiguration::setBusy(TransferWarning warning, bool busy)
{
    for (const ConfigWindow window : ConfigWindows) {
        m_panel.setTransferButtonsEnabled(window, !busy);
        m_panel.setTransferWarningVisible(window, warning, busy);
    }
}

void BallastConfiguration::DownLoadAll()
{
    // A bad address is silent: nothing is sent and no field changes.
    const std::optional<Target> target = m_addressing.target();
    if (!target)
        return;
    setBusy(TransferWarning::Getting, true);
    m_log.AddToStack(logLine(m_clock, QStringLiteral("  Reading in ballast settings ...")));
    WindowSink sink(m_panel);
    LinkRoute link(m_bridge);
    if (downloadSettings(link, target->address(), sink) == DownloadEnd::BridgeSilent)
        m_log.AddToStack(
            logLine(m_clock, QStringLiteral("  Download stopped: the bridge did not answer")));
    setBusy(TransferWarning::Getting, false);
}

void BallastConfiguration::UpLoadAll()
{
    const std::optional<Target> target = m_addressing.target();
    if (!target)
        return;
    setBusy(TransferWarning::Sending, true);
    // The warning labels get drawn before the first frame.
    m_pump.processPendingEvents();
    WindowSource source(m_panel);
    LinkRoute link(m_bridge);
    const QStringList skipped = uploadSettings(link, target->address(), source);
    if (!skipped.isEmpty())
        m_log.AddToStack(logLine(m_clock, QStringLiteral("  Upload skipped: ") +
                                              skipped.join(QStringLiteral(", ")) +
                                              QStringLiteral(" ...")));
    setBusy(TransferWarning::Sending, false);
}

} // namespace lumenor
