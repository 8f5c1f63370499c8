// Soak: many DALI queries through the real serial port object against the noisy simulated
// bridge (stray markers, the data byte in a write of its own, now and then a spell of late
// answers), each result sorted into right (what the gear holds, or "no answer" where the gear
// has none), reported (a failure code) and wrong (any other number). Wrong must stay 0.
//
//   bench_soak [--queries N] [--invalid-markers P] [--marker-gap MS] [--late-every N]
//              [--time-scale F] [--seed N]
//
// Prints "name<TAB>value<TAB>unit" lines; exits 1 when any answer was wrong.

#include "dali/commands.h"
#include "sim/simulator.h"
#include "simlink.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <sys/resource.h>
#include <utility>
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

// Gear with settings that differ from one another, so a reply meant for another question or
// another ballast shows up as a wrong number.
sim::Installation installation()
{
    sim::Installation inst;
    for (int a : {0, 5, 17, 63}) {
        sim::GearConfig g;
        g.shortAddress = a;
        g.deviceType = a % 7;
        g.physicalMin = 10 + a;
        g.groups = quint16(1u << (a % 16)) | quint16(1u << ((a + 5) % 16));
        for (int k = 0; k < 16; ++k)
            g.scenes[std::size_t(k)] = (k * 37 + a * 11) % 254;
        g.scenes[3] = sim::Mask;
        g.initialLevel = a == 17 ? 0 : 100 + a;
        inst.gear << g;
    }
    return inst;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption queriesOpt(QStringLiteral("queries"), QStringLiteral("Queries."),
                                        QStringLiteral("N"), QStringLiteral("10000"));
    const QCommandLineOption invalidOpt(QStringLiteral("invalid-markers"),
                                        QStringLiteral("Stray marker probability."),
                                        QStringLiteral("P"), QStringLiteral("0.3"));
    const QCommandLineOption gapOpt(QStringLiteral("marker-gap"),
                                    QStringLiteral("Data byte this long after its marker."),
                                    QStringLiteral("MS"), QStringLiteral("30"));
    const QCommandLineOption lateOpt(QStringLiteral("late-every"),
                                     QStringLiteral("One query in N gets late answers (0: none)."),
                                     QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption scaleOpt(QStringLiteral("time-scale"),
                                      QStringLiteral("Simulator bus time scale."),
                                      QStringLiteral("F"), QStringLiteral("0"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"), QStringLiteral("Seed."),
                                     QStringLiteral("N"), QStringLiteral("1"));
    parser.addOptions({queriesOpt, invalidOpt, gapOpt, lateOpt, scaleOpt, seedOpt});
    parser.process(app);
    const int queries = parser.value(queriesOpt).toInt();
    const double invalid = parser.value(invalidOpt).toDouble();
    const int gap = parser.value(gapOpt).toInt();
    const int lateEvery = parser.value(lateOpt).toInt();
    const quint32 seed = parser.value(seedOpt).toUInt();

    sim::Options options;
    options.timeScale = parser.value(scaleOpt).toDouble();
    options.seed = seed;
    sim::Simulator simulator(installation(), options);
    QString error;
    if (!simulator.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 2;
    }

    SimulatedLink link(simulator.slavePath());
    BridgeLink &bridge = link.bridge;

    // The questions, and their true answers taken on the clean bus first.
    std::vector<int> commands;
    for (const dali::CommandId c :
         {dali::QueryStatus, dali::QueryControlGear, dali::QueryLampPowerOn, dali::QueryActualLevel,
          dali::QueryMaxLevel, dali::QueryMinLevel, dali::QueryPowerOnLevel, dali::QueryDeviceType,
          dali::QueryPhysicalMinimumLevel, dali::QueryGroups0To7, dali::QueryGroups8To15,
          dali::QuerySceneLevel0 + 2, dali::QuerySceneLevel0 + 3, dali::QuerySceneLevel0 + 9})
        commands.push_back(c.number);
    std::vector<std::pair<int, int>> questions; // address byte, command
    for (int a : {0, 5, 17, 63, 30})
        for (int c : commands)
            questions.emplace_back(2 * a + 1, c);
    std::map<std::pair<int, int>, qint16> truth;
    for (const auto &q : questions) {
        const qint16 r = bridge.SendBridgeCommand(bridgecommand::Query, q.first, q.second);
        if (r < ReplyNone) {
            std::fprintf(stderr, "clean bus gave %d for %d/%d\n", r, q.first, q.second);
            return 2;
        }
        truth[q] = r;
    }

    simulator.clearRecords();
    simulator.setInvalidMarkerProbability(invalid);
    simulator.setMarkerGapMs(gap);

    std::mt19937 random(seed);
    int right = 0, reported = 0, wrong = 0, lateSpells = 0;
    const double cpu0 = cpuSeconds();
    const auto t0 = Steady::now();
    for (int i = 0; i < queries; ++i) {
        const auto &q = questions[random() % questions.size()];
        const bool late = lateEvery > 0 && i % lateEvery == lateEvery / 2;
        if (late) {
            simulator.setLateAnswers(true);
            ++lateSpells;
        }
        const qint16 r = bridge.SendBridgeCommand(bridgecommand::Query, q.first, q.second);
        if (late)
            simulator.setLateAnswers(false);
        const qint16 expected = truth[q];
        if (r == expected)
            ++right;
        else if (r < 0)
            ++reported;
        else {
            ++wrong;
            std::fprintf(stderr, "wrong: query %d to %d gave %d, the gear holds %d\n", q.second,
                         q.first, r, expected);
        }
        if ((i + 1) % 1000 == 0)
            std::fprintf(stderr, "%d queries: %d right, %d reported, %d wrong\n", i + 1, right,
                         reported, wrong);
    }
    const double seconds = std::chrono::duration<double>(Steady::now() - t0).count();
    const double cpu = cpuSeconds() - cpu0;
    const int frames = int(simulator.frames().size());

    std::printf("soak_queries\t%d\tqueries\n", queries);
    std::printf("soak_right\t%d\tqueries\n", right);
    std::printf("soak_reported\t%d\tqueries\n", reported);
    std::printf("soak_wrong\t%d\tqueries\n", wrong);
    std::printf("soak_late_spells\t%d\tqueries\n", lateSpells);
    std::printf("soak_frames_per_query\t%.2f\tframes\n", double(frames) / queries);
    std::printf("soak_wall\t%.0f\ts\n", seconds);
    std::printf("soak_cpu\t%.1f\t%%\n", 100.0 * cpu / seconds);
    simulator.stop();
    return wrong == 0 ? 0 : 1;
}
