#pragma once
// Starting the platform's system information tool from the About box.
//
// On Windows the tool is found in the registry: the path stored with the tool itself, else
// the folder the shared tools were installed to. Elsewhere there is no registry, so the first
// well-known tool on PATH is taken. Either way the tool is started detached (the About box
// does not wait for it) and without a shell, and every way of not finding or not starting it
// ends in the same message box.
//
// Everything StartSysInfo touches is reached through SysInfoSystem, so the tests drive every
// path, the Windows one included, on any platform.

#include <QByteArrayView>
#include <QString>
#include <functional>

namespace lumenor {

// The registry's value types that GetKeyValue understands (REG_SZ and REG_DWORD).
inline constexpr quint32 KeyValueString = 1;
inline constexpr quint32 KeyValueNumber = 4;
// The size of the buffer a registry value is read into; a longer value counts as not found.
inline constexpr int KeyValueBufferSize = 1024;

// The text of a registry value read as type with its reported length in bytes, from the
// buffer it was read into: a string without its terminating zero; a 32-bit number as "&h"
// followed by the hex codes of its bytes, most significant first, each without leading
// zeros, after dropping a last zero byte as for a string (258 gives "&h012"); anything else
// empty. A length beyond the buffer is cut to the buffer.
QString decodeKeyValue(QByteArrayView buffer, quint32 type, quint32 length);

enum class RegistryRoot
{
    LocalMachine, // HKEY_LOCAL_MACHINE
};

#ifdef Q_OS_WIN
// Reads one value with read rights only. Returns false, value empty, when the key cannot be
// opened or the value cannot be read; true for a value of any type, even where its text is
// empty.
bool GetKeyValue(RegistryRoot root, const QString &keyName, const QString &valueName,
                 QString &value);
#endif

// The registry keys and values StartSysInfo reads under HKEY_LOCAL_MACHINE.
inline constexpr char SysInfoPathKey[] = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
inline constexpr char SysInfoPathValue[] = "PATH";
inline constexpr char SysInfoFolderKey[] = "SOFTWARE\\Microsoft\\Shared Tools Location";
inline constexpr char SysInfoFolderValue[] = "MSINFO";
inline constexpr char SysInfoProgramFile[] = "\\MSINFO32.EXE";

// The system information tools looked for on PATH where there is no registry, best first.
inline constexpr const char *SysInfoTools[] = {"hardinfo2", "hardinfo", "kinfocenter",
                                               "gnome-system-monitor"};

inline constexpr char SysInfoUnavailableText[] = "System Information Is Unavailable At This Time";

struct SysInfoSystem
{
    enum class Way
    {
        Registry, // Windows
        Path,     // every other platform
    };
    Way way = Way::Path;
    // GetKeyValue.
    std::function<bool(RegistryRoot, const QString &, const QString &, QString &)> keyValue;
    // Whether a file (not a folder) of this path exists.
    std::function<bool(const QString &)> fileExists;
    // The full path of a program found on PATH, empty when there is none.
    std::function<QString(const QString &)> findExecutable;
    // Starts the program detached, without arguments and without a shell; false when it
    // could not be started.
    std::function<bool(const QString &)> start;
    // The message box "System Information Is Unavailable At This Time".
    std::function<void()> showUnavailable;

    // The real platform, its way chosen by the platform; showUnavailable stays for the
    // caller to fill in, since it needs a window.
    static SysInfoSystem platform();
};

// Finds and starts the system information tool, or shows the message when it cannot.
void StartSysInfo(const SysInfoSystem &system);

} // namespace lumenor
