// lumenorctl energy and diagnostics as a script sees them, in-process on the simulated bridge
// and the fake clock: the values are the simulated gear's banks 202, 205 and 206, decoded by
// scale, MASK and TMASK; the frames per ballast are the latched read and no more.

#include "simulatedctl.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenor;
using namespace lumenor::fakes;

namespace {

// Writes the lowest width bytes of value as hex digits, highest byte first, as the banks hold
// their numbers: hexBytes(250, 4) gives "000000FA". Bytes above width are dropped.
QString hexBytes(quint64 value, int width)
{
    QString text;
    for (int i = width - 1; i >= 0; --i)
        text += QStringLiteral("%1").arg((value >> (8 * i)) & 0xFF, 2, 16, QLatin1Char('0'));
    return text.toUpper();
}

// Bank 202 as a gear could hold it: last location 0x0F, no indicator byte, the latch byte,
// version 1, then each value as its scale byte and its bytes.
QString bank202(int energyScale, quint64 energy, int powerScale, quint64 power)
{
    // The first four locations are 0x00 to 0x03. The energy scale follows at 0x04, its six bytes
    // at 0x05-0x0A, the power scale at 0x0B and its four bytes at 0x0C-0x0F, which agrees with the
    // last location 0x0F. A negative scale is stored as two's complement: -1 becomes FF, -6
    // becomes FA.
    return QStringLiteral("0F..FF01") + hexBytes(quint8(qint8(energyScale)), 1) +
           hexBytes(energy, 6) + hexBytes(quint8(qint8(powerScale)), 1) + hexBytes(power, 4);
}

// Four ballasts for four cases: 0 has simulated meters that start at 1000 Wh and 10 hours, 1 holds
// the bank bytes handed in, 5 has no energy bank, and 9 has one but no diagnostics. The text has
// to parse, as the result is dereferenced at once.
sim::Installation installationWith(const QString &bank)
{
    return *sim::Installation::parse(QStringLiteral("gear 0 type=6 energy diagnostics "
                                                    "ratedpower=40 wh=1000 hours=10\n"
                                                    "gear 1 type=6 bank202=%1\n"
                                                    "gear 5 type=6\n"
                                                    "gear 9 type=6 energy\n")
                                         .arg(bank));
}

// Runs the energy command with --json and returns the parsed array, which is empty when the output
// is no JSON array. Callers that also need the exit code or the error text pass run.
QJsonArray energyJson(SimulatedCtl &ctl, const QStringList &words, CtlRun *run = nullptr)
{
    const CtlRun r = ctl.run(QStringList{"energy"} + words + QStringList{"--json"});
    if (run)
        *run = r;
    return QJsonDocument::fromJson(r.out.toUtf8()).array();
}

// Returns a copy of the gear's state at this moment, so it has to be fetched again after the clock
// or the bus has moved on. An address without gear gives a default state.
const sim::GearState gearAt(SimulatedCtl &ctl, int address)
{
    for (const sim::GearState &g : ctl.bridge().allGear())
        if (g.shortAddress == address)
            return g;
    return {};
}

} // namespace

// Lets Qt Test carry the optional in a data column; an empty one stands for a value that the
// command must report as null.
Q_DECLARE_METATYPE(std::optional<double>)

class TestCtlEnergy : public QObject
{
    Q_OBJECT
private slots:
    void bankTable_data();
    void bankTable();
    void latchedReadAtItsFloor();
    void wholeBusAndOneAddress();
    void counterAcrossLevelChange();
    void diagnosticsByName();
    void backupRecordsTheCounter();
    void badWords_data();
    void badWords();
};

// Each row gives the raw bank of ballast 1 and what must come out of it. Energy and power are
// expected separately, since one of them can be unreadable while the other still counts.
void TestCtlEnergy::bankTable_data()
{
    QTest::addColumn<QString>("bank");
    QTest::addColumn<std::optional<double>>("kwh");
    QTest::addColumn<std::optional<double>>("watts");
    QTest::addColumn<QString>("problem"); // on stderr, exit 1; empty: exit 0
    const std::optional<double> none;

    // Covers every valid scale, -6 to 6. At -6 the counter is 0.123456 Wh, that is 1.23456e-07
    // kWh; at 6 it is 123456000 kWh.
    for (int scale = -6; scale <= 6; ++scale) {
        // 123456 at 10^scale Wh, 250 at 10^scale W
        const double wh = 123456 * std::pow(10.0, scale);
        QTest::addRow("scale %d", scale)
            << bank202(scale, 123456, scale, 250) << std::optional<double>(wh / 1000)
            << std::optional<double>(250 * std::pow(10.0, scale)) << QString();
    }
    // All bits set is MASK and one less is TMASK, so a value ending in FD is the largest that
    // still is a number: 281474976710653 Wh, or 281474976710.653 kWh.
    QTest::newRow("largest counter") << bank202(0, 0xFFFFFFFFFFFDull, 0, 0xFFFFFFFDull)
                                     << std::optional<double>(281474976710.653)
                                     << std::optional<double>(4294967293.0) << QString();
    // An unknown counter is no error: energy is null, power is still 360 x 0.1 = 36.0 W, and the
    // exit code stays 0.
    QTest::newRow("energy MASK") << bank202(0, 0xFFFFFFFFFFFFull, -1, 360) << none
                                 << std::optional<double>(36.0) << QString();
    // 512345 at scale -1 is 51234.5 Wh, or 51.2345 kWh. bankTable() looks for this very number in
    // the raw output as well.
    QTest::newRow("power TMASK") << bank202(-1, 512345, 0, 0xFFFFFFFEull)
                                 << std::optional<double>(51.2345) << none << QString();
    // 7 is just past the valid range, so the energy is null whatever its bytes say, while the
    // power with its own scale is unaffected.
    QTest::newRow("scale byte 7 is no scale")
        << bank202(7, 1, 0, 1) << none << std::optional<double>(1.0) << QString();
    QString silent = bank202(0, 1000, 0, 10);
    // Two characters stand for one location, so location 0x07 begins at character 14. It lies
    // within the six energy bytes: one missing byte makes the whole counter unknown, and the power
    // is still reported.
    silent.replace(2 * 0x07, 2, QStringLiteral(".."));
    QTest::newRow("a silent location") << silent << none << std::optional<double>(10.0)
                                       << QStringLiteral("location 0x07 did not answer");
}

void TestCtlEnergy::bankTable()
{
    QFETCH(QString, bank);
    QFETCH(std::optional<double>, kwh);
    QFETCH(std::optional<double>, watts);
    QFETCH(QString, problem);

    SimulatedCtl ctl(installationWith(bank));
    CtlRun run;
    const QJsonArray list = energyJson(ctl, {"1"}, &run);
    QCOMPARE(run.exitCode, problem.isEmpty() ? 0 : 1);
    QCOMPARE(run.err.contains(problem), true);
    QCOMPARE(list.size(), 1);
    const QJsonObject o = list[0].toObject();
    // QJsonObject returns its keys sorted, hence this order. Both values keep their key even when
    // they are null, and there are no other keys.
    QCOMPARE(o.keys(), (QStringList{"address", "energy_kwh", "power_w"}));
    QCOMPARE(o["address"].toInt(), 1);
    // Null exactly when no value is expected: an unreadable value must not turn into 0, and a real
    // 0 must not turn into null.
    QCOMPARE(o["energy_kwh"].isNull(), !kwh);
    QCOMPARE(o["power_w"].isNull(), !watts);
    // JSON keeps the decimal as written: 1.23456e-07, not 1.2345600000000001e-07
    if (kwh)
        QCOMPARE(o["energy_kwh"].toDouble(), *kwh);
    if (watts)
        QCOMPARE(o["power_w"].toDouble(), *watts);
    // QCOMPARE allows doubles a small difference, so it would accept 51.234500000000004. The raw
    // text shows the digits as written, and the comma proves that they end there.
    if (kwh && *kwh == 51.2345)
        QVERIFY2(run.out.contains(QLatin1String("51.2345,")), qPrintable(run.out));
}

// Replays the bus record the way the gear hears it, keeping its DTR0 and DTR1 in step, to find out
// which location each read and write touched. From that it checks the order of latch, reads and
// unlatch, and then the number of frames.
void TestCtlEnergy::latchedReadAtItsFloor()
{
    SimulatedCtl ctl(installationWith(bank202(0, 1, 0, 1)));
    // Frames from before the command must not enter the count at the end.
    ctl.bridge().bus.clear();
    const CtlRun run = ctl.run({"energy", "0"});
    QCOMPARE(run.exitCode, 0);

    // The presence question, then bank 202: its last location, the latch, each location of
    // the values once while latched, the latch let go; the gear left not writing (else the
    // next gear's latch, a command every gear hears, would be written here too).
    const QVector<sim::BusRecord> &bus = ctl.bridge().bus;
    QVERIFY(!bus.isEmpty());
    QCOMPARE(bus.front().meaning, QStringLiteral("short 0: QUERY CONTROL GEAR -> YES"));
    // -1 means not set yet, so a read or write before its register was loaded fails the
    // comparisons in the loop.
    int dtr0 = -1;
    int dtr1 = -1;
    int latchAt = -1;
    int unlatchAt = -1;
    int enables = 0;
    int dtr0Sets = 0;
    QMap<int, int> readsOf; // location -> reads
    QMap<int, int> readAt;  // location -> frame index
    for (int i = 0; i < bus.size(); ++i) {
        const sim::BusRecord &b = bus[i];
        if (b.first == 0xA3) {
            dtr0 = b.second;
            ++dtr0Sets;
        } else if (b.first == 0xC3) {
            dtr1 = b.second;
        } else if (b.first == 0x01 && b.second == 129) {
            // Address byte 0x01 is a command to short address 0, and 129 is ENABLE WRITE MEMORY,
            // which the gear acts on only when it comes twice.
            ++enables;
        } else if (b.first == 0xC7 || b.first == 0xC9) {
            // The only location that may be written is the latch byte at 0x02: 0xAA latches, any
            // other value is taken as letting go. A write moves DTR0 on by one just as a read
            // does, hence the increment after it.
            QCOMPARE(dtr0, 2);
            (b.second == 0xAA ? latchAt : unlatchAt) = i;
            ++dtr0;
        } else if (b.first == 0x01 && b.second == 197) {
            // 197 reads the location in DTR0 from the bank in DTR1 and then steps DTR0, so one
            // DTR0 frame serves a whole run of reads.
            QCOMPARE(dtr1, 202);
            ++readsOf[dtr0];
            readAt[dtr0] = i;
            ++dtr0;
        }
    }
    // 0x01 does not answer and 0x02 is the latch byte, so neither is to be read. That leaves
    // location 0 and 0x03-0x0F, 14 in all.
    QList<int> locations{0};
    for (int l = 0x03; l <= 0x0F; ++l)
        locations << l;
    QCOMPARE(readsOf.keys(), locations);
    for (int l : locations)
        QCOMPARE(readsOf[l], 1);
    QVERIFY(latchAt > readAt[0]);
    // Starts at 0x04 because the version at 0x03 does not change and may be read before the latch.
    // The scales and values must all come from the latched copy, or bytes of two different counter
    // readings could be mixed.
    for (int l = 0x04; l <= 0x0F; ++l)
        QVERIFY(readAt[l] > latchAt && readAt[l] < unlatchAt);
    QCOMPARE(enables, 4); // ENABLE WRITE MEMORY twice for each write
    QVERIFY(!gearAt(ctl, 0).writeEnabled);
    // the floor: the presence question, DTR1, DTR0 for location 0 and for the latch byte, a
    // DTR0 to step over it, the two writes with their enables, one read per location
    QVERIFY2(dtr0Sets <= 4, qPrintable(QString::number(dtr0Sets)));
    // The presence question, DTR1, the DTR0 frames, two writes of three frames each (enable,
    // enable, write) and the 14 reads. With the 4 DTR0 frames allowed above that is 1 + 1 + 4 + 6
    // + 14 = 26.
    QCOMPARE(bus.size(), 1 + 1 + dtr0Sets + 2 * 3 + int(locations.size()));
    QVERIFY(bus.size() <= 26);
}

void TestCtlEnergy::wholeBusAndOneAddress()
{
    // Ballast 1 holds 123450 at scale -1, so 12345 Wh or 12.345 kWh, and 360 at scale -1, so 36.0
    // W.
    SimulatedCtl ctl(installationWith(bank202(-1, 123450, -1, 360)));
    // every ballast, those without the bank named; the total of the known ones
    CtlRun run = ctl.run({"energy"});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    // The total is 1.000 + 12.345 + 0.000 kWh. Ballast 5 adds nothing and is not counted, which
    // makes 3 ballasts out of 4 lines; with the whole bus asked, a missing bank is no error.
    QCOMPARE(run.out, QStringLiteral("0: 1.000 kWh, 0.0 W\n"
                                     "1: 12.345 kWh, 36.0 W\n"
                                     "5: no energy bank (memory bank 202)\n"
                                     "9: 0.000 kWh, 0.0 W\n"
                                     "total: 13.345 kWh, 36.0 W (3 ballasts)\n"));
    const QJsonArray all = energyJson(ctl, {"all"}, &run);
    QCOMPARE(run.exitCode, 0);
    // One entry per ballast and none for the total, which only the text form has.
    QCOMPARE(all.size(), 4);
    QVERIFY(all[2].toObject()["energy_kwh"].isNull());
    QVERIFY(all[2].toObject()["power_w"].isNull());
    QCOMPARE(all[2].toObject()["address"].toInt(), 5);

    // one address: a ballast without the bank is the answer, and exit 1; no ballast, exit 1
    run = ctl.run({"energy", "5"});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QStringLiteral("5: no energy bank (memory bank 202)\ntotal: 0.000 kWh, "
                                     "0.0 W (0 ballasts)\n"));
    run = ctl.run({"energy", "7"});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, QStringLiteral("lumenorctl: no ballast answers at short address 7\n"));
    // a bridge that does not answer ends it as every command's does
    ctl.bridge().setFaults({.silent = true});
    run = ctl.run({"energy"});
    QCOMPARE(run.exitCode, 1);
    // Not even a total is printed, so a script cannot take a dead bridge for a bus that uses no
    // energy.
    QCOMPARE(run.out, QString());
}

// Takes a reading, lets an hour pass at full level and another at a dimmed one, and compares each
// rise with the wattage and with the counter inside the simulated gear.
void TestCtlEnergy::counterAcrossLevelChange()
{
    SimulatedCtl ctl(installationWith(bank202(0, 0, 0, 0)));
    const auto kwhOf = [&] {
        CtlRun run;
        const QJsonArray list = energyJson(ctl, {"0"}, &run);
        return std::pair{list[0].toObject()["energy_kwh"].toDouble(),
                         list[0].toObject()["power_w"].toDouble()};
    };
    const auto simulated = [&] { return gearAt(ctl, 0).meters.energyWh / 1000; };

    const auto [start, off] = kwhOf();
    QCOMPARE(start, 1.0);
    QCOMPARE(off, 0.0);
    QCOMPARE(ctl.run({"send", "0", "max"}).exitCode, 0);
    // One hour at the rated 40 W adds 0.040 kWh.
    ctl.clock.advance(3600 * 1000);
    const auto [afterFull, full] = kwhOf();
    QCOMPARE(full, 40.0);
    QVERIFY2(qAbs(afterFull - start - 0.040) < 0.0001, qPrintable(QString::number(afterFull)));
    QVERIFY(qAbs(afterFull - simulated()) < 0.0001);

    // Level 170 is about 10.1 % on the logarithmic dimming curve, so an hour at 40 x 0.101 = 4.04
    // W adds 0.00404 kWh, while the power reads 4.0 W.
    QCOMPARE(ctl.run({"send", "0", "arc:170"}).exitCode, 0);
    ctl.clock.advance(3600 * 1000);
    const auto [afterDimmed, dimmed] = kwhOf();
    QCOMPARE(dimmed, 4.0);
    QVERIFY2(qAbs(afterDimmed - afterFull - 0.00404) < 0.0001,
             qPrintable(QString::number(afterDimmed - afterFull)));
    QVERIFY(qAbs(afterDimmed - simulated()) < 0.0001);
}

// Reads the diagnostics of ballast 0 with the lamp off as text, then at full level as JSON. The
// change of load turns the power factor from not known into a number.
void TestCtlEnergy::diagnosticsByName()
{
    SimulatedCtl ctl(installationWith(bank202(0, 0, 0, 0)));
    CtlRun run = ctl.run({"diagnostics", "0"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    // Two headings, 20 values of bank 205 and 18 of bank 206, with no line besides.
    QCOMPARE(lines.size(), 2 + 20 + 18);
    QCOMPARE(lines[0], QStringLiteral("control gear diagnostics (memory bank 205):"));
    // 10 hours are 36000 s; the last digit is left open for the few seconds that may pass before
    // the read.
    QVERIFY(lines.filter(QRegularExpression(R"(^  operating time: 3600\d s \(10.0 h\)$)")).size() ==
            1);
    QVERIFY(lines.contains("  supply voltage: 230.0 V"));
    QVERIFY(lines.contains("  power factor: not known just now")); // TMASK: no load
    QVERIFY(lines.contains("  output power limitation: unknown")); // MASK
    QVERIFY(lines.contains("  temperature: 25 \u00B0C"));
    QVERIFY(lines.contains("light source diagnostics (memory bank 206):"));
    QVERIFY(lines.contains("  current: 0.000 A"));

    // JSON: every value with its key and unit; MASK and TMASK are null, never a number
    ctl.run({"send", "0", "max"});
    const QJsonObject o =
        QJsonDocument::fromJson(ctl.run({"diagnostics", "0", "--json"}).out.toUtf8()).object();
    QCOMPARE(o["address"].toInt(), 0);
    const QJsonArray banks = o["banks"].toArray();
    QCOMPARE(banks.size(), 2);
    // Keyed by bank and name, because both banks have a temperature: "205/temperature" is 40 here
    // and "206/temperature" is null.
    QHash<QString, QJsonObject> values;
    for (const QJsonValue &b : banks) {
        QVERIFY(b.toObject()["present"].toBool());
        for (const QJsonValue &v : b.toObject()["values"].toArray())
            values.insert(QString::number(b.toObject()["bank"].toInt()) + '/' +
                              v.toObject()["key"].toString(),
                          v.toObject());
    }
    // Equal keys would overwrite each other in the hash, so 38 entries also prove that no bank
    // uses a key twice.
    QCOMPARE(values.size(), 20 + 18);
    QCOMPARE(values["205/power_factor"]["value"].toDouble(), 0.98);
    QCOMPARE(values["205/power_factor"]["state"].toString(), QStringLiteral("known"));
    QVERIFY(values["205/power_limitation"]["value"].isNull());
    QCOMPARE(values["205/power_limitation"]["state"].toString(), QStringLiteral("unknown"));
    QCOMPARE(values["205/temperature"]["value"].toDouble(), 40.0);
    QCOMPARE(values["205/supply_voltage"]["unit"].toString(), QStringLiteral("V"));
    QCOMPARE(values["205/failure"]["value"].toBool(), false);
    QCOMPARE(values["206/current"]["value"].toDouble(), 1.111);
    QVERIFY(values["206/temperature"]["value"].isNull());
    const int starts = values["206/start_counter"]["value"].toInt();
    // Compared with the gear's own counter and not a fixed number, so the check holds however many
    // starts the simulation begins with.
    QCOMPARE(quint32(starts), gearAt(ctl, 0).meters.lampStarts);

    // gear without the banks: named, exit 1
    run = ctl.run({"diagnostics", "9"});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QStringLiteral("control gear diagnostics (memory bank 205): none\n"
                                     "light source diagnostics (memory bank 206): none\n"));
    QCOMPARE(run.err, QStringLiteral("lumenorctl: short address 9 has no diagnostics banks "
                                     "(memory banks 205 and 206)\n"));
    QCOMPARE(ctl.run({"diagnostics", "7"}).exitCode, 1);
}

void TestCtlEnergy::backupRecordsTheCounter()
{
    SimulatedCtl ctl(installationWith(bank202(-1, 123450, -1, 360)));
    QTemporaryDir dir;
    const QString file = dir.filePath("site.json");
    CtlRun run = ctl.run({"backup", file});
    QCOMPARE(run.exitCode, 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonArray gear = QJsonDocument::fromJson(f.readAll()).object()["gear"].toArray();
    // A field missing from the file is kept as an undefined value. An address missing altogether
    // would give a null one, so the check on 5 below proves both that the ballast is in the file
    // and that it has no energy_kwh.
    QMap<int, QJsonValue> energy;
    for (const QJsonValue &g : gear)
        energy.insert(g.toObject().value("address").toInt(), g.toObject().value("energy_kwh"));
    // the counters of the gear with bank 202; none for the one without
    QCOMPARE(energy.value(0).toDouble(), 1.0);
    QCOMPARE(energy.value(1).toDouble(), 12.345);
    QVERIFY(energy.value(5).isUndefined());
    QCOMPARE(energy.value(9).toDouble(), 0.0);
    // a verify and a restore of the file leave the counter alone
    QCOMPARE(ctl.run({"verify", file}).exitCode, 0);
    // Both commands have to accept a file with the energy field in it: verify must not report it
    // as a difference.
    QCOMPARE(ctl.run({"restore", file}).exitCode, 0);
}

void TestCtlEnergy::badWords_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("error");
    QTest::newRow("energy of a group")
        << QStringList{"energy", "group:1"}
        << "energy: \"group:1\": expected a short address 0-63 or all";
    // 63 is the highest short address, so 64 is the first number to be refused.
    QTest::newRow("energy of 64") << QStringList{"energy", "64"} << "64";
    QTest::newRow("energy twice") << QStringList{"energy", "1", "2"}
                                  << "energy: unexpected argument \"2\"";
    QTest::newRow("diagnostics without address")
        << QStringList{"diagnostics", "--json"} << "diagnostics";
}

// Exit code 2 stands for words the command cannot accept, as against 1 for a run that failed. The
// words must be refused before the first frame, hence the bus cleared beforehand and still empty
// afterwards.
void TestCtlEnergy::badWords()
{
    QFETCH(QStringList, words);
    QFETCH(QString, error);
    SimulatedCtl ctl(installationWith(bank202(0, 0, 0, 0)));
    ctl.bridge().bus.clear();
    const CtlRun run = ctl.run(words);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(error), qPrintable(run.err));
    QVERIFY(ctl.bridge().bus.isEmpty());
}

// Runs with a plain QCoreApplication, so no display is needed. The .moc file below belongs to the
// Q_OBJECT class defined in this .cpp.
QTEST_GUILESS_MAIN(TestCtlEnergy)
#include "tst_ctl_energy.moc"
