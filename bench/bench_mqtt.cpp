// lumenor-mqtt against a real mosquitto and the simulated bridge at real bus timing:
// - latency from a client's publish to the first byte of its frame on the serial line, while
//   the gateway polls every ballast every second (p50, p99; goal: p99 within one query
//   transaction + 50 ms);
// - a dragged slider: 50 brightness messages in one second to one ballast (goal: at most 15
//   frames, the last one the final value);
// - CPU while idle-polling (default --poll 5) and the gateway's resident memory;
// - misbehaving peers: a 100 MB payload's peak memory, Home Assistant's status flood (the
//   configurations republished and a command's latency meanwhile), broker restarts.
// Prints "name<TAB>value<TAB>unit<TAB>floor<TAB>ratio<TAB>goal" rows.
//   bench_mqtt PATH-TO-lumenor-mqtt [SAMPLES]

#include "mqtt/messages.h"
#include "mqtt_fixture.h"
#include "sim/simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace lumenor;
using namespace lumenor::testing;

namespace {

// The simulator's time to answer a query (forward frame, answer delay, backward frame) plus
// the 40 ms of pauses of every frame: one poll transaction.
constexpr double QueryTransactionMs = 40.0 + 31.0;

void row(const char *name, double value, const char *unit, const QString &floor = {},
         const QString &ratio = {}, const QString &goal = {})
{
    std::printf("%s\t%.2f\t%s\t%s\t%s\t%s\n", name, value, unit, qPrintable(floor),
                qPrintable(ratio), qPrintable(goal));
    std::fflush(stdout);
}

double cpuSecondsOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           double(sysconf(_SC_CLK_TCK));
}

double statusMb(qint64 pid, const char *key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

struct Gateway
{
    Gateway(const QString &program, const Broker &broker, const QString &poll)
    {
        if (!simulator.start())
            qFatal("simulator did not start");
        process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program,
                      {QStringLiteral("--port"), simulator.slavePath(), QStringLiteral("--bus"),
                       QStringLiteral("bench"), QStringLiteral("--broker"), broker.address(),
                       QStringLiteral("--poll"), poll});
        if (!process.waitForStarted(10000))
            qFatal("lumenor-mqtt did not start");
    }
    ~Gateway()
    {
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
    }
    sim::Simulator simulator;
    QProcess process;
};

QByteArray frame(int a, int b, int c)
{
    QByteArray f;
    f.append(char(a)).append(char(b)).append(char(c));
    return f;
}

// First byte of the first frame equal to `bytes` written at or after `sinceMs`.
std::optional<qint64> firstByteOf(const sim::Simulator &s, const QByteArray &bytes, qint64 sinceMs)
{
    for (const sim::FrameRecord &f : s.frames())
        if (f.complete && f.bytes == bytes && !f.byteTimesMs.isEmpty() &&
            f.byteTimesMs.first() >= sinceMs)
            return f.byteTimesMs.first();
    return std::nullopt;
}

double percentile(QVector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min<qsizetype>(v.size() - 1, qsizetype(p * (v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_mqtt PATH-TO-lumenor-mqtt [SAMPLES]\n");
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const int samples = argc > 2 ? std::max(10, std::atoi(argv[2])) : 100;
    Broker broker;
    TestClient client(broker.port());

    {
        Gateway gw(program, broker, QStringLiteral("1"));
        const QString base = QStringLiteral("lumenor/bench/");
        if (!client.waitFor(base + QStringLiteral("light/3/availability"), "online", 60000))
            qFatal("the gateway did not come up");
        // After the scan each ballast's details are read (memory bank 0 too): measured is the
        // gateway polling, so those reads are waited out, done when every ballast's
        // attributes carry its GTIN.
        if (!client.waitUntil(base + QStringLiteral("scan"),
                              [](const QByteArray &p) { return !p.isEmpty(); }))
            qFatal("no scan");
        for (const QJsonValue &b :
             QJsonDocument::fromJson(client.last(base + QStringLiteral("scan"))).array())
            if (!client.waitUntil(
                    base + QStringLiteral("light/%1/attributes")
                               .arg(b.toObject().value(QLatin1String("address")).toInt()),
                    [](const QByteArray &p) { return p.contains("\"gtin\":\""); }, 60000))
                qFatal("the details of the ballasts were not read");
        QTest::qWait(1500);

        // Latency: each sample a level of its own, at a moment unrelated to the polls.
        QVector<double> latency;
        auto *random = QRandomGenerator::global();
        for (int i = 0; i < samples; ++i) {
            const int level = 1 + i % 200;
            const qint64 at = gw.simulator.elapsedMs();
            client.publish(base + QStringLiteral("light/2/set"),
                           QStringLiteral(R"({"level":%1})").arg(level).toUtf8());
            std::optional<qint64> first;
            static_cast<void>(QTest::qWaitFor(
                [&] { return bool(first = firstByteOf(gw.simulator, frame(16, 0x04, level), at)); },
                10000));
            if (first)
                latency << double(*first - at);
            QTest::qWait(150 + int(random->bounded(250)));
            gw.simulator.clearRecords();
        }
        const double goal = QueryTransactionMs + 50.0;
        const double p99 = percentile(latency, 0.99);
        row("mqtt_publish_to_first_byte_p50", percentile(latency, 0.5), "ms");
        row("mqtt_publish_to_first_byte_p99", p99, "ms", QString::number(goal, 'f', 0),
            QString::number(p99 / goal, 'f', 2), QStringLiteral("<= %1 ms").arg(goal, 0, 'f', 0));
        row("mqtt_publish_to_first_byte_max", *std::max_element(latency.begin(), latency.end()),
            "ms");

        // A dragged slider: 50 messages in one second.
        QTest::qWait(500);
        gw.simulator.clearRecords();
        const int final = 100 + 3 * 49;
        for (int i = 0; i < 50; ++i) {
            client.publish(base + QStringLiteral("light/1/set"),
                           QStringLiteral(R"({"brightness":%1})").arg(100 + 3 * i).toUtf8());
            QTest::qWait(20);
        }
        QTest::qWait(1500);
        QVector<QByteArray> frames;
        for (const sim::FrameRecord &f : gw.simulator.frames())
            if (f.complete && f.bytes.size() == 3 && quint8(f.bytes[0]) == 16 &&
                quint8(f.bytes[1]) == 0x02)
                frames << f.bytes;
        const bool lastIsFinal =
            !frames.isEmpty() && quint8(frames.last()[2]) == mqtt::levelOfBrightness(final);
        row("mqtt_drag_50_messages_frames", frames.size(), "frames", {}, {},
            QStringLiteral("<= 15"));
        row("mqtt_drag_last_frame_is_final", lastIsFinal ? 1 : 0, "yes=1", {}, {},
            QStringLiteral("1"));
    }

    {
        // Idle-polling at the default rate: the CPU of the gateway process over 30 s.
        Gateway gw(program, broker, QStringLiteral("5"));
        if (!client.waitFor(QStringLiteral("lumenor/bench/bridge"), "ok", 60000))
            qFatal("the gateway did not come up");
        QTest::qWait(12000); // past the first scan
        const qint64 pid = gw.process.processId();
        const double cpu0 = cpuSecondsOf(pid);
        constexpr int Seconds = 30;
        QTest::qWait(Seconds * 1000);
        const double share = 100.0 * (cpuSecondsOf(pid) - cpu0) / Seconds;
        row("mqtt_cpu_idle_polling", share, "% core", {}, {}, QStringLiteral("< 1 %"));
        row("mqtt_rss", statusMb(pid, "VmRSS:"), "MB");
        row("mqtt_peak_rss", statusMb(pid, "VmHWM:"), "MB");
    }

    {
        // What misbehaving peers cost: a payload of 100 MB (refused for its size, never
        // parsed nor copied), Home Assistant saying "online" 10 000 times (configurations
        // republished at most every 5 s) with a command's latency meanwhile, and the broker
        // restarted five times (status, states and commands back after each).
        client.clear(); // the states retained by the gateways before say nothing of this one
        Gateway gw(program, broker, QStringLiteral("5"));
        const QString base = QStringLiteral("lumenor/bench/");
        if (!client.waitUntil(
                base + QStringLiteral("scan"), [](const QByteArray &p) { return !p.isEmpty(); },
                60000))
            qFatal("the gateway did not come up");
        QTest::qWait(2000);
        const qint64 pid = gw.process.processId();
        const double before = statusMb(pid, "VmHWM:");
        client.clear();
        client.publish(base + QStringLiteral("light/1/set"), QByteArray(100 << 20, ' '));
        const bool refused = QTest::qWaitFor(
            [&] { return client.last(base + QStringLiteral("error")).contains("over the limit"); },
            60000);
        row("mqtt_100mb_payload_refused", refused ? 1 : 0, "yes=1", {}, {}, QStringLiteral("1"));
        // libmosquitto holds the packet and its own copy of the message; the gateway adds none.
        row("mqtt_100mb_payload_peak_rss_growth", statusMb(pid, "VmHWM:") - before, "MB", {}, {},
            QStringLiteral("<= 210 MB (libmosquitto's two buffers)"));

        QTest::qWait(6000);
        client.clear();
        const auto configs = [&] {
            int n = 0;
            for (const Message &m : client.all())
                n += m.topic.endsWith(QLatin1String("/config")) && !m.retained;
            return n;
        };
        // 10 000 in about 8 s, with a command every 200 ms meanwhile.
        QElapsedTimer flood;
        flood.start();
        QVector<double> during;
        for (int round = 0; round < 40; ++round) {
            for (int i = 0; i < 250; ++i)
                client.publish(QStringLiteral("homeassistant/status"), "online");
            const int level = 100 + round;
            const qint64 at = gw.simulator.elapsedMs();
            client.publish(base + QStringLiteral("light/2/set"),
                           QStringLiteral(R"({"level":%1})").arg(level).toUtf8());
            std::optional<qint64> first;
            static_cast<void>(QTest::qWaitFor(
                [&] { return bool(first = firstByteOf(gw.simulator, frame(16, 0x04, level), at)); },
                10000));
            if (first)
                during << double(*first - at);
            QTest::qWait(std::max<qint64>(0, 200 * (round + 1) - flood.elapsed()));
        }
        row("mqtt_status_flood_command_latency_p50", percentile(during, 0.5), "ms");
        row("mqtt_status_flood_command_latency_max",
            during.isEmpty() ? -1.0 : *std::max_element(during.begin(), during.end()), "ms", {}, {},
            QStringLiteral("<= %1 ms").arg(QueryTransactionMs + 50.0, 0, 'f', 0));
        QTest::qWait(std::max<qint64>(0, 12000 - flood.elapsed()));
        row("mqtt_status_flood_configurations", configs(), "messages", {}, {},
            QStringLiteral("at most the configurations 3 times in 12 s"));

        int back = 0;
        constexpr int Restarts = 5;
        for (int i = 0; i < Restarts; ++i) {
            broker.stop();
            QTest::qWait(500 + 500 * i);
            broker.start();
            TestClient fresh(broker.port());
            const int level = 150 + i;
            const QByteArray wanted = QStringLiteral("\"level\":%1").arg(level).toUtf8();
            bool done = false;
            QElapsedTimer t;
            t.start();
            if (fresh.waitFor(base + QStringLiteral("status"), "online", 60000)) {
                while (!done && t.elapsed() < 30000) {
                    fresh.publish(base + QStringLiteral("light/0/set"),
                                  QStringLiteral(R"({"level":%1})").arg(level).toUtf8());
                    done = fresh.waitUntil(
                        base + QStringLiteral("light/0/state"),
                        [&](const QByteArray &p) { return p.contains(wanted); }, 2000);
                }
            }
            back += done;
        }
        row("mqtt_broker_restarts_recovered", back, "of 5", {}, {}, QStringLiteral("5"));
    }
    return 0;
}
