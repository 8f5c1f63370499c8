/*
 * Keeps at most one waiting job per window and runs one per call, on a bus session that asks for
 * the window's stop flag and the program's end. The record of an owed TERMINATE outlives the job
 * that left it.
 */
#include "joboperation.h"

#include "dali/commissioning.h"

namespace lumenor {

void JobOperation::request(JobWindow window, std::unique_ptr<WindowJob> job)
{
    Slot &s = slot(window);
    s.job = std::move(job);
    s.stopped = false;
}

bool JobOperation::pending() const
{
    for (const Slot &s : m_slots)
        if (s.job)
            return true;
    return false;
}

void JobOperation::run(const std::function<bool()> &ending)
{
    for (JobWindow window : JobOrder) {
        Slot &s = slot(window);
        if (!s.job)
            continue;
        // Out of its place first: a request made while it runs waits for the next tick.
        const std::unique_ptr<WindowJob> job = std::move(s.job);
        BusSession session(m_bridge,
                           [this, window, &ending] { return slot(window).stopped || ending(); });
        job->run(session, ending);
        // This tests whether the job reported at all: a reported false clears the debt, no report
        // keeps an earlier one.
        if (const std::optional<bool> owed = job->terminateOwed())
            m_terminateOwed = *owed;
        return;
    }
}

void JobOperation::sendOwedTerminate()
{
    m_terminateOwed = lumenor::sendOwedTerminate(m_bridge);
}

} // namespace lumenor
