#pragma once
// MSComm1: the serial port object the bridge transaction uses, as a thin face over a byte
// channel. It keeps what the port object itself is about (the port number, the line settings
// and modem lines last set, the input mode and length) and passes every byte to the channel
// of the selected port. The channel is made by one factory from the port name the port
// number maps to, at the first opening after the port number or its name changed.

#include "bytechannel.h"
#include "channelfactory.h"
#include "portmap.h"
#include "serialport.h"

#include <functional>
#include <memory>

namespace lumenor {

class PortObject : public SerialPortObject
{
public:
    using ChannelMaker = std::function<std::unique_ptr<ByteChannel>(const QString &portName)>;

    // Channels from the program's factory.
    explicit PortObject(PortMap map, ChannelOptions options = {});
    // Channels from another maker (the tests' fake channels).
    PortObject(PortMap map, ChannelMaker maker);
    ~PortObject() override;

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
    std::chrono::milliseconds replyAllowance() const override;

    const PortMap &portMap() const { return m_map; }
    // Gives port `port` another name (a network port from Program Setup); takes effect at its
    // next opening.
    void setPortName(int port, const QString &name);
    // Lets go of a channel held open across transactions (see HeldChannel).
    void release();
    // The channel of the selected port, once one was opened; nullptr before.
    ByteChannel *channel() { return m_channel.get(); }

private:
    ByteChannel &channelForOpening();
    ByteChannel &openChannel(const char *what);

    PortMap m_map;
    ChannelMaker m_maker;
    std::unique_ptr<ByteChannel> m_channel;
    QString m_channelName; // the name m_channel was made from
    int m_commPort = 1;
    // The bridge's line from the start, as every transaction sets it anyway.
    QString m_settingsText = QString::fromLatin1(BridgeLineSettings);
    LineSettings m_settings;
    int m_inputLen = 0;
};

} // namespace lumenor
