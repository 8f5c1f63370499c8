/*
 * Turns a port name into a channel. A network name gets a HeldChannel around its connection
 * whatever hold was asked for; other names get a serial channel, wrapped only for ForTheRun.
 */
#include "channelfactory.h"

#include "heldchannel.h"
#include "networkchannel.h"
#include "serialchannel.h"

namespace lumenor {

std::unique_ptr<ByteChannel> makeChannel(const QString &portName, const ChannelOptions &options)
{
    if (isNetworkPortName(portName)) {
        QString error;
        // The parser's own words about a bad name become the reason in the PortError.
        const std::optional<NetworkPortName> where = parseNetworkPortName(portName, &error);
        if (!where)
            throw PortError(portName, PortError::Cause::NotFound, error);
        return std::make_unique<HeldChannel>(
            std::make_unique<NetworkChannel>(portName, *where, options.pump));
    }
    std::unique_ptr<ByteChannel> channel = std::make_unique<SerialChannel>(portName);
    if (options.hold == ChannelHold::ForTheRun)
        channel = std::make_unique<HeldChannel>(std::move(channel));
    return channel;
}

} // namespace lumenor
