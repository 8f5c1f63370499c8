#include "commissioningwindow.h"

#include "controls.h"
#include "scheduler/controlpanel.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

namespace lumenor {

namespace {
constexpr QSize ClientSize{460, 318};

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

F_Commissioning::F_Commissioning(ControlPanel &control, QWidget *parent)
    : QWidget(parent), m_control(control)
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

    m_table = placeControl<QTableWidget>(this, "T_Ballasts", QRect(8, 62, 444, 214), 0, 3);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Random Address"),
                                        QStringLiteral("Short Address"), QStringLiteral("Result")});
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setDefaultSectionSize(20);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(RandomColumn, 120);
    m_table->setColumnWidth(ShortAddressColumn, 100);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_identify = placeControl<QPushButton>(this, "C_Identify", QRect(8, 285, 90, 25),
                                           QStringLiteral("Identify"));
    m_identify->setToolTip(QStringLiteral("Flash the selected ballast: full power and off..."));
    auto *close = placeControl<QPushButton>(this, "C_Close", QRect(362, 285, 90, 25),
                                            QStringLiteral("Close"));

    connect(m_addressNew, &QPushButton::clicked, this, [this] {
        request({CommissionJob::Kind::AddressNewGear, -1});
    });
    connect(m_readdressAll, &QPushButton::clicked, this, &F_Commissioning::confirmReaddressAll);
    connect(m_stop, &QPushButton::clicked, this, [this] { m_control.stopCommission(); });
    connect(m_identify, &QPushButton::clicked, this, &F_Commissioning::identifySelected);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &F_Commissioning::updateButtons);

    m_control.setCommissionView(this);
    updateButtons();
}

F_Commissioning::~F_Commissioning()
{
    m_control.setCommissionView(nullptr);
}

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
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() == QMessageBox::Yes)
        request({CommissionJob::Kind::ReaddressAll, -1});
}

int F_Commissioning::selectedShortAddress() const
{
    const QList<QTableWidgetItem *> items = m_table->selectedItems();
    for (const QTableWidgetItem *item : items) {
        if (item->column() == ShortAddressColumn) {
            bool ok = false;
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
        request({CommissionJob::Kind::Identify, address});
}

void F_Commissioning::updateButtons()
{
    m_addressNew->setEnabled(!m_busy);
    m_readdressAll->setEnabled(!m_busy);
    m_stop->setEnabled(m_busy);
    m_identify->setEnabled(!m_busy && selectedShortAddress() >= 0);
}

void F_Commissioning::commissionStarted(const CommissionJob &job)
{
    m_busy = true;
    if (job.kind == CommissionJob::Kind::Identify) {
        m_progress->setText(QStringLiteral("Flashing short address %1...").arg(job.shortAddress));
    } else {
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

void F_Commissioning::progress(const JobProgress &progress)
{
    m_progress->setText(progress.text);
}

void F_Commissioning::ballastCommissioned(const BallastResult &result)
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    const auto cell = [this, row](int column, const QString &text) {
        auto *item = new QTableWidgetItem(text);
        if (column != ResultColumn)
            item->setTextAlignment(Qt::AlignCenter);
        m_table->setItem(row, column, item);
    };
    cell(RandomColumn, randomAddressText(result.randomAddress));
    cell(ShortAddressColumn,
         result.shortAddress >= 0 ? QString::number(result.shortAddress) : QStringLiteral("-"));
    cell(ResultColumn, resultText(result.outcome));
    m_table->scrollToBottom();
}

void F_Commissioning::closeEvent(QCloseEvent *event)
{
    // Hidden, not destroyed: a run goes on and the table keeps its rows.
    event->ignore();
    hide();
}

} // namespace lumenor
