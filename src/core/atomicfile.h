#pragma once
// A file replaced whole or not at all: the new text goes to a temporary file beside the
// target and is renamed over it only when every byte of it is on disk.
//
//   open(): refuse what is not a regular file -> create the temporary file
//   commit(bytes): write, every write checked -> sync -> rename over the target
//
// open() comes first and on its own, so a caller that has to gather its text for minutes (a
// backup reads the whole bus) finds out before it starts that the place cannot be written.
// A device node or a FIFO is refused rather than replaced by a regular file of that name.
// Destroyed without a successful commit, the temporary file goes and the target stays as it
// was, byte for byte.

#include <QFileInfo>
#include <QSaveFile>
#include <QString>

namespace lumenor {

// Why `info` names something that is neither a regular file nor nothing at all ("it is a
// folder", "it is a device, not a regular file"), or an empty string when it is a regular file
// (or a link to one) or does not exist.
QString notRegularFileReason(const QFileInfo &info);

class AtomicFile
{
public:
    explicit AtomicFile(const QString &path);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Checks the target and creates the temporary file.
    bool open();
    // Writes `bytes` and renames the temporary file over the target. Any failed or short write,
    // failed sync or failed rename fails the whole and leaves the target as it was.
    bool commit(const QByteArray &bytes);
    bool isOpen() const { return m_file.isOpen(); }

    // Why the last open() or commit() failed, in the system's words where the system said
    // ("No space left on device", "Permission denied"), or as a reason of our own ("it is a
    // device, not a regular file").
    QString errorString() const { return m_error; }

private:
    void discard();

    QString m_path;
    QSaveFile m_file;
    QString m_error;
};

} // namespace lumenor
