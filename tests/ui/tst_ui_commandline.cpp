// The command line of the program: what it prints and how it ends for each kind of use.

#include <QProcess>
#include <QTest>

// Starts the built program as a child process once per row, waits for it to end and compares the
// exit code and both output streams with the row. The rows cover options that print and end with 0
// as well as usage errors that end with 2. Everything is judged from outside the process, so the
// test needs no window of its own.
class CommandLineTest : public QObject
{
    Q_OBJECT
private slots:
    void run_data();
    void run();
};

void CommandLineTest::run_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed");   // part of standard output
    QTest::addColumn<QString>("complaint"); // part of standard error

    QTest::newRow("version") << QStringList{"--version"} << 0 << "Lumenor 2.0.9\n"
                             << "";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--port <N=DEVICE>"
                          << "";
#ifdef LUMENOR_WITH_SIMULATOR
    QTest::newRow("help lists simulate") << QStringList{"-h"} << 0 << "--simulate"
                                         << "";
#endif
    // The form N=DEVICE is right here; 5 alone is refused, being above 4.
    QTest::newRow("port out of range")
        << QStringList{"--port", "5=/dev/ttyUSB0"} << 2 << ""
        << "bad --port value \"5=/dev/ttyUSB0\": expected N=DEVICE with N from 1 to 4";
    QTest::newRow("port without device") << QStringList{"--port", "1="} << 2 << ""
                                         << "bad --port value \"1=\"";
    // The first equals sign belongs to the option, so the value is "/dev/pts/3", which has no
    // number part.
    QTest::newRow("port without number") << QStringList{"--port=/dev/pts/3"} << 2 << ""
                                         << "bad --port value \"/dev/pts/3\"";
    // The first value is good, so this fails unless every --port is checked.
    QTest::newRow("second port bad")
        << QStringList{"--port", "1=/dev/pts/3", "--port", "x=/dev/pts/4"} << 2 << ""
        << "bad --port value \"x=/dev/pts/4\"";
    QTest::newRow("port missing value") << QStringList{"--port"} << 2 << ""
                                        << "Missing value after '--port'.";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                    << "Unknown option 'bogus'.";
    QTest::newRow("stray argument") << QStringList{"extra"} << 2 << ""
                                    << "unexpected argument \"extra\"";
    QTest::newRow("click unknown control")
        << QStringList{"--click", "NoSuchEntry"} << 2 << ""
        << "--click: there is no menu entry or button \"NoSuchEntry\" that can be clicked";
}

void CommandLineTest::run()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);
    QFETCH(QString, complaint);

    QProcess program;
    program.start(QStringLiteral(LUMENOR_EXECUTABLE), arguments);
    // Also false when the program could not be started, not just after 10 seconds.
    QVERIFY(program.waitForFinished(10000));
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    // An empty expected text is contained in any output, so such a column checks nothing.
    QVERIFY2(out.contains(printed), qPrintable(out));
    QVERIFY2(err.contains(complaint), qPrintable(err));
    // The version must open the output. Texts starting with a dash are option names from the
    // middle of the help, so for them containment is enough.
    if (exitCode == 0)
        QVERIFY2(out.startsWith(printed) || printed.startsWith(QLatin1Char('-')), qPrintable(out));
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_ui_commandline.moc"
