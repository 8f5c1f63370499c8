// How long the energy of 64 ballasts with memory bank 202 takes against the simulated bridge at
// real bus timing, beside its floor: every frame's 40 ms of pauses plus the bus time of every
// question and its answer, over the frames the read must send: per ballast its presence
// question, DTR1, the bank's last location, the latch, one read per location, the unlatch and
// the read that takes writing off the gear.
// Prints "name<TAB>value<TAB>unit[<TAB>floor<TAB>ratio]" lines.
//   bench_energy [RUNS]

#include "dali/energybanks.h"
#include "sim/simulator.h"
#include "simlink.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace lumenor;
using Steady = std::chrono::steady_clock;

namespace {
double ms(std::chrono::microseconds us)
{
    return double(us.count()) / 1000.0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 1;

    sim::Installation inst;
    for (int a = 0; a < 64; ++a) {
        sim::GearConfig g;
        g.shortAddress = a;
        g.deviceType = 6;
        g.energy = true;
        g.energyWh = quint64(1000 + a);
        inst.gear << g;
    }
    sim::Simulator simulator(inst);
    QString error;
    if (!simulator.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }
    SimulatedLink link(simulator.slavePath());
    BusSession session(link.bridge);

    // The floor as the other benchmarks take it: 40 ms of pauses for every frame the PC writes,
    // and for every question the bus time of its forward frame and its answer (or the whole
    // answer window when nobody answers); a command's bus time lies within its pauses.
    const double pauses = 40.0;
    const double answerMean = (ms(sim::AnswerDelayMin) + ms(sim::AnswerDelayMax)) / 2.0;
    std::vector<double> wall;
    int frames = 0;
    double floor = 0;
    for (int i = 0; i < runs; ++i) {
        simulator.clearRecords();
        const auto t0 = Steady::now();
        const dali::EnergyRun run = dali::readBusEnergy(session, std::nullopt);
        wall.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
        if (run.end.how != RunEnd::How::Done || run.ballasts.size() != 64)
            return 2;
        for (const dali::EnergyReading &r : run.ballasts)
            if (!r.kilowattHours || !r.problems.isEmpty())
                return 3;
        frames = 0;
        floor = 0;
        for (const sim::FrameRecord &f : simulator.frames()) {
            frames += f.complete ? 1 : 0;
            floor += f.complete ? pauses : 0.0;
        }
        for (const sim::BusRecord &r : simulator.bus()) {
            if (r.meaning.endsWith(QLatin1String(" -> no answer")))
                floor += ms(sim::ForwardFrameDuration) + ms(sim::AnswerDelayMax);
            else if (r.meaning.contains(QLatin1String(" -> ")))
                floor +=
                    ms(sim::ForwardFrameDuration) + answerMean + ms(sim::BackwardFrameDuration);
        }
    }
    std::sort(wall.begin(), wall.end());
    const double med = wall[wall.size() / 2];
    std::printf("energy_64_ballasts\t%.0f\tms\t%.0f\t%.3f\n", med, floor, med / floor);
    std::printf("energy_64_ballasts_frames\t%d\tframes\n", frames);
    simulator.stop();
    return 0;
}
