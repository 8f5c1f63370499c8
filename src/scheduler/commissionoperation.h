#pragma once
// The Commissioning window's runs as jobs of the main loop (joboperation.h): a click only
// records what is to be done; the tick serves it with Timer1 stopped, like every operation.
// Stop is a flag the run reads between two transactions, so it takes effect within one frame
// and the run still ends with TERMINATE.

#include "core/platform.h"
#include "dali/commissioning.h"
#include "installation/replacement.h"
#include "joboperation.h"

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
        ReplaceBallast, // "Replace Ballast...": the new ballast gets the failed one's address
    };
    Kind kind = Kind::AddressNewGear;
    int shortAddress = -1;   // Identify, ReplaceBallast
    inst::Installation file; // ReplaceBallast: the installation file, read and checked
    QString path;            // ReplaceBallast: where it was read from
};

// How the window's user finishes a replacement cut short once the address was given.
QString replaceRestoreText(const CommissionJob &job);

// What the window shows of a run; the listener part hears the progress and each ballast.
class CommissionView : public JobListener
{
public:
    virtual void commissionStarted(const CommissionJob &job) = 0;
    virtual void commissionFinished(const CommissionJob &job, const CommissionReport &report) = 0;
    // A replacement ends with its own report in place of commissionFinished.
    virtual void replaceFinished(const CommissionJob &job, const inst::ReplaceResult &result) = 0;
};

// One commissioning run of the window, as a job of the main loop.
class CommissionRun : public WindowJob
{
public:
    // `view` is read when the run begins: the window may have gone meanwhile.
    CommissionRun(const CommissionJob &job, CommissionView *const &view, Clock &clock,
                  StackLog &log)
        : m_job(job), m_view(view), m_clock(clock), m_log(log)
    {
    }

    // After a shut-down the run ends before its next frame and tells neither the window nor
    // the log.
    void run(BusSession &session, const std::function<bool()> &ending) override;
    std::optional<bool> terminateOwed() const override { return m_terminateOwed; }

private:
    void replace(BusSession &session, const std::function<bool()> &ending);
    void log(const QString &message);

    CommissionJob m_job;
    CommissionView *const &m_view;
    Clock &m_clock;
    StackLog &m_log;
    std::optional<bool> m_terminateOwed;
};

} // namespace lumenor
