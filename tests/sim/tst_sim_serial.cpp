// The running simulator through its pseudo-terminal, with a plain QSerialPort as the PC.

#include "sim/simulator.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

using namespace lumenor::sim;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds PcPauseBeforeFrame{20};
constexpr std::chrono::milliseconds PcPauseBetweenBytes{10};
// A reply at time-scale 0.1 is due within about 4 ms; no reply means none within this.
constexpr int QuietMs = 40;

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// The PC's side of one transaction: open, write the frame byte by byte with pauses, read.
class Client
{
public:
    bool open(const QString &path)
    {
        m_port.setPortName(path);
        if (!m_port.open(QIODevice::ReadWrite))
            return false;
        m_port.setBaudRate(QSerialPort::Baud2400);
        m_port.setDataBits(QSerialPort::Data8);
        m_port.setParity(QSerialPort::NoParity);
        m_port.setStopBits(QSerialPort::OneStop);
        m_port.setFlowControl(QSerialPort::NoFlowControl);
        m_port.clear(QSerialPort::Input);
        return true;
    }

    void writeFrame(const QByteArray &frame, std::chrono::milliseconds first,
                    std::chrono::milliseconds between)
    {
        std::this_thread::sleep_for(first);
        for (qsizetype i = 0; i < frame.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(between);
            m_port.write(frame.mid(i, 1));
            m_port.flush();
        }
    }

    // Everything that arrives until `count` bytes are in or `timeoutMs` passes.
    QByteArray read(int count, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        QByteArray got = m_port.readAll();
        while (got.size() < count && timer.elapsed() < timeoutMs) {
            if (m_port.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - timer.elapsed()))))
                got += m_port.readAll();
        }
        return got;
    }

    // Whatever else is waiting now or arrives within QuietMs.
    QByteArray extra()
    {
        QByteArray got = m_port.readAll();
        if (m_port.waitForReadyRead(QuietMs))
            got += m_port.readAll();
        return got;
    }

    QSerialPort &port() { return m_port; }
    void close() { m_port.close(); }

private:
    QSerialPort m_port;
};

} // namespace

class TstSimSerial : public QObject
{
    Q_OBJECT

private slots:
    void framesInRepliesOut_data();
    void framesInRepliesOut();
    void fiftyOpenCloseCycles();
    void linkIsMadeAndRemoved();
    void unplugMakesTheDeviceVanish();
    void recordsCanBeCleared();
    void lateAnswerArrivesAfterTheWait();
};

void TstSimSerial::framesInRepliesOut_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("busMeaning"); // of the last bus frame; empty: none

    QTest::newRow("status") << bytes({1, 0, 0}) << bytes({0}) << QString();
    QTest::newRow("query to a present gear") << bytes({18, 0x05, 153}) << bytes({255, 6})
                                             << QStringLiteral("short 2: QUERY DEVICE TYPE -> 6");
    QTest::newRow("query to an absent gear")
        << bytes({18, 0x21, 160}) << bytes({0})
        << QStringLiteral("short 16: QUERY ACTUAL LEVEL -> no answer");
    QTest::newRow("query to a group of two") << bytes({18, 0x81, 145}) << bytes({1})
                                             << QStringLiteral("group 0: QUERY CONTROL GEAR -> "
                                                               "collision (2 answers)");
    QTest::newRow("send once") << bytes({16, 0x05, 5}) << QByteArray()
                               << QStringLiteral("short 2: RECALL MAX LEVEL");
}

void TstSimSerial::framesInRepliesOut()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, reply);
    QFETCH(QString, busMeaning);

    Options options;
    options.timeScale = 0.1;
    Simulator sim(Installation::defaultInstallation(), options);
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));

    Client pc;
    QVERIFY2(pc.open(sim.slavePath()), qPrintable(pc.port().errorString()));
    const qint64 openedAt = sim.elapsedMs();
    pc.writeFrame(frame, PcPauseBeforeFrame, PcPauseBetweenBytes);
    QCOMPARE(pc.read(int(reply.size()), 1000), reply);
    QCOMPARE(pc.extra(), QByteArray());
    pc.close();

    QVERIFY(sim.waitForFrames(1, 1000));
    const QVector<FrameRecord> frames = sim.frames();
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].bytes, frame);
    const QVector<qint64> &t = frames[0].byteTimesMs;
    QVERIFY2(t[0] - openedAt >= 19, qPrintable(QString::number(t[0] - openedAt)));
    // The serving thread notes a byte when it gets to run: never early, but perhaps late, which
    // can shorten a gap to nothing on a busy machine (two bytes read in one go). The times since
    // opening are firm; of the gaps only the order holds.
    QVERIFY(t[1] - openedAt >= 29 && t[2] - openedAt >= 39);
    QVERIFY(t[0] <= t[1] && t[1] <= t[2]);

    const QVector<SentRecord> sent = sim.sent();
    QCOMPARE(sent.size(), reply.size());
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(sent[i].byte, quint8(reply[i]));
        QVERIFY(sent[i].atMs >= t[2]);
    }
    const QVector<BusRecord> bus = sim.bus();
    QCOMPARE(bus.isEmpty() ? QString() : bus.last().meaning, busMeaning);
    if (frame[0] == char(16))
        QCOMPARE(sim.gear(2)->actualLevel, 254);
}

void TstSimSerial::fiftyOpenCloseCycles()
{
    // At half time a reply is due about 15 ms after the frame: late enough to arrive after a
    // PC that gives up at once has closed the port, when only raw mode keeps it from being
    // echoed back into the bridge.
    Options options;
    options.timeScale = 0.5;
    Simulator sim(Installation::defaultInstallation(), options);
    QVERIFY(sim.start());

    struct Exchange
    {
        QByteArray frame;
        QByteArray reply;
        bool read; // false: the PC closes without waiting for the reply
    };
    const QVector<Exchange> cycle{
        {bytes({1, 0, 0}), bytes({0}), true},
        {bytes({18, 0x01, 145}), bytes({255, 255}), true},
        {bytes({16, 0x01, 5}), QByteArray(), true}, // no reply: an echo would show here
        {bytes({18, 0x01, 160}), bytes({255, 254}), true},
        {bytes({18, 0x41, 160}), bytes({0}), true},
        {bytes({18, 0x01, 160}), bytes({255, 254}), false},
    };
    QVector<QByteArray> written;
    int expectedSent = 0;
    for (int i = 0; i < 50; ++i) {
        const Exchange &x = cycle[i % cycle.size()];
        Client pc;
        QVERIFY2(pc.open(sim.slavePath()), qPrintable(QString::number(i)));
        pc.writeFrame(x.frame, 1ms, 1ms);
        expectedSent += int(x.reply.size());
        if (x.read) {
            QCOMPARE(pc.read(int(x.reply.size()), 1000), x.reply);
            if (x.reply.isEmpty())
                QCOMPARE(pc.extra(), QByteArray());
            else
                QCOMPARE(pc.port().readAll(), QByteArray());
            pc.close();
        } else {
            pc.close();
            // the next open must not race the reply; its clear(Input) then discards it
            QVERIFY(sim.waitForSent(expectedSent, 1000));
        }
        written << x.frame;
    }
    QVERIFY(sim.waitForFrames(50, 1000));
    const QVector<FrameRecord> frames = sim.frames();
    QCOMPARE(frames.size(), 50); // no partial frame, nothing echoed back in
    for (int i = 0; i < 50; ++i)
        QCOMPARE(frames[i].bytes, written[i]);
    QCOMPARE(sim.sent().size(), expectedSent);
}

void TstSimSerial::linkIsMadeAndRemoved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Options options;
    options.timeScale = 0.0;
    options.linkPath = dir.filePath(QStringLiteral("bridge"));
    {
        Simulator sim(Installation::defaultInstallation(), options);
        QVERIFY(sim.start());
        const QFileInfo link(options.linkPath);
        QVERIFY(link.isSymLink());
        QCOMPARE(link.symLinkTarget(), sim.slavePath());

        Client pc;
        QVERIFY(pc.open(options.linkPath));
        pc.writeFrame(bytes({1, 0, 0}), 1ms, 1ms);
        QCOMPARE(pc.read(1, 1000), bytes({0}));
        pc.close();
        sim.setOverload(true);
        QVERIFY(pc.open(options.linkPath));
        pc.writeFrame(bytes({1, 0, 0}), 1ms, 1ms);
        QCOMPARE(pc.read(1, 1000), bytes({4}));
        pc.close();
    }
    QVERIFY(!QFileInfo(options.linkPath).isSymLink());
}

void TstSimSerial::unplugMakesTheDeviceVanish()
{
    QTemporaryDir dir;
    Options options;
    options.timeScale = 0.0;
    options.linkPath = dir.filePath(QStringLiteral("bridge"));
    Simulator sim(Installation::defaultInstallation(), options);
    QVERIFY(sim.start());
    sim.unplugAfterFrames(2);
    const QString path = sim.slavePath();

    Client pc;
    QVERIFY(pc.open(path));
    pc.writeFrame(bytes({1, 0, 0}), 1ms, 1ms);
    QCOMPARE(pc.read(1, 1000), bytes({0}));
    QVERIFY(sim.isRunning());
    pc.writeFrame(bytes({18, 0x01, 160}), 1ms, 1ms);
    QCOMPARE(pc.read(2, 1000), bytes({255, 0})); // the last frame is still answered
    QTRY_VERIFY_WITH_TIMEOUT(sim.isUnplugged(), 1000);
    QVERIFY(!sim.isRunning());
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo(options.linkPath).isSymLink());
    pc.close();

    Client again;
    QVERIFY(!again.open(path));
    QCOMPARE(again.port().error(), QSerialPort::DeviceNotFoundError);
}

void TstSimSerial::recordsCanBeCleared()
{
    Options options;
    options.timeScale = 0.0;
    Simulator sim(Installation::defaultInstallation(), options);
    QVERIFY(sim.start());
    Client pc;
    QVERIFY(pc.open(sim.slavePath()));
    pc.writeFrame(bytes({18, 0x01, 160}), 1ms, 1ms);
    QCOMPARE(pc.read(2, 1000), bytes({255, 0}));
    QVERIFY(sim.waitForSent(2, 1000));
    QCOMPARE(sim.bus().size(), 1);
    sim.clearRecords();
    QVERIFY(sim.frames().isEmpty());
    QVERIFY(sim.sent().isEmpty());
    QVERIFY(sim.bus().isEmpty());
    QVERIFY(!sim.waitForFrames(1, 10));
    pc.writeFrame(bytes({16, 0xFE, 100}), 1ms, 1ms);
    QVERIFY(sim.waitForFrames(1, 1000));
    QCOMPARE(sim.bus().value(0).meaning, QStringLiteral("broadcast: DIRECT ARC POWER 100"));
    pc.close();
}

void TstSimSerial::lateAnswerArrivesAfterTheWait()
{
    Options options;
    options.timeScale = 0.0;
    Simulator sim(Installation::defaultInstallation(), options);
    sim.setLateAnswers(true);
    QVERIFY(sim.start());
    Client pc;
    QVERIFY(pc.open(sim.slavePath()));
    pc.writeFrame(bytes({1, 0, 0}), 1ms, 1ms);
    const qint64 sentAt = sim.elapsedMs();
    QVERIFY(!pc.port().waitForReadyRead(2000)); // the PC's wait gives up first
    QCOMPARE(pc.read(1, 2000), bytes({0}));
    QVERIFY(sim.sent().value(0).atMs - sentAt >= 2400);
    pc.close();
}

QTEST_GUILESS_MAIN(TstSimSerial)
#include "tst_sim_serial.moc"
