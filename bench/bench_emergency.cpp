// How long `lumenorctl emergency` takes to read 64 emergency units against the simulated bridge
// at real bus timing, beside its floor: 40 ms of pauses for every frame the PC writes, and for
// every query the bus time of its forward frame and its answer (or the whole answer window when
// nobody answers): the device type at each address, then each unit's mode, status, failures,
// battery, last duration test, rated duration, lamp emergency time and test timing, each with
// the ENABLE DEVICE TYPE 1 before it.
// Prints "name<TAB>value<TAB>unit[<TAB>floor<TAB>ratio]" lines.
//   bench_emergency [RUNS]

#include "emergency/emergencybus.h"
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

double recordedFloor(const sim::Simulator &simulator, double pauses, double answerMean)
{
    double floor = 0;
    for (const sim::FrameRecord &f : simulator.frames())
        floor += f.complete ? pauses : 0.0;
    for (const sim::BusRecord &r : simulator.bus()) {
        if (r.meaning.endsWith(QLatin1String(" -> no answer")))
            floor += ms(sim::ForwardFrameDuration) + ms(sim::AnswerDelayMax);
        else if (r.meaning.contains(QLatin1String(" -> ")))
            floor += ms(sim::ForwardFrameDuration) + answerMean + ms(sim::BackwardFrameDuration);
    }
    return floor;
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
        g.deviceType = sim::EmergencyLightingDeviceType;
        inst.gear << g;
    }
    sim::Simulator simulator(inst);
    QString error;
    if (!simulator.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }
    SimulatedLink link(simulator.slavePath());

    const double pauses = 40.0;
    const double answerMean = (ms(sim::AnswerDelayMin) + ms(sim::AnswerDelayMax)) / 2.0;
    std::vector<double> ratios;
    double wallMs = 0, floorMs = 0;
    int frames = 0;
    for (int i = 0; i < runs; ++i) {
        simulator.clearRecords();
        BusSession session(link.bridge);
        QVector<emergency::UnitStatus> units;
        const auto t0 = Steady::now();
        session.run([&] {
            for (int a : emergency::findUnits(session))
                units << emergency::readStatus(session, a);
        });
        wallMs = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
        if (units.size() != 64 ||
            !std::all_of(units.begin(), units.end(), [](const auto &u) { return u.complete(); }))
            return 2;
        floorMs = recordedFloor(simulator, pauses, answerMean);
        frames = int(simulator.frames().size());
        ratios.push_back(wallMs / floorMs);
    }
    std::printf("emergency_64_units\t%.0f\tms\t%.0f\t%.3f\n", wallMs, floorMs, wallMs / floorMs);
    std::printf("emergency_64_units_frames\t%d\tframes\n", frames);
    return 0;
}
