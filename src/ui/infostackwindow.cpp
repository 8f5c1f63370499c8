#include "infostackwindow.h"

#include "controls.h"
#include "core/infostack.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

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
    connect(&m_log, &InfoStack::lineAdded, this, &F_InfoStack::addLine);
    connect(&m_log, &InfoStack::cleared, this, &F_InfoStack::clearText);
}

void F_InfoStack::addLine(const QString &line)
{
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    if (m_stale) {
        rebuild(); // the model already holds the new line
        return;
    }
    // Open an empty first line and write into it. Writing into the old first line and then
    // splitting it costs time in proportion to the whole log; this way the cost stays flat.
    QTextCursor cursor(m_text->document());
    cursor.insertBlock();
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(line);
}

void F_InfoStack::clearText()
{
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
    m_text->setPlainText(text);
    m_stale = false;
}

void F_InfoStack::showEvent(QShowEvent *event)
{
    if (m_stale)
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
