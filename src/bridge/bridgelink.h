#pragma once
// The bridge transaction: the one way the program talks to the bridge.
//
//   open port -> Lt_IO green -> let events through once -> write the 3-byte frame with its
//   pauses -> read the reply the bridge command calls for -> close port -> Lt_IO grey
//
// A port failure anywhere abandons the transaction, logs "No devices found on I/O ..." and
// returns PortFailure; nothing is passed on to the caller.

#include "bridgecommands.h"
#include "core/panel.h"
#include "core/platform.h"
#include "serialport.h"

#include <QByteArray>
#include <QTime>
#include <QtGlobal>
#include <chrono>

namespace lumenor {

// Bridge result codes. 0-255 is reply data.
inline constexpr qint16 ReplyNone = -1;        // shown "NR"
inline constexpr qint16 ReplyNotExpected = -2; // shown "NA"
inline constexpr qint16 ReplyInvalid = -3;     // shown "ERR"
inline constexpr qint16 PortFailure = -4;

// The bridge's line: 2400 baud, no parity, 8 data bits, 1 stop bit.
inline constexpr char BridgeLineSettings[] = "2400,N,8,1";
inline constexpr char PortFailureLine[] = "No devices found on I/O ...";


// How often a DALI query is asked before its code is returned.
enum class QueryRetries {
    WhileNegative, // up to QueryAttempts attempts while the result is negative (bridge command 18)
    OnInvalid,     // "no answer" is a clean answer: only an invalid reply is asked again
    Never,         // one attempt: any reply at all, even a garbled one, is returned as it came
};

// What went over the serial line, for the traffic views: each frame as written, and each reply
// as read (the status byte; a query's marker with its data byte; nothing when the wait ran
// out). Called on the GUI thread in the middle of a transaction: an observer only records.
class BridgeObserver
{
public:
    virtual ~BridgeObserver() = default;
    virtual void frameWritten(QTime at, quint8 bridgeCommand, quint8 address, quint8 command) = 0;
    virtual void replyRead(QTime at, const QByteArray &bytes) = 0;
};

class BridgeLink
{
public:
    BridgeLink(SerialPortObject &port, Clock &clock, EventPump &pump, StackLog &log,
               PanelValues &panel, MainTimer &timer);

    qint16 SendBridgeCommand(int bridgeCommand, int address, int command);
    // A DALI query (bridge command 18) with its own retry rule; WhileNegative is exactly
    // SendBridgeCommand(18, ...). For the scan and the random address search, where "no
    // answer" is the common, clean outcome and a collision is an answer.
    qint16 SendQuery(int address, int command, QueryRetries retries);
    void WriteBridgeFrame(int bridgeCommand, int address, int command);
    qint16 ReadBridgeByte();
    // index 0-3 of the Serial_IO option button; selects port index + 1.
    void SelectSerialPort(int index);

    SerialPortObject &port() { return m_port; }
    // nullptr for none. The link does not own it.
    void setObserver(BridgeObserver *observer) { m_observer = observer; }

private:
    qint16 transaction(int bridgeCommand, int address, int command, QueryRetries retries);
    qint16 query(int address, int command, QueryRetries retries);

    SerialPortObject &m_port;
    Clock &m_clock;
    EventPump &m_pump;
    StackLog &m_log;
    PanelValues &m_panel;
    MainTimer &m_timer;
    BridgeObserver *m_observer = nullptr;
};

} // namespace lumenor
