// The lumenor-sim program: its first stdout line, its link, its options and its exit.

#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Runs the simulator as a separate process and judges it from outside, by its output, exit code
// and the serial device it offers. A start helper reads the device path from the first output
// line, and a transaction helper then opens that path, or the link to it, for one exchange of
// bytes. The remaining tests need no device: they pass arguments that end the program at once and
// look at what it printed. The path of the program comes from a macro that the build has to define
// as a string literal.
const QString Program = QStringLiteral(LUMENOR_SIM_PROGRAM);

// The first line the program prints: the device to open.
QString startAndReadPath(QProcess &process, const QStringList &arguments)
{
    process.start(Program, arguments);
    if (!process.waitForStarted(5000))
        return {};
    // Data can arrive in pieces, so it waits until a whole line is there. The 5 seconds apply to
    // each wait, and an empty string tells the caller that it failed.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(5000))
            return {};
    }
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

// One complete exchange, with the port opened and closed inside. On a timeout it returns what has
// arrived so far, and on a failed open a text that cannot match a reply, so the caller's
// comparison shows either case.
QByteArray transaction(const QString &path, const QByteArray &frame, int replyBytes)
{
    QSerialPort port(path);
    if (!port.open(QIODevice::ReadWrite))
        return QByteArrayLiteral("open failed");
    port.setBaudRate(QSerialPort::Baud2400);
    // Drops bytes left from before, which would otherwise be counted as part of the reply.
    port.clear(QSerialPort::Input);
    for (char c : frame) {
        // The pause and the flush send the bytes one at a time instead of as a single block.
        std::this_thread::sleep_for(1ms);
        port.write(&c, 1);
        port.flush();
    }
    QByteArray reply;
    // Stops at the expected count or after a second without data. Surplus bytes read along are
    // kept, so a reply that is too long fails the comparison.
    while (reply.size() < replyBytes && port.waitForReadyRead(1000))
        reply += port.readAll();
    port.close();
    return reply;
}

} // namespace

class TstSimProgram : public QObject
{
    Q_OBJECT

private slots:
    void servesUntilTerminated();
    void rejectsBadArguments_data();
    void rejectsBadArguments();
    void helpDescribesTheInstallationFormat();
};

// The middle byte of a frame addresses the gear as twice its short address plus 1: short 7 is
// 0x0F, short 0 is 0x01.
void TstSimProgram::servesUntilTerminated()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("bridge"));
    QProcess sim;
    const QString path =
        startAndReadPath(sim, {QStringLiteral("--time-scale"), QStringLiteral("0"),
                               QStringLiteral("--link"), link, QStringLiteral("--gear"),
                               QStringLiteral("gear 7 type=6"), QStringLiteral("--overload")});
    // A program that did not start or print gives an empty path and fails here.
    QVERIFY2(path.startsWith(QLatin1String("/dev/")), qPrintable(path));
    QCOMPARE(QFileInfo(link).symLinkTarget(), path);

    // QUERY DEVICE TYPE to short 7, then the status byte, each in a transaction of its own
    QCOMPARE(transaction(link, QByteArrayLiteral("\x12\x0F\x99"), 2),
             QByteArrayLiteral("\xFF\x06"));
    // The 0x04 comes from --overload.
    QCOMPARE(transaction(path, QByteArrayLiteral("\x01\x00\x00"), 1), QByteArrayLiteral("\x04"));
    // only the gear given: short 0 is not there
    QCOMPARE(transaction(path, QByteArrayLiteral("\x12\x01\x91"), 1), QByteArrayLiteral("\x00"));

    sim.terminate(); // SIGTERM
    QVERIFY(sim.waitForFinished(5000));
    // A process killed by the signal would count as crashed, so a normal exit shows that the
    // program handled SIGTERM itself.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    // isSymLink looks at the link itself, whereas exists() would follow it and also be false for a
    // link left dangling.
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(path));
}

void TstSimProgram::rejectsBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("bad installation line")
        << QStringList{QStringLiteral("--gear"), QStringLiteral("gear 70")}
        << QStringLiteral("installation: line 1: 'gear' needs a short address 0-63");
    QTest::newRow("time scale too large")
        << QStringList{QStringLiteral("--time-scale"), QStringLiteral("10")}
        << QStringLiteral("--time-scale needs a number 0-3");
    QTest::newRow("missing installation file")
        << QStringList{QStringLiteral("--installation"), QStringLiteral("/nonexistent/bus.txt")}
        << QStringLiteral("cannot read /nonexistent/bus.txt");
}

void TstSimProgram::rejectsBadArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    QProcess sim;
    sim.start(Program, arguments);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 1);
    // Standard output is reserved for the device path, so a refused start must leave it empty and
    // put its message on standard error.
    QVERIFY(sim.readAllStandardOutput().isEmpty());
    const QString err = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
}

void TstSimProgram::helpDescribesTheInstallationFormat()
{
    QProcess sim;
    sim.start(Program, {QStringLiteral("--help")});
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(sim.readAllStandardOutput());
    // Samples of the line format and of the options; the missing word itself is the failure
    // message.
    for (const char *word : {"unaddressed", "physmin=", "lampfailure", "--unplug-after",
                             "--marker-gap", "gear 2 type=6 physmin=1 groups=1"})
        QVERIFY2(help.contains(QLatin1String(word)), word);
}

QTEST_GUILESS_MAIN(TstSimProgram)
#include "tst_sim_program.moc"
