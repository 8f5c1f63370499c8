#pragma once
// The byte channel of a bridge behind a serial server (ser2net, a serial-to-Ethernet box):
// one TCP connection, raw or telnet with RFC 2217.
//
//   open: name resolved -> connected (the round trip measured) -> [RFC 2217: options, line,
//   DTR and RTS, the server's answers awaited] -> a short settling time in which a server that
//   already serves another client says so and hangs up -> bytes both ways -> close
//
// Every wait lets the program's events through (the window stays live while a name is looked
// up or a server is slow to answer). A connection that fails, is refused or is lost throws
// PortError with the reason, and the channel is closed; the next opening connects afresh.
// The kernel gives up on a connection whose bytes go unacknowledged for as long as a reply
// wait lasts, so a server gone without a word (a half-open connection) is found by the
// transaction that waited on it.

#include "bytechannel.h"
#include "networkport.h"
#include "telnet.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace lumenor {

class EventPump;

inline constexpr std::chrono::milliseconds NetworkResolveTimeout{5000};
inline constexpr std::chrono::milliseconds NetworkConnectTimeout{3000};
// How long an RFC 2217 server has to answer the line settings.
inline constexpr std::chrono::milliseconds NetworkNegotiationTimeout{2000};
// After connecting: time for a busy server to say so and hang up, on top of the round trip.
inline constexpr std::chrono::milliseconds NetworkSettleTime{60};
// How long the server may take to accept the bytes of one write.
inline constexpr int WriteTimeoutMs = 500;

class NetworkChannel : public QObject, public ByteChannel
{
    Q_OBJECT
public:
    // pump: the program's events, let through while waiting; nullptr waits on the socket
    // alone.
    NetworkChannel(QString portName, NetworkPortName where, EventPump *pump,
                   QObject *parent = nullptr);
    ~NetworkChannel() override;

    QString name() const override { return m_name; }
    bool isOpen() const override { return m_fd >= 0 && m_lost.isEmpty(); }
    void open() override;
    void close() override;
    void write(const QByteArray &bytes) override;
    qint64 waiting() override;
    QByteArray read(qint64 maxBytes) override;
    void discard() override;
    bool waitForBytes(std::chrono::milliseconds maxWait) override;
    void setLine(const LineSettings &line) override;
    void setDataTerminalReady(bool on) override;
    void setRequestToSend(bool on) override;
    std::chrono::milliseconds replyAllowance() const override;

    // The round trip measured on connecting (the longer of the TCP handshake and, over
    // RFC 2217, the server's answer to the line settings).
    std::chrono::microseconds roundTrip() const { return m_roundTrip; }

private:
    PortError failure(PortError::Cause cause, const QString &reason) const;
    void requireOpen(const char *what);
    QStringList resolve(); // the addresses to try, in order
    void connectTo(const QString &address);
    void negotiate();
    void settle();
    // Reads whatever the socket holds, through telnet where it is spoken; marks the
    // connection lost when the server hung up or the connection broke.
    void pull();
    // False when the connection broke (m_lost says why).
    bool sendRaw(const QByteArray &bytes);
    void markLost(const QString &reason);
    void closeSocket();
    // Lets events through (or waits on the socket) until done() or the time is up.
    bool waitUntil(std::chrono::milliseconds maxWait, const std::function<bool()> &done);

    QString m_name;
    NetworkPortName m_where;
    EventPump *m_pump;
    std::unique_ptr<EventPump> m_ownPump; // when none was given
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_readable;
    bool m_inNotifier = false; // pull() called by m_readable
    QByteArray m_in;           // the bridge's bytes, not read yet
    bool m_hungUp = false;
    QString m_lost; // why the connection broke; empty while it stands
    std::unique_ptr<telnet::Session> m_telnet;
    int m_comPortAnswers = 0;
    qint64 m_received = 0; // bytes of any kind since connecting
    std::chrono::microseconds m_roundTrip{0};
    LineSettings m_line;
    std::optional<LineSettings> m_lineTold;
    bool m_dtr = false, m_rts = false;
    bool m_dtrTold = false, m_rtsTold = false; // whether the server was told the value
    bool m_dtrToldValue = false, m_rtsToldValue = false;
};

} // namespace lumenor
