#pragma once
// One control gear (ballast) on the simulated bus, as IEC 62386-102 describes it.
//
// The gear keeps no clock of its own: every call carries the bus time, and a fade is stored as
// its start, end and endpoints, so the level at any moment is computed, never stepped.

#include "commands.h"
#include "emergency.h"
#include "installation.h"
#include "memorybanks.h"
#include "timing.h"

#include <QVector>
#include <QtGlobal>
#include <array>
#include <optional>
#include <random>
#include <utility>

namespace lumenor::sim {

// A snapshot of one gear, for tests and for the control panel's own checks.
struct GearState
{
    bool present = false;
    int shortAddress = -1; // -1: none
    int deviceType = 0;
    int physicalMin = 1;
    int actualLevel = 0; // the level reached so far during a fade; 0 = off
    int maxLevel = 254;
    int minLevel = 1;
    int powerOnLevel = 254;
    int systemFailureLevel = 254;
    int fadeTime = 0;
    int fadeRate = 7;
    std::array<int, 16> scenes = GearConfig::filledScenes();
    quint16 groups = 0;
    int dtr = 0;
    int dtr1 = 0;
    int dtr2 = 0;
    bool fadeRunning = false;
    int fadeTarget = 0; // where the running fade ends (the actual level when none runs)
    bool lampFailure = false;
    bool lampOn = false;
    int versionNumber = 1;     // QUERY VERSION NUMBER: 8 for DALI-2 gear
    int lastActiveLevel = 254; // DALI-2: the level GO TO LAST ACTIVE LEVEL goes to
    bool identifying = false;  // DALI-2: IDENTIFY DEVICE's procedure runs
    bool limitError = false;
    bool powerFailure = true;
    bool resetState = false;
    quint8 status = 0; // the QUERY STATUS byte
    quint32 randomAddress = 0xFFFFFF;
    quint32 searchAddress = 0xFFFFFF;
    bool initialised = false; // INITIALISE is in force
    bool withdrawn = false;
    int enabledDeviceType = -1; // from ENABLE DEVICE TYPE; -1 none
    // colour temperature (device type 8), in mirek
    bool tcCapable = false;
    int tc = MirekMask;
    int temporaryTc = MirekMask;
    int tcWarmest = MirekMask;
    int tcCoolest = MirekMask;
    int tcPhysicalWarmest = MirekMask;
    int tcPhysicalCoolest = MirekMask;
    bool tcOutOfRange = false;
    bool tcAutomaticActivation = false;
    quint8 colourStatus = 0; // the QUERY COLOUR STATUS byte
    // memory bank 0, one entry per location up to the last; nullopt: reserved, no answer
    QVector<std::optional<quint8>> bank0;
    bool writeEnabled = false; // ENABLE WRITE MEMORY is in force
    QVector<int> deviceTypes;  // ascending
    // the meters behind banks 202, 205 and 206 (kept whether or not the gear has them)
    MeterReading meters;
    // emergency lighting (device type 1 only)
    std::optional<EmergencyState> emergency;
};

// Fade time code 0-15 as a duration (code 0 is no fade).
BusTime fadeTimeDuration(int code);
// Fade rate code 1-15 in steps per second.
double fadeRateStepsPerSecond(int code);

class Gear
{
public:
    // `position` is the gear's place in the installation, from which a derived identity comes.
    // `emergencySpeed`: how many times faster than the bus time an emergency unit's own time
    // runs (its tests, battery and schedule).
    Gear(const GearConfig &config, double timeScale, int position, double emergencySpeed = 1.0);

    bool isAddressedBy(const Address &address) const;
    int shortAddress() const { return m_shortAddress; } // 255: none

    // ENABLE DEVICE TYPE holds for the next command on the bus only, whichever gear that
    // command addresses: the bus takes it off every gear at each frame (but between the two
    // copies of a send-twice command) and hands it to the command.
    int takeEnabledDeviceType() { return std::exchange(m_enabledDeviceType, -1); }

    // Direct arc power (selector bit 0).
    void arcPower(int level, BusTime at);
    // An addressed command; returns the backward frame the gear puts on the bus, if any.
    // `record` is the command's row, `enabledDeviceType` what ENABLE DEVICE TYPE named in the
    // frame just before (-1: none).
    std::optional<quint8> command(const CommandRecord &record, int index, BusTime at,
                                  int enabledDeviceType);
    // A special command with its data byte; every gear on the bus receives it.
    std::optional<quint8> special(Op op, quint8 data, BusTime at, std::mt19937 &random);

    GearState state(BusTime at) const;
    // The lamp fails or is replaced while the gear runs.
    void setLampFailure(bool failed) { m_lampFailure = failed; }

private:
    struct Fade
    {
        int from = 0;
        int to = 0;
        BusTime start{};
        BusTime duration{};
        bool offAtEnd = false; // a fade to off runs down to min level, then switches off
    };

    void arcPowerNow(int level, BusTime at);
    std::optional<quint8> commandNow(const CommandRecord &record, int index, BusTime at,
                                     int enabledDeviceType);
    void resetVariables();
    int levelAt(BusTime at) const;
    bool fadeRunningAt(BusTime at) const;
    void settle(BusTime at);
    void stopFade(BusTime at);
    void jumpTo(int level);
    void fadeTo(int level, BusTime duration, BusTime at);
    void goToLevel(int requested, BusTime at); // arc power or scene, with the fade time
    void clampToLimits(BusTime at);
    bool isResetState() const;
    bool isLampOn(BusTime at) const;
    bool isInitialised(BusTime at) const;
    quint8 statusByte(BusTime at) const;
    // colour temperature
    std::optional<quint8> colourCommand(Op op);
    void activateColour();
    void keepColourInLimits();
    quint8 colourStatusByte() const;
    std::optional<int> colourValue(int selector) const;
    bool isColourResetState() const;
    // memory banks
    std::optional<quint8> readMemoryLocation(BusTime at);
    std::optional<quint8> writeMemoryLocation(quint8 data, BusTime at);
    // The meters run on the level the gear drives: account() adds what was used up to `at`
    // and must come before anything changes the level; noteLampStart() after it.
    struct Accrual
    {
        double joules = 0;
        double onSeconds = 0;
    };
    void account(BusTime at);
    Accrual accrued(BusTime at) const; // since the last account
    void noteLampStart(bool wasOn, BusTime at);
    MeterReading meterReading(BusTime at) const;
    double powerAt(int level) const;
    BusTime scaledDuration(BusTime nominal) const { return scaled(nominal, m_timeScale); }

    // fixed by the hardware
    int m_deviceType;
    int m_physicalMin;
    bool m_lampFailure;
    bool m_ignoresProgram;
    bool m_noVersionAnswer;
    std::optional<quint32> m_firstRandomAddress; // used up by the first RANDOMISE
    double m_timeScale;
    bool m_tcCapable;
    bool m_dali2;
    QVector<std::optional<quint8>> m_bank0; // location -> content; nullopt: reserved
    QVector<int> m_deviceTypes; // ascending; more than one: QUERY DEVICE TYPE answers MASK
    MemoryBanks m_banks;
    int m_ratedPowerW;
    quint64 m_operatingSecondsAtStart;
    std::optional<EmergencyUnit> m_emergency; // device type 1 only

    // stored variables
    int m_shortAddress = 255;
    int m_maxLevel = 254;
    int m_minLevel = 1;
    int m_powerOnLevel = 254;
    int m_systemFailureLevel = 254;
    int m_fadeTime = 0;
    int m_fadeRate = 7;
    std::array<int, 16> m_scenes = GearConfig::filledScenes();
    quint16 m_groups = 0;
    quint32 m_randomAddress = 0xFFFFFF;
    int m_tcPhysicalWarmest = MirekMask;
    int m_tcPhysicalCoolest = MirekMask;
    int m_tcWarmest = MirekMask;
    int m_tcCoolest = MirekMask;
    int m_tc = MirekMask;
    bool m_tcAutomaticActivation = false;

    // volatile state
    int m_level = 0; // the level outside a fade, or where the running fade started from
    std::optional<Fade> m_fade;
    int m_dtr = 0;
    int m_dtr1 = 0;
    int m_dtr2 = 0;
    bool m_limitError = false;
    bool m_powerFailure = true;
    quint32 m_searchAddress = 0xFFFFFF;
    std::optional<BusTime> m_initialisedUntil;
    bool m_withdrawn = false;
    int m_enabledDeviceType = -1;
    int m_temporaryTc = MirekMask;
    bool m_tcOutOfRange = false;
    bool m_writeEnabled = false;
    // Where QUERY NEXT DEVICE TYPE stands in m_deviceTypes; -1: not right after QUERY DEVICE
    // TYPE or itself.
    int m_deviceTypeCursor = -1;
    // meters (non-volatile in a real gear; here they start from the installation's values)
    double m_energyWh = 0;
    double m_lampOnSeconds = 0;
    quint32 m_lampStarts = 0;
    BusTime m_accountedTo{0};
    int m_lastActiveLevel = 254;
    std::optional<BusTime> m_identifyingUntil;
};

} // namespace lumenor::sim
