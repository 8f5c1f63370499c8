// Backup, restore and verify against the simulated bridge on the fake clock: the gear's own
// state is the oracle.

#include "bridge/bridgelink.h"
#include "dali/colourtemperature.h"
#include "dali/commands.h"
#include "dali/frames.h"
#include "fakes.h"
#include "installation/installationops.h"
#include "simulatedbridge.h"

#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace lumenor;
using namespace lumenor::inst;

namespace {

// Two ballasts with different physical minimums, 85 and 1, so a level such as 50 is within reach
// of address 17 but below what address 5 can do. Tests that need other gear pass their own
// installation to BusRig.
sim::Installation bus()
{
    sim::Installation inst;
    sim::GearConfig a;
    a.shortAddress = 5;
    a.deviceType = 0;
    a.physicalMin = 85;
    sim::GearConfig b;
    b.shortAddress = 17;
    b.deviceType = 6;
    b.physicalMin = 1;
    inst.gear = {a, b};
    return inst;
}

// The stored values of a gear, as the simulator holds them.
struct Stored
{
    // stored() fills this struct by position, so the order of these members must match its
    // initialiser list. Six ints stand in a row, and two of them swapped would still compile.
    int maxLevel, minLevel, powerOnLevel, systemFailureLevel, fadeTime, fadeRate;
    std::array<int, 16> scenes;
    quint16 groups;
    // Compares member by member, so a new field takes part in the comparisons as soon as it is
    // declared here and filled in stored().
    bool operator==(const Stored &) const = default;
};

Stored stored(const sim::GearState &g)
{
    return {g.maxLevel, g.minLevel, g.powerOnLevel, g.systemFailureLevel,
            g.fadeTime, g.fadeRate, g.scenes,       g.groups};
}

struct BusRig
{
    // The simulator takes the installation at construction, so gear cannot be added to a rig
    // later. Tests change the gear afterwards by sending frames, or silence it with
    // setGearSilent().
    explicit BusRig(sim::Installation installation = bus()) : simulator(port, clock, installation)
    {
        // The unplugging is checked when the pump handles events, not inside a send, so the port
        // is lost while the code under test waits. Once the count is reached the condition stays
        // true and loseDevice() is called again on later events.
        pump.onEvents = [this] {
            if (unplugAtFrame >= 0 && port.frames.size() >= unplugAtFrame)
                port.loseDevice();
        };
    }

    // The adapter is pulled once n more frames have gone out.
    void unplugAfterFrames(int n) { unplugAtFrame = port.frames.size() + n; }
    // Clears the simulator's two records but not port.frames, which unplugAfterFrames() counts by,
    // so a pull already planned keeps its place.
    void clearRecords()
    {
        simulator.frames.clear();
        simulator.bus.clear();
    }

    // Settings stored with the DALI frames themselves, independent of the upload.
    void store(int address, dali::CommandId command, int value)
    {
        bridge.send(dali::special(dali::DataTransferRegister, value));
        bridge.send(dali::command(dali::ShortAddress{address}, command));
    }
    void configure(int address, int max, int min, int powerOn, int failure, int fadeTime,
                   int fadeRate, std::initializer_list<std::pair<int, int>> scenes,
                   std::initializer_list<int> groups)
    {
        store(address, dali::StoreDtrAsMaxLevel, max);
        store(address, dali::StoreDtrAsMinLevel, min);
        store(address, dali::StoreDtrAsPowerOnLevel, powerOn);
        store(address, dali::StoreDtrAsSystemFailureLevel, failure);
        store(address, dali::StoreDtrAsFadeTime, fadeTime);
        store(address, dali::StoreDtrAsFadeRate, fadeRate);
        for (auto [scene, level] : scenes)
            store(address, dali::StoreDtrAsScene0 + scene - 1, level);
        for (int group : groups)
            bridge.send(dali::command(dali::ShortAddress{address}, dali::AddToGroup0 + group - 1));
    }
    void resetGear(int address)
    {
        bridge.send(dali::command(dali::ShortAddress{address}, dali::Reset));
    }
    Stored gear(int address) const
    {
        for (const sim::GearState &g : simulator.allGear())
            if (g.shortAddress == address)
                return stored(g);
        qFatal("no gear at %d", address);
    }

    // The order of these members matters: they are constructed from top to bottom, and each one is
    // built from those above it. The port needs the clock, the bridge link needs port, clock, pump
    // and log, and the session and the jobs sit on top of the link.
    fakes::FakeClock clock;
    fakes::FakeSerialPort port{clock};
    fakes::FakeEventPump pump{clock, &port};
    fakes::SimulatedBridge simulator;
    fakes::FakeLog log;
    // Counted in port.frames from the start of the rig; -1 means the adapter stays in.
    qsizetype unplugAtFrame = -1;
    BridgeLink bridge{port, clock, pump, log};
    BusSession session{bridge};
    InstallationOps ops{session};
};

// A colour temperature ballast at 4 (limits in kelvin) beside a plain one at 5.
sim::Installation withTcGear(int warmestKelvin, int coolestKelvin)
{
    sim::Installation inst = bus();
    sim::GearConfig tc;
    tc.shortAddress = 4;
    tc.deviceType = sim::DeviceTypeColour;
    // The gear holds its limits in whole mirek, 1000000 divided by kelvin, so the warmest limit is
    // the larger number: 3000 K becomes 333 and 6000 K becomes 167.
    tc.tcWarmest = sim::mirekFromKelvin(warmestKelvin);
    tc.tcCoolest = sim::mirekFromKelvin(coolestKelvin);
    // Put in front so the list stays in the order of the addresses: 4, 5, 17.
    inst.gear.prepend(tc);
    return inst;
}

// Returns a reference into the vector passed in, so the caller must keep that vector in a variable
// of its own for as long as it uses the result.
const sim::GearState &gearAt(const QVector<sim::GearState> &all, int address)
{
    for (const sim::GearState &g : all)
        if (g.shortAddress == address)
            return g;
    qFatal("no gear at %d", address);
}

// A file that cannot be opened gives the same empty array as an empty one. Comparing with a text
// that is not empty therefore fails in both cases.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestInstallationBus : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip();
    void absentAtRestore();
    void onlyOneAddress();
    void backupFailingMidwayKeepsEarlierFile_data();
    void backupFailingMidwayKeepsEarlierFile();
    void stopBetweenBallasts();
    void framesOfEachJob_data();
    void framesOfEachJob();
    void colourLimitsBackedUpAndVerified();
    void restoreWritesColourLimits_data();
    void restoreWritesColourLimits();
    void bankZeroContentsRoundTrip_data();
    void bankZeroContentsRoundTrip();
};

// Takes settings through the whole circle: store them with plain frames, back up, verify, reset
// the gear, see the differences, restore and verify again. The file is checked against the
// simulator's gear and not just against verify, since an error shared by backup and verify would
// cancel out.
void TestInstallationBus::roundTrip()
{
    BusRig rig;
    rig.configure(5, 230, 90, 180, 254, 4, 9, {{1, 200}, {3, 0}, {16, 100}}, {1, 16});
    rig.configure(17, 200, 1, 255, 100, 0, 15, {{2, 254}}, {3});
    // Scene 1 of address 17 set and then taken out again: "not in the scene".
    rig.store(17, dali::StoreDtrAsScene0, 255);
    // Taken before the backup, as the state the gear must be back in after the reset and the
    // restore.
    const Stored five = rig.gear(5);
    const Stored seventeen = rig.gear(17);
    // Shows that the setup took effect: 90 is above the physical minimum of 85, and it differs
    // from the 85 that the reset leaves.
    QCOMPARE(five.minLevel, 90);

    QTemporaryDir dir;
    const QString path = dir.filePath("floor.json");
    const QDateTime saved = QDateTime::currentDateTime();
    const RunResult backup = rig.ops.backup(path, saved);
    QVERIFY2(backup.ok(), qPrintable(backup.lines.join('\n')));
    QCOMPARE(backup.ballasts, 2);

    // The file says what the gear holds.
    const ReadResult read = readInstallationFile(path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.installation.gear.size(), 2);
    const GearRecord &r5 = read.installation.gear[0];
    QCOMPARE(r5.address, 5);
    QCOMPARE(r5.deviceType, 0);
    QCOMPARE(r5.physicalMinimum, 85);
    QCOMPARE(r5.maxLevel, 230);
    QCOMPARE(r5.minLevel, 90);
    QCOMPARE(r5.powerOnLevel, 180);
    QCOMPARE(r5.systemFailureLevel, 254);
    QCOMPARE(r5.fadeTime, 4);
    QCOMPARE(r5.fadeRate, 9);
    QCOMPARE(r5.scenes, five.scenes);
    // Scene 2 was not among the configured scenes, so it must read as not in the scene. Scene 3,
    // stored as level 0, is a real value and must not be confused with that.
    QCOMPARE(r5.scenes[1], NotInScene);
    // Groups 1 and 16 are bits 0 and 15, which makes 0x8001. For address 17, group 3 is bit 2, or
    // 0x0004.
    QCOMPARE(r5.groups, 0x8001);
    const GearRecord &r17 = read.installation.gear[1];
    QCOMPARE(r17.deviceType, 6);
    QCOMPARE(r17.powerOnLevel, 255);
    QCOMPARE(r17.scenes[0], NotInScene);
    QCOMPARE(r17.scenes[1], 254);
    QCOMPARE(r17.groups, 0x0004);

    // Verifying before anything changes shows that the differences found later come from the
    // reset.
    const RunResult before = rig.ops.verify(read.installation);
    QVERIFY2(before.ok(), qPrintable(before.lines.join('\n')));

    rig.resetGear(5);
    rig.resetGear(17);
    // Without this, a reset that did nothing would let the restore pass without writing a thing.
    QVERIFY(rig.gear(5) != five);
    const RunResult changed = rig.ops.verify(read.installation);
    QCOMPARE(changed.outcome, RunResult::Outcome::Differences);
    // The whole line must match, not a part of it. The gear's value comes first and the file's
    // second, and groups are printed by their numbers from 1, not as a bit mask.
    QVERIFY(changed.lines.contains("address 5: min_level 85, file 90"));
    QVERIFY(changed.lines.contains("address 5: groups [], file [1, 16]"));

    rig.clearRecords();
    const RunResult restore = rig.ops.restore(read.installation);
    QVERIFY2(restore.ok(), qPrintable(restore.lines.join('\n')));
    QCOMPARE(restore.ballasts, 2);
    // Compared with the simulator's own state, so this does not rest on the restore's read-back or
    // on verify.
    QCOMPARE(rig.gear(5), five);
    QCOMPARE(rig.gear(17), seventeen);

    const RunResult after = rig.ops.verify(read.installation);
    QVERIFY2(after.ok(), qPrintable(after.lines.join('\n')));
}

// A ballast that is in the file but not on the bus must be reported without ending the job, and
// one that needs a second pass must still end up with the file's values.
void TestInstallationBus::absentAtRestore()
{
    BusRig rig;
    GearRecord five;
    five.address = 5;
    five.physicalMinimum = 85;
    five.maxLevel = 240;
    five.minLevel = 100;
    five.powerOnLevel = 200;
    five.systemFailureLevel = 150;
    five.fadeTime = 3;
    five.fadeRate = 5;
    five.scenes.fill(NotInScene);
    five.scenes[4] = 120;
    five.groups = 0x0010;
    GearRecord forty = five;
    forty.address = 40;
    Installation file;
    // The absent address comes first, so a restore that gave up on it would never reach address 5.
    file.gear = {forty, five};
    // A maximum below the file's minimum: the upload stores the minimum first, which the
    // ballast clamps to its old maximum, so one pass is not enough.
    rig.store(5, dali::StoreDtrAsMaxLevel, 90);
    // 90 is above the physical minimum of 85, so the ballast takes it. In the first pass the
    // file's minimum of 100 is then cut to 90, and only after that does the maximum rise to 240.
    QCOMPARE(rig.gear(5).maxLevel, 90);

    const RunResult result = rig.ops.restore(file);
    // The absent ballast makes the outcome Differences although the other one was restored in
    // full; the count of ballasts covers just the restored one.
    QCOMPARE(result.outcome, RunResult::Outcome::Differences);
    QCOMPARE(result.lines, QStringList{"address 40: absent"});
    QCOMPARE(result.ballasts, 1);
    const Stored g = rig.gear(5);
    // Would be 90 if the restore stopped after one pass.
    QCOMPARE(g.minLevel, 100);
    QCOMPARE(g.maxLevel, 240);
    QCOMPARE(g.scenes[4], 120);
    QCOMPARE(g.groups, quint16(0x0010));
}

// With an address given, restore must leave the file's other records alone. The check on the bus
// looks at the command byte, the short address shifted left by one with the lowest bit set: 11 for
// address 5 and 35 for address 17.
void TestInstallationBus::onlyOneAddress()
{
    BusRig rig;
    GearRecord five;
    five.address = 5;
    five.maxLevel = 254;
    five.minLevel = 85;
    five.powerOnLevel = 254;
    five.systemFailureLevel = 254;
    five.fadeRate = 7;
    five.scenes.fill(NotInScene);
    GearRecord seventeen = five;
    seventeen.address = 17;
    // Differs from address 5's record and lies above this ballast's physical minimum of 1, so
    // finding 50 at address 17 shows that its own record was used.
    seventeen.minLevel = 50;
    Installation file;
    file.gear = {five, seventeen};
    rig.clearRecords();
    const RunResult result = rig.ops.restore(file, 17);
    QVERIFY2(result.ok(), qPrintable(result.lines.join('\n')));
    QCOMPARE(rig.gear(17).minLevel, 50);
    // Nothing went to address 5.
    for (const sim::BusRecord &r : rig.simulator.bus)
        QVERIFY(r.first != dali::Address(dali::ShortAddress{5}).commandByte());
}

// Two results are expected per row: end says how the run on the port finished, outcome what the
// job found. They travel as ints, which QTest can compare and print without further help.
void TestInstallationBus::backupFailingMidwayKeepsEarlierFile_data()
{
    QTest::addColumn<bool>("unplug");
    QTest::addColumn<bool>("silentFromTheStart");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("outcome");
    QTest::newRow("ballasts stop answering")
        << false << false << int(RunEnd::How::Done) << int(RunResult::Outcome::Incomplete);
    // The loss of the port shows in end alone; outcome still reads Done. Whoever judges a run has
    // to look at both.
    QTest::newRow("adapter pulled out")
        << true << false << int(RunEnd::How::PortFailure) << int(RunResult::Outcome::Done);
    // A bus without power: the bridge answers, no ballast does. An empty file would pass for
    // the installation.
    QTest::newRow("no ballast answers")
        << false << true << int(RunEnd::How::Done) << int(RunResult::Outcome::NoBallasts);
}

// However the backup fails, the earlier file must keep its content byte for byte and nothing else
// may be left in the folder.
void TestInstallationBus::backupFailingMidwayKeepsEarlierFile()
{
    QFETCH(bool, unplug);
    QFETCH(bool, silentFromTheStart);
    QFETCH(int, end);
    QFETCH(int, outcome);
    BusRig rig;
    rig.simulator.setGearSilent(silentFromTheStart);
    QTemporaryDir dir;
    const QString path = dir.filePath("floor.json");
    {
        // The block closes the file before the backup runs, so the text is on disk and no open
        // handle gets in the way of replacing it.
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier backup\n");
    }

    // Once the first ballast has been read, the bus goes wrong.
    struct GoesWrong : JobListener
    {
        // Set after construction, because the action needs the rig and the row's data, which a
        // local struct cannot capture by itself.
        std::function<void()> wrong;
        void progress(const JobProgress &p) override
        {
            // One ballast done means address 5 has been read and 17 is still to come, so the
            // backup already holds part of its data when the fault strikes.
            if (p.phase == JobProgress::Phase::Ballasts && p.done == 1)
                wrong();
        }
    } listener;
    listener.wrong = [&] {
        // Three more frames put the loss inside the reading of the second ballast instead of
        // exactly between the two.
        if (unplug)
            rig.unplugAfterFrames(3);
        else
            rig.simulator.setGearSilent(true);
    };
    const RunResult result = rig.ops.backup(path, QDateTime::currentDateTime(), &listener);
    QCOMPARE(int(result.end.how), end);
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(contents(path), QByteArray("the earlier backup\n"));
    // Hidden files are listed as well, so a temporary file left behind by the abandoned write
    // would show up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"floor.json"});
    if (silentFromTheStart)
        QCOMPARE(result.lines, QStringList{"no ballast answered the scan"});
    else if (!unplug)
        QCOMPARE(result.lines, QStringList{"address 17: no longer answers"});
}

// A stop that comes while the first ballast is being verified must still count that ballast and
// must send no command to the second.
void TestInstallationBus::stopBetweenBallasts()
{
    BusRig rig;
    GearRecord five;
    five.address = 5;
    five.scenes.fill(NotInScene);
    GearRecord seventeen = five;
    seventeen.address = 17;
    Installation file;
    file.gear = {five, seventeen};

    // The stop comes once the first ballast has been asked anything.
    rig.clearRecords();
    // The check turns true with the first frame recorded on the bus. The record has to be empty at
    // this point, or the stop would come before address 5 was asked anything.
    rig.session.setStopCheck([&] { return !rig.simulator.bus.empty(); });
    const RunResult result = rig.ops.verify(file);
    QCOMPARE(result.end.how, RunEnd::How::Stopped);
    QCOMPARE(result.ballasts, 1);
    for (const sim::BusRecord &r : rig.simulator.bus)
        QVERIFY(r.first != dali::Address(dali::ShortAddress{17}).commandByte());
}

void TestInstallationBus::framesOfEachJob_data()
{
    QTest::addColumn<QList<int>>("addresses");
    QTest::newRow("one") << QList<int>{0};
    QTest::newRow("three, the last address among them") << QList<int>{5, 17, 63};
    QList<int> sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen << 4 * i;
    // Addresses 0, 4, 8 and so on up to 60, so that gear and empty addresses alternate during the
    // scan.
    QTest::newRow("sixteen") << sixteen;
}

// Each job asks what its content needs and nothing else. A backup keeps 25 answers of each
// ballast (the 27 of the download without the actual level and the version), the first of
// them, QUERY DEVICE TYPE, the presence question at every address; then what the file keeps
// of who the ballast is (QUERY VERSION NUMBER, which tells bank 0's layout, then memory bank 0:
// DTR0, the bank's last location, DTR0 again and the GTIN's 6 locations, DTR0 again and the
// first edition's 4 of the identification number; DTR1 once for the run: no device type
// again, no versions). A restore writes its 38 store and group frames with the DTR loads they
// need (none that repeats what DTR0 holds) and reads back the 23 queries of what it wrote; a
// verify asks QUERY DEVICE TYPE as its presence question, the identification number it
// compares (QUERY VERSION NUMBER, DTR0 and 4 locations; DTR1 once) and the other 24 the file
// keeps. Gear that take every value at once need no second write.
void TestInstallationBus::framesOfEachJob()
{
    QFETCH(QList<int>, addresses);
    sim::Installation installation;
    for (int address : addresses) {
        sim::GearConfig g;
        g.shortAddress = address;
        g.physicalMin = 85;
        installation.gear << g;
    }
    BusRig rig(installation);
    const int n = int(addresses.size());
    constexpr int Presence = 1, Kept = 25, Written = 23, Identity = 1 + 3 + 6 + 1 + 4, Dtr1 = 1;
    constexpr int Compared = 1 + 1 + 4;
    constexpr int StoresAndGroups = 22 + 16;
    // What each query frame asked, by short address.
    const auto queriesAsked = [&] {
        QMap<int, QList<int>> asked;
        for (const sim::FrameRecord &f : rig.simulator.frames)
            if (f.bytes.size() == 3 && quint8(f.bytes[0]) == 18)
                asked[dali::Address::decode(quint8(f.bytes[1]))->address.number()]
                    << quint8(f.bytes[2]);
        return asked;
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("floor.json");

    rig.clearRecords();
    const RunResult backup = rig.ops.backup(path, QDateTime::currentDateTimeUtc());
    QCOMPARE(backup.outcome, RunResult::Outcome::Done);
    QCOMPARE(backup.ballasts, n);
    // The presence question is the first of the kept queries.
    QCOMPARE(rig.simulator.frames.size(), (64 - n) * Presence + n * (Kept + Identity) + Dtr1);
    const QMap<int, QList<int>> backupAsked = queriesAsked();
    for (int address : addresses) {
        const QList<int> &asked = backupAsked[address];
        QCOMPARE(asked.first(), dali::QueryDeviceType.number);
        // The queries of the settings each once, and the version, which only the identity
        // needs.
        const QList<int> settings = asked.mid(0, Kept);
        QCOMPARE(QSet<int>(settings.begin(), settings.end()).size(), Kept);
        QVERIFY(!settings.contains(dali::QueryVersionNumber.number));
        QCOMPARE(asked.count(dali::QueryVersionNumber.number), 1);
        for (int never : {dali::QueryActualLevel.number, dali::QueryStatus.number,
                          dali::QueryControlGear.number})
            QVERIFY2(!asked.contains(never),
                     qPrintable(dali::commandName(dali::gearCommand(never))));
    }

    rig.clearRecords();
    const RunResult restore = rig.ops.restore(backup.installation);
    QCOMPARE(restore.outcome, RunResult::Outcome::Done);
    // No DTR0 load repeats the value DTR0 holds: between two loads of one value, only stores
    // and queries, which leave it alone.
    int dtrLoads = 0;
    int dtr0 = -1;
    for (const sim::BusRecord &r : rig.simulator.bus) {
        if (r.first == dali::DataTransferRegister) {
            QVERIFY2(int(r.second) != dtr0, qPrintable(QString::number(r.second)));
            dtr0 = r.second;
            ++dtrLoads;
        } else if ((r.first & 1) == 0 || r.first >= 0xA0) {
            dtr0 = -1; // anything but an addressed command
        }
    }
    // Every ballast's first store needs one, and the defaults repeat: fewer than one a store.
    QVERIFY(dtrLoads >= n && dtrLoads < n * 22);
    // After the read-back, who the ballast is (the version, then the 4 locations of a
    // first-edition identification number; DTR0 among the loads counted), so that a restore
    // onto a replacement can say that the file still names the old one.
    constexpr int IdentificationNumber = 1 + 4;
    QCOMPARE(rig.simulator.frames.size(),
             n * (Presence + StoresAndGroups + Written + IdentificationNumber) + dtrLoads);
    for (int address : addresses) {
        const QList<int> asked = queriesAsked().value(address);
        QCOMPARE(asked.size(), Presence + Written + IdentificationNumber);
        for (int never : {dali::QueryDeviceType.number, dali::QueryPhysicalMinimumLevel.number})
            QVERIFY2(!asked.contains(never),
                     qPrintable(dali::commandName(dali::gearCommand(never))));
    }

    rig.clearRecords();
    QCOMPARE(rig.ops.verify(backup.installation).outcome, RunResult::Outcome::Done);
    // What it compares (25 answers, the version and 4 locations); DTR1 holds bank 0 still from
    // the backup on this session.
    QCOMPARE(rig.simulator.frames.size(), n * (Kept + Compared));
}

// The limits pass through mirek and back to kelvin, so the file holds the rounded values and not
// the ones the gear was set up with: 3000 K is 333 mirek, which reads as 3003 K.
void TestInstallationBus::colourLimitsBackedUpAndVerified()
{
    BusRig rig(withTcGear(3000, 6000));
    QTemporaryDir dir;
    const QString path = dir.filePath("floor.json");
    const RunResult backup = rig.ops.backup(path, QDateTime::currentDateTime());
    QVERIFY2(backup.ok(), qPrintable(backup.lines.join('\n')));
    const ReadResult read = readInstallationFile(path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    // The Tc ballast's limits as it holds them (333 and 167 mirek), the others without colour.
    QVERIFY(read.installation.find(4)->colour == (ColourLimits{3003, 5988}));
    QVERIFY(!read.installation.find(5)->colour && !read.installation.find(17)->colour);
    QVERIFY(
        contents(path).contains(R"("colour": {"warmest_kelvin": 3003, "coolest_kelvin": 5988})"));

    const RunResult same = rig.ops.verify(read.installation);
    QVERIFY2(same.ok(), qPrintable(same.lines.join('\n')));

    // Stores a new warmest limit past the backup and restore code. The last argument is the pair
    // of limits the gear holds now. 2800 K becomes 357 mirek, which reads back as 2801 K; the
    // coolest limit stays at 167, so one line of difference is expected.
    ColourTemperature(rig.bridge)
        .storeLimits(4, mirekOfKelvin(2800), mirekOfKelvin(6000), TcLimits{333, 167});
    const RunResult changed = rig.ops.verify(read.installation);
    QCOMPARE(changed.outcome, RunResult::Outcome::Differences);
    QCOMPARE(changed.lines, QStringList{"address 4: colour warmest_kelvin 2801, file 3003"});
}

// The gear keeps its warmest mirek at or above its coolest, so the order of storing matters. In
// the first row it goes from 370-333 to 200-154 mirek: a warmest of 200 would collide with the
// coolest of 333 still in place, so the coolest is stored first.
void TestInstallationBus::restoreWritesColourLimits_data()
{
    QTest::addColumn<int>("nowWarmest");
    QTest::addColumn<int>("nowCoolest");
    QTest::addColumn<int>("fileWarmest");
    QTest::addColumn<int>("fileCoolest");
    QTest::addColumn<QList<int>>("dtr2"); // the limits stored, in order: 1 warmest, 0 coolest

    // A limit the other one, as it stands, would clamp goes second.
    QTest::newRow("cooler than now") << 2700 << 3000 << 5000 << 6500 << QList<int>{0, 1};
    // From 200-154 to 370-333 mirek: a coolest of 333 would collide with the warmest of 200, so
    // the warmest goes first.
    QTest::newRow("warmer than now") << 5000 << 6500 << 2700 << 3000 << QList<int>{1, 0};
    // From 370-250 to 286-167 mirek: neither new limit collides with the old other one, and the
    // warmest goes first.
    QTest::newRow("overlapping") << 2700 << 4000 << 3500 << 6000 << QList<int>{1, 0};
}

void TestInstallationBus::restoreWritesColourLimits()
{
    QFETCH(int, nowWarmest);
    QFETCH(int, nowCoolest);
    QFETCH(int, fileWarmest);
    QFETCH(int, fileCoolest);
    QFETCH(QList<int>, dtr2);
    BusRig rig(withTcGear(nowWarmest, nowCoolest));
    GearRecord four = rig.ops.readGear(4);
    QVERIFY(four.colour);
    four.colour = ColourLimits{fileWarmest, fileCoolest};
    Installation file;
    file.gear = {four};

    rig.clearRecords();
    const RunResult restore = rig.ops.restore(file);
    QVERIFY2(restore.ok(), qPrintable(restore.lines.join('\n')));
    const QVector<sim::GearState> gear = rig.simulator.allGear();
    const sim::GearState &g = gearAt(gear, 4);
    QCOMPARE(g.tcWarmest, mirekOfKelvin(fileWarmest));
    QCOMPARE(g.tcCoolest, mirekOfKelvin(fileCoolest));
    // One pass: each limit once, each STORE twice right after ENABLE DEVICE TYPE 8.
    QList<int> stored;
    for (qsizetype i = 0; i < rig.simulator.bus.size(); ++i) {
        const sim::BusRecord &r = rig.simulator.bus.at(i);
        if (r.first == dali::DataTransferRegister2)
            stored << int(r.second);
        if (r.second == dali::StoreColourTemperatureLimit.number && r.first == 0x09) {
            QVERIFY(i >= 1 && i + 1 < rig.simulator.bus.size());
            QCOMPARE(int(rig.simulator.bus.at(i + 1).second),
                     dali::StoreColourTemperatureLimit.number);
            QCOMPARE(int(rig.simulator.bus.at(i - 1).first), dali::EnableDeviceType);
            QCOMPARE(int(rig.simulator.bus.at(i - 1).second), dali::ColourControl);
            ++i;
        }
    }
    QCOMPARE(stored, dtr2);
}

namespace {
QString bankBytes(int first, int last, const char *byte, const char *lastByte = nullptr)
{
    QStringList pairs;
    for (int l = first; l <= last; ++l)
        pairs << QStringLiteral("%1:%2")
                     .arg(l, 2, 16, QLatin1Char('0'))
                     .arg(QLatin1String(l == last && lastByte ? lastByte : byte));
    return pairs.join(QLatin1Char(','));
}
} // namespace

// Whatever bank 0 holds, what a backup writes this version reads back, and verify and restore
// take it: MASK (every byte 0xFF) is recorded as null, an unknown value, never as a number;
// the largest numbers that are not MASK (15 digits for 48 bits) stay numbers. The layout is the
// one the version number gives: a first-edition number is 4 bytes whatever follows it, and
// without a version the number is unknown.
void TestInstallationBus::bankZeroContentsRoundTrip_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("gtin"); // in the file: digits, or null
    QTest::addColumn<QString>("identificationNumber");
    QTest::newRow("all 0xFF") << QStringLiteral("dali2 bank0=") + bankBytes(0x03, 0x14, "ff")
                              << "null"
                              << "null";
    QTest::newRow("all 0x00") << QStringLiteral("dali2 bank0=") + bankBytes(0x03, 0x14, "00")
                              << "\"0000000000000\""
                              << "\"0\"";
    QTest::newRow("MASK in one GTIN byte")
        << QStringLiteral("bank0=") + bankBytes(0x03, 0x08, "00") + ",05:ff"
        << "\"0004278190080\""
        << "";
    QTest::newRow("MASK in the versions only")
        << QStringLiteral("dali2 bank0=09:ff,0a:ff,13:ff,14:ff") << ""
        << "";
    QTest::newRow("largest 48-bit and 64-bit numbers")
        << QStringLiteral("dali2 bank0=") + bankBytes(0x03, 0x08, "ff", "fe") + QLatin1Char(',') +
               bankBytes(0x0B, 0x12, "ff", "fe")
        << "\"281474976710654\""
        << "\"18446744073709551614\"";
    QTest::newRow("first edition") << QStringLiteral("firstedition id=4294967294") << ""
                                   << "\"4294967294\"";
    QTest::newRow("first edition, MASK")
        << QStringLiteral("firstedition bank0=") + bankBytes(0x03, 0x0E, "ff") << "null"
        << "null";
    QTest::newRow("first edition, the maker's bytes after 0x0E")
        << QStringLiteral("id=4294967294 bank0=") + bankBytes(0x0F, 0x1A, "ee") << ""
        << "\"4294967294\"";
    QTest::newRow("first edition, MASK number, the maker's bytes after it")
        << QStringLiteral("bank0=") + bankBytes(0x0B, 0x0E, "ff") + QLatin1Char(',') +
               bankBytes(0x0F, 0x12, "00")
        << ""
        << "null";
    QTest::newRow("no version") << QStringLiteral("noversion") << ""
                                << "null";
}

void TestInstallationBus::bankZeroContentsRoundTrip()
{
    QFETCH(QString, words);
    QFETCH(QString, gtin);
    QFETCH(QString, identificationNumber);
    QString error;
    const auto inst = sim::Installation::parse(QStringLiteral("gear 5 type=6 ") + words, &error);
    QVERIFY2(inst, qPrintable(error));
    BusRig rig(*inst);
    QTemporaryDir dir;
    const QString path = dir.filePath("floor.json");
    const RunResult backup = rig.ops.backup(path, QDateTime::currentDateTimeUtc());
    QVERIFY2(backup.ok(), qPrintable(backup.lines.join('\n')));
    const QByteArray text = contents(path);
    for (const auto &[key, value] :
         {std::pair{"gtin", gtin}, std::pair{"identification_number", identificationNumber}})
        if (!value.isEmpty())
            QVERIFY2(text.contains(QStringLiteral("\"%1\": %2").arg(key, value).toUtf8()),
                     text.constData());

    const ReadResult read = readInstallationFile(path);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.installation.gear.size(), 1);
    const GearRecord &record = read.installation.gear[0];
    QCOMPARE(record.gtinUnknown, gtin == "null");
    QCOMPARE(record.identificationNumberUnknown, identificationNumber == "null");
    QCOMPARE(record, backup.installation.gear[0]);

    const RunResult verify = rig.ops.verify(read.installation);
    QVERIFY2(verify.ok(), qPrintable(verify.lines.join('\n')));
    const RunResult restore = rig.ops.restore(read.installation);
    QVERIFY2(restore.ok(), qPrintable(restore.lines.join('\n')));
}

// Runs without a GUI application. The moc output is included below because the class with Q_OBJECT
// is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestInstallationBus)
#include "tst_installation_bus.moc"
