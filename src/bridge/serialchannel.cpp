#include "serialchannel.h"

#include <QFile>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace lumenor {

bool parseLineSettings(const QString &text, LineSettings *out)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    bool okBaud = false, okData = false, okStop = false;
    LineSettings s;
    s.baud = parts[0].trimmed().toInt(&okBaud);
    const QString parity = parts[1].trimmed().toUpper();
    s.dataBits = parts[2].trimmed().toInt(&okData);
    s.stopBits = parts[3].trimmed().toInt(&okStop);
    if (!okBaud || s.baud <= 0 || !okData || s.dataBits < 5 || s.dataBits > 8 || !okStop ||
        (s.stopBits != 1 && s.stopBits != 2) || parity.size() != 1 ||
        !QStringLiteral("NEOMS").contains(parity))
        return false;
    s.parity = parity[0].toLatin1();
    *out = s;
    return true;
}

SerialChannel::SerialChannel(QString device, QObject *parent)
    : QObject(parent), m_device(std::move(device))
{
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialChannel::onError);
}

SerialChannel::~SerialChannel()
{
    if (m_port.isOpen())
        closeDrained();
}

void SerialChannel::close()
{
    if (m_port.isOpen())
        closeDrained();
}

void SerialChannel::open()
{
    if (m_port.isOpen())
        throw failure(PortError::Cause::Other, QStringLiteral("port already open"));

    m_port.setPortName(m_device);
    m_lostReason.clear();
#ifdef Q_OS_UNIX
    // Qt writes and syncs a lock file to disk before it even looks for the device. With the
    // adapter pulled every tick would pay that for nothing, so a missing node (or a link to
    // one that is gone) is reported before Qt is asked.
    if (::access(QFile::encodeName(m_device).constData(), F_OK) != 0 && errno == ENOENT)
        throw failure(PortError::Cause::NotFound, QStringLiteral("No such file or directory"));
#endif
    if (!m_port.open(QIODevice::ReadWrite))
        throw openFailure();
#ifdef Q_OS_UNIX
    // Qt's lock file keeps other Qt programs out; terminal programs take an flock on the
    // device instead. Either way the line belongs to somebody else while they hold it.
    if (::flock(m_port.handle(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        m_port.close();
        throw failure(PortError::Cause::Busy, QString::fromLocal8Bit(std::strerror(EBUSY)));
    }
#endif
    const bool ok =
        m_port.setBaudRate(m_line.baud) &&
        m_port.setDataBits(static_cast<QSerialPort::DataBits>(m_line.dataBits)) &&
        m_port.setStopBits(m_line.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) &&
        m_port.setFlowControl(QSerialPort::NoFlowControl) && m_port.setParity([this] {
            switch (m_line.parity) {
            case 'E':
                return QSerialPort::EvenParity;
            case 'O':
                return QSerialPort::OddParity;
            case 'M':
                return QSerialPort::MarkParity;
            case 'S':
                return QSerialPort::SpaceParity;
            default:
                return QSerialPort::NoParity;
            }
        }());
    if (!ok) {
        const QString reason = m_port.errorString();
        m_port.clearError();
        m_port.close();
        throw failure(PortError::Cause::Other, QStringLiteral("cannot set up the line: ") + reason);
    }
}

void SerialChannel::setLine(const LineSettings &line)
{
    m_line = line;
    if (m_port.isOpen() && !m_port.setBaudRate(line.baud))
        throw failure(PortError::Cause::Other, QStringLiteral("baud rate refused"));
}

void SerialChannel::applyModemLine(bool (QSerialPort::*setter)(bool), bool on)
{
    if (!m_port.isOpen())
        return; // applied at the next opening by the transaction itself
    if (!(m_port.*setter)(on)) {
        // A pseudo-terminal has no modem lines: Qt refuses, the port stays usable.
        const bool unsupported = m_port.error() == QSerialPort::UnsupportedOperationError;
        m_port.clearError();
        if (!unsupported)
            throw failure(PortError::Cause::Other, QStringLiteral("modem line refused"));
    }
}

void SerialChannel::setDataTerminalReady(bool on)
{
    applyModemLine(&QSerialPort::setDataTerminalReady, on);
}

void SerialChannel::setRequestToSend(bool on)
{
    applyModemLine(&QSerialPort::setRequestToSend, on);
}

void SerialChannel::requireOpen(const char *what) const
{
    if (!m_port.isOpen()) {
        if (m_lostReason.isEmpty())
            throw failure(PortError::Cause::Other,
                          QLatin1String(what) + QStringLiteral(": port is not open"));
        throw failure(PortError::Cause::Lost, QStringLiteral("device lost (%1)").arg(m_lostReason));
    }
}

qint64 SerialChannel::waiting()
{
    requireOpen("InBufferCount");
    return m_port.bytesAvailable();
}

void SerialChannel::discard()
{
    requireOpen("InBufferCount");
    // Qt's buffer and the system's, so a byte that came in meanwhile is gone too.
    m_port.clear(QSerialPort::Input);
    m_port.readAll();
}

QByteArray SerialChannel::read(qint64 maxBytes)
{
    requireOpen("Input");
    return maxBytes > 0 ? m_port.read(maxBytes) : m_port.readAll();
}

bool SerialChannel::waitForBytes(std::chrono::milliseconds maxWait)
{
    requireOpen("wait");
    if (m_port.bytesAvailable() > 0)
        return true;
    m_port.waitForReadyRead(int(maxWait.count()));
    requireOpen("wait");
    return m_port.bytesAvailable() > 0;
}

void SerialChannel::write(const QByteArray &bytes)
{
    requireOpen("Output");
    if (m_port.write(bytes) != bytes.size())
        throw failure(PortError::Cause::Other, QStringLiteral("write refused"));
    // Hand the bytes to the system now: the caller pauses next, and close() would drop them.
    // On Unix flush() writes them out there and then. Where it only starts the write (the
    // Windows back end) wait for it to finish; after a complete flush waitForBytesWritten
    // would sit out its whole timeout, so it is only called while bytes remain.
    m_port.flush();
    requireOpen("Output");
    if (m_port.bytesToWrite() > 0)
        m_port.waitForBytesWritten(int(WriteTimeout.count()));
    requireOpen("Output");
    if (m_port.bytesToWrite() > 0)
        throw failure(PortError::Cause::Other, QStringLiteral("write did not complete"));
}

PortError SerialChannel::failure(PortError::Cause cause, const QString &reason) const
{
    return PortError(m_device, cause, reason);
}

PortError SerialChannel::openFailure()
{
    const QSerialPort::SerialPortError error = m_port.error();
    const QString qtReason = m_port.errorString();
    m_port.clearError();
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return failure(PortError::Cause::NotFound, QStringLiteral("No such file or directory"));
    case QSerialPort::PermissionError: {
#ifdef Q_OS_UNIX
        // Qt says "permission" both for a device the user may not open and for one whose lock
        // file another program holds. Only the system can tell them apart: ask it directly.
        const QByteArray path = QFile::encodeName(m_device);
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            const int code = errno;
            const PortError::Cause cause = (code == EACCES || code == EPERM)
                                               ? PortError::Cause::PermissionDenied
                                           : code == EBUSY ? PortError::Cause::Busy
                                                           : PortError::Cause::Other;
            return failure(cause, QString::fromLocal8Bit(std::strerror(code)));
        }
        ::close(fd);
        return failure(PortError::Cause::Busy, QString::fromLocal8Bit(std::strerror(EBUSY)));
#else
        // Windows refuses a COM port another program has open with "access denied".
        return failure(PortError::Cause::Busy, qtReason);
#endif
    }
    default:
        return failure(PortError::Cause::Other, qtReason);
    }
}

void SerialChannel::closeDrained()
{
    // Let the UART shift out the last byte before Qt restores the old line settings (or,
    // on Windows, cancels what is still pending).
#ifdef Q_OS_UNIX
    if (m_port.handle() >= 0)
        ::tcdrain(m_port.handle());
#endif
#ifdef Q_OS_WIN
    if (m_port.handle() != INVALID_HANDLE_VALUE)
        ::FlushFileBuffers(m_port.handle());
#endif
    m_port.close();
}

void SerialChannel::onError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
        // The device is gone or broken. Closing now stops Qt's storm of read errors.
        if (m_port.isOpen()) {
            m_lostReason = m_port.errorString();
            m_port.close();
        }
        m_port.clearError();
        break;
    default:
        break;
    }
}

} // namespace lumenor
