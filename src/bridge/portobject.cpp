#include "portobject.h"

namespace lumenor {

PortObject::PortObject(PortMap map, ChannelOptions options)
    : PortObject(std::move(map),
                 [options](const QString &name) { return makeChannel(name, options); })
{
}

PortObject::PortObject(PortMap map, ChannelMaker maker)
    : m_map(std::move(map)), m_maker(std::move(maker))
{
}

PortObject::~PortObject() = default;

bool PortObject::PortOpen() const
{
    return m_channel && m_channel->isOpen();
}

ByteChannel &PortObject::channelForOpening()
{
    const QString name = m_map.device(m_commPort);
    if (!m_channel || m_channelName != name) {
        if (m_channel) {
            try {
                m_channel->release();
            } catch (const PortError &) {
                // The old port is done with; a new name is tried all the same.
            }
        }
        m_channel.reset();
        m_channel = m_maker(name);
        m_channelName = name;
    }
    return *m_channel;
}

void PortObject::setPortOpen(bool open)
{
    if (!open) {
        if (m_channel)
            m_channel->close();
        return;
    }
    if (PortOpen())
        throw PortError(m_map.device(m_commPort), PortError::Cause::Other,
                        QStringLiteral("port already open"));
    ByteChannel &channel = channelForOpening();
    channel.setLine(m_settings);
    channel.open();
}

void PortObject::setCommPort(int port)
{
    if (PortOpen())
        throw PortError(m_map.device(m_commPort), PortError::Cause::Other,
                        QStringLiteral("port number changed while the port is open"));
    if (port < 1 || port > PortMap::PortCount)
        throw PortError("port number out of range");
    m_commPort = port;
    // A port selected, even the same one again, is tried afresh: after a failed start-up,
    // that is how the operator retries a port another program has let go of.
    release();
}

void PortObject::setPortName(int port, const QString &name)
{
    m_map.setOverride(port, name);
}

void PortObject::release()
{
    if (!m_channel)
        return;
    m_channel->release();
}

void PortObject::setSettings(const QString &settings)
{
    LineSettings parsed;
    if (!parseLineSettings(settings, &parsed))
        throw PortError("invalid line settings");
    m_settings = parsed;
    m_settingsText = settings;
    if (m_channel)
        m_channel->setLine(parsed);
}

void PortObject::setDTREnable(bool on)
{
    if (m_channel)
        m_channel->setDataTerminalReady(on);
}

void PortObject::setRTSEnable(bool on)
{
    if (m_channel)
        m_channel->setRequestToSend(on);
}

void PortObject::setInputMode(int mode)
{
    if (mode != 0 && mode != 1)
        throw PortError("invalid input mode");
}

void PortObject::setInputLen(int length)
{
    if (length < 0)
        throw PortError("invalid input length");
    m_inputLen = length;
}

ByteChannel &PortObject::openChannel(const char *what)
{
    if (!m_channel)
        throw PortError(m_map.device(m_commPort), PortError::Cause::Other,
                        QLatin1String(what) + QStringLiteral(": port is not open"));
    return *m_channel;
}

int PortObject::InBufferCount()
{
    return int(openChannel("InBufferCount").waiting());
}

void PortObject::setInBufferCount(int count)
{
    ByteChannel &channel = openChannel("InBufferCount");
    if (count != 0)
        throw PortError("only 0 can be set as InBufferCount");
    channel.discard();
}

QByteArray PortObject::Input()
{
    return openChannel("Input").read(m_inputLen);
}

void PortObject::Output(const QByteArray &bytes)
{
    openChannel("Output").write(bytes);
}

std::chrono::milliseconds PortObject::replyAllowance() const
{
    return m_channel ? m_channel->replyAllowance() : std::chrono::milliseconds{};
}

} // namespace lumenor
