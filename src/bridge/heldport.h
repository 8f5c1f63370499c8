#pragma once
// A serial port object that stays open from the first transaction to release(). The bridge
// transaction still opens and closes the port around every frame; here only the first opening
// reaches the device, and the closings do not until release(). lumenorctl holds its port so
// for a whole command, so that between two frames of a backup or a search no other program
// (the window, another lumenorctl) can take the port and make the rest fail; the gateway holds
// its port so for its whole life.
//
// Everything else goes to the device as it is. While the transaction has it "closed", the
// port refuses to be used, as a closed one does. A device that failed is let go: one that
// closed itself (the adapter pulled) and one that threw on a read or a write alike are opened
// afresh by the next transaction, by their name, as they would be without the hold, so an
// adapter put back behind the same device link is found.

#include "serialport.h"

namespace lumenor {

class HeldPort : public SerialPortObject
{
public:
    explicit HeldPort(SerialPortObject &device) : m_device(device) {}

    // Closes the device for good; the next transaction opens it again.
    void release();

    bool PortOpen() const override { return m_open && m_device.PortOpen(); }
    void setPortOpen(bool open) override;
    int CommPort() const override { return m_device.CommPort(); }
    void setCommPort(int port) override { m_device.setCommPort(port); }
    QString Settings() const override { return m_device.Settings(); }
    void setSettings(const QString &settings) override;
    void setDTREnable(bool on) override;
    void setRTSEnable(bool on) override;
    void setInputMode(int mode) override { m_device.setInputMode(mode); }
    void setInputLen(int length) override { m_device.setInputLen(length); }
    int InBufferCount() override;
    void setInBufferCount(int count) override;
    QByteArray Input() override;
    void Output(const QByteArray &bytes) override;

private:
    void requireOpen(const char *what) const;
    // Runs an operation on the device; a PortError lets the device go before it passes on.
    template <typename Call> auto onDevice(Call &&call) -> decltype(call());

    SerialPortObject &m_device;
    bool m_open = false; // as the transaction sees it
};

} // namespace lumenor
