#include "heldport.h"

namespace lumenor {

void HeldPort::release()
{
    m_open = false;
    if (m_device.PortOpen())
        m_device.setPortOpen(false);
}

void HeldPort::setPortOpen(bool open)
{
    if (!open) {
        m_open = false;
        return;
    }
    if (PortOpen())
        throw PortError("port already open");
    if (!m_device.PortOpen())
        m_device.setPortOpen(true);
    m_open = true;
}

void HeldPort::requireOpen(const char *what) const
{
    // The device itself says so when it closed itself; this is the port the transaction
    // closed while the device stays held.
    if (!m_open)
        throw PortError(std::string(what) + ": port is not open");
}

int HeldPort::InBufferCount()
{
    requireOpen("InBufferCount");
    return m_device.InBufferCount();
}

void HeldPort::setInBufferCount(int count)
{
    requireOpen("InBufferCount");
    m_device.setInBufferCount(count);
}

QByteArray HeldPort::Input()
{
    requireOpen("Input");
    return m_device.Input();
}

void HeldPort::Output(const QByteArray &bytes)
{
    requireOpen("Output");
    m_device.Output(bytes);
}

} // namespace lumenor
