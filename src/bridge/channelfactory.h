#pragma once
// The one place a byte channel is made from a port name. The window, lumenorctl, the gateway
// and the benchmarks all get their channels here, so a kind of port added here is a kind of
// port in every one of them.

#include "bytechannel.h"

#include <memory>

namespace lumenor {

class EventPump;

// Whether the channel closes when the transaction closes the port, or stays open until the
// port object lets it go: lumenorctl for its command, the gateway for its run. A network port
// stays open so in any case: a connection per frame would cost a handshake each, and another
// program could take the server's one connection between two frames.
enum class ChannelHold
{
    PerTransaction,
    ForTheRun,
};

struct ChannelOptions
{
    ChannelHold hold = ChannelHold::PerTransaction;
    // The program's events, let through while a network port connects (the window stays
    // live); nullptr for a program without an event pump of its own.
    EventPump *pump = nullptr;
};

// A device path, or a network port name (networkport.h). A bad network name throws PortError
// with what is wrong with it.
std::unique_ptr<ByteChannel> makeChannel(const QString &portName, const ChannelOptions &options);

} // namespace lumenor
