/*
 * Checks how number text from a field becomes an integer: blanks trimmed, the locale's own
 * separator, halves to the even neighbour, then a range check on the rounded value. Tables of
 * fixed cases cover the byte, 16-bit and full int ranges, with refusals turned into a number no
 * accepted value can equal. A generated run then puts random text through the general conversion
 * and compares the short inputs with a second implementation in exact integer arithmetic.
 */
#include "core/fieldtext.h"

#include <QElapsedTimer>
#include <QTest>
#include <climits>
#include <random>

using namespace lumenor;

class TestFieldText : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds a slot's table by name, the slot plus _data, and runs the slot once per row,
    // so rename the two together.
    void toByte_data();
    void toByte();
    void toInt16_data();
    void toInt16();
    void localeSeparator();
    void wholeIntRange_data();
    void wholeIntRange();
    void fuzz();
};

void TestFieldText::toByte_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected"); // -1000: conversion failure

    QTest::newRow("blanks around") << " 7 " << 7;
    // A tie goes to the even neighbour, so 5.5 gives 6 while 4.5 in the next row gives 4.
    QTest::newRow("half up to even") << "5.5" << 6;
    QTest::newRow("half down to even") << "4.5" << 4;
    QTest::newRow("above half") << "4.51" << 5;
    QTest::newRow("just below half") << "4.49999" << 4;
    // Trailing zeros keep this an exact tie, so it still goes down to the even 2; any later
    // nonzero digit would push it up, as in 4.51.
    QTest::newRow("long exact half") << "2.50000" << 2;
    QTest::newRow("63.5 rounds to 64") << "63.5" << 64;
    QTest::newRow("plus sign") << "+12" << 12;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("top") << "255" << 255;
    // The range applies to the rounded value: -0.4 becomes 0 and passes despite its sign, and
    // 255.5 below becomes 256 and is refused.
    QTest::newRow("minus zero point four") << "-0.4" << 0;
    QTest::newRow("fraction only") << ".6" << 1;
    QTest::newRow("trailing separator") << "3." << 3;
    QTest::newRow("255.5 rounds to 256") << "255.5" << -1000;
    QTest::newRow("negative") << "-1" << -1000;
    QTest::newRow("above byte") << "256" << -1000;
    QTest::newRow("empty") << "" << -1000;
    QTest::newRow("blanks only") << "   " << -1000;
    QTest::newRow("letters") << "abc" << -1000;
    QTest::newRow("digits then letters") << "15x" << -1000;
    QTest::newRow("hex") << "0x10" << -1000;
    QTest::newRow("exponent") << "1e2" << -1000;
    QTest::newRow("grouping") << "1,000" << -1000;
    QTest::newRow("inner blank") << "1 2" << -1000;
    QTest::newRow("sign alone") << "-" << -1000;
    QTest::newRow("separator alone") << "." << -1000;
    // Twenty digits exceed even an unsigned 64-bit integer, so the conversion has to refuse them
    // and not wrap into the range.
    QTest::newRow("huge") << "99999999999999999999" << -1000;
}

void TestFieldText::toByte()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    const auto value = fieldToByte(text, QLocale::c());
    // An empty optional becomes -1000, which lies outside 0 to 255 and so can't hide a wrongly
    // accepted value.
    QCOMPARE(value.value_or(-1000), expected);
}

void TestFieldText::toInt16_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("top") << "32767" << 32767;
    QTest::newRow("bottom") << "-32768" << -32768;
    QTest::newRow("negative interval") << "-5" << -5;
    // -100000 stands for a refusal here, since -1000 would be a valid 16-bit result.
    QTest::newRow("above") << "32768" << -100000;
    QTest::newRow("below") << "-32769" << -100000;
    QTest::newRow("rounds over the top") << "32767.5" << -100000;
}

void TestFieldText::toInt16()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(fieldToInt16(text, QLocale::c()).value_or(-100000), expected);
}

void TestFieldText::localeSeparator()
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // The comma is the decimal separator in German, so this is the same tie as 5.5 in the C
    // locale.
    QCOMPARE(fieldToByte(QStringLiteral("5,5"), german).value_or(-1), 6);
    QCOMPARE(fieldToByte(QStringLiteral("4,5"), german).value_or(-1), 4);
    // The other separator is just an unexpected character there.
    QVERIFY(!fieldToByte(QStringLiteral("5.5"), german));
    QVERIFY(!fieldToByte(QStringLiteral("5,5"), QLocale::c()));
}

void TestFieldText::wholeIntRange_data()
{
    QTest::addColumn<QString>("text");
    // The column is 64 bits wide because every int is a possible result, which leaves no int free
    // to mark a refusal.
    QTest::addColumn<qint64>("expected"); // 1LL << 40: conversion failure
    constexpr qint64 fail = 1LL << 40;
    QTest::newRow("int max") << "2147483647" << qint64(INT_MAX);
    QTest::newRow("int min") << "-2147483648" << qint64(INT_MIN);
    QTest::newRow("above a billion") << "1500000000" << qint64(1'500'000'000);
    QTest::newRow("just above int max") << "2147483648" << fail;
    QTest::newRow("just below int min") << "-2147483649" << fail;
    // 2147483647 is odd, so the tie goes up to 2147483648, one past the range.
    QTest::newRow("int max rounds over") << "2147483647.5" << fail;
    QTest::newRow("far above") << "99999999999999999999" << fail;
    QTest::newRow("far below") << "-99999999999999999999" << fail;
}

// A caller may ask for any int range; no value outside the text's own may come back.
void TestFieldText::wholeIntRange()
{
    QFETCH(QString, text);
    QFETCH(qint64, expected);
    const auto value = fieldToInteger(text, INT_MIN, INT_MAX, QLocale::c());
    QCOMPARE(value ? qint64(*value) : (1LL << 40), expected);
}

namespace {

// The rule done a second way, for the plain cases only (blanks, a sign, at most 9 whole and 9
// fraction digits): exact integer arithmetic in units of 10^-9.
std::optional<qint64> reference(const QString &text, const QString &separator)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        negative = t[i++] == QLatin1Char('-');
    // Returns the index of the first character at or after from that is not an ASCII digit. Other
    // scripts' digits stop it, even in the Arabic locale, and the conversion under test must
    // agree.
    const auto digitsFrom = [&](qsizetype from) {
        qsizetype j = from;
        while (j < t.size() && t[j].unicode() >= '0' && t[j].unicode() <= '9')
            ++j;
        return j;
    };
    const qsizetype wholeEnd = digitsFrom(i);
    const QString whole = t.mid(i, wholeEnd - i);
    QString fraction;
    qsizetype end = wholeEnd;
    if (t.mid(end, separator.size()) == separator) {
        const qsizetype fractionEnd = digitsFrom(end + separator.size());
        fraction = t.mid(end + separator.size(), fractionEnd - end - separator.size());
        end = fractionEnd;
    }
    // Leftover characters or a lack of digits on both sides mean no number: "3." and ".6" pass,
    // "-" and "." do not.
    if (end != t.size() || whole.size() + fraction.size() == 0)
        return std::nullopt;
    constexpr qint64 unit = 1'000'000'000;
    const qint64 w = whole.isEmpty() ? 0 : whole.toLongLong();
    // Padding to nine places turns the fraction into billionths: "5" becomes 500000000, exactly
    // half a unit. This needs at most nine fraction digits, which the caller ensures.
    const qint64 f = (fraction + QString(9 - fraction.size(), QLatin1Char('0'))).toLongLong();
    qint64 n = w;
    // Rounding works on the magnitude, and the sign is applied afterwards; half to even is
    // symmetric, so -5.5 gives -6 just as 5.5 gives 6.
    if (f > unit / 2 || (f == unit / 2 && n % 2 == 1))
        ++n;
    return negative ? -n : n;
}

} // namespace

// Generated input, the same on every run: structured numbers with noise and plain garbage,
// over several locales and ranges. Nothing may crash, every accepted value lies in its range,
// and the plain cases agree with the reference.
void TestFieldText::fuzz()
{
    const QList<QLocale> locales{QLocale::c(), QLocale(QLocale::German, QLocale::Germany),
                                 QLocale(QLocale::Arabic, QLocale::Egypt),
                                 QLocale(QLocale::French, QLocale::Switzerland)};
    struct Range
    {
        int minimum, maximum;
    };
    const Range ranges[] = {{0, 255}, {-32768, 32767}, {0, 63}, {1, 16}, {INT_MIN, INT_MAX}};
    // The no-break and ideographic spaces count as blanks too, because QString::trimmed() in the
    // reference strips them.
    const QList<QChar> blanks{QLatin1Char(' '), QLatin1Char('\t'), QChar(0x00A0), QChar(0x3000)};
    const QList<QChar> noise{QLatin1Char('x'), QLatin1Char('e'),  QLatin1Char('E'),
                             QLatin1Char(','), QLatin1Char('.'),  QLatin1Char('+'),
                             QLatin1Char('-'), QLatin1Char('\0'), QChar(0x0661), // Arabic one
                             QChar(0x066B),    QChar(0xFF15),                    // fullwidth 5
                             QChar(0xD800),    QChar(0xFFFF),     QLatin1Char(' ')};
    // The fixed seed and the plain modulo in pick keep the sequence the same across standard
    // libraries, whose distributions may differ. n must be above zero.
    std::mt19937 random(20261222);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const auto digits = [&](int count) {
        QString s;
        for (int k = 0; k < count; ++k)
            s += QChar(u'0' + pick(10));
        return s;
    };

    constexpr int Inputs = 200'000;
    int accepted = 0, compared = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    for (int n = 0; n < Inputs; ++n) {
        // Locale and range step at different rates, so every 20 inputs cover all pairs: input 7
        // takes locale 3 and range 1.
        const QLocale &locale = locales[n % locales.size()];
        const Range range = ranges[(n / locales.size()) % std::size(ranges)];
        const QString separator = locale.decimalPoint();
        QString text;
        // Shapes 0 and 1 stay well-formed numbers, 2 gets one edit, and 3 is garbage.
        const int shape = pick(4);
        if (shape < 3) {
            // A number: blanks, sign, whole digits, separator, fraction digits, blanks.
            for (int k = pick(3); k > 0; --k)
                text += blanks[pick(blanks.size())];
            if (pick(3) == 0)
                text += pick(2) ? QLatin1Char('-') : QLatin1Char('+');
            // A third of the numbers may have up to 24 whole digits, to reach past 64 bits; the
            // others stop at nine.
            text += digits(pick(3) == 0 ? pick(25) : pick(10));
            if (pick(2)) {
                text += separator;
                text += digits(pick(10));
                // Adds a 5 and up to three zeros. After an empty fraction this makes an exact tie
                // such as ".500", which random digits would seldom give.
                if (pick(4) == 0)
                    text += QLatin1Char('5') + QString(pick(4), QLatin1Char('0'));
            }
            for (int k = pick(3); k > 0; --k)
                text += blanks[pick(blanks.size())];
            if (shape == 2) {
                // One character changed, inserted or removed.
                const int at = text.isEmpty() ? 0 : pick(int(text.size()));
                const QChar c = noise[pick(noise.size())];
                switch (pick(3)) {
                case 0:
                    text.insert(at, c);
                    break;
                case 1:
                    if (!text.isEmpty())
                        text[at] = c;
                    break;
                default:
                    text.remove(at, 1);
                    break;
                }
            }
        } else {
            for (int k = pick(12); k > 0; --k)
                text += pick(3) ? noise[pick(noise.size())] : QChar(u'0' + pick(10));
        }

        const auto value = fieldToInteger(text, range.minimum, range.maximum, locale);
        if (value) {
            ++accepted;
            QVERIFY2(*value >= range.minimum && *value <= range.maximum, qPrintable(text));
        }
        // Plain cases with few enough digits for the reference's arithmetic.
        const QString trimmed = text.trimmed();
        const auto sepAt = trimmed.indexOf(separator);
        // A sign counts as a digit here, and the part after it includes the separator, so the
        // limit of 10 below leaves at most nine fraction digits. Longer inputs get only the range
        // check above.
        const qsizetype wholeDigits = sepAt < 0 ? trimmed.size() : sepAt;
        if (trimmed.size() - wholeDigits <= 10 && wholeDigits <= 10) {
            const auto expected = reference(text, separator);
            const bool inRange =
                expected && *expected >= range.minimum && *expected <= range.maximum;
            ++compared;
            // Acceptance must match both ways. Once this holds, a value implies that expected is
            // set, so reading it below is valid.
            QVERIFY2(value.has_value() == inRange, qPrintable(text));
            if (value)
                QCOMPARE(qint64(*value), *expected);
        }
    }
    qInfo("%d inputs in %lld ms: %d accepted, %d compared with the reference", Inputs,
          elapsed.elapsed(), accepted, compared);
    // These floors keep the test meaningful: if a generator change made nearly all inputs invalid
    // or too long to compare, the loop could pass while checking little.
    QVERIFY(accepted > Inputs / 10);
    QVERIFY(compared > Inputs / 2);
}

// Runs without a GUI application, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFieldText)
#include "tst_core_fieldtext.moc"
