#include "heldchannel.h"

namespace lumenor {

HeldChannel::~HeldChannel()
{
    try {
        release();
    } catch (const PortError &) {
        // Going away: a channel that will not close has nothing left to tell.
    }
}

void HeldChannel::release()
{
    m_open = false;
    m_inner->release();
}

template <typename Call> auto HeldChannel::onInner(Call &&call) -> decltype(call())
{
    try {
        return call();
    } catch (const PortError &) {
        // Held open after a failure, the device would never be tried again by its name.
        try {
            release();
        } catch (const PortError &) {
            // Closing a broken channel may fail too; it is let go all the same.
        }
        throw;
    }
}

void HeldChannel::open()
{
    if (isOpen())
        throw PortError(name(), PortError::Cause::Other, QStringLiteral("port already open"));
    if (m_inner->isOpen()) {
        // What came while the transaction had the port closed would have been thrown away
        // by a real closing.
        onInner([&] { m_inner->discard(); });
    } else {
        m_inner->open();
    }
    m_open = true;
}

void HeldChannel::requireOpen(const char *what) const
{
    // The inner channel itself says so when it closed itself; this is the port the
    // transaction closed while the channel stays held.
    if (!m_open)
        throw PortError(name(), PortError::Cause::Other,
                        QLatin1String(what) + QStringLiteral(": port is not open"));
}

void HeldChannel::write(const QByteArray &bytes)
{
    requireOpen("Output");
    onInner([&] { m_inner->write(bytes); });
}

qint64 HeldChannel::waiting()
{
    requireOpen("InBufferCount");
    return onInner([&] { return m_inner->waiting(); });
}

QByteArray HeldChannel::read(qint64 maxBytes)
{
    requireOpen("Input");
    return onInner([&] { return m_inner->read(maxBytes); });
}

void HeldChannel::discard()
{
    requireOpen("InBufferCount");
    onInner([&] { m_inner->discard(); });
}

bool HeldChannel::waitForBytes(std::chrono::milliseconds maxWait)
{
    requireOpen("wait");
    return onInner([&] { return m_inner->waitForBytes(maxWait); });
}

void HeldChannel::setLine(const LineSettings &line)
{
    onInner([&] { m_inner->setLine(line); });
}

void HeldChannel::setDataTerminalReady(bool on)
{
    onInner([&] { m_inner->setDataTerminalReady(on); });
}

void HeldChannel::setRequestToSend(bool on)
{
    onInner([&] { m_inner->setRequestToSend(on); });
}

} // namespace lumenor
