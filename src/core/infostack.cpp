/*
 * Appends log lines at the tail and reads them back in reverse, signalling each change once the
 * list already holds it.
 */
#include "infostack.h"

namespace lumenor {

InfoStack::InfoStack(QObject *parent) : QObject(parent) {}

void InfoStack::AddToStack(const QString &line)
{
    if (m_entries.size() >= MaxEntries)
        m_entries.removeFirst();
    m_entries.append(line);
    emit lineAdded(line);
}

void InfoStack::clear()
{
    m_entries.clear();
    emit cleared();
}

QString InfoStack::text() const
{
    qsizetype size = 0;
    // The extra 2 is for CR LF.
    for (const QString &e : m_entries)
        size += e.size() + 2;
    QString result;
    result.reserve(size);
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
        result += *it;
        result += QLatin1String("\r\n");
    }
    return result;
}

const QString &InfoStack::entry(qsizetype newestFirstIndex) const
{
    // With 3 entries, index 0 reads position 2; an index outside 0 to count() - 1 is invalid for
    // at().
    return m_entries.at(m_entries.size() - 1 - newestFirstIndex);
}

} // namespace lumenor
