// How long a bridge transaction takes against the simulated bridge on a pseudo-terminal beside
// its 40 ms of fixed pauses, and how much CPU a silent reply wait costs.
// Prints "name<TAB>value<TAB>unit[<TAB>floor<TAB>ratio]" lines.

#include "sim/simulator.h"
#include "simlink.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace lumenor;
using Steady = std::chrono::steady_clock;

namespace {
double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 30;

    // four ballasts at 0-3, as --simulate had them when these figures were first taken
    sim::Simulator simulator(sim::Installation::fourBallasts());
    QString error;
    if (!simulator.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }

    SimulatedLink link(simulator.slavePath());
    BridgeLink &bridge = link.bridge;

    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Steady::now();
        if (bridge.SendBridgeCommand(16, 0xFF, 5) != ReplyNotExpected)
            return 2;
        ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
    }
    const double med = median(ms);
    std::printf("transaction_no_reply_median\t%.2f\tms\t40\t%.3f\t<= 1.05\n", med, med / 40.0);
    std::printf("transaction_overhead_median\t%.2f\tms\n", med - 40.0);
    std::printf("transaction_no_reply_max\t%.2f\tms\n", *std::max_element(ms.begin(), ms.end()));

    // A silent bridge: the status poll waits for the seconds field to move on by 2.
    simulator.setSilent(true);
    std::vector<double> cpu, wall;
    for (int i = 0; i < 3; ++i) {
        const double c0 = cpuSeconds();
        const auto t0 = Steady::now();
        if (bridge.SendBridgeCommand(1, 0, 0) != ReplyNone)
            return 3;
        wall.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
        cpu.push_back((cpuSeconds() - c0) * 1000.0);
    }
    std::printf("silent_wait_wall_median\t%.0f\tms\n", median(wall));
    std::printf("silent_wait_cpu_median\t%.2f\tms\n", median(cpu));
    std::printf("silent_wait_cpu_share\t%.3f\t%% core\t\t\t< 1\n",
                100.0 * median(cpu) / median(wall));
    simulator.stop();
    return 0;
}
