#pragma once
// The Emergency Lighting window's work as one job of the main loop:
//
//   click -> EmergencyTask (what, on which units) -> ReqJob -> tick -> EmergencyRun::run:
//     the units found (QUERY DEVICE TYPE at every address) unless the window knows them
//     -> the tests started or stopped, or the finished results collected into the logbook
//     -> every unit read again, with its last tests from the logbook -> the view's table
//
// The Stop of the window ends it before the next frame; the log hears what was done.

#include "core/platform.h"
#include "emergency/emergencybus.h"
#include "joboperation.h"

#include <QString>
#include <QVector>
#include <optional>

namespace lumenor {

struct EmergencyTask
{
    enum class Action
    {
        Refresh,
        FunctionTest,
        DurationTest,
        StopTest,
        Collect,
    };
    Action action = Action::Refresh;
    QVector<int> addresses; // the units chosen; empty: every unit
    // Every unit, as the window knows them: read again at the end. Empty: found by a scan.
    QVector<int> units;
    QString logbook; // the logbook file
    QString bus;     // the bus as the logbook names it
};

// One line of the window: the unit as read, and its last tests as the logbook has them.
struct EmergencyUnitRow
{
    emergency::UnitStatus status;
    std::optional<emergency::TestRecord> lastFunction;
    std::optional<emergency::TestRecord> lastDuration;
};

class EmergencyView
{
public:
    virtual ~EmergencyView() = default;
    virtual void emergencyStarted() {}
    virtual void emergencyProgress(const QString &) {}
    virtual void emergencyUnits(const QVector<EmergencyUnitRow> &) {}
    // How the run ended, one line.
    virtual void emergencyFinished(const QString &) {}
};

class EmergencyRun : public WindowJob
{
public:
    // The window may go while the job lets events through: its pointer is read each time.
    EmergencyRun(EmergencyTask task, EmergencyView *const &view, Clock &clock, StackLog &log)
        : m_task(std::move(task)), m_view(view), m_clock(clock), m_log(log)
    {
    }
    void run(BusSession &session, const std::function<bool()> &ending) override;

private:
    void log(const QString &message);

    EmergencyTask m_task;
    EmergencyView *const &m_view;
    Clock &m_clock;
    StackLog &m_log;
};

} // namespace lumenor
