// The installation file reader under generated input: good files spoiled one way or several
// (values of every JSON type and size, keys dropped, unknown keys added, ballasts doubled,
// bytes cut off, flipped or inserted), the same on every run. The reader must never crash,
// must either give records whose every number is in range, with no address twice, or refuse
// with one line; and what it accepts it must write back so that it reads the same again.

#include "installation/installationfile.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <random>

using namespace lumenor;
using namespace lumenor::inst;

namespace {

// These names must match the keys that ballast() writes. A key left out here would never be picked
// by spoilGear() for dropping or replacing.
const QStringList &gearKeys()
{
    static const QStringList keys{
        "address",        "device_type",          "physical_minimum", "max_level", "min_level",
        "power_on_level", "system_failure_level", "fade_time",        "fade_rate", "scenes",
        "groups"};
    return keys;
}

// Builds a well-formed object tree, spoils it in up to three rounds, turns it into text and
// sometimes damages the text too. Every choice draws from the one random engine, so adding or
// removing a draw anywhere changes all the files that follow.
class Generator
{
public:
    explicit Generator(quint32 seed) : m_random(seed) {}

    QByteArray file()
    {
        QJsonObject top{{"format", QString::fromLatin1(FormatName)},
                        {"version", FormatVersion},
                        {"saved", "2026-12-22T09:00:00+01:00"}};
        QJsonArray gear;
        // Counts down to zero inclusive, so a file starts with one to five ballasts, never none.
        for (int k = pick(5); k >= 0; --k)
            gear.append(ballast());
        top.insert(QStringLiteral("gear"), gear);
        // Zero to three rounds. With zero the tree stays as built, though two ballasts may still
        // have drawn the same address.
        for (int k = pick(4); k > 0; --k)
            spoil(top);
        QByteArray bytes =
            QJsonDocument(top).toJson(pick(2) ? QJsonDocument::Indented : QJsonDocument::Compact);
        // Done on the finished text, because a JSON tree cannot hold malformed syntax.
        if (pick(10) == 0)
            spoilBytes(bytes);
        return bytes;
    }

private:
    // Gives 0 to n - 1; n must be above zero, since the remainder by zero is undefined. Callers
    // therefore test for an empty list or text first. The plain remainder is used on mt19937,
    // whose sequence for a given seed is fixed by the C++ standard.
    int pick(int n) { return int(m_random() % unsigned(n)); }

    // Each value is drawn within the range that generatedFiles() checks, but independently, so
    // min_level may well lie above max_level.
    QJsonObject ballast()
    {
        QJsonArray scenes;
        for (int k = 0; k < 16; ++k)
            scenes.append(pick(4) == 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(pick(256)));
        QJsonArray groups;
        // Groups are numbered from 1 to 16 here and listed in rising order without repeats.
        for (int g = 1; g <= 16; ++g)
            if (pick(5) == 0)
                groups.append(g);
        return QJsonObject{{"address", pick(64)},
                           {"device_type", pick(256)},
                           {"physical_minimum", pick(256)},
                           {"max_level", pick(256)},
                           {"min_level", pick(256)},
                           {"power_on_level", pick(256)},
                           {"system_failure_level", pick(256)},
                           {"fade_time", pick(16)},
                           {"fade_rate", pick(16)},
                           {"scenes", scenes},
                           {"groups", groups}};
    }

    // A value of any JSON type, most often a number near the edge of some range.
    QJsonValue anyValue()
    {
        static const double numbers[] = {
            -1,  0,   1,   15,   16,    63,    64,           254,          255,  256,  300,
            0.5, 1.5, 1e9, -1e9, 1e300, 65536, 4294967296.0, 2147483648.0, -0.0, 9.999};
        // Six of the nine outcomes have their own case; the other three, a third of the draws,
        // take a number from the table.
        switch (pick(9)) {
        case 0:
            return QJsonValue::Null;
        case 1:
            return bool(pick(2));
        case 2:
            return QStringLiteral("12");
        case 3:
            return QJsonArray{pick(300) - 20, QJsonValue::Null};
        case 4:
            return QJsonObject{{"a", 1}};
        case 5:
            return QString();
        default:
            return numbers[pick(int(std::size(numbers)))];
        }
    }

    void spoilGear(QJsonObject &g)
    {
        const QString key = gearKeys()[pick(int(gearKeys().size()))];
        switch (pick(6)) {
        case 0:
            g.remove(key);
            break;
        case 1:
            g.insert(QStringLiteral("colour_%1").arg(pick(3)), anyValue());
            break;
        // The key may name a plain number; toArray() then gives an empty list, and the number is
        // replaced by a list of one value.
        case 2: {
            // A scene list or group list of another length, or with a strange member.
            QJsonArray list = g.value(key).toArray();
            if (pick(2) && !list.isEmpty())
                list.removeAt(pick(int(list.size())));
            else
                list.insert(list.isEmpty() ? 0 : pick(int(list.size())), anyValue());
            g.insert(key, list);
            break;
        }
        default:
            g.insert(key, anyValue());
            break;
        }
    }

    // May run several times on the same tree, so it must cope with what an earlier round left: a
    // "gear" that is missing or not an array reads as an empty list here.
    void spoil(QJsonObject &top)
    {
        QJsonArray gear = top.value(QStringLiteral("gear")).toArray();
        switch (pick(8)) {
        case 0:
            top.insert(QStringLiteral("format"), pick(2) ? anyValue() : "lumenor");
            return;
        case 1:
            top.insert(QStringLiteral("version"), anyValue());
            return;
        // The cases that change the top object directly return at once. Falling through to the
        // last insert would put the old list back, undoing a removed or replaced "gear".
        case 2:
            top.remove(pick(2) ? QStringLiteral("gear") : QStringLiteral("saved"));
            return;
        case 3:
            if (!gear.isEmpty())
                gear.append(gear.at(pick(int(gear.size())))); // the same address twice
            break;
        case 4:
            if (!gear.isEmpty())
                gear.replace(pick(int(gear.size())), anyValue());
            break;
        case 5:
            top.insert(QStringLiteral("gear"), anyValue());
            return;
        default:
            if (!gear.isEmpty()) {
                const int at = pick(int(gear.size()));
                // An entry that an earlier round turned into a number or null becomes an empty
                // object here, and is then spoiled like any other.
                QJsonObject g = gear.at(at).toObject();
                spoilGear(g);
                gear.replace(at, g);
            }
            break;
        }
        top.insert(QStringLiteral("gear"), gear);
    }

    void spoilBytes(QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
        switch (pick(4)) {
        case 0:
            // The new length is at most size - 1, so at least one byte goes, and the text may end
            // up empty.
            bytes.truncate(pick(int(bytes.size())));
            break;
        case 1:
            bytes[pick(int(bytes.size()))] = char(pick(256));
            break;
        case 2:
            // The length, 1 to 6, is passed explicitly because the third byte is zero; taken as a
            // plain C string, the text would end after two bytes.
            bytes.insert(pick(int(bytes.size())), "\xff\xfe\x00{[\"", 1 + pick(6));
            break;
        default:
            bytes.prepend("\xef\xbb\xbf");
            break; // a byte-order mark
        }
    }

    std::mt19937 m_random;
};

bool inByte(int v)
{
    return v >= 0 && v <= 255;
}

} // namespace

class TestInstallationFuzz : public QObject
{
    Q_OBJECT
private slots:
    void generatedFiles();
};

// A failed QVERIFY2 returns from the function, so the run stops at the first bad file.
void TestInstallationFuzz::generatedFiles()
{
    constexpr int Files = 20'000;
    Generator generate(20261222);
    // Must end above 20,000 / 20 = 1,000. Without that, a reader that refused everything would
    // skip the checks on records and still pass.
    int accepted = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    for (int n = 0; n < Files; ++n) {
        const QByteArray bytes = generate.file();
        const ReadResult read = parseInstallation(bytes);
        // A named copy, so that the pointers from constData() stay valid in the messages below;
        // cut to 400 bytes to keep the log short.
        const QByteArray shown = bytes.left(400);
        if (!read.ok()) {
            QVERIFY2(!read.error.contains(QLatin1Char('\n')), qPrintable(read.error));
            continue;
        }
        ++accepted;
        QSet<int> addresses;
        for (const GearRecord &g : read.installation.gear) {
            QVERIFY2(g.address >= 0 && g.address <= 63, shown.constData());
            QVERIFY2(!addresses.contains(g.address), shown.constData());
            addresses << g.address;
            for (int v : {g.deviceType, g.physicalMinimum, g.maxLevel, g.minLevel, g.powerOnLevel,
                          g.systemFailureLevel})
                QVERIFY2(inByte(v), shown.constData());
            QVERIFY2(g.fadeTime >= 0 && g.fadeTime <= 15 && g.fadeRate >= 0 && g.fadeRate <= 15,
                     shown.constData());
            // Covers scenes written as null as well: if the file is accepted, they too must have
            // become a number from 0 to 255.
            for (int level : g.scenes)
                QVERIFY2(inByte(level), shown.constData());
            // Sixteen groups need sixteen bits, so 0xFFFF is the largest value allowed.
            QVERIFY2(g.groups >= 0 && g.groups <= 0xFFFF, shown.constData());
        }
        // Written back, it reads the same.
        const ReadResult again = parseInstallation(installationJson(read.installation));
        QVERIFY2(again.ok(), qPrintable(again.error));
        // Addresses were shown to be unique above, so equal counts together with finding each
        // address below prove that no ballast was lost or added. The order of the records is not
        // compared.
        QCOMPARE(again.installation.gear.size(), read.installation.gear.size());
        for (const GearRecord &g : read.installation.gear) {
            const GearRecord *back = again.installation.find(g.address);
            QVERIFY(back);
            QVERIFY2(*back == g, shown.constData());
        }
    }
    // The time is only printed; no limit is set on it.
    qInfo("%d files in %lld ms, %d accepted", Files, elapsed.elapsed(), accepted);
    // Spoiling is not always fatal (an unknown key, a ballast dropped): some must pass.
    QVERIFY(accepted > Files / 20);
}

// Runs the test without a GUI application, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestInstallationFuzz)
#include "tst_installation_fuzz.moc"
