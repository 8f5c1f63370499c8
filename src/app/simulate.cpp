#include "simulate.h"

#include "bridge/portmap.h"
#include "sim/simulator.h"

#include <QCommandLineParser>
#include <cstdio>
#include <memory>

namespace lumenor {

bool startSimulatorIfRequested(const QCommandLineParser &parser, PortMap &portMap)
{
    if (!parser.isSet(QString::fromLatin1(SimulateOption)))
        return true;

    // The simulated bridge is a device: it serves its pseudo-terminal from a thread of its
    // own for the whole run, and the program reaches it through the serial port like any
    // other bridge. It is never destroyed, so it outlives every window that talks to it,
    // down to the serial port object's destructor as main() returns.
    static auto *simulator = new sim::Simulator(sim::Installation::defaultInstallation());
    QString error;
    if (!simulator->start(&error)) {
        std::fprintf(stderr, "Lumenor: the simulated bridge could not be started: %s\n",
                     qPrintable(error));
        return false;
    }
    portMap.setOverride(1, simulator->slavePath());
    std::fprintf(stderr, "Lumenor: simulated bridge on %s (I/O Port 1)\n",
                 qPrintable(simulator->slavePath()));
    return true;
}

} // namespace lumenor
