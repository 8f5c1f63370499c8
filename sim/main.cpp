// lumenor-sim: the simulated bridge and DALI bus as a program of its own, for running the
// control panel (or a terminal program) against it by hand or from scripts.

#include "sim/simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <pthread.h>

using namespace lumenor::sim;

namespace {

// The longest that main() sleeps before it looks at isUnplugged() again, so an unplugged device is
// noticed within about 50 ms. It has to stay below one second: main() puts the whole value into
// the nanosecond field of a timespec, which must be under 1 000 000 000.
constexpr std::chrono::milliseconds UnplugCheckInterval{50};

// Writes to stderr so that stdout carries nothing but the device path, and returns 1 so that
// main() can report and leave in one statement, `return failWith(...)`.
int failWith(const QString &message)
{
    std::fprintf(stderr, "lumenor-sim: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// Builds the help text from the same code that reads and holds installations, so the line format
// and the default listing follow any change there. main() calls it on every run, not just for
// --help.
QString description()
{
    return QStringLiteral(
               "Simulated DALI bridge and bus on a pseudo-terminal.\n"
               "Prints the path of the serial device to open on the first line of stdout and\n"
               "serves until SIGINT or SIGTERM (or until --unplug-after pulls the plug).\n"
               "Bridge commands: 1 status byte; 16 send once; 17 send twice; 18 query\n"
               "(reply 255 and the answer, 0 no answer, 1 collision); 0, 8, 9, 10, 19 "
               "accepted.\n\n") +
           Installation::formatHelp() +
           QStringLiteral("Without --installation or --gear the installation is:\n") +
           Installation::defaultInstallation().toText();
}

} // namespace

int main(int argc, char *argv[])
{
    // Block the stop signals before any thread exists, so that every thread inherits the mask
    // and only the sigtimedwait() below ever takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // From here a stop signal stays pending instead of killing the process. One that arrives
    // during the set-up is taken by the first sigtimedwait(), so sim.stop() still runs.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumenor-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMENOR_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Also make PATH a symbolic link to the device "
                                                 "(removed on exit)."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption installationFile(QStringLiteral("installation"),
                                              QStringLiteral("Read the installation from FILE."),
                                              QStringLiteral("FILE"));
    const QCommandLineOption gearLine(QStringLiteral("gear"),
                                      QStringLiteral("Add one installation line, e.g. \"gear 4 "
                                                     "type=6 groups=2\" (repeatable)."),
                                      QStringLiteral("LINE"));
    const QCommandLineOption timeScale(
        QStringLiteral("time-scale"),
        QStringLiteral("Scale bus timing and fades by F (0 = as fast as possible, at most 3; "
                       "default 1)."),
        QStringLiteral("F"), QStringLiteral("1"));
    const QCommandLineOption emergencySpeed(
        QStringLiteral("emergency-speed"),
        QStringLiteral("Run emergency units' tests, battery and schedule F times faster than "
                       "real time (1-1000, default 1; 60 makes a 3-hour duration test 3 "
                       "minutes); the bus timing stays real."),
        QStringLiteral("F"), QStringLiteral("1"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed for answer delays, invalid markers and "
                                                 "random addresses (default 1)."),
                                  QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption trace(QStringLiteral("trace"),
                                   QStringLiteral("Print every frame, reply byte and bus frame "
                                                  "to stderr."));
    const QCommandLineOption silent(QStringLiteral("silent"),
                                    QStringLiteral("Fault: the bridge takes frames and never "
                                                   "does anything."));
    const QCommandLineOption gearSilent(QStringLiteral("gear-silent"),
                                        QStringLiteral("Fault: no gear ever answers a query."));
    const QCommandLineOption invalidMarkers(
        QStringLiteral("invalid-markers"),
        QStringLiteral("Fault: a query reply is a marker that is neither 0 nor 255 with "
                       "probability P."),
        QStringLiteral("P"));
    const QCommandLineOption lateAnswers(
        QStringLiteral("late-answers"),
        QStringLiteral("Fault: every reply comes 2.5 s late, after the PC gave up waiting."));
    const QCommandLineOption markerGap(
        QStringLiteral("marker-gap"),
        QStringLiteral("Send the answer byte MS milliseconds after the marker (default 0: one "
                       "write)."),
        QStringLiteral("MS"));
    const QCommandLineOption overload(QStringLiteral("overload"),
                                      QStringLiteral("Fault: the status byte reports a bus "
                                                     "overload (4)."));
    const QCommandLineOption unplugAfter(
        QStringLiteral("unplug-after"),
        QStringLiteral("Fault: after N frames close the device, as if pulled out, and exit."),
        QStringLiteral("N"));
    parser.addOptions({link, installationFile, gearLine, timeScale, emergencySpeed, seed, trace,
                       silent, gearSilent, invalidMarkers, lateAnswers, markerGap, overload,
                       unplugAfter});
    // Exits the process by itself for --help, --version and an unknown option, so the code below
    // runs only with options that parsed.
    parser.process(app);

    Installation installation = Installation::defaultInstallation();
    // Either option replaces the default installation as a whole; --gear alone does not add to it.
    // With one --gear "gear 4 type=6", the text to parse is that single line.
    if (parser.isSet(installationFile) || parser.isSet(gearLine)) {
        QString text;
        if (parser.isSet(installationFile)) {
            QFile file(parser.value(installationFile));
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                return failWith(
                    QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
            text = QString::fromUtf8(file.readAll());
            // Keeps the file's last line apart from the first --gear line. Without it, a file
            // ending in "gear 3" and --gear "gear 4" would run together as "gear 3gear 4".
            if (!text.endsWith(QLatin1Char('\n')))
                text += QLatin1Char('\n');
        }
        // The file's lines come first, then the --gear lines in command-line order. With no --gear
        // the list is empty and adds nothing.
        text += parser.values(gearLine).join(QLatin1Char('\n'));
        QString error;
        const auto parsed = Installation::parse(text, &error);
        if (!parsed)
            return failWith(QStringLiteral("installation: %1").arg(error));
        installation = *parsed;
    }

    Options options;
    bool ok = false;
    options.timeScale = parser.value(timeScale).toDouble(&ok);
    if (!ok || options.timeScale < 0 || options.timeScale > MaxTimeScale)
        return failWith(QStringLiteral("--time-scale needs a number 0-%1").arg(MaxTimeScale));
    options.emergencySpeed = parser.value(emergencySpeed).toDouble(&ok);
    if (!ok || options.emergencySpeed < 1 || options.emergencySpeed > MaxEmergencySpeed)
        return failWith(
            QStringLiteral("--emergency-speed needs a number 1-%1").arg(MaxEmergencySpeed));
    // toUInt() also refuses a sign or a fraction: "-1" and "1.5" both end in the error below.
    options.seed = parser.value(seed).toUInt(&ok);
    if (!ok)
        return failWith(QStringLiteral("--seed needs a whole number"));
    options.trace = parser.isSet(trace);
    // The option has no default value, so linkPath is empty when --link is not given.
    options.linkPath = parser.value(link);

    // The fault settings below are all made before start(), so they hold from the first frame. A
    // bad value among them returns before any device path is printed.
    Simulator sim(installation, options);
    sim.setSilent(parser.isSet(silent));
    sim.setGearSilent(parser.isSet(gearSilent));
    sim.setLateAnswers(parser.isSet(lateAnswers));
    sim.setOverload(parser.isSet(overload));
    // This option and the two after it have no default value, so without the isSet() test an
    // absent one would fail its number check.
    if (parser.isSet(invalidMarkers)) {
        const double p = parser.value(invalidMarkers).toDouble(&ok);
        if (!ok || p < 0 || p > 1)
            return failWith(QStringLiteral("--invalid-markers needs a probability 0-1"));
        sim.setInvalidMarkerProbability(p);
    }
    if (parser.isSet(markerGap)) {
        const int ms = parser.value(markerGap).toInt(&ok);
        if (!ok || ms < 0)
            return failWith(QStringLiteral("--marker-gap needs milliseconds >= 0"));
        sim.setMarkerGapMs(ms);
    }
    if (parser.isSet(unplugAfter)) {
        const int n = parser.value(unplugAfter).toInt(&ok);
        if (!ok || n < 0)
            return failWith(QStringLiteral("--unplug-after needs a number of frames >= 0"));
        sim.unplugAfterFrames(n);
    }

    QString error;
    // Must succeed before slavePath() is printed: a script that reads the first line of stdout may
    // open the device at once. On failure stdout stays empty and the exit status is 1.
    if (!sim.start(&error))
        return failWith(error);
    std::printf("%s\n", sim.slavePath().toLocal8Bit().constData());
    // Stdout is fully buffered when it goes to a pipe, so without the flush a waiting script would
    // not see the path while the loop below runs.
    std::fflush(stdout);

    // 50 ms becomes 50 000 000 ns, the unit of the second timespec field.
    const auto interval =
        std::chrono::duration_cast<std::chrono::nanoseconds>(UnplugCheckInterval).count();
    const timespec wait{0, long(interval)};
    // Returns the signal's number, such as 2 for SIGINT, which ends the loop at once. A timeout
    // gives -1, and so does an interruption by some other handled signal; both lead to the unplug
    // check and another wait of the full interval.
    while (sigtimedwait(&stopSignals, nullptr, &wait) < 0) {
        if (sim.isUnplugged()) {
            std::fprintf(stderr, "lumenor-sim: unplugged\n");
            break;
        }
    }
    // Reached after a stop signal and after an unplug alike, and both exit with 0; the line on
    // stderr is what tells an unplug apart.
    sim.stop();
    return 0;
}
