#include "sysinfo.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace lumenor {

QString decodeKeyValue(QByteArrayView buffer, quint32 type, quint32 length)
{
    qsizetype kept = std::min<qsizetype>(qsizetype(length), buffer.size());
    // A string is usually stored with its terminating zero and counted with it.
    if (kept > 0 && buffer[kept - 1] == '\0')
        --kept;
    const QByteArrayView text = buffer.first(kept);

    switch (type) {
    case KeyValueString:
        // The ANSI registry calls store text in the local code page.
        return QString::fromLocal8Bit(text);
    case KeyValueNumber: {
        QString digits = QStringLiteral("&h");
        for (qsizetype i = kept - 1; i >= 0; --i)
            digits += QString::number(uchar(text[i]), 16).toUpper();
        return digits;
    }
    default:
        return {};
    }
}

#ifdef Q_OS_WIN
namespace {
HKEY rootKey(RegistryRoot root)
{
    switch (root) {
    case RegistryRoot::LocalMachine:
        break;
    }
    return HKEY_LOCAL_MACHINE;
}
} // namespace

bool GetKeyValue(RegistryRoot root, const QString &keyName, const QString &valueName,
                 QString &value)
{
    value.clear();
    // Query rights only: ordinary users may not open these keys for writing, and nothing
    // here writes.
    HKEY key = nullptr;
    if (RegOpenKeyExA(rootKey(root), keyName.toLocal8Bit().constData(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return false;

    char buffer[KeyValueBufferSize] = {};
    DWORD type = 0;
    DWORD length = sizeof buffer;
    const LONG queried = RegQueryValueExA(key, valueName.toLocal8Bit().constData(), nullptr, &type,
                                          reinterpret_cast<LPBYTE>(buffer), &length);
    RegCloseKey(key);
    if (queried != ERROR_SUCCESS)
        return false;
    value = decodeKeyValue(QByteArrayView(buffer, sizeof buffer), quint32(type), quint32(length));
    return true;
}
#endif

SysInfoSystem SysInfoSystem::platform()
{
    SysInfoSystem system;
#ifdef Q_OS_WIN
    system.way = Way::Registry;
    system.keyValue = GetKeyValue;
#else
    system.way = Way::Path;
#endif
    system.fileExists = [](const QString &path) { return QFileInfo(path).isFile(); };
    system.findExecutable = [](const QString &name) {
        return QStandardPaths::findExecutable(name);
    };
    system.start = [](const QString &program) {
        return !program.isEmpty() && QProcess::startDetached(program, {});
    };
    return system;
}

namespace {

// Each returns whether the tool was started. Once a tool is found, a failure to start it ends
// the search: the operator is told rather than shown some other program.
bool startFromRegistry(const SysInfoSystem &system)
{
    if (!system.keyValue)
        return false;
    QString value;
    if (system.keyValue(RegistryRoot::LocalMachine, QString::fromLatin1(SysInfoPathKey),
                        QString::fromLatin1(SysInfoPathValue), value))
        return system.start(value);
    if (!system.keyValue(RegistryRoot::LocalMachine, QString::fromLatin1(SysInfoFolderKey),
                         QString::fromLatin1(SysInfoFolderValue), value))
        return false;
    const QString program = value + QString::fromLatin1(SysInfoProgramFile);
    return system.fileExists(program) && system.start(program);
}

bool startFromPath(const SysInfoSystem &system)
{
    for (const char *tool : SysInfoTools) {
        const QString program = system.findExecutable(QString::fromLatin1(tool));
        if (!program.isEmpty())
            return system.start(program);
    }
    return false;
}

} // namespace

void StartSysInfo(const SysInfoSystem &system)
{
    const bool started = system.way == SysInfoSystem::Way::Registry ? startFromRegistry(system)
                                                                    : startFromPath(system);
    if (!started)
        system.showUnavailable();
}

} // namespace lumenor
