/*
 * Takes the operator from a menu entry to an installation run: a file is picked and checked, a
 * restore is confirmed, and the resulting InstallationTask goes to the ControlPanel. The run
 * reports back through the InstallationView calls, expected in the order started, progress,
 * finished, which drive the progress dialog and end in a summary box. No step waits in place: each
 * one goes on in a signal handler that carries the kind or the whole task along. The dialogs are
 * deleted when closed or soon after, and the QPointer members then turn null, so they are tested
 * before use.
 */
#include "installationdialogs.h"

#include "scheduler/controlpanel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>

namespace lumenor {

using inst::RunResult;

namespace {

constexpr char FileFilter[] = "Installation files (*.json);;All files (*)";
// The summary lists this many lines; the rest are under "Show Details...".
constexpr int SummaryLines = 12;

// Used as the caption of every dialog of a run and as the first label of the progress dialog. The
// empty string at the end is reached only by a value that is none of the enumerators.
QString title(InstallationTask::Kind kind)
{
    switch (kind) {
    case InstallationTask::Kind::Save:
        return QStringLiteral("Save Installation");
    case InstallationTask::Kind::Restore:
        return QStringLiteral("Restore Installation");
    case InstallationTask::Kind::Verify:
        return QStringLiteral("Verify Installation");
    }
    return {};
}

// The first word of the progress label once ballasts are being worked on, as in "Checking address
// 7 (3 of 10) ...".
QString verb(InstallationTask::Kind kind)
{
    switch (kind) {
    case InstallationTask::Kind::Save:
        return QStringLiteral("Reading");
    case InstallationTask::Kind::Restore:
        return QStringLiteral("Restoring");
    case InstallationTask::Kind::Verify:
        return QStringLiteral("Checking");
    }
    return {};
}

} // namespace

// Registers this object as the view of the run, so the control must outlive it. Until a first file
// is chosen, the file dialog opens in the home folder.
InstallationDialogs::InstallationDialogs(ControlPanel &control, QWidget *parent)
    : m_control(control), m_parent(parent), m_folder(QDir::homePath())
{
    m_control.setInstallationView(this);
}

// The control holds a plain pointer to this view; it is taken back here so that no later report
// reaches a destroyed object.
InstallationDialogs::~InstallationDialogs()
{
    m_control.setInstallationView(nullptr);
}

void InstallationDialogs::saveInstallation()
{
    chooseFile(InstallationTask::Kind::Save);
}

void InstallationDialogs::restoreInstallation()
{
    chooseFile(InstallationTask::Kind::Restore);
}

void InstallationDialogs::verifyInstallation()
{
    chooseFile(InstallationTask::Kind::Verify);
}

// First step of all three menu entries. It only opens the file dialog and returns; fileChosen
// carries on if the operator accepts a file, and nothing happens if the dialog is cancelled.
void InstallationDialogs::chooseFile(InstallationTask::Kind kind)
{
    // The dispatcher clears the request bit when the running task returns, so a file chosen
    // now would be dropped without a word: say so at once instead.
    if (m_running) {
        showMessage(QMessageBox::Information, title(kind),
                    QStringLiteral("An installation task is running. Wait for it to end, or "
                                   "cancel it, before you start the next one."));
        // showMessage has just put its box in m_message; the other name tells this notice from a
        // run's summary.
        m_message->setObjectName(QStringLiteral("InstallationBusy"));
        return;
    }
    // At most one file dialog is up: choosing Verify while the one for Save is open replaces it.
    // The old one deletes itself on closing.
    if (m_fileDialog)
        m_fileDialog->close();
    auto *dialog =
        new QFileDialog(m_parent, title(kind), m_folder, QString::fromLatin1(FileFilter));
    dialog->setObjectName(QStringLiteral("InstallationFileDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog: the same on every platform, and one the tests can drive.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Saving may name a file that does not exist yet, and a name typed without a suffix gets
    // ".json". Restore and Verify accept only a file that is there.
    if (kind == InstallationTask::Kind::Save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDefaultSuffix(QStringLiteral("json"));
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    // The kind travels in the handler and not in a member, so it always belongs to the dialog that
    // was answered.
    connect(dialog, &QFileDialog::fileSelected, this,
            [this, kind](const QString &path) { fileChosen(kind, path); });
    m_fileDialog = dialog;
    dialog->open();
}

void InstallationDialogs::fileChosen(InstallationTask::Kind kind, const QString &path)
{
    // Remembered before any check, so after a refused file the next dialog still opens in the same
    // folder.
    m_folder = QFileInfo(path).absolutePath();
    InstallationTask task;
    task.kind = kind;
    task.path = path;
    if (kind == InstallationTask::Kind::Save) {
        // A place that cannot be written (a read-only file system, a folder without write
        // permission, a device) is said at once, before the bus is scanned; the run makes its
        // temporary file before the scan again, should the place change meanwhile.
        QString error;
        if (!inst::InstallationWriter(path).open(&error)) {
            // A result is made up here so that the refusal is worded by the same function as the
            // outcome of a real run.
            RunResult refused;
            refused.outcome = RunResult::Outcome::Unwritable;
            refused.lines << error;
            showMessage(QMessageBox::Warning, title(kind), installationOutcomeText(task, refused));
            return;
        }
        request(std::move(task));
        return;
    }
    // The whole file is checked before anything is asked of the bus.
    const inst::ReadResult read = inst::readInstallationFile(path);
    if (!read.ok()) {
        showMessage(QMessageBox::Warning, title(kind),
                    QStringLiteral("%1 cannot be used:\n%2")
                        .arg(QDir::toNativeSeparators(path), read.error));
        return;
    }
    // The task carries the parsed contents, so what goes to the control is exactly what was
    // checked here. A save task leaves this member as it was constructed.
    task.file = read.installation;
    if (kind == InstallationTask::Kind::Restore)
        confirmRestore(std::move(task));
    else
        request(std::move(task));
}

// Restoring overwrites what the ballasts hold, so it is the one kind that needs a Yes first. The
// task waits inside the handler of the box; any other answer destroys it with the box and nothing
// is requested.
void InstallationDialogs::confirmRestore(InstallationTask task)
{
    const qsizetype count = task.file.gear.size();
    auto *box = new QMessageBox(QMessageBox::Question, title(task.kind),
                                QStringLiteral("Restore %1 from %2?")
                                    .arg(count == 1 ? QStringLiteral("1 ballast")
                                                    : QStringLiteral("%1 ballasts").arg(count),
                                         QFileInfo(task.path).fileName()),
                                QMessageBox::Yes | QMessageBox::Cancel, m_parent);
    box->setObjectName(QStringLiteral("InstallationConfirm"));
    box->setInformativeText(QStringLiteral("Their settings, scenes and groups are overwritten "
                                           "with the values in the file."));
    // Return pressed without reading must not start the overwriting.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The handler is mutable because it moves the task out of its own capture; that is sound since
    // a box is answered once and then deleted.
    connect(box, &QMessageBox::finished, this, [this, task = std::move(task)](int button) mutable {
        if (button == QMessageBox::Yes)
            request(std::move(task));
    });
    m_message = box;
    box->open();
}

void InstallationDialogs::request(InstallationTask task)
{
    m_control.requestInstallation(std::move(task));
}

// Opens a new progress dialog for the run. One left from an earlier run is deleted later, from the
// event loop, and m_progress already points to the new one by then.
void InstallationDialogs::installationStarted(const InstallationTask &task)
{
    m_running = true;
    if (m_progress)
        m_progress->deleteLater();
    auto *progress = new QProgressDialog(m_parent);
    progress->setObjectName(QStringLiteral("InstallationProgress"));
    progress->setWindowTitle(title(task.kind));
    progress->setLabelText(QStringLiteral("%1 ...").arg(title(task.kind)));
    progress->setCancelButtonText(QStringLiteral("Cancel"));
    progress->setWindowModality(Qt::NonModal);
    progress->setMinimumDuration(0);
    // With these two left on, Qt would reset and hide the dialog as soon as the value reached the
    // maximum; it should stay until the run reports its end.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    // An empty range shows a busy indicator until the first progress report brings a total.
    progress->setRange(0, 0);
    // Progress reports do not say which kind of task is running, so the dialog keeps it for
    // installationProgress.
    progress->setProperty("kind", int(task.kind));
    // Cancel takes effect before the next ballast: the run asks between ballasts.
    connect(progress, &QProgressDialog::canceled, this, [this] { m_control.stopInstallation(); });
    m_progress = progress;
    progress->show();
}

void InstallationDialogs::installationProgress(const JobProgress &progress)
{
    if (!m_progress)
        return;
    const auto kind = InstallationTask::Kind(m_progress->property("kind").toInt());
    if (progress.phase == JobProgress::Phase::Scanning) {
        m_progress->setLabelText(QStringLiteral("Scanning the bus: address %1 of %2 ...")
                                     .arg(progress.done)
                                     .arg(progress.total));
    } else {
        // done counts the ballasts before the current one: with done 2 and total 10 the label says
        // "3 of 10" while the bar stands at 2.
        m_progress->setLabelText(QStringLiteral("%1 address %2 (%3 of %4) ...")
                                     .arg(verb(kind))
                                     .arg(progress.address)
                                     .arg(progress.done + 1)
                                     .arg(progress.total));
    }
    // A total of 0 would give the range 0 to 0, which Qt shows as a busy indicator, so the maximum
    // is at least 1.
    m_progress->setRange(0, std::max(progress.total, 1));
    m_progress->setValue(progress.done);
}

void InstallationDialogs::installationFinished(const InstallationTask &task,
                                               const RunResult &result)
{
    // From here on chooseFile accepts a new task, even while the summary is still up.
    m_running = false;
    if (m_progress) {
        m_progress->close();
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    // For these two outcomes the result's lines are not listed under the summary; the outcome text
    // stands alone.
    const QStringList details = result.outcome == RunResult::Outcome::FileError ||
                                        result.outcome == RunResult::Outcome::Unwritable
                                    ? QStringList{}
                                    : result.lines;
    showMessage(result.ok() ? QMessageBox::Information : QMessageBox::Warning, title(task.kind),
                installationOutcomeText(task, result), details);
}

// Shows one box at a time: a message still open is closed first. The icon comes as an int and is
// cast back to QMessageBox::Icon.
void InstallationDialogs::showMessage(int icon, const QString &caption, const QString &text,
                                      const QStringList &details)
{
    if (m_message)
        m_message->close();
    auto *box = new QMessageBox(QMessageBox::Icon(icon), caption, text, QMessageBox::Ok, m_parent);
    box->setObjectName(QStringLiteral("InstallationSummary"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (!details.isEmpty()) {
        // With 15 lines, 12 are listed, followed by "... and 3 more", and the detailed text holds
        // all 15. With 12 or fewer everything is in view, so no detailed text is set.
        QStringList shown = details.mid(0, SummaryLines);
        if (details.size() > SummaryLines) {
            shown << QStringLiteral("... and %1 more").arg(details.size() - SummaryLines);
            box->setDetailedText(details.join(QLatin1Char('\n')));
        }
        box->setInformativeText(shown.join(QLatin1Char('\n')));
    }
    m_message = box;
    box->open();
}

} // namespace lumenor
