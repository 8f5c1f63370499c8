#pragma once
// The DALI commands the program sends or asks, as data (IEC 62386-102 numbering).
//
// One row per command or range of commands: its number (or first and last number), its name,
// whether the gear takes it only when it comes twice in succession (the configuration
// commands, INITIALISE and RANDOMISE), what kind of answer it gives and how often a lost or
// garbled answer is asked again. The lamp commands, the polls, the download and upload, the
// command line tool and the traffic decoder all name their commands through these tables; the
// named constants below are their row numbers. Frames are made from the rows (frames.h).
//
// The operator's numbering is used in every text: groups and scenes 1-16 (DALI group 0 is
// "group 1", GO TO SCENE 0 is "GO TO SCENE 1").

#include "bridge/bridgecommands.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <string_view>

namespace lumenor {

namespace dali {

// --- Addressed commands (second byte, selector bit 1)
inline constexpr int Off = 0;
inline constexpr int Up = 1;
inline constexpr int Down = 2;
inline constexpr int StepUp = 3;
inline constexpr int StepDown = 4;
inline constexpr int RecallMaxLevel = 5;
inline constexpr int RecallMinLevel = 6;
inline constexpr int StepDownAndOff = 7;
inline constexpr int OnAndStepUp = 8;
inline constexpr int GoToLastActiveLevel = 10; // DALI-2; reserved to older gear
inline constexpr int GoToScene0 = 16;          // GO TO SCENE 0-15 are 16-31
inline constexpr int Reset = 32;
inline constexpr int StoreActualLevelInDtr = 33;
inline constexpr int SavePersistentVariables = 34;
inline constexpr int SetOperatingMode = 35;
inline constexpr int ResetMemoryBank = 36;
inline constexpr int IdentifyDevice = 37;
inline constexpr int StoreDtrAsMaxLevel = 42;
inline constexpr int StoreDtrAsMinLevel = 43;
inline constexpr int StoreDtrAsSystemFailureLevel = 44;
inline constexpr int StoreDtrAsPowerOnLevel = 45;
inline constexpr int StoreDtrAsFadeTime = 46;
inline constexpr int StoreDtrAsFadeRate = 47;
inline constexpr int SetExtendedFadeTime = 48;
inline constexpr int StoreDtrAsScene0 = 64;  // 64-79
inline constexpr int RemoveFromScene0 = 80;  // 80-95
inline constexpr int AddToGroup0 = 96;       // 96-111
inline constexpr int RemoveFromGroup0 = 112; // 112-127
inline constexpr int StoreDtrAsShortAddress = 128;
inline constexpr int QueryStatus = 144;
inline constexpr int QueryControlGear = 145;
inline constexpr int QueryLampFailure = 146;
inline constexpr int QueryLampPowerOn = 147;
inline constexpr int QueryLimitError = 148;
inline constexpr int QueryResetState = 149;
inline constexpr int QueryMissingShortAddress = 150;
inline constexpr int QueryVersionNumber = 151;
inline constexpr int QueryContentDtr = 152;
inline constexpr int QueryDeviceType = 153;
inline constexpr int QueryPhysicalMinimumLevel = 154;
inline constexpr int QueryPowerFailure = 155;
inline constexpr int QueryActualLevel = 160;
inline constexpr int QueryMaxLevel = 161;
inline constexpr int QueryMinLevel = 162;
inline constexpr int QueryPowerOnLevel = 163;
inline constexpr int QuerySystemFailureLevel = 164;
inline constexpr int QueryFadeTimeFadeRate = 165;
inline constexpr int QuerySceneLevel0 = 176; // 176-191
inline constexpr int QueryGroups0To7 = 192;
inline constexpr int QueryGroups8To15 = 193;
inline constexpr int QueryRandomAddressH = 194;
inline constexpr int QueryRandomAddressM = 195;
inline constexpr int QueryRandomAddressL = 196;
inline constexpr int ReadMemoryLocation = 197; // bank in DTR1, location in DTR0
// Colour control (device type 8): each counts only right after ENABLE DEVICE TYPE 8.
inline constexpr int Activate = 226;
inline constexpr int SetTemporaryColourTemperature = 231;
inline constexpr int ColourTemperatureStepCooler = 232;
inline constexpr int ColourTemperatureStepWarmer = 233;
inline constexpr int StoreColourTemperatureLimit = 242;
inline constexpr int QueryGearFeaturesStatus = 247;
inline constexpr int QueryColourStatus = 248;
inline constexpr int QueryColourTypeFeatures = 249;
inline constexpr int QueryColourValue = 250;
inline constexpr int QueryExtendedVersionNumber = 255;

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

// --- Answers and levels
inline constexpr int Yes = 255;  // the answer YES
inline constexpr int Mask = 255; // as a level: no level, "not in the scene"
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

inline constexpr int ColourControl = 8; // the device type of colour control gear

// A colour control command: gear of other types read these numbers as their own extensions,
// or not at all, so each goes right after ENABLE DEVICE TYPE 8.
constexpr CommandRow colour(int number, std::string_view name, bool twice = false,
                            Answer answer = Answer::None,
                            QueryRetries retries = QueryRetries::WhileNegative)
{
    return {number, number, name, twice, answer, retries, ColourControl};
}

// Addressed commands (selector bit 1): every number 0-255 in exactly one row.
inline constexpr std::array AddressedCommands{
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
    row(129, "ENABLE WRITE MEMORY", Twice),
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
    row(156, "QUERY CONTENT DTR1", false, Answer::Byte),
    row(157, "QUERY CONTENT DTR2", false, Answer::Byte),
    range(158, 159, "RESERVED"),
    row(QueryActualLevel, "QUERY ACTUAL LEVEL", false, Answer::Byte),
    row(QueryMaxLevel, "QUERY MAX LEVEL", false, Answer::Byte),
    row(QueryMinLevel, "QUERY MIN LEVEL", false, Answer::Byte),
    row(QueryPowerOnLevel, "QUERY POWER ON LEVEL", false, Answer::Byte),
    row(QuerySystemFailureLevel, "QUERY SYSTEM FAILURE LEVEL", false, Answer::Byte),
    row(QueryFadeTimeFadeRate, "QUERY FADE TIME/FADE RATE", false, Answer::Byte),
    range(166, 175, "RESERVED"),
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
    colour(224, "SET TEMPORARY X-COORDINATE"),
    colour(225, "SET TEMPORARY Y-COORDINATE"),
    colour(Activate, "ACTIVATE"),
    colour(227, "X-COORDINATE STEP UP"),
    colour(228, "X-COORDINATE STEP DOWN"),
    colour(229, "Y-COORDINATE STEP UP"),
    colour(230, "Y-COORDINATE STEP DOWN"),
    colour(SetTemporaryColourTemperature, "SET TEMPORARY COLOUR TEMPERATURE Tc"),
    colour(ColourTemperatureStepCooler, "COLOUR TEMPERATURE Tc STEP COOLER"),
    colour(ColourTemperatureStepWarmer, "COLOUR TEMPERATURE Tc STEP WARMER"),
    colour(234, "SET TEMPORARY PRIMARY N DIMLEVEL"),
    colour(235, "SET TEMPORARY RGB DIMLEVEL"),
    colour(236, "SET TEMPORARY WAF DIMLEVEL"),
    colour(237, "SET TEMPORARY RGBWAF CONTROL"),
    colour(238, "COPY REPORT TO TEMPORARY"),
    colour(239, "RESERVED"),
    colour(240, "STORE TY PRIMARY N", Twice),
    colour(241, "STORE XY-COORDINATE PRIMARY N", Twice),
    // DTR2 names the limit, DTR1:DTR0 hold the value in mirek.
    colour(StoreColourTemperatureLimit, "STORE COLOUR TEMPERATURE Tc LIMIT", Twice),
    colour(243, "STORE GEAR FEATURES/STATUS", Twice),
    colour(244, "RESERVED"),
    colour(245, "ASSIGN COLOUR TO LINKED CHANNEL", Twice),
    colour(246, "START AUTO CALIBRATION", Twice),
    colour(QueryGearFeaturesStatus, "QUERY GEAR FEATURES/STATUS", false, Answer::Byte),
    colour(QueryColourStatus, "QUERY COLOUR STATUS", false, Answer::Byte),
    colour(QueryColourTypeFeatures, "QUERY COLOUR TYPE FEATURES", false, Answer::Byte),
    // The gear answer the high byte and leave the low byte in DTR0, where the selector was: a
    // lost answer is asked again only with the selector loaded afresh (colourtemperature.h).
    colour(QueryColourValue, "QUERY COLOUR VALUE", false, Answer::Byte, QueryRetries::Never),
    colour(251, "QUERY RGBWAF CONTROL", false, Answer::Byte),
    colour(252, "QUERY ASSIGNED COLOUR", false, Answer::Byte),
    colour(253, "RESERVED"),
    colour(254, "RESERVED"),
    colour(QueryExtendedVersionNumber, "QUERY EXTENDED VERSION NUMBER", false, Answer::Byte),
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
    row(0xC7, "WRITE MEMORY LOCATION", false, Answer::Byte),
};

// The table covers every addressed number once, in ascending order.
constexpr bool coversEveryNumber()
{
    int next = 0;
    for (const CommandRow &c : AddressedCommands) {
        if (c.first != next || c.last < c.first)
            return false;
        next = c.last + 1;
    }
    return next == 256;
}
static_assert(coversEveryNumber(), "every DALI command number 0-255 in exactly one row");

// The row of an addressed command (0-255), or of a special command's first byte; nullptr for
// a number outside the table or a reserved special byte.
const CommandRow *addressedCommand(int number);
const CommandRow *specialCommand(int firstByte);

// True for a range row (GO TO SCENE, ADD TO GROUP, ...): its members are shown numbered.
constexpr bool isNumberedRange(const CommandRow &c)
{
    return c.last > c.first && c.name != "RESERVED" && c.name != "APPLICATION EXTENDED COMMAND";
}

// "GO TO SCENE 3" for 18, "QUERY ACTUAL LEVEL" for 160, "RESERVED 12" for a reserved number;
// ranges count their members from 1, as the windows do.
QString commandName(int number);

// What a two-byte forward frame means, as the traffic view shows it:
//   "short 5: OFF", "group 1: GO TO SCENE 16", "all: arc power 254",
//   "DATA TRANSFER REGISTER 40", "SEARCHADDRH 0x12", "reserved A0 00".
QString describeFrame(int firstByte, int secondByte);

// Whether a forward frame is one the gear takes only when sent twice.
bool frameNeedsTwice(int firstByte, int secondByte);

// The kind of answer a forward frame asks for.
Answer frameAnswer(int firstByte, int secondByte);

} // namespace dali

} // namespace lumenor
