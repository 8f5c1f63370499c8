// Installation files: one control gear per line.
//
//   # a comment; blank lines are ignored
//   gear 0 type=6 physmin=1 groups=0,1 scene0=200 scene15=0 lampfailure
//   gear 7
//   unaddressed type=0 physmin=85
//
// "gear A" is a gear at short address A (0-63); "unaddressed" is a gear without a short
// address, as delivered, waiting to be commissioned. The words after it, in any order:
//
//   type=N        device type 0-255 (0 fluorescent, 6 LED); default 0; several, ascending
//                 (type=6,8): QUERY DEVICE TYPE answers MASK, QUERY NEXT DEVICE TYPE lists them
//   physmin=N     physical minimum level 1-254; default 1
//   groups=G,...  DALI groups 0-15 the gear belongs to; default none
//   sceneS=L      level 0-255 of scene S (0-15); 255 (the default) = not in the scene
//   level=N       arc power level at power-up, 0 (off, the default) or physmin-254
//   lampfailure   the lamp has failed
//   random=HEX    the random address (0-FFFFFE) the first RANDOMISE picks; later ones pick
//                 freely. Two gear with the same value collide in the address search.
//   noprogram     the gear ignores PROGRAM SHORT ADDRESS (a faulty ballast that never verifies)
//   noversion     the gear does not answer QUERY VERSION NUMBER (a faulty ballast)
//   tc=K          colour temperature at power-up in kelvin (type=8 only); default 4000
//   tcphysical=W-C  physical warmest and coolest colour temperature in kelvin; default 2700-6500
//   tclimits=W-C  the settable warmest and coolest limits, inside the physical ones;
//                 default: the physical ones
//   autoactivate  arc power commands also make a temporary colour temperature actual
//   gtin=N        GTIN, decimal, at most 14 digits; default: one per device type
//   id=N          identification number, decimal (at most 2^32-1; 2^64-1 for dali2);
//                 default: derived from the line's place, different for every gear
//   firstedition  a gear of the standard's first edition, as every gear without dali2 is:
//                 QUERY VERSION NUMBER answers 1, bank 0 ends after a 4-byte
//                 identification number (location 0x0E)
//   bank0=L:B,... bank 0 location L (hex, 03-1A) holds byte B (hex) instead; on a
//                 first-edition gear, locations after 0x0E make the bank longer (the
//                 maker's own bytes, no identity)
//   energy        energy reporting in memory bank 202
//   diagnostics   gear and light source diagnostics in memory banks 205 and 206
//   ratedpower=W  power at level 254 in watts (1-2000), which the energy follows; default 40
//   wh=N          the energy counter at start-up in watt hours; default 0
//   hours=N       the operating time at start-up in hours; default 0
//   bankN=HEX     memory bank N (1-255) with fixed contents: two hex digits per location from
//                 location 0, ".." for a location that does not answer
//   dali2         a DALI-2 gear (version number 8): takes GO TO LAST ACTIVE LEVEL and
//                 IDENTIFY DEVICE; bank 0 with an 8-byte identification number, hardware
//                 and part versions
//
// Emergency units (type=1) take these words too:
//
//   rated=N       rated duration in minutes, 2-510; default 180
//   battery=N     minutes a full battery lights the lamp, 1-1000 (a battery that fails its
//                 duration test lasts less than rated); default the rated duration + 10 %
//   charge=P      battery charge at power-up in percent, 0-100; default 100
//   emergencylampfailure  the emergency lamp does not light: every test fails
//   batteryfailure        the battery holds no charge: every test fails
//   circuitfailure        the changeover circuit fails: every test fails
//   mainsfailure  no mains supply: the unit starts in emergency mode, on its battery
//
// Colour temperatures are held in mirek (1 000 000 / K, rounded), as the gear carry them, and
// written back as the kelvin they round to, which reads back as the same mirek.
//
// A short address may appear once; at most 128 gear, as a bus may carry more gear than there
// are short addresses. Every other word is an error, reported with its line number, so a
// typing mistake never silently leaves a gear out.

#include "installation.h"

#include <QStringList>
#include <limits>

namespace lumenor::sim {

namespace {

std::optional<int> parseNumber(const QString &text, int min, int max)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

// Colour temperatures a line may give; within them kelvin -> mirek -> kelvin is exact.
constexpr int MinKelvin = 1000;
constexpr int MaxKelvin = 20000;
constexpr quint64 MaxGtin = 99999999999999ull; // 14 digits, within the 6 bytes of bank 0

constexpr int MaxRatedPower = 2000;
constexpr int MaxOperatingHours = 1000000; // beyond a century; the 32-bit seconds stay clear

// "0F..FF01": two hex digits per location, ".." for one that does not answer.
std::optional<QVector<std::optional<quint8>>> parseBankBytes(const QString &text)
{
    if (text.isEmpty() || text.size() % 2 != 0 || text.size() > 2 * 256)
        return std::nullopt;
    QVector<std::optional<quint8>> bytes;
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const QString pair = text.mid(i, 2);
        if (pair == QLatin1String("..")) {
            bytes << std::nullopt;
            continue;
        }
        bool ok = false;
        const uint b = pair.toUInt(&ok, 16);
        if (!ok || pair.startsWith(QLatin1Char('+')) || pair.startsWith(QLatin1Char('-')))
            return std::nullopt;
        bytes << quint8(b);
    }
    return bytes;
}

QString bankBytesText(const QVector<std::optional<quint8>> &bytes)
{
    QString text;
    for (const auto &b : bytes)
        text += b ? QStringLiteral("%1").arg(*b, 2, 16, QLatin1Char('0')).toUpper()
                  : QStringLiteral("..");
    return text;
}

bool sameEmergency(const EmergencyConfig &a, const EmergencyConfig &b)
{
    return a.ratedMinutes == b.ratedMinutes && a.batteryMinutes == b.batteryMinutes &&
           a.chargePercent == b.chargePercent && a.lampFailure == b.lampFailure &&
           a.batteryFailure == b.batteryFailure && a.circuitFailure == b.circuitFailure &&
           a.mainsFailure == b.mainsFailure;
}

bool fail(QString *error, int line, const QString &message)
{
    if (error)
        *error = QStringLiteral("line %1: %2").arg(line).arg(message);
    return false;
}

bool parseWord(const QString &word, GearConfig *gear, QString *error, int line)
{
    if (word == QLatin1String("lampfailure")) {
        gear->lampFailure = true;
        return true;
    }
    if (word == QLatin1String("noversion")) {
        gear->noVersionAnswer = true;
        return true;
    }
    if (word == QLatin1String("noprogram")) {
        gear->ignoresProgramShortAddress = true;
        return true;
    }
    if (word == QLatin1String("autoactivate")) {
        gear->tcAutomaticActivation = true;
        return true;
    }
    if (word == QLatin1String("firstedition")) {
        gear->firstEditionWord = true;
        return true;
    }
    if (word == QLatin1String("energy")) {
        gear->energy = true;
        return true;
    }
    if (word == QLatin1String("diagnostics")) {
        gear->diagnostics = true;
        return true;
    }
    if (word == QLatin1String("emergencylampfailure")) {
        gear->emergency.lampFailure = true;
        return true;
    }
    if (word == QLatin1String("batteryfailure")) {
        gear->emergency.batteryFailure = true;
        return true;
    }
    if (word == QLatin1String("circuitfailure")) {
        gear->emergency.circuitFailure = true;
        return true;
    }
    if (word == QLatin1String("mainsfailure")) {
        gear->emergency.mainsFailure = true;
        return true;
    }
    if (word == QLatin1String("dali2")) {
        gear->dali2 = true;
        return true;
    }
    const qsizetype eq = word.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return fail(error, line, QStringLiteral("unknown word '%1'").arg(word));
    const QString key = word.left(eq);
    const QString value = word.mid(eq + 1);
    const auto number = [&](int min, int max) -> std::optional<int> {
        const auto n = parseNumber(value, min, max);
        if (!n)
            fail(error, line,
                 QStringLiteral("%1 needs a number %2-%3, not '%4'")
                     .arg(key)
                     .arg(min)
                     .arg(max)
                     .arg(value));
        return n;
    };

    if (key == QLatin1String("type")) {
        if (!value.contains(QLatin1Char(','))) {
            const auto n = number(0, 255);
            if (n) {
                gear->deviceType = *n;
                gear->moreDeviceTypes.clear();
            }
            return n.has_value();
        }
        QVector<int> types;
        for (const QString &t : value.split(QLatin1Char(','))) {
            const auto n = parseNumber(t, 0, 255);
            if (!n || (!types.isEmpty() && *n <= types.constLast()))
                return fail(error, line,
                            QStringLiteral("type needs device types 0-255, ascending, not '%1'")
                                .arg(value));
            types << *n;
        }
        gear->deviceType = types.takeFirst();
        gear->moreDeviceTypes = types;
        return true;
    }
    if (key == QLatin1String("bank0")) {
        gear->bank0Bytes.clear();
        for (const QString &pair : value.split(QLatin1Char(','))) {
            const QStringList lb = pair.split(QLatin1Char(':'));
            bool okL = false, okB = false;
            const int l = lb.size() == 2 ? lb[0].toInt(&okL, 16) : -1;
            const int b = lb.size() == 2 ? lb[1].toInt(&okB, 16) : -1;
            if (!okL || !okB || l < 0x03 || l > 0x1A || b < 0 || b > 0xFF)
                return fail(error, line,
                            QStringLiteral("bank0 needs LOCATION:BYTE,... in hex, locations "
                                           "03-1A, not '%1'")
                                .arg(value));
            gear->bank0Bytes << std::pair{l, b};
        }
        return true;
    }
    if (key == QLatin1String("rated")) {
        const auto n = number(2, 510);
        if (n)
            gear->emergency.ratedMinutes = *n;
        return n.has_value();
    }
    if (key == QLatin1String("battery")) {
        const auto n = number(1, 1000);
        if (n)
            gear->emergency.batteryMinutes = *n;
        return n.has_value();
    }
    if (key == QLatin1String("charge")) {
        const auto n = number(0, 100);
        if (n)
            gear->emergency.chargePercent = *n;
        return n.has_value();
    }
    if (key == QLatin1String("physmin")) {
        const auto n = number(1, 254);
        if (n)
            gear->physicalMin = *n;
        return n.has_value();
    }
    if (key == QLatin1String("level")) {
        const auto n = number(0, 254);
        if (n)
            gear->initialLevel = *n;
        return n.has_value();
    }
    if (key == QLatin1String("random")) {
        bool ok = false;
        const uint n = value.toUInt(&ok, 16);
        // 0xFFFFFF is the value of a gear that was never randomised.
        if (!ok || n > 0xFFFFFE)
            return fail(error, line,
                        QStringLiteral("random needs a hex number 0-FFFFFE, not '%1'").arg(value));
        gear->firstRandomAddress = qint32(n);
        return true;
    }
    if (key == QLatin1String("tc")) {
        const auto n = number(MinKelvin, MaxKelvin);
        if (n)
            gear->tc = mirekFromKelvin(*n);
        return n.has_value();
    }
    if (key == QLatin1String("tcphysical") || key == QLatin1String("tclimits")) {
        const QStringList range = value.split(QLatin1Char('-'));
        const auto warmest =
            range.size() == 2 ? parseNumber(range[0], MinKelvin, MaxKelvin) : std::nullopt;
        const auto coolest =
            range.size() == 2 ? parseNumber(range[1], MinKelvin, MaxKelvin) : std::nullopt;
        if (!warmest || !coolest || *warmest > *coolest)
            return fail(error, line,
                        QStringLiteral("%1 needs WARMEST-COOLEST in kelvin %2-%3, warmest "
                                       "first, not '%4'")
                            .arg(key)
                            .arg(MinKelvin)
                            .arg(MaxKelvin)
                            .arg(value));
        if (key == QLatin1String("tcphysical")) {
            gear->tcPhysicalWarmest = mirekFromKelvin(*warmest);
            gear->tcPhysicalCoolest = mirekFromKelvin(*coolest);
        } else {
            gear->tcWarmest = mirekFromKelvin(*warmest);
            gear->tcCoolest = mirekFromKelvin(*coolest);
        }
        return true;
    }
    if (key == QLatin1String("gtin") || key == QLatin1String("id")) {
        bool ok = !value.isEmpty() && value.size() <= 20;
        for (const QChar c : value)
            ok = ok && c.isDigit();
        const quint64 n = ok ? value.toULongLong(&ok, 10) : 0;
        const quint64 max = key == QLatin1String("gtin") ? MaxGtin : ~quint64(0);
        if (!ok || n == 0 || n > max)
            return fail(error, line,
                        QStringLiteral("%1 needs a decimal number 1-%2, not '%3'")
                            .arg(key)
                            .arg(max)
                            .arg(value));
        (key == QLatin1String("gtin") ? gear->gtin : gear->identificationNumber) = n;
        return true;
    }
    if (key == QLatin1String("ratedpower")) {
        const auto n = number(1, MaxRatedPower);
        if (n)
            gear->ratedPowerW = *n;
        return n.has_value();
    }
    if (key == QLatin1String("wh")) {
        const auto n = number(0, std::numeric_limits<int>::max());
        if (n)
            gear->energyWh = quint64(*n);
        return n.has_value();
    }
    if (key == QLatin1String("hours")) {
        const auto n = number(0, MaxOperatingHours);
        if (n)
            gear->operatingHours = quint32(*n);
        return n.has_value();
    }
    if (key.startsWith(QLatin1String("bank"))) {
        const auto bank = parseNumber(key.mid(4), 1, 255);
        if (!bank)
            return fail(error, line, QStringLiteral("banks are bank1-bank255, not '%1'").arg(key));
        const auto bytes = parseBankBytes(value);
        if (!bytes)
            return fail(error, line,
                        QStringLiteral("%1 needs two hex digits or '..' per location, not '%2'")
                            .arg(key, value));
        gear->fixedBanks.removeIf(
            [&](const GearConfig::FixedBank &f) { return f.number == *bank; });
        gear->fixedBanks << GearConfig::FixedBank{*bank, *bytes};
        return true;
    }
    if (key == QLatin1String("groups")) {
        gear->groups = 0;
        if (value.isEmpty())
            return true;
        for (const QString &g : value.split(QLatin1Char(','))) {
            const auto n = parseNumber(g, 0, 15);
            if (!n)
                return fail(error, line, QStringLiteral("groups are 0-15, not '%1'").arg(g));
            gear->groups |= quint16(1u << *n);
        }
        return true;
    }
    if (key.startsWith(QLatin1String("scene"))) {
        const auto scene = parseNumber(key.mid(5), 0, 15);
        if (!scene)
            return fail(error, line,
                        QStringLiteral("scenes are scene0-scene15, not '%1'").arg(key));
        const auto n = number(0, 255);
        if (n)
            gear->scenes[size_t(*scene)] = *n;
        return n.has_value();
    }
    return fail(error, line, QStringLiteral("unknown word '%1'").arg(key));
}

} // namespace

Installation Installation::defaultInstallation()
{
    Installation inst = fourBallasts();
    // The LED ballast is a DALI-2 driver that reports its energy and its health; it has run
    // for a while already.
    GearConfig &led = inst.gear[2];
    led.energy = true;
    led.diagnostics = true;
    led.ratedPowerW = 36;
    led.energyWh = 51234;
    led.operatingHours = 4120;
    led.dali2 = true;
    GearConfig colour;
    colour.shortAddress = 4;
    colour.deviceType = DeviceTypeColour;
    colour.physicalMin = 1;
    colour.dali2 = true;
    inst.gear << colour;
    GearConfig unaddressed;
    unaddressed.physicalMin = 85;
    inst.gear << unaddressed << unaddressed;
    GearConfig emergency;
    emergency.deviceType = EmergencyLightingDeviceType;
    emergency.shortAddress = 5;
    inst.gear << emergency;
    emergency.shortAddress = 6;
    emergency.emergency.batteryMinutes = 60;
    inst.gear << emergency;
    return inst;
}

Installation Installation::fourBallasts()
{
    Installation inst;
    constexpr int FluorescentPhysicalMin = 85; // about 1 % light
    for (int a = 0; a < 4; ++a) {
        GearConfig g;
        g.shortAddress = a;
        g.physicalMin = FluorescentPhysicalMin;
        inst.gear << g;
    }
    inst.gear[0].groups = 1u << 0;
    inst.gear[1].groups = 1u << 0;
    inst.gear[2].groups = 1u << 1;
    inst.gear[2].deviceType = 6;
    inst.gear[2].physicalMin = 1;
    return inst;
}

std::optional<Installation> Installation::parse(const QString &text, QString *error)
{
    Installation inst;
    QVector<bool> taken(MaxGear, false);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNumber = i + 1;
        QString line = lines[i];
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;

        GearConfig gear;
        qsizetype firstOption = 1;
        if (words[0] == QLatin1String("gear")) {
            const auto a = words.size() > 1 ? parseNumber(words[1], 0, MaxGear - 1) : std::nullopt;
            if (!a) {
                fail(error, lineNumber, QStringLiteral("'gear' needs a short address 0-63"));
                return std::nullopt;
            }
            if (taken[*a]) {
                fail(error, lineNumber, QStringLiteral("short address %1 given twice").arg(*a));
                return std::nullopt;
            }
            taken[*a] = true;
            gear.shortAddress = *a;
            firstOption = 2;
        } else if (words[0] != QLatin1String("unaddressed")) {
            fail(error, lineNumber,
                 QStringLiteral("a line starts with 'gear' or 'unaddressed', not '%1'")
                     .arg(words[0]));
            return std::nullopt;
        }
        for (qsizetype w = firstOption; w < words.size(); ++w) {
            if (!parseWord(words[w], &gear, error, lineNumber))
                return std::nullopt;
        }
        if (gear.initialLevel != 0 && gear.initialLevel < gear.physicalMin) {
            fail(error, lineNumber,
                 QStringLiteral("level %1 is below physmin %2")
                     .arg(gear.initialLevel)
                     .arg(gear.physicalMin));
            return std::nullopt;
        }
        const bool colour = gear.hasDeviceType(DeviceTypeColour);
        const GearConfig defaults;
        if (!colour &&
            (gear.tc != defaults.tc || gear.tcWarmest != defaults.tcWarmest ||
             gear.tcPhysicalWarmest != defaults.tcPhysicalWarmest ||
             gear.tcPhysicalCoolest != defaults.tcPhysicalCoolest || gear.tcAutomaticActivation)) {
            fail(error, lineNumber,
                 QStringLiteral("colour temperature words need type=%1").arg(DeviceTypeColour));
            return std::nullopt;
        }
        if (gear.deviceType != EmergencyLightingDeviceType &&
            !sameEmergency(gear.emergency, defaults.emergency)) {
            fail(error, lineNumber,
                 QStringLiteral("emergency words need type=%1").arg(EmergencyLightingDeviceType));
            return std::nullopt;
        }
        if (gear.tcWarmest > 0 &&
            (gear.tcWarmest > gear.tcPhysicalWarmest || gear.tcCoolest < gear.tcPhysicalCoolest)) {
            fail(error, lineNumber,
                 QStringLiteral("tclimits must lie within tcphysical (default 2700-6500)"));
            return std::nullopt;
        }
        if (gear.firstEditionWord && gear.dali2) {
            fail(error, lineNumber, QStringLiteral("a gear is firstedition or dali2, not both"));
            return std::nullopt;
        }
        if (!gear.dali2 && gear.identificationNumber > 0xFFFFFFFFull) {
            fail(error, lineNumber,
                 QStringLiteral("a first-edition gear has a 4-byte id (at most 4294967295; "
                                "dali2 gear 8 bytes)"));
            return std::nullopt;
        }
        if (inst.gear.size() == MaxGearOnBus) {
            fail(error, lineNumber, QStringLiteral("more than %1 gear").arg(MaxGearOnBus));
            return std::nullopt;
        }
        inst.gear << gear;
    }
    return inst;
}

QString Installation::formatHelp()
{
    return QStringLiteral(
        "Installation file: one control gear per line, '#' starts a comment.\n"
        "  gear A [words]        gear at short address A (0-63)\n"
        "  unaddressed [words]   gear without a short address (for commissioning)\n"
        "Words, in any order:\n"
        "  type=N,...    device type 0-255 (0 fluorescent, 6 LED); default 0; several\n"
        "                ascending (type=6,8) answer MASK and QUERY NEXT DEVICE TYPE\n"
        "  physmin=N     physical minimum level 1-254; default 1\n"
        "  groups=G,...  DALI groups 0-15; default none\n"
        "  sceneS=L      level 0-255 of scene S (0-15); 255 = not in the scene (default)\n"
        "  level=N       level at power-up: 0 (off, default) or physmin-254\n"
        "  lampfailure   the lamp has failed\n"
        "  random=HEX    random address (0-FFFFFE) the first RANDOMISE picks\n"
        "  noprogram     ignores PROGRAM SHORT ADDRESS (never verifies)\n"
        "  noversion     does not answer QUERY VERSION NUMBER\n"
        "  tc=K          type=8: colour temperature at power-up in kelvin; default 4000\n"
        "  tcphysical=W-C  type=8: physical warmest-coolest in kelvin; default 2700-6500\n"
        "  tclimits=W-C  type=8: settable warmest-coolest limits; default the physical ones\n"
        "  autoactivate  type=8: arc power also makes a temporary colour temperature actual\n"
        "  gtin=N        GTIN (decimal, up to 14 digits); default one per device type\n"
        "  id=N          identification number (decimal, 4 bytes; dali2: 8); default different\n"
        "                for every gear\n"
        "  firstedition  first-edition gear (the default): version 1, bank 0 with a 4-byte\n"
        "                identification number\n"
        "  bank0=L:B,... bank 0 location L (hex 03-1A) holds byte B (hex) instead (first\n"
        "                edition: after 0x0E the maker's own bytes)\n"
        "  energy        energy reporting (memory bank 202)\n"
        "  diagnostics   gear and light source diagnostics (memory banks 205, 206)\n"
        "  ratedpower=W  power at level 254 in watts (1-2000); default 40\n"
        "  wh=N          energy counter at start-up in watt hours; default 0\n"
        "  hours=N       operating time at start-up in hours; default 0\n"
        "  bankN=HEX     bank N (1-255) with fixed contents: 2 hex digits per location\n"
        "                from location 0, '..' for a silent one\n"
        "  dali2         DALI-2 gear: version 8, GO TO LAST ACTIVE LEVEL, IDENTIFY DEVICE,\n"
        "                bank 0 with an 8-byte identification number and hardware version\n"
        "Emergency units (type=1):\n"
        "  rated=N       rated duration in minutes 2-510; default 180\n"
        "  battery=N     minutes a full battery lasts 1-1000; default rated + 10 %\n"
        "  charge=P      battery charge at power-up in percent; default 100\n"
        "  emergencylampfailure, batteryfailure, circuitfailure  faults every test finds\n"
        "  mainsfailure  no mains: starts in emergency mode\n"
        "Example:\n"
        "  gear 0 type=6 physmin=1 groups=0,1 scene0=200 lampfailure\n"
        "  gear 4 type=8 tclimits=3000-6000 tc=3500\n"
        "  gear 5 type=6 energy diagnostics ratedpower=25 wh=1200\n"
        "  gear 6 type=1 rated=180 battery=60\n"
        "  unaddressed type=0\n");
}

QString Installation::toText() const
{
    QString out;
    const GearConfig defaults;
    for (const GearConfig &g : gear) {
        QStringList words;
        words << (g.shortAddress < 0 ? QStringLiteral("unaddressed")
                                     : QStringLiteral("gear %1").arg(g.shortAddress));
        QStringList types{QString::number(g.deviceType)};
        for (const int t : g.moreDeviceTypes)
            types << QString::number(t);
        words << QStringLiteral("type=") + types.join(QLatin1Char(','))
              << QStringLiteral("physmin=%1").arg(g.physicalMin);
        QStringList groups;
        for (int i = 0; i < 16; ++i) {
            if (g.groups & (1u << i))
                groups << QString::number(i);
        }
        if (!groups.isEmpty())
            words << QStringLiteral("groups=") + groups.join(QLatin1Char(','));
        for (int s = 0; s < 16; ++s) {
            if (g.scenes[size_t(s)] != defaults.scenes[size_t(s)])
                words << QStringLiteral("scene%1=%2").arg(s).arg(g.scenes[size_t(s)]);
        }
        if (g.initialLevel != 0)
            words << QStringLiteral("level=%1").arg(g.initialLevel);
        if (g.lampFailure)
            words << QStringLiteral("lampfailure");
        if (g.firstRandomAddress >= 0)
            words << QStringLiteral("random=%1").arg(g.firstRandomAddress, 6, 16, QLatin1Char('0'));
        if (g.ignoresProgramShortAddress)
            words << QStringLiteral("noprogram");
        if (g.noVersionAnswer)
            words << QStringLiteral("noversion");
        if (g.tc != defaults.tc)
            words << QStringLiteral("tc=%1").arg(kelvinFromMirek(g.tc));
        if (g.tcPhysicalWarmest != defaults.tcPhysicalWarmest ||
            g.tcPhysicalCoolest != defaults.tcPhysicalCoolest)
            words << QStringLiteral("tcphysical=%1-%2")
                         .arg(kelvinFromMirek(g.tcPhysicalWarmest))
                         .arg(kelvinFromMirek(g.tcPhysicalCoolest));
        if (g.tcWarmest > 0)
            words << QStringLiteral("tclimits=%1-%2")
                         .arg(kelvinFromMirek(g.tcWarmest))
                         .arg(kelvinFromMirek(g.tcCoolest));
        if (g.tcAutomaticActivation)
            words << QStringLiteral("autoactivate");
        if (g.gtin)
            words << QStringLiteral("gtin=%1").arg(g.gtin);
        if (g.identificationNumber)
            words << QStringLiteral("id=%1").arg(g.identificationNumber);
        if (g.firstEditionWord)
            words << QStringLiteral("firstedition");
        if (!g.bank0Bytes.isEmpty()) {
            QStringList pairs;
            for (const auto &[l, b] : g.bank0Bytes)
                pairs << QStringLiteral("%1:%2")
                             .arg(l, 2, 16, QLatin1Char('0'))
                             .arg(b, 2, 16, QLatin1Char('0'));
            words << QStringLiteral("bank0=") + pairs.join(QLatin1Char(','));
        }
        if (g.energy)
            words << QStringLiteral("energy");
        if (g.diagnostics)
            words << QStringLiteral("diagnostics");
        if (g.ratedPowerW != defaults.ratedPowerW)
            words << QStringLiteral("ratedpower=%1").arg(g.ratedPowerW);
        if (g.energyWh)
            words << QStringLiteral("wh=%1").arg(g.energyWh);
        if (g.operatingHours)
            words << QStringLiteral("hours=%1").arg(g.operatingHours);
        for (const GearConfig::FixedBank &f : g.fixedBanks)
            words << QStringLiteral("bank%1=%2").arg(f.number).arg(bankBytesText(f.bytes));
        const EmergencyConfig &e = g.emergency;
        const EmergencyConfig &d = defaults.emergency;
        if (e.ratedMinutes != d.ratedMinutes)
            words << QStringLiteral("rated=%1").arg(e.ratedMinutes);
        if (e.batteryMinutes != d.batteryMinutes)
            words << QStringLiteral("battery=%1").arg(e.batteryMinutes);
        if (e.chargePercent != d.chargePercent)
            words << QStringLiteral("charge=%1").arg(e.chargePercent);
        if (e.lampFailure)
            words << QStringLiteral("emergencylampfailure");
        if (e.batteryFailure)
            words << QStringLiteral("batteryfailure");
        if (e.circuitFailure)
            words << QStringLiteral("circuitfailure");
        if (e.mainsFailure)
            words << QStringLiteral("mainsfailure");
        if (g.dali2)
            words << QStringLiteral("dali2");
        out += words.join(QLatin1Char(' ')) + QLatin1Char('\n');
    }
    return out;
}

} // namespace lumenor::sim
