// Cost of one AddToStack with 1 000 and with 100 000 lines already in the log: it must not
// grow with the log. With the windows built, the shown log window is measured too.

#include "core/infostack.h"

#ifdef LUMENOR_BENCH_WINDOW
#include "ui/infostackwindow.h"
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <chrono>
#include <cstdio>

using namespace lumenor;
using Steady = std::chrono::steady_clock;

namespace {
QString line(int i)
{
    return QStringLiteral("10:00:%1No devices found on I/O ...").arg(i % 60, 2, 10, QLatin1Char('0'));
}

// Fills the log up to `prefill` lines, then times `batch` further lines.
double usPerLine(InfoStack &stack, int prefill, int batch, void (*settle)())
{
    while (stack.count() < prefill)
        stack.AddToStack(line(int(stack.count())));
    settle();
    const auto t0 = Steady::now();
    for (int i = 0; i < batch; ++i)
        stack.AddToStack(line(i));
    settle();
    return std::chrono::duration<double, std::micro>(Steady::now() - t0).count() / batch;
}
} // namespace

int main(int argc, char **argv)
{
#ifdef LUMENOR_BENCH_WINDOW
    QApplication app(argc, argv);
    auto settle = [] { QCoreApplication::processEvents(); };
#else
    QCoreApplication app(argc, argv);
    auto settle = [] {};
#endif
    constexpr int batch = 1000;
    {
        InfoStack stack;
        std::printf("addtostack_log_1000\t%.2f\tus/line\n", usPerLine(stack, 1000, batch, settle));
        InfoStack big;
        std::printf("addtostack_log_100000\t%.2f\tus/line\n", usPerLine(big, 100000, batch, settle));
    }
#ifdef LUMENOR_BENCH_WINDOW
    {
        InfoStack stack;
        F_InfoStack window(stack);
        window.show();
        std::printf("addtostack_window_1000\t%.2f\tus/line\n", usPerLine(stack, 1000, batch, settle));
        InfoStack big;
        F_InfoStack bigWindow(big);
        bigWindow.show();
        std::printf("addtostack_window_100000\t%.2f\tus/line\n",
                    usPerLine(big, 100000, batch, settle));
    }
#endif
    return 0;
}
