#pragma once
// An installation backup, restore or verify as an operation of the main loop.
//
//   menu entry -> file dialog (and, for a restore or verify, the file read and checked there:
//   a bad file never becomes a request) -> requestInstallation -> ReqInstallation -> tick
//   -> Run: progress before every ballast, Cancel checked between ballasts -> log lines and
//   the view's summary
//
// The window implements InstallationView; the logic behind it is the same one lumenorctl
// drives.

#include "bridge/bridgelink.h"
#include "core/platform.h"
#include "installation/installationops.h"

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
    // Asked between ballasts (and between scanned addresses).
    virtual bool installationCancelled() = 0;
    virtual void installationFinished(const InstallationTask &task,
                                      const inst::RunResult &result) = 0;
};

class InstallationRun
{
public:
    InstallationRun(BridgeLink &bridge, Clock &clock, StackLog &log);

    void setView(InstallationView *view) { m_view = view; }
    // The task the next ReqInstallation serves; a later choice replaces one not yet started.
    void setTask(InstallationTask task) { m_task = std::move(task); }
    bool hasTask() const { return m_task.has_value(); }

    // `ending` says the program is shutting down: the run then stops between two frames and
    // logs how it ended (the ballasts done and those not reached), but shows nothing more.
    void Run(const std::function<bool()> &ending);

private:
    void log(const QString &message);

    BridgeLink &m_bridge;
    Clock &m_clock;
    StackLog &m_log;
    InstallationView *m_view = nullptr;
    std::optional<InstallationTask> m_task;
};

// One sentence saying how a run ended, for the log and the summary.
QString installationOutcomeText(const InstallationTask &task, const inst::RunResult &result);

} // namespace lumenor
