#pragma once
// An installation backup, restore or verify as an operation of the main loop.
//
//   menu entry -> file dialog (and, for a restore or verify, the file read and checked there:
//   a bad file never becomes a request) -> requestInstallation -> a job of the main loop
//   (joboperation.h) -> run: progress before every ballast, Cancel checked between ballasts
//   -> log lines and the view's summary
//
// The window implements InstallationView; the logic behind it is the same one lumenorctl
// drives.

#include "bridge/bridgelink.h"
#include "core/platform.h"
#include "installation/installationops.h"
#include "joboperation.h"

#include <QString>
#include <functional>

namespace lumenor {

struct InstallationTask
{
    enum class Kind
    {
        Save,
        Restore,
        Verify
    };
    Kind kind = Kind::Save;
    QString path;
    inst::Installation file; // restore and verify: the checked file
};

class InstallationView
{
public:
    virtual ~InstallationView() = default;
    virtual void installationStarted(const InstallationTask &task) = 0;
    virtual void installationProgress(const JobProgress &progress) = 0;
    virtual void installationFinished(const InstallationTask &task,
                                      const inst::RunResult &result) = 0;
};

// One backup, restore or verify of the window, as a job of the main loop.
class InstallationRun : public WindowJob
{
public:
    // `view` is read as the run goes: the window may go meanwhile.
    InstallationRun(InstallationTask task, InstallationView *const &view, Clock &clock,
                    StackLog &log)
        : m_task(std::move(task)), m_view(view), m_clock(clock), m_log(log)
    {
    }

    // `ending` says the program is shutting down: the run then stops between two frames and
    // logs how it ended (the ballasts done and those not reached), but shows nothing more.
    void run(BusSession &session, const std::function<bool()> &ending) override;

private:
    void log(const QString &message);

    InstallationTask m_task;
    InstallationView *const &m_view;
    Clock &m_clock;
    StackLog &m_log;
};

// One sentence saying how a run ended, for the log and the summary.
QString installationOutcomeText(const InstallationTask &task, const inst::RunResult &result);

} // namespace lumenor
