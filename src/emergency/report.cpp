/*
 * Turns test records into totals, a list of overdue units and a paged PDF table. writeReport()
 * sorts the records, makes their texts with cells(), measures each row, takes the totals from
 * summarize(), shares the rows out over pages and only then paints. Measuring and painting are
 * separate passes that must agree on column widths, padding and line steps, or rows would run into
 * each other. Positions are in the PDF writer's device units, converted from millimetres, and the
 * finished file replaces the old one in the last step.
 */
#include "report.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <map>
#include <tuple>

namespace lumenor::emergency {

namespace {

// Written without an alpha byte, so they go through QColor::fromRgb(), which makes them opaque.
constexpr QRgb FailedRowColour = 0xFFD6D6;
constexpr QRgb FailedTextColour = 0xB00000;
constexpr QRgb HeaderRowColour = 0xE4E4E4;
constexpr QRgb RuleColour = 0x808080;
constexpr int TableFontPoints = 8;
constexpr double CellPaddingMm = 1.0;

// The order of Columns is shared by position: cells() returns its texts in it, and paintRow()
// knows Result as index 5 and Failures as the last. Moving or adding a column means changing those
// too, and the widths should still add up to 267 mm.
struct Column
{
    const char *title;
    double widthMm;
};
// Landscape A4 with 15 mm margins: 267 mm across.
constexpr Column Columns[] = {
    {"Date", 28},
    {"Address", 16},
    {"GTIN", 26},
    {"Identification number", 38},
    {"Test", 18},
    {"Result", 16},
    {"Duration / rated", 34},
    {"Battery", 16},
    {"Started", 18},
    {"Failures", 57},
};
constexpr int ColumnCount = int(std::size(Columns));

using Key = std::tuple<QString, int, QString, QString>;
// Includes the identity, so a replaced unit at the same address counts as a unit of its own.
Key keyOf(const UnitKey &u)
{
    return {u.bus, u.address, u.gtin, u.identificationNumber};
}

// Prints the time in the offset it carries, without converting it.
QString dateText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Must return exactly ColumnCount texts, since rowHeight() and paintRow() index them without a
// check. A duration test of 62 minutes rated 60 reads "62 min / 60 min", one without a measured
// time "? / 60 min", and a function test has "-".
QStringList cells(const TestRecord &r)
{
    QString duration = QStringLiteral("-");
    if (r.test == TestKind::Duration) {
        duration = r.durationMinutes ? QStringLiteral("%1 min").arg(*r.durationMinutes)
                                     : QStringLiteral("?");
        if (r.ratedMinutes)
            duration += QStringLiteral(" / %1 min").arg(*r.ratedMinutes);
    }
    return {dateText(r.time),
            QString::number(r.unit.address),
            r.unit.gtin.isEmpty() ? QStringLiteral("-") : r.unit.gtin,
            r.unit.identificationNumber.isEmpty() ? QStringLiteral("-")
                                                  : r.unit.identificationNumber,
            testKindText(r.test),
            r.passed ? QStringLiteral("passed") : QStringLiteral("FAILED"),
            duration,
            r.batteryPercent ? QStringLiteral("%1 %").arg(*r.batteryPercent)
                             : QStringLiteral("unknown"),
            startedText(r.started),
            r.failures.isEmpty() ? QStringLiteral("-") : r.failures.join(QStringLiteral(", "))};
}

// An open start reads "the first record"; an open end becomes the day the report was made, the
// same end summarize() then uses.
QString periodText(const ReportInput &in)
{
    const QString from =
        in.from.isValid() ? in.from.toString(Qt::ISODate) : QStringLiteral("the first record");
    const QString to =
        in.to.isValid() ? in.to.toString(Qt::ISODate) : in.made.date().toString(Qt::ISODate);
    return QStringLiteral("%1 to %2").arg(from, to);
}

} // namespace

// Finds each unit's latest function and duration test from history and records together, but
// counts tests and failures from records alone. A unit known only from history is therefore still
// counted and can be overdue.
ReportSummary summarize(const ReportInput &in)
{
    ReportSummary s;
    struct Last
    {
        UnitKey unit;
        QDateTime function;
        QDateTime duration;
    };
    // The ordered map also sets the order of the overdue list: bus, address, GTIN, identification
    // number.
    std::map<Key, Last> units;
    const auto note = [&units](const TestRecord &r) {
        Last &last = units[keyOf(r.unit)];
        last.unit = r.unit;
        QDateTime &when = r.test == TestKind::Function ? last.function : last.duration;
        // Keeps the latest time whatever the input order, so a record present in both lists does
        // no harm. A failed test counts as done here.
        if (!when.isValid() || r.time > when)
            when = r.time;
    };
    for (const TestRecord &r : in.history)
        note(r);
    for (const TestRecord &r : in.records) {
        note(r);
        ++(r.test == TestKind::Function ? s.functionTests : s.durationTests);
        if (!r.passed)
            ++s.failedTests;
    }
    s.units = int(units.size());
    // The last day belongs to the period, so the end is the midnight after it: to = 31 March gives
    // 1 April 00:00.
    const QDateTime end = in.to.isValid() ? QDateTime(in.to.addDays(1), QTime(0, 0)) : in.made;
    for (const auto &[key, last] : units) {
        OverdueUnit o{last.unit, {}};
        // daysTo() counts calendar dates and ignores the time of day. A gap of exactly the allowed
        // days is still in time; one day more is overdue. A unit can collect two reasons, one per
        // kind.
        const auto check = [&](const QDateTime &when, int days, const QString &kind) {
            if (!when.isValid())
                o.reasons << QStringLiteral("no %1 test on record").arg(kind);
            else if (when.daysTo(end) > days)
                o.reasons << QStringLiteral("no %1 test since %2")
                                 .arg(kind, when.date().toString(Qt::ISODate));
        };
        check(last.function, FunctionTestDueDays, QStringLiteral("function"));
        check(last.duration, DurationTestDueDays, QStringLiteral("duration"));
        if (!o.reasons.isEmpty())
            s.overdue << o;
    }
    return s;
}

// Needs a running QGuiApplication for the fonts. error may be null and is written only when the
// result is false.
bool writeReport(const QString &path, const ReportInput &in, QString *error)
{
    // QPdfWriter says nothing when it cannot write, so it writes into a file of our own; that is
    // a temporary one renamed over the report only once it is whole, so a failed write leaves an
    // earlier report as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    QPdfWriter writer(&file);
    // Layout and resolution are set before width(), height() and resolution() are read below,
    // because those depend on them. At 300 dpi a millimetre is about 11.8 units, and the origin is
    // the corner inside the margins.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    writer.setResolution(300);
    writer.setTitle(QStringLiteral("Emergency lighting logbook"));
    writer.setCreator(QStringLiteral("Lumenor"));

    const double mm = writer.resolution() / 25.4;
    const QRectF page(QPointF(0, 0), QSizeF(writer.width(), writer.height()));
    const double padding = CellPaddingMm * mm;
    QFont tableFont(QStringLiteral("DejaVu Sans"));
    tableFont.setPointSize(TableFontPoints);
    QFont boldFont = tableFont;
    boldFont.setBold(true);
    QFont titleFont = tableFont;
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    QFont headFont = tableFont;
    headFont.setPointSize(10);

    // The metrics are given the writer, so that texts are measured at its resolution and not the
    // screen's.
    const QFontMetricsF tableMetrics(tableFont, &writer);
    const QFontMetricsF headMetrics(headFont, &writer);
    const QFontMetricsF titleMetrics(titleFont, &writer);
    const double footerHeight = tableMetrics.height() * 2;

    // Rows sorted by unit, then time: each unit's history reads down the page.
    QList<TestRecord> rows = in.records;
    // Compares the unit first and the time only within one unit. The stable sort keeps records
    // with the same unit and time in the order they came.
    std::stable_sort(rows.begin(), rows.end(), [](const TestRecord &a, const TestRecord &b) {
        if (keyOf(a.unit) != keyOf(b.unit))
            return std::make_tuple(a.unit.bus, a.unit.address, a.unit.gtin,
                                   a.unit.identificationNumber) <
                   std::make_tuple(b.unit.bus, b.unit.address, b.unit.gtin,
                                   b.unit.identificationNumber);
        return a.time < b.time;
    });
    QList<QStringList> texts;
    QList<double> heights;
    // The tallest wrapped cell sets the height, with one line as the minimum. The box is the
    // column less padding on both sides, as in paintRow(): 28 mm leaves 26 mm for the date. Its
    // 1e6 height stands for no limit.
    const auto rowHeight = [&](const QStringList &row, const QFontMetricsF &metrics) {
        double h = metrics.height();
        for (int c = 0; c < ColumnCount; ++c) {
            const QRectF cell(0, 0, Columns[c].widthMm * mm - 2 * padding, 1e6);
            h = std::max(h, metrics.boundingRect(cell, Qt::TextWordWrap, row[c]).height());
        }
        return h + 2 * padding;
    };
    QStringList header;
    for (const Column &c : Columns)
        header << QString::fromLatin1(c.title);
    const double headerHeight = rowHeight(header, tableMetrics);
    for (const TestRecord &r : rows) {
        texts << cells(r);
        heights << rowHeight(texts.back(), tableMetrics);
    }

    // The first page's head: title, site, bus, period and the summary.
    const ReportSummary summary = summarize(in);
    // The drawing loop picks its red lines by how they begin, so a change to "Failed tests:",
    // "Overdue units:" or the four spaces before "address" must be made there as well.
    QStringList headLines{
        QStringLiteral("Site: %1").arg(in.site.isEmpty() ? QStringLiteral("-") : in.site),
        QStringLiteral("Bus: %1").arg(in.bus.isEmpty() ? QStringLiteral("-") : in.bus),
        QStringLiteral("Period: %1").arg(periodText(in)),
        QStringLiteral("Made: %1").arg(dateText(in.made)),
        QString(),
        QStringLiteral("Units: %1").arg(summary.units),
        QStringLiteral("Tests done: %1 (%2 function, %3 duration)")
            .arg(summary.functionTests + summary.durationTests)
            .arg(summary.functionTests)
            .arg(summary.durationTests),
        QStringLiteral("Failed tests: %1").arg(summary.failedTests),
        QStringLiteral("Overdue units: %1").arg(summary.overdue.size()),
    };
    for (const OverdueUnit &o : summary.overdue)
        headLines << QStringLiteral("    address %1 (%2): %3")
                         .arg(o.unit.address)
                         .arg(o.unit.identificationNumber.isEmpty()
                                  ? QStringLiteral("no identity")
                                  : QStringLiteral("id %1").arg(o.unit.identificationNumber))
                         .arg(o.reasons.join(QStringLiteral("; ")));
    // Must equal what the first page's drawing moves down: one and a half title lines, each head
    // line and one blank line. With two overdue units that is 11 lines plus 1.
    const double headHeight =
        titleMetrics.height() * 1.5 + headMetrics.height() * (headLines.size() + 1);

    // Lay the rows out on pages first, so that every page can say how many there are.
    QList<QList<int>> pages{{}};
    // The first page starts below the head and the column titles, later ones below the titles
    // alone. The list begins with one empty page, so a report without rows still has a page to
    // draw.
    double y = headHeight + headerHeight;
    for (int i = 0; i < rows.size(); ++i) {
        // A page that has no row yet takes the next one whatever its height. Without that test a
        // row taller than a page would leave an empty page in front of it.
        if (y + heights[i] > page.height() - footerHeight && !pages.back().isEmpty()) {
            pages.append(QList<int>{});
            y = headerHeight;
        }
        pages.back() << i;
        y += heights[i];
    }

    QPainter p;
    if (!p.begin(&writer)) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(path);
        // Leaving without commit() makes QSaveFile drop its temporary file.
        return false;
    }
    const auto paintRow = [&](double top, double height, const QStringList &row, bool failed,
                              bool isHeader) {
        double x = 0;
        // Filled before the text is drawn, which it would otherwise cover.
        if (isHeader || failed)
            p.fillRect(QRectF(0, top, page.width(), height),
                       QColor::fromRgb(isHeader ? HeaderRowColour : FailedRowColour));
        for (int c = 0; c < ColumnCount; ++c) {
            const double w = Columns[c].widthMm * mm;
            // Only the Result and Failures cells of a failed row turn bold and red; the tint
            // covers the whole row.
            const bool result = c == 5 || c == ColumnCount - 1;
            p.setFont(isHeader || (failed && result) ? boldFont : tableFont);
            p.setPen(failed && result ? QColor::fromRgb(FailedTextColour) : QColor(Qt::black));
            p.drawText(QRectF(x + padding, top + padding, w - 2 * padding, height - 2 * padding),
                       Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, row[c]);
            x += w;
        }
        // A pen of width 0 draws the thinnest line, one device unit, at any resolution.
        p.setPen(QPen(QColor::fromRgb(RuleColour), 0));
        p.drawLine(QPointF(0, top + height), QPointF(page.width(), top + height));
    };

    for (int n = 0; n < pages.size(); ++n) {
        // begin() has already started the first page, so a new one is asked for from the second
        // on.
        if (n > 0)
            writer.newPage();
        double top = 0;
        if (n == 0) {
            p.setFont(titleFont);
            p.setPen(Qt::black);
            // Drawing at a point places the baseline there, so the ascent is added to keep the
            // letters below the top edge. The head lines do the same.
            p.drawText(QPointF(0, titleMetrics.ascent()),
                       QStringLiteral("Emergency lighting logbook"));
            top = titleMetrics.height() * 1.5;
            p.setFont(headFont);
            for (const QString &line : headLines) {
                // The two counts turn red only above zero. Site and bus names stand behind their
                // own labels, so their text cannot trigger this.
                const bool alarm =
                    (line.startsWith(QLatin1String("Failed tests:")) && summary.failedTests > 0) ||
                    (line.startsWith(QLatin1String("Overdue units:")) &&
                     !summary.overdue.isEmpty()) ||
                    line.startsWith(QLatin1String("    address"));
                p.setPen(alarm ? QColor::fromRgb(FailedTextColour) : QColor(Qt::black));
                p.drawText(QPointF(0, top + headMetrics.ascent()), line);
                top += headMetrics.height();
            }
            top += headMetrics.height();
        }
        paintRow(top, headerHeight, header, false, true);
        top += headerHeight;
        // Such a report has a single page, so the line appears once, below the column titles.
        if (rows.isEmpty()) {
            p.setFont(tableFont);
            p.setPen(Qt::black);
            p.drawText(QPointF(padding, top + padding + tableMetrics.ascent()),
                       QStringLiteral("No test results in this period."));
        }
        for (int i : pages[n]) {
            paintRow(top, heights[i], texts[i], !rows[i].passed, false);
            top += heights[i];
        }
        p.setFont(tableFont);
        p.setPen(Qt::black);
        const QString footer =
            // One arg() call: a "%3" in a site's name stays as it is written.
            QStringLiteral("%1 - %2      Page %3 of %4")
                .arg(in.site.isEmpty() ? QStringLiteral("Lumenor") : in.site, in.bus,
                     QString::number(n + 1), QString::number(pages.size()));
        p.drawText(QRectF(0, page.height() - footerHeight, page.width(), footerHeight),
                   Qt::AlignRight | Qt::AlignBottom, footer);
    }
    // end() writes out the rest of the PDF and so must come before commit(), which renames the
    // temporary file over the path. If end() fails, commit() is not reached and the earlier report
    // stays.
    if (!p.end() || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace lumenor::emergency
