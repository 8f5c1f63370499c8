#pragma once
// The control panel on the simulated bus: the main loop's operations against gear with real
// state, on the fake clock. For the tests that need the panel's dispatcher, not only the link.

#include "fakepanel.h"
#include "fakes.h"
#include "scheduler/controlpanel.h"
#include "simulatedbridge.h"

namespace lumenor::fakes {

struct SimulatedPanelRig
{
    explicit SimulatedPanelRig(const sim::Installation &installation)
        : sim(port, clock, installation)
    {
        timer.enabled = true;
        // Only the operation under test on the bus: no lamp and presence poll.
        panel.indicatorPoll = false;
    }

    FakeClock clock;
    FakeSerialPort port{clock};
    FakeEventPump pump{clock, &port};
    FakeTimer timer;
    FakeLog log;
    FakePanel panel;
    BridgeLink bridge{port, clock, pump, log};
    SimulatedBridge sim;
    ControlPanel cp{bridge, panel, timer, clock, pump, log};
};

} // namespace lumenor::fakes
