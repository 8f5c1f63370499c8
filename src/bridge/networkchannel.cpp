/*
 * Carries the bridge's bytes over a non-blocking TCP socket, raw or through an RFC 2217 Telnet
 * session. open() resolves the host, connects, negotiates where the protocol asks for it, and then
 * listens for a server that hangs up at once. Incoming bytes pass through pull() into m_in, from
 * which waiting(), read() and waitForBytes() serve the caller. The waits for name, connection and
 * bytes run through waitUntil(), which keeps the program's events going. A loss found while
 * reading or sending closes the socket and leaves its reason in m_lost, which requireOpen() throws
 * at the next use.
 */
#include "networkchannel.h"

#include "bridgecommands.h"
#include "core/platform.h"
#include "core/qtplatform.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumenor {

namespace {
QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool sameLine(const LineSettings &a, const LineSettings &b)
{
    return a.baud == b.baud && a.parity == b.parity && a.dataBits == b.dataBits &&
           a.stopBits == b.stopBits;
}
} // namespace

NetworkChannel::NetworkChannel(QString portName, NetworkPortName where, EventPump *pump,
                               QObject *parent)
    : QObject(parent), m_name(std::move(portName)), m_where(std::move(where)), m_pump(pump)
{
    // Without a pump from the caller the channel brings its own, so waitUntil() can use m_pump
    // without a test.
    if (!m_pump) {
        m_ownPump = std::make_unique<QtEventPump>();
        m_pump = m_ownPump.get();
    }
}

NetworkChannel::~NetworkChannel()
{
    closeSocket();
}

PortError NetworkChannel::failure(PortError::Cause cause, const QString &reason) const
{
    return PortError(m_name, cause, reason);
}

// The loss is tested first: markLost() has closed the socket as well, and the plain "port is not
// open" would hide why. Methods that pull() call this again afterwards, since the pull itself may
// find the loss.
void NetworkChannel::requireOpen(const char *what)
{
    if (!m_lost.isEmpty())
        throw failure(PortError::Cause::Lost, m_lost);
    if (m_fd < 0)
        throw failure(PortError::Cause::Other,
                      QLatin1String(what) + QStringLiteral(": port is not open"));
}

// The condition is tested before the clock, so it is looked at once even with a span of zero, and
// once more after the last wait. The pump gets only the time left: with 100 ms asked and 30 gone,
// 70. Events run in here, so a condition must allow for the socket being closed meanwhile.
bool NetworkChannel::waitUntil(std::chrono::milliseconds maxWait, const std::function<bool()> &done)
{
    using namespace std::chrono;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (done())
            return true;
        const milliseconds left = maxWait - milliseconds(timer.elapsed());
        if (left <= milliseconds(0))
            return false;
        m_pump->waitForEvents(left);
    }
}

void NetworkChannel::open()
{
    if (isOpen())
        throw failure(PortError::Cause::Other, QStringLiteral("port already open"));
    // What an earlier connection left behind goes before the new one starts: a stale m_lost would
    // make requireOpen() refuse the fresh socket, and old counts would end the waits in
    // negotiate() too early.
    closeSocket();
    m_lost.clear();
    m_in.clear();
    m_hungUp = false;
    m_comPortAnswers = 0;
    m_received = 0;
    m_lineTold.reset();
    m_dtrTold = m_rtsTold = false;
    m_telnet.reset();
    try {
        // A name may stand for several addresses (localhost: ::1 and 127.0.0.1); the first
        // that takes the connection is the server's.
        const QStringList addresses = resolve();
        for (qsizetype i = 0; i < addresses.size(); ++i) {
            try {
                connectTo(addresses[i]);
                break;
            } catch (const PortError &) {
                closeSocket();
                if (i + 1 == addresses.size())
                    throw;
            }
        }
        if (m_where.protocol == NetworkPortName::Protocol::Rfc2217)
            negotiate();
        // Also reached when negotiate() came back early on a closed socket; the loss is turned
        // into an error there.
        settle();
    } catch (const PortError &) {
        closeSocket();
        throw;
    }
}

QStringList NetworkChannel::resolve()
{
    QHostAddress literal;
    if (literal.setAddress(m_where.host))
        return {literal.toString()};
    // Looked up on Qt's own threads; meanwhile the program's events go on.
    struct Lookup
    {
        bool done = false;
        QHostInfo info;
    };
    // Shared with the callback, so the result has a place to go that does not depend on this stack
    // frame still being there after a timeout.
    auto lookup = std::make_shared<Lookup>();
    const int id = QHostInfo::lookupHost(m_where.host, this, [lookup](const QHostInfo &info) {
        lookup->info = info;
        lookup->done = true;
    });
    if (!waitUntil(NetworkResolveTimeout, [&] { return lookup->done; })) {
        QHostInfo::abortHostLookup(id);
        throw failure(PortError::Cause::NotFound,
                      QStringLiteral("host not found (no answer from the name server)"));
    }
    QStringList addresses;
    for (const QHostAddress &address : lookup->info.addresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol ||
            address.protocol() == QAbstractSocket::IPv6Protocol)
            addresses << address.toString();
    // Covers a failed lookup and a name that has no IPv4 or IPv6 address alike.
    if (addresses.isEmpty())
        throw failure(PortError::Cause::NotFound, QStringLiteral("host not found"));
    return addresses;
}

void NetworkChannel::connectTo(const QString &addressText)
{
    const QHostAddress address(addressText);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(m_where.port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    } else {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(m_where.port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof(bytes.c));
        in6->sin6_scope_id = address.scopeId().toUInt();
        length = sizeof(sockaddr_in6);
    }
    // Non-blocking, so that connecting can be waited for with events going on; close-on-exec, so
    // that a child program does not keep the server's connection occupied after we close it.
    m_fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throw failure(PortError::Cause::Other, systemReason(errno));
    // Results are not looked at: an option the system refuses does not stop the opening.
    const auto option = [this](int level, int name, int value) {
        ::setsockopt(m_fd, level, name, &value, sizeof(value));
    };
    // Each byte of a frame goes out on its own, when its pause says: no coalescing.
    option(IPPROTO_TCP, TCP_NODELAY, 1);
    // Bytes unacknowledged for longer than a reply wait: the server is gone (half-open).
    option(IPPROTO_TCP, TCP_USER_TIMEOUT,
           int(ReplyWaitSeconds * 1000 + 2000 + m_where.allowance.count()));
    // And between transactions, when nothing is written, the same found by keep-alives.
    option(SOL_SOCKET, SO_KEEPALIVE, 1);
    // The first probe goes out after 10 idle seconds, further ones 5 seconds apart while no answer
    // comes.
    option(IPPROTO_TCP, TCP_KEEPIDLE, 10);
    option(IPPROTO_TCP, TCP_KEEPINTVL, 5);
    option(IPPROTO_TCP, TCP_KEEPCNT, 3);

    QElapsedTimer timer;
    timer.start();
    int code = 0;
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&storage), length) != 0) {
        code = errno;
        // The usual case for a non-blocking socket: the handshake is still under way. Any other
        // code falls through to the errors below.
        if (code == EINPROGRESS) {
            bool writable = false;
            // Its job is to wake the pump when the handshake ends. It is switched off after firing
            // once, since a connected socket stays writable and would fire again and again.
            QSocketNotifier notifier(qintptr(m_fd), QSocketNotifier::Write);
            connect(&notifier, &QSocketNotifier::activated, this, [&] {
                writable = true;
                notifier.setEnabled(false);
            });
            // The direct poll sees the result even if the notifier's event has not been delivered.
            // It is also positive for a failed connection, so ready means decided, not connected.
            const auto ready = [&] {
                pollfd p{m_fd, POLLOUT, 0};
                return writable || ::poll(&p, 1, 0) > 0;
            };
            if (!waitUntil(NetworkConnectTimeout, ready))
                throw failure(PortError::Cause::NotFound,
                              QStringLiteral("no answer from the server (connection timed out)"));
            // Fetches the outcome and overwrites EINPROGRESS, which would otherwise be taken for a
            // failure below; 0 means connected.
            socklen_t size = sizeof(code);
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &code, &size);
        }
    }
    if (code == ECONNREFUSED)
        throw failure(PortError::Cause::NotFound, QStringLiteral("connection refused"));
    if (code != 0)
        throw failure(PortError::Cause::NotFound, systemReason(code).toLower());
    // The time the handshake took stands for one round trip, the basis of the settling waits and
    // of replyAllowance(). Nanoseconds become microseconds: 1,500,000 ns give 1500.
    m_roundTrip = std::chrono::microseconds(timer.nsecsElapsed() / 1000);

    // Wakes the pump as soon as bytes come, so a wait ends on arrival and not at its time limit.
    m_readable = std::make_unique<QSocketNotifier>(qintptr(m_fd), QSocketNotifier::Read);
    connect(m_readable.get(), &QSocketNotifier::activated, this, [this] {
        // Tells closeSocket(), which pull() may reach through markLost(), that this notifier is in
        // the middle of its own signal and must not be deleted on the spot.
        m_inNotifier = true;
        pull();
        m_inNotifier = false;
    });
}

void NetworkChannel::negotiate()
{
    m_telnet = std::make_unique<telnet::Session>();
    // The server speaks first: its options, and from a server that already has its client
    // the words saying so before it hangs up. Those words are lost if our bytes reach it
    // after it closed (the connection is reset, and with it what we had not read yet), so
    // we listen before we ask.
    const auto roundTrips = std::chrono::duration_cast<std::chrono::milliseconds>(2 * m_roundTrip);
    // Ends at the first byte of any kind, Telnet options included, or when the connection is lost.
    // A silent server costs the whole span.
    waitUntil(NetworkSettleTime + roundTrips, [this] {
        pull();
        return m_received > 0 || m_fd < 0;
    });
    // Something came, so a little longer for the rest of the words and the hang-up that may follow
    // them.
    if (m_fd >= 0 && m_received > 0)
        waitUntil(std::chrono::milliseconds(10) + roundTrips, [this] {
            pull();
            return m_fd < 0;
        });
    if (m_fd < 0)
        return; // settle() tells why
    // Options, line and modem lines go out together, with the values the setters stored while the
    // port was closed.
    QByteArray ask = m_telnet->start();
    ask += telnet::lineCommands(m_line);
    ask += telnet::dtrCommand(m_dtr);
    ask += telnet::rtsCommand(m_rts);
    QElapsedTimer timer;
    timer.start();
    if (!sendRaw(ask))
        throw failure(PortError::Cause::Lost, m_lost);
    // Noted as told, so the setters called after the opening send nothing for values that have not
    // changed.
    m_lineTold = m_line;
    m_dtrTold = m_rtsTold = true;
    m_dtrToldValue = m_dtr;
    m_rtsToldValue = m_rts;
    // The first answer is a round trip through the server, its own work included. The line
    // settings are answered one by one; the modem lines are not where the server's device
    // has none (a pseudo-terminal), so they are not waited for.
    const bool first = waitUntil(NetworkNegotiationTimeout, [this] {
        pull();
        return m_comPortAnswers > 0 || m_fd < 0;
    });
    if (m_fd < 0)
        return; // settle() tells why
    if (!first)
        throw failure(PortError::Cause::Other,
                      QStringLiteral("the server does not answer RFC 2217 (is it set up as "
                                     "telnet(rfc2217)?)"));
    // The larger of the two counts: a server quick to accept a connection may be slower to work
    // through a command, and a reply takes that longer way.
    m_roundTrip = std::max(m_roundTrip, std::chrono::microseconds(timer.nsecsElapsed() / 1000));
    // The outcome is not tested: a server that answers some of the line settings but not all is
    // still used, after the full wait.
    waitUntil(NetworkNegotiationTimeout, [this] {
        pull();
        return m_comPortAnswers >= telnet::LineCommandCount || m_fd < 0;
    });
}

void NetworkChannel::settle()
{
    // A serial server that already has its one client takes the connection, says so and hangs
    // up: without this wait its words would be read as the bridge's answer.
    const auto span =
        NetworkSettleTime + std::chrono::duration_cast<std::chrono::milliseconds>(2 * m_roundTrip);
    // Only a loss ends this early, so a good connection always pays the full span. A round trip of
    // 20 ms adds 40 ms to NetworkSettleTime.
    waitUntil(span, [this] {
        pull();
        return m_fd < 0;
    });
    if (m_fd < 0) {
        // The server's words are still in m_in, since closing the socket leaves it alone. They are
        // put on one line and cut to 80 characters for the message.
        const QString said = QString::fromLatin1(m_in).simplified().left(80);
        PortError::Cause cause = PortError::Cause::Lost;
        // Only a server that hung up itself and spoke of being in use counts as busy; other losses
        // keep the cause Lost.
        if (m_hungUp && said.contains(QLatin1String("in use"), Qt::CaseInsensitive)) {
            cause = PortError::Cause::Busy;
            m_lost =
                QStringLiteral("bridge busy: the server serves another program (\"%1\")").arg(said);
        } else if (m_hungUp && !said.isEmpty()) {
            m_lost = QStringLiteral("connection lost: the server hung up (\"%1\")").arg(said);
        }
        // Built before m_lost is cleared, as it carries that text. Cleared, the failed opening
        // leaves a port that is simply closed, not one lost in use.
        const PortError error = failure(cause, m_lost);
        m_lost.clear();
        throw error;
    }
    // Nothing the bridge said before we asked is an answer.
    m_in.clear();
}

// Takes in everything the system holds, without waiting. It does not throw on a loss but records
// it through markLost(), because it also runs from the notifier, where no caller could catch the
// error. Callers look at m_fd or call requireOpen() afterwards.
void NetworkChannel::pull()
{
    if (m_fd < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0) {
            // Counts raw bytes, before Telnet is taken out, so negotiate() notices a server that
            // has sent nothing but options.
            m_received += n;
            const QByteArray bytes(buffer, qsizetype(n));
            if (m_telnet) {
                // The session splits the stream: data for the reader, answers to our line
                // commands, which are only counted, and replies the server is owed, sent at once.
                // If that sending fails the socket is gone, and the loop must not read on.
                const telnet::Session::Received r = m_telnet->receive(bytes);
                m_in += r.data;
                m_comPortAnswers += r.comPortAnswers;
                if (!r.reply.isEmpty() && !sendRaw(r.reply))
                    return;
            } else {
                m_in += bytes;
            }
            continue;
        }
        // Zero bytes is TCP's orderly end: the server closed. What came before stays in m_in for
        // settle() to quote.
        if (n == 0) {
            m_hungUp = true;
            markLost(QStringLiteral("connection lost"));
            return;
        }
        const int code = errno;
        if (code == EINTR)
            continue;
        // EAGAIN means no more for now, the normal way out of the loop. Anything else is a broken
        // connection.
        if (code != EAGAIN && code != EWOULDBLOCK) {
            // A server that hung up on our answers to its options resets the connection.
            m_hungUp = m_hungUp || code == ECONNRESET;
            markLost(QStringLiteral("connection lost (%1)").arg(systemReason(code)));
        }
        return;
    }
}

// Sends all the bytes or loses the connection: a partial send goes on from where it stopped, and
// false means m_lost holds the reason. MSG_NOSIGNAL turns a write to a closed connection into an
// error code; the signal would by default end the program.
bool NetworkChannel::sendRaw(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size() && m_fd >= 0) {
        const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            done += n;
            continue;
        }
        const int code = errno;
        if (code == EINTR)
            continue;
        if (code == EAGAIN || code == EWOULDBLOCK) {
            // The system's send buffer is full. This wait lets no events through, and
            // WriteTimeoutMs bounds each stall, not the whole call.
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, int(WriteTimeoutMs)) > 0)
                continue;
            markLost(QStringLiteral("connection lost (the server takes no more bytes)"));
            return false;
        }
        markLost(QStringLiteral("connection lost (%1)").arg(systemReason(code)));
        return false;
    }
    return m_fd >= 0;
}

// The first reason stands; a later failure that merely follows from it does not replace it.
void NetworkChannel::markLost(const QString &reason)
{
    if (m_lost.isEmpty())
        m_lost = reason;
    closeSocket();
}

// May be called at any time, also twice. It leaves m_lost and m_in as they are, for requireOpen()
// and settle() to use. The notifier is stopped before the descriptor is closed, since the system
// may give the same number to the next file opened.
void NetworkChannel::closeSocket()
{
    if (m_readable) {
        m_readable->setEnabled(false);
        if (m_inNotifier)
            m_readable.release()->deleteLater(); // called from its own signal
        else
            m_readable.reset();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void NetworkChannel::close()
{
    // With the reason cleared, a use after closing is told that the port is not open, not of an
    // old loss.
    closeSocket();
    m_lost.clear();
}

void NetworkChannel::write(const QByteArray &bytes)
{
    requireOpen("Output");
    // In Telnet the byte 255 starts a command, so as data it has to be escaped; a raw connection
    // takes the bytes unchanged. When sending fails, requireOpen() throws the reason sendRaw()
    // left.
    if (!sendRaw(m_telnet ? telnet::escape(bytes) : bytes))
        requireOpen("Output");
}

qint64 NetworkChannel::waiting()
{
    requireOpen("InBufferCount");
    pull();
    requireOpen("InBufferCount");
    return m_in.size();
}

QByteArray NetworkChannel::read(qint64 maxBytes)
{
    requireOpen("Input");
    pull();
    requireOpen("Input");
    // With three bytes waiting, a maxBytes of 1 returns the first and keeps two; 0 returns all
    // three.
    const qsizetype n =
        maxBytes > 0 ? std::min<qsizetype>(qsizetype(maxBytes), m_in.size()) : m_in.size();
    QByteArray out = m_in.left(n);
    m_in.remove(0, n);
    return out;
}

void NetworkChannel::discard()
{
    requireOpen("InBufferCount");
    // Pulled first, or bytes still held by the system would turn up after the discard as if they
    // were new.
    pull();
    requireOpen("InBufferCount");
    m_in.clear();
}

// False means only that the time ran out: a connection lost before or during the wait throws
// instead. With a span of zero it just looks once.
bool NetworkChannel::waitForBytes(std::chrono::milliseconds maxWait)
{
    requireOpen("wait");
    waitUntil(maxWait, [this] {
        pull();
        return !m_in.isEmpty() || m_fd < 0;
    });
    requireOpen("wait");
    return !m_in.isEmpty();
}

void NetworkChannel::setLine(const LineSettings &line)
{
    // Stored in any case: on a closed port negotiate() sends it at the next opening, and on a raw
    // connection it goes no further.
    m_line = line;
    // Told again only when it changed: the transaction sets it before every opening.
    if (!m_telnet || m_fd < 0 || (m_lineTold && sameLine(*m_lineTold, line)))
        return;
    // Does not wait for the server's answers; a later pull() takes them out of the stream, so they
    // do not show up as bridge data.
    if (!sendRaw(telnet::lineCommands(line)))
        requireOpen("Settings");
    m_lineTold = line;
}

void NetworkChannel::setDataTerminalReady(bool on)
{
    m_dtr = on;
    if (!m_telnet || m_fd < 0 || (m_dtrTold && m_dtrToldValue == on))
        return;
    if (!sendRaw(telnet::dtrCommand(on)))
        requireOpen("DTREnable");
    // Set after the sending succeeded, so a value that did not get out is not taken for one the
    // server knows. The flag is needed because a bool alone cannot say "not told yet".
    m_dtrTold = true;
    m_dtrToldValue = on;
}

void NetworkChannel::setRequestToSend(bool on)
{
    // Works as for DTR above, with its own pair of told values.
    m_rts = on;
    if (!m_telnet || m_fd < 0 || (m_rtsTold && m_rtsToldValue == on))
        return;
    if (!sendRaw(telnet::rtsCommand(on)))
        requireOpen("RTSEnable");
    m_rtsTold = true;
    m_rtsToldValue = on;
}

// A round trip of 20 ms gives 45 ms; with an allowance of 30 in the port's settings, 30 is
// returned.
std::chrono::milliseconds NetworkChannel::replyAllowance() const
{
    using namespace std::chrono;
    // Twice the measured round trip, for the jitter of a busy network, within the bound.
    const milliseconds measured = duration_cast<milliseconds>(2 * m_roundTrip) + milliseconds(5);
    return std::min(measured, m_where.allowance);
}

} // namespace lumenor
