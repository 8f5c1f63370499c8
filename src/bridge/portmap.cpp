#include "portmap.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

namespace lumenor {

namespace {
bool isUsbAdapter(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM"));
}

// Compares "prefix + trailing number" so that ttyUSB2 sorts before ttyUSB10.
bool naturalLess(const QString &a, const QString &b)
{
    // "/dev/ttyUSB10" becomes ("/dev/ttyUSB", 10); pairs compare by prefix first, then by number.
    // Without trailing digits the number is 0, which toLongLong() returns for empty text.
    auto split = [](const QString &s) {
        qsizetype i = s.size();
        while (i > 0 && s[i - 1].isDigit())
            --i;
        return std::pair{s.left(i), s.mid(i).toLongLong()};
    };
    return split(a) < split(b);
}
} // namespace

PortMap PortMap::fromSystem()
{
    QStringList paths;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        paths << info.systemLocation();
    return fromDevices(paths);
}

PortMap PortMap::fromDevices(const QStringList &devicePaths)
{
    PortMap map;
#ifdef Q_OS_WIN
    Q_UNUSED(devicePaths);
    for (int n = 1; n <= PortCount; ++n)
        map.m_devices[n - 1] = QStringLiteral("COM%1").arg(n);
#else
    QStringList ordered = devicePaths;
    // USB adapters first, each group in natural order (ttyUSB2 before ttyUSB10).
    std::stable_sort(ordered.begin(), ordered.end(), [](const QString &a, const QString &b) {
        const bool ua = isUsbAdapter(a), ub = isUsbAdapter(b);
        if (ua != ub)
            return ua;
        return naturalLess(a, b);
    });
    for (int n = 1; n <= PortCount; ++n) {
        if (n <= ordered.size()) {
            map.m_devices[n - 1] = ordered[n - 1];
            continue;
        }
        // /dev/ttyS(n-1), or the next one up that no lower port has already taken, so two
        // port numbers never name the same device.
        int k = n - 1;
        // With only /dev/ttyS1 detected, port 1 takes it; port 2 starts at k = 1, finds it taken
        // and gets ttyS2, which pushes port 3 on to ttyS3.
        while (ordered.contains(QStringLiteral("/dev/ttyS%1").arg(k)) ||
               std::find(map.m_devices.begin(), map.m_devices.end(),
                         QStringLiteral("/dev/ttyS%1").arg(k)) != map.m_devices.end())
            ++k;
        map.m_devices[n - 1] = QStringLiteral("/dev/ttyS%1").arg(k);
    }
#endif
    return map;
}

PortMap PortMap::withPortOne(const QString &device)
{
    PortMap map = fromDevices({});
    map.setOverride(1, device);
    return map;
}

QString PortMap::device(int port) const
{
    if (port < 1 || port > PortCount)
        return {};
    return m_devices[port - 1];
}

void PortMap::setOverride(int port, const QString &device)
{
    // A number out of range is ignored without notice.
    if (port >= 1 && port <= PortCount)
        m_devices[port - 1] = device;
}

bool parsePortOverride(const QString &text, int *port, QString *device)
{
    // Only the first '=' separates, so the path may contain more of them.
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    bool ok = false;
    const int n = text.left(eq).trimmed().toInt(&ok);
    const QString path = text.mid(eq + 1);
    // Both outputs are written only after every check has passed; on false the caller's values
    // stay unchanged.
    if (!ok || n < 1 || n > PortMap::PortCount || path.isEmpty())
        return false;
    *port = n;
    *device = path;
    return true;
}

} // namespace lumenor
