/*
 * Holds the command tables of the simulated bus and turns frame bytes into table rows and readable
 * names. decodeAddress() sorts the first byte of a frame; a special command then gets its row from
 * specialCommandRecord(), and any other command gets one from commandRecord(), where the enabled
 * device type chooses between two readings of 224-255. Bus::deliver() acts on the send-twice flag,
 * answer kind and device type in the row, so a wrong field changes behaviour and not just the
 * text. The tables are constant, the functions keep no state between calls, and the rows they hand
 * out stay valid for the whole run.
 */
#include "commands.h"

#include <algorithm>
#include <array>

namespace lumenor::sim {

namespace {

using A = AnswerKind;
// Goes in the last field of a row, after first number, last number, operation, name, send-twice
// flag and answer kind. Rows that leave it out apply to any device type, which coversEveryNumber()
// checks for the numbers below 224. The colour rows are also the fallback reading of 224-255:
// commandRecord() returns them for any enabled type other than emergency lighting, and when none
// is enabled.
constexpr int Dt8 = ColourControlDeviceType;

// Every command number 0-255 falls in exactly one row, in ascending order. Numbers the
// standard leaves unused are RESERVED; 224-255 are the device-type specific extensions that
// only count right after ENABLE DEVICE TYPE.
constexpr std::array Commands{
    CommandRecord{0, 0, Op::Off, "OFF", false, A::None},
    CommandRecord{1, 1, Op::Up, "UP", false, A::None},
    CommandRecord{2, 2, Op::Down, "DOWN", false, A::None},
    CommandRecord{3, 3, Op::StepUp, "STEP UP", false, A::None},
    CommandRecord{4, 4, Op::StepDown, "STEP DOWN", false, A::None},
    CommandRecord{5, 5, Op::RecallMaxLevel, "RECALL MAX LEVEL", false, A::None},
    CommandRecord{6, 6, Op::RecallMinLevel, "RECALL MIN LEVEL", false, A::None},
    CommandRecord{7, 7, Op::StepDownAndOff, "STEP DOWN AND OFF", false, A::None},
    CommandRecord{8, 8, Op::OnAndStepUp, "ON AND STEP UP", false, A::None},
    CommandRecord{9, 9, Op::Reserved, "RESERVED", false, A::None},
    CommandRecord{10, 10, Op::GoToLastActiveLevel, "GO TO LAST ACTIVE LEVEL", false, A::None},
    CommandRecord{11, 15, Op::Reserved, "RESERVED", false, A::None},
    CommandRecord{16, 31, Op::GoToScene, "GO TO SCENE", false, A::None},
    CommandRecord{32, 32, Op::Reset, "RESET", true, A::None},
    CommandRecord{33, 33, Op::StoreActualLevelInDtr, "STORE ACTUAL LEVEL IN DTR", true, A::None},
    CommandRecord{34, 36, Op::Reserved, "RESERVED", true, A::None},
    CommandRecord{37, 37, Op::IdentifyDevice, "IDENTIFY DEVICE", true, A::None},
    CommandRecord{38, 41, Op::Reserved, "RESERVED", true, A::None},
    CommandRecord{42, 42, Op::StoreMaxLevel, "STORE DTR AS MAX LEVEL", true, A::None},
    CommandRecord{43, 43, Op::StoreMinLevel, "STORE DTR AS MIN LEVEL", true, A::None},
    CommandRecord{44, 44, Op::StoreSystemFailureLevel, "STORE DTR AS SYSTEM FAILURE LEVEL", true,
                  A::None},
    CommandRecord{45, 45, Op::StorePowerOnLevel, "STORE DTR AS POWER ON LEVEL", true, A::None},
    CommandRecord{46, 46, Op::StoreFadeTime, "STORE DTR AS FADE TIME", true, A::None},
    CommandRecord{47, 47, Op::StoreFadeRate, "STORE DTR AS FADE RATE", true, A::None},
    CommandRecord{48, 63, Op::Reserved, "RESERVED", true, A::None},
    CommandRecord{64, 79, Op::StoreScene, "STORE DTR AS SCENE", true, A::None},
    CommandRecord{80, 95, Op::RemoveFromScene, "REMOVE FROM SCENE", true, A::None},
    CommandRecord{96, 111, Op::AddToGroup, "ADD TO GROUP", true, A::None},
    CommandRecord{112, 127, Op::RemoveFromGroup, "REMOVE FROM GROUP", true, A::None},
    CommandRecord{128, 128, Op::StoreShortAddress, "STORE DTR AS SHORT ADDRESS", true, A::None},
    CommandRecord{129, 129, Op::EnableWriteMemory, "ENABLE WRITE MEMORY", true, A::None},
    CommandRecord{130, 143, Op::Reserved, "RESERVED", false, A::None},
    CommandRecord{144, 144, Op::QueryStatus, "QUERY STATUS", false, A::Value},
    CommandRecord{145, 145, Op::QueryControlGear, "QUERY CONTROL GEAR", false, A::YesNo},
    CommandRecord{146, 146, Op::QueryLampFailure, "QUERY LAMP FAILURE", false, A::YesNo},
    CommandRecord{147, 147, Op::QueryLampPowerOn, "QUERY LAMP POWER ON", false, A::YesNo},
    CommandRecord{148, 148, Op::QueryLimitError, "QUERY LIMIT ERROR", false, A::YesNo},
    CommandRecord{149, 149, Op::QueryResetState, "QUERY RESET STATE", false, A::YesNo},
    CommandRecord{150, 150, Op::QueryMissingShortAddress, "QUERY MISSING SHORT ADDRESS", false,
                  A::YesNo},
    CommandRecord{151, 151, Op::QueryVersionNumber, "QUERY VERSION NUMBER", false, A::Value},
    CommandRecord{152, 152, Op::QueryContentDtr, "QUERY CONTENT DTR", false, A::Value},
    CommandRecord{153, 153, Op::QueryDeviceType, "QUERY DEVICE TYPE", false, A::Value},
    CommandRecord{154, 154, Op::QueryPhysicalMinimum, "QUERY PHYSICAL MINIMUM LEVEL", false,
                  A::Value},
    CommandRecord{155, 155, Op::QueryPowerFailure, "QUERY POWER FAILURE", false, A::YesNo},
    CommandRecord{156, 156, Op::QueryContentDtr1, "QUERY CONTENT DTR1", false, A::Value},
    CommandRecord{157, 157, Op::QueryContentDtr2, "QUERY CONTENT DTR2", false, A::Value},
    CommandRecord{158, 159, Op::Reserved, "RESERVED", false, A::None},
    CommandRecord{160, 160, Op::QueryActualLevel, "QUERY ACTUAL LEVEL", false, A::Value},
    CommandRecord{161, 161, Op::QueryMaxLevel, "QUERY MAX LEVEL", false, A::Value},
    CommandRecord{162, 162, Op::QueryMinLevel, "QUERY MIN LEVEL", false, A::Value},
    CommandRecord{163, 163, Op::QueryPowerOnLevel, "QUERY POWER ON LEVEL", false, A::Value},
    CommandRecord{164, 164, Op::QuerySystemFailureLevel, "QUERY SYSTEM FAILURE LEVEL", false,
                  A::Value},
    CommandRecord{165, 165, Op::QueryFadeTimeRate, "QUERY FADE TIME/FADE RATE", false, A::Value},
    CommandRecord{166, 166, Op::Reserved, "RESERVED", false, A::None},
    CommandRecord{167, 167, Op::QueryNextDeviceType, "QUERY NEXT DEVICE TYPE", false, A::Value},
    CommandRecord{168, 175, Op::Reserved, "RESERVED", false, A::None},
    CommandRecord{176, 191, Op::QuerySceneLevel, "QUERY SCENE LEVEL", false, A::Value},
    CommandRecord{192, 192, Op::QueryGroupsLow, "QUERY GROUPS 0-7", false, A::Value},
    CommandRecord{193, 193, Op::QueryGroupsHigh, "QUERY GROUPS 8-15", false, A::Value},
    CommandRecord{194, 194, Op::QueryRandomAddressH, "QUERY RANDOM ADDRESS H", false, A::Value},
    CommandRecord{195, 195, Op::QueryRandomAddressM, "QUERY RANDOM ADDRESS M", false, A::Value},
    CommandRecord{196, 196, Op::QueryRandomAddressL, "QUERY RANDOM ADDRESS L", false, A::Value},
    CommandRecord{197, 197, Op::ReadMemoryLocation, "READ MEMORY LOCATION", false, A::Value},
    CommandRecord{198, 223, Op::Reserved, "RESERVED", false, A::None},
    // Colour control (device type 8). Numbers 224-255 mean something else to gear of other
    // device types (emergency lighting's are in their own table below); each row names its
    // type.
    CommandRecord{224, 224, Op::ColourOfOtherType, "SET TEMPORARY X-COORDINATE", false, A::None,
                  Dt8},
    CommandRecord{225, 225, Op::ColourOfOtherType, "SET TEMPORARY Y-COORDINATE", false, A::None,
                  Dt8},
    CommandRecord{226, 226, Op::Activate, "ACTIVATE", false, A::None, Dt8},
    CommandRecord{227, 227, Op::ColourOfOtherType, "X-COORDINATE STEP UP", false, A::None, Dt8},
    CommandRecord{228, 228, Op::ColourOfOtherType, "X-COORDINATE STEP DOWN", false, A::None, Dt8},
    CommandRecord{229, 229, Op::ColourOfOtherType, "Y-COORDINATE STEP UP", false, A::None, Dt8},
    CommandRecord{230, 230, Op::ColourOfOtherType, "Y-COORDINATE STEP DOWN", false, A::None, Dt8},
    CommandRecord{231, 231, Op::SetTemporaryColourTemperature,
                  "SET TEMPORARY COLOUR TEMPERATURE Tc", false, A::None, Dt8},
    CommandRecord{232, 232, Op::ColourTemperatureStepCooler, "COLOUR TEMPERATURE Tc STEP COOLER",
                  false, A::None, Dt8},
    CommandRecord{233, 233, Op::ColourTemperatureStepWarmer, "COLOUR TEMPERATURE Tc STEP WARMER",
                  false, A::None, Dt8},
    CommandRecord{234, 234, Op::ColourOfOtherType, "SET TEMPORARY PRIMARY N DIMLEVEL", false,
                  A::None, Dt8},
    CommandRecord{235, 235, Op::ColourOfOtherType, "SET TEMPORARY RGB DIMLEVEL", false, A::None,
                  Dt8},
    CommandRecord{236, 236, Op::ColourOfOtherType, "SET TEMPORARY WAF DIMLEVEL", false, A::None,
                  Dt8},
    CommandRecord{237, 237, Op::ColourOfOtherType, "SET TEMPORARY RGBWAF CONTROL", false, A::None,
                  Dt8},
    CommandRecord{238, 238, Op::ColourOfOtherType, "COPY REPORT TO TEMPORARY", false, A::None, Dt8},
    CommandRecord{239, 239, Op::Reserved, "RESERVED", false, A::None, Dt8},
    CommandRecord{240, 240, Op::ColourOfOtherType, "STORE TY PRIMARY N", true, A::None, Dt8},
    CommandRecord{241, 241, Op::ColourOfOtherType, "STORE XY-COORDINATE PRIMARY N", true, A::None,
                  Dt8},
    CommandRecord{242, 242, Op::StoreColourTemperatureLimit, "STORE COLOUR TEMPERATURE Tc LIMIT",
                  true, A::None, Dt8},
    CommandRecord{243, 243, Op::StoreGearFeaturesStatus, "STORE GEAR FEATURES/STATUS", true,
                  A::None, Dt8},
    CommandRecord{244, 244, Op::Reserved, "RESERVED", true, A::None, Dt8},
    CommandRecord{245, 245, Op::ColourOfOtherType, "ASSIGN COLOUR TO LINKED CHANNEL", true, A::None,
                  Dt8},
    CommandRecord{246, 246, Op::ColourOfOtherType, "START AUTO CALIBRATION", true, A::None, Dt8},
    CommandRecord{247, 247, Op::QueryGearFeaturesStatus, "QUERY GEAR FEATURES/STATUS", false,
                  A::Value, Dt8},
    CommandRecord{248, 248, Op::QueryColourStatus, "QUERY COLOUR STATUS", false, A::Value, Dt8},
    CommandRecord{249, 249, Op::QueryColourTypeFeatures, "QUERY COLOUR TYPE FEATURES", false,
                  A::Value, Dt8},
    CommandRecord{250, 250, Op::QueryColourValue, "QUERY COLOUR VALUE", false, A::Value, Dt8},
    CommandRecord{251, 251, Op::ColourOfOtherType, "QUERY RGBWAF CONTROL", false, A::Value, Dt8},
    CommandRecord{252, 252, Op::ColourOfOtherType, "QUERY ASSIGNED COLOUR", false, A::Value, Dt8},
    CommandRecord{253, 254, Op::Reserved, "RESERVED", false, A::None, Dt8},
    CommandRecord{255, 255, Op::QueryExtendedVersionNumber, "QUERY EXTENDED VERSION NUMBER", false,
                  A::Value, Dt8},
};

// Marks the emergency rows and is also the value commandRecord() compares with to choose their
// table. That table is indexed by position, so its rows must stay one per number and in order: 241
// is at index 241 - 224 = 17, QUERY BATTERY CHARGE.
constexpr int Dt1 = EmergencyLightingDeviceType;

// Emergency lighting (device type 1): control and configuration commands count only when sent
// twice; the queries always answer.
constexpr std::array EmergencyCommands{
    CommandRecord{224, 224, Op::Rest, "REST", true, A::None, Dt1},
    CommandRecord{225, 225, Op::Inhibit, "INHIBIT", true, A::None, Dt1},
    CommandRecord{226, 226, Op::ReLightResetInhibit, "RE-LIGHT/RESET INHIBIT", true, A::None, Dt1},
    CommandRecord{227, 227, Op::StartFunctionTest, "START FUNCTION TEST", true, A::None, Dt1},
    CommandRecord{228, 228, Op::StartDurationTest, "START DURATION TEST", true, A::None, Dt1},
    CommandRecord{229, 229, Op::StopTest, "STOP TEST", true, A::None, Dt1},
    CommandRecord{230, 230, Op::ResetFunctionTestDoneFlag, "RESET FUNCTION TEST DONE FLAG", true,
                  A::None, Dt1},
    CommandRecord{231, 231, Op::ResetDurationTestDoneFlag, "RESET DURATION TEST DONE FLAG", true,
                  A::None, Dt1},
    CommandRecord{232, 232, Op::ResetLampTime, "RESET LAMP TIME", true, A::None, Dt1},
    CommandRecord{233, 233, Op::StoreEmergencyLevel, "STORE DTR AS EMERGENCY LEVEL", true, A::None,
                  Dt1},
    CommandRecord{234, 234, Op::StoreTestDelayTimeHigh, "STORE TEST DELAY TIME HIGH BYTE", true,
                  A::None, Dt1},
    CommandRecord{235, 235, Op::StoreTestDelayTimeLow, "STORE TEST DELAY TIME LOW BYTE", true,
                  A::None, Dt1},
    CommandRecord{236, 236, Op::StoreFunctionTestInterval, "STORE FUNCTION TEST INTERVAL", true,
                  A::None, Dt1},
    CommandRecord{237, 237, Op::StoreDurationTestInterval, "STORE DURATION TEST INTERVAL", true,
                  A::None, Dt1},
    CommandRecord{238, 238, Op::StoreTestExecutionTimeout, "STORE TEST EXECUTION TIMEOUT", true,
                  A::None, Dt1},
    CommandRecord{239, 239, Op::StoreProlongTime, "STORE PROLONG TIME", true, A::None, Dt1},
    CommandRecord{240, 240, Op::StartIdentification, "START IDENTIFICATION", true, A::None, Dt1},
    CommandRecord{241, 241, Op::QueryBatteryCharge, "QUERY BATTERY CHARGE", false, A::Value, Dt1},
    CommandRecord{242, 242, Op::QueryTestTiming, "QUERY TEST TIMING", false, A::Value, Dt1},
    CommandRecord{243, 243, Op::QueryDurationTestResult, "QUERY DURATION TEST RESULT", false,
                  A::Value, Dt1},
    CommandRecord{244, 244, Op::QueryLampEmergencyTime, "QUERY LAMP EMERGENCY TIME", false,
                  A::Value, Dt1},
    CommandRecord{245, 245, Op::QueryLampTotalOperationTime, "QUERY LAMP TOTAL OPERATION TIME",
                  false, A::Value, Dt1},
    CommandRecord{246, 246, Op::QueryEmergencyLevel, "QUERY EMERGENCY LEVEL", false, A::Value, Dt1},
    CommandRecord{247, 247, Op::QueryEmergencyMinLevel, "QUERY EMERGENCY MIN LEVEL", false,
                  A::Value, Dt1},
    CommandRecord{248, 248, Op::QueryEmergencyMaxLevel, "QUERY EMERGENCY MAX LEVEL", false,
                  A::Value, Dt1},
    CommandRecord{249, 249, Op::QueryRatedDuration, "QUERY RATED DURATION", false, A::Value, Dt1},
    CommandRecord{250, 250, Op::QueryEmergencyMode, "QUERY EMERGENCY MODE", false, A::Value, Dt1},
    CommandRecord{251, 251, Op::QueryFeatures, "QUERY FEATURES", false, A::Value, Dt1},
    CommandRecord{252, 252, Op::QueryFailureStatus, "QUERY FAILURE STATUS", false, A::Value, Dt1},
    CommandRecord{253, 253, Op::QueryEmergencyStatus, "QUERY EMERGENCY STATUS", false, A::Value,
                  Dt1},
    CommandRecord{254, 254, Op::PerformDtrSelectedFunction, "PERFORM DTR SELECTED FUNCTION", true,
                  A::None, Dt1},
    CommandRecord{255, 255, Op::QueryExtendedVersionNumber, "QUERY EXTENDED VERSION NUMBER", false,
                  A::Value, Dt1},
};

// First bytes of the special commands; the second byte is their data.
constexpr std::array SpecialCommands{
    CommandRecord{0xA1, 0xA1, Op::Terminate, "TERMINATE", false, A::None},
    CommandRecord{0xA3, 0xA3, Op::SetDtr, "DATA TRANSFER REGISTER", false, A::None},
    CommandRecord{0xA5, 0xA5, Op::Initialise, "INITIALISE", true, A::None},
    CommandRecord{0xA7, 0xA7, Op::Randomise, "RANDOMISE", true, A::None},
    CommandRecord{0xA9, 0xA9, Op::Compare, "COMPARE", false, A::YesNo},
    CommandRecord{0xAB, 0xAB, Op::Withdraw, "WITHDRAW", false, A::None},
    CommandRecord{0xB1, 0xB1, Op::SearchAddrH, "SEARCHADDRH", false, A::None},
    CommandRecord{0xB3, 0xB3, Op::SearchAddrM, "SEARCHADDRM", false, A::None},
    CommandRecord{0xB5, 0xB5, Op::SearchAddrL, "SEARCHADDRL", false, A::None},
    CommandRecord{0xB7, 0xB7, Op::ProgramShortAddress, "PROGRAM SHORT ADDRESS", false, A::None},
    CommandRecord{0xB9, 0xB9, Op::VerifyShortAddress, "VERIFY SHORT ADDRESS", false, A::YesNo},
    CommandRecord{0xBB, 0xBB, Op::QueryShortAddress, "QUERY SHORT ADDRESS", false, A::Value},
    CommandRecord{0xBD, 0xBD, Op::PhysicalSelection, "PHYSICAL SELECTION", false, A::None},
    CommandRecord{0xC1, 0xC1, Op::EnableDeviceType, "ENABLE DEVICE TYPE", false, A::None},
    CommandRecord{0xC3, 0xC3, Op::SetDtr1, "DATA TRANSFER REGISTER 1", false, A::None},
    CommandRecord{0xC5, 0xC5, Op::SetDtr2, "DATA TRANSFER REGISTER 2", false, A::None},
    CommandRecord{0xC7, 0xC7, Op::WriteMemoryLocation, "WRITE MEMORY LOCATION", false, A::Value},
    CommandRecord{0xC9, 0xC9, Op::WriteMemoryLocationNoReply, "WRITE MEMORY LOCATION - NO REPLY",
                  false, A::None},
};

// Walks the general table at compile time. A gap, an overlap or a row out of order makes a row
// start somewhere other than at the first number not yet covered, and the check fails.
constexpr bool coversEveryNumber()
{
    // The first number that no row has covered yet. After the reserved row 11-15 it is 16, where
    // GO TO SCENE must begin, and after that row it is 32.
    int next = 0;
    for (const CommandRecord &r : Commands) {
        // The second test stops a reversed range: a row from 16 to 10 starts where it should, but
        // would set next back to 11 and let numbers be covered twice.
        if (r.first != next || r.last < r.first)
            return false;
        // the extensions, and only they, need a device type enabled first
        if ((r.first >= 224) != (r.deviceType != CommandRecord::AnyDeviceType))
            return false;
        next = r.last + 1;
    }
    // Catches a table that ends early. An int can reach 256 after the row ending at 255, where an
    // eight-bit counter would wrap to 0.
    return next == 256;
}
// commandRecord() dereferences its search result without testing for the end of the table, so a
// number without a row has to stop the build here.
static_assert(coversEveryNumber(), "every command number needs exactly one record");

// Stricter than the check on the general table, since commandRecord() indexes this one instead of
// searching it: row n must hold number 224 + n and nothing else.
constexpr bool coversEveryEmergencyNumber()
{
    // Also fixes the first row at 224, the number commandRecord() subtracts to get an index.
    int next = 224;
    for (const CommandRecord &r : EmergencyCommands) {
        // Ranges are refused here. Merging 224 and 225 into one row would move each later row down
        // by one, and 227 would then fetch START DURATION TEST instead of START FUNCTION TEST.
        if (r.first != next || r.last != r.first || r.deviceType != Dt1)
            return false;
        next = r.last + 1;
    }
    // Reaching 256 from 224 in steps of one means 32 rows, so the highest index used, 255 - 224 =
    // 31, lies inside the table.
    return next == 256;
}
static_assert(coversEveryEmergencyNumber(), "every emergency command needs exactly one record");

} // namespace

// Finds the row for the second byte of a command frame. The same number can differ in more than
// its name: 227 with type 1 enabled is START FUNCTION TEST, which must be sent twice, but with
// type 8 or none it is X-COORDINATE STEP UP, which counts at once. The caller must therefore
// settle which enable is in force before asking. The bus passes -1 when there is none.
const CommandRecord &commandRecord(quint8 number, int enabledDeviceType)
{
    // Both tests are needed. An enabled type 1 does not change the numbers below 224, and without
    // the first test QUERY CONTROL GEAR, 145, would give the index -79.
    if (number >= EmergencyCommands.front().first && enabledDeviceType == Dt1)
        return EmergencyCommands[number - EmergencyCommands.front().first];
    // Comparing with the last number alone is enough because the rows ascend without gaps: the
    // first row that does not end below the number contains it. For 20, the rows up to 11-15 are
    // passed over and 16-31 is taken.
    const auto it = std::find_if(Commands.begin(), Commands.end(),
                                 [number](const CommandRecord &r) { return number <= r.last; });
    return *it; // the static_assert guarantees a row for every number
}

// Finds the row of a special command by the first byte of the frame, or gives null when there is
// none. decodeAddress() relies on that null to tell reserved bytes from special ones: 0xA1 finds
// TERMINATE, while 0xAD has no row.
const CommandRecord *specialCommandRecord(quint8 firstByte)
{
    // An exact match on the first byte, so this table could stand in any order. No compile-time
    // check covers it: if a byte were entered twice, the later row would never be found.
    const auto it =
        std::find_if(SpecialCommands.begin(), SpecialCommands.end(),
                     [firstByte](const CommandRecord &r) { return r.first == firstByte; });
    // Turns the iterator into a plain pointer to the table's own row, so the caller must not
    // delete it.
    return it == SpecialCommands.end() ? nullptr : &*it;
}

// Names a command for the record of bus traffic. The number must lie within the given row, as it
// does when the row came from commandRecord() for that same number; otherwise the offset worked
// out at the end means nothing.
QString commandName(const CommandRecord &record, int number)
{
    const QString name = QLatin1String(record.name);
    // Tested before the range, so that reserved numbers are shown whole: 135, in the row 130-143,
    // reads RESERVED 135 and not RESERVED 5. Reserved rows of a single number, such as 9, also get
    // their number this way.
    if (record.op == Op::Reserved)
        return QStringLiteral("%1 %2").arg(name).arg(number);
    if (record.first == record.last)
        return name;
    // A row that spans several numbers carries its scene or group as the offset from its first: 21
    // gives GO TO SCENE 5, and 79 gives STORE DTR AS SCENE 15.
    return QStringLiteral("%1 %2").arg(name).arg(number - record.first);
}

// Sorts the first byte of a frame by range: 0x00-0x7F short, 0x80-0x9F group, 0xFE and 0xFF
// broadcast, and the bytes between either special or reserved, depending on the table.
Address decodeAddress(quint8 firstByte)
{
    Address a;
    // The low bit says how to read the second byte: 1 for a command number, 0 for a direct arc
    // power level. It is filled in for special and reserved bytes too, but Bus::deliver() has
    // dealt with those before it looks at this field.
    a.command = firstByte & 1;
    if (firstByte < 0x80) {
        a.kind = Addressing::Short;
        // Dropping the low bit leaves an address from 0 to 63: 0x0A and 0x0B both mean short 5,
        // the first with a level and the second with a command.
        a.index = firstByte >> 1;
    } else if (firstByte < 0xA0) {
        a.kind = Addressing::Group;
        // The shift alone would keep the group marker from bit 7. For 0x87 it gives 0x43, and the
        // mask leaves group 3; the result is always 0 to 15.
        a.index = (firstByte >> 1) & 0x0F;
    } else if (firstByte >= 0xFE) {
        // 0xFE carries a level and 0xFF a command. The index keeps its default, as there is no
        // single address to store.
        a.kind = Addressing::Broadcast;
    } else if (specialCommandRecord(firstByte)) {
        // Only 0xA0 to 0xFD get this far. The listed first bytes are all odd, so an even byte in
        // this range, such as 0xC0, always ends up reserved.
        a.kind = Addressing::Special;
    } else {
        // No gear is given such a frame, but the bus still lets it cancel a waiting first copy and
        // an enable.
        a.kind = Addressing::Reserved;
    }
    return a;
}

// Gives the words that open a frame's description, as in "short 5: OFF". Bus::deliver() asks only
// for short, group and broadcast targets, because it returns earlier for special and reserved
// frames.
QString addressName(const Address &address)
{
    switch (address.kind) {
    case Addressing::Short:
        return QStringLiteral("short %1").arg(address.index);
    case Addressing::Group:
        return QStringLiteral("group %1").arg(address.index);
    case Addressing::Broadcast:
        return QStringLiteral("broadcast");
    case Addressing::Special:
        return QStringLiteral("special");
    // Leaves the switch for the shared return below. With no default label, compilers can warn
    // when a new kind of address is added but not handled here.
    case Addressing::Reserved:
        break;
    }
    return QStringLiteral("reserved");
}

} // namespace lumenor::sim
