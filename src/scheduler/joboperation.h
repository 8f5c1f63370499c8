#pragma once
// Every job of the windows (the bus scan, commissioning, backup, restore and verify) as one
// operation of the main loop:
//
//   click -> request(window, job) -> ReqJob -> tick, Timer1 stopped -> run: the job's steps on
//   a bus session whose stop check is its window's Stop and the program's end -> the job tells
//   its view and the log -> ReqJob stays set while another window's job waits
//
// One job runs at a time. Each window has one place for a job not yet started (a later request
// replaces it); they are served in the fixed order of JobOrder, not in the order of the clicks.
// A Stop reaches its window's job, waiting or running, before the next frame. A job that could
// not send its parting TERMINATE (commissioning cut off by the port) leaves it owed here, and
// the idle tick sends it once the port works again.

#include "bridge/bridgelink.h"
#include "dali/bussession.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace lumenor {

// The window a job comes from.
enum class JobWindow
{
    BusScan,
    Commissioning,
    Installation,
    Emergency,
    Diagnostics,
};

// The quicker jobs first.
inline constexpr std::array JobOrder{JobWindow::BusScan, JobWindow::Diagnostics,
                                     JobWindow::Emergency, JobWindow::Commissioning,
                                     JobWindow::Installation};

// A job as a window runs it: the job's steps and what the window and the log are told of them.
class WindowJob
{
public:
    virtual ~WindowJob() = default;
    // Runs to the end on `session`. `ending` says the program is ending: the log then still
    // hears how the run ended, the view (going with the window) nothing more.
    virtual void run(BusSession &session, const std::function<bool()> &ending) = 0;
    // After run(), for a job that puts the gear in the search: whether they were left in it,
    // owed a TERMINATE the port did not take. Nothing for the other jobs.
    virtual std::optional<bool> terminateOwed() const { return std::nullopt; }
};

class JobOperation
{
public:
    explicit JobOperation(BridgeLink &bridge) : m_bridge(bridge) {}

    // Waits for the next tick; clears an earlier Stop of that window.
    void request(JobWindow window, std::unique_ptr<WindowJob> job);
    // The window's job ends before its next frame; one not started yet runs stopped.
    void stop(JobWindow window) { slot(window).stopped = true; }
    bool pending() const;

    // The operation itself, the caller having stopped Timer1: the first waiting job in JobOrder.
    void run(const std::function<bool()> &ending);

    bool terminateOwed() const { return m_terminateOwed; }
    void sendOwedTerminate();

private:
    struct Slot
    {
        std::unique_ptr<WindowJob> job;
        bool stopped = false;
    };
    Slot &slot(JobWindow window) { return m_slots[std::size_t(window)]; }

    BridgeLink &m_bridge;
    std::array<Slot, JobOrder.size()> m_slots;
    bool m_terminateOwed = false;
};

} // namespace lumenor
