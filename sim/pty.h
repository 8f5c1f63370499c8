#pragma once
// The simulator's end of the serial line: a pseudo-terminal in raw mode.

#include <QString>

namespace lumenor::sim {

class PseudoTerminal
{
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // Creates the pair, both sides raw, the master non-blocking.
    bool open(QString *error);
    // Closes both sides: the slave's device node disappears, like an adapter pulled out.
    void close();
    bool isOpen() const { return m_master >= 0; }

    int master() const { return m_master; }
    QString slavePath() const { return m_slavePath; }

    // Throws away reply bytes nobody has read. Needed only when the PC stopped reading for so
    // long that the line's buffer filled up, so a fresh reply can still go out.
    void discardUnread();
    // Reply bytes written but not yet read by the PC.
    int unreadBytes() const;

    // A symbolic link to the slave, replacing an old link of that name (never another file).
    bool makeLink(const QString &path, QString *error);
    // Removes the link if it still points at this slave.
    void removeLink();

private:
    int m_master = -1;
    int m_slave = -1; // held open so the master never sees a hang-up between the PC's opens
    QString m_slavePath;
    QString m_linkPath;
};

} // namespace lumenor::sim
