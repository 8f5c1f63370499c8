// The light level poll: its divider, the bars and label on the off-screen chart, and the
// percentage text.

#include "tst_logic_fixture.h"

#include <QGuiApplication>
#include <QPalette>
#include <QtTest>

using namespace lumenor;
using namespace lumenor::testing;

namespace {
// Drives the light level poll with scripted answers and checks when it queries, what it draws and
// what text it shows. Tests of the drawing set up an answer through poll(), which makes a single
// UpdatePowerBar call query at once, and then read the caption, LastLightLevel and single pixels.
// Positions are given in chart units, x being the level from 0 to 254 and y growing downwards to
// 102. The bars are drawn relative to the last level, so the order of polls on one Rig matters.
// The palette is set in initTestCase, before a Rig and its chart exist.
const QColor Face(0xD4, 0xD0, 0xC8);
const QColor Pen(0x00, 0x00, 0x80);
const QColor Black(0x00, 0x00, 0x00);

// Goes through the chart's own mapping, so the tests can name a level and a height without knowing
// the image size; chartMapping() checks that mapping by itself.
QColor pixel(const LightLevelChart &chart, double x, double y)
{
    return chart.image().pixelColor(LightLevelChart::toPixel(x, y));
}

// The curve's height at level n, turned over because y grows downwards: level 254 is 100% and lies
// at y = 0, level 128 is about 3.21% and lies near y = 96.79.
double curveY(int n)
{
    return 100.0 - lightLevelPercent(n);
}
} // namespace

class TestLightLevel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void divider_data();
    void divider();
    void badDividerResetsToThree_data();
    void badDividerResetsToThree();
    void badDividerWhileTypedIsLeftAlone_data();
    void badDividerWhileTypedIsLeftAlone();
    void badAddressStopsBeforeTheCurve();
    void queryGoesToTheShortAddressInTheField();
    void firstAnswer254FillsEveryColumn();
    void fallingLevelErasesBelowTheCurve();
    void noLevelDrawsOnlyTheCurve_data();
    void noLevelDrawsOnlyTheCurve();
    void nothingChanges_data();
    void nothingChanges();
    void chartMapping();
    void percentageText_data();
    void percentageText();

private:
    // Kept out of the private slots, since QtTest would otherwise try to treat it as a test.
    void poll(Rig &rig, int answer);
};

void TestLightLevel::initTestCase()
{
    // Distinct colours, so the curve, the bars and the background can be told apart.
    QPalette palette = QGuiApplication::palette();
    // The chart takes its background from Button and its curve from ButtonText;
    // firstAnswer254FillsEveryColumn() checks both.
    palette.setColor(QPalette::Button, Face);
    palette.setColor(QPalette::ButtonText, Pen);
    QGuiApplication::setPalette(palette);
}

// One query with the given answer: a level, or ReplyNone (marker 0), ReplyInvalid (silent)
// or PortFailure.
void TestLightLevel::poll(Rig &rig, int answer)
{
    // Divider 0 makes the call below query at once, whatever earlier calls counted.
    rig.panel.lightLevelRate = QStringLiteral("0");
    // Assigned on each poll, so a port that failed in one poll is back for the next one on the
    // same Rig.
    rig.port.deviceMissing = answer == PortFailure;
    // Depends on the reply codes being negative; otherwise they would be sent as levels.
    // PortFailure ends in the last branch too, where the erased answer makes no difference because
    // no frame gets out.
    if (answer >= 0)
        rig.queryAnswers[160] = queryAnswer(answer);
    else if (answer == ReplyNone)
        rig.queryAnswers[160] = queryNoAnswer();
    else
        rig.queryAnswers.erase(160);
    rig.cp.UpdatePowerBar();
}

void TestLightLevel::divider_data()
{
    QTest::addColumn<QString>("divider");
    QTest::addColumn<QList<int>>("queriesAfterCall");

    QTest::newRow("0: every call") << "0" << QList<int>{1, 2, 3, 4};
    // A divider of N lets N calls pass and queries on the next, so 5 queries on calls 6 and 12.
    // The numbers are the total of frames sent after each call, not the frames of that call.
    QTest::newRow("5: every sixth") << "5" << QList<int>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2};
    QTest::newRow("1") << "1" << QList<int>{0, 1, 1, 2};
}

void TestLightLevel::divider()
{
    QFETCH(QString, divider);
    QFETCH(QList<int>, queriesAfterCall);

    Rig rig;
    rig.panel.lightLevelRate = divider;
    rig.queryAnswers[160] = queryAnswer(100);
    QList<int> seen;
    for (qsizetype i = 0; i < queriesAfterCall.size(); ++i) {
        rig.cp.UpdatePowerBar();
        seen.append(int(rig.port.frames.size()));
    }
    QCOMPARE(seen, queriesAfterCall);
    QVERIFY(rig.timer.enabled);
}

void TestLightLevel::badDividerResetsToThree_data()
{
    QTest::addColumn<QString>("divider");
    QTest::newRow("letters") << "abc";
    QTest::newRow("300") << "300";
    QTest::newRow("-1") << "-1";
}

void TestLightLevel::badDividerResetsToThree()
{
    QFETCH(QString, divider);

    Rig rig;
    rig.queryAnswers[160] = queryAnswer(100);
    rig.panel.lightLevelRate = divider;
    // A count other than 0 shows that the correcting call neither resets nor advances it.
    rig.cp.LightLevelCount = 2;
    const QImage before = rig.cp.chart().image();

    rig.cp.UpdatePowerBar();

    QCOMPARE(rig.panel.lightLevelRate, QStringLiteral("3"));
    QCOMPARE(rig.cp.LightLevelCount, qint16(2));
    QVERIFY(rig.port.frames.isEmpty());
    QCOMPARE(rig.cp.chart().image(), before);
    QCOMPARE(rig.panel.chartRepaints, 0);
    QCOMPARE(rig.timer.history, (QList<bool>{false, true}));

    // Counting on from 2 against the new divider 3: the second call queries, then every fourth.
    QList<int> seen;
    for (int i = 0; i < 6; ++i) {
        rig.cp.UpdatePowerBar();
        seen.append(int(rig.port.frames.size()));
    }
    // From count 2, the first call brings it to 3, the second finds the divider reached, queries
    // and starts again from 0, three more calls count up and the sixth queries.
    QCOMPARE(seen, (QList<int>{0, 1, 1, 1, 1, 2}));
}

void TestLightLevel::badDividerWhileTypedIsLeftAlone_data()
{
    QTest::addColumn<QString>("divider");
    QTest::newRow("emptied to type anew") << "";
    QTest::newRow("letters") << "abc";
    QTest::newRow("300") << "300";
}

void TestLightLevel::badDividerWhileTypedIsLeftAlone()
{
    QFETCH(QString, divider);

    Rig rig;
    rig.queryAnswers[160] = queryAnswer(100);
    rig.panel.lightLevelRate = divider;
    // Focus stands for the user still typing: correcting the text now would overwrite a
    // half-entered number.
    rig.panel.lightLevelRateFocused = true;
    // The poll goes on with divider 3 and does not touch what is being typed.
    QList<int> seen;
    for (int i = 0; i < 8; ++i) {
        rig.cp.UpdatePowerBar();
        seen.append(int(rig.port.frames.size()));
    }
    QCOMPARE(seen, (QList<int>{0, 0, 0, 1, 1, 1, 1, 2}));
    QCOMPARE(rig.panel.lightLevelRate, divider);
    QVERIFY(rig.timer.enabled);

    // Once the field has lost the focus, the next call puts it right as before.
    rig.panel.lightLevelRateFocused = false;
    rig.cp.UpdatePowerBar();
    QCOMPARE(rig.panel.lightLevelRate, QStringLiteral("3"));
    // Still the two queries from before: the call that corrects the field sends none itself.
    QCOMPARE(rig.port.frames.size(), 2);
}

void TestLightLevel::badAddressStopsBeforeTheCurve()
{
    Rig rig;
    rig.panel.address = QStringLiteral("64");
    // Without a divider to wait for, this very call would query, so the missing frame is due to
    // the address.
    rig.panel.lightLevelRate = QStringLiteral("0");
    rig.cp.LightLevelCount = 0;
    const QImage before = rig.cp.chart().image();
    rig.cp.UpdatePowerBar();
    QVERIFY(rig.port.frames.isEmpty());
    QCOMPARE(rig.cp.chart().image(), before);
    QCOMPARE(rig.panel.chartRepaints, 0);
    // Unlike WriteDirectArcPower and WriteFadeTime, the poll keeps quiet about a bad address; it
    // runs again and again and would fill the log.
    QVERIFY(rig.log.lines.isEmpty());
}

void TestLightLevel::queryGoesToTheShortAddressInTheField()
{
    Rig rig;
    rig.panel.group = true;
    rig.panel.address = QStringLiteral("3");
    poll(rig, 100);
    // The group choice is ignored, as a query needs a single ballast to answer: 3 gives 2 * 3 + 1
    // = 0x07, where group 3 would have been 0x85.
    QCOMPARE(rig.port.frames, Frames{frame(18, 0x07, 160)});
}

void TestLightLevel::firstAnswer254FillsEveryColumn()
{
    Rig rig;
    const LightLevelChart &chart = rig.cp.chart();
    QCOMPARE(chart.buttonFace(), Face);
    QCOMPARE(chart.penColour(), Pen);

    poll(rig, 254);

    QCOMPARE(rig.cp.LastLightLevel, qint16(254));
    QCOMPARE(rig.panel.lightLevelCaption, QStringLiteral("100%"));
    QVERIFY(rig.panel.chartRepaints > 0);
    // Both ends and the middle of the range. Each column is sampled at the bottom, halfway up and
    // on the curve itself, where the black bar covers the pen colour.
    for (int n : {0, 1, 64, 127, 128, 200, 254}) {
        QCOMPARE(pixel(chart, n, 102), Black);
        QCOMPARE(pixel(chart, n, (102 + curveY(n)) / 2), Black);
        QCOMPARE(pixel(chart, n, curveY(n)), Black);
    }
    // Above the curve the background shows.
    for (int n : {0, 64, 128, 200})
        QCOMPARE(pixel(chart, n, curveY(n) - 4), Face);
}

void TestLightLevel::fallingLevelErasesBelowTheCurve()
{
    Rig rig;
    const LightLevelChart &chart = rig.cp.chart();
    // Fills the columns first, so that the drop to 128 has something to erase.
    poll(rig, 254);
    poll(rig, 128);

    QCOMPARE(rig.cp.LastLightLevel, qint16(128));
    QCOMPARE(rig.panel.lightLevelCaption, QStringLiteral("3") + QLocale().decimalPoint() + "21%");
    // x = 128 to 254 erased from the bottom up to just below the curve, which stays.
    for (int n : {128, 129, 200, 253, 254}) {
        // Both ends of the erased stretch are checked, as the new level 128 and the old level 254
        // both belong to it.
        QCOMPARE(pixel(chart, n, 102), Face);
        // 1.5 chart units are about 1.35 pixels, just enough to step off the curve's own line.
        QCOMPARE(pixel(chart, n, curveY(n) + 1.5), Face);
    }
    for (int n : {128, 160, 200})
        QCOMPARE(pixel(chart, n, curveY(n)), Pen);
    // x = 0 to 127 stay black.
    for (int n : {0, 64, 127}) {
        QCOMPARE(pixel(chart, n, 102), Black);
        QCOMPARE(pixel(chart, n, curveY(n) + 1.5), Black);
    }

    // Rising again fills from the last level up.
    poll(rig, 130);
    // Column 128 was erased by the fall, so a fill that began one past the last level would leave
    // a gap here. The new level 130 is filled as well, and 131 is not.
    QCOMPARE(pixel(chart, 128, 102), Black);
    QCOMPARE(pixel(chart, 130, 102), Black);
    QCOMPARE(pixel(chart, 131, 102), Face);
}

void TestLightLevel::noLevelDrawsOnlyTheCurve_data()
{
    QTest::addColumn<int>("answer");
    // The column is declared as int, and a row's value must have exactly that type, hence the
    // casts.
    QTest::newRow("ReplyNone") << int(ReplyNone);
    QTest::newRow("silent bridge: ReplyInvalid") << int(ReplyInvalid);
    QTest::newRow("PortFailure") << int(PortFailure);
}

void TestLightLevel::noLevelDrawsOnlyTheCurve()
{
    QFETCH(int, answer);

    Rig rig;
    const LightLevelChart &chart = rig.cp.chart();
    poll(rig, answer);

    // The curve is there; no bar, neither at the real levels nor below them.
    for (int n : {0, 50, 128, 254})
        QCOMPARE(pixel(chart, n, curveY(n)), Pen);
    for (int n : {0, 1, 50, 128, 254})
        QCOMPARE(pixel(chart, n, 102), Face);
    // A reply code must not be stored as a level, or the next poll would draw its bars from a
    // negative column.
    QCOMPARE(rig.cp.LastLightLevel, qint16(0));
    // Not the text of level 0, which lightLevelText() gives as 0.1%.
    QCOMPARE(rig.panel.lightLevelCaption, QStringLiteral("0%"));
    QVERIFY(rig.panel.chartRepaints > 0);
}

void TestLightLevel::nothingChanges_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("the same level") << 128;
    // 255 is a proper answer on the wire but not a level, as levels end at 254; it has to be
    // passed over like a missing answer.
    QTest::newRow("255") << 255;
    QTest::newRow("ReplyNone") << int(ReplyNone);
    QTest::newRow("silent bridge: ReplyInvalid") << int(ReplyInvalid);
    QTest::newRow("PortFailure") << int(PortFailure);
}

void TestLightLevel::nothingChanges()
{
    QFETCH(int, answer);

    Rig rig;
    poll(rig, 254);
    poll(rig, 128);
    // The curve is redrawn on every poll; drawing it again changes nothing more.
    rig.cp.chart().drawCurve();
    // A copy, not a reference: QImage shares its data until one side is painted on, so this keeps
    // the state before the poll.
    const QImage before = rig.cp.chart().image();
    const QString caption = rig.panel.lightLevelCaption;
    const int framesBefore = int(rig.port.frames.size());
    const int repaintsBefore = rig.panel.chartRepaints;

    poll(rig, answer);

    // With the device missing no frame is recorded, so the count can grow only for the other
    // answers.
    if (answer != PortFailure)
        QVERIFY(rig.port.frames.size() > framesBefore);
    // The repaint comes from the curve being redrawn, which shows that the poll ran through and
    // did not stop early.
    QVERIFY(rig.panel.chartRepaints > repaintsBefore);
    QCOMPARE(rig.cp.chart().image(), before);
    QCOMPARE(rig.cp.LastLightLevel, qint16(128));
    QCOMPARE(rig.panel.lightLevelCaption, caption);
    QVERIFY(rig.timer.enabled);
}

void TestLightLevel::chartMapping()
{
    QCOMPARE(LightLevelChart::ImageSize, QSize(325, 93));
    QCOMPARE(LightLevelChart::toPixel(0, 0), QPoint(0, 0));
    QCOMPARE(LightLevelChart::toPixel(254, 102), QPoint(324, 92));
    // The last chart point (254, 102) falls on the last pixel (324, 92), so the scale is 324 / 254
    // across and 92 / 102 down. Half of each gives exactly (162, 46).
    QCOMPARE(LightLevelChart::toPixel(127, 51), QPoint(162, 46));

    Rig rig;
    const QImage &image = rig.cp.chart().image();
    QCOMPARE(image.size(), QSize(325, 93));
    // A new chart is bare background; the curve appears with the first drawCurve().
    QCOMPARE(image.pixelColor(0, 0), Face);
    QCOMPARE(image.pixelColor(324, 92), Face);

    // The curve: from (0, 100) to (254, 0).
    rig.cp.chart().drawCurve();
    QCOMPARE(pixel(rig.cp.chart(), 0, 100), Pen);
    QCOMPARE(pixel(rig.cp.chart(), 100, curveY(100)), Pen);
    QCOMPARE(pixel(rig.cp.chart(), 254, 0), Pen);
    QCOMPARE(pixel(rig.cp.chart(), 100, 102), Face);
}

void TestLightLevel::percentageText_data()
{
    const QString sep = QLocale().decimalPoint();
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");

    QTest::newRow("1") << 1 << "0" + sep + "1%";
    QTest::newRow("2") << 2 << "0" + sep + "1%";
    // The rows fit 10^((level - 1) * 3 / 253 - 1), rounded to two decimals with trailing zeros
    // dropped. Level 85 gives 0.991, shown as 0.99, and level 2 gives 0.103, shown as 0.1.
    QTest::newRow("85") << 85 << "0" + sep + "99%";
    QTest::newRow("128") << 128 << "3" + sep + "21%";
    QTest::newRow("200") << 200 << "22" + sep + "89%";
    QTest::newRow("253") << 253 << "97" + sep + "31%";
    QTest::newRow("254") << 254 << "100%";
    QTest::newRow("0") << 0 << "0" + sep + "1%";
    // Levels below 1 are not clamped but follow the same formula: 0 gives 0.097, rounded to 0.1,
    // and -3 gives 0.0897, rounded to 0.09.
    QTest::newRow("-3") << -3 << "0" + sep + "09%";
}

void TestLightLevel::percentageText()
{
    QFETCH(int, level);
    QFETCH(QString, text);
    QCOMPARE(lightLevelText(level), text);
}

QTEST_MAIN(TestLightLevel)
#include "tst_logic_lightlevel.moc"
