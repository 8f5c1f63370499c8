#pragma once
// The byte channel of a local serial device, on QSerialPort. It copes with what Qt does on
// Linux:
// - a device without modem lines (a pseudo-terminal) refuses DTR and RTS; that is no failure;
// - close() drops bytes Qt has not written yet, so every write is flushed, and the line is
//   drained before close so a real UART sends the last byte in full;
// - a vanished device (USB adapter pulled) makes Qt report read errors in a storm until the
//   port is closed, so the first read, write or resource error closes it at once; the next
//   use throws PortError and the next opening tries the device afresh.

#include "bytechannel.h"

#include <QObject>
#include <QSerialPort>
#include <chrono>

namespace lumenor {

// How long a write may take to reach the system where Qt writes in the background.
inline constexpr std::chrono::milliseconds WriteTimeout{500};

class SerialChannel : public QObject, public ByteChannel
{
    Q_OBJECT
public:
    explicit SerialChannel(QString device, QObject *parent = nullptr);
    ~SerialChannel() override;

    QString name() const override { return m_device; }
    bool isOpen() const override { return m_port.isOpen(); }
    void open() override;
    void close() override;
    void write(const QByteArray &bytes) override;
    qint64 waiting() override;
    QByteArray read(qint64 maxBytes) override;
    void discard() override;
    bool waitForBytes(std::chrono::milliseconds maxWait) override;
    void setLine(const LineSettings &line) override;
    void setDataTerminalReady(bool on) override;
    void setRequestToSend(bool on) override;

    // The port's own object, for waits that want to wake on its signals.
    QSerialPort &device() { return m_port; }

private:
    void requireOpen(const char *what) const;
    PortError failure(PortError::Cause cause, const QString &reason) const;
    // Why m_port.open() failed, in the system's words.
    PortError openFailure();
    void onError(QSerialPort::SerialPortError error);
    void applyModemLine(bool (QSerialPort::*setter)(bool), bool on);
    void closeDrained();

    QString m_device;
    QSerialPort m_port;
    LineSettings m_line;  // the bridge's line from the start
    QString m_lostReason; // why the port closed itself, for the next PortError
};

} // namespace lumenor
