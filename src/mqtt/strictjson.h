#pragma once
// JSON exactly as RFC 8259 defines it, checked before anything reads a payload. Qt's parser is
// lenient where a light command must not be: it takes "5." and "7.e1" as numbers, raw control
// characters inside strings and text after the value, so what reaches it has passed here.
//
//   text -> nullopt (one JSON text: UTF-8, one value, names unique in each object),
//           or why not, with the byte where it went wrong

#include <QByteArray>
#include <QString>
#include <optional>

namespace lumenor::mqtt {

// Objects and arrays within one another: a command needs two levels, so eight is plenty.
inline constexpr int MaxJsonDepth = 8;

struct JsonRefusal
{
    enum class Kind
    {
        Syntax,  // not JSON
        TooDeep, // JSON, maybe, but nested deeper than allowed
    };
    Kind kind = Kind::Syntax;
    qsizetype offset = 0; // the byte where it went wrong
    QString what;         // "a number needs a digit after its '.'"
};

std::optional<JsonRefusal> checkStrictJson(const QByteArray &text, int maxDepth = MaxJsonDepth);

// The length in bytes of the well-formed UTF-8 sequence (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF) at data[0]; 0 when it is not one.
int utf8SequenceLength(const char *data, qsizetype available);

} // namespace lumenor::mqtt
