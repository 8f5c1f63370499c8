#pragma once
// What a luminaire used and how it is doing, as DALI-2 gear with the D4i parts keep it in
// memory banks:
//
//   202 active energy (Wh) and power (W), 203 apparent, 204 loadside: each a scale byte (a
//       signed power of ten, -6 to 6) and the value, most significant byte first, latched
//   205 control gear diagnostics: operating time, starts, supply, failures, temperature
//   206 light source diagnostics: starts, on time, voltage, current, failures, temperature
//
// The banks are data for the one memory bank reader (memorybank.h), which latches them and
// tells MASK (not known) and TMASK (not known just now) from a number. Here: the descriptions,
// the reading of one ballast's energy and diagnostics on a job's session, and the one way
// every front end writes a value ("230.0 V", "unknown").

#include "bussession.h"
#include "memorybank.h"

#include <QString>
#include <QVector>
#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace lumenor::dali {

inline constexpr int ActiveEnergyBankNumber = 202;
inline constexpr int ApparentEnergyBankNumber = 203;
inline constexpr int LoadsideEnergyBankNumber = 204;
inline constexpr int GearDiagnosticsBankNumber = 205;
inline constexpr int LightSourceDiagnosticsBankNumber = 206;

// How a value reads beyond its number.
enum class ValueShape
{
    Number,
    Flag, // a failure condition: 0 no, 1 yes
};

// One value of an energy or diagnostics bank, with the name a front end shows and the key
// JSON and the gateway use.
struct ReportedValue
{
    std::string_view key; // "supply_voltage"
    BankValue value;      // its name ("supply voltage"), locations, scale, unit
    ValueShape shape = ValueShape::Number;
    int decimals = 0; // shown after the point, for a fixed scale
};

struct ReportedBank
{
    std::string_view name; // "control gear diagnostics"
    MemoryBank bank;
    std::span<const ReportedValue> values; // in the order of bank.values
};

// Banks 202-206, by number; nullptr for any other.
const ReportedBank *reportedBank(int number);
const ReportedBank &activeEnergyBank();
const ReportedBank &gearDiagnosticsBank();
const ReportedBank &lightSourceDiagnosticsBank();
// Bank 205 as far as the gateway's sensors need it: operating time, start counter, supply
// voltage and temperature (and the version, read last, after the latch is let go).
const MemoryBank &gearDiagnosticsSummary();

// Whether a front end shows the value (the scale bytes of 202-204 are read, never shown).
bool isShown(const ReportedValue &value);
// The value as read, MASK and TMASK told apart from a number.
BankReading reportedReading(const ReportedValue &value, const BankContent &content);
// The number a Known value stands for, rounded to what its scale can say (no 0.30000000004
// from 3 * 10^-1); nullopt for MASK, TMASK, no answer or a scale byte outside -6 to 6.
std::optional<double> knownValue(const ReportedValue &value, const BankContent &content);
// A value as one line's worth of text: "230.0 V", "no", "unknown" for MASK, "not known just
// now" for TMASK, "no answer" for a location that did not answer.
QString valueText(const ReportedValue &value, const BankContent &content);

// One ballast's bank 202.
struct EnergyReading
{
    int address = 0;
    Presence presence = Presence::Present;
    bool hasBank = false;                // bank 202 answered
    BankReading energy;                  // Wh
    BankReading power;                   // W
    std::optional<double> kilowattHours; // known only
    std::optional<double> watts;
    QStringList problems; // locations that did not answer, a latch refused

    bool present() const { return presence == Presence::Present; }
};

// The energy of a ballast known to be there (the caller asked its presence).
EnergyReading readEnergy(BusSession &session, int shortAddress);
// From a bank already read.
EnergyReading energyFrom(int shortAddress, const BankContent &content);

// The energy of one ballast (`only`) or of every ballast on the bus, presence first.
struct EnergyRun
{
    RunEnd end;
    QVector<EnergyReading> ballasts; // present ones, or the one asked for as found
};
EnergyRun readBusEnergy(BusSession &session, std::optional<int> only,
                        JobListener *listener = nullptr);

// One ballast's banks 205 and 206.
struct DiagnosticsReading
{
    int address = 0;
    Presence presence = Presence::Present;
    QVector<BankContent> banks; // 205, then 206, as read (answered() false: the gear lacks it)
    RunEnd end;
};
DiagnosticsReading readDiagnostics(BusSession &session, int shortAddress);

// A window that shows a reading of diagnostics.
class DiagnosticsView
{
public:
    virtual ~DiagnosticsView() = default;
    virtual void diagnosticsStarted(int shortAddress) = 0;
    virtual void diagnosticsRead(const DiagnosticsReading &reading) = 0;
};

} // namespace lumenor::dali
