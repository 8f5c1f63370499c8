#pragma once
// Carries out one lumenorctl command on the bridge link and says what came of it. The link is
// the same one the window uses; here it has no window behind it: the panel values go nowhere
// and there is no main loop timer.

#include "arguments.h"
#include "bridge/bridgelink.h"
#include "core/panel.h"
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
    // Ctrl+C: commission and readdress stop before their next frame.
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

// The main loop timer of a program that has none.
class NoTimer : public MainTimer
{
public:
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    bool isEnabled() const override { return m_enabled; }
    bool setInterval(int milliseconds) override { return milliseconds >= 0; }
    int interval() const override { return 0; }

private:
    bool m_enabled = false;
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

// Panel values without a window: the transaction's lamp has nowhere to show.
class NoPanel : public PanelValues
{
public:
    QString addressText() const override { return {}; }
    void setAddressText(const QString &) override {}
    bool broadcastChecked() const override { return false; }
    bool groupChecked() const override { return false; }
    void setGroupBoxEnabled(bool) override {}
    void setAddressFieldEnabled(bool) override {}
    void setAddressLabel(const QString &) override {}
    void setAddressToolTip(const QString &) override {}
    int powerOutput() const override { return 1000; }
    int fadeTime() const override { return 0; }
    void setSlidersEnabled(bool) override {}
    void setLampColour(Lamp, QRgb) override {}
    void setLampCaption(Lamp, const QString &) override {}
    QString updateRateText() const override { return {}; }
    void setUpdateRateText(const QString &) override {}
    QString eventTimerText() const override { return {}; }
    void setEventTimerText(const QString &) override {}
    bool indicatorPolling() const override { return false; }
    bool lightLevelPolling() const override { return false; }
    void setLightLevelPolling(bool) override {}
    QString directBridgeCommandText() const override { return {}; }
    QString directAddressText() const override { return {}; }
    QString directCommandText() const override { return {}; }
    void setDirectBridgeCommandText(const QString &) override {}
    void setDirectAddressText(const QString &) override {}
    void setDirectCommandText(const QString &) override {}
    void setReceivedText(const QString &) override {}
    QString lightLevelRateText() const override { return {}; }
    void setLightLevelRateText(const QString &) override {}
    bool lightLevelRateEditing() const override { return false; }
    void setLightLevelCaption(const QString &) override {}
    void chartChanged() override {}
    QString configFieldText(ConfigWindow, int) const override { return {}; }
    void setConfigFieldText(ConfigWindow, int, const QString &) override {}
    Membership groupMembership(int) const override { return Membership::Unknown; }
    void setGroupMembership(int, Membership) override {}
    void setTransferButtonsEnabled(ConfigWindow, bool) override {}
    void setTransferWarningVisible(ConfigWindow, TransferWarning, bool) override {}
};

} // namespace lumenor::ctl
