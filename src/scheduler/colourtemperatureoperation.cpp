/*
 * Carries out what the Colour Temperature window has asked for, one read or one set for each
 * run(). read() replaces m_shownTarget, m_limits and m_state together, and set() sends only on the
 * strength of those three, so they must always describe the same ballast. Results and refusals are
 * put into m_state and handed to the view by show(); a set without usable gear ends silently.
 */
#include "colourtemperatureoperation.h"

#include "core/systemclock.h"
#include "dali/commands.h"
#include "dali/frames.h"

namespace lumenor {

namespace {
QString portFailureText()
{
    return QStringLiteral("The port could not be opened.");
}

// Called once the gear has been found not capable of Tc, so type 8 here means colour control of
// another kind. A plain type 6 at address 4 gives "Short address 4 is not colour temperature gear
// (device type 6)."
QString notTcGearText(int address, int deviceType)
{
    QString type;
    if (deviceType == dali::Mask)
        type = QStringLiteral("several device types");
    else if (deviceType == dali::ColourControl)
        type = QStringLiteral("device type 8 without Tc");
    else
        type = QStringLiteral("device type %1").arg(deviceType);
    return QStringLiteral("Short address %1 is not colour temperature gear (%2).")
        .arg(address)
        .arg(type);
}

// "short 4: no answer to QUERY COLOUR VALUE" as a sentence of the window.
QString sentence(QString text)
{
    // Indexing an empty string is not allowed. Empty text comes back as a lone full stop, so set()
    // puts in words of its own before calling.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text + QLatin1Char('.');
}
} // namespace

QString actualTcText(const std::optional<int> &kelvin)
{
    return kelvin ? QStringLiteral("Actual: %1 K").arg(*kelvin)
                  : QStringLiteral("Actual: not known");
}

ColourTemperatureOperation::ColourTemperatureOperation(BridgeLink &bridge,
                                                       const TargetAddressing &addressing,
                                                       const Clock &clock, StackLog &log)
    : m_bridge(bridge), m_addressing(addressing), m_clock(clock), m_log(log)
{
}

void ColourTemperatureOperation::open()
{
    m_open = true;
    // Makes the next run() read even when the target is the one shown before, as the gear may have
    // changed while the window was closed.
    m_readOwed = true;
}

bool ColourTemperatureOperation::readDue() const
{
    // Two empty targets compare equal, so an unusable address field is explained once and not on
    // every tick.
    return m_open && (m_readOwed || m_addressing.target() != m_shownTarget);
}

void ColourTemperatureOperation::run()
{
    const std::optional<int> kelvin = m_setKelvin;
    // Taken out before anything else, so a value passed over for a read is gone. With 3000 K
    // chosen for address 4 and the target now 5, address 5 is read and 3000 is not sent.
    m_setKelvin.reset();
    if (m_readOwed || m_addressing.target() != m_shownTarget) {
        read();
        return;
    }
    // m_open is not asked here, so a value recorded before close() can still go out.
    if (kelvin)
        set(*kelvin);
}

void ColourTemperatureOperation::read()
{
    // Cleared before the bus is used: a failed read is shown, not repeated on each tick. Opening
    // the window again or changing the target asks anew.
    m_readOwed = false;
    // A copy, so that a later change of the main window's target shows up as a difference in
    // readDue().
    m_shownTarget = m_addressing.target();
    // Starts from "not usable" with no limits, so each failing branch below has only a reason to
    // fill in.
    m_state = TcWindowState{};
    m_limits = TcLimits{};
    const std::optional<Target> &target = m_shownTarget;
    if (!target) {
        m_state.reason = QStringLiteral("The address field holds no short address 0 - 63.");
    } else if (target->mode == TargetMode::Group) {
        m_state.reason =
            QStringLiteral("Group %1 is the target: choose a short address.").arg(target->number);
    } else if (target->mode == TargetMode::Broadcast) {
        m_state.reason = QStringLiteral("Broadcast is the target: choose a short address.");
    } else {
        const int address = target->number;
        const qint16 type =
            m_bridge.send(dali::command(dali::ShortAddress{address}, dali::QueryDeviceType));
        // The named results are tested before the general negative one, which then stands for any
        // other bad reply. From zero up the value is the device type.
        if (type == ReplyNone) {
            m_state.reason = QStringLiteral("No ballast answers at short address %1.").arg(address);
        } else if (type == PortFailure) {
            m_state.reason = portFailureText();
        } else if (type < 0) {
            m_state.reason = QStringLiteral("Short address %1: invalid reply to QUERY DEVICE TYPE.")
                                 .arg(address);
        } else {
            const TcReading reading = ColourTemperature(m_bridge).read(
                address, ColourTemperature::Actual | ColourTemperature::Limits, type);
            switch (reading.status) {
            case TcReading::Status::Capable:
                // The limits are kept for the check in set(); the view gets only their two ends in
                // kelvin.
                m_limits = reading.limits;
                m_state.usable = true;
                m_state.warmestKelvin = reading.limits.warmestKelvin();
                m_state.coolestKelvin = reading.limits.coolestKelvin();
                m_state.actualKelvin = reading.tcKelvin();
                break;
            case TcReading::Status::NotCapable:
                m_state.reason = notTcGearText(address, type);
                break;
            case TcReading::Status::PortFailure:
                m_state.reason = portFailureText();
                break;
            case TcReading::Status::Absent:
            case TcReading::Status::Failed:
                // In these two cases the reading brings its own explanation.
                m_state.reason = sentence(reading.problem);
                break;
            }
        }
    }
    // The one exit for all branches, so the window hears of failures as well as results.
    show();
}

void ColourTemperatureOperation::set(int kelvin)
{
    // Only a Tc ballast the window shows gets a value: its limits bound the slider.
    if (!m_state.usable || !m_shownTarget)
        return;
    const int address = m_shownTarget->number;
    // A value out of range changes only the reason: the slider stays usable and the last actual
    // value stays shown.
    if (!m_limits.accepts(kelvin)) {
        m_state.reason =
            tcOutsideLimitsText(kelvin, address, m_limits) + QStringLiteral("; nothing sent.");
        show();
        return;
    }
    ColourTemperature colour(m_bridge);
    // The gear works in mirek, a million divided by the kelvin: 4000 K is 250. Only a port failure
    // ends the set here; whether the ballast took the value is left to the read-back.
    if (colour.set(dali::ShortAddress{address}, mirekOfKelvin(kelvin)) == PortFailure) {
        m_state.reason = portFailureText();
        show();
        return;
    }
    log(QStringLiteral("  Colour temperature %1 K written...").arg(kelvin));

    // Asks for the actual value alone; the limits from the last read() stay in force.
    const TcReading reading = colour.read(address, ColourTemperature::Actual);
    if (reading.status == TcReading::Status::Capable) {
        m_state.actualKelvin = reading.tcKelvin();
        // Removes the reason left by an earlier refused or failed set.
        m_state.reason.clear();
    } else {
        // The ballast went away or changed since it was read: show why and read it afresh
        // on the next request.
        m_state.actualKelvin.reset();
        m_state.reason = reading.status == TcReading::Status::PortFailure
                             ? portFailureText()
                             : sentence(reading.problem.isEmpty()
                                            ? QStringLiteral("short %1: the actual colour "
                                                             "temperature could not be read")
                                                  .arg(address)
                                            : reading.problem);
        // After a port failure no read is owed, so the next value released is tried at once. In
        // the other cases the next run() reads first and drops any value waiting.
        m_readOwed = reading.status != TcReading::Status::PortFailure;
    }
    show();
}

void ColourTemperatureOperation::show()
{
    // Without a view the state is still kept. The view gets a reference to m_state, which later
    // operations change, so it must copy what it wants to keep.
    if (m_view)
        m_view->colourTemperatureRead(m_state);
}

void ColourTemperatureOperation::log(const QString &message)
{
    m_log.AddToStack(logLine(m_clock, message));
}

} // namespace lumenor
