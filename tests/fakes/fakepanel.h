#pragma once
// The window's fields as plain members, one struct per role, so a test brings only what its
// code under test reads and writes. FakePanel has them all, for the main window's procedures.

#include "panel/addressing.h"
#include "panel/ballastconfiguration.h"
#include "panel/directcommand.h"
#include "panel/lampcommands.h"
#include "panel/roles.h"
#include "scheduler/controlpanel.h"
#include "scheduler/lightlevelpoll.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <utility>

namespace lumenor::fakes {

struct FakeTargetFields : TargetFields
{
    QString address = QStringLiteral("0");
    // Independent of group: a test can set both true, as nothing here makes one clear the other.
    bool broadcast = false;
    bool group = false;
    // Records enabling only; a disabled box keeps its tick, so group is unaffected.
    bool groupBoxEnabled = true;
    bool addressFieldEnabled = true;
    QString addressLabel = QStringLiteral("Address");
    QString addressToolTip = QStringLiteral("Address range is 0 - 63...");

    QString addressText() const override { return address; }
    void setAddressText(const QString &t) override { address = t; }
    bool broadcastChecked() const override { return broadcast; }
    bool groupChecked() const override { return group; }
    void setGroupBoxEnabled(bool e) override { groupBoxEnabled = e; }
    void setAddressFieldEnabled(bool e) override { addressFieldEnabled = e; }
    void setAddressLabel(const QString &c) override { addressLabel = c; }
    void setAddressToolTip(const QString &t) override { addressToolTip = t; }
};

struct FakeSliders : Sliders
{
    // Same scale as the real slider, where 700 stands for about 70 % light.
    int power = 1000;
    int fade = 0;
    bool slidersEnabled = false;

    int powerOutput() const override { return power; }
    int fadeTime() const override { return fade; }
    void setSlidersEnabled(bool e) override { slidersEnabled = e; }
};

struct FakeLamps : IndicatorLamps
{
    std::map<Lamp, QRgb> lampColour{{Lamp::IO, colours::LampRest},
                                    {Lamp::IOStat, colours::LampRest},
                                    {Lamp::Power, colours::LampRest},
                                    {Lamp::Ballast, colours::LampRest}};
    // Lamp::IO has no entry here, so reading it with [] would insert an empty caption.
    std::map<Lamp, QString> lampCaption{{Lamp::IOStat, QStringLiteral("I/O NA")},
                                        {Lamp::Power, QStringLiteral("Power NA")},
                                        {Lamp::Ballast, QStringLiteral("Ballast NA")}};
    // The resting colour at the start is not in the list; it holds later writes alone.
    QList<QRgb> ioLampHistory;

    // Repeats are kept: setting the I/O lamp to A, B, A leaves A in the map but three entries in
    // the history, which shows a flash that has already ended.
    void setLampColour(Lamp l, QRgb c) override
    {
        lampColour[l] = c;
        if (l == Lamp::IO)
            ioLampHistory.append(c);
    }
    void setLampCaption(Lamp l, const QString &c) override { lampCaption[l] = c; }
};

struct FakeSetupFields : SetupFields
{
    // Kept as text, like an edit field, so a test can also supply an empty or non-numeric entry.
    QString updateRate = QStringLiteral("20");
    QString eventTimer = QStringLiteral("500");
    bool indicatorPoll = true;
    bool lightLevelPoll = false;

    QString updateRateText() const override { return updateRate; }
    void setUpdateRateText(const QString &t) override { updateRate = t; }
    QString eventTimerText() const override { return eventTimer; }
    void setEventTimerText(const QString &t) override { eventTimer = t; }
    bool indicatorPolling() const override { return indicatorPoll; }
    bool lightLevelPolling() const override { return lightLevelPoll; }
    void setLightLevelPolling(bool c) override { lightLevelPoll = c; }
};

struct FakeDirectCommandFields : DirectCommandFields
{
    QString directBridgeCommand = QStringLiteral("0");
    QString directAddress = QStringLiteral("0");
    QString directCommand = QStringLiteral("0");
    // Null until the first write, which tells "never written" from a written text such as NA.
    QString received;

    QString directBridgeCommandText() const override { return directBridgeCommand; }
    QString directAddressText() const override { return directAddress; }
    QString directCommandText() const override { return directCommand; }
    void setDirectBridgeCommandText(const QString &t) override { directBridgeCommand = t; }
    void setDirectAddressText(const QString &t) override { directAddress = t; }
    void setDirectCommandText(const QString &t) override { directCommand = t; }
    void setReceivedText(const QString &t) override { received = t; }
};

struct FakeLightLevelFields : LightLevelFields
{
    QString lightLevelRate = QStringLiteral("5");
    // Set by the test to imitate an operator still typing in the rate field.
    bool lightLevelRateFocused = false;
    QString lightLevelCaption = QStringLiteral("0%");
    int chartRepaints = 0;

    QString lightLevelRateText() const override { return lightLevelRate; }
    void setLightLevelRateText(const QString &t) override { lightLevelRate = t; }
    bool lightLevelRateEditing() const override { return lightLevelRateFocused; }
    void setLightLevelCaption(const QString &t) override { lightLevelCaption = t; }
    void chartChanged() override { ++chartRepaints; }
};

// T_textN by window and number, Chk_Groups, and the buttons and warnings of each window.
struct FakeBallastFields : BallastFields
{
    // Sparse: a field gets an entry when a test or the code under test writes it.
    std::map<std::pair<ConfigWindow, int>, QString> configFields;
    // As the windows start: nothing known until a download or a click.
    std::array<Membership, 16> groups = [] {
        // The array is filled explicitly because plain value-initialisation would give every
        // element the enumerator with value 0, whichever that is.
        std::array<Membership, 16> unknown;
        unknown.fill(Membership::Unknown);
        return unknown;
    }();
    std::map<ConfigWindow, bool> transferButtonsEnabled{{ConfigWindow::BallastSettings, true},
                                                        {ConfigWindow::Scenes, true},
                                                        {ConfigWindow::Groups, true}};
    // Empty at first, so find() tells a warning never touched from one that was hidden.
    std::map<std::pair<ConfigWindow, TransferWarning>, bool> warningVisible;
    // Every write to the three windows, as "window:what=value", in order.
    QStringList configWrites;

    // Uses find() because [] is not available on a const map; an absent field reads as a null
    // string.
    QString configFieldText(ConfigWindow w, int field) const override
    {
        const auto it = configFields.find({w, field});
        return it == configFields.end() ? QString() : it->second;
    }
    // Field 12 of the window with value 2 set to 120 logs "2:T_text12=120". The text is
    // substituted last, so a percent sign in it is not taken as a placeholder. A test that fills
    // configFields directly leaves no log entry.
    void setConfigFieldText(ConfigWindow w, int field, const QString &t) override
    {
        configFields[{w, field}] = t;
        configWrites << QStringLiteral("%1:T_text%2=%3").arg(int(w)).arg(field).arg(t);
    }
    // Valid indexes are 0 to 15; at() throws std::out_of_range otherwise, a negative index
    // included, since the cast makes it huge.
    Membership groupMembership(int index) const override { return groups.at(std::size_t(index)); }
    // The index is checked before logging, so a bad one adds no entry. The window prefix is a
    // literal 2 here, not taken from ConfigWindow, so renumbering that enum does not change it.
    void setGroupMembership(int index, Membership m) override
    {
        groups.at(std::size_t(index)) = m;
        configWrites << QStringLiteral("2:Chk_Groups%1=%2").arg(index).arg(int(m));
    }
    // Logged in the same list as the field writes, so a test can check whether buttons were
    // disabled before the fields changed. False is logged as 0, true as 1.
    void setTransferButtonsEnabled(ConfigWindow w, bool e) override
    {
        transferButtonsEnabled[w] = e;
        configWrites << QStringLiteral("%1:buttons=%2").arg(int(w)).arg(int(e));
    }
    // Each window and warning pair has its own state; showing one does not hide another.
    void setTransferWarningVisible(ConfigWindow w, TransferWarning warning, bool v) override
    {
        warningVisible[{w, warning}] = v;
        configWrites << QStringLiteral("%1:warning%2=%3").arg(int(w)).arg(int(warning)).arg(int(v));
    }
};

// The whole main window: every role at once, as ControlPanel takes it.
struct FakePanel : FakeTargetFields,
                   FakeSliders,
                   FakeLamps,
                   FakeSetupFields,
                   FakeDirectCommandFields,
                   FakeLightLevelFields,
                   FakeBallastFields
{
};

} // namespace lumenor::fakes
