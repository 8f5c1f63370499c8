#pragma once
// The bridge transaction: the one way the program talks to the bridge.
//
//   open port -> observers told it began -> let events through once -> write the 3-byte
//   frame with its pauses -> read the reply the bridge command calls for -> close port ->
//   observers told it ended
//
// The link knows the port, the clock, the event pump and the log, nothing of any window: what
// a front end shows of the traffic (the I/O lamp, the traffic views, a trace) it learns as an
// observer.
//
// A port failure anywhere abandons the transaction, logs "No devices found on I/O ..." and
// after it the device and the reason, and returns PortFailure; nothing more is passed on to
// the caller.

#include "bridgecommands.h"
#include "core/platform.h"
#include "serialport.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QTime>
#include <QtGlobal>
#include <chrono>
#include <optional>
#include <vector>

namespace lumenor {

// Bridge result codes. 0-255 is reply data.
inline constexpr qint16 ReplyNone = -1;        // shown "NR"
inline constexpr qint16 ReplyNotExpected = -2; // shown "NA"
inline constexpr qint16 ReplyInvalid = -3;     // shown "ERR"
inline constexpr qint16 PortFailure = -4;

inline constexpr char PortFailureLine[] = "No devices found on I/O ...";

// Port failures for the terminal, with the device and the reason.
Q_DECLARE_LOGGING_CATEGORY(lcPort)

// The line that follows a port failure line: the device and why it failed, with the hint
// for the most common field failure, e.g.
// "  /dev/ttyUSB0: Permission denied - add the user to the dialout group", or for a port held
// by another program "  /dev/ttyUSB0: Device or resource busy - another program (the Lumenor
// window, another lumenorctl) is using it".
QString portFailureDetail(const PortError &error);
// Logs that line (time of day first) and the same through lcPort.
void logPortFailureDetail(StackLog &log, const Clock &clock, const PortError &error);

// Opens the port for the bridge: closed first if open, then the bridge's line, DTR off, RTS
// on, and whatever the bridge sent while the port was closed thrown away (it is not an answer
// to us). The start-up probe and every transaction open the port this way.
void openBridgePort(SerialPortObject &port);

// What a transaction does, as it happens: when it begins and ends (the I/O lamp), each frame as
// written and each reply as read (the traffic views: the status byte; a query's marker with its
// data byte; nothing when the wait ran out). Called on the GUI thread in the middle of a
// transaction: an observer only records or shows, it never talks to the link.
class BridgeObserver
{
public:
    virtual ~BridgeObserver() = default;
    // The port is open; events are let through next, then the frame goes out. A transaction
    // that fails at opening the port never begins.
    virtual void transactionBegun() {}
    // The transaction that began is over: the port closed after the reply, or the transaction
    // abandoned at the port. One cut short by shut-down is not ended: the program is ending.
    virtual void transactionEnded() {}
    virtual void frameWritten(QTime at, quint8 bridgeCommand, quint8 address, quint8 command)
    {
        Q_UNUSED(at);
        Q_UNUSED(bridgeCommand);
        Q_UNUSED(address);
        Q_UNUSED(command);
    }
    virtual void replyRead(QTime at, const QByteArray &bytes)
    {
        Q_UNUSED(at);
        Q_UNUSED(bytes);
    }
};

class BridgeLink
{
public:
    BridgeLink(SerialPortObject &port, Clock &clock, EventPump &pump, StackLog &log);

    // Any bridge frame, as the operator's Send Direct Commands window and the bridge status
    // poll write it; a query is asked while its result is negative.
    qint16 SendBridgeCommand(int bridgeCommand, int address, int command);
    // A DALI frame, as the bridge command that fits it, a query with the frame's retry rule.
    qint16 send(const DaliFrame &frame);
    void WriteBridgeFrame(int bridgeCommand, int address, int command);
    qint16 ReadBridgeByte();
    // index 0-3 of the Serial_IO option button; selects port index + 1. Returns whether the
    // port took the selection (logged either way).
    bool SelectSerialPort(int index);

    // The program is ending. The parting frame, if one is set, is written first; then a wait
    // in progress returns at once, a transaction under way stops without touching the port
    // again (shut-down closes it), and every later one returns PortFailure at once without
    // opening the port or logging. Operations that run many transactions test shuttingDown()
    // between their steps and stop.
    void beginShutDown();
    bool shuttingDown() const { return m_shuttingDown; }

    // The program is about to end. When a reply wait ran out and its reply may still come,
    // sits out the rest of the hold-off with the port closed: the late reply then lands on a
    // closed port, whose next opening throws it away, and not in the first wait of the next
    // program that uses this port. Returns at once when no reply is outstanding, when the
    // last transaction failed at the port, or on shut-down.
    void letLateReplyPass();

    // The last transaction was abandoned at the port (the adapter gone, the port held).
    bool lastTransactionFailedAtPort() const { return m_portFailed; }

    // A frame without reply that must still reach the bus should the program end before the
    // operation under way sends it itself: the random address search's TERMINATE, without
    // which the gear stay in the search for fifteen minutes. beginShutDown() writes it once
    // and at once: no hold-off, no events let through, no reply read, a failure not
    // reported, so the program still ends promptly. nullopt for none.
    void setPartingFrame(std::optional<DaliFrame> frame) { m_partingFrame = frame; }

    SerialPortObject &port() { return m_port; }
    // For operations that wait between transactions (the random address search).
    Clock &clock() { return m_clock; }
    EventPump &pump() { return m_pump; }
    // Observers are told in the order they were added. The link does not own them; one that
    // goes away first removes itself.
    void addObserver(BridgeObserver *observer);
    void removeObserver(BridgeObserver *observer);

private:
    qint16 transaction(int bridgeCommand, int address, int command, QueryRetries retries,
                       int deviceType = NoDeviceType);
    qint16 query(int address, int command, QueryRetries retries, int deviceType);
    // ENABLE DEVICE TYPE for the frame that follows, when it needs one.
    void enableDeviceType(int deviceType);
    // After a reply wait that ran out, holds the next frame back until LateReplyHoldOff has
    // passed since the frame that went unanswered.
    void holdBackAfterTimeout();
    // The three bytes with their pauses, and the observer told.
    void writeFrameBytes(int bridgeCommand, int address, int command);
    void writePartingFrame(const DaliFrame &frame);
    template <typename Call> void tellObservers(Call &&call);
    // LateReplyHoldOff, and the network's round trip on top where the port has one.
    std::chrono::milliseconds lateReplyHoldOff() const;
    // Events let through until done() holds or the span has passed; whether done() held.
    template <typename Done> bool waitFor(std::chrono::milliseconds span, Done &&done);

    SerialPortObject &m_port;
    Clock &m_clock;
    EventPump &m_pump;
    StackLog &m_log;
    std::vector<BridgeObserver *> m_observers;
    bool m_shuttingDown = false;
    std::optional<DaliFrame> m_partingFrame;
    QTime m_lastFrameAt;              // when the last frame's third byte went out
    bool m_lateReplyPossible = false; // a reply wait has run out since that frame
    bool m_portFailed = false;        // the last transaction ended in a port failure
};

// The bridge's status request: its status byte, ReplyNone from a bridge that does not answer,
// or PortFailure. Every status question of the program (the poll, the jobs' silent-bridge
// rule, lumenorctl status, the gateway) is asked here.
qint16 requestBridgeStatus(BridgeLink &bridge);

// What the bridge's status request tells an operation whose query came back invalid every
// time: a garbled answer (several ballasts at once, a noisy bus) and a line on which no marker
// byte came at all look the same until the bridge itself is asked. Asked once; a bridge that
// does not answer that either is silent, and going on would cost every later query its full
// retries and hold-offs.
enum class BridgeCheck
{
    Answers,
    Silent,
    PortFailure,
};
BridgeCheck checkBridgeAnswers(BridgeLink &bridge);

} // namespace lumenor
