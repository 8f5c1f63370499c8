// The emergency logbook on real SQLite files in a temporary folder.

#include "emergency/logbook.h"
#include "emergency/status.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace lumenor::emergency;

namespace {

const QDateTime T0 = QDateTime(QDate(2026, 12, 1), QTime(9, 0), QTimeZone(3600));

TestRecord result(int address, TestKind test, bool passed, qint64 minutesAfter = 0,
                  const QString &id = QStringLiteral("1001"))
{
    TestRecord r;
    r.time = T0.addSecs(60 * minutesAfter);
    r.unit = UnitKey{QStringLiteral("/dev/ttyUSB0"), address, QStringLiteral("2000000000015"), id};
    r.test = test;
    r.passed = passed;
    if (!passed) {
        r.failureBits = 0x82;
        r.failures = QStringList{QStringLiteral("battery duration failure"),
                                 QStringLiteral("duration test failed")};
    }
    if (test == TestKind::Duration) {
        r.durationMinutes = passed ? 198 : 60;
        r.ratedMinutes = 180;
    }
    r.batteryPercent = 100;
    return r;
}

int rowCount(Logbook &book)
{
    const auto all = book.records();
    return all ? int(all->size()) : -1;
}

} // namespace

class TstEmergencyLogbook : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void resultSeenTwiceIsRecordedOnce();
    void manualOrAutomatic();
    void recordsRoundTripInOrderAndRange();
    void refusesWhatIsNotItsLogbook_data();
    void refusesWhatIsNotItsLogbook();
    void concurrentWriters();

private:
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TstEmergencyLogbook::resultSeenTwiceIsRecordedOnce()
{
    Logbook book;
    QVERIFY2(book.open(file(QStringLiteral("once.sqlite"))), qPrintable(book.errorText()));
    TestRecord r = result(5, TestKind::Duration, false);
    QCOMPARE(book.record(&r), Logbook::Outcome::Recorded);
    const qint64 first = r.id;
    // A collector that died before it reset the flag reads the same result again.
    TestRecord again = result(5, TestKind::Duration, false, 10);
    QCOMPARE(book.record(&again), Logbook::Outcome::AlreadyRecorded);
    QCOMPARE(again.id, first);
    QCOMPARE(rowCount(book), 1);
    // Read again with a bit of the other test set meanwhile (a function test failed): still
    // this duration result.
    TestRecord otherBits = result(5, TestKind::Duration, false, 20);
    otherBits.failureBits |= FailureFunctionTestFailed;
    QCOMPARE(book.record(&otherBits), Logbook::Outcome::AlreadyRecorded);
    QCOMPARE(rowCount(book), 1);
    // The other kind and another unit (a replacement at the same address) are open beside it.
    TestRecord function = result(5, TestKind::Function, true);
    QCOMPARE(book.record(&function), Logbook::Outcome::Recorded);
    TestRecord replaced = result(5, TestKind::Duration, false, 0, QStringLiteral("2002"));
    QCOMPARE(book.record(&replaced), Logbook::Outcome::Recorded);
    QCOMPARE(rowCount(book), 3);
    // Once the flag is reset, the next result is a new one even if it reads the same.
    QVERIFY(book.markReset(r.unit, TestKind::Duration));
    TestRecord next = result(5, TestKind::Duration, false, 60 * 24 * 7);
    QCOMPARE(book.record(&next), Logbook::Outcome::Recorded);
    // A different result behind a flag never reset: the unit tested again; it is kept too.
    TestRecord differs = result(5, TestKind::Duration, true, 60 * 24 * 8);
    QCOMPARE(book.record(&differs), Logbook::Outcome::Recorded);
    QCOMPARE(rowCount(book), 5);
    // A flag found clear at the address closes what was open there, whichever unit it was.
    QVERIFY(book.markResetAt(r.unit.bus, 5, TestKind::Duration));
    TestRecord reopened = differs;
    QCOMPARE(book.record(&reopened), Logbook::Outcome::Recorded);
    TestRecord replacedAgain = replaced;
    QCOMPARE(book.record(&replacedAgain), Logbook::Outcome::Recorded);
    QCOMPARE(rowCount(book), 7);
    // A second connection sees the open result as the first one does.
    Logbook other;
    QVERIFY(other.open(file(QStringLiteral("once.sqlite"))));
    TestRecord seen = reopened;
    QCOMPARE(other.record(&seen), Logbook::Outcome::AlreadyRecorded);
}

void TstEmergencyLogbook::manualOrAutomatic()
{
    Logbook book;
    QVERIFY(book.open(file(QStringLiteral("started.sqlite"))));
    const QString bus = QStringLiteral("/dev/ttyUSB0");
    QVERIFY(book.noteRequest(bus, 5, TestKind::Function, T0.addSecs(-60)));
    TestRecord other = result(6, TestKind::Function, true); // another unit: not asked for
    QCOMPARE(book.record(&other), Logbook::Outcome::Recorded);
    QCOMPARE(other.started, Started::Automatic);
    TestRecord duration = result(5, TestKind::Duration, true); // another kind
    QCOMPARE(book.record(&duration), Logbook::Outcome::Recorded);
    QCOMPARE(duration.started, Started::Automatic);
    TestRecord asked = result(5, TestKind::Function, true);
    QCOMPARE(book.record(&asked), Logbook::Outcome::Recorded);
    QCOMPARE(asked.started, Started::Manual);
    QVERIFY(book.markReset(asked.unit, TestKind::Function));
    // The request is used up; a stale one (older than a pending test can wait) or a stopped
    // one does not count.
    QVERIFY(book.noteRequest(bus, 5, TestKind::Function, T0.addDays(-30)));
    TestRecord later = result(5, TestKind::Function, true, 60);
    QCOMPARE(book.record(&later), Logbook::Outcome::Recorded);
    QCOMPARE(later.started, Started::Automatic);
    QVERIFY(book.markReset(later.unit, TestKind::Function));
    QVERIFY(book.noteRequest(bus, 5, TestKind::Function, T0.addSecs(100 * 60)));
    QVERIFY(book.dropRequests(bus, 5));
    TestRecord stopped = result(5, TestKind::Function, true, 120);
    QCOMPARE(book.record(&stopped), Logbook::Outcome::Recorded);
    QCOMPARE(stopped.started, Started::Automatic);
    const auto all = book.records();
    QVERIFY(all);
    QCOMPARE(all->at(2).started, Started::Manual);
}

void TstEmergencyLogbook::recordsRoundTripInOrderAndRange()
{
    Logbook book;
    QVERIFY(book.open(file(QStringLiteral("range.sqlite"))));
    for (int day : {3, 1, 2}) {
        TestRecord r = result(day, TestKind::Duration, day != 2, 60 * 24 * day);
        QCOMPARE(book.record(&r), Logbook::Outcome::Recorded);
    }
    const auto all = book.records();
    QVERIFY(all);
    QCOMPARE(all->size(), 3);
    QCOMPARE(all->at(0).unit.address, 1); // oldest first
    const TestRecord &failed = all->at(1);
    QCOMPARE(failed.unit.address, 2);
    QCOMPARE(failed.time, T0.addDays(2));
    QCOMPARE(failed.time.offsetFromUtc(), 3600); // the offset it was recorded with
    QCOMPARE(failed.unit.gtin, QStringLiteral("2000000000015"));
    QCOMPARE(failed.passed, false);
    QCOMPARE(failed.failureBits, quint8(0x82));
    QCOMPARE(failed.failures, (QStringList{QStringLiteral("battery duration failure"),
                                           QStringLiteral("duration test failed")}));
    QCOMPARE(failed.durationMinutes, std::optional<int>(60));
    QCOMPARE(failed.ratedMinutes, std::optional<int>(180));
    QCOMPARE(failed.batteryPercent, std::optional<int>(100));
    TestRecord function = result(9, TestKind::Function, true, 60 * 24 * 4);
    function.batteryPercent.reset();
    QCOMPARE(book.record(&function), Logbook::Outcome::Recorded);
    const auto ranged = book.records(T0.addDays(2), T0.addDays(5)); // [from, to)
    QVERIFY(ranged);
    QCOMPARE(ranged->size(), 3);
    QCOMPARE(ranged->back().durationMinutes, std::nullopt);
    QCOMPARE(ranged->back().batteryPercent, std::nullopt);
    QCOMPARE(book.records(std::nullopt, T0.addDays(2))->size(), 1);
}

void TstEmergencyLogbook::refusesWhatIsNotItsLogbook_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("error");
    QTest::newRow("a newer schema") << QStringList{QStringLiteral("PRAGMA user_version = 2")}
                                    << QStringLiteral("schema version 2");
    QTest::newRow("another program's database")
        << QStringList{QStringLiteral("CREATE TABLE t (x)")} << QStringLiteral("not a logbook");
}

void TstEmergencyLogbook::refusesWhatIsNotItsLogbook()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, error);
    const QString path = file(QStringLiteral("%1.sqlite").arg(QTest::currentDataTag()));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), path);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        for (const QString &s : statements)
            QVERIFY(QSqlQuery(db).exec(s));
        db.close();
    }
    QSqlDatabase::removeDatabase(path);
    Logbook book;
    QVERIFY(!book.open(path));
    QVERIFY2(book.errorText().contains(error), qPrintable(book.errorText()));
    QVERIFY(book.errorText().contains(path));

    // A text file is no logbook either; a new file in a new folder is made.
    QFile text(file(QStringLiteral("notes.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a database at all, just words in a file of some length\n");
    text.close();
    Logbook words;
    QVERIFY(!words.open(text.fileName()));
    Logbook fresh;
    QVERIFY(fresh.open(file(QStringLiteral("new/folder/book.sqlite"))));
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), path + QStringLiteral(".peek"));
    db.setDatabaseName(file(QStringLiteral("new/folder/book.sqlite")));
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
    QCOMPARE(q.value(0).toInt(), Logbook::SchemaVersion);
    QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    q.finish();
    db.close();
}

void TstEmergencyLogbook::concurrentWriters()
{
    // Two writers on one file at once, each on its own connection: every record arrives, and
    // the one result both read at the same moment is recorded once.
    const QString path = file(QStringLiteral("shared.sqlite"));
    constexpr int PerWriter = 150;
    std::atomic<int> failures{0};
    std::atomic<int> recordedShared{0};
    const auto writer = [&](int base) {
        Logbook book;
        if (!book.open(path)) {
            ++failures;
            return;
        }
        for (int i = 0; i < PerWriter; ++i) {
            TestRecord r = result(i % 64, TestKind::Function, true, i, QString::number(base + i));
            if (book.record(&r) != Logbook::Outcome::Recorded)
                ++failures;
            if (!book.markReset(r.unit, TestKind::Function))
                ++failures;
            if (i == PerWriter / 2) {
                TestRecord shared = result(7, TestKind::Duration, false, 0, QStringLiteral("7"));
                const Logbook::Outcome o = book.record(&shared);
                if (o == Logbook::Outcome::Recorded)
                    ++recordedShared;
                else if (o != Logbook::Outcome::AlreadyRecorded)
                    ++failures;
            }
        }
    };
    std::thread a(writer, 100000);
    std::thread b(writer, 200000);
    a.join();
    b.join();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(recordedShared.load(), 1);
    Logbook book;
    QVERIFY(book.open(path));
    QCOMPARE(rowCount(book), 2 * PerWriter + 1);
}

QTEST_GUILESS_MAIN(TstEmergencyLogbook)
#include "tst_emergency_logbook.moc"
