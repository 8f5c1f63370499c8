/*
 * Puts the two ways a run can fail at the bridge into words on the console's error stream; runJob
 * asks for this after each job.
 */
#include "runner.h"

namespace lumenor::ctl {

void Context::portFailed() const
{
    // QuietLog may have caught no reason, and then the device name has to identify the port.
    if (!log.portFailureReason.isEmpty())
        console.err(QStringLiteral("lumenorctl: the port cannot be opened: %1\n")
                        .arg(log.portFailureReason));
    else
        console.err(QStringLiteral("lumenorctl: the port %1 cannot be opened\n").arg(device));
}

void Context::bridgeSilent() const
{
    console.err(QStringLiteral("lumenorctl: no reply from the bridge on %1\n").arg(device));
}

bool Context::reportedBridgeFault(const RunEnd &end) const
{
    switch (end.how) {
    case RunEnd::How::PortFailure:
        portFailed();
        return true;
    case RunEnd::How::BridgeSilent:
        bridgeSilent();
        return true;
    case RunEnd::How::Done:
    case RunEnd::How::Stopped:
        break;
    }
    return false;
}

} // namespace lumenor::ctl
