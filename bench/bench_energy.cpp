// How long the energy of 64 ballasts with memory bank 202 takes against the simulated bridge at
// real bus timing, beside its floor: every frame's 40 ms of pauses plus the time the bus needs
// for it (a forward frame and the answer, or a forward frame alone for a command), over the
// frames the read must send: per ballast its presence question, DTR1, the bank's last location,
// the latch, one read per location, the unlatch and the read that takes writing off the gear.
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

    std::vector<double> wall;
    int frames = 0;   // written by the PC
    int onBus = 0;    // forward frames on the bus (a send-twice frame is two)
    int answered = 0; // of them, questions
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
        frames = int(simulator.frames().size());
        const QVector<sim::BusRecord> bus = simulator.bus();
        onBus = int(bus.size());
        answered = 0;
        for (const sim::BusRecord &b : bus)
            answered += b.meaning.contains(QLatin1String(" -> ")) ? 1 : 0;
    }
    std::sort(wall.begin(), wall.end());
    const double med = wall[wall.size() / 2];

    // A question: its pauses, the forward frame, the mean answer delay and the answer. A
    // command: its pauses and the forward frame with the settling time after it; the second
    // copy of a send-twice command (the bridge repeats it) has the bus time alone.
    const double pauses = 40.0;
    const double command = ms(sim::ForwardFrameDuration) + ms(sim::SettlingTime);
    const double answer = ms(sim::ForwardFrameDuration) +
                          (ms(sim::AnswerDelayMin) + ms(sim::AnswerDelayMax)) / 2.0 +
                          ms(sim::BackwardFrameDuration);
    const int repeats = onBus - frames;
    const double floor =
        answered * (pauses + answer) + (frames - answered) * (pauses + command) + repeats * command;
    std::printf("energy_64_ballasts\t%.0f\tms\t%.0f\t%.3f\n", med, floor, med / floor);
    std::printf("energy_64_ballasts_frames\t%d\tframes\n", frames);
    simulator.stop();
    return 0;
}
