/*
 * Turns three typed fields into one bridge transaction, and its result code into the text shown
 * and the line logged; an empty text from receivedText ends the operation with neither.
 */
#include "directcommand.h"

#include "core/fieldtext.h"
#include "core/systemclock.h"

namespace lumenor {

QString receivedText(qint16 result)
{
    switch (result) {
    case ReplyNone:
        return QStringLiteral("NR");
    case ReplyNotExpected:
        return QStringLiteral("NA");
    case ReplyInvalid:
        return QStringLiteral("ERR");
    default:
        return result >= 0 ? QString::number(result) : QString();
    }
}

DirectCommand::DirectCommand(BridgeLink &bridge, DirectCommandFields &panel, const Clock &clock,
                             StackLog &log)
    : m_bridge(bridge), m_panel(panel), m_clock(clock), m_log(log)
{
}

void DirectCommand::SendAndReceive()
{
    // Each conversion runs only if the one before it succeeded, so a value in a proves that b and
    // c hold one too and all three may be dereferenced below. With bridge command 7 and command
    // 300, c stays empty and the address is not even read.
    const std::optional<int> b = fieldToByte(m_panel.directBridgeCommandText());
    const std::optional<int> c = b ? fieldToByte(m_panel.directCommandText()) : std::nullopt;
    const std::optional<int> a = c ? fieldToByte(m_panel.directAddressText()) : std::nullopt;
    if (!a) {
        const QString zero = QStringLiteral("0");
        m_panel.setDirectBridgeCommandText(zero);
        m_panel.setDirectCommandText(zero);
        m_panel.setDirectAddressText(zero);
        return;
    }

    const qint16 result = m_bridge.SendBridgeCommand(*b, *a, *c);
    const QString shown = receivedText(result);
    // A port failure was logged by the transaction and has nothing to show.
    if (shown.isEmpty())
        return;
    m_panel.setReceivedText(shown);
    // ReplyNone and ReplyNotExpected take the else branch together with real answers, so "NR" in
    // the field still goes with a "written" line.
    if (result == ReplyInvalid)
        m_log.AddToStack(
            logLine(m_clock, QStringLiteral("  Bridge command %1 is not valid...").arg(*b)));
    else
        m_log.AddToStack(logLine(
            m_clock, QStringLiteral("  DALI data written, ADDR: %1  COM: %2").arg(*a).arg(*c)));
}

} // namespace lumenor
