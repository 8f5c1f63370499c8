#pragma once
// Target addressing: which ballasts an operation talks to. The main window's address field and
// its two check boxes are the only store of the target; the mode is derived from the boxes at
// the moment of use, so an operation always sees what the operator sees.

#include "core/platform.h"
#include "dali/address.h"
#include "roles.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace lumenor {

enum class TargetMode
{
    ShortAddress,
    Group,
    Broadcast,
};

// Broadcast wins over group: a checked group box is kept while broadcast is on.
TargetMode targetModeOf(bool broadcastChecked, bool groupChecked);

// The target as an operation uses it: the mode and the number that passed the check, read
// from the panel once, so the address is always made from the number that was checked.
// Groups are numbered 1-16 on the window and wrap modulo 16 outside that range.
struct Target
{
    TargetMode mode = TargetMode::ShortAddress;
    int number = 0;

    dali::Address address() const;
    // The short address of the number, whatever the mode: what the polls ask.
    dali::Address pollAddress() const { return dali::ShortAddress{number}; }

    friend bool operator==(const Target &, const Target &) = default;
};

class TargetAddressing
{
public:
    static constexpr int HighestNumber = 63;

    TargetAddressing(TargetFields &fields, const Clock &clock, StackLog &log);

    // The mode the two boxes show now.
    TargetMode mode() const;

    // The current target, or nothing when the field does not hold a whole number 0-63 (in
    // every mode, also while broadcast has the field disabled).
    std::optional<Target> target() const;

    // 1 when the field holds a usable number, 0 otherwise. Never fails, logs or changes.
    quint8 AddressCheck() const;
    // The three bytes for the current target; -1 when the check fails, so a byte is never
    // made up from a field the check would refuse.
    int CommandAddressByte() const;
    int ArcPowerAddressByte() const;
    int PollAddressByte() const;

    // Click handlers, run after the box has taken its new state.
    void broadcastClicked();
    // Each mode keeps the last text the field held in it, valid or not.
    void groupClicked(QString &savedAddressText, QString &savedGroupText);

private:
    void log(const QString &message);

    TargetFields &m_panel;
    const Clock &m_clock;
    StackLog &m_log;
};

} // namespace lumenor
