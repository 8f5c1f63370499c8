/*
 * Turns each three-byte bridge frame and each reply into one line of text. The decoder remembers
 * the last frame and the device type enabled before it, and reads a reply against them, so frames
 * and replies must be passed in the order they happened. The log sends both through its one
 * decoder, keeps a bounded queue of the lines and signals each one as it is added.
 */
#include "traffic.h"

#include "commands.h"

namespace lumenor {

namespace {

QString timeText(QTime at)
{
    return at.toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString hexBytes(const QByteArray &bytes)
{
    // An empty reply still gets a visible mark in the bytes column.
    if (bytes.isEmpty())
        return QStringLiteral("--");
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString bridgeName(int number)
{
    for (const BridgeCommand &c : BridgeCommands)
        if (c.number == number)
            return QString::fromLatin1(c.name.data(), qsizetype(c.name.size()));
    return QStringLiteral("bridge %1 (not a bridge command)").arg(number);
}

} // namespace

QString TrafficDecoder::frameMeaning(quint8 bridgeCommand, quint8 address, quint8 command,
                                     int enabledDeviceType)
{
    switch (bridgeCommand) {
    case bridgecommand::Send:
    case bridgecommand::Query:
        return dali::describeFrame(address, command, enabledDeviceType);
    case bridgecommand::SendConfiguration:
        return dali::describeFrame(address, command, enabledDeviceType) +
               QStringLiteral(" (twice)");
    case bridgecommand::Status:
        return QStringLiteral("bridge status");
    default:
        return bridgeName(bridgeCommand);
    }
}

QString TrafficDecoder::frameLine(QTime at, quint8 bridgeCommand, quint8 address, quint8 command)
{
    m_bridgeCommand = bridgeCommand;
    m_address = address;
    m_command = command;
    // ENABLE DEVICE TYPE counts for the one DALI frame after it; a bridge status request is
    // not on the bus and leaves it standing.
    const bool daliFrame = bridgeCommand == bridgecommand::Send ||
                           bridgeCommand == bridgecommand::SendConfiguration ||
                           bridgeCommand == bridgecommand::Query;
    if (daliFrame) {
        // The order matters: the earlier value moves on before this frame replaces it. After
        // ENABLE DEVICE TYPE 8, m_enabling is 8; the next DALI frame takes that 8 for its own
        // meaning and its reply.
        m_enabledForLast = m_enabling;
        m_enabling = dali::enabledDeviceTypeOf(address, command);
    }
    QByteArray bytes;
    bytes.append(char(bridgeCommand)).append(char(address)).append(char(command));
    // The three texts go in with a single arg call, so a percent sign in one is not taken for a
    // place marker.
    return QStringLiteral("%1  -> %2  %3")
        .arg(timeText(at), hexBytes(bytes),
             frameMeaning(bridgeCommand, address, command, m_enabledForLast));
}

QString TrafficDecoder::replyMeaning(const QByteArray &bytes) const
{
    if (bytes.isEmpty())
        return QStringLiteral("no reply");
    // Through quint8, because a plain char may be signed and FF would then read as -1.
    const int first = quint8(bytes[0]);
    if (m_bridgeCommand == bridgecommand::Status) {
        switch (bridgeStatusOf(first)) {
        case BridgeStatus::Ok:
            return QStringLiteral("bridge ok");
        case BridgeStatus::Overloaded:
            return QStringLiteral("bridge overloaded");
        case BridgeStatus::Unknown:
            break;
        }
        return QStringLiteral("bridge status %1").arg(first);
    }
    // Also the result for bytes read before the first frame, when m_bridgeCommand is still -1.
    if (m_bridgeCommand != bridgecommand::Query)
        return QStringLiteral("unexpected reply");
    if (first == MarkerNoAnswer)
        return QStringLiteral("no answer");
    if (first != MarkerAnswer)
        return QStringLiteral("invalid");
    if (bytes.size() < 2)
        return QStringLiteral("no answer byte");
    const int answer = quint8(bytes[1]);
    // The same byte after a query that is not yes/no is a plain number.
    if (answer == dali::Yes &&
        dali::frameAnswer(m_address, m_command, m_enabledForLast) == dali::Answer::YesNo)
        return QStringLiteral("YES");
    return QString::number(answer);
}

QString TrafficDecoder::replyLine(QTime at, const QByteArray &bytes)
{
    return QStringLiteral("%1  <- %2  %3").arg(timeText(at), hexBytes(bytes), replyMeaning(bytes));
}

TrafficLog::TrafficLog(QObject *parent) : QObject(parent) {}

void TrafficLog::frameWritten(QTime at, quint8 bridgeCommand, quint8 address, quint8 command)
{
    add(m_decoder.frameLine(at, bridgeCommand, address, command));
}

void TrafficLog::replyRead(QTime at, const QByteArray &bytes)
{
    add(m_decoder.replyLine(at, bytes));
}

void TrafficLog::add(const QString &line)
{
    if (count() >= MaxLines)
        m_lines.pop_front();
    m_lines.push_back(line);
    emit lineAdded(line);
}

void TrafficLog::clear()
{
    // The decoder keeps its state, so a reply that comes after clearing is still read against its
    // frame.
    m_lines.clear();
    emit cleared();
}

QString TrafficLog::text() const
{
    QString out;
    for (const QString &l : m_lines) {
        out += l;
        out += QLatin1Char('\n');
    }
    return out;
}

} // namespace lumenor
