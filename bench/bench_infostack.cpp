// The Information stack under a flood of lines, as a failing port on a 1 ms tick makes it:
// the cost of one AddToStack with a short and a long log, lines per second into the log alone
// and with the window hidden and shown (until the window has caught up), the CPU a 1 ms stream of
// lines takes with the window hidden and shown, and the memory that 100 000 lines leave behind. The
// window rows need the windows built.

#include "core/infostack.h"

#ifdef LUMENOR_BENCH_WINDOW
#include "ui/infostackwindow.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#else
#include <QCoreApplication>
#endif

#include <QFile>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

using namespace lumenor;
using Steady = std::chrono::steady_clock;

namespace {
QString line(int i)
{
    return QStringLiteral("10:00:%1No devices found on I/O ...")
        .arg(i % 60, 2, 10, QLatin1Char('0'));
}

double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Resident set size in MB, from the kernel's account of this process.
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &l : status.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Adds `prefill` lines, then times `batch` further lines, settle() included.
double usPerLine(InfoStack &stack, int prefill, int batch, const std::function<void()> &settle)
{
    for (int i = 0; i < prefill; ++i)
        stack.AddToStack(line(i));
    settle();
    const auto t0 = Steady::now();
    for (int i = 0; i < batch; ++i)
        stack.AddToStack(line(i));
    settle();
    return std::chrono::duration<double, std::micro>(Steady::now() - t0).count() / batch;
}

void row(const char *name, double value, const char *unit)
{
    std::printf("%s\t%.2f\t%s\n", name, value, unit);
}
} // namespace

int main(int argc, char **argv)
{
#ifdef LUMENOR_BENCH_WINDOW
    QApplication app(argc, argv);
    // Long enough for the window's gathered lines to be shown.
    const auto settle = [] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 2 * F_InfoStack::DisplayInterval.count())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
#else
    QCoreApplication app(argc, argv);
#endif
#ifdef LUMENOR_BENCH_WINDOW
    // First, while the heap is fresh.
    {
        const double before = residentMb();
        InfoStack stack;
        F_InfoStack window(stack);
        window.show();
        settle();
        for (int i = 0; i < 100000; ++i) {
            stack.AddToStack(line(i));
            if (i % 100 == 99) // as a 1 ms tick would let the display catch up
                QCoreApplication::processEvents();
        }
        settle();
        row("memory_after_100000_lines_shown", residentMb() - before, "MB");
        row("entries_kept_of_100000", double(stack.count()), "lines");
    }
#endif
    constexpr int batch = 10000;
    {
        InfoStack stack;
        const double small = usPerLine(stack, 1000, batch, [] {});
        row("addtostack_log_1000", small, "us/line");
        InfoStack big;
        const double large = usPerLine(big, 100000, batch, [] {});
        // Flat: a long log costs a line no more than a short one.
        std::printf("addtostack_log_100000\t%.2f\tus/line\t%.2f\t%.3f\t~ 1\n", large, small,
                    large / small);
        row("log_lines_per_second", 1e6 / usPerLine(big, 0, 100000, [] {}), "lines/s");
    }
#ifdef LUMENOR_BENCH_WINDOW
    {
        InfoStack stack;
        F_InfoStack window(stack);
        row("window_hidden_lines_per_second", 1e6 / usPerLine(stack, 0, 100000, settle), "lines/s");
        window.show();
        settle();
        row("window_shown_lines_per_second", 1e6 / usPerLine(stack, 0, 100000, settle), "lines/s");
    }
    // A line every millisecond from a timer for three seconds, as on a failing port with a
    // 1 ms tick: the CPU that takes, in per cent of one core.
    const auto cpuAtOneLinePerMs = [&](bool shown) {
        InfoStack stack;
        F_InfoStack window(stack);
        if (shown)
            window.show();
        for (int i = 0; i < 5000; ++i)
            stack.AddToStack(line(i));
        settle();
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        int n = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] { stack.AddToStack(line(n++)); });
        tick.start(1);
        const double cpu0 = cpuSeconds();
        const auto t0 = Steady::now();
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        const double wall = std::chrono::duration<double>(Steady::now() - t0).count();
        return 100.0 * (cpuSeconds() - cpu0) / wall;
    };
    row("cpu_1ms_lines_window_hidden", cpuAtOneLinePerMs(false), "% core");
    row("cpu_1ms_lines_window_shown", cpuAtOneLinePerMs(true), "% core");
#else
    {
        const double before = residentMb();
        InfoStack stack;
        for (int i = 0; i < 100000; ++i)
            stack.AddToStack(line(i));
        row("memory_after_100000_lines", residentMb() - before, "MB");
    }
#endif
    return 0;
}
