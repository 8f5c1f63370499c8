#pragma once
// Port numbers 1-4 to serial devices. On Windows they are COM1-COM4. Elsewhere port n is the
// n-th serial device the system lists, USB adapters (ttyUSB*, ttyACM*) first, and
// /dev/ttyS(n-1) when fewer are listed. A command-line override maps one port to any path,
// a pseudo-terminal included.

#include <QString>
#include <QStringList>
#include <array>

namespace lumenor {

class PortMap
{
public:
    static constexpr int PortCount = 4;

    // Mapping from the devices the system lists now.
    static PortMap fromSystem();
    // Mapping from a given list of device paths (for tests and for fromSystem).
    static PortMap fromDevices(const QStringList &devicePaths);
    // Port 1 named `device` (a --port word), the others as fromDevices({}) has them.
    static PortMap withPortOne(const QString &device);

    QString device(int port) const; // port 1-4; empty for other numbers
    void setOverride(int port, const QString &device);

private:
    std::array<QString, PortCount> m_devices;
};

// Parses "N=DEVICE" of the --port option. Returns false on a bad number or an empty path.
bool parsePortOverride(const QString &text, int *port, QString *device);

} // namespace lumenor
