// lumenorctl: the command line tool. The same bridge link and DALI logic as the window, on
// QCoreApplication: no window system, no display. This is the process around the run: the real
// serial port, clock and event pump, the streams, the simulated bridge and Ctrl+C.

#include "arguments.h"
#include "bridge/portmap.h"
#include "bridge/qtserialport.h"
#include "core/qtplatform.h"
#include "core/systemclock.h"
#include "core/version.h"
#include "program.h"

#ifdef LUMENOR_WITH_SIMULATOR
#include "sim/simulator.h"
#endif

#include <QCoreApplication>
#include <QLoggingCategory>
#include <csignal>
#include <cstdio>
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

    // A port failure is reported once, by the run, not also as a warning of the link.
    QLoggingCategory::setFilterRules(QStringLiteral("lumenor.port.warning=false"));
    std::optional<QtSerialPortObject> port;
    SystemClock clock;
    QtEventPump pump;

    ctl::Outside outside;
    outside.port = [&port](const QString &device) -> SerialPortObject & {
        PortMap ports = PortMap::fromDevices({});
        ports.setOverride(1, device);
        port.emplace(ports);
        return *port;
    };
    outside.clock = &clock;
    outside.pump = &pump;
    outside.out = [](const QString &text) { write(stdout, text); };
    outside.err = [](const QString &text) { write(stderr, text); };
    outside.errIsTerminal = ::isatty(STDERR_FILENO);
    outside.defaultDevice = [] { return PortMap::fromSystem().device(1); };
    outside.simulator = startSimulator;
    outside.watchStop = [] { std::signal(SIGINT, onInterrupt); };
    outside.stopRequested = [] { return interrupted != 0; };
    return ctl::runProgram(app.arguments().mid(1), outside);
}
