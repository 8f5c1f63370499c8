#pragma once
// The window side of "Save Installation...", "Restore Installation..." and "Verify
// Installation...": the file dialog, the check of the chosen file, the progress dialog with
// its Cancel and the summary. The run itself is an operation of the main loop; this class only
// asks, shows and forwards, and every dialog is shown without blocking, so the main loop and
// the other windows go on while it is up.

#include "scheduler/installationrun.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>

namespace lumenor {

class ControlPanel;

class InstallationDialogs : public QObject, public InstallationView
{
    Q_OBJECT
public:
    // `parent` is the window the dialogs belong to; it does not own this object.
    InstallationDialogs(ControlPanel &control, QWidget *parent);
    ~InstallationDialogs() override;

    // The menu entries.
    void saveInstallation();
    void restoreInstallation();
    void verifyInstallation();

    // What is up at the moment, for the tests; each is null when not shown.
    QFileDialog *fileDialog() const { return m_fileDialog; }
    QMessageBox *messageBox() const { return m_message; }
    QProgressDialog *progressDialog() const { return m_progress; }

    // InstallationView
    void installationStarted(const InstallationTask &task) override;
    void installationProgress(const JobProgress &progress) override;
    void installationFinished(const InstallationTask &task, const inst::RunResult &result) override;

private:
    void chooseFile(InstallationTask::Kind kind);
    void fileChosen(InstallationTask::Kind kind, const QString &path);
    void confirmRestore(InstallationTask task);
    void request(InstallationTask task);
    void showMessage(int icon, const QString &title, const QString &text,
                     const QStringList &details = {});

    ControlPanel &m_control;
    QWidget *m_parent;
    QString m_folder; // where the last file was chosen
    QPointer<QFileDialog> m_fileDialog;
    QPointer<QMessageBox> m_message;
    QPointer<QProgressDialog> m_progress;
    bool m_running = false; // from installationStarted to installationFinished
};

} // namespace lumenor
