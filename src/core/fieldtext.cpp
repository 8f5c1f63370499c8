#include "fieldtext.h"

#include <algorithm>

namespace lumenor {

std::optional<int> fieldToInteger(const QString &text, int minimum, int maximum,
                                  const QLocale &locale)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }

    // Whole part, kept bounded: anything past this is out of every int range, with either
    // sign, so a caller's range refuses it rather than meeting a clamped value.
    constexpr long long limit = 1LL << 32;
    long long whole = 0;
    int digits = 0;
    for (; i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9'); ++i, ++digits)
        whole = std::min(limit, whole * 10 + (t[i].unicode() - '0'));

    // Fraction: only how it compares with one half matters, and that is decided exactly on
    // the digits, so 4.5 goes to 4 and 4.5000001 to 5.
    int half = -1; // -1 below a half, 0 exactly a half, 1 above
    const QString separator = locale.decimalPoint();
    if (i < t.size() && t.mid(i, separator.size()) == separator) {
        i += separator.size();
        qsizetype first = i;
        for (; i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9'); ++i)
            ++digits;
        const QString fraction = t.mid(first, i - first);
        if (!fraction.isEmpty()) {
            if (fraction[0] > QLatin1Char('5'))
                half = 1;
            else if (fraction[0] == QLatin1Char('5'))
                half = std::any_of(fraction.begin() + 1, fraction.end(),
                                   [](QChar c) { return c != QLatin1Char('0'); })
                           ? 1
                           : 0;
        }
    }
    if (digits == 0 || i != t.size())
        return std::nullopt;

    if (half > 0 || (half == 0 && whole % 2 == 1))
        ++whole;
    const long long value = negative ? -whole : whole;
    if (value < minimum || value > maximum)
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace lumenor
