/*
 * Turns the raw bytes of memory banks 202 to 206 into numbers and text. Compile-time tables give
 * each value's key, locations and scale, and bankValues() cuts them down to what the bank reader
 * takes, so reading and display share one description. A BankContent passes through
 * reportedReading(), which settles the state, and knownValue(), which settles the number;
 * valueText() and energyFrom() build on both. readBusEnergy() and readDiagnostics() run their own
 * session job, while readEnergy() relies on its caller for the presence check.
 */
#include "energybanks.h"

#include "commands.h"

#include <QLocale>
#include <cmath>

namespace lumenor::dali {

namespace {

using S = ValueShape;
constexpr int LatchByte = 2;
constexpr int TemperatureOffset = -60; // a byte of 60 is 0 degrees C

// The scale byte of a bank 202-204 value (a signed power of ten) is a location of its own;
// listed as a value so the reader reads it, never shown.
constexpr ValueShape Scale = ValueShape::Number;

// The -1 means no scale location: the factor is fixed here and not read from the gear. `decimals`
// has to fit `scale`, since knownValue() rounds to it: 0.1 with 1 decimal turns raw 2305 into
// 230.5, while 0 decimals would lose the tenths.
constexpr ReportedValue number(std::string_view key, std::string_view name, int first, int last,
                               Storage storage, std::string_view unit = {}, double scale = 1.0,
                               int decimals = 0)
{
    return ReportedValue{key, BankValue{name, first, last, storage, scale, -1, 0.0, unit},
                         S::Number, decimals};
}
constexpr ReportedValue flag(std::string_view key, std::string_view name, int location)
{
    return ReportedValue{key, BankValue{name, location, location, Storage::Ram}, S::Flag, 0};
}
constexpr ReportedValue counter(std::string_view key, std::string_view name, int location)
{
    return number(key, name, location, location, Storage::Nvm);
}
constexpr ReportedValue temperature(std::string_view key, std::string_view name, int location)
{
    return ReportedValue{key,
                         BankValue{name, location, location, Storage::Ram, 1.0, -1,
                                   double(TemperatureOffset), "\u00B0C"},
                         S::Number, 0};
}
// The value starts right after its scale byte, so only the scale's location and the value's end
// are given. 0x04 and 0x0A make a six-byte value at 0x05 to 0x0A; 0x0B and 0x0F make four bytes at
// 0x0C to 0x0F.
constexpr ReportedValue scaled(std::string_view key, std::string_view name, int scaleLocation,
                               int last, Storage storage, std::string_view unit)
{
    return ReportedValue{
        key, BankValue{name, scaleLocation + 1, last, storage, 1.0, scaleLocation, 0.0, unit},
        S::Number, 0};
}
// The name must stay "scale": isScaleByte() knows these entries by it, and under another name
// isShown() would let them through.
constexpr ReportedValue scaleByte(std::string_view key, int location)
{
    return ReportedValue{key, BankValue{"scale", location, location, Storage::Rom}, Scale, 0};
}

constexpr std::array ActiveEnergyValues{
    number("version", "bank version", 0x03, 0x03, Storage::Rom),
    scaleByte("active_energy_scale", 0x04),
    scaled("active_energy", "active energy", 0x04, 0x0A, Storage::Nvm, "Wh"),
    scaleByte("active_power_scale", 0x0B),
    scaled("active_power", "active power", 0x0B, 0x0F, Storage::Ram, "W"),
};
constexpr std::array ApparentEnergyValues{
    number("version", "bank version", 0x03, 0x03, Storage::Rom),
    scaleByte("apparent_energy_scale", 0x04),
    scaled("apparent_energy", "apparent energy", 0x04, 0x0A, Storage::Nvm, "VAh"),
    scaleByte("apparent_power_scale", 0x0B),
    scaled("apparent_power", "apparent power", 0x0B, 0x0F, Storage::Ram, "VA"),
};
constexpr std::array LoadsideEnergyValues{
    number("version", "bank version", 0x03, 0x03, Storage::Rom),
    scaleByte("loadside_energy_scale", 0x04),
    scaled("loadside_energy", "loadside active energy", 0x04, 0x0A, Storage::Nvm, "Wh"),
    scaleByte("loadside_power_scale", 0x0B),
    scaled("loadside_power", "loadside active power", 0x0B, 0x0F, Storage::Ram, "W"),
};

constexpr std::array GearDiagnosticsValues{
    number("version", "bank version", 0x03, 0x03, Storage::Rom),
    number("operating_time", "operating time", 0x04, 0x07, Storage::Nvm, "s"),
    number("start_counter", "start counter", 0x08, 0x0A, Storage::Nvm),
    number("supply_voltage", "supply voltage", 0x0B, 0x0C, Storage::Ram, "V", 0.1, 1),
    number("supply_frequency", "supply frequency", 0x0D, 0x0D, Storage::Ram, "Hz"),
    number("power_factor", "power factor", 0x0E, 0x0E, Storage::Ram, {}, 0.01, 2),
    flag("failure", "overall failure", 0x0F),
    counter("failure_counter", "overall failure counter", 0x10),
    flag("undervoltage", "supply undervoltage", 0x11),
    counter("undervoltage_counter", "supply undervoltage counter", 0x12),
    flag("overvoltage", "supply overvoltage", 0x13),
    counter("overvoltage_counter", "supply overvoltage counter", 0x14),
    flag("power_limitation", "output power limitation", 0x15),
    counter("power_limitation_counter", "output power limitation counter", 0x16),
    flag("thermal_derating", "thermal derating", 0x17),
    counter("thermal_derating_counter", "thermal derating counter", 0x18),
    flag("thermal_shutdown", "thermal shutdown", 0x19),
    counter("thermal_shutdown_counter", "thermal shutdown counter", 0x1A),
    temperature("temperature", "temperature", 0x1B),
    number("output_current", "output current", 0x1C, 0x1C, Storage::Ram, "%"),
};

constexpr std::array LightSourceDiagnosticsValues{
    number("version", "bank version", 0x03, 0x03, Storage::Rom),
    number("start_counter_resettable", "start counter (resettable)", 0x04, 0x06, Storage::Nvm),
    number("start_counter", "start counter", 0x07, 0x09, Storage::Nvm),
    number("on_time_resettable", "on time (resettable)", 0x0A, 0x0D, Storage::Nvm, "s"),
    number("on_time", "on time", 0x0E, 0x11, Storage::Nvm, "s"),
    number("voltage", "voltage", 0x12, 0x13, Storage::Ram, "V", 0.1, 1),
    number("current", "current", 0x14, 0x15, Storage::Ram, "A", 0.001, 3),
    flag("failure", "overall failure", 0x16),
    counter("failure_counter", "overall failure counter", 0x17),
    flag("short_circuit", "short circuit", 0x18),
    counter("short_circuit_counter", "short circuit counter", 0x19),
    flag("open_circuit", "open circuit", 0x1A),
    counter("open_circuit_counter", "open circuit counter", 0x1B),
    flag("thermal_derating", "thermal derating", 0x1C),
    counter("thermal_derating_counter", "thermal derating counter", 0x1D),
    flag("thermal_shutdown", "thermal shutdown", 0x1E),
    counter("thermal_shutdown_counter", "thermal shutdown counter", 0x1F),
    temperature("temperature", "temperature", 0x20),
};

// Keeps the order, so an index means the same value in a bank and in its reported table.
template <std::size_t N>
constexpr std::array<BankValue, N> bankValues(const std::array<ReportedValue, N> &reported)
{
    std::array<BankValue, N> values{};
    for (std::size_t i = 0; i < N; ++i)
        values[i] = reported[i].value;
    return values;
}

// Every value lies within the bank, none overlaps another, each starts after the latch byte.
template <std::size_t N>
constexpr bool laidOut(const std::array<ReportedValue, N> &reported, int lastLocation)
{
    // The lowest location the next value may use. After a value ending at 0x0A it is 0x0B, so
    // entries must be listed in ascending order, while gaps between them pass.
    int next = LatchByte + 1;
    for (const ReportedValue &r : reported) {
        if (r.value.first < next || r.value.last < r.value.first || r.value.last > lastLocation ||
            r.value.size() > 8)
            return false;
        next = r.value.last + 1;
    }
    return true;
}

// Picked by position: 18 is the temperature entry of the full table. Adding or removing a row
// above it moves that index, and the assertion below then stops the build.
constexpr std::array GearDiagnosticsSummaryValues{
    GearDiagnosticsValues[0], GearDiagnosticsValues[1],  GearDiagnosticsValues[2],
    GearDiagnosticsValues[3], GearDiagnosticsValues[18],
};
static_assert(GearDiagnosticsSummaryValues[4].key == "temperature");

constexpr auto ActiveEnergyBankValues = bankValues(ActiveEnergyValues);
constexpr auto GearDiagnosticsSummaryBankValues = bankValues(GearDiagnosticsSummaryValues);
constexpr auto ApparentEnergyBankValues = bankValues(ApparentEnergyValues);
constexpr auto LoadsideEnergyBankValues = bankValues(LoadsideEnergyValues);
constexpr auto GearDiagnosticsBankValues = bankValues(GearDiagnosticsValues);
constexpr auto LightSourceDiagnosticsBankValues = bankValues(LightSourceDiagnosticsValues);

static_assert(laidOut(ActiveEnergyValues, 0x0F));
static_assert(laidOut(ApparentEnergyValues, 0x0F));
static_assert(laidOut(LoadsideEnergyValues, 0x0F));
static_assert(laidOut(GearDiagnosticsValues, 0x1C));
static_assert(laidOut(LightSourceDiagnosticsValues, 0x20));

// The order matters: activeEnergyBank(), gearDiagnosticsBank() and lightSourceDiagnosticsBank()
// return entries 0, 3 and 4 by index. Each last location repeats the one asserted above, so the
// two must change together.
const std::array<ReportedBank, 5> Banks{{
    {"active energy",
     {ActiveEnergyBankNumber, 0x0F, LatchByte, ActiveEnergyBankValues},
     ActiveEnergyValues},
    {"apparent energy",
     {ApparentEnergyBankNumber, 0x0F, LatchByte, ApparentEnergyBankValues},
     ApparentEnergyValues},
    {"loadside energy",
     {LoadsideEnergyBankNumber, 0x0F, LatchByte, LoadsideEnergyBankValues},
     LoadsideEnergyValues},
    {"control gear diagnostics",
     {GearDiagnosticsBankNumber, 0x1C, LatchByte, GearDiagnosticsBankValues},
     GearDiagnosticsValues},
    {"light source diagnostics",
     {LightSourceDiagnosticsBankNumber, 0x20, LatchByte, LightSourceDiagnosticsBankValues},
     LightSourceDiagnosticsValues},
}};

constexpr int LowestScale = -6;
constexpr int HighestScale = 6;

// 10^exponent applied to `raw` so the result is the double nearest the exact decimal.
double timesPowerOfTen(double raw, int exponent)
{
    // A negative power of ten is not exact in binary, but its positive counterpart is, so dividing
    // rounds only once: 3 / 10 gives 0.3, where 3 * 0.1 gives 0.30000000000000004.
    return exponent < 0 ? raw / std::pow(10.0, -exponent) : raw * std::pow(10.0, exponent);
}

bool isScaleByte(const ReportedValue &v)
{
    return v.value.name == "scale";
}

// The reader tells MASK and TMASK apart for values of several bytes; in these banks a
// one-byte value's TMASK is 0xFE too (counters and flags stop at 0xFD).
BankReading marked(const ReportedValue &v, BankReading reading)
{
    // A failure counter of 0xFE becomes TemporarilyUnknown, while a bank version of 0xFE stays a
    // number. States other than Known pass through unchanged.
    if (reading.state == ValueState::Known && v.value.size() == 1 && reading.raw == 0xFE &&
        v.value.name != "bank version")
        reading.state = ValueState::TemporarilyUnknown;
    return reading;
}

// Gives 0 for a fixed scale and nullopt for a scale byte that is missing or out of range. The two
// are kept apart because a bad scale taken as 0 would yield a plausible but wrong number.
std::optional<int> exponentOf(const BankContent &content, const BankValue &value)
{
    if (value.scaleLocation < 0)
        return 0;
    // Takes the byte itself and does not go through marked(), because 0xFE and 0xFF are valid
    // exponents here: -2 and -1 as signed bytes. 0x0A is 10 and is refused below.
    const std::optional<quint8> b = content.at(value.scaleLocation);
    if (!b)
        return std::nullopt;
    const int exponent = qint8(*b);
    if (exponent < LowestScale || exponent > HighestScale)
        return std::nullopt;
    return exponent;
}

} // namespace

const ReportedBank *reportedBank(int number)
{
    for (const ReportedBank &b : Banks) {
        if (b.bank.number == number)
            return &b;
    }
    return nullptr;
}

const MemoryBank &gearDiagnosticsSummary()
{
    static const MemoryBank bank{GearDiagnosticsBankNumber, 0x1C, LatchByte,
                                 GearDiagnosticsSummaryBankValues};
    return bank;
}

const ReportedBank &activeEnergyBank()
{
    return Banks[0];
}
const ReportedBank &gearDiagnosticsBank()
{
    return Banks[3];
}
const ReportedBank &lightSourceDiagnosticsBank()
{
    return Banks[4];
}

bool isShown(const ReportedValue &value)
{
    return !isScaleByte(value);
}

// knownValue() and valueText() both start here, so a one-byte 0xFE cannot be a number in one and
// unknown in the other.
BankReading reportedReading(const ReportedValue &value, const BankContent &content)
{
    return marked(value, readingOf(content, value.value));
}

std::optional<double> knownValue(const ReportedValue &value, const BankContent &content)
{
    const BankReading reading = reportedReading(value, content);
    if (reading.state != ValueState::Known)
        return std::nullopt;
    const std::optional<int> exponent = exponentOf(content, value.value);
    if (!exponent)
        return std::nullopt;
    // Raw 12345 with exponent -1 gives 1234.5 in one division, so no rounding step follows. The
    // fixed scale and offset are not applied; scaled() sets them to 1 and 0.
    if (value.value.scaleLocation >= 0)
        return timesPowerOfTen(double(reading.raw), *exponent);
    // Clears the error of an inexact factor. For raw 3, scale 0.1 and 1 decimal, the product is
    // 0.30000000000000004; shifted by ten and rounded it is 3, and 3 / 10 gives 0.3.
    const double v = timesPowerOfTen(double(reading.raw) * value.value.scale, value.decimals);
    // The offset is added last, in the unit shown: a temperature byte of 85 reads as 85 - 60 = 25.
    return timesPowerOfTen(std::round(v), -value.decimals) + value.value.offset;
}

QString valueText(const ReportedValue &value, const BankContent &content)
{
    const BankReading reading = reportedReading(value, content);
    switch (reading.state) {
    case ValueState::Missing:
        // exponentOf() is empty both for a silent scale byte and for one out of range, so
        // content.at() is checked first. Only a byte that did answer is named, as in "invalid
        // scale 10".
        if (value.value.scaleLocation >= 0 && content.at(value.value.scaleLocation) &&
            !exponentOf(content, value.value))
            return QStringLiteral("invalid scale %1")
                .arg(qint8(*content.at(value.value.scaleLocation)));
        return QStringLiteral("no answer");
    case ValueState::Unknown:
        return QStringLiteral("unknown");
    case ValueState::TemporarilyUnknown:
        return QStringLiteral("not known just now");
    case ValueState::Known:
        break;
    }
    if (value.shape == ValueShape::Flag)
        return reading.raw == 0   ? QStringLiteral("no")
               : reading.raw == 1 ? QStringLiteral("yes")
                                  : QStringLiteral("invalid %1").arg(reading.raw);
    // The state is Known by now and a fixed scale always has an exponent, so an empty result can
    // only come from the scale byte.
    const std::optional<double> v = knownValue(value, content);
    if (!v)
        return QStringLiteral("invalid scale %1")
            .arg(qint8(content.at(value.value.scaleLocation).value_or(0)));
    int decimals = value.decimals;
    // The digits follow the gear's scale: exponent -1 shows one decimal, exponent 3 none. The
    // dereference holds because knownValue() has already needed this exponent.
    if (value.value.scaleLocation >= 0)
        decimals = std::max(0, -*exponentOf(content, value.value));
    QString text = QString::number(*v, 'f', decimals);
    if (!value.value.unit.empty())
        text += QLatin1Char(' ') +
                QString::fromUtf8(value.value.unit.data(), qsizetype(value.value.unit.size()));
    // Counters of seconds run into the millions: the hours beside them.
    constexpr double SecondsPerHour = 3600;
    // 5400 s becomes "5400 s (1.5 h)"; below one hour the seconds stand alone.
    if (value.value.unit == "s" && *v >= SecondsPerHour)
        text += QStringLiteral(" (%1 h)").arg(*v / SecondsPerHour, 0, 'f', 1);
    return text;
}

// Sends nothing, so it also serves content read elsewhere. Each reading is kept beside its number,
// so a caller can still tell why a number is empty.
EnergyReading energyFrom(int shortAddress, const BankContent &content)
{
    EnergyReading r;
    r.address = shortAddress;
    r.hasBank = content.answered();
    r.problems = content.problems;
    if (!r.hasBank)
        return r;
    const ReportedBank &bank = activeEnergyBank();
    for (const ReportedValue &v : bank.values) {
        // Entries are matched by key, so a key renamed in the table would leave these fields empty
        // without an error.
        if (v.key == "active_energy") {
            r.energy = reportedReading(v, content);
            if (const auto wh = knownValue(v, content))
                r.kilowattHours = timesPowerOfTen(*wh, -3);
        } else if (v.key == "active_power") {
            r.power = reportedReading(v, content);
            r.watts = knownValue(v, content);
        }
    }
    // Rounded again to what the scale can say, now in kWh.
    if (r.kilowattHours) {
        // Entry 2 is active_energy, after the version and the scale byte.
        const auto exponent = exponentOf(content, bank.values[2].value);
        // Going from Wh to kWh adds three decimals. Raw 12345 with exponent -1 is 1234.5 Wh, so 3
        // + 1 = 4 decimals keep 1.2345 kWh; exponent 6 would give -3, hence the floor of 0.
        const int decimals = std::max(0, 3 - exponent.value_or(0));
        r.kilowattHours =
            timesPowerOfTen(std::round(timesPowerOfTen(*r.kilowattHours, decimals)), -decimals);
    }
    return r;
}

EnergyReading readEnergy(BusSession &session, int shortAddress)
{
    MemoryBankReader reader(session, ShortAddress{shortAddress});
    const BankContent content = reader.read(activeEnergyBank().bank);
    EnergyReading r = energyFrom(shortAddress, content);
    if (!r.hasBank)
        r.problems.clear(); // a gear without the bank is no fault of the gear
    return r;
}

EnergyRun readBusEnergy(BusSession &session, std::optional<int> only, JobListener *listener)
{
    EnergyRun run;
    const int first = only ? *only : 0;
    const int last = only ? *only : ShortAddresses - 1;
    // The lambda appends to `run` as it goes, so once session.run() returns, the result holds the
    // ballasts reached so far and end.how tells how the job went.
    run.end.how = session.run([&] {
        session.requireBridge();
        for (int a = first; a <= last; ++a) {
            // Reported before the address is asked. Counting from `first` makes a single address
            // 17 read as 0 of 1.
            if (listener)
                listener->progress(
                    {JobProgress::Phase::Scanning, a - first, last - first + 1, a, {}});
            const Presence presence = session.presence(a);
            if (presence != Presence::Present) {
                // A scan skips absent addresses silently, but a caller who named one gets an entry
                // with the presence found. Neither case adds to end.done.
                if (only) {
                    EnergyReading r;
                    r.address = a;
                    r.presence = presence;
                    run.ballasts << r;
                }
                continue;
            }
            run.ballasts << readEnergy(session, a);
            run.end.done << a;
        }
    });
    return run;
}

DiagnosticsReading readDiagnostics(BusSession &session, int shortAddress)
{
    DiagnosticsReading r;
    r.address = shortAddress;
    r.end.how = session.run([&] {
        session.requireBridge();
        r.presence = session.presence(shortAddress);
        // Leaves only the lambda: the reading is still returned, with no banks and with the
        // presence that explains why.
        if (r.presence != Presence::Present)
            return;
        MemoryBankReader reader(session, ShortAddress{shortAddress});
        // The left operand of << is evaluated first, so bank 205 is read before 206 and lands at
        // index 0.
        r.banks << reader.read(gearDiagnosticsBank().bank)
                << reader.read(lightSourceDiagnosticsBank().bank);
    });
    return r;
}

} // namespace lumenor::dali
