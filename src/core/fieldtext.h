#pragma once
// Field text to number: the one rule by which every operation reads a number from a text
// field. Blanks around the number are ignored, a sign is allowed, a fraction written with the
// locale's decimal separator is rounded to the nearest whole number with halves going to the
// even neighbour, and the result must lie in the range of the target type. Plain decimal
// only: no hexadecimal, exponents or digit grouping.

#include <QLocale>
#include <QString>
#include <optional>

namespace lumenor {

std::optional<int> fieldToInteger(const QString &text, int minimum, int maximum,
                                  const QLocale &locale = QLocale());

inline std::optional<int> fieldToByte(const QString &text, const QLocale &locale = QLocale())
{
    return fieldToInteger(text, 0, 255, locale);
}

inline std::optional<int> fieldToInt16(const QString &text, const QLocale &locale = QLocale())
{
    return fieldToInteger(text, -32768, 32767, locale);
}

} // namespace lumenor
