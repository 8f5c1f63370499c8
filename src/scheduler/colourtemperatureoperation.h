#pragma once
// The Colour Temperature window as a main-loop operation. The window never talks to the bus:
// opening it, the main window's target changing while it is open, and releasing its slider
// only record what is wanted and set ReqColourTemperature; the tick serves it with Timer1
// stopped, like every operation.
//
//   open / target changed -> read: QUERY DEVICE TYPE -> Tc capable? -> limits and actual Tc
//                         -> the slider's bounds and the actual Tc, or the reason it is off
//   slider released       -> the kelvin recorded (a later release replaces one not yet sent)
//                         -> DTR0, DTR1, SET TEMPORARY COLOUR TEMPERATURE Tc, ACTIVATE
//                         -> the actual Tc read back
//
// A drag is one set, sent when the loop gets to it, with the latest value released.

#include "bridge/bridgelink.h"
#include "core/platform.h"
#include "dali/colourtemperature.h"
#include "panel/addressing.h"

#include <QString>
#include <optional>

namespace lumenor {

// What the window shows after each read or set.
struct TcWindowState
{
    bool usable = false; // the slider may be moved: a Tc ballast is the target
    int warmestKelvin = 0;
    int coolestKelvin = 0;
    std::optional<int> actualKelvin; // empty when the gear do not know it
    // Why the slider is off, or why the last value was not sent; empty when all is well.
    QString reason;
};

class ColourTemperatureView
{
public:
    virtual ~ColourTemperatureView() = default;
    virtual void colourTemperatureRead(const TcWindowState &state) = 0;
};

// "Actual: 4000 K", or "Actual: not known".
QString actualTcText(const std::optional<int> &kelvin);

class ColourTemperatureOperation
{
public:
    ColourTemperatureOperation(BridgeLink &bridge, const TargetAddressing &addressing,
                               const Clock &clock, StackLog &log);

    void setView(ColourTemperatureView *view) { m_view = view; }

    // The window opened (the target is read afresh) or closed (target changes are no
    // longer watched).
    void open();
    void close() { m_open = false; }
    bool isOpen() const { return m_open; }
    // While open: the window shows another target than the main window's, or what it shows
    // is owed a fresh read (just opened, or the ballast changed under a set).
    bool readDue() const;
    // A colour temperature to send; replaces one not yet sent.
    void requestSet(int kelvin) { m_setKelvin = kelvin; }

    // The operation itself; the caller has stopped Timer1. A read comes first when one is
    // owed (opened, or the target changed): a value chosen for the ballast shown before is
    // then dropped, as its bounds were another ballast's.
    void run();

private:
    void read();
    void set(int kelvin);
    void show();
    void log(const QString &message);

    BridgeLink &m_bridge;
    const TargetAddressing &m_addressing;
    const Clock &m_clock;
    StackLog &m_log;
    ColourTemperatureView *m_view = nullptr;

    bool m_open = false;
    bool m_readOwed = false;
    std::optional<int> m_setKelvin;
    // The target the state belongs to; read only while it is a short address.
    std::optional<Target> m_shownTarget;
    TcLimits m_limits;
    TcWindowState m_state;
};

} // namespace lumenor
