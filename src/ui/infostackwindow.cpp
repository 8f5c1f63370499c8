#include "infostackwindow.h"

#include "controls.h"
#include "core/infostack.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace lumenor {

F_InfoStack::F_InfoStack(InfoStack &log, QWidget *parent) : QWidget(parent), m_log(log)
{
    setUpToolWindow(*this, "F_InfoStack", QStringLiteral("Lumenor Stack"),
                    {fromTwips(4695), fromTwips(3570)});

    m_text = placeControl<QPlainTextEdit>(this, "InfoStack", twipsRect(120, 120, 4455, 3015));
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A log that only grows has nothing to undo; an undo stack would double its memory.
    m_text->setUndoRedoEnabled(false);

    m_clear = placeControl<QPushButton>(this, "C_Clear", twipsRect(120, 3240, 1095, 255),
                                        QStringLiteral("Clear"));
    m_close = placeControl<QPushButton>(this, "C_Close", twipsRect(3480, 3240, 1095, 255),
                                        QStringLiteral("Close"));

    connect(m_clear, &QPushButton::clicked, &m_log, &InfoStack::clear);
    connect(m_close, &QPushButton::clicked, this, &QWidget::hide);
    m_display.setSingleShot(true);
    m_display.setInterval(DisplayInterval);
    connect(&m_display, &QTimer::timeout, this, &F_InfoStack::showGathered);
    connect(&m_log, &InfoStack::lineAdded, this, &F_InfoStack::addLine);
    connect(&m_log, &InfoStack::cleared, this, &F_InfoStack::clearText);
}

void F_InfoStack::addLine()
{
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    ++m_gathered;
    if (!m_display.isActive())
        m_display.start();
}

void F_InfoStack::showGathered()
{
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    if (m_stale || m_gathered >= InfoStack::MaxEntries) {
        rebuild();
        return;
    }
    const qsizetype count = std::min(m_gathered, m_log.count());
    m_gathered = 0;
    if (count == 0)
        return;
    QString lines;
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            lines += QLatin1Char('\n');
        lines += m_log.entry(i);
    }

    QTextDocument *document = m_text->document();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    // Open an empty first line and write into it. Writing into the old first line and then
    // splitting it costs time in proportion to the whole log; this way the cost stays flat.
    cursor.insertBlock();
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(lines);
    // One block per entry and the empty one after the last: drop what the log has dropped.
    if (document->blockCount() > InfoStack::MaxEntries + 1) {
        cursor.setPosition(document->findBlockByNumber(int(InfoStack::MaxEntries)).position());
        cursor.setPosition(document->lastBlock().position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
}

void F_InfoStack::clearText()
{
    m_display.stop();
    m_gathered = 0;
    m_text->clear();
    m_stale = false;
}

void F_InfoStack::rebuild()
{
    // One block per entry, newest first, and the empty block after the last CR LF.
    QString text;
    for (qsizetype i = 0; i < m_log.count(); ++i) {
        text += m_log.entry(i);
        text += QLatin1Char('\n');
    }
    m_display.stop();
    m_gathered = 0;
    m_text->setPlainText(text);
    m_stale = false;
}

void F_InfoStack::showEvent(QShowEvent *event)
{
    if (m_stale || m_gathered > 0)
        rebuild();
    QWidget::showEvent(event);
}

void F_InfoStack::closeEvent(QCloseEvent *event)
{
    // Closing only hides: the window and its log live for the whole run.
    event->ignore();
    hide();
}

} // namespace lumenor
