// The held channel of lumenorctl, the gateway and a network port, under the port object and
// the bridge transaction, on a scripted fake device: one opening of the device for many
// transactions, and everything else as a real reopening.

#include "bridge/bridgelink.h"
#include "bridge/heldchannel.h"
#include "bridge/portobject.h"
#include "fakes.h"

#include <QTest>

using namespace lumenor;
using namespace lumenor::fakes;

namespace {

// The fake device as a byte channel.
class DeviceChannel : public ByteChannel
{
public:
    explicit DeviceChannel(FakeSerialPort &device) : m_device(device) {}
    QString name() const override { return m_device.device(); }
    bool isOpen() const override { return m_device.PortOpen(); }
    void open() override { m_device.setPortOpen(true); }
    void close() override { m_device.setPortOpen(false); }
    void write(const QByteArray &bytes) override { m_device.Output(bytes); }
    qint64 waiting() override { return m_device.InBufferCount(); }
    QByteArray read(qint64 maxBytes) override
    {
        m_device.setInputLen(int(maxBytes));
        return m_device.Input();
    }
    void discard() override { m_device.setInBufferCount(0); }
    bool waitForBytes(std::chrono::milliseconds) override { return waiting() > 0; }
    std::chrono::milliseconds replyAllowance() const override { return allowance; }

    std::chrono::milliseconds allowance{0};

private:
    FakeSerialPort &m_device;
};

struct HeldRig
{
    explicit HeldRig(std::chrono::milliseconds allowance = {}) : m_allowance(allowance) {}
    std::chrono::milliseconds m_allowance;
    FakeClock clock;
    FakeSerialPort device{clock};
    FakeEventPump pump{clock, &device};
    FakeLog log;
    PortObject held{PortMap::withPortOne(QStringLiteral("/dev/ttyFake")), [this](const QString &) {
                        auto channel = std::make_unique<DeviceChannel>(device);
                        channel->allowance = m_allowance;
                        return std::make_unique<HeldChannel>(std::move(channel));
                    }};
    BridgeLink bridge{held, clock, pump, log};
};

} // namespace

class TestHeldChannel : public QObject
{
    Q_OBJECT
private slots:
    void oneOpeningForTheWholeCommand();
    void aDeviceThatFailedIsOpenedAfresh();
    void replyWaitAllowsForTheNetwork_data();
    void replyWaitAllowsForTheNetwork();
};

void TestHeldChannel::oneOpeningForTheWholeCommand()
{
    HeldRig rig;
    auto &[allowance, clock, device, pump, log, held, bridge] = rig;
    Q_UNUSED(allowance);
    // The status request answered 0.
    device.respond = [](const QByteArray &f) -> QList<Delivery> {
        return quint8(f[0]) == bridgecommand::Status ? QList<Delivery>{{5, QByteArray(1, '\0')}}
                                                     : QList<Delivery>{};
    };

    for (int i = 0; i < 3; ++i)
        QCOMPARE(bridge.SendBridgeCommand(bridgecommand::Status, 0, 0), qint16(0));
    QCOMPARE(bridge.SendBridgeCommand(bridgecommand::Send, 0xFF, 5), ReplyNotExpected);
    QCOMPARE(device.opens, 1);
    QCOMPARE(device.closes, 0);
    // Closed as the transaction sees it: nothing may be read or written between two.
    QVERIFY(!held.PortOpen());
    QVERIFY_THROWS_EXCEPTION(PortError, held.Output(QByteArray(1, 'x')));

    // A byte that came in between two transactions is nobody's answer, as after a reopening.
    device.deliverLater(0, QByteArray(1, '\x07'));
    QCOMPARE(bridge.SendBridgeCommand(bridgecommand::Status, 0, 0), qint16(0));

    // The adapter pulled and plugged back in: the next transaction opens the device afresh.
    device.loseDevice();
    device.deviceMissing = false;
    QCOMPARE(bridge.SendBridgeCommand(bridgecommand::Status, 0, 0), qint16(0));
    QCOMPARE(device.opens, 2);

    held.release();
    QCOMPARE(device.closes, 1);
    QVERIFY(!device.PortOpen());
    QCOMPARE(log.lines, QStringList());
}

void TestHeldChannel::aDeviceThatFailedIsOpenedAfresh()
{
    // A write that fails while the device stays open (a real port's "write did not complete"):
    // held on, the device would never be opened by its name again.
    HeldRig rig;
    auto &[allowance, clock, device, pump, log, held, bridge] = rig;
    Q_UNUSED(allowance);
    QCOMPARE(bridge.SendBridgeCommand(bridgecommand::Send, 0xFF, 5), ReplyNotExpected);
    device.failOutputAfterBytes = int(device.written.size()) + 1;
    QCOMPARE(bridge.SendBridgeCommand(bridgecommand::Send, 0xFF, 5), PortFailure);
    QCOMPARE(device.closes, 1);
    QVERIFY(!device.PortOpen());

    device.failOutputAfterBytes = -1;
    QCOMPARE(bridge.SendBridgeCommand(bridgecommand::Send, 0xFF, 6), ReplyNotExpected);
    QCOMPARE(device.opens, 2);
    QCOMPARE(device.frames.last(), QByteArray::fromHex("10ff06"));
}

void TestHeldChannel::replyWaitAllowsForTheNetwork_data()
{
    QTest::addColumn<int>("allowanceMs");
    QTest::addColumn<int>("lateByMs"); // after the local reply wait has run out
    QTest::addColumn<int>("result");
    QTest::newRow("local line") << 0 << 100 << int(ReplyNone);
    QTest::newRow("network, within its allowance") << 300 << 100 << 7;
    QTest::newRow("network, later than that") << 300 << 400 << int(ReplyNone);
}

void TestHeldChannel::replyWaitAllowsForTheNetwork()
{
    QFETCH(int, allowanceMs);
    QFETCH(int, lateByMs);
    QFETCH(int, result);
    HeldRig rig{std::chrono::milliseconds(allowanceMs)};
    int asked = 0;
    // The first status request answered 7, late; every later one 0 at once.
    rig.device.respond = [&](const QByteArray &) -> QList<Delivery> {
        if (asked++ > 0)
            return {{5, QByteArray(1, '\0')}};
        const int waitEnds = 2000 - int(rig.clock.ms() % 1000);
        return {{waitEnds + lateByMs, QByteArray(1, '\x07')}};
    };
    QCOMPARE(rig.bridge.SendBridgeCommand(bridgecommand::Status, 0, 0), qint16(result));
    const qint64 firstFrameAt = rig.device.written[2].atMs;

    // The late 7, should it come, is never the next answer; and where the wait ran out, the
    // next frame is held back for the hold-off and the network's allowance on top.
    QCOMPARE(rig.bridge.SendBridgeCommand(bridgecommand::Status, 0, 0), qint16(0));
    if (result == ReplyNone)
        QVERIFY(rig.device.written[3].atMs - firstFrameAt >=
                LateReplyHoldOff.count() + allowanceMs);
    QCOMPARE(rig.log.lines, QStringList());
}

QTEST_GUILESS_MAIN(TestHeldChannel)
#include "tst_bridge_heldchannel.moc"
