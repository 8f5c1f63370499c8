#include "bridgelink.h"

#include <algorithm>
#include <utility>

namespace lumenor {

Q_LOGGING_CATEGORY(lcPort, "lumenor.port")

QString portFailureDetail(const PortError &error)
{
    QString text = QStringLiteral("  ");
    if (!error.device().isEmpty())
        text += error.device() + QStringLiteral(": ");
    text += error.reason();
#ifdef Q_OS_LINUX
    if (error.cause() == PortError::Cause::PermissionDenied)
        text += QStringLiteral(" - add the user to the dialout group");
#endif
    // The system's "busy" does not say by whom; it is nearly always one of our own.
    if (error.cause() == PortError::Cause::Busy)
        text += QStringLiteral(" - another program (the Lumenor window, another lumenorctl) "
                               "is using it");
    return text;
}

void logPortFailureDetail(StackLog &log, const Clock &clock, const PortError &error)
{
    const QString detail = portFailureDetail(error);
    log.AddToStack(logLine(clock, detail));
    qCWarning(lcPort).noquote() << "No devices found on I/O:" << detail.trimmed();
}

BridgeLink::BridgeLink(SerialPortObject &port, Clock &clock, EventPump &pump, StackLog &log)
    : m_port(port), m_clock(clock), m_pump(pump), m_log(log)
{
}

void BridgeLink::addObserver(BridgeObserver *observer)
{
    if (observer &&
        std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void BridgeLink::removeObserver(BridgeObserver *observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer),
                      m_observers.end());
}

template <typename Call> void BridgeLink::tellObservers(Call &&call)
{
    for (BridgeObserver *observer : m_observers)
        call(*observer);
}

void openBridgePort(SerialPortObject &port)
{
    if (port.PortOpen())
        port.setPortOpen(false);
    if (!port.PortOpen()) {
        port.setSettings(QString::fromLatin1(BridgeLineSettings));
        port.setPortOpen(true);
        port.setDTREnable(false);
        port.setRTSEnable(true);
        port.setInBufferCount(0);
    }
}

qint16 BridgeLink::SendBridgeCommand(int bridgeCommand, int address, int command)
{
    return transaction(bridgeCommand, address, command, QueryRetries::WhileNegative);
}

qint16 BridgeLink::send(const DaliFrame &frame)
{
    return transaction(bridgeCommandFor(frame), frame.address, frame.data, frame.retries,
                       frame.deviceType);
}

void BridgeLink::enableDeviceType(int deviceType)
{
    // Any frame in between would end the enable, so it goes in the same transaction, right
    // before the frame it is for; a send-twice frame keeps it across its two copies.
    if (deviceType != NoDeviceType)
        WriteBridgeFrame(bridgecommand::Send, EnableDeviceTypeByte, deviceType);
}

qint16 BridgeLink::transaction(int bridgeCommand, int address, int command, QueryRetries retries,
                               int deviceType)
{
    if (m_shuttingDown)
        return PortFailure;
    bool begun = false;
    try {
        openBridgePort(m_port);
        tellObservers([](BridgeObserver &o) { o.transactionBegun(); });
        begun = true;
        m_pump.processPendingEvents();
        if (m_shuttingDown)
            return PortFailure;

        qint16 result = ReplyInvalid;
        switch (classifyBridgeCommand(bridgeCommand)) {
        case BridgeCommandKind::NoReply:
            enableDeviceType(deviceType);
            WriteBridgeFrame(bridgeCommand, address, command);
            result = ReplyNotExpected;
            break;
        case BridgeCommandKind::StatusByte:
            WriteBridgeFrame(bridgeCommand, address, command);
            result = ReadBridgeByte();
            tellObservers([&](BridgeObserver &o) {
                o.replyRead(m_clock.now(), result < 0 ? QByteArray() : QByteArray(1, char(result)));
            });
            break;
        case BridgeCommandKind::Query:
            result = query(address, command, retries, deviceType);
            break;
        case BridgeCommandKind::Invalid:
            // Nothing goes out, and the caller must not take that for data written.
            result = ReplyInvalid;
            break;
        }
        // Shut down while it waited: the port is closed already, and the answer is nobody's.
        if (m_shuttingDown)
            return PortFailure;

        if (m_port.PortOpen())
            m_port.setPortOpen(false);
        tellObservers([](BridgeObserver &o) { o.transactionEnded(); });
        m_portFailed = false;
        return result;
    } catch (const PortError &error) {
        // A port that shut-down closed under the transaction is no failure to report.
        if (m_shuttingDown)
            return PortFailure;
        m_portFailed = true;
        m_log.AddToStack(QString::fromLatin1(PortFailureLine));
        logPortFailureDetail(m_log, m_clock, error);
        // A transaction left begun would say the link is busy for good (a lamp left green):
        // after an unplug every later transaction fails at opening and never gets to end.
        if (begun)
            tellObservers([](BridgeObserver &o) { o.transactionEnded(); });
        return PortFailure;
    }
}

qint16 BridgeLink::query(int address, int command, QueryRetries retries, int deviceType)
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
    for (int attempt = 0;
         attempt < QueryAttempts && (attempt == 0 || again(result)) && !m_shuttingDown; ++attempt) {
        // A byte that came after the previous attempt gave up must not pass for this
        // attempt's marker.
        m_port.setInBufferCount(0);
        enableDeviceType(deviceType);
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
        tellObservers([&](BridgeObserver &o) { o.replyRead(m_clock.now(), reply); });
    }
    return result;
}

void BridgeLink::WriteBridgeFrame(int bridgeCommand, int address, int command)
{
    holdBackAfterTimeout();
    if (m_shuttingDown)
        return;
    writeFrameBytes(bridgeCommand, address, command);
}

void BridgeLink::writeFrameBytes(int bridgeCommand, int address, int command)
{
    auto byte = [](int value) { return QByteArray(1, static_cast<char>(value & 0xFF)); };
    m_clock.pause(PauseBeforeFrame);
    m_port.Output(byte(bridgeCommand));
    m_clock.pause(PauseBetweenBytes);
    m_port.Output(byte(address));
    m_clock.pause(PauseBetweenBytes);
    m_port.Output(byte(command));
    m_lastFrameAt = m_clock.now();
    const QTime at = m_clock.now();
    tellObservers([&](BridgeObserver &o) {
        o.frameWritten(at, quint8(bridgeCommand), quint8(address), quint8(command));
    });
}

void BridgeLink::beginShutDown()
{
    if (m_shuttingDown)
        return;
    m_shuttingDown = true;
    if (const std::optional<DaliFrame> frame = std::exchange(m_partingFrame, std::nullopt))
        writePartingFrame(*frame);
}

void BridgeLink::writePartingFrame(const DaliFrame &frame)
{
    // Shut-down comes from an event, so never from inside a frame: the pauses let no events
    // through. The port is open when a transaction is under way (before its frame, or waiting
    // for a reply the bridge may still send: nobody reads it), closed between two.
    try {
        if (!m_port.PortOpen())
            openBridgePort(m_port);
        writeFrameBytes(bridgeCommandFor(frame), frame.address, frame.data);
    } catch (const PortError &error) {
        // The program is ending and the log goes with it; the terminal still hears of it.
        qCWarning(lcPort).noquote()
            << "No devices found on I/O:" << portFailureDetail(error).trimmed();
    }
}

void BridgeLink::holdBackAfterTimeout()
{
    using namespace std::chrono;
    if (!m_lateReplyPossible || !m_lastFrameAt.isValid())
        return;
    // Frames carry no identity, so a reply that comes after its wait gave up would pass for
    // the answer to whatever is asked next. Sit out the time in which it may still come,
    // throwing away whatever arrives; a bridge that answers in time never gets here.
    while (!m_shuttingDown) {
        const milliseconds left = lateReplyHoldOff() - m_clock.elapsedSince(m_lastFrameAt);
        if (left <= milliseconds(0))
            break;
        m_port.setInBufferCount(0);
        m_pump.waitForEvents(left);
    }
    if (m_shuttingDown)
        return;
    m_port.setInBufferCount(0);
    m_lateReplyPossible = false;
}

void BridgeLink::letLateReplyPass()
{
    using namespace std::chrono;
    if (!m_lateReplyPossible || !m_lastFrameAt.isValid() || m_portFailed || m_shuttingDown ||
        m_port.PortOpen())
        return;
    const milliseconds left = lateReplyHoldOff() - m_clock.elapsedSince(m_lastFrameAt);
    if (left > milliseconds(0))
        m_clock.pause(left);
    m_lateReplyPossible = false;
}

std::chrono::milliseconds BridgeLink::lateReplyHoldOff() const
{
    return LateReplyHoldOff + m_port.replyAllowance();
}

template <typename Done> bool BridgeLink::waitFor(std::chrono::milliseconds span, Done &&done)
{
    using namespace std::chrono;
    if (span <= milliseconds(0))
        return false;
    const QTime from = m_clock.now();
    for (;;) {
        if (done())
            return true;
        const milliseconds left = span - m_clock.elapsedSince(from);
        if (left <= milliseconds(0))
            return false;
        m_pump.waitForEvents(left);
    }
}

qint16 BridgeLink::ReadBridgeByte()
{
    m_port.setInputMode(1);
    // One byte per read: a marker and its data byte often arrive together.
    m_port.setInputLen(1);
    const auto done = [this] { return m_shuttingDown || m_port.InBufferCount() != 0; };
    bool arrived =
        waitForSecondsField(m_clock, m_pump, m_clock.secondsField(), ReplyWaitSeconds, done);
    // Over a network the reply takes the round trip longer; the wait gives it that much more.
    arrived = arrived || waitFor(m_port.replyAllowance(), done);
    if (!arrived || m_shuttingDown) {
        if (!arrived)
            m_lateReplyPossible = true;
        return ReplyNone;
    }
    const QByteArray bytes = m_port.Input();
    if (bytes.isEmpty())
        return ReplyNone;
    return static_cast<qint16>(static_cast<quint8>(bytes[0]));
}

bool BridgeLink::SelectSerialPort(int index)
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
        return true;
    } catch (const PortError &) {
        m_log.AddToStack(
            logLine(m_clock, QStringLiteral("  ERROR: Port %1 is not responding...").arg(port)));
        return false;
    }
}

qint16 requestBridgeStatus(BridgeLink &bridge)
{
    return bridge.SendBridgeCommand(bridgecommand::Status, 0, 0);
}

BridgeCheck checkBridgeAnswers(BridgeLink &bridge)
{
    const qint16 status = requestBridgeStatus(bridge);
    if (status == PortFailure)
        return BridgeCheck::PortFailure;
    if (status == ReplyNone)
        return BridgeCheck::Silent;
    return BridgeCheck::Answers;
}

} // namespace lumenor
