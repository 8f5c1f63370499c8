/*
 * Gathers what a button asks for into an EmergencyTask for the control panel and shows what the
 * run reports back. request() locks the buttons, the view calls replace the rows and the status
 * text, and emergencyFinished unlocks the buttons. The table is input as well as output: the
 * addresses in a task are read back from the text of its address column. Reports take another
 * path, straight from the logbook to a PDF without a request to the panel. The panel must outlive
 * the window, whose destructor still calls it.
 */
#include "emergencywindow.h"

#include "controls.h"
#include "emergency/report.h"
#include "emergency/status.h"
#include "scheduler/controlpanel.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lumenor {

using namespace emergency;

namespace {
constexpr QSize ClientSize{760, 360};

// The flags leave out editing and checking. The item has no owner until setItem hands it to the
// table.
QTableWidgetItem *cell(const QString &text, bool number = false)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(number ? Qt::AlignRight | Qt::AlignVCenter
                                  : Qt::AlignLeft | Qt::AlignVCenter);
    return item;
}

// The minutes are added only for a duration test that has them: a failed one with 95 minutes ends
// in "FAILED (95 min)".
QString lastTestText(const std::optional<TestRecord> &r)
{
    if (!r)
        return QStringLiteral("none recorded");
    QString text = r->time.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
                   (r->passed ? QStringLiteral("passed") : QStringLiteral("FAILED"));
    if (r->test == TestKind::Duration && r->durationMinutes)
        text += QStringLiteral(" (%1 min)").arg(*r->durationMinutes);
    return text;
}

// Rounds down to whole days from one day up, and to whole hours below that: 1440 minutes give "1
// d", 1439 give "23 h" and 59 give "0 h".
QString inText(const std::optional<int> &minutes)
{
    if (!minutes)
        return QStringLiteral("none");
    if (*minutes >= 24 * 60)
        return QStringLiteral("%1 d").arg(*minutes / (24 * 60));
    return QStringLiteral("%1 h").arg(*minutes / 60);
}

QPushButton *button(QWidget *parent, const char *name, const QString &text, const QString &tip)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(tip);
    return b;
}
} // namespace

F_Emergency::F_Emergency(ControlPanel &control, QString logbook, QString bus, QWidget *parent)
    : QWidget(parent), m_control(control), m_logbook(std::move(logbook)), m_bus(std::move(bus))
{
    setUpToolWindow(*this, "F_Emergency", QStringLiteral("Emergency Lighting"), ClientSize);
    m_control.setEmergencyView(this);

    const QString selected = QStringLiteral(" on the selected units (all when none is selected)");
    m_function = button(this, "C_FunctionTest", QStringLiteral("Function Test"),
                        QStringLiteral("Start a short function test") + selected);
    m_duration = button(this, "C_DurationTest", QStringLiteral("Duration Test"),
                        QStringLiteral("Start a full duration test of the battery") + selected);
    m_stopTest = button(this, "C_StopTest", QStringLiteral("Stop Test"),
                        QStringLiteral("Stop running tests and cancel pending ones") + selected);
    m_collect = button(this, "C_CollectResults", QStringLiteral("Collect Results"),
                       QStringLiteral("Record every finished result in the logbook"));
    m_report = button(this, "C_Report", QStringLiteral("Report..."),
                      QStringLiteral("The logbook's results as a PDF report"));
    m_refresh = button(this, "C_Refresh", QStringLiteral("Refresh"),
                       QStringLiteral("Read every emergency unit again"));
    m_stop = button(this, "C_Stop", QStringLiteral("Stop"),
                    QStringLiteral("Stop the work before the next frame"));
    // Nothing runs yet; from here on setBusy keeps Stop enabled exactly when the run buttons are
    // not.
    m_stop->setEnabled(false);

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("T_EmergencyUnits"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Address"), QStringLiteral("Mode"), QStringLiteral("Battery"),
         QStringLiteral("Last Function Test"), QStringLiteral("Last Duration Test"),
         QStringLiteral("Failures"), QStringLiteral("Next Tests")});
    m_table->verticalHeader()->hide();
    // Row height follows the window's font, which setUpToolWindow has already set, plus 6 pixels.
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // A click takes the whole row, and Ctrl or Shift adds more rows, so a test can go to several
    // units.
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);

    m_status = new QLabel(QStringLiteral("Not read yet."), this);
    m_status->setObjectName(QStringLiteral("L_Status"));

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_function, m_duration, m_stopTest, m_collect, m_report})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(m_refresh);
    buttons->addWidget(m_stop);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_status);

    using A = EmergencyTask::Action;
    connect(m_function, &QPushButton::clicked, this, [this] { request(A::FunctionTest); });
    connect(m_duration, &QPushButton::clicked, this, [this] { request(A::DurationTest); });
    connect(m_stopTest, &QPushButton::clicked, this, [this] { request(A::StopTest); });
    connect(m_collect, &QPushButton::clicked, this, [this] { request(A::Collect); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { request(A::Refresh); });
    connect(m_report, &QPushButton::clicked, this, &F_Emergency::chooseReport);
    connect(m_stop, &QPushButton::clicked, this, [this] {
        m_control.stopEmergency();
        // Stop can be pressed once per run. The other buttons stay locked until emergencyFinished
        // reports the end.
        m_stop->setEnabled(false);
        m_status->setText(QStringLiteral("Stopping..."));
    });
}

F_Emergency::~F_Emergency()
{
    m_control.setEmergencyView(nullptr);
}

// selectedItems gives one item per cell, seven for a full row, so the set brings them down to one
// entry per row. A set has no fixed order, hence the sort by address. The result is empty when
// nothing is selected, which for the tests stands for all units.
QVector<int> F_Emergency::selectedUnits() const
{
    QSet<int> rows;
    for (const QTableWidgetItem *item : m_table->selectedItems())
        rows << item->row();
    QVector<int> units;
    for (int row : rows)
        if (const QTableWidgetItem *a = m_table->item(row, ColAddress))
            units << a->text().toInt();
    std::sort(units.begin(), units.end());
    return units;
}

// Report... is left out on purpose of the lock: it needs only the logbook file and stays usable
// during a run.
void F_Emergency::setBusy(bool busy)
{
    for (QPushButton *b : {m_function, m_duration, m_stopTest, m_collect, m_refresh})
        b->setEnabled(!busy);
    m_stop->setEnabled(busy);
}

void F_Emergency::request(EmergencyTask::Action action)
{
    EmergencyTask task;
    task.action = action;
    // A refresh reads every unit again; the tests go to the ones chosen.
    if (action != EmergencyTask::Action::Refresh && action != EmergencyTask::Action::Collect)
        task.addresses = selectedUnits();
    // units lists every address in the table, whatever is selected. With rows 3, 7 and 9 and only
    // 7 selected, a function test carries addresses {7} and units {3, 7, 9}, Collect carries the
    // same units but no addresses, and Refresh carries neither.
    if (action != EmergencyTask::Action::Refresh)
        for (int row = 0; row < m_table->rowCount(); ++row)
            task.units << m_table->item(row, ColAddress)->text().toInt();
    task.logbook = m_logbook;
    task.bus = m_bus;
    m_control.requestEmergency(task);
    // Locked at once, not when the run starts, so no second click gets in while the request waits.
    setBusy(true);
    m_status->setText(QStringLiteral("Waiting for the main loop..."));
}

void F_Emergency::chooseReport()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Report..."),
                                                      QStringLiteral("emergency-report.pdf"),
                                                      QStringLiteral("PDF files (*.pdf)"));
    // The path is empty when the dialog was cancelled; the status line then keeps its text.
    if (!path.isEmpty())
        writeReport(path);
}

// Opening the logbook, reading it and writing the PDF can each fail; the first failure puts its
// error text in the status line and returns false.
bool F_Emergency::writeReport(const QString &path)
{
    Logbook book;
    if (!book.open(m_logbook)) {
        m_status->setText(book.errorText());
        return false;
    }
    ReportInput in;
    in.bus = m_bus;
    in.made = QDateTime::currentDateTime();
    const auto records = book.records();
    // Only a failed read stops here; a logbook without records goes on to the writer with an empty
    // list.
    if (!records) {
        m_status->setText(book.errorText());
        return false;
    }
    // No selection is made here, so the same full list serves as the records and as the history.
    in.records = *records;
    in.history = *records;
    QString error;
    // The qualification is needed: inside the class, the plain name finds the member function and
    // hides the free one.
    if (!emergency::writeReport(path, in, &error)) {
        m_status->setText(error);
        return false;
    }
    m_status->setText(QStringLiteral("Report written to %1.").arg(path));
    return true;
}

void F_Emergency::emergencyStarted()
{
    // Repeats the lock from request(), which also covers a run this window did not ask for.
    setBusy(true);
    m_status->setText(QStringLiteral("Working..."));
}

void F_Emergency::emergencyProgress(const QString &text)
{
    m_status->setText(text + QStringLiteral("..."));
}

void F_Emergency::emergencyUnits(const QVector<EmergencyUnitRow> &rows)
{
    // The rows are replaced, not merged, so the selection goes with them and the next request
    // starts from none.
    m_table->setRowCount(0);
    for (const EmergencyUnitRow &r : rows) {
        const UnitStatus &u = r.status;
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        const QStringList failures = u.failureNames();
        // "?" means no charge value is there at all, "unknown" that there is one but it gives no
        // percentage.
        QString battery = QStringLiteral("?");
        if (u.batteryCharge)
            battery = u.batteryPercent() ? QStringLiteral("%1 %").arg(*u.batteryPercent())
                                         : QStringLiteral("unknown");
        m_table->setItem(row, ColAddress, cell(QString::number(u.address), true));
        m_table->setItem(row, ColMode, cell(u.modeText()));
        m_table->setItem(row, ColBattery, cell(battery, true));
        m_table->setItem(row, ColLastFunction, cell(lastTestText(r.lastFunction)));
        m_table->setItem(row, ColLastDuration, cell(lastTestText(r.lastDuration)));
        // "?" keeps a missing failure status apart from "none", a status that names no failures.
        m_table->setItem(row, ColFailures,
                         cell(!u.failure           ? QStringLiteral("?")
                              : failures.isEmpty() ? QStringLiteral("none")
                                                   : failures.join(QStringLiteral(", "))));
        // With 10080 minutes to the function test and no time for the duration test this reads
        // "function in 7 d, duration in none".
        m_table->setItem(
            row, ColNextTests,
            cell(QStringLiteral("function in %1, duration in %2")
                     .arg(inText(u.nextFunctionMinutes), inText(u.nextDurationMinutes))));
        // Either the unit's own status or a last test that did not pass marks the row. A test
        // never recorded does not count as failed.
        const bool failed = u.failed() || (r.lastFunction && !r.lastFunction->passed) ||
                            (r.lastDuration && !r.lastDuration->passed);
        if (failed) {
            for (int c = 0; c < ColumnCount; ++c) {
                // Each column must have been given an item above, as the pointer is used directly;
                // a new column needs its cell there too.
                QTableWidgetItem *item = m_table->item(row, c);
                // FailedColour carries no alpha; fromRgb ignores that part and makes the colour
                // opaque.
                item->setBackground(QColor::fromRgb(FailedColour));
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
        }
    }
}

void F_Emergency::emergencyFinished(const QString &text)
{
    // The only place that unlocks the buttons, so a run must end in this call however it went.
    setBusy(false);
    m_status->setText(text + QLatin1Char('.'));
}

void F_Emergency::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Closing only hides the window, so opening it again comes through here and the table is read
    // anew.
    request(EmergencyTask::Action::Refresh);
}

void F_Emergency::closeEvent(QCloseEvent *event)
{
    // The window stays alive and registered, so a run under way keeps updating the hidden table.
    event->ignore();
    hide();
}

} // namespace lumenor
