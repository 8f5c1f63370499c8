/*
 * Lets the panel logic read and change the user interface through seven narrow interfaces, all
 * implemented by one object. Calls come in through whichever interface a caller holds, and values
 * cross as plain text, numbers, flags and enums, so callers need no widget types. The object
 * declares no field values of its own, only a reference to the main window.
 */
#pragma once
// Every role of the panel (PanelFields) on the real widgets. The secondary windows are created,
// hidden, the first time one of their fields is read or written, so the logic never has to know
// whether a window has been opened.

#include "panel/addressing.h"
#include "panel/ballastconfiguration.h"
#include "panel/directcommand.h"
#include "panel/lampcommands.h"
#include "panel/roles.h"
#include "scheduler/controlpanel.h"
#include "scheduler/lightlevelpoll.h"

namespace lumenor {

class Main;

// Converts implicitly to each of its seven bases, so one instance can fill every role.
class WidgetPanel : public TargetFields,
                    public Sliders,
                    public IndicatorLamps,
                    public SetupFields,
                    public DirectCommandFields,
                    public LightLevelFields,
                    public BallastFields
{
public:
    explicit WidgetPanel(Main &main);

    QString addressText() const override;
    void setAddressText(const QString &text) override;
    bool broadcastChecked() const override;
    bool groupChecked() const override;
    void setGroupBoxEnabled(bool enabled) override;
    void setAddressFieldEnabled(bool enabled) override;
    void setAddressLabel(const QString &caption) override;
    void setAddressToolTip(const QString &tip) override;

    int powerOutput() const override;
    int fadeTime() const override;
    void setSlidersEnabled(bool enabled) override;

    void setLampColour(Lamp lamp, QRgb colour) override;
    void setLampCaption(Lamp lamp, const QString &caption) override;

    // These two texts may hold edits not yet in force, since typing applies nothing until Update;
    // the poll switches have no such step.
    QString updateRateText() const override;
    void setUpdateRateText(const QString &text) override;
    QString eventTimerText() const override;
    void setEventTimerText(const QString &text) override;
    bool indicatorPolling() const override;
    bool lightLevelPolling() const override;
    void setLightLevelPolling(bool checked) override;

    // Returned as typed, so an empty or malformed entry has to be handled by the caller. A request
    // is served after the click, and edits made in between are included.
    QString directBridgeCommandText() const override;
    QString directAddressText() const override;
    QString directCommandText() const override;
    void setDirectBridgeCommandText(const QString &text) override;
    void setDirectAddressText(const QString &text) override;
    void setDirectCommandText(const QString &text) override;
    void setReceivedText(const QString &text) override;

    QString lightLevelRateText() const override;
    void setLightLevelRateText(const QString &text) override;
    bool lightLevelRateEditing() const override;
    void setLightLevelCaption(const QString &text) override;
    void chartChanged() override;

    QString configFieldText(ConfigWindow window, int field) const override;
    void setConfigFieldText(ConfigWindow window, int field, const QString &text) override;
    Membership groupMembership(int index) const override;
    void setGroupMembership(int index, Membership membership) override;
    void setTransferButtonsEnabled(ConfigWindow window, bool enabled) override;
    void setTransferWarningVisible(ConfigWindow window, TransferWarning warning,
                                   bool visible) override;

private:
    // Not owned, so the window must outlive this object. Being a non-const reference, it lets even
    // the const getters create a window on first read.
    Main &m_main;
};

} // namespace lumenor
