/*
 * Checks how serial devices are assigned to ports 1 to 4 and how a "port=device" option is parsed
 * and applied. Qt Test runs each test once per row of the matching _data function, so a new case
 * is only a new row. No device is opened; paths are compared as text.
 */
#include "bridge/portmap.h"

#include <QTest>

using namespace lumenor;

class TestPortMap : public QObject
{
    Q_OBJECT
private slots:
    void mapping_data();
    void mapping();
    void override_data();
    void override();
};

void TestPortMap::mapping_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("expected"); // ports 1-4

    QTest::newRow("nothing listed")
        << QStringList{} << QStringList{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
    QTest::newRow("usb adapters first, in natural order")
        << QStringList{"/dev/ttyS0", "/dev/ttyUSB10", "/dev/ttyACM0", "/dev/ttyUSB2"}
        << QStringList{"/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyS0"};
    // Port n falls back to ttyS(n-1). Here port 2 would get ttyS1, which port 1 already holds, so
    // it moves on to ttyS2 and the later ports shift along with it.
    QTest::newRow("fallback skips a device already mapped")
        << QStringList{"/dev/ttyS1"}
        << QStringList{"/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3", "/dev/ttyS4"};
    QTest::newRow("fewer than four fall back by number")
        << QStringList{"/dev/ttyUSB0"}
        << QStringList{"/dev/ttyUSB0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
}

void TestPortMap::mapping()
{
    QFETCH(QStringList, listed);
    QFETCH(QStringList, expected);
    const PortMap map = PortMap::fromDevices(listed);
    for (int n = 1; n <= 4; ++n)
        QCOMPARE(map.device(n), expected[n - 1]);
    // Numbers just outside 1 to 4 yield an empty name.
    QCOMPARE(map.device(0), QString());
    QCOMPARE(map.device(5), QString());
}

void TestPortMap::override_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");
    QTest::newRow("pty") << "1=/dev/pts/7" << 1 << "/dev/pts/7";
    // Only the first equals sign separates, so the device keeps its own: "/tmp/a=b".
    QTest::newRow("path with equals") << "4=/tmp/a=b" << 4 << "/tmp/a=b";
    QTest::newRow("port 0") << "0=/dev/ttyS0" << -1 << "";
    QTest::newRow("port 5") << "5=/dev/ttyS0" << -1 << "";
    QTest::newRow("no path") << "2=" << -1 << "";
    QTest::newRow("no number") << "=/dev/ttyS0" << -1 << "";
    QTest::newRow("no equals") << "/dev/ttyS0" << -1 << "";
}

void TestPortMap::override()
{
    QFETCH(QString, option);
    QFETCH(int, port);
    QFETCH(QString, device);
    int n = -1;
    QString path;
    const bool ok = parsePortOverride(option, &n, &path);
    // A port of -1 in the row marks an option that must be refused.
    QCOMPARE(ok, port > 0);
    if (!ok)
        return;
    QCOMPARE(n, port);
    PortMap map = PortMap::fromDevices({});
    map.setOverride(n, path);
    QCOMPARE(map.device(port), device);
}

QTEST_GUILESS_MAIN(TestPortMap)
#include "tst_bridge_portmap.moc"
