#pragma once
// A byte channel: what the bridge's port is underneath the serial port object. A serial device
// and a serial server on the network are both just bytes in and bytes out:
//
//   open -> write / wait for bytes / read what is waiting / discard -> close
//
// The line (baud rate, framing, the modem lines) is the business of a channel that has one:
// the serial channel sets it on its device, the RFC 2217 channel asks the server to, and the
// raw TCP channel leaves it to the server's own configuration. Every operation that fails
// throws PortError with the channel's name and the reason.

#include "serialport.h"

#include <QByteArray>
#include <QString>
#include <chrono>

namespace lumenor {

class ByteChannel
{
public:
    virtual ~ByteChannel() = default;

    // The port name it was made from: a device path or tcp://HOST:PORT, rfc2217://HOST:PORT.
    virtual QString name() const = 0;

    virtual bool isOpen() const = 0;
    virtual void open() = 0;
    // Lets every byte written go out first. Closing a closed channel does nothing.
    virtual void close() = 0;
    // Lets go of the device or the connection even where the channel stays open across
    // closings (HeldChannel); the next open() starts afresh.
    virtual void release() { close(); }

    // Hands the bytes to the device or the network now; the caller pauses next.
    virtual void write(const QByteArray &bytes) = 0;
    // Bytes received and not read yet.
    virtual qint64 waiting() = 0;
    // Up to maxBytes of what is waiting (everything when 0); never waits.
    virtual QByteArray read(qint64 maxBytes) = 0;
    // Throws away every byte waiting, also those the system holds and has not handed over.
    virtual void discard() = 0;
    // Until a byte is waiting or the time is up; returns whether one is.
    virtual bool waitForBytes(std::chrono::milliseconds maxWait) = 0;

    // The line the bridge needs; applied now when open, else at the next opening. A channel
    // without a line of its own keeps them to itself.
    virtual void setLine(const LineSettings &line) { (void)line; }
    virtual void setDataTerminalReady(bool on) { (void)on; }
    virtual void setRequestToSend(bool on) { (void)on; }

    // How much longer than on a local line a reply may take to come back: a network's round
    // trip. Zero for a local device.
    virtual std::chrono::milliseconds replyAllowance() const { return {}; }
};

} // namespace lumenor
