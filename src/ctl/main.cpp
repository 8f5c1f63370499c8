// lumenorctl: the command line tool. The same bridge link and DALI logic as the window, on
// QCoreApplication: no window system, no display. This is the process around the run: the real
// port (a channel from the port factory, held for the whole command), clock and event pump, the
// streams, the simulated bridge and the stop signals.

#include "arguments.h"
#include "bridge/portobject.h"
#include "core/qtplatform.h"
#include "core/stopsignals.h"
#include "core/systemclock.h"
#include "core/version.h"
#include "program.h"

#ifdef LUMENOR_WITH_SIMULATOR
#include "sim/simulator.h"
#endif

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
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

// The PDF report is drawn with Qt's painter, whose fonts need a QGuiApplication; lumenorctl
// has no window, so it runs one on the offscreen platform for that command only, and needs no
// display.
bool drawsReport(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "emergency-report") == 0)
            return true;
    return false;
}

std::unique_ptr<QCoreApplication> makeApplication(int &argc, char *argv[])
{
    if (!drawsReport(argc, argv))
        return std::make_unique<QCoreApplication>(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace

int main(int argc, char *argv[])
{
    const std::unique_ptr<QCoreApplication> application = makeApplication(argc, argv);
    QCoreApplication &app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("lumenorctl"));
    QCoreApplication::setApplicationVersion(versionText());

    // A port failure is reported once, by the run, not also as a warning of the link.
    QLoggingCategory::setFilterRules(QStringLiteral("lumenor.port.warning=false"));
    SystemClock clock;
    QtEventPump pump;
    std::optional<PortObject> port;

    ctl::Outside outside;
    outside.port = [&port, &pump](const QString &device) -> SerialPortObject & {
        port.emplace(PortMap::withPortOne(device), ChannelOptions{ChannelHold::ForTheRun, &pump});
        return *port;
    };
    outside.releasePort = [&port] {
        if (port)
            port->release();
    };
    outside.clock = &clock;
    outside.pump = &pump;
    outside.out = [](const QString &text) { write(stdout, text); };
    outside.err = [](const QString &text) { write(stderr, text); };
    outside.errIsTerminal = ::isatty(STDERR_FILENO);
    outside.defaultDevice = [] { return PortMap::fromSystem().device(1); };
    outside.simulator = startSimulator;
    // Ctrl+C, kill, timeout, a closed terminal: the first of them stops a command of many
    // frames between two of them, and it says how far it got; a search still ends with
    // TERMINATE. A second one ends the program at once, a search's TERMINATE written first.
    std::optional<StopSignals> stopSignals;
    outside.watchStop = [&stopSignals](const std::function<void()> &again) {
        stopSignals.emplace();
        stopSignals->setPartingAction(again);
    };
    outside.stopRequested = [] { return StopSignals::received(); };
    return ctl::runProgram(app.arguments().mid(1), outside);
}
