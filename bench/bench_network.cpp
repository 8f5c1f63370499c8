// A bridge behind ser2net on the loopback beside the same bridge on its pseudo-terminal: a
// query transaction and a scan of the 64 short addresses, each against its local time plus
// the network's round trip as the channel measured it on connecting (once per frame for the
// scan). Needs ser2net (Debian's package); without it prints nothing.
// Prints "name<TAB>value<TAB>unit[<TAB>floor<TAB>ratio<TAB>goal]" lines.
//   bench_network [RUNS]

#include "bridge/heldchannel.h"
#include "bridge/networkchannel.h"
#include "dali/busscan.h"
#include "sim/simulator.h"
#include "simlink.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace lumenor;
using Steady = std::chrono::steady_clock;

namespace {
// Sorts its own copy, so the caller's samples keep their order. With an even count it returns the
// upper of the two middle values: four samples give v[2]. It needs at least one sample.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One failed run throws away the samples before it, so an empty result means failure and a partial
// series is never reported.
template <typename Run> std::vector<double> timed(int runs, Run &&run)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Steady::now();
        if (!run())
            return {};
        ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
    }
    return ms;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // At least 3 runs; text that is not a number becomes 0 in atoi and is raised to 3 as well.
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 30;
    // Given directories, findExecutable looks only there and not in PATH.
    const QString ser2net = QStandardPaths::findExecutable(
        QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (ser2net.isEmpty()) {
        std::fprintf(stderr, "bench_network: no ser2net\n");
        return 0;
    }

    sim::Installation inst;
    // The scan below succeeds only if it finds exactly these four, so its count must change with
    // this list.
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

    QTemporaryDir dir;
    quint16 port = 0;
    {
        // Listening on port 0 lets the system pick a free port; the block then closes the probe so
        // that ser2net can bind that number.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    const QString config = dir.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QStringLiteral("connection: &bridge\n"
                              "  accepter: tcp,127.0.0.1,%1\n"
                              "  connector: serialdev,%2,2400n81,local\n"
                              "  options:\n"
                              "    mdns: false\n")
                   .arg(port)
                   .arg(simulator.slavePath())
                   .toUtf8());
    // Closing writes out the buffered text before ser2net reads it.
    file.close();
    QProcess server;
    server.setStandardErrorFile(QProcess::nullDevice());
    // -n keeps ser2net in the foreground, so the QProcess holds the real server and terminate()
    // below reaches it.
    server.start(ser2net, {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-P"),
                           dir.filePath(QStringLiteral("pid")), QStringLiteral("-c"), config});
    if (!server.waitForStarted())
        return 1;
    // waitForStarted tells only that the process runs, not that it already listens.
    QThread::msleep(500);

    // Local first: ser2net holds the device while its client is connected.
    const auto query = [](BridgeLink &bridge) {
        return bridge.SendBridgeCommand(bridgecommand::Query, 0x01, 153) == 0;
    };
    const auto scan = [](BridgeLink &bridge) {
        BusSession session(bridge);
        // An incomplete scan counts as failed, so its time never enters the median.
        return BusScan(session).run().ballasts.size() == 4;
    };
    // A scan covers 64 addresses, so it runs a tenth as often: 30 runs give 3 scans, 3 runs still
    // give 1.
    const int scanRuns = std::max(1, runs / 10);
    double localQuery = 0, localScan = 0;
    {
        SimulatedLink local(simulator.slavePath());
        localQuery = median(timed(runs, [&] { return query(local.bridge); }));
        localScan = median(timed(scanRuns, [&] { return scan(local.bridge); }));
    }

    SimulatedLink tcp(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
    // This untimed query proves the whole path before anything is measured.
    if (!query(tcp.bridge)) {
        std::fprintf(stderr, "bench_network: no answer through ser2net\n");
        return 2;
    }
    // The round trip is read from the NetworkChannel inside the HeldChannel; with any other
    // nesting the casts give null and the program exits with 3.
    auto *held = dynamic_cast<HeldChannel *>(tcp.port.channel());
    auto *channel = held ? dynamic_cast<NetworkChannel *>(&held->inner()) : nullptr;
    if (!channel)
        return 3;
    const double rtt = double(channel->roundTrip().count()) / 1000.0;
    const std::vector<double> q = timed(runs, [&] { return query(tcp.bridge); });
    const std::vector<double> s = timed(scanRuns, [&] { return scan(tcp.bridge); });
    if (q.empty() || s.empty())
        return 4;
    const double queryFloor = localQuery + rtt;
    // With a local scan of 5000 ms and a round trip of 0.5 ms the floor is 5032 ms.
    const double scanFloor = localScan + 64 * rtt;
    std::printf("tcp_round_trip_measured\t%.3f\tms\n", rtt);
    std::printf("transaction_query_local_median\t%.2f\tms\n", localQuery);
    // The ratio is measured time over floor, and missing the goal does not change the exit code.
    std::printf("transaction_query_tcp_median\t%.2f\tms\t%.2f\t%.3f\t<= 1.05\n", median(q),
                queryFloor, median(q) / queryFloor);
    std::printf("scan_64_addresses_local_median\t%.0f\tms\n", localScan);
    std::printf("scan_64_addresses_tcp_median\t%.0f\tms\t%.0f\t%.3f\t<= 1.05\n", median(s),
                scanFloor, median(s) / scanFloor);
    // Taken down from the client inwards: the connection, then ser2net, then the simulator whose
    // pseudo-terminal ser2net uses.
    tcp.port.release();
    server.terminate();
    server.waitForFinished();
    simulator.stop();
    return 0;
}
