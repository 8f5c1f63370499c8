#pragma once
// Who a ballast is: its product (GTIN), its own identification number, its firmware and
// hardware versions and its device type, as memory bank 0 and QUERY DEVICE TYPE give them.
//
//   QUERY DEVICE TYPE [-> MASK: QUERY NEXT DEVICE TYPE until 254] -> QUERY VERSION NUMBER
//   (unless the caller has just asked it) -> memory bank 0 through the bank reader
//   (memorybank.h): DTR1 = 0, DTR0 = 0 -> READ MEMORY LOCATION: the bank's last location ->
//   DTR0 = 0x03 -> READ MEMORY LOCATION for each location the gear's layout has, up to its last
//
// The version number tells the layout. Gear of the standard's first edition (version below 8)
// hold GTIN, firmware version and a 4-byte identification number (0x03-0x0E) and nothing more
// of their identity: what follows 0x0E is the maker's own. DALI-2 gear (8 or more) hold an
// 8-byte identification number and a hardware version. Gear that give no version are read
// for what both layouts share (GTIN, firmware version); their identification number is
// unknown.

#include "bussession.h"
#include "memorybank.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace lumenor {

struct FirmwareVersion
{
    int major = 0;
    int minor = 0;
    bool operator==(const FirmwareVersion &) const = default;
};

struct GearIdentity
{
    int address = 0;
    std::optional<quint64> gtin;                 // 48 bits
    std::optional<quint64> identificationNumber; // 64 bits (first edition: 32)
    std::optional<FirmwareVersion> firmwareVersion;
    std::optional<FirmwareVersion> hardwareVersion;
    // QUERY VERSION NUMBER's answer; empty when there was none or it was MASK.
    std::optional<int> versionNumber;
    // The ballast holds MASK there (every byte 0xFF): a value it does not know, and no number.
    // The number above is empty then.
    bool gtinUnknown = false;
    bool identificationNumberUnknown = false;
    // Every device type, lowest first ([6, 8] for a tunable-white LED driver); [255] for gear
    // with several that do not list them; empty when the ballast did not say.
    QVector<int> deviceTypes;
    int lastLocation = -1; // bank 0's last location; -1: the bank did not answer
    // Locations the ballast should have answered and did not, one line each
    // ("location 0x0C did not answer").
    QStringList problems;

    bool complete() const { return problems.isEmpty(); }
};

// Bank 0's locations.
namespace bank0 {
inline constexpr int LastLocation = 0x00;
inline constexpr int Gtin = 0x03; // 6 bytes, most significant first
inline constexpr int GtinBytes = 6;
inline constexpr int FirmwareVersion = 0x09;      // major, minor
inline constexpr int IdentificationNumber = 0x0B; // up to 8 bytes, most significant first
inline constexpr int IdentificationNumberBytes = 8;
inline constexpr int HardwareVersion = 0x13; // major, minor
inline constexpr int LastRead = 0x14;        // nothing after it is read
// The first edition's identification number; beyond it the maker's locations.
inline constexpr int FirstEditionIdentificationNumberBytes = 4;
inline constexpr int FirstEditionLastRead =
    IdentificationNumber + FirstEditionIdentificationNumberBytes - 1;
// QUERY VERSION NUMBER from this on: DALI-2's layout.
inline constexpr int Dali2Version = 8;

inline constexpr dali::BankValue Values[]{
    {.name = "gtin", .first = Gtin, .last = Gtin + GtinBytes - 1},
    {.name = "firmware_version", .first = FirmwareVersion, .last = FirmwareVersion + 1},
    {.name = "identification_number",
     .first = IdentificationNumber,
     .last = IdentificationNumber + IdentificationNumberBytes - 1},
    {.name = "hardware_version", .first = HardwareVersion, .last = HardwareVersion + 1},
};
// Read only, no latch.
inline constexpr dali::MemoryBank Bank{.number = 0, .lastLocation = LastRead, .values = Values};
// What an installation file keeps of it: the GTIN and the identification number.
inline constexpr dali::BankValue KeptValues[]{Values[0], Values[2]};
inline constexpr dali::MemoryBank KeptBank{.number = 0,
                                           .lastLocation =
                                               IdentificationNumber + IdentificationNumberBytes - 1,
                                           .values = KeptValues};

// The first edition's: the identification number's 4 bytes end it.
inline constexpr dali::BankValue FirstEditionValues[]{
    Values[0],
    Values[1],
    {.name = "identification_number", .first = IdentificationNumber, .last = FirstEditionLastRead},
};
inline constexpr dali::MemoryBank FirstEditionBank{
    .number = 0, .lastLocation = FirstEditionLastRead, .values = FirstEditionValues};
inline constexpr dali::BankValue FirstEditionKeptValues[]{FirstEditionValues[0],
                                                          FirstEditionValues[2]};
inline constexpr dali::MemoryBank FirstEditionKeptBank{
    .number = 0, .lastLocation = FirstEditionLastRead, .values = FirstEditionKeptValues};

// A gear whose version is not known: what both layouts share.
inline constexpr dali::BankValue SharedValues[]{Values[0], Values[1]};
inline constexpr dali::MemoryBank SharedBank{
    .number = 0, .lastLocation = FirmwareVersion + 1, .values = SharedValues};
inline constexpr dali::BankValue SharedKeptValues[]{Values[0]};
inline constexpr dali::MemoryBank SharedKeptBank{
    .number = 0, .lastLocation = Gtin + GtinBytes - 1, .values = SharedKeptValues};
} // namespace bank0

// What readIdentity asks besides the bank's GTIN and identification number.
struct IdentityRead
{
    // The answer to QUERY DEVICE TYPE when the caller has just asked it (its presence
    // question): not asked again, and QUERY NEXT DEVICE TYPE follows it right away for MASK.
    std::optional<int> deviceType;
    bool types = true;    // the device types at all (a backup has them from its settings)
    bool versions = true; // the firmware and hardware versions (a backup does not keep them)
    // The answer to QUERY VERSION NUMBER (a session send's result) when the caller has just
    // asked it: not asked again. It tells bank 0's layout.
    std::optional<qint16> versionAnswer;
};

// The device types of a gear whose QUERY DEVICE TYPE has just answered MASK (several types):
// QUERY NEXT DEVICE TYPE right after it, once per type, lowest first, until its 254. Each answer
// moves the gear on, so a lost one is never asked again blindly: the list is asked afresh from
// QUERY DEVICE TYPE, once. Empty when the gear does not list them (gear older than DALI-2).
QVector<int> nextDeviceTypes(const std::function<qint16(const DaliFrame &)> &send,
                             const dali::Address &gear);

// Reads one ballast's identity by short address. The ballast is asked as it is: whether it
// is there is the caller's question (BusSession::presence).
GearIdentity readIdentity(BusSession &session, int shortAddress, const IdentityRead &what = {});

// Only the identification number, for a comparison with a file's: QUERY VERSION NUMBER, then
// the number's locations in that layout (4 for the first edition, 8 for DALI-2), without the
// bank's last location. nullopt when it is not there whole, or unknown (MASK, or no version).
std::optional<quint64> readIdentificationNumber(BusSession &session, int shortAddress);

// The GTIN as printed on the label: decimal, at least 13 digits (a GTIN-12 gets its leading
// zero), 14 for a GTIN-14.
QString gtinText(quint64 gtin);
// "1.4"
QString versionText(const FirmwareVersion &version);
// A string of decimal digits for the installation file and JSON: all of it, with no
// precision lost, so a 64-bit number never passes through a double. nullopt for anything
// that is not 1-20 decimal digits within 64 bits.
std::optional<quint64> decimalNumber(const QString &text);

} // namespace lumenor
