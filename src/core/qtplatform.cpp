/*
 * Runs the event pump and the main timer on Qt's event loop; setEnabled and setInterval store
 * their value and leave starting or stopping the QTimer to apply().
 */
#include "qtplatform.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace lumenor {

void QtEventPump::processPendingEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventPump::waitForEvents(std::chrono::milliseconds maxWait)
{
    // WaitForMoreEvents has no time limit of its own, so this timer's event is what ends the wait
    // on an idle loop.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    wake.start(maxWait);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

QtMainTimer::QtMainTimer(int intervalMs, QObject *parent) : QObject(parent), m_interval(intervalMs)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &QtMainTimer::tick);
}

void QtMainTimer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    apply();
}

bool QtMainTimer::setInterval(int milliseconds)
{
    if (milliseconds < 0)
        return false;
    m_interval = milliseconds;
    apply();
    return true;
}

void QtMainTimer::apply()
{
    if (m_enabled && m_interval > 0) {
        // Starting a running timer again would begin its period anew and delay the tick.
        if (!m_timer.isActive() || m_timer.interval() != m_interval)
            m_timer.start(m_interval);
    } else {
        m_timer.stop();
    }
}

} // namespace lumenor
