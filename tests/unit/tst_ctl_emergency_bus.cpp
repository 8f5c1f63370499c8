// lumenorctl's emergency commands on the simulated bus and the fake clock: the frames of every
// command, tests from start to recorded result with the units' time sped up, the refusal of a
// unit that is not emergency gear, a result recorded once across a collect cut off between
// record and reset, and staggered schedules.

#include "emergency/logbook.h"
#include "simulatedctl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumenor;
using lumenor::fakes::CtlRun;
using lumenor::fakes::SimulatedCtl;

namespace {

// Address byte of the special command ENABLE DEVICE TYPE; the type it enables travels in the
// second byte, so the pair 0xC1, 1 opens the way for one emergency command.
constexpr quint8 EnableDeviceType = 0xC1;
constexpr double Speed = 100.0; // the units' time: a 3-hour duration test in 108 s

// Ballasts 0-3, and the two emergency units of the built-in installation at 5 and 6 (6's
// battery lasts an hour of its 3 rated).
sim::Installation bus()
{
    // The text has to parse, as the result is dereferenced at once. Address 3 has no type and
    // address 0 has type 6, so neither counts as emergency gear; 5 keeps the simulation's own
    // battery, while 6 is cut to 60 minutes so that its duration test ends in a failure.
    return *sim::Installation::parse(QStringLiteral("gear 0 type=6\ngear 3\ngear 5 type=1\n"
                                                    "gear 6 type=1 battery=60\n"));
}

// Tells frames sent to gear (short address, group, broadcast) from special commands, whose second
// byte is data and not an opcode. Without it a DTR0 frame 0xA3 with the value 240 would pass for
// command 240, since 0xA3 has its lowest bit set too.
bool addressed(const sim::BusRecord &r)
{
    return r.first < 0x80 || (r.first >= 0x80 && r.first < 0xA0) || r.first >= 0xFE;
}

// Every device type 1 command (224-255) on the bus comes right after ENABLE DEVICE TYPE 1, the
// second copy of a send-twice command right after the first; returns the commands seen.
QList<int> emergencyCommands(const QVector<sim::BusRecord> &bus, QString *problem)
{
    QList<int> seen;
    for (qsizetype i = 0; i < bus.size(); ++i) {
        const sim::BusRecord &r = bus[i];
        // A clear lowest bit in the address byte means the second byte is a light level, so a
        // level of 254 is not command 254. Opcodes below 224 are the commands common to all gear
        // and need no enable.
        if (!addressed(r) || !(r.first & 1) || r.second < 224)
            continue;
        // The second copy has the first copy in front of it and the enable one frame earlier. A
        // third copy is no repeat, because two frames back there is then a command and not the
        // enable. The enabled type need not be looked at here: the first copy was already checked
        // against type 1, or the scan would have ended there.
        const bool repeat = i > 0 && bus[i - 1].first == r.first && bus[i - 1].second == r.second &&
                            i > 1 && bus[i - 2].first == EnableDeviceType;
        const bool enabled =
            i > 0 && bus[i - 1].first == EnableDeviceType && bus[i - 1].second == 1;
        // The scan ends at the first breach, so the list handed back holds just the commands that
        // were in order up to that frame.
        if (!enabled && !repeat) {
            *problem = QStringLiteral("frame %1 (%2) without ENABLE DEVICE TYPE 1 before it")
                           .arg(i)
                           .arg(r.meaning);
            return seen;
        }
        // control and configuration commands go twice, queries once
        const bool twice = r.second <= 240 || r.second == 254;
        // Looks at the very next frame only: a send-twice command with any other frame between its
        // copies counts as sent once.
        const bool next =
            i + 1 < bus.size() && bus[i + 1].first == r.first && bus[i + 1].second == r.second;
        // A repeat is exempt, being itself the second copy with nothing due after it. The message
        // names what was seen, not what was due: 227 without its copy reads "once", a query 250
        // with a copy reads "twice".
        if (!repeat && twice != next) {
            *problem =
                QStringLiteral("frame %1 (%2) %3")
                    .arg(i)
                    .arg(r.meaning, twice ? QStringLiteral("once") : QStringLiteral("twice"));
            return seen;
        }
        // A pair counts as one command: enable, 227, 227 gives {227}.
        if (!repeat)
            seen << r.second;
    }
    return seen;
}

// Text that is no JSON, or JSON that is no array, gives an empty array, so callers check the size
// before they index into it.
QJsonArray jsonArray(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

} // namespace

// Each test builds its own simulated bus, drives it with command lines through run() and then
// looks at three things: the command's output and exit code, the frames or gear state inside the
// bridge, and the logbook file. The logbook path is the one state the tests share, and init()
// renews it.
class TstCtlEmergencyBus : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void framesOfEveryCommand_data();
    void framesOfEveryCommand();
    void notEmergencyGearIsRefusedWithNothingSent_data();
    void notEmergencyGearIsRefusedWithNothingSent();
    void statusOfEveryUnit();
    void functionAndDurationTestToRecordedResult();
    void resultRecordedOnceAcrossACutOffCollect();
    void staggerKeepsNeighboursOutOfOneDurationTest_data();
    void staggerKeepsNeighboursOutOfOneDurationTest();

private:
    // Puts the logbook option in front of the command's words, so that all runs of one test work
    // on the same file: what a collect records, a later emergency-log or collect finds there.
    CtlRun run(SimulatedCtl &ctl, const QStringList &words)
    {
        return ctl.run(QStringList{QStringLiteral("--logbook"), m_book} + words);
    }
    // Optional so that init() can replace it: emplace destroys the old directory object, which
    // deletes the directory with its contents, and then makes a new one.
    std::optional<QTemporaryDir> m_dir;
    QString m_book;
};

// Qt Test calls this before every test function and again before every data row, so no row sees
// the records of the row before. The book itself is not created here, only its path is set.
void TstCtlEmergencyBus::init()
{
    m_dir.emplace();
    m_book = m_dir->filePath(QStringLiteral("book.sqlite"));
}

// Each row pairs a command line with the opcodes emergencyCommands() has to return for it:
// send-twice pairs appear once, special commands and the general queries not at all.
void TstCtlEmergencyBus::framesOfEveryCommand_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QList<int>>("commands"); // the device type 1 commands, in order
    // One unit's full status read in the order it is sent. 242 stands there four times because
    // separate queries are each listed; only the copies of a send-twice command are folded into
    // one.
    const QList<int> status{250, 253, 252, 241, 243, 249, 244, 242, 242, 242, 242};
    QTest::newRow("emergency 5") << QStringList{QStringLiteral("emergency"), QStringLiteral("5")}
                                 << status;
    QTest::newRow("function test") << QStringList{QStringLiteral("emergency-test"),
                                                  QStringLiteral("5"), QStringLiteral("function")}
                                   << QList<int>{227};
    QTest::newRow("duration test") << QStringList{QStringLiteral("emergency-test"),
                                                  QStringLiteral("6"), QStringLiteral("duration")}
                                   << QList<int>{228};
    // A single 229 for two units: "all" goes out as one command to the whole bus. Sent unit by
    // unit it would give {229, 229}.
    QTest::newRow("stop, every unit") << QStringList{QStringLiteral("emergency-test"),
                                                     QStringLiteral("all"), QStringLiteral("stop")}
                                      << QList<int>{229};
    // The two settings go first and two queries follow them, so the order in the list matters as
    // much as the opcodes.
    QTest::newRow("schedule") << QStringList{QStringLiteral("emergency-schedule"),
                                             QStringLiteral("5"),
                                             QStringLiteral("--function-days"),
                                             QStringLiteral("30"),
                                             QStringLiteral("--duration-weeks"),
                                             QStringLiteral("52")}
                              << QList<int>{236, 237, 242, 242};
    // With --stagger both units are read in full before anything is set, 11 + 11 queries, and then
    // each gets its six commands in turn, 34 in all. 234 and 235 are what staggering adds to the
    // plain schedule above.
    QTest::newRow("staggered schedule")
        << QStringList{QStringLiteral("emergency-schedule"), QStringLiteral("all"),
                       QStringLiteral("--function-days"),    QStringLiteral("30"),
                       QStringLiteral("--duration-weeks"),   QStringLiteral("52"),
                       QStringLiteral("--stagger")}
        << (status + status +
            QList<int>{236, 237, 234, 235, 242, 242, 236, 237, 234, 235, 242, 242});
    // One 253 per unit and no more: a unit with nothing finished costs a collect a single
    // emergency query.
    QTest::newRow("collect with nothing done")
        << QStringList{QStringLiteral("emergency-collect")} << QList<int>{253, 253};
}

void TstCtlEmergencyBus::framesOfEveryCommand()
{
    QFETCH(QStringList, words);
    QFETCH(QList<int>, commands);
    SimulatedCtl ctl(bus());
    const CtlRun r = run(ctl, words);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QString problem;
    // The list is compared first, but problem has to be checked as well. If a bare 228 followed a
    // correct 227 pair, the scan would stop there with {227} already complete, and the lists would
    // still match.
    QCOMPARE(emergencyCommands(ctl.bridge().bus, &problem), commands);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TstCtlEmergencyBus::notEmergencyGearIsRefusedWithNothingSent_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("error");
    // The rows aimed at address 3 use words that are valid in themselves, so the refusal can come
    // only from the kind of gear found there.
    const QString notEmergency = QStringLiteral("address 3 is not emergency gear (device type 1): "
                                                "nothing sent");
    QTest::newRow("function test on a ballast")
        << QStringList{QStringLiteral("emergency-test"), QStringLiteral("3"),
                       QStringLiteral("function")}
        << notEmergency;
    QTest::newRow("schedule of a ballast")
        << QStringList{QStringLiteral("emergency-schedule"), QStringLiteral("3"),
                       QStringLiteral("--function-days"),    QStringLiteral("7"),
                       QStringLiteral("--duration-weeks"),   QStringLiteral("52")}
        << notEmergency;
    QTest::newRow("status of a ballast")
        << QStringList{QStringLiteral("emergency"), QStringLiteral("3")} << notEmergency;
    // An empty address gets a different message from a ballast of another type: here the query for
    // the device type stays without an answer.
    QTest::newRow("nobody there") << QStringList{QStringLiteral("emergency-test"),
                                                 QStringLiteral("9"), QStringLiteral("duration")}
                                  << QStringLiteral("no answer at address 9");
}

void TstCtlEmergencyBus::notEmergencyGearIsRefusedWithNothingSent()
{
    QFETCH(QStringList, words);
    QFETCH(QString, error);
    SimulatedCtl ctl(bus());
    const CtlRun r = run(ctl, words);
    QCOMPARE(r.exitCode, 1);
    // Looked for inside the error output, so text around the message does not matter.
    QVERIFY2(r.err.contains(error), qPrintable(r.err));
    // the device type asked, and nothing else
    for (const sim::BusRecord &b : ctl.bridge().bus)
        QVERIFY2(b.meaning.contains(QStringLiteral("QUERY DEVICE TYPE")), qPrintable(b.meaning));
    // Without this the loop above would also pass on an empty bus, and a command that never asked
    // for the type would go unnoticed.
    QVERIFY(!ctl.bridge().bus.isEmpty());
}

// Runs 6's battery down in a duration test, then reads both units as JSON and 6 alone as text. The
// two forms have to tell the same failures, and both exit with 1 because of them.
void TstCtlEmergencyBus::statusOfEveryUnit()
{
    SimulatedCtl ctl(bus(), 1, Speed);
    QCOMPARE(run(ctl, {QStringLiteral("emergency-test"), QStringLiteral("6"),
                       QStringLiteral("duration")})
                 .exitCode,
             0);
    ctl.clock.advance(60 * 1000); // 100 minutes of the units' time: 6's battery is spent
    const CtlRun r = run(ctl, {QStringLiteral("emergency"), QStringLiteral("--json")});
    QCOMPARE(r.exitCode, 1); // a unit failed
    const QJsonArray units = jsonArray(r.out);
    // Just the emergency units are listed; the ballasts at 0 and 3 are on the same bus and left
    // out.
    QCOMPARE(units.size(), 2);
    const QJsonObject five = units[0].toObject();
    QCOMPARE(five.value(QStringLiteral("address")).toInt(), 5);
    QCOMPARE(five.value(QStringLiteral("mode")).toString(), QStringLiteral("normal mode"));
    QCOMPARE(five.value(QStringLiteral("failures")).toArray(), QJsonArray());
    QCOMPARE(five.value(QStringLiteral("battery_percent")).toInt(), 100);
    QCOMPARE(five.value(QStringLiteral("rated_minutes")).toInt(), 180);
    // The installation text sets no intervals, so 7 days and 52 weeks are what a simulated unit
    // starts with.
    QCOMPARE(five.value(QStringLiteral("function_interval_days")).toInt(), 7);
    QCOMPARE(five.value(QStringLiteral("duration_interval_weeks")).toInt(), 52);
    const QJsonObject six = units[1].toObject();
    QCOMPARE(six.value(QStringLiteral("failures")).toArray(),
             QJsonArray({QStringLiteral("battery duration failure"),
                         QStringLiteral("duration test failed")}));
    QVERIFY(six.value(QStringLiteral("status"))
                .toArray()
                .contains(QStringLiteral("duration test done and result valid")));
    // The battery gives out after its 60 minutes, well short of the 180 rated, and that is the
    // length the unit reports. The same 60 minutes make the one hour of lamp time below.
    QCOMPARE(six.value(QStringLiteral("duration_test_minutes")).toInt(), 60);
    QCOMPARE(six.value(QStringLiteral("lamp_emergency_hours")).toInt(), 1);
    // A bound and not an exact figure, since 40 of the 100 minutes pass after the test has ended.
    QVERIFY(six.value(QStringLiteral("battery_percent")).toInt() < 10);

    const CtlRun text = run(ctl, {QStringLiteral("emergency"), QStringLiteral("6")});
    QCOMPARE(text.exitCode, 1);
    QVERIFY(text.out.startsWith(QStringLiteral("address 6: normal mode\n")));
    QVERIFY(text.out.contains(
        QStringLiteral("  failures: battery duration failure, duration test failed\n")));
    QVERIFY(text.out.contains(QStringLiteral("  last duration test: 60 min of 180 min rated\n")));
}

// Follows two tests through start, collect and log. The clock moves only where it is advanced
// here, so the order of the steps decides what each collect finds: first a test still running,
// then two finished ones, then nothing new, and at last a test the unit began by itself.
void TstCtlEmergencyBus::functionAndDurationTestToRecordedResult()
{
    SimulatedCtl ctl(bus(), 1, Speed);
    QCOMPARE(run(ctl, {QStringLiteral("emergency-test"), QStringLiteral("6"),
                       QStringLiteral("duration")})
                 .exitCode,
             0);
    // While it runs, nothing is done yet.
    CtlRun early = run(ctl, {QStringLiteral("emergency-collect")});
    QCOMPARE(early.out, QStringLiteral("0 results recorded, 0 failed; 0 already recorded\n"));
    QCOMPARE(run(ctl, {QStringLiteral("emergency-test"), QStringLiteral("5"),
                       QStringLiteral("function")})
                 .exitCode,
             0);
    // 120 s at 100 times the speed is longer than the 180 minutes rated, so a duration test is
    // over by then whether the battery lasts or not.
    ctl.clock.advance(120 * 1000); // 200 minutes of the units' time
    const CtlRun collected = run(ctl, {QStringLiteral("emergency-collect")});
    QCOMPARE(collected.exitCode, 1); // 6 failed
    // The whole text is compared, order included: 5 comes before 6 although the test at 6 was
    // started first.
    QCOMPARE(collected.out,
             QStringLiteral("address 5: function test passed, recorded\n"
                            "address 6: duration test FAILED (60 min of 180): battery duration "
                            "failure, duration test failed, recorded\n"
                            "2 results recorded, 1 failed; 0 already recorded\n"));
    // Each result once: the flags are reset.
    const CtlRun again = run(ctl, {QStringLiteral("emergency-collect")});
    // Exit 0 although 6 failed its test: that failure was reported by the collect that recorded
    // it, and this one has no new result.
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, QStringLiteral("0 results recorded, 0 failed; 0 already recorded\n"));
    // Read from the simulated units themselves, not through another command. Bit 1 is the flag of
    // a finished function test, bit 2 that of a duration test, hence the mask 0x06.
    for (const sim::GearState &g : ctl.bridge().allGear())
        if (g.emergency)
            QCOMPARE(g.emergency->status & 0x06, 0);

    const CtlRun log = run(ctl, {QStringLiteral("emergency-log"), QStringLiteral("--json")});
    const QJsonArray records = jsonArray(log.out);
    // Two records after three collects: neither the early one nor the repeated one has added any.
    QCOMPARE(records.size(), 2);
    const QJsonObject function = records[0].toObject();
    QCOMPARE(function.value(QStringLiteral("address")).toInt(), 5);
    QCOMPARE(function.value(QStringLiteral("test")).toString(), QStringLiteral("function"));
    QCOMPARE(function.value(QStringLiteral("passed")).toBool(), true);
    QCOMPARE(function.value(QStringLiteral("started")).toString(), QStringLiteral("manual"));
    QCOMPARE(function.value(QStringLiteral("bus")).toString(), ctl.device());
    // the unit's identity from its memory bank 0
    QVERIFY(!function.value(QStringLiteral("gtin")).toString().isEmpty());
    QVERIFY(!function.value(QStringLiteral("identification_number")).toString().isEmpty());
    const QJsonObject duration = records[1].toObject();
    QCOMPARE(duration.value(QStringLiteral("passed")).toBool(), false);
    QCOMPARE(duration.value(QStringLiteral("duration_minutes")).toInt(), 60);
    QCOMPARE(duration.value(QStringLiteral("rated_minutes")).toInt(), 180);
    QCOMPARE(duration.value(QStringLiteral("failures")).toArray(),
             QJsonArray({QStringLiteral("battery duration failure"),
                         QStringLiteral("duration test failed")}));
    QVERIFY(duration.value(QStringLiteral("battery_percent")).toInt() < 100);
    // The two units must carry different identities, or a record could not be traced to its unit
    // by the number.
    QVERIFY(function.value(QStringLiteral("identification_number")) !=
            duration.value(QStringLiteral("identification_number")));

    // A test the unit's own schedule started is recorded as automatic.
    QCOMPARE(run(ctl, {QStringLiteral("emergency-schedule"), QStringLiteral("5"),
                       QStringLiteral("--function-days"), QStringLiteral("1"),
                       QStringLiteral("--duration-weeks"), QStringLiteral("0")})
                 .exitCode,
             0);
    // 25 hours become 900 s of the fake clock: the one-day interval and an hour to spare. A
    // duration interval of 0 weeks leaves 5 only function tests, and 6 still has its 7 days, so
    // exactly one new record is due.
    ctl.clock.advance(qint64(25 * 3600 * 1000 / Speed));
    QCOMPARE(run(ctl, {QStringLiteral("emergency-collect")}).exitCode, 0);
    const QJsonArray all =
        jsonArray(run(ctl, {QStringLiteral("emergency-log"), QStringLiteral("--json")}).out);
    QCOMPARE(all.size(), 3);
    QCOMPARE(all[2].toObject().value(QStringLiteral("started")).toString(),
             QStringLiteral("automatic"));
}

void TstCtlEmergencyBus::resultRecordedOnceAcrossACutOffCollect()
{
    // The bridge falls silent after k frames of a collect, for every k up to the whole run:
    // whatever the cut-off (before the record, between the record and the reset, a reset lost
    // on the wire, before the mark), the next collect leaves exactly one record of the result
    // and the unit's flag reset.
    const auto prepared = [this] {
        // Held by pointer so that the object stays where it is when it leaves the lambda; the
        // callback set further down keeps a reference to it.
        auto ctl = std::make_unique<SimulatedCtl>(bus(), 1, Speed);
        // QCOMPARE leaves its function with a plain return on failure, which a lambda that returns
        // a value cannot compile. The inner lambda returns nothing and so takes that return.
        [&] {
            QCOMPARE(run(*ctl, {QStringLiteral("emergency-test"), QStringLiteral("6"),
                                QStringLiteral("duration")})
                         .exitCode,
                     0);
        }();
        ctl->clock.advance(120 * 1000);
        return ctl;
    };
    // A first collect without any cut counts the frames of a whole run, which sets the upper end
    // of the loop. Its record is removed again, because the loop counts the records in the same
    // file.
    qsizetype whole = 0;
    {
        auto ctl = prepared();
        const qsizetype before = ctl->bridge().frames.size();
        QCOMPARE(run(*ctl, {QStringLiteral("emergency-collect")}).exitCode, 1);
        whole = ctl->bridge().frames.size() - before;
        QFile::remove(m_book);
    }
    int cutAfterRecord = 0;
    for (qsizetype k = 1; k <= whole; ++k) {
        auto ctl = prepared();
        // Starting the test has already put frames on the bridge, so the k frames of the collect
        // are counted from here.
        const qsizetype before = ctl->bridge().frames.size();
        SimulatedCtl &c = *ctl;
        // Uses >= because more than one frame may have passed between two calls. Once reached the
        // condition stays true, and the bridge remains silent for the rest of this collect.
        c.onEvents = [&c, before, k] {
            if (c.bridge().frames.size() - before >= k)
                c.bridge().setFaults(sim::BridgeFaults{true});
        };
        const CtlRun cut = run(c, {QStringLiteral("emergency-collect")});
        // The callback has to go before the bridge is revived: the frame count is still past k, so
        // the next call would silence it again in the middle of the second collect.
        c.onEvents = nullptr;
        c.bridge().setFaults({});
        // Counts the runs in which the record was written in spite of the cut. These are the ones
        // where a second collect could record the same result again.
        if (cut.out.contains(QStringLiteral("1 results recorded")))
            ++cutAfterRecord;
        const CtlRun next = run(c, {QStringLiteral("emergency-collect")});
        // Opens the book directly, so the count does not depend on what emergency-log prints.
        lumenor::emergency::Logbook book;
        QVERIFY(book.open(m_book));
        QVERIFY2(book.records()->size() == 1,
                 qPrintable(
                     QStringLiteral("cut after %1 frames: %2 | %3").arg(k).arg(cut.out, next.out)));
        for (const sim::GearState &g : c.bridge().allGear())
            if (g.emergency)
                QCOMPARE(g.emergency->status & 0x04, 0);
        // The next round uses the same path, and a record left over would make its count 2. The
        // two files that SQLite may keep beside the book go as well; they need not exist, so their
        // removal is not checked.
        QVERIFY(QFile::remove(m_book));
        QFile::remove(m_book + QStringLiteral("-wal"));
        QFile::remove(m_book + QStringLiteral("-shm"));
    }
    // Makes sure the loop has really hit the stretch after the record. If all cuts came before it,
    // the checks above would pass without having tried the case they are there for.
    QVERIFY(cutAfterRecord > 0);
}

void TstCtlEmergencyBus::staggerKeepsNeighboursOutOfOneDurationTest_data()
{
    QTest::addColumn<bool>("stagger");
    QTest::newRow("staggered") << true;
    QTest::newRow("not staggered: all at once") << false;
}

// Gives eight units at neighbouring addresses one weekly duration test each, then samples at every
// step which of them are testing. The row without --stagger is the counter-proof.
void TstCtlEmergencyBus::staggerKeepsNeighboursOutOfOneDurationTest()
{
    QFETCH(bool, stagger);
    QString lines;
    for (int a = 10; a < 18; ++a)
        lines += QStringLiteral("gear %1 type=1\n").arg(a);
    SimulatedCtl ctl(*sim::Installation::parse(lines), 1, Speed);
    // 0 function days leaves the duration test as the only one on the schedule.
    QStringList words{QStringLiteral("emergency-schedule"), QStringLiteral("all"),
                      QStringLiteral("--function-days"),    QStringLiteral("0"),
                      QStringLiteral("--duration-weeks"),   QStringLiteral("1")};
    if (stagger)
        words << QStringLiteral("--stagger");
    const CtlRun r = run(ctl, words);
    QCOMPARE(r.exitCode, 0);
    // Three weeks of the units' time in quarter hours: the units next to each other never in a
    // duration test together, and each has run its test.
    QSet<int> tested;
    int mostAtOnce = 0;
    // A quarter of an hour is 9000 ms of the fake clock at 100 times the speed.
    constexpr qint64 QuarterMs = qint64(15 * 60 * 1000 / Speed);
    // 3 weeks of 7 days with 96 quarter hours each make 2016 steps. A duration test of three hours
    // covers about 12 of them, so sampling cannot skip one.
    for (int step = 0; step < 3 * 7 * 96; ++step) {
        ctl.clock.advance(QuarterMs);
        QList<int> running;
        for (const sim::GearState &g : ctl.bridge().allGear())
            if (g.emergency && g.emergency->durationTestRunning)
                running << g.shortAddress;
        // Looking at a + 1 alone is enough: each pair of neighbours is met from its lower address.
        for (int a : running) {
            tested << a;
            if (stagger)
                QVERIFY2(
                    !running.contains(a + 1),
                    qPrintable(QStringLiteral("%1 and %2 at step %3").arg(a).arg(a + 1).arg(step)));
        }
        mostAtOnce = std::max(mostAtOnce, int(running.size()));
    }
    // A set of addresses, so a unit tested in several of the weeks counts once, and 8 means that
    // none was left out.
    QCOMPARE(tested.size(), 8);
    if (!stagger)
        QCOMPARE(mostAtOnce, 8); // the fault the stagger is there for
    else
        QVERIFY(mostAtOnce < 8);
}

// The .moc file is included below because the class with Q_OBJECT stands in this .cpp and not in a
// header.
QTEST_MAIN(TstCtlEmergencyBus)
#include "tst_ctl_emergency_bus.moc"
