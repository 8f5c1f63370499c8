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
//   type=N        device type 0-255 (0 fluorescent, 6 LED); default 0
//   physmin=N     physical minimum level 1-254; default 1
//   groups=G,...  DALI groups 0-15 the gear belongs to; default none
//   sceneS=L      level 0-255 of scene S (0-15); 255 (the default) = not in the scene
//   level=N       arc power level at power-up, 0 (off, the default) or physmin-254
//   lampfailure   the lamp has failed
//   random=HEX    the random address (0-FFFFFE) the first RANDOMISE picks; later ones pick
//                 freely. Two gear with the same value collide in the address search.
//   noprogram     the gear ignores PROGRAM SHORT ADDRESS (a faulty ballast that never verifies)
//
// A short address may appear once; at most 128 gear, as a bus may carry more gear than there
// are short addresses. Every other word is an error, reported with its line number, so a
// typing mistake never silently leaves a gear out.

#include "installation.h"

#include <QStringList>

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
    if (word == QLatin1String("noprogram")) {
        gear->ignoresProgramShortAddress = true;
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
        const auto n = number(0, 255);
        if (n)
            gear->deviceType = *n;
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
        "  type=N        device type 0-255 (0 fluorescent, 6 LED); default 0\n"
        "  physmin=N     physical minimum level 1-254; default 1\n"
        "  groups=G,...  DALI groups 0-15; default none\n"
        "  sceneS=L      level 0-255 of scene S (0-15); 255 = not in the scene (default)\n"
        "  level=N       level at power-up: 0 (off, default) or physmin-254\n"
        "  lampfailure   the lamp has failed\n"
        "  random=HEX    random address (0-FFFFFE) the first RANDOMISE picks\n"
        "  noprogram     ignores PROGRAM SHORT ADDRESS (never verifies)\n"
        "Example:\n"
        "  gear 0 type=6 physmin=1 groups=0,1 scene0=200 lampfailure\n"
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
        words << QStringLiteral("type=%1").arg(g.deviceType)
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
        out += words.join(QLatin1Char(' ')) + QLatin1Char('\n');
    }
    return out;
}

} // namespace lumenor::sim
