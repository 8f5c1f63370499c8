#pragma once
// The panel's roles: every window field the main window's procedures read and write, one
// interface per role. The windows implement them (ui/widgetpanel.h); ControlPanel and the
// operations of panel/ and scheduler/ work with them alone, and the tests with fakes of them.

#include "dali/ballastsettings.h"

#include <QRgb>
#include <QString>
#include <QtGlobal>

namespace lumenor {

// The main window's target: T_Address with its caption Label1, Ck_Broadcast and Ck_Group.
class TargetFields
{
public:
    virtual ~TargetFields() = default;
    virtual QString addressText() const = 0;
    virtual void setAddressText(const QString &text) = 0;
    virtual bool broadcastChecked() const = 0;
    virtual bool groupChecked() const = 0;
    virtual void setGroupBoxEnabled(bool enabled) = 0;     // Ck_Group
    virtual void setAddressFieldEnabled(bool enabled) = 0; // T_Address and Label1
    virtual void setAddressLabel(const QString &caption) = 0;
    virtual void setAddressToolTip(const QString &tip) = 0;
};

// The main window's sliders: the power in tenths of a percent, the fade time as its DALI code.
namespace sliders {
inline constexpr int PowerMinimum = 1;
inline constexpr int PowerMaximum = 1000;
inline constexpr int FadeMinimum = 0;
inline constexpr int FadeMaximum = 15;
} // namespace sliders

// Sl_Power_Output and Sl_Fade_Time.
class Sliders
{
public:
    virtual ~Sliders() = default;
    virtual int powerOutput() const = 0; // 1-1000
    virtual int fadeTime() const = 0;    // 0-15
    virtual void setSlidersEnabled(bool enabled) = 0;
};

// The Send Direct Commands window: T_BridgeCommand, T_Address, T_Command and T_Received.
class DirectCommandFields
{
public:
    virtual ~DirectCommandFields() = default;
    virtual QString directBridgeCommandText() const = 0;
    virtual QString directAddressText() const = 0;
    virtual QString directCommandText() const = 0;
    virtual void setDirectBridgeCommandText(const QString &text) = 0;
    virtual void setDirectAddressText(const QString &text) = 0;
    virtual void setDirectCommandText(const QString &text) = 0;
    virtual void setReceivedText(const QString &text) = 0;
};

// The three ballast configuration windows.
enum class ConfigWindow
{
    BallastSettings, // F_BallastSettings
    Scenes,          // F_GotoSceneLevel
    Groups,          // F_GotoGroup
};

// The two warning labels of each ballast configuration window, on the same spot.
enum class TransferWarning
{
    Getting, // L_Warning "Getting Data ..."
    Sending, // L_Warning2 "Sending Data ..."
};

// The fields of the three ballast configuration windows, hidden windows included. Fields are
// named by their number, T_text1 ... T_text29 (there is no 8); the Scenes window has T_text10
// ... T_text25.
class BallastFields
{
public:
    virtual ~BallastFields() = default;
    virtual QString configFieldText(ConfigWindow window, int field) const = 0;
    virtual void setConfigFieldText(ConfigWindow window, int field, const QString &text) = 0;
    virtual Membership groupMembership(int index) const = 0; // Chk_Groups(index), 0-15
    virtual void setGroupMembership(int index, Membership membership) = 0;
    // C_Download and C_Upload together.
    virtual void setTransferButtonsEnabled(ConfigWindow window, bool enabled) = 0;
    virtual void setTransferWarningVisible(ConfigWindow window, TransferWarning warning,
                                           bool visible) = 0;
};

// The main window's indicator lamps, as the polls and the transaction lamp light them.
namespace colours {
inline constexpr QRgb LampRest = 0xC0C0C0;    // grey: at rest, no indication yet
inline constexpr QRgb LampBusy = 0x00FF00;    // green: I/O lamp during a transaction
inline constexpr QRgb LampGood = 0x80FF80;    // light green
inline constexpr QRgb LampBad = 0xFF0000;     // red
inline constexpr QRgb LampNoReply = 0x0000FF; // blue: no reply, or not applicable
} // namespace colours

enum class Lamp
{
    IO,      // Lt_IO, the transaction lamp
    IOStat,  // Lt_IO_Stat with Label3
    Power,   // Lt_Power with Label5
    Ballast, // Lt_Ballast with Label2
};

class IndicatorLamps
{
public:
    virtual ~IndicatorLamps() = default;
    virtual void setLampColour(Lamp lamp, QRgb colour) = 0;
    // The caption of Lamp::IO never changes.
    virtual void setLampCaption(Lamp lamp, const QString &caption) = 0;
};

// The Light Level window: the divider Text1 and the percentage Label3 inside the chart
// Picture1.
class LightLevelFields
{
public:
    virtual ~LightLevelFields() = default;
    virtual QString lightLevelRateText() const = 0;
    virtual void setLightLevelRateText(const QString &text) = 0;
    // Text1 has the keyboard focus: the operator may be half-way through typing a number.
    virtual bool lightLevelRateEditing() const = 0;
    virtual void setLightLevelCaption(const QString &text) = 0;
    virtual void chartChanged() = 0; // repaint Picture1
};

// The Program Setup fields: their initial values, and the event timer's text that an Update
// which cannot take the fields sets back (the update rate goes back to its initial value).
inline constexpr int DefaultUpdateRate = 20;
inline constexpr int DefaultEventTimerInterval = 500;
inline constexpr int ResetEventTimerInterval = 100;

// The Program Setup window: Text1 (update rate), Text2 (event timer) and its two check boxes.
class SetupFields
{
public:
    virtual ~SetupFields() = default;
    virtual QString updateRateText() const = 0;
    virtual void setUpdateRateText(const QString &text) = 0;
    virtual QString eventTimerText() const = 0;
    virtual void setEventTimerText(const QString &text) = 0;
    virtual bool indicatorPolling() const = 0;  // Chk_EnPolling
    virtual bool lightLevelPolling() const = 0; // Chk_EnLightLevelPolling
    virtual void setLightLevelPolling(bool checked) = 0;
};

} // namespace lumenor
