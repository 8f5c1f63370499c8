#pragma once
// --simulate: an in-process simulated bridge for trying the program without hardware.

class QCommandLineParser;

namespace lumenor {

class PortMap;

// The name of the command-line option main() declares for it.
inline constexpr char SimulateOption[] = "simulate";

// When --simulate is given, starts the simulated bridge and maps I/O Port 1 to it; the
// simulator then runs until the program ends. Returns false when the simulation was asked
// for but could not be started (the reason is printed); true otherwise.
bool startSimulatorIfRequested(const QCommandLineParser &parser, PortMap &portMap);

} // namespace lumenor
