/*
 * Turns the main window's target and slider positions into DALI frames. Each operation asks the
 * addressing for a target first and sends nothing without one, then builds its frames from that
 * target and logs a line. On, off and scene share sendCommand; arc power and fade time read their
 * slider only once the target is known.
 */
#include "lampcommands.h"

#include "core/systemclock.h"
#include "dali/frames.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace lumenor {

namespace {
constexpr int LowestLevel = 1;
static_assert(sliders::FadeMaximum == dali::HighestFadeCode, "one fade step per DALI code");
} // namespace

// The slider is linear in tenths of a percent while DALI levels are logarithmic: 253 steps span
// the three decades from 0.1% to 100%. Slider 1000 gives (2 + 1) * 253 / 3 + 1 = 254, slider 100
// gives 169.67, rounded to 170, and slider 1 gives 1.
int directArcPowerLevel(int sliderValue)
{
    // The lower bound also keeps zero and negative values from the logarithm, which has no finite
    // result for them.
    const double v = std::clamp(sliderValue, sliders::PowerMinimum, sliders::PowerMaximum);
    const double level = (std::log10(v / 10.0) + 1.0) * 253.0 / 3.0 + 1.0;
    // 255 is MASK, never an arc power.
    return std::clamp(static_cast<int>(std::lround(level)), LowestLevel, dali::HighestArcPower);
}

QString powerTipText(int sliderValue)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    // Tenths are exact in the shortest form: 455 gives 45.5, 1000 gives 100.
    return locale.toString(sliderValue / 10.0, 'f', QLocale::FloatingPointShortest) +
           QLatin1Char('%');
}

LampCommands::LampCommands(BridgeLink &bridge, const TargetAddressing &addressing,
                           const Sliders &panel, const Clock &clock, StackLog &log)
    : m_bridge(bridge), m_addressing(addressing), m_panel(panel), m_clock(clock), m_log(log)
{
}

void LampCommands::TurnOnPower()
{
    sendCommand(dali::RecallMaxLevel);
}

void LampCommands::TurnOffPower()
{
    sendCommand(dali::Off);
}

void LampCommands::GotoSceneLevel(int selectedScene)
{
    // Only the low four bits count, which keeps the sum within the sixteen scene commands: 17
    // selects scene 1.
    sendCommand(dali::GoToScene0 + (selectedScene & 0x0F));
}

// A bad address is not worth a line for on, off and scene: the operator sees nothing happen.
void LampCommands::sendCommand(dali::CommandId command)
{
    const std::optional<Target> target = m_addressing.target();
    if (!target)
        return;
    m_bridge.send(dali::command(target->address(), command));
    log(QStringLiteral("  Command %1 written...").arg(command.number));
}

void LampCommands::WriteDirectArcPower()
{
    const std::optional<Target> target = m_addressing.target();
    if (!target) {
        log(QStringLiteral("  WriteDirectArcPower: Bad address ..."));
        return;
    }
    const int level = directArcPowerLevel(m_panel.powerOutput());
    m_bridge.send(dali::arcPower(target->address(), level));
    log(QStringLiteral("  Direct arc power %1 written...").arg(level));
}

void LampCommands::WriteFadeTime()
{
    const std::optional<Target> target = m_addressing.target();
    if (!target) {
        log(QStringLiteral("  WriteFadeTime: Bad Address ..."));
        return;
    }
    const int fade = std::clamp(m_panel.fadeTime(), 0, dali::HighestFadeCode);
    // The register load reaches every ballast; only the target stores it.
    m_bridge.send(dali::special(dali::DataTransferRegister, fade));
    // This command carries no value and stores what the register holds, so the load has to go out
    // first.
    m_bridge.send(dali::command(target->address(), dali::StoreDtrAsFadeTime));
    log(QStringLiteral("  Fade time %1 written...").arg(fade));
}

void LampCommands::log(const QString &message)
{
    m_log.AddToStack(logLine(m_clock, message));
}

} // namespace lumenor
