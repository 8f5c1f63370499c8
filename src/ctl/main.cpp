// lumenorctl: the command line tool. The same bridge link and DALI logic as the window, on
// QCoreApplication: no window system, no display.

#include "arguments.h"
#include "bridge/portmap.h"
#include "bridge/qtserialport.h"
#include "core/qtplatform.h"
#include "core/systemclock.h"
#include "runner.h"
#include "scheduler/version.h"

#ifdef LUMENOR_WITH_SIMULATOR
#include "sim/simulator.h"
#endif

#include <QCoreApplication>
#include <QLoggingCategory>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace lumenor;

namespace {

void write(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// The built-in installation of `lumenor --simulate`, served from a thread of its own until
// the program ends. Sets *status when it cannot be had.
std::optional<QString> startSimulator(int *status)
{
#ifdef LUMENOR_WITH_SIMULATOR
    static auto *simulator = new sim::Simulator(sim::Installation::defaultInstallation());
    QString error;
    if (!simulator->start(&error)) {
        write(stderr, QStringLiteral("lumenorctl: the simulated bridge could not be started: %1\n")
                          .arg(error));
        *status = ctl::ExitFailed;
        return std::nullopt;
    }
    return simulator->slavePath();
#else
    write(stderr, QStringLiteral("lumenorctl: --simulate: this build has no simulated bridge\n"));
    *status = ctl::ExitUsage;
    return std::nullopt;
#endif
}

volatile std::sig_atomic_t interrupted = 0;

// The first Ctrl+C asks the run to stop between two frames, so the gear are told TERMINATE;
// a second one ends the program at once.
extern "C" void onInterrupt(int)
{
    interrupted = 1;
    std::signal(SIGINT, SIG_DFL);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumenorctl"));
    QCoreApplication::setApplicationVersion(versionText());

    const ctl::Parsed parsed = ctl::parseArguments(app.arguments().mid(1));
    if (!parsed.invocation) {
        write(stderr, QStringLiteral("lumenorctl: %1\n").arg(parsed.error));
        return ctl::ExitUsage;
    }
    const ctl::Invocation &inv = *parsed.invocation;
    if (inv.help) {
        write(stdout, ctl::usageText());
        return ctl::ExitDone;
    }
    if (inv.version) {
        write(stdout, QStringLiteral("lumenorctl %1\n").arg(versionText()));
        return ctl::ExitDone;
    }

    QString device = inv.device;
    if (inv.simulate) {
        int status = ctl::ExitFailed;
        const std::optional<QString> path = startSimulator(&status);
        if (!path)
            return status;
        device = *path;
    } else if (device.isEmpty()) {
        device = PortMap::fromSystem().device(1);
    }
    PortMap ports = PortMap::fromDevices({});
    ports.setOverride(1, device);

    // A port failure is reported once, by execute(), not also as a warning of the link.
    QLoggingCategory::setFilterRules(QStringLiteral("lumenor.port.warning=false"));
    QtSerialPortObject port(ports);
    SystemClock clock;
    QtEventPump pump;
    ctl::QuietLog log;
    ctl::NoPanel panel;
    ctl::NoTimer timer;
    BridgeLink bridge(port, clock, pump, log, panel, timer);

    ctl::TracePrinter trace([](const QString &line) { write(stderr, line + QLatin1Char('\n')); });
    if (inv.trace)
        bridge.setObserver(&trace);

    ctl::Console console;
    console.out = [](const QString &text) { write(stdout, text); };
    console.err = [](const QString &text) { write(stderr, text); };
    // The progress line would garble a trace or a log file; it is for a person watching.
    if (::isatty(STDERR_FILENO) && !inv.trace) {
        console.progress = [](const QString &text) {
            write(stderr, QStringLiteral("\r%1\r%2").arg(QString(60, QLatin1Char(' ')), text));
            if (text.isEmpty())
                write(stderr, QStringLiteral("\r"));
        };
    }
    const ctl::Command::Kind kind = inv.command.kind;
    if (kind == ctl::Command::Kind::Commission || kind == ctl::Command::Kind::Readdress) {
        std::signal(SIGINT, onInterrupt);
        console.stopRequested = [] { return interrupted != 0; };
    }
    return ctl::execute(inv.command, bridge, log, device, console);
}
