#include "qtserialport.h"

#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/file.h>
#include <termios.h>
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

QtSerialPortObject::QtSerialPortObject(PortMap map, QObject *parent)
    : QObject(parent), m_map(std::move(map))
{
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPortObject::onError);
}

QtSerialPortObject::~QtSerialPortObject()
{
    if (m_port.isOpen())
        closeDrained();
}

bool QtSerialPortObject::PortOpen() const
{
    return m_port.isOpen();
}

void QtSerialPortObject::setPortOpen(bool open)
{
    if (!open) {
        if (m_port.isOpen())
            closeDrained();
        return;
    }
    if (m_port.isOpen())
        throw PortError("port already open");

    const QString device = m_map.device(m_commPort);
    m_port.setPortName(device);
    m_lostReason.clear();
    if (!m_port.open(QIODevice::ReadWrite)) {
        const QString reason = m_port.errorString();
        m_port.clearError();
        throw PortError(QStringLiteral("cannot open %1: %2").arg(device, reason).toStdString());
    }
#ifdef Q_OS_UNIX
    // Qt's lock file keeps other Qt programs out; terminal programs take an flock on the
    // device instead. Either way the line belongs to somebody else while they hold it.
    if (::flock(m_port.handle(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        m_port.close();
        throw PortError(QStringLiteral("%1 is in use by another program").arg(device).toStdString());
    }
#endif
    const bool ok = m_port.setBaudRate(m_settings.baud) &&
                    m_port.setDataBits(static_cast<QSerialPort::DataBits>(m_settings.dataBits)) &&
                    m_port.setStopBits(m_settings.stopBits == 2 ? QSerialPort::TwoStop
                                                                : QSerialPort::OneStop) &&
                    m_port.setFlowControl(QSerialPort::NoFlowControl) &&
                    m_port.setParity([this] {
                        switch (m_settings.parity) {
                        case 'E': return QSerialPort::EvenParity;
                        case 'O': return QSerialPort::OddParity;
                        case 'M': return QSerialPort::MarkParity;
                        case 'S': return QSerialPort::SpaceParity;
                        default: return QSerialPort::NoParity;
                        }
                    }());
    if (!ok) {
        const QString reason = m_port.errorString();
        m_port.clearError();
        m_port.close();
        throw PortError(QStringLiteral("cannot set up %1: %2").arg(device, reason).toStdString());
    }
}

void QtSerialPortObject::setCommPort(int port)
{
    if (m_port.isOpen())
        throw PortError("port number changed while the port is open");
    if (port < 1 || port > PortMap::PortCount)
        throw PortError("port number out of range");
    m_commPort = port;
}

void QtSerialPortObject::setSettings(const QString &settings)
{
    LineSettings parsed;
    if (!parseLineSettings(settings, &parsed))
        throw PortError("invalid line settings");
    m_settings = parsed;
    m_settingsText = settings;
    if (m_port.isOpen() && !m_port.setBaudRate(parsed.baud))
        throw PortError("baud rate refused");
}

void QtSerialPortObject::applyLine(bool (QSerialPort::*setter)(bool), bool on, bool *stored)
{
    *stored = on;
    if (!m_port.isOpen())
        return; // applied at the next opening by the transaction itself
    if (!(m_port.*setter)(on)) {
        // A pseudo-terminal has no modem lines: Qt refuses, the port stays usable.
        const bool unsupported = m_port.error() == QSerialPort::UnsupportedOperationError;
        m_port.clearError();
        if (!unsupported)
            throw PortError("modem line refused");
    }
}

void QtSerialPortObject::setDTREnable(bool on)
{
    applyLine(&QSerialPort::setDataTerminalReady, on, &m_dtr);
}

void QtSerialPortObject::setRTSEnable(bool on)
{
    applyLine(&QSerialPort::setRequestToSend, on, &m_rts);
}

void QtSerialPortObject::setInputMode(int mode)
{
    if (mode != 0 && mode != 1)
        throw PortError("invalid input mode");
}

void QtSerialPortObject::setInputLen(int length)
{
    if (length < 0)
        throw PortError("invalid input length");
    m_inputLen = length;
}

void QtSerialPortObject::requireOpen(const char *what) const
{
    if (!m_port.isOpen()) {
        const std::string reason = m_lostReason.isEmpty()
                                       ? std::string("port is not open")
                                       : ("port lost: " + m_lostReason.toStdString());
        throw PortError(std::string(what) + ": " + reason);
    }
}

int QtSerialPortObject::InBufferCount()
{
    requireOpen("InBufferCount");
    return static_cast<int>(m_port.bytesAvailable());
}

void QtSerialPortObject::setInBufferCount(int count)
{
    requireOpen("InBufferCount");
    if (count != 0)
        throw PortError("only 0 can be set as InBufferCount");
    // Qt's buffer and the system's, so a byte that came in meanwhile is gone too.
    m_port.clear(QSerialPort::Input);
    m_port.readAll();
}

QByteArray QtSerialPortObject::Input()
{
    requireOpen("Input");
    return m_inputLen > 0 ? m_port.read(m_inputLen) : m_port.readAll();
}

void QtSerialPortObject::Output(const QByteArray &bytes)
{
    requireOpen("Output");
    if (m_port.write(bytes) != bytes.size())
        throw PortError("write refused");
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
        throw PortError("write did not complete");
}

void QtSerialPortObject::closeDrained()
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

void QtSerialPortObject::onError(QSerialPort::SerialPortError error)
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
