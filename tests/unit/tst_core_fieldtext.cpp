#include "core/fieldtext.h"

#include <QTest>

using namespace lumenor;

class TestFieldText : public QObject
{
    Q_OBJECT
private slots:
    void toByte_data();
    void toByte();
    void toInt16_data();
    void toInt16();
    void localeSeparator();
};

void TestFieldText::toByte_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected"); // -1000: conversion failure

    QTest::newRow("blanks around") << " 7 " << 7;
    QTest::newRow("half up to even") << "5.5" << 6;
    QTest::newRow("half down to even") << "4.5" << 4;
    QTest::newRow("above half") << "4.51" << 5;
    QTest::newRow("just below half") << "4.49999" << 4;
    QTest::newRow("long exact half") << "2.50000" << 2;
    QTest::newRow("63.5 rounds to 64") << "63.5" << 64;
    QTest::newRow("plus sign") << "+12" << 12;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("top") << "255" << 255;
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
    QTest::newRow("huge") << "99999999999999999999" << -1000;
}

void TestFieldText::toByte()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    const auto value = fieldToByte(text, QLocale::c());
    QCOMPARE(value.value_or(-1000), expected);
}

void TestFieldText::toInt16_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("top") << "32767" << 32767;
    QTest::newRow("bottom") << "-32768" << -32768;
    QTest::newRow("negative interval") << "-5" << -5;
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
    QCOMPARE(fieldToByte(QStringLiteral("5,5"), german).value_or(-1), 6);
    QCOMPARE(fieldToByte(QStringLiteral("4,5"), german).value_or(-1), 4);
    // The other separator is just an unexpected character there.
    QVERIFY(!fieldToByte(QStringLiteral("5.5"), german));
    QVERIFY(!fieldToByte(QStringLiteral("5,5"), QLocale::c()));
}

QTEST_GUILESS_MAIN(TestFieldText)
#include "tst_core_fieldtext.moc"
