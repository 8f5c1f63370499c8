/*
 * Creates the pseudo-terminal pair that takes the place of a serial device, with an optional
 * symbolic link to its slave side. open() prepares both ends and keeps both descriptors until
 * close(), so the terminal does not hang up when a client closes its own. makeLink() points at the
 * path open() stored and so has to come after it. close() removes the link and both descriptors,
 * and may be called repeatedly.
 */
#include "pty.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace lumenor::sim {

namespace {

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// Raw 8N1 at 2400 baud. Set on both sides before anyone opens the slave: a serial port
// object restores the settings it found when it closes, and if it found cooked mode the
// slave would echo the next transaction's bytes back to the PC.
bool makeRaw(int fd)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | HUPCL);
    ::cfsetispeed(&tio, B2400);
    ::cfsetospeed(&tio, B2400);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool setFlags(int fd, int fdFlags, int statusFlags)
{
    const int fdf = ::fcntl(fd, F_GETFD);
    const int fl = ::fcntl(fd, F_GETFL);
    return fdf >= 0 && fl >= 0 && ::fcntl(fd, F_SETFD, fdf | fdFlags) == 0 &&
           ::fcntl(fd, F_SETFL, fl | statusFlags) == 0;
}

} // namespace

PseudoTerminal::~PseudoTerminal()
{
    close();
}

bool PseudoTerminal::open(QString *error)
{
    close();
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        if (error)
            *error = systemError("openpty");
        return false;
    }
    char name[256] = {};
    if (::ptsname_r(master, name, sizeof name) != 0 || !makeRaw(master) || !makeRaw(slave) ||
        !setFlags(master, FD_CLOEXEC, O_NONBLOCK) || !setFlags(slave, FD_CLOEXEC, 0)) {
        // The message is built before the two close() calls, because they can change the errno it
        // reads.
        if (error)
            *error = systemError("setting up the pseudo-terminal");
        ::close(master);
        ::close(slave);
        return false;
    }
    m_master = master;
    m_slave = slave;
    m_slavePath = QString::fromLocal8Bit(name);
    return true;
}

void PseudoTerminal::close()
{
    // Has to run while m_slavePath still names this pair, because removeLink() compares the link's
    // target with it.
    removeLink();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = -1;
    m_master = -1;
}

void PseudoTerminal::discardUnread()
{
    // Bytes written to the master wait in the slave's input queue, which this descriptor shares
    // with the client's, so the flush drops what the client has not read yet.
    if (m_slave >= 0)
        ::tcflush(m_slave, TCIFLUSH);
}

int PseudoTerminal::unreadBytes() const
{
    int count = 0;
    if (m_slave < 0 || ::ioctl(m_slave, FIONREAD, &count) != 0)
        return 0;
    return count;
}

bool PseudoTerminal::makeLink(const QString &path, QString *error)
{
    const QByteArray target = QFile::encodeName(m_slavePath);
    const QByteArray link = QFile::encodeName(path);
    const QFileInfo existing(path);
    // isSymLink() is tested first because exists() follows the link: a leftover link to a vanished
    // device counts as not existing, and symlink() would then fail on the taken name.
    if (existing.isSymLink()) {
        ::unlink(link.constData());
    } else if (existing.exists()) {
        if (error)
            *error = QStringLiteral("%1 exists and is not a symbolic link").arg(path);
        return false;
    }
    if (::symlink(target.constData(), link.constData()) != 0) {
        if (error)
            *error = systemError(link.constData());
        return false;
    }
    m_linkPath = path;
    return true;
}

void PseudoTerminal::removeLink()
{
    if (m_linkPath.isEmpty())
        return;
    const QFileInfo link(m_linkPath);
    // Another program may have pointed the link elsewhere since makeLink(); then it stays.
    if (link.isSymLink() && link.symLinkTarget() == m_slavePath)
        ::unlink(QFile::encodeName(m_linkPath).constData());
    m_linkPath.clear();
}

} // namespace lumenor::sim
