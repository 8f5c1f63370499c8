#pragma once
// The Information stack: the program's log, newest entry first, each entry followed by CR LF.
// Entries are kept in the order they came, so adding one costs the same however long the log
// has grown; the newest-first text is put together only when somebody asks for it. The newest
// MaxEntries are kept: a failing port on a fast tick adds a line every millisecond, and a log
// without bound would eat the memory of a long run.

#include "platform.h"

#include <QObject>
#include <QStringList>

namespace lumenor {

class InfoStack : public QObject, public StackLog
{
    Q_OBJECT
public:
    static constexpr qsizetype MaxEntries = 20000;

    explicit InfoStack(QObject *parent = nullptr);

    void AddToStack(const QString &line) override;
    void clear();

    // The whole log as the text box holds it: newest first, every entry ending in CR LF.
    QString text() const;
    qsizetype count() const { return m_entries.size(); }
    // Entry i counted from the newest (0) down.
    const QString &entry(qsizetype newestFirstIndex) const;

signals:
    // The oldest entry, if the log was full, is already gone when this comes.
    void lineAdded(const QString &line);
    void cleared();

private:
    QStringList m_entries; // oldest first
};

} // namespace lumenor
