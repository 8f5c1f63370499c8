// The bridge behind a real serial server: Debian's ser2net, started by the test with a
// configuration of its own, in front of the simulator's pseudo-terminal on 127.0.0.1. The
// commands over raw TCP and over RFC 2217 give the frames and the results they give on the
// local port; the server going away mid-run is a port failure with its reason and the next
// transaction after it is back succeeds; a refused connection and a busy server say so; and
// a link that holds every byte 20 ms each way changes no result. The gateway, on a real
// mosquitto, reports the server gone as a port failure and recovers when it is back; the
// window keeps its connection between its transactions.

#include "bridge/bridgelink.h"
#include "bridge/portobject.h"
#include "core/infostack.h"
#include "core/qtplatform.h"
#include "core/systemclock.h"
#include "ctl_fixture.h"
#include "mqtt_fixture.h"
#include "sim/simulator.h"
#include "ui/mainwindow.h"
#include "ui/progsetup.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace lumenor;
using e2e::Run;

namespace {

// Binding to port 0 lets the kernel pick a port. The listening socket closes with `server` on
// return, so ser2net can bind the number next, or it can stand for a port where nobody listens.
quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Whether something listens on 127.0.0.1:port, from the kernel's table (a probing connection
// would be a client of the server).
bool listening(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper();
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Field 1 is the local address and field 3 the socket state, where 0A is LISTEN;
        // established connections on the same port therefore do not count. The size check passes
        // over the empty piece after the last newline.
        if (fields.size() > 3 && fields[1] == local.rightJustified(13, '0') && fields[3] == "0A")
            return true;
    }
    return false;
}

// ser2net in the foreground with one connection to the bridge's device.
class Ser2net
{
public:
    // The port is chosen once, here, so a server that is stopped and started again comes back
    // under the same portName().
    Ser2net(const QString &device, bool rfc2217, const QString &dir)
        : m_device(device), m_rfc2217(rfc2217), m_dir(dir), m_port(freePort())
    {
    }
    ~Ser2net() { stop(); }

    quint16 port() const { return m_port; }
    QString portName() const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(m_rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp"))
            .arg(m_port);
    }

    // Returns true once the port is listening, so a caller may connect straight away. It can be
    // called again after stop(): the configuration is then written anew under the same name.
    bool start()
    {
        const QString config = QStringLiteral("%1/ser2net-%2.yaml").arg(m_dir).arg(m_port);
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("connection: &bridge\n"
                                  "  accepter: %1tcp,127.0.0.1,%2\n"
                                  "  connector: serialdev,%3,2400n81,local\n"
                                  "  options:\n"
                                  "    max-connections: 1\n"
                                  "    mdns: false\n")
                       .arg(m_rfc2217 ? QStringLiteral("telnet(rfc2217),") : QString())
                       .arg(m_port)
                       .arg(m_device)
                       .toUtf8());
        // Closing flushes the buffered text; ser2net reads the file as soon as it starts.
        file.close();
        // What it says goes to a file beside its configuration, for a failed run to be read.
        m_process.setStandardOutputFile(config + QStringLiteral(".log"));
        m_process.setStandardErrorFile(config + QStringLiteral(".log"));
        // With -n the server does not fork away, so m_process stays the real server and its state
        // and signals mean what start() and stop() need. -u does without UUCP lock files, and -P
        // keeps the pid file in the test's own directory.
        m_process.start(QStringLiteral(SER2NET_EXECUTABLE),
                        {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-P"),
                         QStringLiteral("%1/ser2net-%2.pid").arg(m_dir).arg(m_port),
                         QStringLiteral("-c"), config});
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        // A started process is not yet a listening one. The loop gives up after 10 s, or at once
        // if ser2net has exited, for instance over its configuration; qWait runs the event loop
        // meanwhile.
        while (!listening(m_port)) {
            if (t.elapsed() > 10000 || m_process.state() != QProcess::Running)
                return false;
            QTest::qWait(20);
        }
        return true;
    }

    void stop()
    {
        // Makes a second call harmless: the destructor calls stop() even when a test has already
        // done so.
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        // Returning only after the process has ended means its listening socket is closed too, so
        // the next connection attempt is refused rather than accepted by a dying server.
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QString m_device;
    bool m_rfc2217;
    QString m_dir;
    quint16 m_port;
    QProcess m_process;
};

// A TCP relay that holds every byte `delay` each way: a slow network between the program and
// the server. One client at a time.
class DelayedLink
{
public:
    DelayedLink(quint16 upstream, std::chrono::milliseconds delay)
        : m_upstream(upstream), m_delay(delay)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        // sin_port stays 0 from the initialiser, so the kernel picks the port at bind and
        // getsockname reads it back for port().
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        ::listen(m_listen, 4);
        // Started last, because run() uses the listening socket at once and it must already be
        // bound and listening.
        m_thread = std::thread([this] { run(); });
    }
    ~DelayedLink()
    {
        // Both run() and relay() look at this flag, and their polls last 50 ms and 5 ms at most,
        // so the join is short. The listening socket is closed after the join because the thread
        // polls it until then.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    quint16 port() const { return m_port; }

private:
    using Clock = std::chrono::steady_clock;
    // One piece as it was received, with the earliest moment it may be passed on. All pieces get
    // the same delay from a steady clock, so the front of a queue is the one due first.
    struct Held
    {
        Clock::time_point due;
        QByteArray bytes;
    };

    // Gives a connected socket that the caller must close, or -1 with nothing left open.
    static int connectTo(quint16 port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
            ::close(fd);
            return -1;
        }
        // Without this, Nagle's algorithm could hold small writes back and add a delay of its own
        // to the one the test sets.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        return fd;
    }

    // Serves one client until its relay ends; others wait meanwhile in the listen backlog. Both
    // sockets of a connection are closed here, not in relay().
    void run()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The timeout brings the loop back to m_stop even when nobody connects.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
            // If the server cannot be reached, the client is still accepted and then closed
            // straight away.
            const int server = connectTo(m_upstream);
            if (server >= 0)
                relay(client, server);
            ::close(client);
            if (server >= 0)
                ::close(server);
        }
    }

    void relay(int client, int server)
    {
        std::deque<Held> toServer, toClient;
        bool open = true;
        while (!m_stop && (open || !toServer.empty() || !toClient.empty())) {
            const Clock::time_point now = Clock::now();
            for (auto *queue : {&toServer, &toClient}) {
                const int to = queue == &toServer ? server : client;
                // A piece read at 100 ms with a delay of 20 ms is due at 120 ms and leaves on the
                // first pass from then on. Taking from the front keeps the order of the bytes.
                while (!queue->empty() && queue->front().due <= now) {
                    ::send(to, queue->front().bytes.constData(),
                           size_t(queue->front().bytes.size()), MSG_NOSIGNAL);
                    queue->pop_front();
                }
            }
            if (!open)
                break;
            // In milliseconds. Held bytes have no event of their own to wake the poll, so this
            // bounds how late a due piece can leave on a quiet link.
            int timeout = 5;
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, timeout) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                // A hang-up or an error also has to reach recv, whose result of 0 or less is how
                // the end of a side is noticed.
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[4096];
                const ssize_t n = ::recv(p[i].fd, buffer, sizeof(buffer), 0);
                if (n <= 0) {
                    open = false;
                    continue;
                }
                (i == 0 ? toServer : toClient)
                    .push_back({Clock::now() + m_delay, QByteArray(buffer, qsizetype(n))});
            }
        }
    }

    quint16 m_upstream;
    std::chrono::milliseconds m_delay;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Gear 0 is in groups 0 and 1, and gear 17 reports a lamp failure; the queries below ask for just
// these. Address 9 is left empty so that one query gets no answer.
sim::Installation installation()
{
    sim::Installation inst;
    sim::GearConfig g0;
    g0.shortAddress = 0;
    g0.deviceType = 6;
    g0.groups = 0x0003;
    sim::GearConfig g17;
    g17.shortAddress = 17;
    g17.physicalMin = 85;
    g17.initialLevel = 200;
    g17.lampFailure = true;
    inst.gear = {g0, g17};
    return inst;
}

} // namespace

// The slots run in the order they are declared and share one simulator and one directory. What a
// test does to the gear therefore carries over to the next, while recorded frames are cleared
// where a test counts or compares them.
class TestNetworkE2E : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sameAsLocal_data();
    void sameAsLocal();
    void serverStoppedAndStartedMidRun();
    void refusedAndBusy();
    void delayedLink();
    void gatewayServerStoppedAndStarted();
    void windowKeepsItsConnection();

private:
    // The program's exit code and output, together with the complete frames the simulator recorded
    // while it ran.
    struct Outcome
    {
        Run run;
        QVector<QByteArray> frames;
    };
    Outcome outcome(const QString &port, const QStringList &words, qsizetype expectedFrames = 0);
    QVector<QByteArray> settledFrames(qsizetype expected);

    QTemporaryDir m_dir;
    sim::Simulator m_sim{installation()};
};

void TestNetworkE2E::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip the test functions, so they can count on the
    // directory and a running simulator.
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(m_sim.start(&error), qPrintable(error));
}

// The server may still be passing on the last bytes when the program has ended, and on a busy
// machine for longer than any fixed wait: the frames are taken once the simulator has as many as
// expected and nothing more has come for a while (bounded, so a lost frame still fails the
// comparison rather than the test's time).
QVector<QByteArray> TestNetworkE2E::settledFrames(qsizetype expected)
{
    QVector<QByteArray> frames;
    QElapsedTimer since;
    since.start();
    // No list has this size, so the first pass always counts as a change and starts the quiet
    // period from there.
    qsizetype last = -1;
    QElapsedTimer quiet;
    quiet.start();
    while (since.elapsed() < 20000) {
        frames.clear();
        // The whole record is read again on each pass; a frame still arriving is left out until it
        // is complete.
        for (const sim::FrameRecord &f : m_sim.frames())
            if (f.complete)
                frames << f.bytes;
        if (frames.size() != last) {
            // Any change in the count restarts the quiet period. With 12 frames expected, the wait
            // ends once there are at least 12 and none has come for 300 ms, so surplus frames are
            // caught too. With no number to go by (0), it takes a full second of quiet.
            last = frames.size();
            quiet.restart();
        } else if (frames.size() >= expected && quiet.elapsed() >= (expected > 0 ? 300 : 1000)) {
            break;
        }
        QTest::qWait(50);
    }
    return frames;
}

TestNetworkE2E::Outcome TestNetworkE2E::outcome(const QString &port, const QStringList &words,
                                                qsizetype expectedFrames)
{
    // Cleared before the run, so the frames belong to this command alone.
    m_sim.clearRecords();
    Outcome o;
    o.run = e2e::ctl(port, words, 60000);
    o.frames = settledFrames(expectedFrames);
    // The file a command names is the same file on every port.
    o.run.out.replace(port, QStringLiteral("PORT"));
    o.run.err.replace(port, QStringLiteral("PORT"));
    return o;
}

void TestNetworkE2E::sameAsLocal_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::newRow("status") << QStringList{"status"};
    QTest::newRow("send") << QStringList{"send", "all", "cmd:255"}; // 0xFF in the frame
    QTest::newRow("query") << QStringList{"query", "0", "groups"};
    QTest::newRow("scan") << QStringList{"scan", "--json"};
    // FILE stands for a path in the test's directory, put in by sameAsLocal(). The restore row
    // uses the file this row leaves behind.
    QTest::newRow("backup") << QStringList{"backup", "FILE"};
    QTest::newRow("restore") << QStringList{"restore", "FILE"};
}

void TestNetworkE2E::sameAsLocal()
{
    QFETCH(QStringList, words);
    const QString file = m_dir.filePath(QStringLiteral("floor.json"));
    Ser2net raw(m_sim.slavePath(), false, m_dir.path());
    Ser2net rfc2217(m_sim.slavePath(), true, m_dir.path());
    QVERIFY(raw.start());
    QVERIFY(rfc2217.start());

    // Needed when the restore row is run by itself, without the backup row having made the file.
    if (words.first() == QLatin1String("restore") && !QFile::exists(file))
        QCOMPARE(e2e::ctl(m_sim.slavePath(), {QStringLiteral("backup"), file}).exitCode, 0);
    QByteArray localFile;
    std::optional<Outcome> local;
    // The local port comes first: its outcome becomes the reference for the two network ports,
    // including the number of frames to wait for.
    for (const QString &port : {m_sim.slavePath(), raw.portName(), rfc2217.portName()}) {
        QStringList run = words;
        run.replaceInStrings(QStringLiteral("FILE"), file);
        // With the old file gone, the one read below must have been written by this run and not by
        // the port before.
        if (words.first() == QLatin1String("backup"))
            QFile::remove(file);
        const Outcome o = outcome(port, run, local ? local->frames.size() : 0);
        QVERIFY2(o.run.exitCode == 0, qPrintable(port + QStringLiteral(": ") + o.run.err));
        // Otherwise three runs that sent nothing would compare as equal.
        QVERIFY(!o.frames.isEmpty());
        // Stays empty for commands other than backup, and the last comparison then holds
        // trivially.
        QByteArray written;
        if (words.first() == QLatin1String("backup")) {
            QFile saved(file);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            // All but the moment it was saved.
            for (const QByteArray &line : saved.readAll().split('\n'))
                if (!line.contains("\"saved\""))
                    written += line + '\n';
        }
        if (!local) {
            local = o;
            localFile = written;
            continue;
        }
        QCOMPARE(o.run.out, local->run.out);
        QCOMPARE(o.run.err, local->run.err);
        QCOMPARE(o.frames, local->frames);
        QCOMPARE(written, localFile);
    }
}

void TestNetworkE2E::serverStoppedAndStartedMidRun()
{
    Ser2net server(m_sim.slavePath(), false, m_dir.path());
    QVERIFY(server.start());
    SystemClock clock;
    QtEventPump pump;
    InfoStack log;
    PortObject port(PortMap::withPortOne(server.portName()),
                    ChannelOptions{ChannelHold::ForTheRun, &pump});
    BridgeLink bridge(port, clock, pump, log);
    QCOMPARE(requestBridgeStatus(bridge), qint16(0));
    // The second transaction goes over the connection the first one opened, since the channel is
    // held for the run.
    QCOMPARE(requestBridgeStatus(bridge), qint16(0));

    server.stop();
    // The held connection is found gone, then the server is not there.
    QCOMPARE(requestBridgeStatus(bridge), PortFailure);
    QVERIFY2(log.entry(0).endsWith(server.portName() + QStringLiteral(": connection lost")),
             qPrintable(log.entry(0)));
    // Entry 0 is the newest line, so the reason stands on top of the general port failure line.
    QCOMPARE(log.entry(1), QString::fromLatin1(PortFailureLine));
    // This time there is no connection left to lose: the attempt to open a new one is what fails,
    // hence the different reason.
    QCOMPARE(requestBridgeStatus(bridge), PortFailure);
    QVERIFY2(log.entry(0).endsWith(server.portName() + QStringLiteral(": connection refused")),
             qPrintable(log.entry(0)));

    // Back: the next transaction connects afresh, as to an adapter plugged in again.
    QVERIFY(server.start());
    QCOMPARE(requestBridgeStatus(bridge), qint16(0));
    QVERIFY(!bridge.lastTransactionFailedAtPort());
    // Taken after the recovery, to show that a successful query adds no line to the log.
    const int lines = log.count();
    // Address byte 0x01 is short address 0 with the command bit set, and DALI command 153 asks for
    // the device type; the answer 6 is the one installation() gives gear 0.
    QCOMPARE(bridge.SendBridgeCommand(bridgecommand::Query, 0x01, 153), qint16(6));
    QCOMPARE(log.count(), lines);
}

void TestNetworkE2E::refusedAndBusy()
{
    const QString nobody = QStringLiteral("tcp://127.0.0.1:%1").arg(freePort());
    Run run = e2e::ctl(nobody, {QStringLiteral("status")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(nobody + QStringLiteral(": connection refused")),
             qPrintable(run.err));

    // A server of one connection that has its client tells the second program so.
    Ser2net server(m_sim.slavePath(), false, m_dir.path());
    QVERIFY(server.start());
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(first.waitForConnected(5000));
    // The kernel completes a connection before ser2net has accepted it. The pause lets the server
    // take this client first, so that the program below is the second.
    QTest::qWait(200);
    run = e2e::ctl(server.portName(), {QStringLiteral("status")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QLatin1String("bridge busy")) &&
                 run.err.contains(QLatin1String("another program")),
             qPrintable(run.err));
    first.close();
    // The server may need a moment to notice that its client has left, so the whole program is run
    // again until it succeeds or 10 s have passed.
    QTRY_VERIFY_WITH_TIMEOUT(e2e::ctl(server.portName(), {QStringLiteral("status")}).out ==
                                 QLatin1String("ok 0\n"),
                             10000);
}

void TestNetworkE2E::delayedLink()
{
    Ser2net server(m_sim.slavePath(), false, m_dir.path());
    QVERIFY(server.start());
    // Each question and answer takes at least 40 ms longer than on the local port: 20 ms out and
    // 20 ms back.
    DelayedLink slow(server.port(), std::chrono::milliseconds(20));
    const QString port = QStringLiteral("tcp://127.0.0.1:%1").arg(slow.port());
    // One query finds a lamp failure and one asks an address without gear, so a late answer must
    // not be taken for a missing one, nor the reverse.
    for (const QStringList &words :
         {QStringList{"status"}, QStringList{"query", "17", "lamp-failure"},
          QStringList{"query", "9", "present"}, QStringList{"scan"}}) {
        const Outcome local = outcome(m_sim.slavePath(), words);
        // No frame count is passed on either port, so both lists are taken after a full second of
        // quiet.
        const Outcome far = outcome(port, words);
        QCOMPARE(far.run.exitCode, local.run.exitCode);
        QCOMPARE(far.run.out, local.run.out);
        QCOMPARE(far.frames, local.frames);
    }
}

void TestNetworkE2E::gatewayServerStoppedAndStarted()
{
    testing::Broker broker;
    testing::TestClient ha(broker.port());
    // Declared before the gateway, so it is destroyed after it and the server outlives its client
    // when the test ends.
    Ser2net server(m_sim.slavePath(), false, m_dir.path());
    QVERIFY(server.start());
    QProcess gateway;
    // The gateway's messages appear in the test's own output, where a failed run can be read.
    gateway.setProcessChannelMode(QProcess::ForwardedChannels);
    gateway.start(QStringLiteral(LUMENOR_MQTT_EXECUTABLE),
                  {QStringLiteral("--port"), server.portName(), QStringLiteral("--bus"),
                   QStringLiteral("net"), QStringLiteral("--broker"), broker.address(),
                   QStringLiteral("--poll"), QStringLiteral("1"),
                   QStringLiteral("--no-discovery")});
    QVERIFY(gateway.waitForStarted(10000));
    // QVERIFY returns from the function when it fails; the guard ends the gateway on that path as
    // well, before the QProcess is destroyed.
    const auto guard = qScopeGuard([&gateway] {
        gateway.kill();
        gateway.waitForFinished(10000);
    });
    const QString base = QStringLiteral("lumenor/net/");
    QVERIFY(ha.waitFor(base + QStringLiteral("bridge"), "ok"));
    QVERIFY(ha.waitFor(base + QStringLiteral("light/17/availability"), "online"));

    server.stop();
    QVERIFY(ha.waitFor(base + QStringLiteral("bridge"), "port failure"));
    // The failure has to reach the lights as well as the bridge topic.
    QVERIFY(ha.waitFor(base + QStringLiteral("light/17/availability"), "offline"));
    QCOMPARE(gateway.state(), QProcess::Running);

    // The same port as before, so the gateway finds the server again without a restart or a new
    // --port.
    QVERIFY(server.start());
    QVERIFY(ha.waitFor(base + QStringLiteral("bridge"), "ok"));
    QVERIFY(ha.waitFor(base + QStringLiteral("light/17/availability"), "online"));
}

void TestNetworkE2E::windowKeepsItsConnection()
{
    // By name, over RFC 2217: the window's own transaction on the network port.
    Ser2net server(m_sim.slavePath(), true, m_dir.path());
    QVERIFY(server.start());
    const QString name = QStringLiteral("rfc2217://localhost:%1").arg(server.port());
    // The map starts with no devices, so port 1 comes from the override alone.
    PortMap ports = PortMap::fromDevices({});
    ports.setOverride(1, name);
    m_sim.clearRecords();
    {
        // The inner block bounds the window's life: it is destroyed before the final check, which
        // needs the server's one connection free.
        Main main(ports);
        QVERIFY(main.load());
        main.show();
        // A status poll at every tick of 100 ms.
        auto &setup = main.progSetup();
        // The fields are found by object name, and findChild gives null for a name that is not
        // there, so renaming a widget breaks this test.
        setup.findChild<QLineEdit *>(QStringLiteral("T_UpdateRate"))->setText(QStringLiteral("1"));
        setup.findChild<QLineEdit *>(QStringLiteral("T_EventTimer"))
            ->setText(QStringLiteral("100"));
        QTest::mouseClick(setup.findChild<QAbstractButton *>(QStringLiteral("C_Update")),
                          Qt::LeftButton);
        // Several frames mean that the timer has polled more than once, so the check below falls
        // between transactions of a window in use.
        QVERIFY(QTest::qWaitFor([&] { return m_sim.frames().size() >= 5; }, 30000));
        for (qsizetype i = 0; i < main.log().count(); ++i)
            QVERIFY2(main.log().entry(i) != QLatin1String(PortFailureLine),
                     qPrintable(main.log().entry(i)));
        // Between two of its transactions the connection stays the window's.
        const Run other = e2e::ctl(name, {QStringLiteral("status")});
        QCOMPARE(other.exitCode, 1);
        QVERIFY2(other.err.contains(QLatin1String("bridge busy")), qPrintable(other.err));
    }
    // Closed, the window lets it go.
    QTRY_COMPARE_WITH_TIMEOUT(e2e::ctl(name, {QStringLiteral("status")}).out,
                              QStringLiteral("ok 0\n"), 10000);
}

QTEST_MAIN(TestNetworkE2E)
#include "tst_e2e_network.moc"
