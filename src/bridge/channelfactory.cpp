#include "channelfactory.h"

#include "heldchannel.h"
#include "serialchannel.h"

namespace lumenor {

std::unique_ptr<ByteChannel> makeChannel(const QString &portName, const ChannelOptions &options)
{
    std::unique_ptr<ByteChannel> channel = std::make_unique<SerialChannel>(portName);
    if (options.hold == ChannelHold::ForTheRun)
        channel = std::make_unique<HeldChannel>(std::move(channel));
    return channel;
}

} // namespace lumenor
