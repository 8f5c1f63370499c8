#pragma once
// The serial port object (MSComm1): the operations the bridge transaction uses, named after
// the properties of the classic serial communications control. PortObject is the program's,
// over a byte channel (bytechannel.h). Every operation that fails
// throws PortError; the transaction catches it and reports a port failure.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <stdexcept>

namespace lumenor {

// The bridge's line: 2400 baud, no parity, 8 data bits, 1 stop bit.
inline constexpr char BridgeLineSettings[] = "2400,N,8,1";

// A failure of the serial port object, with the device it concerns and why, so the operator
// can tell a missing adapter from one that another program holds or that they may not use.
class PortError : public std::runtime_error
{
public:
    enum class Cause
    {
        Other,
        NotFound,         // no such device
        PermissionDenied, // the user may not open it (on Linux: not in the dialout group)
        Busy,             // another program holds it
        Lost,             // it went away while open (adapter pulled)
    };

    // A failure not tied to a device (a refused setting, a call out of order).
    explicit PortError(const std::string &reason)
        : std::runtime_error(reason), m_reason(QString::fromStdString(reason))
    {
    }
    PortError(const QString &device, Cause cause, const QString &reason)
        : std::runtime_error(
              (device.isEmpty() ? reason : device + QStringLiteral(": ") + reason).toStdString()),
          m_device(device), m_cause(cause), m_reason(reason)
    {
    }

    const QString &device() const { return m_device; } // empty when not known
    Cause cause() const { return m_cause; }
    const QString &reason() const { return m_reason; }

private:
    QString m_device;
    Cause m_cause = Cause::Other;
    QString m_reason;
};

class SerialPortObject
{
public:
    virtual ~SerialPortObject() = default;

    virtual bool PortOpen() const = 0;
    virtual void setPortOpen(bool open) = 0;
    // Port number 1-4; may only change while the port is closed.
    virtual int CommPort() const = 0;
    virtual void setCommPort(int port) = 0;
    // "baud,parity,data bits,stop bits", e.g. "2400,N,8,1".
    virtual QString Settings() const = 0;
    virtual void setSettings(const QString &settings) = 0;
    virtual void setDTREnable(bool on) = 0;
    virtual void setRTSEnable(bool on) = 0;
    // 1: bytes. The only mode this program uses.
    virtual void setInputMode(int mode) = 0;
    // Number of bytes Input takes at most; 0 takes everything waiting.
    virtual void setInputLen(int length) = 0;
    // Bytes waiting in the receive buffer.
    virtual int InBufferCount() = 0;
    // Setting the count to 0 throws away every byte waiting, also those the system has not
    // handed over yet.
    virtual void setInBufferCount(int count) = 0;
    virtual QByteArray Input() = 0;
    virtual void Output(const QByteArray &bytes) = 0;

    // How much longer than on a local line a reply may take to arrive (a network's round
    // trip); the reply wait and the late-reply hold-off allow for it.
    virtual std::chrono::milliseconds replyAllowance() const { return {}; }
};

// Parses "2400,N,8,1"; returns false for anything else this program cannot set.
struct LineSettings
{
    int baud = 2400;
    char parity = 'N'; // N, E, O, M or S
    int dataBits = 8;
    int stopBits = 1;
};
bool parseLineSettings(const QString &text, LineSettings *out);

} // namespace lumenor
