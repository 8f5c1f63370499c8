/*
 * Shows a bus scan as a table that grows by one row for each ballast found. A click on Scan or
 * Stop only leaves word with the control panel and sets the buttons and status line. The rest is
 * driven from outside through scanStarted, then scanProgress, ballastFound and ballastEnergy as
 * results come in, and last scanFinished, which alone enables Scan again. The address cell doubles
 * as the row's key: ballastEnergy and rowChosen both read the address back from its text.
 */
#include "busscanwindow.h"

#include "controls.h"
#include "dali/commands.h"
#include "dali/energybanks.h"
#include "scheduler/controlpanel.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lumenor {

namespace {
constexpr QSize ClientSize{700, 360};

// A missing value reads "?", which keeps it apart from a real 0.
QString valueText(const std::optional<int> &value)
{
    return value ? QString::number(*value) : QStringLiteral("?");
}

QTableWidgetItem *cell(const QString &text, bool number)
{
    auto *item = new QTableWidgetItem(text);
    // Leaving out ItemIsEditable keeps the cell read-only, whatever the table's edit triggers are.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(number ? Qt::AlignRight | Qt::AlignVCenter
                                  : Qt::AlignLeft | Qt::AlignVCenter);
    return item;
}
} // namespace

F_BusScan::F_BusScan(ControlPanel &control, std::function<void(int)> chooseAddress, QWidget *parent)
    : QWidget(parent), m_control(control), m_chooseAddress(std::move(chooseAddress))
{
    setUpToolWindow(*this, "F_BusScan", QStringLiteral("Bus Scan"), ClientSize);

    m_scan = new QPushButton(QStringLiteral("Scan"), this);
    m_scan->setObjectName(QStringLiteral("C_Scan"));
    m_scan->setToolTip(QStringLiteral("Ask every short address 0 - 63..."));
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("C_Stop"));
    m_stop->setEnabled(false);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("PB_Scan"));
    m_progress->setRange(0, dali::ShortAddresses);
    m_progress->setValue(0);
    m_progress->setFormat(QStringLiteral("%v / %m"));

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("T_Ballasts"));
    // The captions go by position, so their order has to follow the Col constants by which
    // ballastFound and ballastEnergy place their cells.
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Address"), QStringLiteral("Device Type"), QStringLiteral("Actual Level"),
         QStringLiteral("Min Level"), QStringLiteral("Max Level"), QStringLiteral("Physical Min"),
         QStringLiteral("Groups"), QStringLiteral("Lamp Failure"), QStringLiteral("Energy (kWh)"),
         QStringLiteral("Power (W)")});
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setToolTip(QStringLiteral("Double-click a ballast to address it..."));

    m_status = new QLabel(QStringLiteral("Not scanned yet."), this);
    m_status->setObjectName(QStringLiteral("L_Status"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_scan);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_progress, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_status);

    connect(m_scan, &QPushButton::clicked, this, &F_BusScan::requestScan);
    connect(m_stop, &QPushButton::clicked, this, &F_BusScan::requestStop);
    // The column is dropped, so a double-click anywhere in the row chooses its ballast.
    connect(m_table, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { rowChosen(row); });
}

// The table keeps the previous results while the request waits; scanStarted clears them.
void F_BusScan::requestScan()
{
    m_control.requestBusScan();
    m_scan->setEnabled(false);
    m_stop->setEnabled(true);
    m_status->setText(QStringLiteral("Waiting for the main loop..."));
}

// Scan stays disabled here, since the run is not over until scanFinished reports it.
void F_BusScan::requestStop()
{
    m_control.stopBusScan();
    m_stop->setEnabled(false);
    m_status->setText(QStringLiteral("Stopping..."));
}

void F_BusScan::scanStarted()
{
    m_table->setRowCount(0);
    m_progress->setValue(0);
    m_scan->setEnabled(false);
    m_stop->setEnabled(true);
    m_status->setText(QStringLiteral("Scanning..."));
}

// Takes a count of addresses done, not an address, so the bar is full when the count reaches
// dali::ShortAddresses.
void F_BusScan::scanProgress(int addressesDone)
{
    m_progress->setValue(addressesDone);
}

void F_BusScan::ballastFound(const ScannedBallast &b)
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    // Three cases stay distinct: "?" when the groups are not known, "none" when they are known and
    // empty, and otherwise a list such as "0,3,15".
    QString groups = QStringLiteral("?");
    if (b.groups) {
        QStringList numbers;
        for (int g : b.groupNumbers())
            numbers << QString::number(g);
        groups = numbers.isEmpty() ? QStringLiteral("none") : numbers.join(QLatin1Char(','));
    }
    const QString lamp = b.lampFailure
                             ? (*b.lampFailure ? QStringLiteral("Yes") : QStringLiteral("No"))
                             : QStringLiteral("?");
    // The text must stay a bare number: with a prefix or unit added, toInt() would give 0 in
    // ballastEnergy and rowChosen. The energy and power cells get no item here and stay blank
    // until ballastEnergy fills them.
    m_table->setItem(row, ColAddress, cell(QString::number(b.address), true));
    m_table->setItem(row, ColDeviceType, cell(valueText(b.deviceType), true));
    m_table->setItem(row, ColActualLevel, cell(valueText(b.actualLevel), true));
    m_table->setItem(row, ColMinLevel, cell(valueText(b.minLevel), true));
    m_table->setItem(row, ColMaxLevel, cell(valueText(b.maxLevel), true));
    m_table->setItem(row, ColPhysicalMinimum, cell(valueText(b.physicalMinimum), true));
    m_table->setItem(row, ColGroups, cell(groups, false));
    m_table->setItem(row, ColLampFailure, cell(lamp, false));
}

// Has to follow the ballastFound of the same address before the next ballast is added, because
// only the last row is looked at. A reading for another address is dropped.
void F_BusScan::ballastEnergy(const dali::EnergyReading &energy)
{
    // The row of the ballast just found; gear without the bank keep their cells empty.
    const int row = m_table->rowCount() - 1;
    // With an empty table row is -1, and the null pointer then ends the method at the check below.
    const QTableWidgetItem *address = row >= 0 ? m_table->item(row, ColAddress) : nullptr;
    if (!address || address->text().toInt() != energy.address || !energy.hasBank)
        return;
    // A value is shown with fixed decimals, so 1.5 kWh reads "1.500" and 12.34 W reads "12.3".
    // Without a value the state picks the wording, "not now" for a temporary gap and "unknown" for
    // the rest.
    const auto shown = [](const std::optional<double> &value, dali::ValueState state,
                          int decimals) {
        if (value)
            return QString::number(*value, 'f', decimals);
        return state == dali::ValueState::TemporarilyUnknown ? QStringLiteral("not now")
                                                             : QStringLiteral("unknown");
    };
    m_table->setItem(row, ColEnergy,
                     cell(shown(energy.kilowattHours, energy.energy.state, 3), true));
    m_table->setItem(row, ColPower, cell(shown(energy.watts, energy.power.state, 1), true));
}

void F_BusScan::scanFinished(const ScanResult &result)
{
    m_scan->setEnabled(true);
    m_stop->setEnabled(false);
    const int found = int(result.ballasts.size());
    const QString ballasts =
        found == 1 ? QStringLiteral("1 ballast") : QStringLiteral("%1 ballasts").arg(found);
    QString text;
    switch (result.end.how) {
    case RunEnd::How::Done:
        text = QStringLiteral("%1 found.").arg(ballasts);
        break;
    case RunEnd::How::Stopped:
    case RunEnd::How::PortFailure:
    case RunEnd::How::BridgeSilent:
        // Only the kind of end is handed on, with the other members of RunEnd left empty. The
        // arg() calls bind to the literal alone, so the text from endedEarlyText is not searched
        // for place markers. With 12 addresses done and one ballast the sentence ends "after 12 of
        // 64 addresses: 1 ballast found."
        text = endedEarlyText(QStringLiteral("The scan"), RunEnd{result.end.how, {}, {}}) +
               QStringLiteral(" after %1 of %2 addresses: %3 found.")
                   .arg(result.addressesDone)
                   .arg(dali::ShortAddresses)
                   .arg(ballasts);
        break;
    }
    // Problems are added however the run ended, so a completed scan can list some too.
    if (!result.problems.isEmpty())
        text += QLatin1Char(' ') + result.problems.join(QStringLiteral("; ")) + QLatin1Char('.');
    m_status->setText(text);
    // One problem per line; an empty list clears the tooltip left by an earlier scan.
    m_status->setToolTip(result.problems.join(QLatin1Char('\n')));
}

void F_BusScan::rowChosen(int row)
{
    const QTableWidgetItem *item = m_table->item(row, ColAddress);
    if (item && m_chooseAddress)
        m_chooseAddress(item->text().toInt());
}

// Ignoring the event keeps the window and its table alive for the next showing. Nothing here stops
// a scan, so one under way goes on filling the hidden table.
void F_BusScan::closeEvent(QCloseEvent *event)
{
    event->ignore();
    hide();
}

} // namespace lumenor
