#pragma once
// Telnet with the COM-PORT-OPTION of RFC 2217, as the program speaks it to a serial server: no
// sockets, no time, only bytes, so every rule is tested on its own.
//
// Out: the bridge's bytes with 0xFF (IAC) doubled; the options asked for at the start (binary
// both ways, COM-PORT-OPTION, no go-ahead); the line and the modem lines as COM-PORT-OPTION
// subnegotiations. In: the server's bytes split into data (IAC IAC back to one 0xFF), the
// answers owed to its option requests (each option answered once, so two ends never loop) and
// the server's answers to the COM-PORT-OPTION commands, counted.

#include "serialport.h"

#include <QByteArray>
#include <array>

namespace lumenor::telnet {

inline constexpr quint8 Iac = 255, Dont = 254, Do = 253, Wont = 252, Will = 251, Sb = 250, Se = 240;
inline constexpr quint8 OptBinary = 0, OptSuppressGoAhead = 3, OptComPort = 44;
// COM-PORT-OPTION commands, client to server; the server answers each with 100 more.
inline constexpr quint8 SetBaudRate = 1, SetDataSize = 2, SetParity = 3, SetStopSize = 4,
                        SetControl = 5;
inline constexpr quint8 ServerOffset = 100;
inline constexpr quint8 NotifyLineState = 106, NotifyModemState = 107;
inline constexpr quint8 ControlNoFlowControl = 1, ControlDtrOn = 8, ControlDtrOff = 9,
                        ControlRtsOn = 11, ControlRtsOff = 12;

// 0xFF doubled, as data must be inside telnet.
QByteArray escape(const QByteArray &data);
// One COM-PORT-OPTION command with its value (escaped).
QByteArray comPortCommand(quint8 command, const QByteArray &value);
// Baud rate, data size, parity, stop size and no flow control: five commands.
QByteArray lineCommands(const LineSettings &line);
inline constexpr int LineCommandCount = 5;
QByteArray dtrCommand(bool on);
QByteArray rtsCommand(bool on);

class Session
{
public:
    // What the client asks for first.
    QByteArray start();

    struct Received
    {
        QByteArray data;  // the bridge's bytes
        QByteArray reply; // owed to the server now
        int comPortAnswers = 0;
    };
    // Any piece of the server's stream; a sequence cut between two pieces goes on in the next.
    Received receive(const QByteArray &bytes);

    // What the server has agreed to.
    bool serverWillComPort() const { return m_local[OptComPort] == State::Yes; }

private:
    enum class State : quint8
    {
        No,
        Asked, // we asked; the other end's yes needs no answer
        Yes,
    };
    void onOption(quint8 verb, quint8 option, QByteArray &reply);
    void onSubnegotiation(Received &out);

    enum class In : quint8
    {
        Data,
        Iac,
        Verb, // after IAC WILL/WONT/DO/DONT, the option
        Sub,
        SubIac,
    };
    In m_in = In::Data;
    quint8 m_verb = 0;
    QByteArray m_sub;
    // Per option: what we do (local) and what the server does (remote).
    std::array<State, 256> m_local{};
    std::array<State, 256> m_remote{};
};

} // namespace lumenor::telnet
