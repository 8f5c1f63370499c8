// The whole program against the simulated bridge at real bus timing: the real main window,
// its serial port object and its operations, on a pseudo-terminal. It measures
//   - start-up from main() to the main window shown, without the splash wait;
//   - an upload (60 frames, none answered) against its 60 x 40 ms of frame pauses;
//   - a download (27 answered queries) against 27 x (40 ms + the simulator's reply time), the
//     reply time taken from the simulator's own records of the same run;
//   - the CPU a silent bridge costs during one status wait and during a whole silent download;
//   - how late a posted event and a click are handled while a reply is awaited (p99);
//   - one light level poll's drawing: the curve, a full swing of bars and the window's repaint.
// Prints "name<TAB>value<TAB>unit<TAB>floor<TAB>ratio" lines; floor and ratio may be empty.
//   bench_program [--no-silent-download]   (the silent download takes about 20 s)

#include "scheduler/controlpanel.h"
#include "scheduler/lightlevelchart.h"
#include "sim/simulator.h"
#include "ui/lightlevelwindow.h"
#include "ui/mainwindow.h"
#include "ui/progsetup.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace lumenor;
using Steady = std::chrono::steady_clock;

namespace {

double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double msSince(Steady::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const auto i = std::size_t(p / 100.0 * double(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void row(const char *name, double value, const char *unit, const char *goal = "")
{
    std::printf("%s\t%.2f\t%s\t\t\t%s\n", name, value, unit, goal);
}

void row(const char *name, double value, const char *unit, double floor, const char *goal)
{
    std::printf("%s\t%.2f\t%s\t%.2f\t%.3f\t%s\n", name, value, unit, floor, value / floor, goal);
}

// Wall time and CPU of one call, in ms and in per cent of one core.
template <typename F> std::pair<double, double> timed(F &&f)
{
    const double c0 = cpuSeconds();
    const auto t0 = Steady::now();
    f();
    const double wall = msSince(t0);
    return {wall, 100.0 * (cpuSeconds() - c0) * 1000.0 / wall};
}

// The mean time from the last byte of a query frame to the last byte of its reply, in ms,
// over the query frames the simulator answered.
double meanReplyMs(const sim::Simulator &simulator)
{
    const QVector<sim::FrameRecord> frames = simulator.frames();
    const QVector<sim::SentRecord> sent = simulator.sent();
    double sum = 0;
    int n = 0;
    qsizetype s = 0;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        if (!frames[i].complete || frames[i].bytes.size() != 3 || quint8(frames[i].bytes[0]) != 18)
            continue;
        const qint64 end = frames[i].byteTimesMs.last();
        const qint64 next = i + 1 < frames.size() ? frames[i + 1].byteTimesMs.first()
                                                  : std::numeric_limits<qint64>::max();
        while (s < sent.size() && sent[s].atMs < end)
            ++s;
        qint64 last = -1;
        for (; s < sent.size() && sent[s].atMs < next; ++s)
            last = sent[s].atMs;
        if (last >= 0) {
            sum += double(last - end);
            ++n;
        }
    }
    return n ? sum / n : 0;
}

// Posts events to the GUI thread from a thread of its own, as the window system would, and
// clicks the ON button the same way; the GUI thread notes how late each is handled.
class Prober : public QObject
{
public:
    static inline const QEvent::Type ProbeType = QEvent::Type(QEvent::registerEventType());

    struct ProbeEvent : QEvent
    {
        explicit ProbeEvent(Steady::time_point t) : QEvent(ProbeType), posted(t) {}
        Steady::time_point posted;
    };

    Prober(QPushButton *button, ControlPanel &control) : m_button(button), m_control(control)
    {
        QObject::connect(button, &QPushButton::clicked, this, [this] {
            const Steady::time_point posted = m_clickPosted.load();
            if (m_control.operationRunning())
                m_clicks.push_back({posted, msSince(posted)});
            m_clickPending = false;
        });
    }

    void start()
    {
        m_stop = false;
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_stop = true;
        m_thread.join();
        QCoreApplication::processEvents(); // what is still queued, outside any wait
    }

    struct Delay
    {
        Steady::time_point posted;
        double ms;
    };
    // Those handled while an operation ran.
    std::vector<Delay> events;
    const std::vector<Delay> &clicks() const { return m_clicks; }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != ProbeType)
            return QObject::event(e);
        const Steady::time_point posted = static_cast<ProbeEvent *>(e)->posted;
        if (m_control.operationRunning())
            events.push_back({posted, msSince(posted)});
        return true;
    }

private:
    void run()
    {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> gapUs(500, 3000);
        auto nextClick = Steady::now();
        const QPointF centre(m_button->width() / 2.0, m_button->height() / 2.0);
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
            QCoreApplication::postEvent(this, new ProbeEvent(Steady::now()));
            if (!m_clickPending && Steady::now() >= nextClick) {
                m_clickPending = true;
                QCoreApplication::postEvent(
                    m_button, new QMouseEvent(QEvent::MouseButtonPress, centre, centre,
                                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
                m_clickPosted = Steady::now();
                QCoreApplication::postEvent(
                    m_button, new QMouseEvent(QEvent::MouseButtonRelease, centre, centre,
                                              Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
                nextClick = Steady::now() + std::chrono::milliseconds(20);
            }
        }
    }

    QPushButton *m_button;
    ControlPanel &m_control;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_clickPending = false;
    std::atomic<Steady::time_point> m_clickPosted{};
    std::vector<Delay> m_clicks;
};

// The delays of what was posted while the line was waited on, leaving out what was posted
// while a frame was written: the 40 ms of pauses around its bytes let no event through.
std::vector<double> whileWaiting(const std::vector<Prober::Delay> &delays,
                                 const sim::Simulator &simulator, Steady::time_point origin)
{
    using std::chrono::milliseconds;
    std::vector<std::pair<Steady::time_point, Steady::time_point>> writes;
    for (const sim::FrameRecord &f : simulator.frames())
        writes.push_back({origin + milliseconds(f.byteTimesMs.first() - 22),
                          origin + milliseconds(f.byteTimesMs.last() + 2)});
    std::vector<double> out;
    for (const Prober::Delay &d : delays) {
        const bool writing = std::any_of(writes.begin(), writes.end(), [&](const auto &w) {
            return d.posted >= w.first && d.posted <= w.second;
        });
        if (!writing)
            out.push_back(d.ms);
    }
    return out;
}
std::vector<double> all(const std::vector<Prober::Delay> &delays)
{
    std::vector<double> out;
    for (const Prober::Delay &d : delays)
        out.push_back(d.ms);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    const auto entered = Steady::now();
    bool silentDownload = true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--no-silent-download") == 0)
            silentDownload = false;

    QApplication app(argc, argv);
    // four ballasts at 0-3, as --simulate had them when these figures were first taken
    sim::Simulator simulator(sim::Installation::fourBallasts());
    QString error;
    if (!simulator.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }

    // The splash window's time on screen is the mandated wait; the rest is start-up.
    struct SplashWatch : QObject
    {
        Steady::time_point shown, hidden;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (o->objectName() == QLatin1String("Splash") && o->isWidgetType()) {
                if (e->type() == QEvent::Show)
                    shown = Steady::now();
                else if (e->type() == QEvent::Hide)
                    hidden = Steady::now();
            }
            return false;
        }
    } splash;
    app.installEventFilter(&splash);
    PortMap ports = PortMap::fromDevices({});
    ports.setOverride(1, simulator.slavePath());
    Main window(ports);
    if (!window.load()) {
        std::fprintf(stderr, "the port probe failed\n");
        return 1;
    }
    window.show();
    QCoreApplication::processEvents();
    const double startUp = msSince(entered);
    app.removeEventFilter(&splash);
    const double splashWait =
        std::chrono::duration<double, std::milli>(splash.hidden - splash.shown).count();
    if (splash.hidden <= splash.shown) {
        std::fprintf(stderr, "the splash window was not seen\n");
        return 1;
    }
    row("startup_to_window_without_splash", startUp - splashWait, "ms");
    row("startup_splash_wait", splashWait, "ms");

    // The operations are called as the dispatcher calls them; nothing else runs meanwhile.
    ControlPanel &control = window.control();
    window.timer().setEnabled(false);
    window.selectShortAddress(0);
    // A status poll on every idle call, so that IOStatus below waits on the line each time.
    window.progSetup().updateRateField()->setText(QStringLiteral("1"));
    control.updateSettings();
    window.timer().setEnabled(false);

    // Download: the windows fill from ballast 0.
    simulator.clearRecords();
    const auto [download, downloadCpu] = timed([&] { control.DownLoadAll(); });
    const int downloadFrames = int(simulator.frames().size());
    const double reply = meanReplyMs(simulator);
    if (downloadFrames != 27) {
        std::fprintf(stderr, "download: %d frames\n", downloadFrames);
        return 2;
    }
    row("download_27_queries", download, "ms", 27 * (40.0 + reply), "<= 1.05");
    row("download_simulator_reply_mean", reply, "ms");

    // Upload: what was downloaded goes back.
    simulator.clearRecords();
    const auto [upload, uploadCpu] = timed([&] { control.UpLoadAll(); });
    const int uploadFrames = int(simulator.frames().size());
    if (uploadFrames != 60) {
        std::fprintf(stderr, "upload: %d frames\n", uploadFrames);
        return 2;
    }
    row("upload_60_frames", upload, "ms", 60 * 40.0, "<= 1.05");
    (void)downloadCpu;
    (void)uploadCpu;

    // The light level poll's drawing, at its worst: a swing over every level each time.
    {
        F_LightLevel &chartWindow = window.lightLevel();
        chartWindow.show();
        QCoreApplication::processEvents();
        LightLevelChart &chart = control.chart();
        constexpr int polls = 200;
        const auto t0 = Steady::now();
        for (int i = 0; i < polls; ++i) {
            chart.drawCurve();
            if (i % 2)
                chart.eraseBars(0, LightLevelChart::HighestLevel);
            else
                chart.fillBars(0, LightLevelChart::HighestLevel);
            chartWindow.chartChanged();
            chartWindow.chartView()->repaint();
        }
        row("chart_redraw_per_poll", msSince(t0) / polls, "ms");
        chartWindow.hide();
    }

    // A silent bridge: one status wait, and while it waits, posted events and clicks.
    simulator.setSilent(true);
    {
        const auto [wall, cpu] = timed([&] { control.IOStatus(); });
        if (wall < 900) {
            std::fprintf(stderr, "status wait: %.0f ms\n", wall);
            return 2;
        }
        row("cpu_silent_status_wait", cpu, "% core", "< 1");
        row("silent_status_wait", wall, "ms");
    }
    {
        Prober prober(window.findChild<QPushButton *>(QStringLiteral("C_TurnOn")), control);
        simulator.clearRecords();
        const auto origin = Steady::now() - std::chrono::milliseconds(simulator.elapsedMs());
        prober.start();
        for (int i = 0; i < 3; ++i)
            control.IOStatus();
        prober.stop();
        const std::vector<double> events = whileWaiting(prober.events, simulator, origin);
        const std::vector<double> clicks = whileWaiting(prober.clicks(), simulator, origin);
        row("posted_event_delay_p99", percentile(events, 99), "ms", "< 5");
        row("posted_event_delay_max", percentile(events, 100), "ms");
        row("posted_events_while_waiting", double(events.size()), "events");
        row("click_delay_p99", percentile(clicks, 99), "ms", "< 5");
        row("click_delay_max", percentile(clicks, 100), "ms");
        row("clicks_while_waiting", double(clicks.size()), "clicks");
        // Frame writes included: an event can wait out the 40 ms of pauses.
        row("posted_event_delay_max_any_time", percentile(all(prober.events), 100), "ms");
    }
    if (silentDownload) {
        const auto [wall, cpu] = timed([&] { control.DownLoadAll(); });
        row("cpu_silent_download", cpu, "% core", "< 1");
        row("silent_download", wall / 1000.0, "s");
    }
    simulator.setSilent(false);

    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    row("peak_memory_bench_program", double(u.ru_maxrss) / 1024.0, "MB");
    simulator.stop();
    return 0;
}
