// Long run: the real main window on the simulated bridge with the tick at 10 ms (--tick) and
// every poll on at every idle tick, the Information Stack and Light Level windows open, for a
// while. Memory (RSS) and CPU are taken over a stretch at the start and at the end, so a leak or a
// cost that grows with the run shows as a difference. The simulator shares the process, so
// its records of the traffic are dropped after every stretch: what grows is the program's.
//
//   bench_longrun [--seconds N] [--sample S] [--invalid-markers P] [--adapter-gone] [--tick MS]
//
// --adapter-gone pulls the simulated adapter out once the windows are open: every transaction
// then fails and logs, so the Information Stack fills as fast as it ever can.
// Prints "name<TAB>value<TAB>unit" lines.

#include "sim/simulator.h"
#include "ui/lightlevelwindow.h"
#include "ui/mainwindow.h"
#include "ui/progsetup.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace lumenor;

namespace {

double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double rssMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / 1048576.0
                             : -1;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename T> T *child(QWidget *window, const char *name)
{
    T *w = window->findChild<T *>(QString::fromLatin1(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

void setText(QWidget *window, const char *name, const QString &text)
{
    child<QLineEdit>(window, name)->setText(text);
}

struct Sample
{
    double rss;
    double cpuPercent;
    int frames;
    qsizetype logLines;
    qsizetype trafficLines;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption secondsOpt(QStringLiteral("seconds"),
                                        QStringLiteral("Length of the run."), QStringLiteral("N"),
                                        QStringLiteral("600"));
    const QCommandLineOption sampleOpt(QStringLiteral("sample"),
                                       QStringLiteral("Length of the start and end stretches."),
                                       QStringLiteral("S"), QStringLiteral("30"));
    const QCommandLineOption invalidOpt(QStringLiteral("invalid-markers"),
                                        QStringLiteral("Stray marker probability."),
                                        QStringLiteral("P"), QStringLiteral("0"));
    const QCommandLineOption goneOpt(QStringLiteral("adapter-gone"),
                                     QStringLiteral("Pull the adapter out at the start."));
    const QCommandLineOption tickOpt(QStringLiteral("tick"),
                                     QStringLiteral("Event Timer interval in milliseconds."),
                                     QStringLiteral("MS"), QStringLiteral("10"));
    parser.addOptions({secondsOpt, sampleOpt, invalidOpt, goneOpt, tickOpt});
    parser.process(app);
    const int seconds = parser.value(secondsOpt).toInt();
    const int sample = std::max(1, std::min(parser.value(sampleOpt).toInt(), seconds / 2));

    sim::Installation inst = sim::Installation::defaultInstallation();
    inst.gear[0].initialLevel = 150;
    // The program talks to a link of its own rather than to the pseudo-terminal: once the
    // adapter is pulled the terminal's number is free, and the next simulator started on the
    // machine may get it, so the window would go on talking to somebody else's bridge.
    QTemporaryDir linkDir;
    sim::Options options;
    // Qt names its lock file after the base name alone: one of its own for each run.
    options.linkPath = linkDir.filePath(
        QStringLiteral("ttyLumenorLongRun%1").arg(QCoreApplication::applicationPid()));
    sim::Simulator simulator(inst, options);
    if (!simulator.start())
        return 2;
    simulator.setInvalidMarkerProbability(parser.value(invalidOpt).toDouble());

    PortMap ports = PortMap::fromDevices({});
    ports.setOverride(1, options.linkPath);
    Main main(ports);
    if (!main.load())
        return 3;
    main.show();

    // Every poll at every idle tick, on a 10 ms tick.
    F_ProgSetup &setup = main.progSetup();
    setText(&setup, "T_UpdateRate", QStringLiteral("0"));
    setText(&setup, "T_EventTimer", parser.value(tickOpt));
    child<QCheckBox>(&setup, "Chk_EnPolling")->setChecked(true);
    child<QAbstractButton>(&setup, "C_Update")->click();
    main.findChild<QAction *>(QStringLiteral("InformationStack"))->trigger();
    main.findChild<QAction *>(QStringLiteral("LightLevel"))->trigger();
    setText(&main.lightLevel(), "Text1", QStringLiteral("0"));
    if (parser.isSet(goneOpt))
        simulator.unplugAfterFrames(0);

    const auto stretch = [&](int ms) {
        const double cpu0 = cpuSeconds();
        simulator.clearRecords();
        QElapsedTimer t;
        t.start();
        runFor(ms);
        const double cpu = 100.0 * (cpuSeconds() - cpu0) / (double(t.elapsed()) / 1000.0);
        const int frames = int(simulator.frames().size());
        simulator.clearRecords();
        return Sample{rssMiB(), cpu, frames, main.log().count(), main.traffic().count()};
    };

    // Stretch after stretch, each one's figures on stderr so a trend shows; the first and the
    // last are the start and the end.
    const double rssBefore = rssMiB();
    const int stretches = std::max(2, seconds / std::max(1, sample));
    Sample start{}, end{};
    for (int i = 0; i < stretches; ++i) {
        const Sample s = stretch(sample * 1000);
        std::fprintf(
            stderr,
            "longrun %4d s: rss %.1f MiB, cpu %.1f %%, %d frames, %lld log lines, %lld traffic "
            "lines\n",
            (i + 1) * sample, s.rss, s.cpuPercent, s.frames, static_cast<long long>(s.logLines),
            static_cast<long long>(s.trafficLines));
        if (i == 0)
            start = s;
        end = s;
    }

    std::printf("longrun_seconds\t%d\ts\n", stretches * sample);
    std::printf("longrun_rss_after_load\t%.1f\tMiB\n", rssBefore);
    std::printf("longrun_rss_start\t%.1f\tMiB\n", start.rss);
    std::printf("longrun_rss_end\t%.1f\tMiB\n", end.rss);
    std::printf("longrun_cpu_start\t%.1f\t%%\n", start.cpuPercent);
    std::printf("longrun_cpu_end\t%.1f\t%%\n", end.cpuPercent);
    std::printf("longrun_frames_per_s_start\t%.1f\tframes\n", start.frames / double(sample));
    std::printf("longrun_frames_per_s_end\t%.1f\tframes\n", end.frames / double(sample));
    std::printf("longrun_log_lines_start\t%lld\tlines\n", static_cast<long long>(start.logLines));
    std::printf("longrun_log_lines_end\t%lld\tlines\n", static_cast<long long>(end.logLines));
    std::printf("longrun_traffic_lines_end\t%lld\tlines\n",
                static_cast<long long>(end.trafficLines));
    std::fflush(stdout);
    simulator.stop();
    return 0;
}
