#pragma once
// A channel that stays open from its first opening to release(). The bridge transaction still
// opens and closes the port around every frame; here only the first opening reaches the
// channel underneath, and the closings do not until release(). lumenorctl holds its port so
// for a whole command, so that between two frames of a backup or a search no other program
// (the window, another lumenorctl) can take the port and make the rest fail; the gateway holds
// its port so for its whole life, and a connection to a serial server is held so everywhere,
// since a connection per frame would cost a handshake each.
//
// While the transaction has it "closed", the channel refuses to be used, as a closed one does,
// and an opening throws away whatever came meanwhile, as a real opening does. A channel that
// failed is let go: one that closed itself (the adapter pulled, the connection lost) and one
// that threw on a read or a write alike are opened afresh by the next transaction, so an
// adapter put back, or a server started again, is found.

#include "bytechannel.h"

#include <memory>

namespace lumenor {

class HeldChannel : public ByteChannel
{
public:
    explicit HeldChannel(std::unique_ptr<ByteChannel> inner) : m_inner(std::move(inner)) {}
    ~HeldChannel() override;

    QString name() const override { return m_inner->name(); }
    bool isOpen() const override { return m_open && m_inner->isOpen(); }
    void open() override;
    void close() override { m_open = false; }
    void release() override;
    void write(const QByteArray &bytes) override;
    qint64 waiting() override;
    QByteArray read(qint64 maxBytes) override;
    void discard() override;
    bool waitForBytes(std::chrono::milliseconds maxWait) override;
    void setLine(const LineSettings &line) override;
    void setDataTerminalReady(bool on) override;
    void setRequestToSend(bool on) override;
    std::chrono::milliseconds replyAllowance() const override { return m_inner->replyAllowance(); }

    ByteChannel &inner() { return *m_inner; }

private:
    void requireOpen(const char *what) const;
    // Runs an operation on the inner channel; a PortError lets it go before it passes on.
    template <typename Call> auto onInner(Call &&call) -> decltype(call());

    std::unique_ptr<ByteChannel> m_inner;
    bool m_open = false; // as the transaction sees it
};

} // namespace lumenor
