#pragma once
// The one place a byte channel is made from a port name. The window, lumenorctl, the gateway
// and the benchmarks all get their channels here, so a kind of port added here is a kind of
// port in every one of them.

#include "bytechannel.h"

#include <memory>

namespace lumenor {

class EventPump;

// Whether the channel closes when the transaction closes the port, or stays open until the
// port object lets it go: lumenorctl for its command, the gateway for its run.
enum class ChannelHold
{
    PerTransaction,
    ForTheRun,
};

struct ChannelOptions
{
    ChannelHold hold = ChannelHold::PerTransaction;
};

std::unique_ptr<ByteChannel> makeChannel(const QString &portName, const ChannelOptions &options);

} // namespace lumenor
