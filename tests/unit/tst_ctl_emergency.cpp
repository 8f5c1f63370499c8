// lumenorctl's emergency lighting commands, run in-process: the logbook commands on a real
// SQLite file, with no port opened.

#include "emergency/logbook.h"
#include "simulatedctl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumenor;
using namespace lumenor::emergency;
using lumenor::fakes::CtlRun;
using lumenor::fakes::SimulatedCtl;

namespace {

// Builds a record at noon local time on the given day. The identification number is
// 18000000000000000000 plus the address, so address 6 gives 18000000000000000006. That is above
// the signed 64-bit maximum but fits quint64, hence the ull suffix. Doubles of that size lie 2048
// apart, so the numbers for addresses 5 and 6 would become equal if one were ever used.
emergency::TestRecord record(int address, TestKind test, bool passed, const QDate &day)
{
    emergency::TestRecord r;
    r.time = QDateTime(day, QTime(12, 0));
    r.unit = UnitKey{QStringLiteral("/dev/ttyUSB0"), address, QStringLiteral("2000000000015"),
                     QString::number(18000000000000000000ull + quint64(address))};
    r.test = test;
    r.passed = passed;
    // A function test leaves both minute fields as TestRecord has them; the log test relies on
    // this when it expects a null duration_minutes.
    if (test == TestKind::Duration) {
        r.durationMinutes = passed ? 198 : 60;
        r.ratedMinutes = 180;
    }
    // The log test compares these two texts in this order, as a JSON array and joined by a comma
    // in the text table.
    if (!passed) {
        r.failureBits = 0x82;
        r.failures = QStringList{QStringLiteral("battery duration failure"),
                                 QStringLiteral("duration test failed")};
    }
    return r;
}

} // namespace

// Qt Test calls initTestCase() first, which fills one logbook file; the other slots then only read
// it through the command line. The path, the simulated program and the count of port opens are
// shared by all slots, so a changed record in initTestCase() alters the expected values in several
// tests.
class TstCtlEmergency : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void logListsRecordsOldestFirst();
    void logOfAPeriod_data();
    void logOfAPeriod();
    void reportIsAPdfOfThePeriod();
    void badWordsAndMissingLogbook_data();
    void badWordsAndMissingLogbook();

private:
    // Puts the --logbook option before the command's own words, so each run reads the file filled
    // by initTestCase(). The port's open count is added up after every run, and the tests compare
    // the sum with zero.
    CtlRun run(const QStringList &words)
    {
        const CtlRun r = m_ctl.run(QStringList{QStringLiteral("--logbook"), m_book} + words);
        m_opens += m_ctl.port.opens;
        return r;
    }
    // Holds both the logbook and the PDF report; QTemporaryDir deletes the directory with its
    // contents when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_book;
    SimulatedCtl m_ctl{sim::Installation::fourBallasts()};
    int m_opens = 0;
};

// The records go in out of date order (20 November, 3 November, 1 December), so listing them
// oldest first, as addresses 5, 6, 5, cannot come from insertion order.
void TstCtlEmergency::initTestCase()
{
    m_book = m_dir.filePath(QStringLiteral("book.sqlite"));
    Logbook book;
    QVERIFY(book.open(m_book));
    emergency::TestRecord records[] = {
        record(6, TestKind::Duration, false, QDate(2026, 11, 20)),
        record(5, TestKind::Function, true, QDate(2026, 11, 3)),
        record(5, TestKind::Duration, true, QDate(2026, 12, 1)),
    };
    // Index 1 is the passed function test of 3 November. It alone gets a battery level, so the log
    // test can check both a number and a null.
    records[1].batteryPercent = 100;
    for (emergency::TestRecord &r : records) {
        QCOMPARE(book.record(&r), Logbook::Outcome::Recorded);
        QVERIFY(book.markReset(r.unit, r.test));
    }
}

void TstCtlEmergency::logListsRecordsOldestFirst()
{
    const CtlRun json = run({QStringLiteral("emergency-log"), QStringLiteral("--json")});
    QCOMPARE(json.exitCode, 1); // one of them failed
    const QJsonArray all = QJsonDocument::fromJson(json.out.toUtf8()).array();
    QCOMPARE(all.size(), 3);
    const QJsonObject first = all[0].toObject();
    QCOMPARE(first.value(QStringLiteral("address")).toInt(), 5);
    QCOMPARE(first.value(QStringLiteral("test")).toString(), QStringLiteral("function"));
    QCOMPARE(first.value(QStringLiteral("battery_percent")).toInt(), 100);
    // A missing key would give an undefined value, for which isNull() is false, so this demands
    // that the key is present and holds null.
    QVERIFY(first.value(QStringLiteral("duration_minutes")).isNull());
    const QJsonObject failed = all[1].toObject();
    QCOMPARE(failed.value(QStringLiteral("passed")).toBool(), false);
    QCOMPARE(failed.value(QStringLiteral("failures")).toArray(),
             QJsonArray({QStringLiteral("battery duration failure"),
                         QStringLiteral("duration test failed")}));
    QCOMPARE(failed.value(QStringLiteral("duration_minutes")).toInt(), 60);
    QVERIFY(failed.value(QStringLiteral("battery_percent")).isNull());
    QCOMPARE(failed.value(QStringLiteral("started")).toString(), QStringLiteral("automatic"));
    QCOMPARE(failed.value(QStringLiteral("identification_number")).toString(),
             QStringLiteral("18000000000000000006")); // a string: no digit lost to a double
    // ISO 8601 with the offset
    const QString time = failed.value(QStringLiteral("time")).toString();
    // The offset depends on the time zone of the machine, so only its form is checked here; the
    // comparison after it checks the instant. A trailing Z would not match, even in UTC.
    QVERIFY2(QRegularExpression(QStringLiteral("^2026-11-20T12:00:00[+-]\\d\\d:\\d\\d$"))
                 .match(time)
                 .hasMatch(),
             qPrintable(time));
    QCOMPARE(QDateTime::fromString(time, Qt::ISODate),
             QDateTime(QDate(2026, 11, 20), QTime(12, 0)));

    const CtlRun text = run({QStringLiteral("emergency-log")});
    QCOMPARE(text.exitCode, 1);
    const QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One heading line and three records, so lines[2] is the second oldest, the failed duration
    // test of address 6.
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].startsWith(QStringLiteral("time")));
    QVERIFY(lines[2].contains(QStringLiteral("FAILED")));
    QVERIFY(lines[2].contains(QStringLiteral("60 min of 180")));
    QVERIFY(lines[2].endsWith(QStringLiteral("battery duration failure, duration test failed")));
    QCOMPARE(m_opens, 0); // no port for the logbook
}

void TstCtlEmergency::logOfAPeriod_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("from a day on: that day included")
        << QStringList{QStringLiteral("--from"), QStringLiteral("2026-11-20")} << QList<int>{6, 5}
        << 1;
    QTest::newRow("up to a day: that day included")
        << QStringList{QStringLiteral("--to"), QStringLiteral("2026-11-20")} << QList<int>{5, 6}
        << 1;
    // Only the record of 1 December is left. The exit code is 0 because it follows the records
    // listed, not the whole logbook.
    QTest::newRow("a period without the failure")
        << QStringList{QStringLiteral("--from"), QStringLiteral("2026-11-21"),
                       QStringLiteral("--to"), QStringLiteral("2026-12-31")}
        << QList<int>{5} << 0;
    QTest::newRow("nothing in it")
        << QStringList{QStringLiteral("--from"), QStringLiteral("2027-01-01")} << QList<int>{} << 0;
}

void TstCtlEmergency::logOfAPeriod()
{
    QFETCH(QStringList, words);
    QFETCH(QList<int>, addresses);
    QFETCH(int, exitCode);
    const CtlRun r =
        run(QStringList{QStringLiteral("emergency-log"), QStringLiteral("--json")} + words);
    QCOMPARE(r.exitCode, exitCode);
    QList<int> got;
    // Addresses are collected in output order, so the comparison checks the sorting as well as the
    // period.
    for (const QJsonValue &v : QJsonDocument::fromJson(r.out.toUtf8()).array())
        got << v.toObject().value(QStringLiteral("address")).toInt();
    QCOMPARE(got, addresses);
}

void TstCtlEmergency::reportIsAPdfOfThePeriod()
{
    const QString pdf = m_dir.filePath(QStringLiteral("report.pdf"));
    const CtlRun r = run({QStringLiteral("emergency-report"), QStringLiteral("--pdf"), pdf,
                          QStringLiteral("--from"), QStringLiteral("2026-11-01"),
                          QStringLiteral("--to"), QStringLiteral("2026-11-30"),
                          QStringLiteral("--site"), QStringLiteral("Riverside School")});
    // The period holds a failed test, yet the exit code is 0, whereas emergency-log returns 1 when
    // it lists a failure.
    QCOMPARE(r.exitCode, 0);
    // The November period takes in the tests of 3 and 20 November, one for each of units 5 and 6,
    // and leaves out the one of 1 December.
    QCOMPARE(r.out, pdf + QStringLiteral(": 2 units, 2 tests, 1 failed, 2 overdue\n"));
    QProcess text;
    // The macro must expand to a string literal, since QStringLiteral takes nothing else. The "-"
    // argument makes pdftotext write to standard output, where the test reads it.
    text.start(QStringLiteral(LUMENOR_PDFTOTEXT), {pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(60000));
    const QString shown = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY(shown.contains(QStringLiteral("Riverside School")));
    QVERIFY(shown.contains(QStringLiteral("Period: 2026-11-01 to 2026-11-30")));
    QVERIFY(shown.contains(QStringLiteral("18000000000000000005")));
    QVERIFY(shown.contains(QStringLiteral("18000000000000000006")));
    QCOMPARE(shown.count(QStringLiteral("FAILED")), 1);
    QCOMPARE(m_opens, 0);
}

void TstCtlEmergency::badWordsAndMissingLogbook_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    const QString log = QStringLiteral("emergency-log");
    QTest::newRow("bad date")
        << QStringList{log, QStringLiteral("--from"), QStringLiteral("2026-13-01")} << 2
        << "emergency-log: --from: bad date \"2026-13-01\": expected YYYY-MM-DD";
    // A real calendar day, refused for its missing zeros; the row before has the right form but a
    // month 13.
    QTest::newRow("short date") << QStringList{log, QStringLiteral("--to"),
                                               QStringLiteral("2026-1-1")}
                                << 2 << "bad date \"2026-1-1\"";
    QTest::newRow("from after to")
        << QStringList{log, QStringLiteral("--from"), QStringLiteral("2026-12-02"),
                       QStringLiteral("--to"), QStringLiteral("2026-12-01")}
        << 2 << "emergency-log: --from is after --to";
    QTest::newRow("report without --pdf") << QStringList{QStringLiteral("emergency-report")} << 2
                                          << "emergency-report: missing --pdf FILE";
    QTest::newRow("--json is not the report's")
        << QStringList{QStringLiteral("emergency-report"), QStringLiteral("--json")} << 2
        << "emergency-report: unexpected argument \"--json\"";
    // Exit code 1, not 2: the words are well formed and it is the file that is missing.
    QTest::newRow("a logbook that is not there")
        << QStringList{QStringLiteral("--logbook"), QStringLiteral("/nonexistent/book.sqlite"), log}
        << 1 << "logbook /nonexistent/book.sqlite: no such file";
}

void TstCtlEmergency::badWordsAndMissingLogbook()
{
    QFETCH(QStringList, words);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    // Calls the program directly instead of through run(), so that no --logbook is added: one row
    // brings its own, and the others must be refused for their words alone.
    const CtlRun r = m_ctl.run(words);
    m_opens += m_ctl.port.opens;
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(error), qPrintable(r.err));
    QCOMPARE(r.out, QString());
    QCOMPARE(m_opens, 0);
    // SQLite can create a file on opening it, so this checks that a mistyped path leaves no empty
    // logbook behind.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/nonexistent/book.sqlite")));
}

QTEST_MAIN(TstCtlEmergency)
#include "tst_ctl_emergency.moc"
