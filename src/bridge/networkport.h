#pragma once
// Port names of a bridge behind a serial server on the network:
//
//   tcp://HOST:PORT       raw TCP: the server passes the bytes; the line (2400 8N1) is set in
//                         the server's own configuration
//   rfc2217://HOST:PORT   telnet with RFC 2217: the program sets the line, DTR and RTS on the
//                         server's port as it does on a local one
//
// HOST is a name, an IPv4 address or an IPv6 address in brackets. "?allowance=MS" after the
// port bounds how much longer than on a local line the reply wait may grow for the network's
// round trip (0-5000 ms; NetworkAllowanceDefault when not given).

#include <QString>
#include <chrono>
#include <optional>

namespace lumenor {

// Enough for a wired LAN or a good Wi-Fi; a slow link needs more, given in the port name.
inline constexpr std::chrono::milliseconds NetworkAllowanceDefault{250};
inline constexpr std::chrono::milliseconds NetworkAllowanceMost{5000};

struct NetworkPortName
{
    enum class Protocol
    {
        RawTcp,
        Rfc2217,
    };
    Protocol protocol = Protocol::RawTcp;
    QString host;
    quint16 port = 0;
    std::chrono::milliseconds allowance = NetworkAllowanceDefault;
};

// Whether the name is meant as a network port (its scheme), well formed or not.
bool isNetworkPortName(const QString &name);
// The parts of a network port name; nullopt with *error set when it is not a good one.
std::optional<NetworkPortName> parseNetworkPortName(const QString &name, QString *error);

} // namespace lumenor
