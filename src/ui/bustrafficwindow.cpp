/*
 * Shows the lines of a TrafficLog as they arrive and saves them to a text file. The log is the
 * store and the view only a copy: while the window is paused or hidden, new lines merely mark the
 * copy as stale, and it is rebuilt from the log when the window is shown or resumed. Clear and
 * Save act on the log, so they cover lines the view has not shown yet.
 */
#include "bustrafficwindow.h"

#include "controls.h"
#include "core/atomicfile.h"
#include "dali/traffic.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace lumenor {

namespace {
constexpr QSize ClientSize{560, 380};
}

F_BusTraffic::F_BusTraffic(TrafficLog &log, QWidget *parent) : QWidget(parent), m_log(log)
{
    setUpToolWindow(*this, "F_BusTraffic", QStringLiteral("Bus Traffic"), ClientSize);

    m_view = new QPlainTextEdit(this);
    m_view->setObjectName(QStringLiteral("T_Traffic"));
    m_view->setReadOnly(true);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Nobody types here, so an undo history of the appended lines would only take memory.
    m_view->setUndoRedoEnabled(false);
    // The view drops its oldest line itself once it holds as many as the log keeps.
    m_view->setMaximumBlockCount(int(TrafficLog::MaxLines));
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    m_pause = new QPushButton(QStringLiteral("Pause"), this);
    m_pause->setObjectName(QStringLiteral("C_Pause"));
    m_pause->setCheckable(true);
    auto *clear = new QPushButton(QStringLiteral("Clear"), this);
    clear->setObjectName(QStringLiteral("C_Clear"));
    auto *save = new QPushButton(QStringLiteral("Save..."), this);
    save->setObjectName(QStringLiteral("C_Save"));
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("C_Close"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_pause);
    buttons->addWidget(clear);
    buttons->addWidget(save);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);

    connect(&m_log, &TrafficLog::lineAdded, this, &F_BusTraffic::addLine);
    // Connected straight to the view, so clearing empties it even while paused.
    connect(&m_log, &TrafficLog::cleared, m_view, &QPlainTextEdit::clear);
    // Resuming rebuilds only if a line was missed; otherwise the view is already complete and
    // keeps its scroll position.
    connect(m_pause, &QPushButton::toggled, this, [this](bool paused) {
        if (!paused && m_stale)
            rebuild();
    });
    connect(clear, &QPushButton::clicked, &m_log, &TrafficLog::clear);
    connect(save, &QPushButton::clicked, this, &F_BusTraffic::save);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
}

void F_BusTraffic::addLine(const QString &line)
{
    if (m_pause->isChecked() || !isVisible()) {
        m_stale = true;
        return;
    }
    // Appending after a rebuild would show the newest line twice, hence the return.
    if (m_stale) {
        rebuild(); // the log already holds the new line
        return;
    }
    m_view->appendPlainText(line);
}

// Replaces the whole text, then scrolls to the end so that the newest line is in sight.
void F_BusTraffic::rebuild()
{
    QStringList lines;
    lines.reserve(m_log.count());
    for (qsizetype i = 0; i < m_log.count(); ++i)
        lines << m_log.line(i);
    m_view->setPlainText(lines.join(QLatin1Char('\n')));
    m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->maximum());
    m_stale = false;
}

// The text comes from the log, so a paused window still saves everything the log holds. The error
// pointer may be null.
bool F_BusTraffic::saveTo(const QString &path, QString *error) const
{
    // Whole or not at all: a full disk leaves an earlier file of that name as it was, and no
    // half-written one.
    QByteArray text = m_log.text().toUtf8();
#ifdef Q_OS_WIN
    text.replace("\n", "\r\n");
#endif
    AtomicFile file(path);
    // commit() runs only if open() succeeded, so errorString() tells of the step that failed.
    if (file.open() && file.commit(text))
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

void F_BusTraffic::save()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save Bus Traffic"), QStringLiteral("bus-traffic.txt"),
        QStringLiteral("Text files (*.txt);;All files (*)"));
    // An empty path means the dialog was cancelled, which is not an error.
    if (path.isEmpty())
        return;
    QString error;
    // Both values go into one arg() call, which fills the places in a single pass; with chained
    // calls a "%2" inside the path would be replaced by the error text.
    if (!saveTo(path, &error))
        QMessageBox::warning(
            this, QStringLiteral("Bus Traffic"),
            QStringLiteral("The traffic could not be saved to %1: %2").arg(path, error));
}

// Catches up on lines logged while the window was hidden. If Pause is down, the view stays frozen
// until it is released.
void F_BusTraffic::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_stale && !m_pause->isChecked())
        rebuild();
}

// The window stays connected to the log while hidden, and addLine then only sets the stale mark.
void F_BusTraffic::closeEvent(QCloseEvent *event)
{
    event->ignore();
    hide();
}

} // namespace lumenor
