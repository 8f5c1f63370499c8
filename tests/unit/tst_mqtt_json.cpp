// The strict JSON check in front of every set payload: what RFC 8259 accepts and what Qt's
// lenient parser would take although it is not JSON, and the payloads it changes.

#include "mqtt/messages.h"
#include "mqtt/strictjson.h"

#include <QJsonDocument>
#include <QTest>

using namespace lumenor::mqtt;

// Runs checkStrictJson, utf8SequenceLength and parseSetPayload over tables of byte strings. Qt
// Test calls a slot ending in _data first to fill the table, then the slot of the same name once
// per row, where QFETCH takes each column by its name and type. The first two pairs take the
// strict check from both sides, the third tries UTF-8 sequences at the edges of their ranges, and
// the last shows which error text a refusal becomes for a set payload. The class has no fields, so
// rows don't depend on each other.
class TestMqttJson : public QObject
{
    Q_OBJECT
private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void utf8_data();
    void utf8();
    void payloads_data();
    void payloads();
};

void TestMqttJson::accepted_data()
{
    QTest::addColumn<QByteArray>("text");
    // Names that differ only in case are not duplicates, and eight nested arrays are the deepest
    // nesting that passes. The text doubles as row name, with simplified() folding its whitespace
    // there only.
    for (const char *text :
         {R"({"level":5})", R"({"level":5.0})", R"({"level":-0.5e-3})", R"({"n":1E+2})",
          R"({"n":0})", " \t\r\n{ \"a\" : [ 1 , true , false , null , \"x\" , { } , [ ] ] } \n",
          R"("just a string")", "7", "null", R"({"s":"\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00"})",
          "{\"s\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}", R"({"a":"x","A":"x"})",
          "[[[[[[[[1]]]]]]]]"})
        QTest::newRow(QByteArray(text).simplified().constData()) << QByteArray(text);
}

void TestMqttJson::accepted()
{
    QFETCH(QByteArray, text);
    const std::optional<JsonRefusal> refusal = checkStrictJson(text);
    // The message is built behind a test because refusal is empty when the row passes and must not
    // be dereferenced then.
    QVERIFY2(!refusal, refusal ? qPrintable(refusal->what) : "");
    // What passes is JSON to Qt as well (which reads objects and arrays only).
    const QByteArray trimmed = text.trimmed();
    // Trimming only serves to find the first byte; Qt parses the text with its whitespace.
    if (trimmed.startsWith('{') || trimmed.startsWith('[')) {
        QJsonParseError error{};
        QJsonDocument::fromJson(text, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
    }
}

void TestMqttJson::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("tooDeep");
    QTest::addColumn<int>("offset"); // the byte named, -1: any
    // Rows added here expect a refusal other than TooDeep. The offset counts bytes from 0: in
    // {"level":5.} the 5 is byte 9 and the point byte 10, so the brace at 11, where a digit had to
    // come, is named.
    const auto row = [](const char *name, QByteArray text, int offset = -1) {
        QTest::newRow(name) << text << false << offset;
    };
    // Taken by Qt's parser, none of them JSON.
    row("fraction without digits", R"({"level":5.})", 11);
    row("exponent after a bare point", R"({"level":7.e1})", 11);
    row("raw newline in a string", "{\"s\":\"a\nb\"}", 7);
    row("raw tab in a string", "{\"s\":\"a\tb\"}", 7);
    row("text after the value", R"({"level":5} x)", 12);
    row("a second value", R"({"level":5}{"level":6})", 11);
    row("leading zero", R"({"level":05})", 10);
    row("plus sign", R"({"level":+5})", 9);
    row("point first", R"({"level":.5})", 9);
    row("exponent without digits", R"({"level":1e})", 11);
    row("minus alone", R"({"level":-})", 10);
    row("hexadecimal", R"({"level":0x10})", 10);
    row("NaN", R"({"level":NaN})", 9);
    row("Infinity", R"({"level":Infinity})", 9);
    row("trailing comma in an object", R"({"level":5,})", 11);
    row("trailing comma in an array", "[1,]", 3);
    row("single quotes", "{'level':5}", 1);
    row("name without quotes", "{level:5}", 1);
    row("TRUE in capitals", R"({"on":TRUE})", 6);
    // A bad literal is named at its first letter, not where it breaks off.
    row("truncated literal", R"({"on":tru})", 6);
    row("unknown escape", R"({"s":"\x41"})", 7);
    row("short \\u", R"({"s":"\u12"})", -1);
    row("lone high surrogate", R"({"s":"\uD83D"})", -1);
    row("lone low surrogate", R"({"s":"\uDE00"})", -1);
    // Text that ends too soon is named at its length, one past the last byte.
    row("unclosed string", R"({"s":"abc)", 9);
    row("unclosed object", R"({"level":5)", 10);
    // The offset is that of the second name's opening quote, not of its value.
    row("duplicate name", R"({"level":5,"level":200})", 11);
    row("duplicate name by escape", R"({"level":5,"\u006cevel":200})", 11);
    row("byte order mark", "\xef\xbb\xbf{}", 0);
    // The explicit length of 3 keeps the NUL; without it QByteArray would stop at the terminator
    // and hold a valid {}.
    row("NUL after the value", QByteArray("{}\0", 3), 2);
    row("empty", "", 0);
    row("only space", "  ", 2);
    row("invalid UTF-8", "{\"s\":\"\xff\"}", 6);
    row("overlong UTF-8 slash", "{\"s\":\"\xc0\xaf\"}", 6);
    row("UTF-8 surrogate", "{\"s\":\"\xed\xa0\x80\"}", 6);
    // A broken sequence is named at its lead byte, here 6, though the byte that fails to continue
    // it is the quote at 8.
    row("cut UTF-8 sequence", "{\"s\":\"\xe2\x82\"}", 6);
    // Deeper than allowed, told apart from broken text.
    QTest::newRow("nine arrays") << QByteArray("[[[[[[[[[1]]]]]]]]]") << true << 8;
    // Each {"a": is 5 bytes long, so the ninth object opens at 8 * 5 = 40.
    QTest::newRow("nested objects")
        << (QByteArray(R"({"a":)").repeated(9) + "1" + QByteArray("}").repeated(9)) << true << 40;
    // The depth limit has to stop the check at the first bracket too many, long before the missing
    // end of the text is reached.
    QTest::newRow("a million brackets, unclosed")
        << QByteArray(1'000'000, '[') << true << MaxJsonDepth;
}

void TestMqttJson::refused()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, tooDeep);
    QFETCH(int, offset);
    const std::optional<JsonRefusal> refusal = checkStrictJson(text);
    // Returns from the slot on failure, so the dereferences below need a value and have one.
    QVERIFY(refusal);
    QCOMPARE(refusal->kind == JsonRefusal::Kind::TooDeep, tooDeep);
    if (offset >= 0)
        QCOMPARE(refusal->offset, qsizetype(offset));
    QVERIFY(!refusal->what.isEmpty());
}

void TestMqttJson::utf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");
    QTest::newRow("ASCII") << QByteArray("A") << 1;
    QTest::newRow("U+0080") << QByteArray("\xc2\x80") << 2;
    QTest::newRow("U+07FF") << QByteArray("\xdf\xbf") << 2;
    QTest::newRow("U+0800") << QByteArray("\xe0\xa0\x80") << 3;
    QTest::newRow("U+D7FF") << QByteArray("\xed\x9f\xbf") << 3;
    QTest::newRow("U+E000") << QByteArray("\xee\x80\x80") << 3;
    QTest::newRow("U+10000") << QByteArray("\xf0\x90\x80\x80") << 4;
    QTest::newRow("U+10FFFF") << QByteArray("\xf4\x8f\xbf\xbf") << 4;
    // Length 0 means that no well-formed sequence starts here. Several rows sit one step past an
    // accepted one: ED 9F BF is U+D7FF, while ED A0 80 would be the surrogate U+D800.
    QTest::newRow("continuation alone") << QByteArray("\x80") << 0;
    QTest::newRow("C1 overlong") << QByteArray("\xc1\xbf") << 0;
    QTest::newRow("E0 overlong") << QByteArray("\xe0\x9f\xbf") << 0;
    QTest::newRow("surrogate D800") << QByteArray("\xed\xa0\x80") << 0;
    QTest::newRow("F0 overlong") << QByteArray("\xf0\x8f\xbf\xbf") << 0;
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << 0;
    QTest::newRow("F5") << QByteArray("\xf5\x80\x80\x80") << 0;
    QTest::newRow("cut short") << QByteArray("\xf0\x90\x80") << 0;
    QTest::newRow("bad continuation") << QByteArray("\xe2\x28\xa1") << 0;
}

void TestMqttJson::utf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    QCOMPARE(utf8SequenceLength(bytes.constData(), bytes.size()), length);
}

void TestMqttJson::payloads_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::newRow("level 5.") << QByteArray(R"({"level":5.})") << "not a JSON object";
    QTest::newRow("level 7.e1") << QByteArray(R"({"level":7.e1})") << "not a JSON object";
    QTest::newRow("brightness 5.") << QByteArray(R"({"brightness":5.})") << "not a JSON object";
    // N is not a hex digit, so the escape ends at \x01 and the string holds O, the control byte
    // and N.
    QTest::newRow("raw control character")
        << QByteArray("{\"state\":\"O\x01N\"}") << "not a JSON object";
    // The object counts as a level: with the eight arrays inside it that makes nine, although the
    // same arrays alone pass the strict check.
    QTest::newRow("nested too deep") << QByteArray(R"({"state":"ON","x":[[[[[[[[1]]]]]]]]})")
                                     << "JSON nested deeper than 8 levels";
    // The nesting error wins here, even though the text is neither closed nor an object.
    QTest::newRow("a huge unclosed nesting")
        << QByteArray(4000, '[') << "JSON nested deeper than 8 levels";
    QTest::newRow("level 5.0 is JSON") << QByteArray(R"({"level":5.0})") << QString();
    QTest::newRow("level 5e1 is JSON") << QByteArray(R"({"level":5e1})") << QString();
}

void TestMqttJson::payloads()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, error);
    const ParsedPayload parsed = parseSetPayload(payload);
    if (error.isEmpty()) {
        // get_if gives null when the variant holds something other than an error text, which is
        // what an accepted payload must show.
        const QString *refused = std::get_if<QString>(&parsed);
        QVERIFY2(!refused, refused ? qPrintable(*refused) : "");
        return;
    }
    // Checked first because std::get throws if the variant holds another alternative.
    QVERIFY(std::holds_alternative<QString>(parsed));
    QCOMPARE(std::get<QString>(parsed), error);
}

QTEST_GUILESS_MAIN(TestMqttJson)
#include "tst_mqtt_json.moc"
