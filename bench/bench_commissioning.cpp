// Special-command frames per ballast of a commissioning run: 16 gear without a short address
// on the simulated bridge and bus, over many seeds (each seed gives other random addresses).
// The run goes through the real bridge transaction on the fake clock, so it takes no real
// time; the time it would take on the line is the fake clock's. Prints
// "name<TAB>value<TAB>unit" lines.

#include "dali/commissioning.h"
#include "simulatedbridge.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

using namespace lumenor;
using namespace lumenor::fakes;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seeds = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    constexpr int Ballasts = 16;

    QString text;
    for (int i = 0; i < Ballasts; ++i)
        text += QStringLiteral("unaddressed\n");
    const sim::Installation installation = *sim::Installation::parse(text);

    double frames = 0, busFrames = 0, seconds = 0;
    double worst = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        FakeClock clock;
        FakeSerialPort port{clock};
        FakeEventPump pump{clock, &port};
        FakeLog log;
        BridgeLink bridge{port, clock, pump, log};
        SimulatedBridge sim(port, clock, installation, quint32(seed));
        BusSession session(bridge);
        Commissioning commissioning(session);
        const qint64 start = clock.ms();
        const CommissionReport report = commissioning.commission(CommissionMode::NewGear);
        if (!report.ok() || report.addressed() != Ballasts)
            return 2;
        int special = 0;
        for (const sim::FrameRecord &f : sim.frames)
            special += isSpecialCommandFrame(f);
        int onBus = 0;
        for (const sim::BusRecord &b : sim.bus)
            onBus += b.first >= 0xA1 && b.first <= 0xCB && (b.first & 1);
        frames += special;
        busFrames += onBus;
        worst = std::max(worst, double(special) / Ballasts);
        seconds += (clock.ms() - start) / 1000.0;
    }
    std::printf("commission_16_new_special_frames\t%.1f\tper ballast\n", frames / seeds / Ballasts);
    std::printf("commission_16_new_worst_seed\t%.1f\tper ballast\n", worst);
    std::printf("commission_16_new_bus_frames\t%.1f\tper ballast\n", busFrames / seeds / Ballasts);
    std::printf("commission_16_new_run_with_scan\t%.1f\ts\n", seconds / seeds);
    return 0;
}
