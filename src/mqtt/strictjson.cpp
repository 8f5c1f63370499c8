/*
 * Decides whether a byte array is one strict JSON text, without building any values from it.
 * Checker is a recursive descent parser: run() calls value(), which picks a method by the next
 * byte, and object() and array() call value() again for what they hold. All of them share the
 * cursor m_at and the refusal m_refusal. A method that fails returns false, and its callers pass
 * that straight up. utf8SequenceLength stands apart and serves string() for the bytes that are not
 * escapes.
 */
#include "strictjson.h"

#include <QSet>
#include <cstring>

namespace lumenor::mqtt {

// Only the second byte has a range that depends on the first; later ones are always 80-BF. E2 82
// AC gives 3, while E0 80 80 gives 0 because 80 is below the A0 required after E0.
int utf8SequenceLength(const char *data, qsizetype available)
{
    if (available <= 0)
        return 0;
    // char may be signed, and then E2 would be negative and miss every range below.
    const auto byte = [data](int i) { return static_cast<unsigned char>(data[i]); };
    const unsigned char first = byte(0);
    if (first < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80; // the allowed range of the second byte
    unsigned char high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0)
            low = 0xA0; // overlong below U+0800
        else if (first == 0xED)
            high = 0x9F; // U+D800-DFFF, the surrogates
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0)
            low = 0x90; // overlong below U+10000
        else if (first == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        return 0; // a continuation byte, C0/C1 (overlong) or F5-FF
    }
    // The length is compared first, so a sequence cut off by the end of the data gives 0 and
    // byte(1) is not read beyond it.
    if (available < length || byte(1) < low || byte(1) > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

namespace {

// Good for one run, since the cursor and the refusal are not reset. It keeps a reference to the
// text, which must outlive it.
class Checker
{
public:
    Checker(const QByteArray &text, int maxDepth) : m_text(text), m_maxDepth(maxDepth) {}

    std::optional<JsonRefusal> run()
    {
        skipSpace();
        if (!value(0))
            return m_refusal;
        skipSpace();
        // The result of fail() can be ignored here, as m_refusal carries the answer. For "{} x"
        // the offset is 3.
        if (m_at < m_text.size())
            fail(QStringLiteral("text after the value"));
        return m_refusal;
    }

private:
    bool atEnd() const { return m_at >= m_text.size(); }
    // The '\0' at the end lets callers compare without a bounds check. A real zero byte looks the
    // same, so code that must tell them apart asks atEnd().
    char peek() const { return atEnd() ? '\0' : m_text[m_at]; }
    bool isDigit() const { return !atEnd() && peek() >= '0' && peek() <= '9'; }

    // Returns false so that callers can write "return fail(...)". Only the first refusal is kept,
    // and its offset is m_at, so the cursor must stand at the fault when this is called.
    bool fail(const QString &what, JsonRefusal::Kind kind = JsonRefusal::Kind::Syntax)
    {
        if (!m_refusal)
            m_refusal = JsonRefusal{kind, m_at, what};
        return false;
    }

    void skipSpace()
    {
        // Just the four characters JSON allows; isspace would also take form feed and vertical
        // tab.
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_at;
    }

    bool literal(const char *word)
    {
        const qsizetype length = qstrlen(word);
        // mid() stops at the end of the text, so "tru" simply compares unequal. "truex" passes
        // here and is refused by the caller, which finds the x.
        if (m_text.mid(m_at, length) != word)
            return fail(QStringLiteral("not a JSON value"));
        m_at += length;
        return true;
    }

    bool value(int depth)
    {
        switch (peek()) {
        case '{':
        case '[':
            // Tested before going in, which also bounds the recursion. With a limit of 8, eight
            // opening brackets pass at depths 0 to 7 and the ninth arrives at depth 8 and is
            // refused.
            if (depth >= m_maxDepth)
                return fail(QStringLiteral("nested deeper than %1 levels").arg(m_maxDepth),
                            JsonRefusal::Kind::TooDeep);
            return peek() == '{' ? object(depth + 1) : array(depth + 1);
        case '"':
            return string(nullptr);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            break;
        }
        // "+1", ".5" and a byte order mark fit neither test and are refused below.
        if (peek() == '-' || isDigit())
            return number();
        return fail(atEnd() ? QStringLiteral("the text ends where a value should be")
                            : QStringLiteral("not a JSON value"));
    }

    bool digits(const QString &what)
    {
        if (!isDigit())
            return fail(what);
        while (isDigit())
            ++m_at;
        return true;
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    bool number()
    {
        // The number is scanned but not converted, so 1e999 passes; its range is for the reader of
        // the value to judge.
        if (peek() == '-')
            ++m_at;
        if (peek() == '0') {
            ++m_at;
            // "0" and "0.5" go on from here, while "01" is refused at its second digit.
            if (isDigit())
                return fail(QStringLiteral("a number does not start with 0"));
        } else if (!digits(QStringLiteral("a '-' needs a digit after it"))) {
            return false;
        }
        if (peek() == '.') {
            ++m_at;
            if (!digits(QStringLiteral("a number needs a digit after its '.'")))
                return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_at;
            if (peek() == '+' || peek() == '-')
                ++m_at;
            if (!digits(QStringLiteral("a number needs a digit in its exponent")))
                return false;
        }
        return true;
    }

    // Gives -1 at the first byte that is no hexadecimal digit, with the cursor left on it. "00e9"
    // builds up 0, 0, 14 and then 14 * 16 + 9 = 233.
    int hex4()
    {
        int v = 0;
        for (int i = 0; i < 4; ++i, ++m_at) {
            const char c = peek();
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                return -1;
        }
        return v;
    }

    // A string; its text into *decoded when asked (the names of an object).
    bool string(QString *decoded)
    {
        ++m_at; // the opening quote
        QByteArray utf8;
        for (;;) {
            if (atEnd())
                return fail(QStringLiteral("a string is not closed"));
            const unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++m_at;
                break;
            }
            if (c < 0x20)
                return fail(QStringLiteral("a control character inside a string"));
            if (c == '\\') {
                ++m_at;
                const char e = peek();
                // The two strings run in parallel: 'n' is at index 5 of simple, and plain[5] is
                // the newline.
                const char *simple = "\"\\/bfnrt";
                const char *plain = "\"\\/\b\f\n\r\t";
                // strchr also finds the terminating zero, so without the first test a text ending
                // after the backslash would count as a known escape.
                if (e != '\0' && std::strchr(simple, e)) {
                    utf8 += plain[std::strchr(simple, e) - simple];
                    ++m_at;
                    continue;
                }
                if (e != 'u')
                    return fail(QStringLiteral("an unknown escape in a string"));
                ++m_at;
                int code = hex4();
                if (code < 0)
                    return fail(QStringLiteral("\\u needs four hexadecimal digits"));
                // A low half is refused when it comes first; a high half must be followed at once
                // by an escaped low half.
                if (code >= 0xDC00 && code <= 0xDFFF)
                    return fail(QStringLiteral("half of a surrogate pair"));
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (peek() != '\\' || m_text.mid(m_at + 1, 1) != "u")
                        return fail(QStringLiteral("half of a surrogate pair"));
                    m_at += 2;
                    const int second = hex4();
                    // A failed hex4() gives -1, which is below 0xDC00, so bad digits are caught
                    // here too.
                    if (second < 0xDC00 || second > 0xDFFF)
                        return fail(QStringLiteral("half of a surrogate pair"));
                    code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
                }
                const char32_t point = char32_t(code);
                utf8 += QString::fromUcs4(&point, 1).toUtf8();
                continue;
            }
            const int length = utf8SequenceLength(m_text.constData() + m_at, m_text.size() - m_at);
            if (length == 0)
                return fail(QStringLiteral("not UTF-8"));
            utf8 += m_text.mid(m_at, length);
            m_at += length;
        }
        if (decoded)
            *decoded = QString::fromUtf8(utf8);
        return true;
    }

    bool object(int depth)
    {
        ++m_at; // {
        skipSpace();
        if (peek() == '}') {
            ++m_at;
            return true;
        }
        // Each object has its own set, so a nested object may use a name of the outer one again.
        QSet<QString> names;
        for (;;) {
            skipSpace();
            if (peek() != '"')
                return fail(QStringLiteral("an object's name must be a string"));
            const qsizetype nameAt = m_at;
            QString name;
            if (!string(&name))
                return false;
            if (names.contains(name)) {
                m_at = nameAt;
                return fail(QStringLiteral("the name \"%1\" twice in one object").arg(name));
            }
            names.insert(name);
            skipSpace();
            if (peek() != ':')
                return fail(QStringLiteral("a ':' must follow an object's name"));
            ++m_at;
            skipSpace();
            if (!value(depth))
                return false;
            skipSpace();
            if (peek() == ',') {
                // After a comma the loop insists on a name, which is what refuses {"a":1,}.
                ++m_at;
                continue;
            }
            if (peek() == '}') {
                ++m_at;
                return true;
            }
            return fail(QStringLiteral("a ',' or '}' must follow a value in an object"));
        }
    }

    bool array(int depth)
    {
        ++m_at; // [
        skipSpace();
        // The empty array needs its own case because value() refuses ']'. For the same reason
        // "[1,]" fails.
        if (peek() == ']') {
            ++m_at;
            return true;
        }
        for (;;) {
            skipSpace();
            if (!value(depth))
                return false;
            skipSpace();
            if (peek() == ',') {
                ++m_at;
                continue;
            }
            if (peek() == ']') {
                ++m_at;
                return true;
            }
            return fail(QStringLiteral("a ',' or ']' must follow a value in an array"));
        }
    }

    const QByteArray &m_text;
    const int m_maxDepth;
    qsizetype m_at = 0;
    std::optional<JsonRefusal> m_refusal;
};

} // namespace

std::optional<JsonRefusal> checkStrictJson(const QByteArray &text, int maxDepth)
{
    return Checker(text, maxDepth).run();
}

} // namespace lumenor::mqtt
