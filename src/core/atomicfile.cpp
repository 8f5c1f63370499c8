#include "atomicfile.h"

#include <QDir>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumenor {

QString notRegularFileReason(const QFileInfo &info)
{
    if (!info.exists() || info.isFile())
        return {};
    if (info.isDir())
        return QStringLiteral("it is a folder");
#ifdef Q_OS_UNIX
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &status) == 0) {
        if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
            return QStringLiteral("it is a device, not a regular file");
        if (S_ISFIFO(status.st_mode))
            return QStringLiteral("it is a FIFO, not a regular file");
        if (S_ISSOCK(status.st_mode))
            return QStringLiteral("it is a socket, not a regular file");
    }
#endif
    return QStringLiteral("it is not a regular file");
}

AtomicFile::AtomicFile(const QString &path) : m_path(path), m_file(path) {}

AtomicFile::~AtomicFile()
{
    // A run that ended before commit() (a stop, a failed scan) leaves no temporary file.
    discard();
}

bool AtomicFile::open()
{
    const QFileInfo target(m_path);
    m_error = notRegularFileReason(target);
    if (!m_error.isEmpty())
        return false;
    if (!target.absoluteDir().exists()) {
        m_error = QStringLiteral("its folder does not exist");
        return false;
    }
    // Unbuffered: every write reaches the system at once and its failure is seen at that write.
    // Buffered, a small file stays in Qt's buffer until commit(), whose final flush failing
    // (a full disk) does not stop QSaveFile from renaming an empty file over the target.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

bool AtomicFile::commit(const QByteArray &bytes)
{
    if (!m_file.isOpen()) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the file was not opened");
        return false;
    }
    // The system may take fewer bytes than asked; the rest goes again, and a write that takes
    // none reports why (a full disk, a size limit).
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = m_file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            m_error = m_file.error() != QFileDevice::NoError
                          ? m_file.errorString()
                          : QStringLiteral("only %1 of %2 bytes were written")
                                .arg(written)
                                .arg(bytes.size());
            discard();
            return false;
        }
        written += n;
    }
    if (!m_file.flush()) {
        m_error = m_file.errorString();
        discard();
        return false;
    }
#ifdef Q_OS_UNIX
    // QSaveFile syncs too but ignores a failure; a file system that reports its error only
    // here (a network file system, a failing disk) must fail the write as well.
    if (::fsync(m_file.handle()) != 0 && errno != EINVAL) {
        m_error = QString::fromLocal8Bit(strerror(errno));
        discard();
        return false;
    }
#endif
    if (!m_file.commit()) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

void AtomicFile::discard()
{
    if (!m_file.isOpen())
        return;
    m_file.cancelWriting();
    m_file.commit(); // with the writing cancelled, this removes the temporary file
}

} // namespace lumenor
