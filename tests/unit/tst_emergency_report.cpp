// The emergency report: a PDF made from logbook records, read back with pdftotext as an
// inspector's program would.

#include "emergency/report.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumenor::emergency;

namespace {

// Builds test records by hand, has writeReport turn them into a PDF, and checks the text that
// pdftotext gets back out of it. Records go in through a ReportInput: `records` holds the tests of
// the reported period, `history` earlier ones that count only towards what is overdue. summarize
// is also checked directly, so a wrong figure can be told from a wrong page. Each test builds its
// own input and shares nothing but the helpers and this fixed time of making.
const QDateTime Made = QDateTime(QDate(2026, 12, 31), QTime(17, 0), QTimeZone(3600));

// Days count from 1 December 2026 and may be negative: -40 gives 2026-10-22. The identification
// number is 9000000000000000000 plus the address, so numbers have equal length and none is
// contained in another, which lets a test count them in the page text.
TestRecord record(int address, TestKind test, bool passed, int day)
{
    TestRecord r;
    r.time = QDateTime(QDate(2026, 12, 1).addDays(day), QTime(10, address % 60), QTimeZone(3600));
    r.unit = UnitKey{QStringLiteral("/dev/ttyUSB0"), address, QStringLiteral("2000000000015"),
                     QString::number(9000000000000000000ull + quint64(address))};
    r.test = test;
    r.passed = passed;
    if (test == TestKind::Duration) {
        r.durationMinutes = passed ? 198 : 60;
        r.ratedMinutes = 180;
    }
    if (!passed) {
        r.failureBits = 0x82;
        r.failures = QStringList{QStringLiteral("battery duration failure"),
                                 QStringLiteral("duration test failed")};
    }
    r.batteryPercent = passed ? 100 : 12;
    // Odd addresses are manual and even ones automatic, so a run of addresses puts both words in
    // the report.
    r.started = address % 2 ? Started::Manual : Started::Automatic;
    return r;
}

// Returns an empty string when the program doesn't start, takes longer than a minute or exits with
// an error; callers see that as missing text. `-layout` keeps a table row on one line, and the
// final `-` sends the text to standard output.
QString pdfText(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral(LUMENOR_PDFTOTEXT),
            {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TstEmergencyReport : public QObject
{
    Q_OBJECT

private slots:
    void everyUnitAndResultOnNumberedPages();
    void summaryCountsAndOverdueUnits();
    void unwritablePathIsAnError();
    void siteNameKeptInTheFooter();
};

void TstEmergencyReport::everyUnitAndResultOnNumberedPages()
{
    // 40 units, a function test each and a duration test each, three of those failed: more
    // rows than one page holds.
    ReportInput in;
    in.site = QStringLiteral("Riverside School");
    in.bus = QStringLiteral("/dev/ttyUSB0");
    in.from = QDate(2026, 12, 1);
    in.to = QDate(2026, 12, 31);
    in.made = Made;
    const QList<int> failing{3, 17, 38};
    for (int a = 0; a < 40; ++a) {
        in.records << record(a, TestKind::Function, true, 1);
        in.records << record(a, TestKind::Duration, !failing.contains(a), 2);
    }
    QTemporaryDir dir;
    // With the variable set, the PDF goes to that path and outlives the test; otherwise it
    // disappears with the temporary folder.
    const QString path = qEnvironmentVariableIsSet("LUMENOR_KEEP_REPORT")
                             ? qEnvironmentVariable("LUMENOR_KEEP_REPORT")
                             : dir.filePath(QStringLiteral("report.pdf"));
    QString error;
    QVERIFY2(writeReport(path, in, &error), qPrintable(error));
    const QString text = pdfText(path);
    QVERIFY2(!text.isEmpty(), "pdftotext read nothing");

    QVERIFY(text.contains(QStringLiteral("Emergency lighting logbook")));
    QVERIFY(text.contains(QStringLiteral("Site: Riverside School")));
    QVERIFY(text.contains(QStringLiteral("Bus: /dev/ttyUSB0")));
    QVERIFY(text.contains(QStringLiteral("Period: 2026-12-01 to 2026-12-31")));
    // every unit, each with its two rows
    for (int a = 0; a < 40; ++a) {
        const QString id = QString::number(9000000000000000000ull + quint64(a));
        // Exactly two: a number printed anywhere besides its function and duration rows, in a list
        // of overdue units for instance, would fail here.
        QCOMPARE(text.count(id), 2);
    }
    // The count is case sensitive, so the lower-case "duration test failed" among the failure
    // texts doesn't add to the 3. The other 80 - 3 = 77 rows read "passed".
    QCOMPARE(text.count(QStringLiteral("FAILED")), failing.size());
    QCOMPARE(text.count(QStringLiteral("passed")), 80 - failing.size());
    QCOMPARE(text.count(QStringLiteral("60 min / 180 min")), failing.size());
    QCOMPARE(text.count(QStringLiteral("198 min / 180 min")), 40 - failing.size());
    QVERIFY(text.contains(QStringLiteral("battery duration failure")));
    QVERIFY(text.contains(QStringLiteral("manual")));
    QVERIFY(text.contains(QStringLiteral("automatic")));
    // numbered pages: "Page n of N" on each, N more than one
    const QRegularExpression pageRe(QStringLiteral("Page (\\d+) of (\\d+)"));
    int pages = 0, total = 0;
    for (auto it = pageRe.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        ++pages;
        // Page numbers must come in order without a gap. `total` keeps the N of the last page,
        // which must equal the pages counted.
        QCOMPARE(m.captured(1).toInt(), pages);
        total = m.captured(2).toInt();
    }
    QVERIFY(pages > 1);
    QCOMPARE(total, pages);
}

void TstEmergencyReport::summaryCountsAndOverdueUnits()
{
    ReportInput in;
    in.from = QDate(2026, 12, 1);
    in.to = QDate(2026, 12, 31);
    in.made = Made;
    // unit 1: tested this month and within the year: not overdue
    in.history << record(1, TestKind::Duration, true, -200);
    in.records << record(1, TestKind::Function, true, 5);
    // unit 2: its last function test more than a month before the end, no duration test
    in.history << record(2, TestKind::Function, true, -40);
    // unit 3: failed this month
    in.records << record(3, TestKind::Function, true, 6) << record(3, TestKind::Duration, false, 6);
    // This duration test is from October 2025, over a year back. Unit 3 still isn't overdue,
    // because the failed test of 7 December counts as a test done.
    in.history << record(3, TestKind::Duration, true, -400);
    const ReportSummary s = summarize(in);
    // Unit 2 counts although it appears only in the history. The test counts below take the
    // period's records alone: function tests of units 1 and 3, one duration test of unit 3.
    QCOMPARE(s.units, 3);
    QCOMPARE(s.functionTests, 2);
    QCOMPARE(s.durationTests, 1);
    QCOMPARE(s.failedTests, 1);
    QCOMPARE(s.overdue.size(), 1);
    QCOMPARE(s.overdue[0].unit.address, 2);
    QCOMPARE(s.overdue[0].reasons, (QStringList{QStringLiteral("no function test since 2026-10-22"),
                                                QStringLiteral("no duration test on record")}));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("summary.pdf"));
    // The caller may pass no error string.
    QVERIFY(writeReport(path, in, nullptr));
    const QString text = pdfText(path);
    QVERIFY(text.contains(QStringLiteral("Units: 3")));
    QVERIFY(text.contains(QStringLiteral("Tests done: 3 (2 function, 1 duration)")));
    QVERIFY(text.contains(QStringLiteral("Failed tests: 1")));
    QVERIFY(text.contains(QStringLiteral("Overdue units: 1")));
    QVERIFY(text.contains(QStringLiteral("no duration test on record")));
    QVERIFY(text.contains(QStringLiteral("Page 1 of 1")));
}

void TstEmergencyReport::unwritablePathIsAnError()
{
    ReportInput in;
    in.made = Made;
    QString error;
    QVERIFY(!writeReport(QStringLiteral("/nonexistent-folder/report.pdf"), in, &error));
    QVERIFY2(error.startsWith(QStringLiteral("cannot write /nonexistent-folder/report.pdf")),
             qPrintable(error));
}

void TstEmergencyReport::siteNameKeptInTheFooter()
{
    // The footer's page numbers go in beside the site's name, never into it.
    ReportInput in;
    // QString::arg replaces the lowest-numbered marker it finds, so a page number filled in after
    // the name could land in this %3. The name must come out unchanged.
    in.site = QStringLiteral("Hall %3 B");
    in.bus = QStringLiteral("/dev/ttyUSB0");
    in.from = QDate(2026, 12, 1);
    in.to = QDate(2026, 12, 31);
    in.made = Made;
    in.records << record(1, TestKind::Function, true, 1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    QString error;
    QVERIFY2(writeReport(path, in, &error), qPrintable(error));
    const QString text = pdfText(path);
    QVERIFY2(text.contains(QStringLiteral("Hall %3 B - /dev/ttyUSB0")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Page 1 of 1")));
}

QTEST_MAIN(TstEmergencyReport)
#include "tst_emergency_report.moc"
