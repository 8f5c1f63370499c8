#pragma once
// DownLoadAll and UpLoadAll of the ballast configuration windows: the settings' two loops
// (dali/ballastsettings.h) with the windows' fields as their sink and source.

#include "addressing.h"
#include "bridge/bridgelink.h"
#include "core/platform.h"
#include "dali/ballastsettings.h"
#include "roles.h"

namespace lumenor {

// The number of the field that shows a setting: T_text1 ... T_text29, no 8.
int settingField(Setting setting);

// DownLoadAll and UpLoadAll of the main window: the target, the windows' busy state and the
// log line around the two loops, with the ballast configuration windows as sink and source.
class BallastConfiguration
{
public:
    BallastConfiguration(BridgeLink &bridge, const TargetAddressing &addressing,
                         BallastFields &fields, EventPump &pump, const Clock &clock, StackLog &log);

    void DownLoadAll();
    void UpLoadAll();

private:
    void setBusy(TransferWarning warning, bool busy);

    BridgeLink &m_bridge;
    const TargetAddressing &m_addressing;
    BallastFields &m_panel;
    EventPump &m_pump;
    const Clock &m_clock;
    StackLog &m_log;
};

} // namespace lumenor
