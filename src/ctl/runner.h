#pragma once
// Carries out one lumenorctl command on the bridge link and says what came of it. The link is
// the same one the window uses; here nothing watches its transactions but --trace.

#include "arguments.h"
#include "bridge/bridgelink.h"
#include "core/platform.h"
#include "dali/traffic.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace lumenor::ctl {

class QuietLog;

struct Console
{
    std::function<void(const QString &)> out;
    std::function<void(const QString &)> err;
    // A progress line for the scan, rewritten in place; only where stderr is a terminal.
    std::function<void(const QString &)> progress;
    // Ctrl+C, SIGTERM, SIGHUP: commission and readdress stop before their next frame (backup,
    // restore and verify stop when the bridge link shuts down).
    std::function<bool()> stopRequested;
};

// The lines for a port that does not open (with the reason the log caught) and for a bridge
// that does not answer.
void reportPortFailure(const QuietLog &log, const QString &device, Console &console);
QString bridgeSilentText(const QString &device);

// The device named in messages; the port it stands for is the link's, and log is its log.
int execute(const Command &command, BridgeLink &bridge, const QuietLog &log, const QString &device,
            Console &console);

// --trace: each frame and reply as one decoded line.
class TracePrinter : public BridgeObserver
{
public:
    explicit TracePrinter(std::function<void(const QString &)> sink) : m_sink(std::move(sink)) {}
    void frameWritten(QTime at, quint8 bridgeCommand, quint8 address, quint8 command) override
    {
        m_sink(m_decoder.frameLine(at, bridgeCommand, address, command));
    }
    void replyRead(QTime at, const QByteArray &bytes) override
    {
        m_sink(m_decoder.replyLine(at, bytes));
    }

private:
    std::function<void(const QString &)> m_sink;
    TrafficDecoder m_decoder;
};

// The log of the transaction: only its port failure lines come here, and execute() reports
// the failure itself, with the reason the second line gives.
class QuietLog : public StackLog
{
public:
    void AddToStack(const QString &line) override
    {
        lines << line;
        // "<time>  DEVICE: why": the reason follows the two blanks after the time.
        const qsizetype blanks = line.indexOf(QLatin1String("  "));
        if (line != QLatin1String(PortFailureLine) && blanks >= 0)
            portFailureReason = line.mid(blanks + 2);
    }
    QStringList lines;
    QString portFailureReason;
};

} // namespace lumenor::ctl
