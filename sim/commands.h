#pragma once
// The DALI command set as data: what each forward frame means to a control gear.
//
// The tables name every command for the trace, say which ones count only when sent twice
// (configuration commands and INITIALISE / RANDOMISE) and what kind of answer a query gives.
// The gear carries out the operation named by Op; the table decides everything else.

#include <QString>
#include <QtGlobal>

namespace lumenor::sim {

enum class Op
{
    // addressed commands (selector bit 1)
    Off,
    Up,
    Down,
    StepUp,
    StepDown,
    RecallMaxLevel,
    RecallMinLevel,
    StepDownAndOff,
    OnAndStepUp,
    GoToLastActiveLevel, // DALI-2
    GoToScene,
    Reset,
    StoreActualLevelInDtr,
    IdentifyDevice, // DALI-2
    StoreMaxLevel,
    StoreMinLevel,
    StoreSystemFailureLevel,
    StorePowerOnLevel,
    StoreFadeTime,
    StoreFadeRate,
    StoreScene,
    RemoveFromScene,
    AddToGroup,
    RemoveFromGroup,
    StoreShortAddress,
    QueryStatus,
    QueryControlGear,
    QueryLampFailure,
    QueryLampPowerOn,
    QueryLimitError,
    QueryResetState,
    QueryMissingShortAddress,
    QueryVersionNumber,
    QueryContentDtr,
    QueryDeviceType,
    QueryPhysicalMinimum,
    QueryPowerFailure,
    QueryContentDtr1,
    QueryContentDtr2,
    QueryActualLevel,
    QueryMaxLevel,
    QueryMinLevel,
    QueryPowerOnLevel,
    QuerySystemFailureLevel,
    QueryFadeTimeRate,
    QuerySceneLevel,
    QueryGroupsLow,
    QueryGroupsHigh,
    QueryRandomAddressH,
    QueryRandomAddressM,
    QueryRandomAddressL,
    ReadMemoryLocation,
    EnableWriteMemory,
    QueryNextDeviceType,
    // colour control (device type 8): they count only right after ENABLE DEVICE TYPE 8
    Activate,
    SetTemporaryColourTemperature,
    ColourTemperatureStepCooler,
    ColourTemperatureStepWarmer,
    StoreColourTemperatureLimit,
    StoreGearFeaturesStatus,
    QueryGearFeaturesStatus,
    QueryColourStatus,
    QueryColourTypeFeatures,
    QueryColourValue,
    QueryExtendedVersionNumber,
    // emergency lighting (device type 1): they count only right after ENABLE DEVICE TYPE 1
    Rest,
    Inhibit,
    ReLightResetInhibit,
    StartFunctionTest,
    StartDurationTest,
    StopTest,
    ResetFunctionTestDoneFlag,
    ResetDurationTestDoneFlag,
    ResetLampTime,
    StoreEmergencyLevel,
    StoreTestDelayTimeHigh,
    StoreTestDelayTimeLow,
    StoreFunctionTestInterval,
    StoreDurationTestInterval,
    StoreTestExecutionTimeout,
    StoreProlongTime,
    StartIdentification,
    QueryBatteryCharge,
    QueryTestTiming,
    QueryDurationTestResult,
    QueryLampEmergencyTime,
    QueryLampTotalOperationTime,
    QueryEmergencyLevel,
    QueryEmergencyMinLevel,
    QueryEmergencyMaxLevel,
    QueryRatedDuration,
    QueryEmergencyMode,
    QueryFeatures,
    QueryFailureStatus,
    QueryEmergencyStatus,
    PerformDtrSelectedFunction,
    ColourOfOtherType, // xy, primary N and RGBWAF colour: a colour temperature gear ignores them
                       // special commands (first byte 0xA1-0xC5, second byte is data)
    Terminate,
    SetDtr,
    Initialise,
    Randomise,
    Compare,
    Withdraw,
    SearchAddrH,
    SearchAddrM,
    SearchAddrL,
    ProgramShortAddress,
    VerifyShortAddress,
    QueryShortAddress,
    PhysicalSelection,
    EnableDeviceType,
    SetDtr1,
    SetDtr2,
    WriteMemoryLocation,
    WriteMemoryLocationNoReply,
    // numbers the gear does not act on (reserved, or device-type specific extensions)
    Reserved,
};

enum class AnswerKind
{
    None,  // never answers
    YesNo, // YES (255) or no backward frame at all
    Value, // always answers with a byte
};

struct CommandRecord
{
    int first; // first command number (or first byte of a special command)
    int last;  // last number of a numbered family such as GO TO SCENE 0-15
    Op op;
    const char *name; // members of a family get their index appended: "GO TO SCENE 3"
    bool twice;       // carried out only when received twice within 100 ms
    AnswerKind answer;
    // The device type ENABLE DEVICE TYPE must name in the frame right before this command;
    // -1 for the commands every gear carries out.
    int deviceType = AnyDeviceType;

    static constexpr int AnyDeviceType = -1;
};

inline constexpr int ColourControlDeviceType = 8;
inline constexpr int EmergencyLightingDeviceType = 1;

// The record of an addressed command number 0-255 (selector bit 1); never null. Numbers
// 224-255 mean what the device type named by the ENABLE DEVICE TYPE just before says; without
// one (or for a type the simulator does not know) they are given as colour control's.
const CommandRecord &commandRecord(quint8 number, int enabledDeviceType = -1);
// The record of a special command by its first byte; null when the byte is not one.
const CommandRecord *specialCommandRecord(quint8 firstByte);
// "GO TO SCENE 3" for 19, "RESERVED 9" for an unused number.
QString commandName(const CommandRecord &record, int number);

enum class Addressing
{
    Short,
    Group,
    Broadcast,
    Special,
    Reserved
};

struct Address
{
    Addressing kind = Addressing::Reserved;
    int index = 0;        // short address 0-63 or group 0-15
    bool command = false; // selector bit: the second byte is a command, not an arc power level
};

Address decodeAddress(quint8 firstByte);
// "short 5", "group 0", "broadcast".
QString addressName(const Address &address);

} // namespace lumenor::sim
