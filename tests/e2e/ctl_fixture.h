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
    int exitCode = -1;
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

inline Run ctl(const QString &device, const QStringList &arguments, int timeoutMs = 120000)
{
    QProcess p;
    const double cpu0 = childCpu();
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(LUMENORCTL_EXECUTABLE),
            QStringList{QStringLiteral("--port"), device} + arguments);
    Run run;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.ms = t.elapsed();
    run.cpu = childCpu() - cpu0;
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

} // namespace lumenor::e2e
