#pragma once
// The gateway's hold on its port. Each bridge transaction opens and closes the port; the
// gateway keeps the device itself open in between, so no other program takes the bridge from
// under it (the window and lumenorctl are told the port is busy). A close only closes for the
// link; opening again throws away what came meanwhile, as a real opening would. When the
// device goes away the port closes itself, and the next opening tries the device by its name
// afresh, so an adapter put back behind the same name is found.

#include "bridge/serialport.h"

namespace lumenor::mqtt {

class HeldPort : public SerialPortObject
{
public:
    explicit HeldPort(SerialPortObject &port) : m_port(port) {}

    bool PortOpen() const override { return m_open && m_port.PortOpen(); }
    void setPortOpen(bool open) override
    {
        if (open && !m_port.PortOpen())
            m_port.setPortOpen(true);
        m_open = open;
    }
    // For the end of the program: the device itself.
    void release()
    {
        m_open = false;
        if (m_port.PortOpen())
            m_port.setPortOpen(false);
    }

    int CommPort() const override { return m_port.CommPort(); }
    void setCommPort(int port) override { m_port.setCommPort(port); }
    QString Settings() const override { return m_port.Settings(); }
    void setSettings(const QString &settings) override { m_port.setSettings(settings); }
    void setDTREnable(bool on) override { m_port.setDTREnable(on); }
    void setRTSEnable(bool on) override { m_port.setRTSEnable(on); }
    void setInputMode(int mode) override { m_port.setInputMode(mode); }
    void setInputLen(int length) override { m_port.setInputLen(length); }
    int InBufferCount() override { return m_port.InBufferCount(); }
    void setInBufferCount(int count) override { m_port.setInBufferCount(count); }
    QByteArray Input() override { return m_port.Input(); }
    void Output(const QByteArray &bytes) override { m_port.Output(bytes); }

private:
    SerialPortObject &m_port;
    bool m_open = false;
};

} // namespace lumenor::mqtt
