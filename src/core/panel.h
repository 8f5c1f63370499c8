#pragma once
// PanelValues: the window fields the operations read and write, at the moment they run.
// The windows implement it on their widgets (creating a hidden secondary window on first
// access); the tests implement it with plain members.

#include <QRgb>
#include <QString>

namespace lumenor {

namespace colours {
inline constexpr QRgb LampRest = 0xC0C0C0;    // grey: at rest, no indication yet
inline constexpr QRgb LampBusy = 0x00FF00;    // green: I/O lamp during a transaction
inline constexpr QRgb LampGood = 0x80FF80;    // light green
inline constexpr QRgb LampBad = 0xFF0000;     // red
inline constexpr QRgb LampNoReply = 0x0000FF; // blue: no reply, or not applicable
} // namespace colours

// The main window's sliders: the power in tenths of a percent, the fade time as its DALI code.
namespace sliders {
inline constexpr int PowerMinimum = 1;
inline constexpr int PowerMaximum = 1000;
inline constexpr int FadeMinimum = 0;
inline constexpr int FadeMaximum = 15;
} // namespace sliders

enum class Lamp
{
    IO,      // Lt_IO, the transaction lamp
    IOStat,  // Lt_IO_Stat with Label3
    Power,   // Lt_Power with Label5
    Ballast, // Lt_Ballast with Label2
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

// Membership of one group, as a Chk_Groups box shows it. Unknown (partially checked) is what
// a download leaves when the ballast gave no answer: neither member nor not.
enum class Membership
{
    Out,
    In,
    Unknown,
};

class PanelValues
{
public:
    virtual ~PanelValues() = default;

    // --- Main window: the target (T_Address, Label1, Ck_Broadcast, Ck_Group)
    virtual QString addressText() const = 0;
    virtual void setAddressText(const QString &text) = 0;
    virtual bool broadcastChecked() const = 0;
    virtual bool groupChecked() const = 0;
    virtual void setGroupBoxEnabled(bool enabled) = 0;     // Ck_Group
    virtual void setAddressFieldEnabled(bool enabled) = 0; // T_Address and Label1
    virtual void setAddressLabel(const QString &caption) = 0;
    virtual void setAddressToolTip(const QString &tip) = 0;

    // --- Main window: sliders
    virtual int powerOutput() const = 0; // Sl_Power_Output, 1-1000
    virtual int fadeTime() const = 0;    // Sl_Fade_Time, 0-15
    virtual void setSlidersEnabled(bool enabled) = 0;

    // --- Main window: lamps. The caption of Lamp::IO never changes.
    virtual void setLampColour(Lamp lamp, QRgb colour) = 0;
    virtual void setLampCaption(Lamp lamp, const QString &caption) = 0;

    // --- Program Setup window
    virtual QString updateRateText() const = 0;
    virtual void setUpdateRateText(const QString &text) = 0;
    virtual QString eventTimerText() const = 0;
    virtual void setEventTimerText(const QString &text) = 0;
    virtual bool indicatorPolling() const = 0;  // Chk_EnPolling
    virtual bool lightLevelPolling() const = 0; // Chk_EnLightLevelPolling
    virtual void setLightLevelPolling(bool checked) = 0;

    // --- Send Direct Commands window
    virtual QString directBridgeCommandText() const = 0; // T_BridgeCommand
    virtual QString directAddressText() const = 0;       // T_Address
    virtual QString directCommandText() const = 0;       // T_Command
    virtual void setDirectBridgeCommandText(const QString &text) = 0;
    virtual void setDirectAddressText(const QString &text) = 0;
    virtual void setDirectCommandText(const QString &text) = 0;
    virtual void setReceivedText(const QString &text) = 0; // T_Received

    // --- Light Level window
    virtual QString lightLevelRateText() const = 0; // Text1
    virtual void setLightLevelRateText(const QString &text) = 0;
    // Text1 has the keyboard focus: the operator may be half-way through typing a number.
    virtual bool lightLevelRateEditing() const = 0;
    virtual void setLightLevelCaption(const QString &text) = 0; // Label3 inside the chart
    virtual void chartChanged() = 0;                            // repaint Picture1

    // --- Ballast configuration windows. Fields are named by their number, T_text1 ... T_text29
    // (there is no 8); the Scenes window has T_text10 ... T_text25. Hidden windows count.
    virtual QString configFieldText(ConfigWindow window, int field) const = 0;
    virtual void setConfigFieldText(ConfigWindow window, int field, const QString &text) = 0;
    virtual Membership groupMembership(int index) const = 0; // Chk_Groups(index), 0-15
    virtual void setGroupMembership(int index, Membership membership) = 0;
    // C_Download and C_Upload together.
    virtual void setTransferButtonsEnabled(ConfigWindow window, bool enabled) = 0;
    virtual void setTransferWarningVisible(ConfigWindow window, TransferWarning warning,
                                           bool visible) = 0;
};

} // namespace lumenor
