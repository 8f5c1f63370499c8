/*
 * Takes the operator's orders to address, flash or replace ballasts, hands each as a CommissionJob
 * to the ControlPanel and shows what comes back. Orders pass through request(), which marks the
 * window busy; the view callbacks then fill the progress label and the table, and the two
 * finishing ones end the busy state. m_busy and the selected row together decide which buttons are
 * enabled, so updateButtons() follows a change of either. A replacement takes the longest path: a
 * dialog collects an address and a file, the file is read and checked, and only a choice that
 * passes becomes a job.
 */
#include "commissioningwindow.h"

#include "controls.h"
#include "scheduler/controlpanel.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

namespace lumenor {

namespace {
constexpr QSize ClientSize{460, 318};
constexpr char FileFilter[] = "Installation files (*.json);;All files (*)";

// An outcome outside the listed ones gives an empty cell. The switch has no default, so a compiler
// can warn when an outcome is added without a text.
QString resultText(BallastResult::Outcome outcome)
{
    switch (outcome) {
    case BallastResult::Outcome::Addressed:
        return QStringLiteral("addressed");
    case BallastResult::Outcome::NotVerified:
        return QStringLiteral("not verified");
    case BallastResult::Outcome::NoFreeAddress:
        return QStringLiteral("no free address");
    }
    return {};
}
} // namespace

// Gives the one-line form for the progress label; replaceFinished() puts the full account in the
// tooltip.
QString replaceShortText(const inst::ReplaceResult &r)
{
    using O = inst::ReplaceResult::Outcome;
    const QString seeLog = QStringLiteral(" (see the log)");
    // An early end is tested before the outcome, which is not looked at in that case. What counts
    // then is whether the address had already been given: if so the ballast was changed, if not
    // the bus is as it was.
    if (r.end.early()) {
        QString how = runEndText(r.end.how);
        // The phrase opens the sentence when no address was given, hence the capital. This needs
        // runEndText() to return at least one character.
        how[0] = how[0].toUpper();
        // Why it ended is in the log and the tooltip; the line says what matters most.
        return r.addressed
                   ? QStringLiteral("Ended early: address %1 given, settings not all "
                                    "written")
                             .arg(r.address) +
                         seeLog
                   : QStringLiteral("%1 before the address was given; nothing changed").arg(how);
    }
    // The texts that begin with "Nothing changed" do without the pointer to the log; the three
    // outcomes in which an address was tried carry it.
    switch (r.outcome) {
    case O::Replaced:
        return QStringLiteral("Short address %1 replaced and verified").arg(r.address) + seeLog;
    case O::Differences:
        return QStringLiteral("Short address %1 replaced; the read-back differs").arg(r.address) +
               seeLog;
    case O::NotInFile:
        return QStringLiteral("Nothing changed: address %1 is not in the file").arg(r.address);
    case O::AddressAnswers:
        return QStringLiteral("Nothing changed: a ballast answers at short address %1")
            .arg(r.address);
    case O::NoNewBallast:
        return QStringLiteral("Nothing changed: no ballast without a short address");
    case O::SeveralNew:
        return QStringLiteral("Nothing changed: more than one ballast without a short address");
    case O::NotVerified:
        return QStringLiteral("Short address %1 not taken; the ballast is left without one")
                   .arg(r.address) +
               seeLog;
    }
    return {};
}

F_Commissioning::F_Commissioning(ControlPanel &control, QWidget *parent)
    : QWidget(parent), m_control(control), m_folder(QDir::homePath())
{
    setUpToolWindow(*this, "F_Commissioning", QStringLiteral("Commissioning"), ClientSize);

    m_addressNew = placeControl<QPushButton>(this, "C_AddressNew", QRect(8, 8, 124, 25),
                                             QStringLiteral("Address New Gear"));
    m_addressNew->setToolTip(
        QStringLiteral("Give the lowest free short addresses to gear that has none..."));
    m_readdressAll = placeControl<QPushButton>(this, "C_ReaddressAll", QRect(140, 8, 110, 25),
                                               QStringLiteral("Re-address All"));
    m_readdressAll->setToolTip(QStringLiteral("Number every ballast afresh from 0..."));
    m_stop =
        placeControl<QPushButton>(this, "C_Stop", QRect(258, 8, 80, 25), QStringLiteral("Stop"));
    m_progress = placeControl<QLabel>(this, "L_Progress", QRect(8, 40, 444, 18), QString());

    // Starts with no rows and three columns. The header labels are set by position, so their order
    // must stay that of the column constants used when rows are filled.
    m_table = placeControl<QTableWidget>(this, "T_Ballasts", QRect(8, 62, 444, 214), 0, 3);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Random Address"),
                                        QStringLiteral("Short Address"), QStringLiteral("Result")});
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setDefaultSectionSize(20);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(RandomColumn, 120);
    m_table->setColumnWidth(ShortAddressColumn, 100);
    // A click must select the whole row, because selectedShortAddress() looks for the short
    // address cell among the selected ones. Single selection keeps that to one ballast.
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // The cell text is read back as the address to flash, so typing into the table would send
    // Identify to another ballast.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_identify = placeControl<QPushButton>(this, "C_Identify", QRect(8, 285, 90, 25),
                                           QStringLiteral("Identify"));
    m_identify->setToolTip(QStringLiteral("Flash the selected ballast: full power and off..."));
    m_replace = placeControl<QPushButton>(this, "C_ReplaceBallast", QRect(106, 285, 120, 25),
                                          QStringLiteral("Replace Ballast..."));
    m_replace->setToolTip(QStringLiteral("Give a failed ballast's address and settings from an "
                                         "installation file to the one new ballast..."));
    auto *close = placeControl<QPushButton>(this, "C_Close", QRect(362, 285, 90, 25),
                                            QStringLiteral("Close"));

    // This job works on no particular ballast, so the address is -1 and the file and path stay
    // empty.
    connect(m_addressNew, &QPushButton::clicked, this, [this] {
        request({CommissionJob::Kind::AddressNewGear, -1, {}, {}});
    });
    connect(m_readdressAll, &QPushButton::clicked, this, &F_Commissioning::confirmReaddressAll);
    // Stop bypasses request() and leaves m_busy alone: the buttons come back only when the run
    // reports that it has finished.
    connect(m_stop, &QPushButton::clicked, this, [this] { m_control.stopCommission(); });
    connect(m_identify, &QPushButton::clicked, this, &F_Commissioning::identifySelected);
    connect(m_replace, &QPushButton::clicked, this, &F_Commissioning::askReplacement);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &F_Commissioning::updateButtons);

    // Registered once every widget exists, because the callbacks write to the label, the table and
    // the buttons.
    m_control.setCommissionView(this);
    updateButtons();
}

F_Commissioning::~F_Commissioning()
{
    // The control panel outlives this window and must not keep a pointer to it for later
    // callbacks.
    m_control.setCommissionView(nullptr);
}

// The window goes busy at the click, not when the loop takes the job up, so a second job cannot be
// started in between. The state is set before the job is handed over, so it cannot overwrite what
// a callback sets.
void F_Commissioning::request(const CommissionJob &job)
{
    m_busy = true;
    m_progress->setText(QStringLiteral("Waiting for the main loop..."));
    updateButtons();
    m_control.requestCommission(job);
}

void F_Commissioning::confirmReaddressAll()
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Re-address All"),
                    QStringLiteral("Every ballast on the bus gets a new short address, numbered "
                                   "from 0 in the order the search finds them. Anything set up "
                                   "for the old addresses must be set up again.\n\n"
                                   "Re-address all ballasts?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("ConfirmReaddressAll"));
    // Enter or a stray key press then declines, and the bus keeps its addresses.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() == QMessageBox::Yes)
        request({CommissionJob::Kind::ReaddressAll, -1, {}, {}});
}

void F_Commissioning::askReplacement()
{
    // Keeps to one replacement dialog at a time; closing the old one also deletes it, through
    // WA_DeleteOnClose.
    if (m_replaceDialog)
        m_replaceDialog->close();
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("ReplaceBallastDialog"));
    dialog->setWindowTitle(QStringLiteral("Replace Ballast"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Nothing else of this window is started while the replacement is being chosen.
    dialog->setWindowModality(Qt::WindowModal);

    auto *address = new QSpinBox(dialog);
    address->setObjectName(QStringLiteral("T_ReplaceAddress"));
    // A DALI bus has 64 short addresses, 0 to 63.
    address->setRange(0, 63);
    address->setValue(m_replaceAddress);
    auto *file = new QLineEdit(dialog);
    file->setObjectName(QStringLiteral("T_ReplaceFile"));
    file->setMinimumWidth(240);
    auto *browse = new QPushButton(QStringLiteral("Browse..."), dialog);
    browse->setObjectName(QStringLiteral("C_ReplaceBrowse"));
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(file);
    fileRow->addWidget(browse);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->setObjectName(QStringLiteral("C_ReplaceButtons"));

    auto *form = new QFormLayout(dialog);
    form->addRow(new QLabel(QStringLiteral("The failed ballast's short address, now absent "
                                           "from the bus; the new ballast must be the only one "
                                           "without a short address."),
                            dialog));
    // Item 0 is the explanatory label, the first row added. A row put in before it would get the
    // property instead.
    form->itemAt(0)->widget()->setProperty("wordWrap", true);
    form->addRow(QStringLiteral("Short address:"), address);
    form->addRow(QStringLiteral("Installation file:"), fileRow);
    form->addRow(buttons);

    // The dialog is the context object, so the connection ends with it. The chosen file goes into
    // the line edit, whose textChanged signal in turn enables OK.
    connect(browse, &QPushButton::clicked, dialog, [this, dialog, file] {
        auto *chooser = new QFileDialog(dialog, QStringLiteral("Replace Ballast"), m_folder,
                                        QString::fromLatin1(FileFilter));
        chooser->setObjectName(QStringLiteral("ReplaceFileDialog"));
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        chooser->setOption(QFileDialog::DontUseNativeDialog);
        chooser->setAcceptMode(QFileDialog::AcceptOpen);
        chooser->setFileMode(QFileDialog::ExistingFile);
        connect(chooser, &QFileDialog::fileSelected, file, &QLineEdit::setText);
        chooser->open();
    });
    // A file must be named before there is anything to check.
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    // Connected before the remembered path is filled in, so that a path from last time enables OK
    // at once. An empty one changes nothing and sends no signal, which is why OK is disabled by
    // hand first. A path of spaces alone counts as empty.
    connect(file, &QLineEdit::textChanged, ok,
            [ok](const QString &text) { ok->setEnabled(!text.trimmed().isEmpty()); });
    // What was given last time, a refused choice included, to be mended rather than typed
    // again.
    file->setText(m_replacePath);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, address, file] {
        // Both values are copied out before accept(), which closes the dialog and so has it
        // deleted along with its fields. The check follows the close, so a refusal does not open
        // while the dialog is still up.
        const int chosen = address->value();
        const QString path = file->text().trimmed();
        dialog->accept();
        replacementChosen(chosen, path);
    });
    m_replaceDialog = dialog;
    dialog->open();
}

void F_Commissioning::replacementChosen(int address, const QString &path)
{
    // Remembered before any check, so that a refused choice is there again when the dialog is next
    // opened.
    m_replaceAddress = address;
    m_replacePath = path;
    if (!path.isEmpty())
        m_folder = QFileInfo(path).absolutePath();
    // The whole file, and the address in it, are checked before anything is asked of the bus.
    const inst::ReadResult read = inst::readInstallationFile(path);
    if (!read.ok()) {
        refuse(QStringLiteral("%1 cannot be used:\n%2")
                   .arg(QDir::toNativeSeparators(path), read.error));
        return;
    }
    if (!read.installation.find(address)) {
        // Builds the result a run would give for this case, so that the refusal is worded by the
        // same replaceSummary() as a finished replacement.
        inst::ReplaceResult notInFile;
        notInFile.outcome = inst::ReplaceResult::Outcome::NotInFile;
        notInFile.address = address;
        refuse(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(),
                                            inst::replaceSummary(notInFile)));
        return;
    }
    CommissionJob job;
    job.kind = CommissionJob::Kind::ReplaceBallast;
    job.shortAddress = address;
    // The job carries the installation just checked, not merely the path to it.
    job.file = read.installation;
    job.path = path;
    request(job);
}

// Shows the refusal without blocking: open() returns at once and the box deletes itself when
// closed. An earlier refusal is closed first, so two never stack up.
void F_Commissioning::refuse(const QString &text)
{
    if (m_message)
        m_message->close();
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Replace Ballast"), text,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("ReplaceRefused"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_message = box;
    box->open();
}

// Returns -1 when no row is selected or the row's ballast has no short address.
int F_Commissioning::selectedShortAddress() const
{
    const QList<QTableWidgetItem *> items = m_table->selectedItems();
    for (const QTableWidgetItem *item : items) {
        if (item->column() == ShortAddressColumn) {
            bool ok = false;
            // A cell of "17" gives 17; the "-" of an unaddressed ballast fails to convert and
            // gives -1.
            const int address = item->text().toInt(&ok);
            return ok ? address : -1;
        }
    }
    return -1;
}

void F_Commissioning::identifySelected()
{
    const int address = selectedShortAddress();
    if (address >= 0)
        request({CommissionJob::Kind::Identify, address, {}, {}});
}

// While busy only Stop is enabled. Otherwise Stop is off and Identify also needs a selected row
// with a short address.
void F_Commissioning::updateButtons()
{
    m_addressNew->setEnabled(!m_busy);
    m_readdressAll->setEnabled(!m_busy);
    m_stop->setEnabled(m_busy);
    m_identify->setEnabled(!m_busy && selectedShortAddress() >= 0);
    m_replace->setEnabled(!m_busy);
}

void F_Commissioning::commissionStarted(const CommissionJob &job)
{
    m_busy = true;
    if (job.kind == CommissionJob::Kind::Identify) {
        m_progress->setText(QStringLiteral("Flashing short address %1...").arg(job.shortAddress));
    } else if (job.kind == CommissionJob::Kind::ReplaceBallast) {
        m_progress->setText(QStringLiteral("Replacing short address %1...").arg(job.shortAddress));
    } else {
        // Only the two addressing runs empty the table, as they fill it again ballast by ballast.
        // Identify keeps the rows, and with them the selection it was started from.
        m_table->setRowCount(0);
        m_progress->setText(QStringLiteral("Starting..."));
    }
    updateButtons();
}

void F_Commissioning::commissionFinished(const CommissionJob &job, const CommissionReport &report)
{
    m_busy = false;
    if (job.kind != CommissionJob::Kind::Identify)
        m_progress->setText(summaryLine(report));
    else if (report.end.how == RunEnd::How::Done)
        m_progress->setText(QStringLiteral("Short address %1 flashed").arg(job.shortAddress));
    else if (report.end.how == RunEnd::How::Stopped)
        m_progress->setText(QStringLiteral("Identify stopped"));
    else
        m_progress->setText(QStringLiteral("Identify failed: the port cannot be opened"));
    updateButtons();
}

void F_Commissioning::replaceFinished(const CommissionJob &job, const inst::ReplaceResult &result)
{
    m_busy = false;
    // The label has room for one line: a short one there, the whole text (with the lines where
    // the read-back differs and what is left to do) in its tooltip and in the log.
    m_progress->setText(replaceShortText(result));
    // The summary comes first, then what is left to do, the note on the file and the differing
    // lines. Parts that do not apply are empty and are removed, so the tooltip has no blank lines.
    QStringList whole{inst::replaceSummary(result)};
    whole << inst::replaceFinishText(result, replaceRestoreText(job))
          << inst::replaceFileNote(result) << result.lines;
    whole.removeAll(QString());
    m_progress->setToolTip(whole.join(QLatin1Char('\n')));
    // The ballast that has the address now, as the search shows the ones it addressed.
    if (result.addressed) {
        // The table is replaced by a single row, and only when an address was given; otherwise the
        // earlier rows stay.
        m_table->setRowCount(0);
        m_table->insertRow(0);
        // The early end goes first here too, since a run cut short has not written everything,
        // whatever its outcome says.
        const QString outcome = result.end.early() ? QStringLiteral("replaced, not all written")
                                : result.outcome == inst::ReplaceResult::Outcome::Replaced
                                    ? QStringLiteral("replaced")
                                    : QStringLiteral("replaced, differs from the file");
        // The position in this list is the column number in the loop below.
        const QStringList cells{randomAddressText(result.randomAddress),
                                QString::number(result.address), outcome};
        for (int column = 0; column < int(cells.size()); ++column) {
            auto *item = new QTableWidgetItem(cells.at(column));
            if (column != ResultColumn)
                item->setTextAlignment(Qt::AlignCenter);
            m_table->setItem(0, column, item);
        }
    }
    updateButtons();
}

void F_Commissioning::progress(const JobProgress &progress)
{
    // The replacement's restore tells the ballast, not a text.
    m_progress->setText(
        progress.phase == JobProgress::Phase::Step
            ? progress.text
            : QStringLiteral("Restoring short address %1 from the file...").arg(progress.address));
}

void F_Commissioning::ballastCommissioned(const BallastResult &result)
{
    // The count before the insertion is the new row's index: with 3 rows present, the new one is
    // row 3.
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    const auto cell = [this, row](int column, const QString &text) {
        auto *item = new QTableWidgetItem(text);
        if (column != ResultColumn)
            item->setTextAlignment(Qt::AlignCenter);
        m_table->setItem(row, column, item);
    };
    cell(RandomColumn, randomAddressText(result.randomAddress));
    // The dash is also what keeps Identify disabled for this row, as it does not convert to a
    // number.
    cell(ShortAddressColumn,
         result.shortAddress >= 0 ? QString::number(result.shortAddress) : QStringLiteral("-"));
    cell(ResultColumn, resultText(result.outcome));
    m_table->scrollToBottom();
}

void F_Commissioning::closeEvent(QCloseEvent *event)
{
    // Hidden, not destroyed: a run goes on and the table keeps its rows.
    event->ignore();
    // Same effect as the Close button, which calls hide() directly.
    hide();
}

} // namespace lumenor
