/*
 * Turns a click on Read into a request to the control panel, and the panel's answers into rows of
 * a tree. requestRead passes on the address and locks the button, diagnosticsStarted clears the
 * old rows, and diagnosticsRead unlocks the button and either fills the tree bank by bank or says
 * in the status line why it stays empty. The window registers itself as the panel's view and
 * withdraws in its destructor, so the panel must outlive it.
 */
#include "diagnosticswindow.h"

#include "controls.h"
#include "dali/commands.h"
#include "scheduler/controlpanel.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumenor {

namespace {
constexpr QSize ClientSize{460, 680};

// A string_view need not end in a null character, so its length is passed along.
QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
} // namespace

F_Diagnostics::F_Diagnostics(ControlPanel &control, QWidget *parent)
    : QWidget(parent), m_control(control)
{
    setUpToolWindow(*this, "F_Diagnostics", QStringLiteral("Diagnostics"), ClientSize);

    m_read = new QPushButton(QStringLiteral("Read"), this);
    m_read->setObjectName(QStringLiteral("C_Read"));
    m_read->setToolTip(QStringLiteral("Read the diagnostics (memory banks 205, 206) of the "
                                      "short address in the main window"));

    m_values = new QTreeWidget(this);
    m_values->setObjectName(QStringLiteral("TW_Values"));
    m_values->setColumnCount(2);
    m_values->setHeaderLabels({QStringLiteral("Value"), QStringLiteral("Reading")});
    // Headings and values are all top-level items, so the tree serves as a flat list.
    m_values->setRootIsDecorated(false);
    m_values->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_values->header()->setStretchLastSection(true);

    m_status = new QLabel(QStringLiteral("Not read yet."), this);
    m_status->setObjectName(QStringLiteral("L_Status"));
    m_status->setWordWrap(true);

    auto *top = new QHBoxLayout;
    top->addWidget(m_read);
    top->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_values, 1);
    layout->addWidget(m_status);

    connect(m_read, &QPushButton::clicked, this, &F_Diagnostics::requestRead);
    // Registered last, once the button, tree and label that the view calls use exist.
    m_control.setDiagnosticsView(this);
}

F_Diagnostics::~F_Diagnostics()
{
    // Both calls run while the child widgets still exist, as QWidget's destructor deletes them
    // later; a view call made during the stop still finds its label.
    m_control.stopDiagnostics();
    m_control.setDiagnosticsView(nullptr);
}

void F_Diagnostics::requestRead()
{
    // The address is taken afresh at each click. Without one, nothing is requested, the button
    // stays enabled and the old rows go.
    const std::optional<int> address = m_control.targetShortAddress();
    if (!address) {
        m_values->clear();
        m_status->setText(QStringLiteral("Type a short address 0 - 63 into the main window's "
                                         "address field, then Read."));
        return;
    }
    m_control.requestDiagnostics(*address);
    // Only diagnosticsRead enables the button again, so each request has to end in that call.
    m_read->setEnabled(false);
    m_status->setText(QStringLiteral("Waiting for the main loop..."));
}

void F_Diagnostics::diagnosticsStarted(int shortAddress)
{
    m_values->clear();
    m_status->setText(QStringLiteral("Reading short address %1...").arg(shortAddress));
}

void F_Diagnostics::diagnosticsRead(const dali::DiagnosticsReading &reading)
{
    // Done before the early returns below, so that a failed run can be tried again.
    m_read->setEnabled(true);
    m_values->clear();
    const int a = reading.address;
    switch (reading.end.how) {
    case RunEnd::How::PortFailure:
        m_status->setText(QStringLiteral("The port could not be opened."));
        return;
    case RunEnd::How::BridgeSilent:
        m_status->setText(QStringLiteral("No reply from the bridge."));
        return;
    case RunEnd::How::Stopped:
        m_status->setText(QStringLiteral("Stopped."));
        return;
    case RunEnd::How::Done:
        break;
    }
    // The presence is looked at only after a run that reached its end.
    if (reading.presence != Presence::Present) {
        m_status->setText(reading.presence == Presence::Absent
                              ? QStringLiteral("No ballast answers at short address %1.").arg(a)
                              : QStringLiteral("Garbled answers at short address %1.").arg(a));
        return;
    }
    QStringList missing;
    QStringList problems;
    for (const dali::BankContent &content : reading.banks) {
        const dali::ReportedBank *bank = dali::reportedBank(content.bank);
        auto *heading = new QTreeWidgetItem(
            m_values, {QStringLiteral("%1 (bank %2)").arg(text(bank->name)).arg(content.bank),
                       content.answered() ? QString() : QStringLiteral("not in this ballast")});
        // An answered bank's heading has no second text and may span the row; otherwise both
        // columns are needed to show the note.
        heading->setFirstColumnSpanned(content.answered());
        QFont bold = heading->font(0);
        bold.setBold(true);
        heading->setFont(0, bold);
        if (!content.answered()) {
            missing << QString::number(content.bank);
            continue;
        }
        problems << content.problems;
        for (const dali::ReportedValue &v : bank->values) {
            if (!dali::isShown(v))
                continue;
            auto *item = new QTreeWidgetItem(
                m_values, {QStringLiteral("    ") + text(v.value.name), valueText(v, content)});
            // The key identifies the row without relying on the indented display text.
            item->setData(0, Qt::UserRole, text(v.key));
        }
    }
    // With banks 205 and 206 asked at address 5, losing 205 gives "Short address 5: read; no bank
    // 205."; losing both gives "Short address 5 has no diagnostics banks."
    QString status = QStringLiteral("Short address %1").arg(a);
    if (missing.size() == reading.banks.size())
        status += QStringLiteral(" has no diagnostics banks.");
    else if (!missing.isEmpty())
        status += QStringLiteral(": read; no bank %1.").arg(missing.join(QStringLiteral(", ")));
    else
        status += QStringLiteral(": read.");
    if (!problems.isEmpty())
        status += QLatin1Char(' ') + problems.join(QStringLiteral("; ")) + QLatin1Char('.');
    m_status->setText(status);
}

void F_Diagnostics::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window and its registration, so a reading under way still
    // arrives while it is hidden.
    event->ignore();
    hide();
}

} // namespace lumenor
