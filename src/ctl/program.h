#pragma once
// lumenorctl from its words to its exit status, on whatever outside world it is handed: main()
// gives it the real serial port object, clock and event pump and the process's streams; the
// tests give it the simulated bridge on the fake clock, so a run costs no real time and the
// same code runs in both.

#include "bridge/serialport.h"
#include "core/platform.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace lumenor::ctl {

struct Outside
{
    // The serial port object whose port 1 is `device` (the --port word, the simulated bridge
    // or the system's first serial port). Asked at most once a run; it outlives the run.
    std::function<SerialPortObject &(const QString &device)> port;
    // Lets go of the port for good at the end of the run, when it is held open across its
    // transactions (so that no other program takes it between two frames). May be empty.
    std::function<void()> releasePort;
    Clock *clock = nullptr;
    EventPump *pump = nullptr;
    std::function<void(const QString &)> out;
    std::function<void(const QString &)> err;
    // The progress line is for a person watching a terminal; it would garble a file or a pipe.
    bool errIsTerminal = false;
    // The device of port 1 when no --port is given.
    std::function<QString()> defaultDevice;
    // --simulate: the device of the built-in simulated bridge, or nullopt with *status set
    // (and the reason written) when it cannot be had.
    std::function<std::optional<QString>(int *status)> simulator;
    // A stop (Ctrl+C, SIGTERM, SIGHUP) is watched for only while it is useful: watchStop() is
    // called before a job begins (scan, info, commission, readdress, backup, restore, verify,
    // replace), which then reads stopRequested() before each frame. A second signal calls
    // `again` on the event loop (it shuts the link down, which still writes a search's
    // TERMINATE) before the program ends at once.
    std::function<void(const std::function<void()> &again)> watchStop;
    std::function<bool()> stopRequested;
};

// The arguments without the program's name; returns the exit status.
int runProgram(const QStringList &arguments, Outside &outside);

} // namespace lumenor::ctl
