/*
 * Builds outgoing telnet byte sequences and takes the incoming stream apart one byte at a time.
 * The free functions keep no state: the line, DTR and RTS commands all pass through
 * comPortCommand, which frames and escapes them. A Session keeps its option states and parser
 * position between calls. Its receive() hands completed sequences to onOption and
 * onSubnegotiation, which add to the same result as the plain data. Call start() before the first
 * receive(), or the server's agreement is taken for a new request and answered.
 */
#include "telnet.h"

namespace lumenor::telnet {

QByteArray escape(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size());
    for (const char c : data) {
        out.append(c);
        if (quint8(c) == Iac)
            out.append(c);
    }
    return out;
}

QByteArray comPortCommand(quint8 command, const QByteArray &value)
{
    QByteArray out;
    out.append(char(Iac)).append(char(Sb)).append(char(OptComPort)).append(char(command));
    // A value byte of 255 left single would read as the start of a telnet command: baud 65280 has
    // the bytes 0, 0, 255, 0 and goes out as 0, 0, 255, 255, 0.
    out.append(escape(value));
    out.append(char(Iac)).append(char(Se));
    return out;
}

QByteArray lineCommands(const LineSettings &line)
{
    const quint32 baud = quint32(line.baud);
    QByteArray baudBytes;
    // Highest byte first: 2400 is 0x0960 and becomes 0, 0, 9, 0x60.
    for (const int shift : {24, 16, 8, 0})
        baudBytes.append(char((baud >> shift) & 0xFF));
    const char parity = [&line] {
        switch (line.parity) {
        case 'O':
            return 2;
        case 'E':
            return 3;
        case 'M':
            return 4;
        case 'S':
            return 5;
        default:
            return 1;
        }
    }();
    return comPortCommand(SetBaudRate, baudBytes) +
           comPortCommand(SetDataSize, QByteArray(1, char(line.dataBits))) +
           comPortCommand(SetParity, QByteArray(1, parity)) +
           comPortCommand(SetStopSize, QByteArray(1, char(line.stopBits == 2 ? 2 : 1))) +
           comPortCommand(SetControl, QByteArray(1, char(ControlNoFlowControl)));
}

QByteArray dtrCommand(bool on)
{
    return comPortCommand(SetControl, QByteArray(1, char(on ? ControlDtrOn : ControlDtrOff)));
}

QByteArray rtsCommand(bool on)
{
    return comPortCommand(SetControl, QByteArray(1, char(on ? ControlRtsOn : ControlRtsOff)));
}

QByteArray Session::start()
{
    QByteArray out;
    const auto ask = [&out](quint8 verb, quint8 option) {
        out.append(char(Iac)).append(char(verb)).append(char(option));
    };
    ask(Will, OptBinary);
    ask(Do, OptBinary);
    ask(Will, OptComPort);
    ask(Do, OptSuppressGoAhead);
    // Asked marks these requests as pending, so that onOption takes the server's agreement as an
    // answer and sends nothing back.
    m_local[OptBinary] = m_remote[OptBinary] = m_local[OptComPort] = m_remote[OptSuppressGoAhead] =
        State::Asked;
    return out;
}

void Session::onOption(quint8 verb, quint8 option, QByteArray &reply)
{
    const auto answer = [&reply, option](quint8 v) {
        reply.append(char(Iac)).append(char(v)).append(char(option));
    };
    const bool weDo = option == OptBinary || option == OptComPort || option == OptSuppressGoAhead;
    // The COM port option runs one way: we may do it, but a server offering it is told DONT.
    const bool theyMay = option == OptBinary || option == OptSuppressGoAhead;
    switch (verb) {
    case Do: // asks us to do it
        if (!weDo) {
            // Refused once; a peer that asks again is refused again, never with a loop.
            answer(Wont);
        } else if (m_local[option] != State::Yes) {
            // From Asked, this DO is the reply to our own WILL, so only the state changes; from No
            // it is the server's request and gets a WILL.
            if (m_local[option] == State::No)
                answer(Will);
            m_local[option] = State::Yes;
        }
        break;
    case Dont:
        // A refusal of something merely Asked needs no answer; only ending an option already at
        // Yes is confirmed.
        if (m_local[option] != State::No) {
            if (m_local[option] == State::Yes)
                answer(Wont);
            m_local[option] = State::No;
        }
        break;
    case Will: // offers to do it
        if (!theyMay) {
            answer(Dont);
        } else if (m_remote[option] != State::Yes) {
            if (m_remote[option] == State::No)
                answer(Do);
            m_remote[option] = State::Yes;
        }
        break;
    case Wont:
        if (m_remote[option] != State::No) {
            if (m_remote[option] == State::Yes)
                answer(Dont);
            m_remote[option] = State::No;
        }
        break;
    default:
        break;
    }
}

void Session::onSubnegotiation(Received &out)
{
    if (m_sub.size() < 2 || quint8(m_sub[0]) != OptComPort)
        return;
    // The answer to SetBaudRate (1) arrives as 101 and is counted; 100 itself is not.
    const quint8 command = quint8(m_sub[1]);
    // The server's notices of its line and modem state are no answers to anything asked.
    if (command > ServerOffset && command != NotifyLineState && command != NotifyModemState)
        ++out.comPortAnswers;
}

Session::Received Session::receive(const QByteArray &bytes)
{
    Received out;
    for (const char c : bytes) {
        const quint8 b = quint8(c);
        // The state outlives the call: a piece ending in 255 followed by one starting with 255
        // yields a single 255 of data.
        switch (m_in) {
        case In::Data:
            if (b == Iac)
                m_in = In::Iac;
            else
                out.data.append(c);
            break;
        case In::Iac:
            if (b == Iac) {
                out.data.append(c);
                m_in = In::Data;
            } else if (b == Will || b == Wont || b == Do || b == Dont) {
                m_verb = b;
                m_in = In::Verb;
            } else if (b == Sb) {
                // The last subnegotiation's bytes are still here; kept, they would be read as the
                // option and command of this one.
                m_sub.clear();
                m_in = In::Sub;
            } else {
                m_in = In::Data; // NOP, go-ahead, data mark...: nothing for the bridge
            }
            break;
        case In::Verb:
            onOption(m_verb, b, out.reply);
            m_in = In::Data;
            break;
        case In::Sub:
            if (b == Iac)
                m_in = In::SubIac;
            else
                m_sub.append(c);
            break;
        case In::SubIac:
            if (b == Se) {
                onSubnegotiation(out);
                m_in = In::Data;
            } else {
                // IAC IAC is a 0xFF of the value; anything else there is taken as one too.
                m_sub.append(c);
                m_in = In::Sub;
            }
            break;
        }
    }
    return out;
}

} // namespace lumenor::telnet
