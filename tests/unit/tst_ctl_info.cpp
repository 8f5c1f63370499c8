// lumenorctl info as a script sees it, run in-process on the simulated bridge and the fake
// clock: the identity printed is the one in the simulated gear's memory bank 0, every digit of
// it, in the layout the gear's version number gives (first edition or DALI-2), and on a noisy
// bridge; a ballast that is not there is exit 1.

#include "simulatedctl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lumenor;
using namespace lumenor::fakes;

namespace {

// Bank 0 as the simulated gear holds it, decoded here from its bytes: the oracle.
struct Expected
{
    QString gtin, identificationNumber, firmware, hardware;
};

// The first edition (version below 8) has a 4-byte identification number and nothing after it.
Expected fromBank(const QVector<std::optional<quint8>> &bank, int versionNumber)
{
    const auto number = [&](int first, int count) {
        quint64 v = 0;
        for (int i = first; i < first + count; ++i)
            v = (v << 8) | bank[i].value();
        return v;
    };
    const int last = bank[0].value();
    Expected e;
    e.gtin = QString::number(number(3, 6)).rightJustified(13, '0');
    e.firmware = QStringLiteral("%1.%2").arg(*bank[9]).arg(*bank[10]);
    const bool dali2 = versionNumber >= 8;
    e.identificationNumber = QString::number(number(11, dali2 ? std::min(8, last - 11 + 1) : 4));
    if (dali2 && last >= 0x14)
        e.hardware = QStringLiteral("%1.%2").arg(*bank[0x13]).arg(*bank[0x14]);
    return e;
}

sim::Installation installation()
{
    sim::Installation inst = sim::Installation::defaultInstallation();
    // First edition, with the maker's own bytes after the identification number: they are no
    // part of it, nor a hardware version.
    sim::GearConfig old;
    old.shortAddress = 20;
    old.identificationNumber = 0xDEADBEEF;
    for (int location = 0x0F; location <= 0x16; ++location)
        old.bank0Bytes << std::pair{location, 0xEE};
    sim::GearConfig big;
    big.shortAddress = 21;
    big.dali2 = true;
    big.gtin = 12345678901231ull;                       // 14 digits
    big.identificationNumber = 18446744073709551614ull; // the largest that is not MASK
    sim::GearConfig upc;
    upc.shortAddress = 22;
    upc.dali2 = true;
    upc.gtin = 36000291452ull;                      // a GTIN-12, printed with its leading zero
    upc.identificationNumber = 9007199254740993ull; // 2^53 + 1: lost by a double
    sim::GearConfig tunableWhite; // an LED driver with colour control: DT6 and DT8
    tunableWhite.shortAddress = 23;
    tunableWhite.deviceType = 6;
    tunableWhite.moreDeviceTypes = {8};
    sim::GearConfig plain; // first edition without the maker's bytes
    plain.shortAddress = 24;
    sim::GearConfig silent; // answers everything but its version
    silent.shortAddress = 25;
    silent.noVersionAnswer = true;
    inst.gear << old << big << upc << tunableWhite << plain << silent;
    return inst;
}

QJsonObject infoJson(SimulatedCtl &ctl, int address, CtlRun *run = nullptr)
{
    const CtlRun r = ctl.run({"info", QString::number(address), "--json"});
    if (run)
        *run = r;
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

} // namespace

class TestCtlInfo : public QObject
{
    Q_OBJECT
private slots:
    void againstBankZero_data();
    void againstBankZero();
    void text();
    void noVersion();
    void noisyBridge();
    void absentAndBadWords();
};

void TestCtlInfo::againstBankZero_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QJsonArray>("deviceTypes");
    QTest::addColumn<bool>("dali2");
    QTest::newRow("fluorescent, first edition") << 0 << QJsonArray{0} << false;
    QTest::newRow("LED, DALI-2") << 2 << QJsonArray{6} << true;
    QTest::newRow("colour temperature, DALI-2") << 4 << QJsonArray{8} << true;
    QTest::newRow("first edition, maker's bytes after 0x0E") << 20 << QJsonArray{0} << false;
    QTest::newRow("first edition, bank ends at 0x0E") << 24 << QJsonArray{0} << false;
    QTest::newRow("14-digit GTIN, largest number") << 21 << QJsonArray{0} << true;
    QTest::newRow("GTIN-12, 2^53 + 1") << 22 << QJsonArray{0} << true;
    // QUERY DEVICE TYPE answers MASK; QUERY NEXT DEVICE TYPE lists 6, 8, then 254.
    QTest::newRow("two device types") << 23 << QJsonArray{6, 8} << false;
}

void TestCtlInfo::againstBankZero()
{
    QFETCH(int, address);
    QFETCH(QJsonArray, deviceTypes);
    QFETCH(bool, dali2);
    SimulatedCtl ctl(installation());
    Expected e;
    for (const sim::GearState &g : ctl.bridge().allGear())
        if (g.shortAddress == address) {
            QCOMPARE(g.versionNumber >= 8, dali2);
            e = fromBank(g.bank0, g.versionNumber);
        }
    QVERIFY(!e.gtin.isEmpty());

    CtlRun run;
    const QJsonObject o = infoJson(ctl, address, &run);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    QCOMPARE(o.keys(), (QStringList{"address", "device_types", "firmware_version", "gtin",
                                    "hardware_version", "identification_number"}));
    QCOMPARE(o["address"].toInt(), address);
    QCOMPARE(o["gtin"].toString(), e.gtin);
    QCOMPARE(o["identification_number"].toString(), e.identificationNumber);
    QCOMPARE(o["firmware_version"].toString(), e.firmware);
    if (e.hardware.isEmpty())
        QVERIFY(o["hardware_version"].isNull());
    else
        QCOMPARE(o["hardware_version"].toString(), e.hardware);
    QCOMPARE(o["device_types"].toArray(), deviceTypes);
    int nextTypes = 0;
    for (const sim::BusRecord &b : ctl.bridge().bus)
        nextTypes += b.second == 167 ? 1 : 0;
    QCOMPARE(nextTypes, deviceTypes.size() > 1 ? deviceTypes.size() + 1 : 0);

    // The values themselves, not only the decoding: the 14 and 13 digits as on the label and
    // all 64 bits.
    if (address == 21) {
        QCOMPARE(o["gtin"].toString(), QStringLiteral("12345678901231"));
        QCOMPARE(o["identification_number"].toString(), QStringLiteral("18446744073709551614"));
    }
    if (address == 22) {
        QCOMPARE(o["gtin"].toString(), QStringLiteral("0036000291452"));
        QCOMPARE(o["identification_number"].toString(), QStringLiteral("9007199254740993"));
    }
    if (address == 20) {
        QCOMPARE(o["identification_number"].toString(), QStringLiteral("3735928559"));
        QVERIFY(o["hardware_version"].isNull());
    }
    // The version is asked once; the first edition's identity ends at 0x0E: nothing is read
    // past it, whatever the bank holds there.
    int reads = 0, versions = 0;
    for (const sim::BusRecord &b : ctl.bridge().bus) {
        reads += b.second == 197 ? 1 : 0;
        versions += b.second == 151 ? 1 : 0;
    }
    QCOMPARE(versions, 1);
    QCOMPARE(reads, 1 + (dali2 ? 0x14 : 0x0E) - 2);
}

void TestCtlInfo::text()
{
    SimulatedCtl ctl(installation());
    const CtlRun run = ctl.run({"info", "20"});
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[0], QStringLiteral("address                20"));
    QVERIFY2(lines[1].startsWith("gtin                   200000000000"), qPrintable(lines[1]));
    QCOMPARE(lines[3], QStringLiteral("firmware version       1.4"));
    QCOMPARE(lines[4], QStringLiteral("hardware version       ?"));
    QCOMPARE(lines[5], QStringLiteral("device types           0"));
}

void TestCtlInfo::noVersion()
{
    // Which bytes are the identification number depends on the edition: without the version
    // it is unknown, not a guess, and said so; what both layouts share is read, nothing more.
    SimulatedCtl ctl(installation());
    CtlRun run;
    const QJsonObject o = infoJson(ctl, 25, &run);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err,
             QStringLiteral("lumenorctl: address 25: no answer to QUERY VERSION NUMBER\n"));
    QVERIFY(o["identification_number"].isNull());
    QVERIFY(o["hardware_version"].isNull());
    QVERIFY2(o["gtin"].toString().startsWith("200000000000"), qPrintable(run.out));
    QCOMPARE(o["firmware_version"].toString(), QStringLiteral("1.4"));
    int reads = 0;
    for (const sim::BusRecord &b : ctl.bridge().bus)
        reads += b.second == 197 ? 1 : 0;
    QCOMPARE(reads, 1 + 0x0A - 2);
}

void TestCtlInfo::noisyBridge()
{
    // A garbled reply: the read may or may not have moved the ballast's DTR0 on. Asking again
    // blindly would read the next location; the values stay the bank's, every byte.
    for (quint32 seed : {1u, 2u, 3u}) {
        SimulatedCtl quiet(installation());
        const QJsonObject expected = infoJson(quiet, 21);
        SimulatedCtl ctl(installation(), seed);
        sim::BridgeFaults noisy;
        noisy.invalidMarkerProbability = 0.25;
        ctl.bridge().setFaults(noisy);
        CtlRun run;
        const QJsonObject o = infoJson(ctl, 21, &run);
        if (run.exitCode == 0) {
            QCOMPARE(o, expected);
        } else {
            // Given up on a location: said so, and that value is unknown, never another one.
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains("did not answer"), qPrintable(run.err));
            for (const QString &key : o.keys())
                if (!o[key].isNull())
                    QCOMPARE(o[key], expected[key]);
        }
    }
}

void TestCtlInfo::absentAndBadWords()
{
    SimulatedCtl ctl(installation());
    CtlRun run = ctl.run({"info", "7"});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, QStringLiteral("lumenorctl: no ballast answers at short address 7\n"));

    struct Bad
    {
        QStringList words;
        QString message;
    };
    const QList<Bad> bad{
        {{"info"}, "info: missing argument, usage: info ADDRESS [--json]"},
        {{"info", "64"}, R"(bad address "64": a short address is 0-63)"},
        {{"info", "5", "--xml"}, R"(info: unexpected argument "--xml")"},
        {{"info", "--json"}, R"(bad address "--json": a short address is 0-63)"},
    };
    for (const Bad &b : bad) {
        const qsizetype before = ctl.port.frames.size();
        run = ctl.run(b.words);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, QStringLiteral("lumenorctl: %1\n").arg(b.message));
        QCOMPARE(ctl.port.frames.size(), before);
    }
}

QTEST_GUILESS_MAIN(TestCtlInfo)
#include "tst_ctl_info.moc"
