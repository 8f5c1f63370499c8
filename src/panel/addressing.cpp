/*
 * Reads the panel's address field and check boxes as a target, and keeps the field in step when a
 * box is clicked. The three byte methods and AddressCheck go through target(), which reads the
 * panel afresh, so they share one check and no stored copy can go stale.
 */
#include "addressing.h"

#include "core/fieldtext.h"
#include "core/systemclock.h"

namespace lumenor {

namespace {
// DALI group 0-15 of a window group number: group 1 is DALI group 0, group 0 and group 16
// are both DALI group 15.
int daliGroup(int groupNumber)
{
    // The remainder of a negative number is negative in C++, hence the added 16: group 0 gives (-1
    // + 16) % 16 = 15, and group 17 gives 0.
    return ((groupNumber - 1) % 16 + 16) % 16;
}
} // namespace

TargetMode targetModeOf(bool broadcastChecked, bool groupChecked)
{
    if (broadcastChecked)
        return TargetMode::Broadcast;
    return groupChecked ? TargetMode::Group : TargetMode::ShortAddress;
}

dali::Address Target::address() const
{
    switch (mode) {
    case TargetMode::ShortAddress:
        return dali::ShortAddress{number};
    case TargetMode::Group:
        return dali::GroupAddress{daliGroup(number)};
    case TargetMode::Broadcast:
        break;
    }
    return dali::Broadcast{};
}

TargetAddressing::TargetAddressing(TargetFields &panel, const Clock &clock, StackLog &log)
    : m_panel(panel), m_clock(clock), m_log(log)
{
}

TargetMode TargetAddressing::mode() const
{
    return targetModeOf(m_panel.broadcastChecked(), m_panel.groupChecked());
}

std::optional<Target> TargetAddressing::target() const
{
    const std::optional<int> number = fieldToByte(m_panel.addressText());
    // The limit is the same in each mode, so 17 to 63 pass for groups too and wrap later in
    // address().
    if (!number || *number > HighestNumber)
        return std::nullopt;
    return Target{mode(), *number};
}

quint8 TargetAddressing::AddressCheck() const
{
    return target() ? 1 : 0;
}

int TargetAddressing::CommandAddressByte() const
{
    const std::optional<Target> t = target();
    return t ? t->address().commandByte() : -1;
}

int TargetAddressing::ArcPowerAddressByte() const
{
    const std::optional<Target> t = target();
    return t ? t->address().arcPowerByte() : -1;
}

int TargetAddressing::PollAddressByte() const
{
    const std::optional<Target> t = target();
    // With group 5 selected, this is the byte of short address 5.
    return t ? t->pollAddress().commandByte() : -1;
}

void TargetAddressing::broadcastClicked()
{
    const bool on = m_panel.broadcastChecked();
    // The group box and the field are disabled but keep their contents, which count again once
    // broadcast is off.
    m_panel.setGroupBoxEnabled(!on);
    m_panel.setAddressFieldEnabled(!on);
    log(on ? QStringLiteral(" Broadcast enabled ...") : QStringLiteral(" Broadcast disabled ..."));
}

void TargetAddressing::groupClicked(QString &savedAddressText, QString &savedGroupText)
{
    if (m_panel.groupChecked()) {
        // The box has already changed while the field still holds the text of the mode being left,
        // so that text must be saved before it is overwritten. With "12" in the field and "3"
        // saved for groups, the field now shows 3, and 12 returns when the box is cleared.
        savedAddressText = m_panel.addressText();
        m_panel.setAddressText(savedGroupText);
        m_panel.setAddressLabel(QStringLiteral("Group"));
        m_panel.setAddressToolTip(QStringLiteral("Group range is 1 - 16..."));
        log(QStringLiteral(" Group selection enabled ..."));
    } else {
        savedGroupText = m_panel.addressText();
        m_panel.setAddressText(savedAddressText);
        m_panel.setAddressLabel(QStringLiteral("Address"));
        m_panel.setAddressToolTip(QStringLiteral("Address range is 0 - 63..."));
        log(QStringLiteral(" Group selection disabled ..."));
    }
}

void TargetAddressing::log(const QString &message)
{
    m_log.AddToStack(logLine(m_clock, message));
}

} // namespace lumenor
