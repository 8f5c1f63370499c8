#pragma once
// The real event pump and main timer, on Qt's event loop.

#include "platform.h"

#include <QObject>
#include <QTimer>

namespace lumenor {

class QtEventPump : public EventPump
{
public:
    void processPendingEvents() override;
    // Blocks in the event loop, so the CPU stays idle; a precise timer ends the wait on time.
    void waitForEvents(std::chrono::milliseconds maxWait) override;
};

// Timer1. Qt's timer with interval 0 fires continuously; here 0 means no ticks, as the
// main loop expects, while the enabled state is kept.
class QtMainTimer : public QObject, public MainTimer
{
    Q_OBJECT
public:
    explicit QtMainTimer(int intervalMs, QObject *parent = nullptr);

    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return m_enabled; }
    bool setInterval(int milliseconds) override;
    int interval() const override { return m_interval; }

signals:
    void tick();

private:
    void apply();

    QTimer m_timer;
    int m_interval;
    bool m_enabled = false;
};

} // namespace lumenor
