#pragma once
// What an emergency unit's answers mean: the bytes of QUERY EMERGENCY MODE, QUERY FEATURES,
// QUERY FAILURE STATUS and QUERY EMERGENCY STATUS as tables of bits with the names the
// standard gives them, and the values of the other queries in their units.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <optional>
#include <string_view>

namespace lumenor::emergency {

struct BitName
{
    int bit;
    std::string_view name;
};
using BitTable = std::array<BitName, 8>;

// QUERY EMERGENCY MODE
inline constexpr BitTable ModeBits{{
    {0, "rest mode"},
    {1, "normal mode"},
    {2, "emergency mode"},
    {3, "extended emergency mode"},
    {4, "function test"},
    {5, "duration test"},
    {6, "hardwired inhibit active"},
    {7, "hardwired switch on"},
}};
// QUERY FEATURES
inline constexpr BitTable FeatureBits{{
    {0, "integral emergency control gear"},
    {1, "maintained control gear"},
    {2, "switched maintained control gear"},
    {3, "auto test capability"},
    {4, "adjustable emergency level"},
    {5, "hardwired inhibit supported"},
    {6, "physical selection supported"},
    {7, "re-light in rest mode supported"},
}};
// QUERY FAILURE STATUS
inline constexpr BitTable FailureBits{{
    {0, "circuit failure"},
    {1, "battery duration failure"},
    {2, "battery failure"},
    {3, "emergency lamp failure"},
    {4, "function test max delay exceeded"},
    {5, "duration test max delay exceeded"},
    {6, "function test failed"},
    {7, "duration test failed"},
}};
// QUERY EMERGENCY STATUS
inline constexpr BitTable StatusBits{{
    {0, "inhibit mode"},
    {1, "function test done and result valid"},
    {2, "duration test done and result valid"},
    {3, "battery fully charged"},
    {4, "function test pending"},
    {5, "duration test pending"},
    {6, "identification active"},
    {7, "physically selected"},
}};

inline constexpr quint8 StatusInhibit = 1u << 0;
inline constexpr quint8 StatusFunctionDone = 1u << 1;
inline constexpr quint8 StatusDurationDone = 1u << 2;
inline constexpr quint8 FailureFunctionTestFailed = 1u << 6;
inline constexpr quint8 FailureDurationTestFailed = 1u << 7;
// The bits a function test's result is made of, and those of a duration test.
inline constexpr quint8 FunctionResultBits = 0x0D | 0x10 | FailureFunctionTestFailed;
inline constexpr quint8 DurationResultBits = 0x0F | 0x20 | FailureDurationTestFailed;

// The names of the bits set in `byte`, lowest bit first.
QStringList bitNames(const BitTable &table, quint8 byte);
// The mode as one word of ModeBits' (bits 0-5; several joined with ", "; "unknown" for none).
QString modeName(quint8 modeByte);

// The values of the other queries, in their units. MASK (255) is unknown where the standard
// says so.
std::optional<int> batteryPercent(quint8 charge); // 0-254 -> 0-100 %; 255: unknown
int durationMinutes(quint8 twoMinuteUnits);       // 255: 510 or more
int lampEmergencyHours(quint8 hours);             // 255: 255 or more
// A 16-bit quarter-hour count (QUERY TEST TIMING's high and low byte); 0xFFFF: none.
std::optional<int> quarterHoursToMinutes(int quarterHours);

} // namespace lumenor::emergency
