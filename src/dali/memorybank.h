#pragma once
// Memory banks as data, and the one reader and the one writer of any bank.
//
// A bank is described by its number, the last location this program reads and its lock / latch
// byte; its values by location range, storage (ROM, NVM, RAM), scale and unit. Reading goes
// through the job's session, one frame at a time:
//
//   DTR1 = bank
//   [latch: DTR0 = latch byte, ENABLE WRITE MEMORY (twice), WRITE MEMORY LOCATION 0xAA]
//   DTR0 = 0 -> READ MEMORY LOCATION: the bank's own last location
//   DTR0 = first value -> READ MEMORY LOCATION for each location the values cover, up to the
//       last location of the description or of the bank, whichever comes first
//   [latch: DTR0 = latch byte, ENABLE WRITE MEMORY (twice), WRITE MEMORY LOCATION 0xFF]
//
// Every read moves the gear's DTR0 on, answered or not, so no read is asked again blindly: a
// location that gives a clean "no answer" is left empty (reserved, or nothing there) and read
// once; one whose reply went wrong is read again, each time with DTR0 set to it first; and DTR0
// is set before a location whenever the reader does not know that DTR0 stands there (after a
// gap in the values, or after any read that went wrong).
//
// Writing: DTR1 = bank, DTR0 = location, ENABLE WRITE MEMORY (twice), WRITE MEMORY LOCATION for
// each byte; each answer must be the byte written.

#include "address.h"
#include "bussession.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>
#include <optional>
#include <span>
#include <string_view>

namespace lumenor::dali {

enum class Storage
{
    Rom, // set by the maker
    Nvm, // kept across a power cycle
    Ram, // lost at power down
};

// One value of a bank: the locations `first` to `last`, most significant byte first.
struct BankValue
{
    std::string_view name = {};
    int first = 0;
    int last = 0;
    Storage storage = Storage::Rom;
    // The number it stands for: raw * scale (a signed power of ten read from `scaleLocation`
    // when that is not -1) + offset, in `unit`.
    double scale = 1.0;
    int scaleLocation = -1;
    double offset = 0.0;
    std::string_view unit = {};

    constexpr int size() const { return last - first + 1; }
};

struct MemoryBank
{
    int number = 0;
    // The last location this program reads; the bank's own last location (its location 0) may
    // lie before it, and then the reading ends there.
    int lastLocation = 0;
    // The lock / latch byte (location 2 in the banks after bank 0); -1: the bank has none.
    int latchLocation = -1;
    std::span<const BankValue> values = {};
};

inline constexpr int BankLastLocation = 0x00; // of every bank: its own last location
inline constexpr int LatchOn = 0xAA;          // written to the latch byte: values held still
inline constexpr int LatchOff = 0xFF;         // and after the reading

// How a value stands.
enum class ValueState
{
    Known,
    Missing,            // a location of it gave no answer, or lies past the bank's end
    Unknown,            // MASK: every byte 0xFF
    TemporarilyUnknown, // TMASK: every byte 0xFF but the last, 0xFE
};

struct BankReading
{
    ValueState state = ValueState::Missing;
    quint64 raw = 0;    // Known: the bytes as one number
    double value = 0.0; // Known: raw with the scale and offset applied
};

// What a read of a bank gave.
struct BankContent
{
    int bank = 0;
    // Location 0: the bank's own last location; nullopt when the bank did not answer.
    std::optional<quint8> lastLocation;
    // By location, up to the last one read; nullopt: not read, or no answer.
    QVector<std::optional<quint8>> bytes;
    // Locations that should have answered and did not, one line each
    // ("location 0x0C did not answer"), and a latch the gear refused.
    QStringList problems;

    bool answered() const { return lastLocation.has_value(); }
    std::optional<quint8> at(int location) const
    {
        return location >= 0 && location < bytes.size() ? bytes[location] : std::nullopt;
    }
};

// The value's bytes as one number, most significant first; nullopt when one is missing.
std::optional<quint64> rawBytes(const BankContent &content, int first, int count);
// The value as `value` describes it, MASK and TMASK told apart from a number.
BankReading readingOf(const BankContent &content, const BankValue &value);

// "0x0C"
QString locationText(int location);

// Reads banks of one gear through the job's session (a stop, a port failure and the rest end
// the run as the session's send does).
class MemoryBankReader
{
public:
    MemoryBankReader(BusSession &session, const Address &gear);

    // The bank as `bank` describes it: location 0, then every location its values cover up to
    // its last location or the bank's, latched around the reading where the bank has a latch.
    BankContent read(const MemoryBank &bank);
    // Location 0, then the locations `first` to `last` (clipped to the bank's last location),
    // without latching.
    BankContent readRange(int bank, int first, int last);
    // Only the locations `first` to `last`, without location 0: for a caller that knows what
    // it looks for (one value to compare); nullopt where a location gave no answer.
    QVector<std::optional<quint8>> readLocations(int bank, int first, int last);

private:
    void selectBank(int bank);
    std::optional<quint8> readLocation(int location);
    void readInto(BankContent &content, int first, int last);
    bool latch(int latchLocation, int value);

    BusSession &m_session;
    Address m_gear;
    int m_next = -1; // where the gear's DTR0 stands, as far as it is known; -1 unknown
};

// Writes locations of one gear's bank.
class MemoryBankWriter
{
public:
    MemoryBankWriter(BusSession &session, const Address &gear);

    // Writes `bytes` from `location` on; the locations whose answer was not the byte written,
    // empty when every write was taken.
    QVector<int> write(int bank, int location, const QVector<quint8> &bytes);

private:
    BusSession &m_session;
    Address m_gear;
};

} // namespace lumenor::dali
