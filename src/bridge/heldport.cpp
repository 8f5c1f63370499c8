#include "heldport.h"

namespace lumenor {

void HeldPort::release()
{
    m_open = false;
    if (m_device.PortOpen())
        m_device.setPortOpen(false);
}

template <typename Call> auto HeldPort::onDevice(Call &&call) -> decltype(call())
{
    try {
        return call();
    } catch (const PortError &) {
        // Held open after a failure, the device would never be tried again by its name.
        try {
            release();
        } catch (const PortError &) {
            // Closing a broken device may fail too; it is let go all the same.
        }
        throw;
    }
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

void HeldPort::setSettings(const QString &settings)
{
    onDevice([&] { m_device.setSettings(settings); });
}

void HeldPort::setDTREnable(bool on)
{
    onDevice([&] { m_device.setDTREnable(on); });
}

void HeldPort::setRTSEnable(bool on)
{
    onDevice([&] { m_device.setRTSEnable(on); });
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
    return onDevice([&] { return m_device.InBufferCount(); });
}

void HeldPort::setInBufferCount(int count)
{
    requireOpen("InBufferCount");
    onDevice([&] { m_device.setInBufferCount(count); });
}

QByteArray HeldPort::Input()
{
    requireOpen("Input");
    return onDevice([&] { return m_device.Input(); });
}

void HeldPort::Output(const QByteArray &bytes)
{
    requireOpen("Output");
    onDevice([&] { m_device.Output(bytes); });
}

} // namespace lumenor
