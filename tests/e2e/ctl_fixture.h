#pragma once
// lumenorctl run as a user runs it, for the end-to-end tests: its exit status, what it
// printed, how long it took and how much CPU it used.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <sys/resource.h>

namespace lumenor::e2e {

struct Run
{
    int exitCode = -1; // -1: did not end, or ended by a signal
    QString out;
    QString err;
    qint64 ms = 0;
    double cpu = 0; // seconds of CPU the process used
};

inline double childCpu()
{
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

constexpr int CtlTimeoutMs = 120000;

// lumenorctl --port DEVICE ARGUMENTS (no --port for an empty device), started.
inline void startCtl(QProcess &p, const QString &device, const QStringList &arguments)
{
    const QStringList port =
        device.isEmpty() ? QStringList() : QStringList{QStringLiteral("--port"), device};
    p.start(QStringLiteral(LUMENORCTL_EXECUTABLE), port + arguments);
}

// Waits for a started program (lumenorctl, the window) to end, killed when it does not, and
// takes what it left.
inline Run finish(QProcess &p, int timeoutMs = CtlTimeoutMs)
{
    Run run;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

// One run from its start to its end, with the time and the CPU it took.
inline Run ctl(const QString &device, const QStringList &arguments, int timeoutMs = CtlTimeoutMs)
{
    QProcess p;
    const double cpu0 = childCpu();
    QElapsedTimer t;
    t.start();
    startCtl(p, device, arguments);
    Run run = finish(p, timeoutMs);
    run.ms = t.elapsed();
    run.cpu = childCpu() - cpu0;
    return run;
}

} // namespace lumenor::e2e
