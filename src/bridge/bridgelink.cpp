#include "bridgelink.h"

#include "core/systemclock.h"

namespace lumenor {

BridgeLink::BridgeLink(SerialPortObject &port, Clock &clock, EventPump &pump, StackLog &log,
                       PanelValues &panel, MainTimer &timer)
    : m_port(port), m_clock(clock), m_pump(pump), m_log(log), m_panel(panel), m_timer(timer)
{
}

qint16 BridgeLink::SendBridgeCommand(int bridgeCommand, int address, int command)
{
    return transaction(bridgeCommand, address, command, QueryRetries::WhileNegative);
}

qint16 BridgeLink::SendQuery(int address, int command, QueryRetries retries)
{
    return transaction(bridgecommand::Query, address, command, retries);
}

qint16 BridgeLink::transaction(int bridgeCommand, int address, int command, QueryRetries retries)
{
    try {
        if (m_port.PortOpen())
            m_port.setPortOpen(false);
        if (!m_port.PortOpen()) {
            m_port.setSettings(QString::fromLatin1(BridgeLineSettings));
            m_port.setPortOpen(true);
            m_port.setDTREnable(false);
            m_port.setRTSEnable(true);
            // Whatever the bridge sent while the port was closed is not an answer to us.
            m_port.setInBufferCount(0);
        }
        m_panel.setLampColour(Lamp::IO, colours::LampBusy);
        m_pump.processPendingEvents();

        qint16 result = ReplyInvalid;
        switch (classifyBridgeCommand(bridgeCommand)) {
        case BridgeCommandKind::NoReply:
            WriteBridgeFrame(bridgeCommand, address, command);
            result = ReplyNotExpected;
            break;
        case BridgeCommandKind::StatusByte:
            WriteBridgeFrame(bridgeCommand, address, command);
            result = ReadBridgeByte();
            if (m_observer)
                m_observer->replyRead(m_clock.now(), result < 0 ? QByteArray()
                                                                : QByteArray(1, char(result)));
            break;
        case BridgeCommandKind::Query:
            result = query(address, command, retries);
            break;
        case BridgeCommandKind::Invalid:
            // Nothing goes out, and the caller must not take that for data written.
            result = ReplyInvalid;
            break;
        }

        if (m_port.PortOpen())
            m_port.setPortOpen(false);
        m_panel.setLampColour(Lamp::IO, colours::LampRest);
        return result;
    } catch (const PortError &) {
        m_log.AddToStack(QString::fromLatin1(PortFailureLine));
        return PortFailure;
    }
}

qint16 BridgeLink::query(int address, int command, QueryRetries retries)
{
    auto again = [retries](qint16 result) {
        switch (retries) {
        case QueryRetries::WhileNegative:
            return result < 0;
        case QueryRetries::OnInvalid:
            return result == ReplyInvalid;
        case QueryRetries::Never:
            return false;
        }
        return false;
    };
    qint16 result = ReplyNone;
    for (int attempt = 0; attempt < QueryAttempts && (attempt == 0 || again(result)); ++attempt) {
        // A byte that came after the previous attempt gave up must not pass for this
        // attempt's marker.
        m_port.setInBufferCount(0);
        WriteBridgeFrame(bridgecommand::Query, address, command);
        const qint16 marker = ReadBridgeByte();
        QByteArray reply;
        if (marker >= 0)
            reply.append(char(marker));
        if (marker == MarkerAnswer) {
            result = ReadBridgeByte();
            if (result >= 0)
                reply.append(char(result));
        } else if (marker == MarkerNoAnswer) {
            result = ReplyNone;
        } else {
            result = ReplyInvalid;
        }
        if (m_observer)
            m_observer->replyRead(m_clock.now(), reply);
    }
    return result;
}

void BridgeLink::WriteBridgeFrame(int bridgeCommand, int address, int command)
{
    auto byte = [](int value) { return QByteArray(1, static_cast<char>(value & 0xFF)); };
    m_clock.pause(PauseBeforeFrame);
    m_port.Output(byte(bridgeCommand));
    m_clock.pause(PauseBetweenBytes);
    m_port.Output(byte(address));
    m_clock.pause(PauseBetweenBytes);
    m_port.Output(byte(command));
    if (m_observer)
        m_observer->frameWritten(m_clock.now(), quint8(bridgeCommand), quint8(address),
                                 quint8(command));
}

qint16 BridgeLink::ReadBridgeByte()
{
    using namespace std::chrono;
    m_port.setInputMode(1);
    // One byte per read: a marker and its data byte often arrive together.
    m_port.setInputLen(1);
    const int start = m_clock.secondsField();
    while (m_port.InBufferCount() == 0) {
        // The wait ends when the seconds field has moved on by two, counted modulo 60.
        const QTime now = m_clock.now();
        const int moved = (now.second() - start + 60) % 60;
        if (moved >= ReplyWaitSeconds)
            break;
        const auto remaining = milliseconds((ReplyWaitSeconds - moved) * 1000 - now.msec());
        m_pump.waitForEvents(std::max(remaining, milliseconds(1)));
    }
    if (m_port.InBufferCount() == 0)
        return ReplyNone;
    const QByteArray bytes = m_port.Input();
    if (bytes.isEmpty())
        return ReplyNone;
    return static_cast<qint16>(static_cast<quint8>(bytes[0]));
}

void BridgeLink::SelectSerialPort(int index)
{
    const int port = index + 1;
    try {
        if (m_port.PortOpen())
            m_port.setPortOpen(false);
        if (!m_port.PortOpen()) {
            m_port.setCommPort(port);
            m_port.setSettings(QString::fromLatin1(BridgeLineSettings));
            m_port.setRTSEnable(true);
        }
        m_log.AddToStack(logLine(m_clock, QStringLiteral("  Port %1 selected...").arg(port)));
        m_timer.setEnabled(true);
    } catch (const PortError &) {
        m_log.AddToStack(
            logLine(m_clock, QStringLiteral("  ERROR: Port %1 is not responding...").arg(port)));
        m_timer.setEnabled(false);
    }
}

} // namespace lumenor
