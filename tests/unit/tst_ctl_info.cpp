// lumenorctl info as a script sees it, run in-process on the simulated bridge and the fake
// clock: the identity printed is the one in the simulated gear's memory bank 0, every digit of
// it, for gear of both editions and on a noisy bridge; a ballast that is not there is exit 1.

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

Expected fromBank(const QVector<std::optional<quint8>> &bank)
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
    e.identificationNumber = QString::number(number(11, std::min(8, last - 11 + 1)));
    if (last >= 0x14)
        e.hardware = QStringLiteral("%1.%2").arg(*bank[0x13]).arg(*bank[0x14]);
    return e;
}

sim::Installation installation()
{
    sim::Installation inst = sim::Installation::defaultInstallation();
    sim::GearConfig old;
    old.shortAddress = 20;
    old.firstEdition = true;
    sim::GearConfig big;
    big.shortAddress = 21;
    big.gtin = 12345678901231ull;                       // 14 digits
    big.identificationNumber = 18446744073709551614ull; // the largest that is not MASK
    sim::GearConfig upc;
    upc.shortAddress = 22;
    upc.gtin = 36000291452ull;                      // a GTIN-12, printed with its leading zero
    upc.identificationNumber = 9007199254740993ull; // 2^53 + 1: lost by a double
    sim::GearConfig tunableWhite; // an LED driver with colour control: DT6 and DT8
    tunableWhite.shortAddress = 23;
    tunableWhite.deviceType = 6;
    tunableWhite.moreDeviceTypes = {8};
    inst.gear << old << big << upc << tunableWhite;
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
    void noisyBridge();
    void absentAndBadWords();
};

void TestCtlInfo::againstBankZero_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QJsonArray>("deviceTypes");
    QTest::newRow("fluorescent") << 0 << QJsonArray{0};
    QTest::newRow("LED") << 2 << QJsonArray{6};
    QTest::newRow("colour temperature") << 4 << QJsonArray{8};
    QTest::newRow("first edition") << 20 << QJsonArray{0};
    QTest::newRow("14-digit GTIN, largest number") << 21 << QJsonArray{0};
    QTest::newRow("GTIN-12, 2^53 + 1") << 22 << QJsonArray{0};
    // QUERY DEVICE TYPE answers MASK; QUERY NEXT DEVICE TYPE lists 6, 8, then 254.
    QTest::newRow("two device types") << 23 << QJsonArray{6, 8};
}

void TestCtlInfo::againstBankZero()
{
    QFETCH(int, address);
    QFETCH(QJsonArray, deviceTypes);
    SimulatedCtl ctl(installation());
    Expected e;
    for (const sim::GearState &g : ctl.bridge().allGear())
        if (g.shortAddress == address)
            e = fromBank(g.bank0);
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
    // The first-edition bank ends at 0x0E: nothing is read past it.
    int reads = 0;
    for (const sim::BusRecord &b : ctl.bridge().bus)
        reads += b.second == 197 ? 1 : 0;
    QCOMPARE(reads, 1 + (address == 20 ? 0x0E : 0x14) - 2);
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
