#pragma once
// The DALI commands the program sends or asks, as data (IEC 62386-102 numbering, and the
// device-type parts for the numbers 224-255).
//
// A command is named by its device type and its number (`CommandId`), never by a bare number:
// the numbers 224-255 mean one thing to colour control gear (device type 8) and another to
// emergency gear (device type 1). One table holds the commands every gear has; each device
// type has a table of its own for 224-255, each checked at compile time to cover its numbers
// once. A row says the command's name, whether the gear takes it only when it comes twice in
// succession (the configuration commands, INITIALISE and RANDOMISE), what kind of answer it
// gives, how often a lost or garbled answer is asked again and which device type ENABLE DEVICE
// TYPE must name right before it. The lamp commands, the polls, the jobs, the command line
// tool and the traffic decoder all name their commands through these tables; frames are made
// from the rows (frames.h).
//
//   QueryActualLevel               CommandId{NoDeviceType, 160}: every gear
//   Activate                       CommandId{8, 226}: ENABLE DEVICE TYPE 8, then 226
//   emergency::StartFunctionTest   CommandId{1, 227}: ENABLE DEVICE TYPE 1, then 227 twice
//
// The operator's numbering is used in every text: groups and scenes 1-16 (DALI group 0 is
// "group 1", GO TO SCENE 0 is "GO TO SCENE 1").

#include "bridge/bridgecommands.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <span>
#include <string_view>

namespace lumenor {

namespace dali {

inline constexpr int ColourControl = 8; // the device type of colour control gear
inline constexpr int Emergency = 1;     // and of emergency lighting gear
// The first number of the commands each device type reads its own way.
inline constexpr int FirstExtendedCommand = 224;

// An addressed command: its number 0-255 and the device type ENABLE DEVICE TYPE names right
// before it (NoDeviceType: a command every gear has). A member of a range is its first
// command plus its index: GoToScene0 + 3 is GO TO SCENE 3.
struct CommandId
{
    int deviceType = NoDeviceType;
    int number = 0;

    constexpr bool operator==(const CommandId &) const = default;
    friend constexpr CommandId operator+(CommandId c, int index)
    {
        return {c.deviceType, c.number + index};
    }
    friend constexpr CommandId operator-(CommandId c, int index)
    {
        return {c.deviceType, c.number - index};
    }
};

// A command every gear has.
constexpr CommandId gearCommand(int number)
{
    return {NoDeviceType, number};
}
// A command of device type `deviceType`: ENABLE DEVICE TYPE goes right before it.
constexpr CommandId deviceTypeCommand(int deviceType, int number)
{
    return {deviceType, number};
}

// --- Addressed commands (second byte, selector bit 1)
inline constexpr CommandId Off = gearCommand(0);
inline constexpr CommandId Up = gearCommand(1);
inline constexpr CommandId Down = gearCommand(2);
inline constexpr CommandId StepUp = gearCommand(3);
inline constexpr CommandId StepDown = gearCommand(4);
inline constexpr CommandId RecallMaxLevel = gearCommand(5);
inline constexpr CommandId RecallMinLevel = gearCommand(6);
inline constexpr CommandId StepDownAndOff = gearCommand(7);
inline constexpr CommandId OnAndStepUp = gearCommand(8);
inline constexpr CommandId GoToLastActiveLevel = gearCommand(10); // DALI-2; reserved to older gear
inline constexpr CommandId GoToScene0 = gearCommand(16);          // GO TO SCENE 0-15 are 16-31
inline constexpr CommandId Reset = gearCommand(32);
inline constexpr CommandId StoreActualLevelInDtr = gearCommand(33);
inline constexpr CommandId SavePersistentVariables = gearCommand(34);
inline constexpr CommandId SetOperatingMode = gearCommand(35);
inline constexpr CommandId ResetMemoryBank = gearCommand(36);
inline constexpr CommandId IdentifyDevice = gearCommand(37);
inline constexpr CommandId StoreDtrAsMaxLevel = gearCommand(42);
inline constexpr CommandId StoreDtrAsMinLevel = gearCommand(43);
inline constexpr CommandId StoreDtrAsSystemFailureLevel = gearCommand(44);
inline constexpr CommandId StoreDtrAsPowerOnLevel = gearCommand(45);
inline constexpr CommandId StoreDtrAsFadeTime = gearCommand(46);
inline constexpr CommandId StoreDtrAsFadeRate = gearCommand(47);
inline constexpr CommandId SetExtendedFadeTime = gearCommand(48);
inline constexpr CommandId StoreDtrAsScene0 = gearCommand(64);  // 64-79
inline constexpr CommandId RemoveFromScene0 = gearCommand(80);  // 80-95
inline constexpr CommandId AddToGroup0 = gearCommand(96);       // 96-111
inline constexpr CommandId RemoveFromGroup0 = gearCommand(112); // 112-127
inline constexpr CommandId StoreDtrAsShortAddress = gearCommand(128);
inline constexpr CommandId QueryStatus = gearCommand(144);
inline constexpr CommandId QueryControlGear = gearCommand(145);
inline constexpr CommandId QueryLampFailure = gearCommand(146);
inline constexpr CommandId QueryLampPowerOn = gearCommand(147);
inline constexpr CommandId QueryLimitError = gearCommand(148);
inline constexpr CommandId QueryResetState = gearCommand(149);
inline constexpr CommandId QueryMissingShortAddress = gearCommand(150);
inline constexpr CommandId QueryVersionNumber = gearCommand(151);
inline constexpr CommandId QueryContentDtr = gearCommand(152);
inline constexpr CommandId QueryDeviceType = gearCommand(153);
inline constexpr CommandId QueryPhysicalMinimumLevel = gearCommand(154);
inline constexpr CommandId QueryPowerFailure = gearCommand(155);
inline constexpr CommandId QueryActualLevel = gearCommand(160);
inline constexpr CommandId QueryMaxLevel = gearCommand(161);
inline constexpr CommandId QueryMinLevel = gearCommand(162);
inline constexpr CommandId QueryPowerOnLevel = gearCommand(163);
inline constexpr CommandId QuerySystemFailureLevel = gearCommand(164);
inline constexpr CommandId QueryFadeTimeFadeRate = gearCommand(165);
inline constexpr CommandId QuerySceneLevel0 = gearCommand(176); // 176-191
inline constexpr CommandId QueryGroups0To7 = gearCommand(192);
inline constexpr CommandId QueryGroups8To15 = gearCommand(193);
inline constexpr CommandId QueryRandomAddressH = gearCommand(194);
inline constexpr CommandId QueryRandomAddressM = gearCommand(195);
inline constexpr CommandId QueryRandomAddressL = gearCommand(196);
inline constexpr CommandId ReadMemoryLocation = gearCommand(197); // bank in DTR1, location in DTR0
// DALI-2
inline constexpr CommandId EnableWriteMemory = gearCommand(129);
inline constexpr CommandId QueryContentDtr1 = gearCommand(156);
inline constexpr CommandId QueryContentDtr2 = gearCommand(157);
inline constexpr CommandId QueryOperatingMode = gearCommand(158);
inline constexpr CommandId QueryLightSourceType = gearCommand(159);
inline constexpr CommandId QueryManufacturerSpecificMode = gearCommand(166);
// After QUERY DEVICE TYPE answered MASK: the gear's device types, lowest first, one per
// question, then 254; only right after QUERY DEVICE TYPE or itself.
inline constexpr CommandId QueryNextDeviceType = gearCommand(167);
inline constexpr CommandId QueryExtendedFadeTime = gearCommand(168);
inline constexpr CommandId QueryControlGearFailure = gearCommand(170);

// Colour control (device type 8): each counts only right after ENABLE DEVICE TYPE 8.
inline constexpr CommandId Activate{ColourControl, 226};
inline constexpr CommandId SetTemporaryColourTemperature{ColourControl, 231};
inline constexpr CommandId ColourTemperatureStepCooler{ColourControl, 232};
inline constexpr CommandId ColourTemperatureStepWarmer{ColourControl, 233};
inline constexpr CommandId StoreColourTemperatureLimit{ColourControl, 242};
inline constexpr CommandId QueryGearFeaturesStatus{ColourControl, 247};
inline constexpr CommandId QueryColourStatus{ColourControl, 248};
inline constexpr CommandId QueryColourTypeFeatures{ColourControl, 249};
inline constexpr CommandId QueryColourValue{ColourControl, 250};
inline constexpr CommandId QueryExtendedVersionNumber{ColourControl, 255};

// Emergency lighting (device type 1): each counts only right after ENABLE DEVICE TYPE 1. The
// control and configuration commands (224-240, 254) are taken only when sent twice.
namespace emergency {
inline constexpr CommandId Rest{Emergency, 224};
inline constexpr CommandId Inhibit{Emergency, 225};
inline constexpr CommandId ReLightResetInhibit{Emergency, 226};
inline constexpr CommandId StartFunctionTest{Emergency, 227};
inline constexpr CommandId StartDurationTest{Emergency, 228};
inline constexpr CommandId StopTest{Emergency, 229};
inline constexpr CommandId ResetFunctionTestDoneFlag{Emergency, 230};
inline constexpr CommandId ResetDurationTestDoneFlag{Emergency, 231};
inline constexpr CommandId ResetLampTime{Emergency, 232};
inline constexpr CommandId StoreDtrAsEmergencyLevel{Emergency, 233};
inline constexpr CommandId StoreTestDelayTimeHighByte{Emergency, 234};
inline constexpr CommandId StoreTestDelayTimeLowByte{Emergency, 235};
inline constexpr CommandId StoreFunctionTestInterval{Emergency, 236};
inline constexpr CommandId StoreDurationTestInterval{Emergency, 237};
inline constexpr CommandId StoreTestExecutionTimeout{Emergency, 238};
inline constexpr CommandId StoreProlongTime{Emergency, 239};
inline constexpr CommandId StartIdentification{Emergency, 240};
inline constexpr CommandId QueryBatteryCharge{Emergency, 241};
inline constexpr CommandId QueryTestTiming{Emergency, 242}; // selector in DTR0
inline constexpr CommandId QueryDurationTestResult{Emergency, 243};
inline constexpr CommandId QueryLampEmergencyTime{Emergency, 244};
inline constexpr CommandId QueryLampTotalOperationTime{Emergency, 245};
inline constexpr CommandId QueryEmergencyLevel{Emergency, 246};
inline constexpr CommandId QueryEmergencyMinLevel{Emergency, 247};
inline constexpr CommandId QueryEmergencyMaxLevel{Emergency, 248};
inline constexpr CommandId QueryRatedDuration{Emergency, 249};
inline constexpr CommandId QueryEmergencyMode{Emergency, 250};
inline constexpr CommandId QueryFeatures{Emergency, 251};
inline constexpr CommandId QueryFailureStatus{Emergency, 252};
inline constexpr CommandId QueryEmergencyStatus{Emergency, 253};
inline constexpr CommandId PerformDtrSelectedFunction{Emergency, 254};
inline constexpr CommandId QueryExtendedVersionNumber{Emergency, 255};
} // namespace emergency

// --- Special commands (first byte; the second byte is data)
inline constexpr int Terminate = 0xA1;
inline constexpr int DataTransferRegister = 0xA3; // reaches every gear, no target
inline constexpr int Initialise = 0xA5;
inline constexpr int Randomise = 0xA7;
inline constexpr int Compare = 0xA9;
inline constexpr int Withdraw = 0xAB;
inline constexpr int SearchAddrH = 0xB1;
inline constexpr int SearchAddrM = 0xB3;
inline constexpr int SearchAddrL = 0xB5;
inline constexpr int ProgramShortAddress = 0xB7;
inline constexpr int VerifyShortAddress = 0xB9;
inline constexpr int QueryShortAddress = 0xBB;
inline constexpr int PhysicalSelection = 0xBD;
inline constexpr int EnableDeviceType = EnableDeviceTypeByte;
inline constexpr int DataTransferRegister1 = 0xC3;
inline constexpr int DataTransferRegister2 = 0xC5;
// DTR1 names the bank, DTR0 the location; only after ENABLE WRITE MEMORY. Each write moves
// DTR0 on, as a read does.
inline constexpr int WriteMemoryLocation = 0xC7;        // answers the byte written
inline constexpr int WriteMemoryLocationNoReply = 0xC9; // the same, unanswered

// --- Answers and levels
inline constexpr int Yes = 255;  // the answer YES
inline constexpr int Mask = 255; // as a level: no level, "not in the scene"; unknown
// QUERY NEXT DEVICE TYPE's answer after the last device type.
inline constexpr int NoMoreDeviceTypes = 254;
inline constexpr int HighestArcPower = 254;
inline constexpr int HighestFadeCode = 15;
inline constexpr int ShortAddresses = 64;
inline constexpr int Groups = 16;
inline constexpr int Scenes = 16;

// What a command gives back.
enum class Answer
{
    None,  // nothing: a command
    YesNo, // YES (255) or no answer at all, which is an answer too
    Byte,  // a data byte
};

struct CommandRow
{
    int first; // number, or the first of a range (GO TO SCENE 0-15, ...)
    int last;
    std::string_view name; // for a range, the name without the member's number
    bool twice;            // taken only when sent twice in succession
    Answer answer;
    QueryRetries retries; // for a command that answers
    // The device type ENABLE DEVICE TYPE must name right before the frame; NoDeviceType for
    // the commands every gear takes.
    int deviceType = NoDeviceType;
};

// A number must come, so a lost one is asked again; a yes/no question's "no answer" is its
// clean "no", asked again only when garbled.
constexpr QueryRetries retriesOf(Answer answer)
{
    return answer == Answer::YesNo ? QueryRetries::OnInvalid : QueryRetries::WhileNegative;
}

constexpr CommandRow row(int number, std::string_view name, bool twice = false,
                         Answer answer = Answer::None)
{
    return {number, number, name, twice, answer, retriesOf(answer)};
}
// A query whose lost or garbled answer means something of its own.
constexpr CommandRow row(int number, std::string_view name, Answer answer, QueryRetries retries)
{
    return {number, number, name, false, answer, retries};
}
constexpr CommandRow range(int first, int last, std::string_view name, bool twice = false,
                           Answer answer = Answer::None)
{
    return {first, last, name, twice, answer, retriesOf(answer)};
}
constexpr bool Twice = true;

// The addressed tables name their rows by the command constants above.
constexpr CommandRow row(CommandId c, std::string_view name, bool twice = false,
                         Answer answer = Answer::None)
{
    return row(c.number, name, twice, answer);
}
constexpr CommandRow row(CommandId c, std::string_view name, Answer answer, QueryRetries retries)
{
    return row(c.number, name, answer, retries);
}
constexpr CommandRow range(CommandId first, CommandId last, std::string_view name,
                           bool twice = false, Answer answer = Answer::None)
{
    return range(first.number, last.number, name, twice, answer);
}

// A colour control command: gear of other types read these numbers as their own extensions,
// or not at all, so each goes right after ENABLE DEVICE TYPE 8.
constexpr CommandRow colour(int number, std::string_view name, bool twice = false,
                            Answer answer = Answer::None,
                            QueryRetries retries = QueryRetries::WhileNegative)
{
    return {number, number, name, twice, answer, retries, ColourControl};
}

// An emergency command, right after ENABLE DEVICE TYPE 1.
constexpr CommandRow emergencyRow(CommandId c, std::string_view name, bool twice = false,
                                  Answer answer = Answer::None)
{
    return {c.number, c.number, name, twice, answer, retriesOf(answer), Emergency};
}

// The commands every gear has (selector bit 1): every number 0-255 in exactly one row, the
// device types' own numbers 224-255 as one range.
inline constexpr std::array GearCommands{
    row(Off, "OFF"),
    row(Up, "UP"),
    row(Down, "DOWN"),
    row(StepUp, "STEP UP"),
    row(StepDown, "STEP DOWN"),
    row(RecallMaxLevel, "RECALL MAX LEVEL"),
    row(RecallMinLevel, "RECALL MIN LEVEL"),
    row(StepDownAndOff, "STEP DOWN AND OFF"),
    row(OnAndStepUp, "ON AND STEP UP"),
    row(9, "RESERVED"),
    row(GoToLastActiveLevel, "GO TO LAST ACTIVE LEVEL"),
    range(11, 15, "RESERVED"),
    range(GoToScene0, GoToScene0 + 15, "GO TO SCENE"),
    row(Reset, "RESET", Twice),
    row(StoreActualLevelInDtr, "STORE ACTUAL LEVEL IN DTR", Twice),
    // The configuration commands DALI-2 added; older gear has these numbers reserved, so
    // sending them twice costs it nothing, while DALI-2 gear ignores them sent once.
    row(SavePersistentVariables, "SAVE PERSISTENT VARIABLES", Twice),
    row(SetOperatingMode, "SET OPERATING MODE", Twice),
    row(ResetMemoryBank, "RESET MEMORY BANK", Twice),
    row(IdentifyDevice, "IDENTIFY DEVICE", Twice),
    range(38, 41, "RESERVED"),
    row(StoreDtrAsMaxLevel, "STORE DTR AS MAX LEVEL", Twice),
    row(StoreDtrAsMinLevel, "STORE DTR AS MIN LEVEL", Twice),
    row(StoreDtrAsSystemFailureLevel, "STORE DTR AS SYSTEM FAILURE LEVEL", Twice),
    row(StoreDtrAsPowerOnLevel, "STORE DTR AS POWER ON LEVEL", Twice),
    row(StoreDtrAsFadeTime, "STORE DTR AS FADE TIME", Twice),
    row(StoreDtrAsFadeRate, "STORE DTR AS FADE RATE", Twice),
    row(SetExtendedFadeTime, "SET EXTENDED FADE TIME", Twice),
    range(49, 63, "RESERVED"),
    range(StoreDtrAsScene0, StoreDtrAsScene0 + 15, "STORE DTR AS SCENE", Twice),
    range(RemoveFromScene0, RemoveFromScene0 + 15, "REMOVE FROM SCENE", Twice),
    range(AddToGroup0, AddToGroup0 + 15, "ADD TO GROUP", Twice),
    range(RemoveFromGroup0, RemoveFromGroup0 + 15, "REMOVE FROM GROUP", Twice),
    row(StoreDtrAsShortAddress, "STORE DTR AS SHORT ADDRESS", Twice),
    // Writing stays enabled until a command other than DTR0-DTR2, a write or QUERY CONTENT DTR.
    row(EnableWriteMemory, "ENABLE WRITE MEMORY", Twice),
    range(130, 143, "RESERVED"),
    row(QueryStatus, "QUERY STATUS", false, Answer::Byte),
    row(QueryControlGear, "QUERY CONTROL GEAR", false, Answer::YesNo),
    row(QueryLampFailure, "QUERY LAMP FAILURE", false, Answer::YesNo),
    row(QueryLampPowerOn, "QUERY LAMP POWER ON", false, Answer::YesNo),
    row(QueryLimitError, "QUERY LIMIT ERROR", false, Answer::YesNo),
    row(QueryResetState, "QUERY RESET STATE", false, Answer::YesNo),
    row(QueryMissingShortAddress, "QUERY MISSING SHORT ADDRESS", false, Answer::YesNo),
    row(QueryVersionNumber, "QUERY VERSION NUMBER", false, Answer::Byte),
    row(QueryContentDtr, "QUERY CONTENT DTR", false, Answer::Byte),
    row(QueryDeviceType, "QUERY DEVICE TYPE", false, Answer::Byte),
    row(QueryPhysicalMinimumLevel, "QUERY PHYSICAL MINIMUM LEVEL", false, Answer::Byte),
    row(QueryPowerFailure, "QUERY POWER FAILURE", false, Answer::YesNo),
    row(QueryContentDtr1, "QUERY CONTENT DTR1", false, Answer::Byte),
    row(QueryContentDtr2, "QUERY CONTENT DTR2", false, Answer::Byte),
    row(QueryOperatingMode, "QUERY OPERATING MODE", false, Answer::Byte),
    row(QueryLightSourceType, "QUERY LIGHT SOURCE TYPE", false, Answer::Byte),
    row(QueryActualLevel, "QUERY ACTUAL LEVEL", false, Answer::Byte),
    row(QueryMaxLevel, "QUERY MAX LEVEL", false, Answer::Byte),
    row(QueryMinLevel, "QUERY MIN LEVEL", false, Answer::Byte),
    row(QueryPowerOnLevel, "QUERY POWER ON LEVEL", false, Answer::Byte),
    row(QuerySystemFailureLevel, "QUERY SYSTEM FAILURE LEVEL", false, Answer::Byte),
    row(QueryFadeTimeFadeRate, "QUERY FADE TIME/FADE RATE", false, Answer::Byte),
    row(QueryManufacturerSpecificMode, "QUERY MANUFACTURER SPECIFIC MODE", false, Answer::YesNo),
    // Each answer moves the gear on to its next type, so a lost one is not asked again: the
    // list is asked afresh from QUERY DEVICE TYPE.
    row(QueryNextDeviceType, "QUERY NEXT DEVICE TYPE", Answer::Byte, QueryRetries::Never),
    row(QueryExtendedFadeTime, "QUERY EXTENDED FADE TIME", false, Answer::Byte),
    row(169, "RESERVED"),
    row(QueryControlGearFailure, "QUERY CONTROL GEAR FAILURE", false, Answer::YesNo),
    range(171, 175, "RESERVED"),
    range(QuerySceneLevel0, QuerySceneLevel0 + 15, "QUERY SCENE LEVEL", false, Answer::Byte),
    row(QueryGroups0To7, "QUERY GROUPS 1-8", false, Answer::Byte),
    row(QueryGroups8To15, "QUERY GROUPS 9-16", false, Answer::Byte),
    row(QueryRandomAddressH, "QUERY RANDOM ADDRESS H", false, Answer::Byte),
    row(QueryRandomAddressM, "QUERY RANDOM ADDRESS M", false, Answer::Byte),
    row(QueryRandomAddressL, "QUERY RANDOM ADDRESS L", false, Answer::Byte),
    // Every read moves DTR0 on to the next location, whether or not the location answers, so
    // asking again would read the next one: a read is asked once, and a reader that wants a
    // location again sets DTR0 again.
    row(ReadMemoryLocation, "READ MEMORY LOCATION", Answer::Byte, QueryRetries::Never),
    range(198, 223, "RESERVED"),
    // What these numbers mean depends on the device type ENABLE DEVICE TYPE named just before.
    range(FirstExtendedCommand, 255, "APPLICATION EXTENDED COMMAND"),
};

// Colour control (device type 8, IEC 62386-209).
inline constexpr std::array ColourCommands{
    colour(224, "SET TEMPORARY X-COORDINATE"),
    colour(225, "SET TEMPORARY Y-COORDINATE"),
    colour(Activate.number, "ACTIVATE"),
    colour(227, "X-COORDINATE STEP UP"),
    colour(228, "X-COORDINATE STEP DOWN"),
    colour(229, "Y-COORDINATE STEP UP"),
    colour(230, "Y-COORDINATE STEP DOWN"),
    colour(SetTemporaryColourTemperature.number, "SET TEMPORARY COLOUR TEMPERATURE Tc"),
    colour(ColourTemperatureStepCooler.number, "COLOUR TEMPERATURE Tc STEP COOLER"),
    colour(ColourTemperatureStepWarmer.number, "COLOUR TEMPERATURE Tc STEP WARMER"),
    colour(234, "SET TEMPORARY PRIMARY N DIMLEVEL"),
    colour(235, "SET TEMPORARY RGB DIMLEVEL"),
    colour(236, "SET TEMPORARY WAF DIMLEVEL"),
    colour(237, "SET TEMPORARY RGBWAF CONTROL"),
    colour(238, "COPY REPORT TO TEMPORARY"),
    colour(239, "RESERVED"),
    colour(240, "STORE TY PRIMARY N", Twice),
    colour(241, "STORE XY-COORDINATE PRIMARY N", Twice),
    // DTR2 names the limit, DTR1:DTR0 hold the value in mirek.
    colour(StoreColourTemperatureLimit.number, "STORE COLOUR TEMPERATURE Tc LIMIT", Twice),
    colour(243, "STORE GEAR FEATURES/STATUS", Twice),
    colour(244, "RESERVED"),
    colour(245, "ASSIGN COLOUR TO LINKED CHANNEL", Twice),
    colour(246, "START AUTO CALIBRATION", Twice),
    colour(QueryGearFeaturesStatus.number, "QUERY GEAR FEATURES/STATUS", false, Answer::Byte),
    colour(QueryColourStatus.number, "QUERY COLOUR STATUS", false, Answer::Byte),
    colour(QueryColourTypeFeatures.number, "QUERY COLOUR TYPE FEATURES", false, Answer::Byte),
    // The gear answer the high byte and leave the low byte in DTR0, where the selector was: a
    // lost answer is asked again only with the selector loaded afresh (colourtemperature.h).
    colour(QueryColourValue.number, "QUERY COLOUR VALUE", false, Answer::Byte, QueryRetries::Never),
    colour(251, "QUERY RGBWAF CONTROL", false, Answer::Byte),
    colour(252, "QUERY ASSIGNED COLOUR", false, Answer::Byte),
    colour(253, "RESERVED"),
    colour(254, "RESERVED"),
    colour(QueryExtendedVersionNumber.number, "QUERY EXTENDED VERSION NUMBER", false, Answer::Byte),
};

// Emergency lighting (device type 1, IEC 62386-202).
inline constexpr std::array EmergencyCommands{
    emergencyRow(emergency::Rest, "REST", Twice),
    emergencyRow(emergency::Inhibit, "INHIBIT", Twice),
    emergencyRow(emergency::ReLightResetInhibit, "RE-LIGHT/RESET INHIBIT", Twice),
    emergencyRow(emergency::StartFunctionTest, "START FUNCTION TEST", Twice),
    emergencyRow(emergency::StartDurationTest, "START DURATION TEST", Twice),
    emergencyRow(emergency::StopTest, "STOP TEST", Twice),
    emergencyRow(emergency::ResetFunctionTestDoneFlag, "RESET FUNCTION TEST DONE FLAG", Twice),
    emergencyRow(emergency::ResetDurationTestDoneFlag, "RESET DURATION TEST DONE FLAG", Twice),
    emergencyRow(emergency::ResetLampTime, "RESET LAMP TIME", Twice),
    emergencyRow(emergency::StoreDtrAsEmergencyLevel, "STORE DTR AS EMERGENCY LEVEL", Twice),
    emergencyRow(emergency::StoreTestDelayTimeHighByte, "STORE TEST DELAY TIME HIGH BYTE", Twice),
    emergencyRow(emergency::StoreTestDelayTimeLowByte, "STORE TEST DELAY TIME LOW BYTE", Twice),
    emergencyRow(emergency::StoreFunctionTestInterval, "STORE FUNCTION TEST INTERVAL", Twice),
    emergencyRow(emergency::StoreDurationTestInterval, "STORE DURATION TEST INTERVAL", Twice),
    emergencyRow(emergency::StoreTestExecutionTimeout, "STORE TEST EXECUTION TIMEOUT", Twice),
    emergencyRow(emergency::StoreProlongTime, "STORE PROLONG TIME", Twice),
    emergencyRow(emergency::StartIdentification, "START IDENTIFICATION", Twice),
    emergencyRow(emergency::QueryBatteryCharge, "QUERY BATTERY CHARGE", false, Answer::Byte),
    // DTR0 selects the value; reading a high byte leaves the low one in DTR1.
    emergencyRow(emergency::QueryTestTiming, "QUERY TEST TIMING", false, Answer::Byte),
    emergencyRow(emergency::QueryDurationTestResult, "QUERY DURATION TEST RESULT", false,
                 Answer::Byte),
    emergencyRow(emergency::QueryLampEmergencyTime, "QUERY LAMP EMERGENCY TIME", false,
                 Answer::Byte),
    emergencyRow(emergency::QueryLampTotalOperationTime, "QUERY LAMP TOTAL OPERATION TIME", false,
                 Answer::Byte),
    emergencyRow(emergency::QueryEmergencyLevel, "QUERY EMERGENCY LEVEL", false, Answer::Byte),
    emergencyRow(emergency::QueryEmergencyMinLevel, "QUERY EMERGENCY MIN LEVEL", false,
                 Answer::Byte),
    emergencyRow(emergency::QueryEmergencyMaxLevel, "QUERY EMERGENCY MAX LEVEL", false,
                 Answer::Byte),
    emergencyRow(emergency::QueryRatedDuration, "QUERY RATED DURATION", false, Answer::Byte),
    emergencyRow(emergency::QueryEmergencyMode, "QUERY EMERGENCY MODE", false, Answer::Byte),
    emergencyRow(emergency::QueryFeatures, "QUERY FEATURES", false, Answer::Byte),
    emergencyRow(emergency::QueryFailureStatus, "QUERY FAILURE STATUS", false, Answer::Byte),
    emergencyRow(emergency::QueryEmergencyStatus, "QUERY EMERGENCY STATUS", false, Answer::Byte),
    emergencyRow(emergency::PerformDtrSelectedFunction, "PERFORM DTR SELECTED FUNCTION", Twice),
    emergencyRow(emergency::QueryExtendedVersionNumber, "QUERY EXTENDED VERSION NUMBER", false,
                 Answer::Byte),
};

// Special commands by their first byte (the second byte is data). Odd first bytes 0xA1-0xCB
// that are not listed are reserved.
inline constexpr std::array SpecialCommands{
    row(Terminate, "TERMINATE"),
    row(DataTransferRegister, "DATA TRANSFER REGISTER"),
    row(Initialise, "INITIALISE", Twice),
    row(Randomise, "RANDOMISE", Twice),
    // Every gear in the search whose random address is at or below the search address answers
    // at once: a garbled reply is several YES, and asking again would only collide again.
    row(Compare, "COMPARE", Answer::YesNo, QueryRetries::Never),
    row(Withdraw, "WITHDRAW"),
    row(SearchAddrH, "SEARCHADDRH"),
    row(SearchAddrM, "SEARCHADDRM"),
    row(SearchAddrL, "SEARCHADDRL"),
    row(ProgramShortAddress, "PROGRAM SHORT ADDRESS"),
    // Asked once: a garbled reply is several gear holding the address, an answer too.
    row(VerifyShortAddress, "VERIFY SHORT ADDRESS", Answer::YesNo, QueryRetries::Never),
    // Only the selected gear answer: "no answer" is the clean "none selected".
    row(QueryShortAddress, "QUERY SHORT ADDRESS", Answer::Byte, QueryRetries::OnInvalid),
    row(PhysicalSelection, "PHYSICAL SELECTION"),
    row(EnableDeviceType, "ENABLE DEVICE TYPE"),
    row(DataTransferRegister1, "DATA TRANSFER REGISTER 1"),
    row(DataTransferRegister2, "DATA TRANSFER REGISTER 2"),
    // Every write moves DTR0 on, so a write is never asked again blindly.
    row(WriteMemoryLocation, "WRITE MEMORY LOCATION", Answer::Byte, QueryRetries::Never),
    row(WriteMemoryLocationNoReply, "WRITE MEMORY LOCATION - NO REPLY"),
};

// A device type's table, or the table of the commands every gear has (NoDeviceType).
struct CommandTable
{
    int deviceType;
    std::span<const CommandRow> rows;
};

inline constexpr std::array CommandTables{
    CommandTable{NoDeviceType, GearCommands},
    CommandTable{ColourControl, ColourCommands},
    CommandTable{Emergency, EmergencyCommands},
};

// A table covers the numbers from `first` to 255 once each, in ascending order, and every
// row carries the table's device type.
template <std::size_t N>
constexpr bool coversFrom(const std::array<CommandRow, N> &rows, int first, int deviceType)
{
    int next = first;
    for (const CommandRow &c : rows) {
        if (c.first != next || c.last < c.first || c.deviceType != deviceType)
            return false;
        next = c.last + 1;
    }
    return next == 256;
}
static_assert(coversFrom(GearCommands, 0, NoDeviceType),
              "every DALI command number 0-255 in exactly one row");
static_assert(coversFrom(ColourCommands, FirstExtendedCommand, ColourControl),
              "every colour control command 224-255 in exactly one row");
static_assert(coversFrom(EmergencyCommands, FirstExtendedCommand, Emergency),
              "every emergency command 224-255 in exactly one row");

// The table of a device type; nullptr for a type without one (its numbers 224-255 are
// APPLICATION EXTENDED COMMAND to this program).
const CommandTable *commandTable(int deviceType);

// The row of a command: of its device type's table for the numbers 224-255 where that type has
// one, else of the commands every gear has; nullptr only for a number outside 0-255.
const CommandRow *commandRow(CommandId command);
// The row of a special command's first byte; nullptr for a reserved byte.
const CommandRow *specialCommand(int firstByte);

// True for a range row (GO TO SCENE, ADD TO GROUP, ...): its members are shown numbered.
constexpr bool isNumberedRange(const CommandRow &c)
{
    return c.last > c.first && c.name != "RESERVED" && c.name != "APPLICATION EXTENDED COMMAND";
}

// "GO TO SCENE 3" for 18, "QUERY ACTUAL LEVEL" for 160, "RESERVED 12" for a reserved number,
// "ACTIVATE" for 226 of device type 8, "APPLICATION EXTENDED COMMAND 226" with no device type;
// ranges count their members from 1, as the windows do.
QString commandName(CommandId command);

// What a two-byte forward frame means, as the traffic view shows it, when ENABLE DEVICE TYPE
// named `enabledDeviceType` right before it (NoDeviceType: it did not):
//   "short 5: OFF", "group 1: GO TO SCENE 16", "all: arc power 254",
//   "DATA TRANSFER REGISTER 40", "SEARCHADDRH 0x12", "reserved A0 00",
//   "short 5: ACTIVATE" (after ENABLE DEVICE TYPE 8).
QString describeFrame(int firstByte, int secondByte, int enabledDeviceType = NoDeviceType);

// Whether a forward frame is one the gear takes only when sent twice.
bool frameNeedsTwice(int firstByte, int secondByte, int enabledDeviceType = NoDeviceType);

// The kind of answer a forward frame asks for.
Answer frameAnswer(int firstByte, int secondByte, int enabledDeviceType = NoDeviceType);

// The device type a forward frame enables for the frame after it: the data byte of ENABLE
// DEVICE TYPE; NoDeviceType for any other frame.
int enabledDeviceTypeOf(int firstByte, int secondByte);

} // namespace dali

} // namespace lumenor
