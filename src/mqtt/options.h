#pragma once
// The command line of lumenor-mqtt, read without touching anything: a bad word gives one line
// naming it (exit 2, nothing sent).

#include "gatewaycore.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <variant>

namespace lumenor::mqtt {

// The gateway's own settings with their defaults (--bus, or the device's file name, "sim" with
// --simulate; --prefix, --discovery or --no-discovery, --poll, --scan), and the program's.
struct Options : GatewaySettings
{
    QString device;        // --port; empty with --simulate or when not given
    bool simulate = false; // --simulate
    QString brokerHost = QStringLiteral("localhost");
    int brokerPort = 1883;
    QString username;
    QString passwordFile;
    QString cafile;
    QString certfile; // --cert, with --key and --cafile
    QString keyfile;
    bool trace = false;
    bool help = false;
    bool version = false;
};

// No word of the command line may be longer (a file name is at most 4095 bytes on Linux).
inline constexpr qsizetype MaxArgumentLength = 4096;
// A bus name is part of every topic, id and the client id.
inline constexpr qsizetype MaxBusNameLength = 100;

// Options, or the line that says what is wrong. `defaultDevice` stands for the device when
// neither --port nor --simulate is given (the first serial port of the system).
std::variant<Options, QString> parseOptions(const QStringList &arguments,
                                            const QString &defaultDevice);

QString usageText();

} // namespace lumenor::mqtt
