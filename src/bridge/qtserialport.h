#pragma once
// MSComm1 on QSerialPort. It copes with what Qt does on Linux:
// - a device without modem lines (a pseudo-terminal) refuses DTR and RTS; that is no failure;
// - close() drops bytes Qt has not written yet, so every Output is flushed, and the line is
//   drained before close so a real UART sends the last byte in full;
// - a vanished device (USB adapter pulled) makes Qt report read errors in a storm until the
//   port is closed, so the first read, write or resource error closes it at once; the next
//   use throws PortError and the next opening tries the device afresh.

#include "portmap.h"
#include "serialport.h"

#include <QObject>
#include <QSerialPort>
#include <chrono>

namespace lumenor {

// How long a write may take to reach the system where Qt writes in the background.
inline constexpr std::chrono::milliseconds WriteTimeout{500};

class QtSerialPortObject : public QObject, public SerialPortObject
{
    Q_OBJECT
public:
    explicit QtSerialPortObject(PortMap map, QObject *parent = nullptr);
    ~QtSerialPortObject() override;

    bool PortOpen() const override;
    void setPortOpen(bool open) override;
    int CommPort() const override { return m_commPort; }
    void setCommPort(int port) override;
    QString Settings() const override { return m_settingsText; }
    void setSettings(const QString &settings) override;
    void setDTREnable(bool on) override;
    void setRTSEnable(bool on) override;
    void setInputMode(int mode) override;
    void setInputLen(int length) override;
    int InBufferCount() override;
    void setInBufferCount(int count) override;
    QByteArray Input() override;
    void Output(const QByteArray &bytes) override;

    const PortMap &portMap() const { return m_map; }
    // The port's own object, for waits that want to wake on its signals.
    QSerialPort &device() { return m_port; }

private:
    void requireOpen(const char *what) const;
    // A PortError about the device of the current port number.
    PortError failure(PortError::Cause cause, const QString &reason) const;
    // Why m_port.open() failed, in the system's words.
    PortError openFailure();
    void onError(QSerialPort::SerialPortError error);
    void applyLine(bool (QSerialPort::*setter)(bool), bool on, bool *stored);
    void closeDrained();

    PortMap m_map;
    QSerialPort m_port;
    int m_commPort = 1;
    // The bridge's line from the start, as every transaction sets it anyway.
    QString m_settingsText = QString::fromLatin1(BridgeLineSettings);
    LineSettings m_settings;
    bool m_dtr = false;
    bool m_rts = false;
    int m_inputLen = 0;
    QString m_lostReason; // why the port closed itself, for the next PortError
};

} // namespace lumenor
