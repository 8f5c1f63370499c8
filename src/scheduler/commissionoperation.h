#pragma once
// The Commissioning window's runs as a main-loop operation: a click only records what is to be
// done and sets ReqCommission; the tick serves it with Timer1 stopped, like every operation.
// Stop is a flag the run reads between two transactions, so it takes effect within one frame
// and the run still ends with TERMINATE.

#include "core/platform.h"
#include "dali/commissioning.h"

#include <QString>
#include <functional>

namespace lumenor {

struct CommissionJob
{
    enum class Kind
    {
        AddressNewGear, // "Address New Gear"
        ReaddressAll,   // "Re-address All"
        Identify,       // "Identify" on a row of the table
    };
    Kind kind = Kind::AddressNewGear;
    int shortAddress = -1; // Identify only
};

// What the window shows of a run; the listener part hears the progress and each ballast.
class CommissionView : public JobListener
{
public:
    virtual void commissionStarted(const CommissionJob &job) = 0;
    virtual void commissionFinished(const CommissionJob &job, const CommissionReport &report) = 0;
};

class CommissionOperation
{
public:
    CommissionOperation(BridgeLink &bridge, Clock &clock, StackLog &log);

    void setView(CommissionView *view) { m_view = view; }
    // Recorded for the next ReqCommission; a new request clears an earlier Stop.
    void setJob(const CommissionJob &job)
    {
        m_job = job;
        m_stopRequested = false;
    }
    void requestStop() { m_stopRequested = true; }
    bool stopRequested() const { return m_stopRequested; }

    // The operation itself; the caller has stopped Timer1. After a shut-down the run ends
    // before its next frame and tells neither the window nor the log.
    void run(const std::function<bool()> &shuttingDown);

    // A run cut off by the port owes the gear its TERMINATE (CommissionReport::terminateOwed).
    bool terminateOwed() const { return m_terminateOwed; }
    void sendOwedTerminate() { m_terminateOwed = lumenor::sendOwedTerminate(m_bridge); }

private:
    void log(const QString &message);

    BridgeLink &m_bridge;
    Clock &m_clock;
    StackLog &m_log;
    bool m_terminateOwed = false;
    CommissionView *m_view = nullptr;
    CommissionJob m_job;
    bool m_stopRequested = false;
    std::function<bool()> m_shuttingDown;
};

} // namespace lumenor
