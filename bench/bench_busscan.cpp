// How long a scan of the 64 short addresses takes against the simulated bridge at real bus
// timing, beside its floor: every frame's 40 ms of pauses plus the time the bus needs for the
// forward frame and the answer (or the end of the answer window when nobody answers), for the
// 64 presence queries and the detail queries of the ballasts found; then the same scan by
// the lumenorctl program, start and end of the process included.
// Prints "name<TAB>value<TAB>unit[<TAB>floor<TAB>ratio]" lines.
//   bench_busscan [RUNS [LUMENORCTL]]

#include "dali/busscan.h"
#include "sim/simulator.h"
#include "simlink.h"

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace lumenor;
using Steady = std::chrono::steady_clock;

namespace {
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double ms(std::chrono::microseconds us)
{
    return double(us.count()) / 1000.0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    // Four ballasts at 0, 5, 17 and 63.
    sim::Installation inst;
    for (int a : {0, 5, 17, 63}) {
        sim::GearConfig g;
        g.shortAddress = a;
        inst.gear << g;
    }
    sim::Simulator simulator(inst);
    QString error;
    if (!simulator.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }

    SimulatedLink link(simulator.slavePath());
    BridgeLink &bridge = link.bridge;
    BusSession session(bridge);
    BusScan scan(session);

    std::vector<double> wall;
    int found = 0;
    int frames = 0;
    for (int i = 0; i < runs; ++i) {
        simulator.clearRecords();
        const auto t0 = Steady::now();
        const ScanResult result = scan.run();
        wall.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
        if (!result.clean() || result.ballasts.size() != 4)
            return 2;
        found = int(result.ballasts.size());
        frames = int(simulator.frames().size());
    }

    // The bus: a forward frame, then either the whole answer window with nobody answering, or
    // the mean answer delay and the backward frame.
    const double pauses = 40.0;
    const double absentReply = ms(sim::ForwardFrameDuration) + ms(sim::AnswerDelayMax);
    const double answerReply = ms(sim::ForwardFrameDuration) +
                               (ms(sim::AnswerDelayMin) + ms(sim::AnswerDelayMax)) / 2.0 +
                               ms(sim::BackwardFrameDuration);
    const auto floorOf = [&](int frames) {
        const int answered = frames - (64 - found); // presence YES and every detail query
        return (64 - found) * (pauses + absentReply) + answered * (pauses + answerReply);
    };
    const double floor = floorOf(frames);
    const double med = median(wall);

    // What the transaction itself costs beyond its pauses (opening and closing the port for
    // every frame), on the same line: a bridge command that the bridge takes without a reply
    // and without touching the bus.
    std::vector<double> bare;
    for (int i = 0; i < 30; ++i) {
        const auto t0 = Steady::now();
        bridge.SendBridgeCommand(0, 0, 0);
        bare.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
    }
    const double overhead = median(bare) - pauses;
    std::printf("scan_64_addresses_median\t%.0f\tms\t%.0f\t%.3f\n", med, floor, med / floor);
    std::printf("scan_64_addresses_frames\t%d\tframes\n", frames);
    std::printf("scan_per_absent_address\t%.1f\tms floor\n", pauses + absentReply);
    std::printf("transaction_port_overhead\t%.1f\tms\n", overhead);
    std::printf("scan_ratio_with_port_overhead\t%.3f\tx floor\n",
                med / (floor + frames * overhead));

    if (argc > 2) {
        std::vector<double> ctl;
        int ctlFrames = 0;
        for (int i = 0; i < runs; ++i) {
            simulator.clearRecords();
            QProcess process;
            const auto t0 = Steady::now();
            process.start(
                QString::fromLocal8Bit(argv[2]),
                {QStringLiteral("--port"), simulator.slavePath(), QStringLiteral("scan")});
            if (!process.waitForFinished(120000) || process.exitCode() != 0) {
                std::fprintf(stderr, "lumenorctl scan: %s\n",
                             process.readAllStandardError().constData());
                return 3;
            }
            ctl.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
            ctlFrames = int(simulator.frames().size());
        }
        std::printf("lumenorctl_scan_64_addresses\t%.0f\tms\t%.0f\t%.3f\n", median(ctl),
                    floorOf(ctlFrames), median(ctl) / floorOf(ctlFrames));
    }
    simulator.stop();
    return 0;
}
