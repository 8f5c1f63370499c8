#pragma once
// The Information stack: the program's log, newest entry first, each entry followed by CR LF.
// Entries are kept in the order they came, so adding one costs the same however long the log
// has grown; the newest-first text is put together only when somebody asks for it.

#include "platform.h"

#include <QObject>
#include <QStringList>

namespace lumenor {

class InfoStack : public QObject, public StackLog
{
    Q_OBJECT
public:
    explicit InfoStack(QObject *parent = nullptr);

    void AddToStack(const QString &line) override;
    void clear();

    // The whole log as the text box holds it: newest first, every entry ending in CR LF.
    QString text() const;
    qsizetype count() const { return m_entries.size(); }
    // Entry i counted from the newest (0) down.
    const QString &entry(qsizetype newestFirstIndex) const;

signals:
    void lineAdded(const QString &line);
    void cleared();

private:
    QStringList m_entries; // oldest first
};

} // namespace lumenor
