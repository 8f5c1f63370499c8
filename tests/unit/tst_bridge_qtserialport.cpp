// The real serial port object on a pseudo-terminal that the test holds the other end of:
// line settings, byte order and pauses on the wire, the last byte surviving close, a reply,
// and the failures: missing device, device in use, adapter pulled, adapter plugged back, and
// the reason each failure gives the operator.

#include "bridge/bridgelink.h"
#include "bridge/portobject.h"
#include "core/infostack.h"
#include "core/qtplatform.h"
#include "core/systemclock.h"
#include "fakepanel.h"
#include "fakes.h"
#include "panel/addressing.h"
#include "scheduler/iolamp.h"
#include "scheduler/statuspolls.h"

#include <QScopeGuard>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <linux/capability.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace lumenor;
using Steady = std::chrono::steady_clock;

namespace {

// The device end: a pty master read by a thread that records each byte's arrival and can
// answer a frame.
class PtyDevice
{
public:
    PtyDevice()
    {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            qFatal("openpty failed");
        termios raw{};
        ::tcgetattr(m_master, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_master, TCSANOW, &raw);
        m_path = QString::fromLocal8Bit(name);
        m_thread = std::thread([this] { run(); });
    }
    ~PtyDevice()
    {
        m_stop = true;
        m_thread.join();
        if (m_master >= 0)
            ::close(m_master);
        ::close(m_slave);
    }

    QString path() const { return m_path; }
    int slaveFd() const { return m_slave; }

    struct Byte
    {
        quint8 value;
        Steady::time_point at;
    };
    std::vector<Byte> received()
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    // Called for every complete frame; returns the bytes to answer with.
    void setResponder(std::function<QByteArray(const QByteArray &)> r)
    {
        std::lock_guard lock(m_mutex);
        m_responder = std::move(r);
    }
    // Bytes from the device at once, whether or not the port is open.
    void send(const QByteArray &bytes)
    {
        if (::write(m_master, bytes.constData(), size_t(bytes.size())) != bytes.size())
            qFatal("device write failed");
    }
    // Pull the adapter after the next complete frame.
    void unplugAfterNextFrame() { m_unplug = true; }

private:
    void run()
    {
        QByteArray frame;
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (m_master < 0 || ::poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN))
                continue;
            unsigned char buf[64];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                continue;
            const auto now = Steady::now();
            std::function<QByteArray(const QByteArray &)> responder;
            {
                std::lock_guard lock(m_mutex);
                for (ssize_t i = 0; i < n; ++i)
                    m_received.push_back({buf[i], now});
                responder = m_responder;
            }
            frame.append(reinterpret_cast<const char *>(buf), n);
            while (frame.size() >= 3) {
                const QByteArray f = frame.left(3);
                frame.remove(0, 3);
                if (m_unplug.exchange(false)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    ::close(m_master);
                    m_master = -1;
                    break;
                }
                if (responder) {
                    const QByteArray answer = responder(f);
                    if (!answer.isEmpty() &&
                        ::write(m_master, answer.constData(), answer.size()) < 0)
                        qWarning("answer not written");
                }
            }
        }
    }

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_unplug{false};
    std::mutex m_mutex;
    std::vector<Byte> m_received;
    std::function<QByteArray(const QByteArray &)> m_responder;
};

// Notes when the port was opened, so pauses can be measured from that moment.
class TimedPort : public SerialPortObject
{
public:
    explicit TimedPort(SerialPortObject &inner) : m_inner(inner) {}
    bool PortOpen() const override { return m_inner.PortOpen(); }
    void setPortOpen(bool open) override
    {
        m_inner.setPortOpen(open);
        if (open)
            openedAt = Steady::now();
    }
    int CommPort() const override { return m_inner.CommPort(); }
    void setCommPort(int p) override { m_inner.setCommPort(p); }
    QString Settings() const override { return m_inner.Settings(); }
    void setSettings(const QString &s) override { m_inner.setSettings(s); }
    void setDTREnable(bool on) override { m_inner.setDTREnable(on); }
    void setRTSEnable(bool on) override { m_inner.setRTSEnable(on); }
    void setInputMode(int m) override { m_inner.setInputMode(m); }
    void setInputLen(int l) override { m_inner.setInputLen(l); }
    int InBufferCount() override { return m_inner.InBufferCount(); }
    void setInBufferCount(int c) override { m_inner.setInBufferCount(c); }
    QByteArray Input() override { return m_inner.Input(); }
    void Output(const QByteArray &b) override { m_inner.Output(b); }

    Steady::time_point openedAt;

private:
    SerialPortObject &m_inner;
};

double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct RealRig
{
    explicit RealRig(const QString &device)
        : serial([&] {
              PortMap map = PortMap::fromDevices({});
              map.setOverride(1, device);
              return map;
          }()),
          port(serial), bridge(port, clock, pump, log)
    {
        bridge.addObserver(&ioLamp);
    }
    PortObject serial;
    TimedPort port;
    SystemClock clock;
    QtEventPump pump;
    InfoStack log;
    fakes::FakeLamps lamps;
    BridgeLink bridge;
    IoLamp ioLamp{lamps};
};

// Root opens any device whatever its mode. For as long as this lives the calling thread opens
// files as an ordinary user would: without the capabilities that override file permissions.
class FilePermissionsApply
{
public:
    FilePermissionsApply()
    {
        if (::geteuid() != 0)
            return;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            qFatal("capget failed");
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &m_header, reduced) != 0)
            qFatal("capset failed");
        m_reduced = true;
    }
    ~FilePermissionsApply()
    {
        if (m_reduced)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    FilePermissionsApply(const FilePermissionsApply &) = delete;
    FilePermissionsApply &operator=(const FilePermissionsApply &) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_reduced = false;
};

double msBetween(Steady::time_point a, Steady::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

} // namespace

class TestQtSerialPort : public QObject
{
    Q_OBJECT
private slots:
    void lineSettings();
    void frameOnTheWire();
    void statusReply();
    void queryReply();
    void silentBridgeWaitIsIdle();
    void staleBytesDiscarded();
    void missingDevice();
    void deviceInUse();
    void deviceLockedByTerminalProgram();
    void unplugAndReplug();
    void unplugShowsOnTheLamps();
    void failureReasons_data();
    void failureReasons();
};

void TestQtSerialPort::lineSettings()
{
    PtyDevice device;
    RealRig rig(device.path());
    rig.port.setSettings(QStringLiteral("2400,N,8,1"));
    rig.port.setPortOpen(true);
    // A pty has no modem lines: refused quietly, the port stays usable.
    rig.port.setDTREnable(false);
    rig.port.setRTSEnable(true);
    QVERIFY(rig.port.PortOpen());
    termios t{};
    QCOMPARE(::tcgetattr(device.slaveFd(), &t), 0);
    QCOMPARE(::cfgetospeed(&t), speed_t(B2400));
    QCOMPARE(int(t.c_cflag & CSIZE), int(CS8));
    QVERIFY(!(t.c_cflag & PARENB));
    QVERIFY(!(t.c_cflag & CSTOPB));
    QVERIFY(!(t.c_cflag & CRTSCTS));
    rig.port.setPortOpen(false);
    QVERIFY(!rig.port.PortOpen());

    QVERIFY_THROWS_EXCEPTION(PortError, rig.port.setSettings(QStringLiteral("fast")));
    QVERIFY_THROWS_EXCEPTION(PortError, rig.port.InBufferCount()); // closed
}

void TestQtSerialPort::frameOnTheWire()
{
    PtyDevice device;
    RealRig rig(device.path());
    for (int round = 0; round < 3; ++round) {
        const auto before = device.received().size();
        QCOMPARE(rig.bridge.SendBridgeCommand(16, 0xFF, 5), ReplyNotExpected);
        // The close does not cut off the last byte.
        QTRY_COMPARE_WITH_TIMEOUT(device.received().size(), before + 3, 2000);
        const auto got = device.received();
        QCOMPARE(got[before].value, quint8(16));
        QCOMPARE(got[before + 1].value, quint8(255));
        QCOMPARE(got[before + 2].value, quint8(5));
        // Arrival is noted when the reader thread gets to run, never before the byte was
        // written: the times since opening are exact lower bounds. A late reader can only
        // shorten a gap between two bytes, to nothing on a loaded machine (two bytes read in
        // one go), so of the gaps only the order holds.
        QVERIFY(msBetween(rig.port.openedAt, got[before].at) >= 19.5);
        QVERIFY(msBetween(rig.port.openedAt, got[before + 1].at) >= 29.5);
        QVERIFY(msBetween(rig.port.openedAt, got[before + 2].at) >= 39.5);
        QVERIFY(msBetween(got[before].at, got[before + 1].at) >= 0);
        QVERIFY(msBetween(got[before + 1].at, got[before + 2].at) >= 0);
    }
    QVERIFY(rig.log.text().isEmpty());
}

void TestQtSerialPort::statusReply()
{
    PtyDevice device;
    device.setResponder(
        [](const QByteArray &f) { return f.at(0) == 1 ? QByteArray(1, 2) : QByteArray(); });
    RealRig rig(device.path());
    QCOMPARE(rig.bridge.SendBridgeCommand(1, 0, 0), 2);
}

void TestQtSerialPort::queryReply()
{
    PtyDevice device;
    // Marker and data byte in one write, as a quick bridge sends them.
    device.setResponder([](const QByteArray &) { return QByteArray("\xff\x2a", 2); });
    RealRig rig(device.path());
    QCOMPARE(rig.bridge.SendBridgeCommand(18, 1, 160), 42);
    QTRY_COMPARE(device.received().size(), std::size_t(3)); // one attempt
}

void TestQtSerialPort::silentBridgeWaitIsIdle()
{
    PtyDevice device;
    RealRig rig(device.path());
    const double cpuBefore = cpuSeconds();
    QCOMPARE(rig.bridge.SendBridgeCommand(1, 0, 0), ReplyNone);
    const double cpu = cpuSeconds() - cpuBefore;
    // The reply wait sleeps in the event loop: a silent bridge does not pin a core.
    QVERIFY2(cpu < 0.3, qPrintable(QString::number(cpu)));
    QCOMPARE(device.received().size(), std::size_t(3));
    QVERIFY(!rig.port.PortOpen());
}

void TestQtSerialPort::staleBytesDiscarded()
{
    PtyDevice device;
    device.setResponder(
        [](const QByteArray &f) { return f.at(0) == 1 ? QByteArray(1, 0) : QByteArray(); });
    RealRig rig(device.path());
    // The bridge chattered while the port was closed; that is no answer to the next frame.
    device.send(QByteArray("\x05\x05", 2));
    QTest::qWait(20);
    QCOMPARE(rig.bridge.SendBridgeCommand(1, 0, 0), 0);
}

void TestQtSerialPort::missingDevice()
{
    RealRig rig(QStringLiteral("/dev/lumenor-no-such-device"));
    QCOMPARE(rig.bridge.SendBridgeCommand(16, 1, 5), PortFailure);
    QCOMPARE(rig.log.count(), 2);
    QCOMPARE(rig.log.entry(1), QStringLiteral("No devices found on I/O ..."));
    QVERIFY(!rig.port.PortOpen());
    QCOMPARE(rig.lamps.lampColour[Lamp::IO], colours::LampRest);
}

void TestQtSerialPort::deviceInUse()
{
    PtyDevice device;
    QSerialPort other(device.path());
    QVERIFY(other.open(QIODevice::ReadWrite));
    RealRig rig(device.path());
    QCOMPARE(rig.bridge.SendBridgeCommand(16, 1, 5), PortFailure);
    other.close();
    QCOMPARE(rig.bridge.SendBridgeCommand(16, 1, 5), ReplyNotExpected);
}

void TestQtSerialPort::deviceLockedByTerminalProgram()
{
    PtyDevice device;
    // Terminal programs lock the device with flock rather than Qt's lock file.
    const int other = ::open(device.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(other >= 0);
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
    RealRig rig(device.path());
    QCOMPARE(rig.bridge.SendBridgeCommand(16, 1, 5), PortFailure);
    QVERIFY(device.received().empty());
    ::close(other);
    QCOMPARE(rig.bridge.SendBridgeCommand(16, 1, 5), ReplyNotExpected);
}

void TestQtSerialPort::unplugAndReplug()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("bridge"));
    auto first = std::make_unique<PtyDevice>();
    QVERIFY(QFile::link(first->path(), link));
    RealRig rig(link);

    first->unplugAfterNextFrame();
    const double cpuBefore = cpuSeconds();
    const auto before = Steady::now();
    QCOMPARE(rig.bridge.SendBridgeCommand(18, 1, 160), PortFailure);
    const double cpu = cpuSeconds() - cpuBefore;
    // Qt's storm of read errors on a vanished device would pin a core for the whole wait.
    QVERIFY2(cpu < 0.5, qPrintable(QString::number(cpu)));
    QVERIFY2(msBetween(before, Steady::now()) < 1500, "the lost port ends the wait");
    QCOMPARE(rig.log.count(), 2);
    QCOMPARE(rig.log.entry(1), QStringLiteral("No devices found on I/O ..."));
    QVERIFY2(rig.log.entry(0).contains(QLatin1String(": device lost (")),
             qPrintable(rig.log.entry(0)));
    QVERIFY(!rig.port.PortOpen());

    // Plugged back in (same name, new device): the next transaction just works.
    PtyDevice second;
    second.setResponder([](const QByteArray &) { return QByteArray("\xff\x07", 2); });
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(second.path(), link));
    first.reset();
    QCOMPARE(rig.bridge.SendBridgeCommand(18, 1, 160), 7);
}

void TestQtSerialPort::unplugShowsOnTheLamps()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("bridge"));
    const auto statusOk = [](const QByteArray &f) {
        return f.at(0) == 1 ? QByteArray(1, 0) : QByteArray();
    };
    auto first = std::make_unique<PtyDevice>();
    first->setResponder(statusOk);
    QVERIFY(QFile::link(first->path(), link));
    RealRig rig(link);
    fakes::FakeTargetFields target;
    TargetAddressing addressing(target, rig.clock, rig.log);
    StatusPolls polls(rig.bridge, addressing, rig.lamps, rig.pump);
    const auto lamps = [&] {
        return std::tuple(rig.lamps.lampColour[Lamp::IO], rig.lamps.lampColour[Lamp::IOStat],
                          rig.lamps.lampCaption[Lamp::IOStat]);
    };
    const auto healthy = std::tuple(colours::LampRest, colours::LampGood, QStringLiteral("I/O OK"));
    const auto unreachable =
        std::tuple(colours::LampRest, colours::LampNoReply, QStringLiteral("I/O NR"));

    polls.pollBridgeStatus();
    QCOMPARE(lamps(), healthy);

    // Pulled while the poll waits for the status byte: the port fails after it was opened.
    first->unplugAfterNextFrame();
    polls.pollBridgeStatus();
    QCOMPARE(lamps(), unreachable);
    // From now on every poll fails at opening, and the lamps stay honest.
    polls.pollBridgeStatus();
    QCOMPARE(lamps(), unreachable);
    // Each failure logged once, its reason line after it.
    QCOMPARE(rig.log.text().count(QStringLiteral("No devices found on I/O ...\r\n")), 2);

    PtyDevice second;
    second.setResponder(statusOk);
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(second.path(), link));
    first.reset();
    polls.pollBridgeStatus();
    QCOMPARE(lamps(), healthy);
}

enum class Obstacle
{
    Missing,
    DanglingLink, // an adapter's name after it was pulled
    Unreadable,
    Flocked,
    HeldByQt
};

void TestQtSerialPort::failureReasons_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<int>("cause");
    QTest::addColumn<QString>("detail"); // after "<device>: "
    QTest::newRow("missing path") << Obstacle::Missing << int(PortError::Cause::NotFound)
                                  << "No such file or directory";
    QTest::newRow("link to a device that is gone")
        << Obstacle::DanglingLink << int(PortError::Cause::NotFound) << "No such file or directory";
    QTest::newRow("unreadable pty")
        << Obstacle::Unreadable << int(PortError::Cause::PermissionDenied)
        << "Permission denied - add the user to the dialout group";
    const QString busy = QStringLiteral("Device or resource busy - another program (the Lumenor "
                                        "window, another lumenorctl) is using it");
    QTest::newRow("flock-ed pty") << Obstacle::Flocked << int(PortError::Cause::Busy) << busy;
    QTest::newRow("pty held by a Qt program")
        << Obstacle::HeldByQt << int(PortError::Cause::Busy) << busy;
}

void TestQtSerialPort::failureReasons()
{
    QFETCH(Obstacle, obstacle);
    QFETCH(int, cause);
    QFETCH(QString, detail);

    std::optional<PtyDevice> device;
    QString path = QStringLiteral("/dev/lumenor-no-such-device");
    QTemporaryDir linkDir;
    if (obstacle == Obstacle::DanglingLink) {
        path = linkDir.filePath(QStringLiteral("ttyGone"));
        QVERIFY(QFile::link(QStringLiteral("/dev/lumenor-no-such-device"), path));
    } else if (obstacle != Obstacle::Missing) {
        device.emplace();
        path = device->path();
    }
    int locker = -1;
    QSerialPort qtHolder(path);
    std::optional<FilePermissionsApply> permissions;
    switch (obstacle) {
    case Obstacle::Missing:
    case Obstacle::DanglingLink:
        break;
    case Obstacle::Unreadable:
        QCOMPARE(::chmod(path.toLocal8Bit().constData(), 0), 0);
        permissions.emplace();
        break;
    case Obstacle::Flocked:
        locker = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(locker >= 0);
        QCOMPARE(::flock(locker, LOCK_EX | LOCK_NB), 0);
        break;
    case Obstacle::HeldByQt:
        QVERIFY(qtHolder.open(QIODevice::ReadWrite));
        break;
    }
    const auto release = qScopeGuard([locker] {
        if (locker >= 0)
            ::close(locker);
    });

    RealRig rig(path);
    // The serial port object says which device and why.
    try {
        rig.serial.setPortOpen(true);
        QFAIL("the port opened");
    } catch (const PortError &error) {
        QCOMPARE(error.device(), path);
        QCOMPARE(int(error.cause()), cause);
        QCOMPARE(portFailureDetail(error),
                 QStringLiteral("  ") + path + QStringLiteral(": ") + detail);
    }
    QVERIFY(!rig.serial.PortOpen());

    // The operator sees the fixed line, then the reason in the log-line form; the terminal
    // gets the same through the port category.
    const QString reasonLine = QStringLiteral("  ") + path + QStringLiteral(": ") + detail;
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("No devices found on I/O: ") +
                                                  reasonLine.trimmed()));
    QCOMPARE(rig.bridge.SendBridgeCommand(16, 1, 5), PortFailure);
    QCOMPARE(rig.log.count(), 2);
    QCOMPARE(rig.log.entry(1), QStringLiteral("No devices found on I/O ..."));
    const QString timed = rig.log.entry(0);
    QVERIFY2(timed.endsWith(reasonLine) && timed.size() > reasonLine.size() &&
                 !timed.at(0).isSpace(),
             qPrintable(timed));
    if (device)
        QVERIFY(device->received().empty());
}

QTEST_GUILESS_MAIN(TestQtSerialPort)
#include "tst_bridge_qtserialport.moc"
