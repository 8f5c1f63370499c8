/*
 * Checks a stack of text lines that shows the newest entry first, and the time-of-day format under
 * several locales. The stack tests each build a fresh InfoStack, add lines through AddToStack and
 * read them back through text(), entry() and count(), while signal spies count the notifications.
 * The limit is read from the class, so the tests follow it if it changes. The locale test works
 * through the process-wide default locale, so it sets the C locale again at its end.
 */
#include "core/infostack.h"
#include "core/systemclock.h"

#include <QSignalSpy>
#include <QTest>

using namespace lumenor;

class TestInfoStack : public QObject
{
    Q_OBJECT
private slots:
    void firstLine();
    void newestFirst();
    void clearThenLine();
    void keepsTheNewest_data();
    void keepsTheNewest();
    void timeOfDayHasSeconds();
};

void TestInfoStack::firstLine()
{
    InfoStack stack;
    QCOMPARE(stack.text(), QString());
    QSignalSpy added(&stack, &InfoStack::lineAdded);
    stack.AddToStack(QStringLiteral("10:00:00  Command 5 written..."));
    // The line break ends an entry instead of parting two, so even a single line carries one.
    QCOMPARE(stack.text(), QStringLiteral("10:00:00  Command 5 written...\r\n"));
    QCOMPARE(added.count(), 1);
}

void TestInfoStack::newestFirst()
{
    InfoStack stack;
    stack.AddToStack(QStringLiteral("A"));
    stack.AddToStack(QStringLiteral("B"));
    QCOMPARE(stack.text(), QStringLiteral("B\r\nA\r\n"));
    QCOMPARE(stack.entry(0), QStringLiteral("B"));
    QCOMPARE(stack.entry(1), QStringLiteral("A"));
}

void TestInfoStack::clearThenLine()
{
    InfoStack stack;
    stack.AddToStack(QStringLiteral("A"));
    stack.AddToStack(QStringLiteral("B"));
    QSignalSpy cleared(&stack, &InfoStack::cleared);
    stack.clear();
    // One signal for the whole clear, not one for each of the two lines removed.
    QCOMPARE(cleared.count(), 1);
    stack.AddToStack(QStringLiteral("C"));
    QCOMPARE(stack.text(), QStringLiteral("C\r\n"));
    QCOMPARE(stack.count(), 1);
}

void TestInfoStack::keepsTheNewest_data()
{
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("kept");
    const int cap = int(InfoStack::MaxEntries);
    // The rows sit around the cap: if it were 100, they would add 99, 100, 101 and 507 lines and
    // keep 99, 100, 100 and 100.
    QTest::newRow("below the cap") << cap - 1 << cap - 1;
    QTest::newRow("at the cap") << cap << cap;
    QTest::newRow("one above") << cap + 1 << cap;
    QTest::newRow("far above") << 5 * cap + 7 << cap;
}

void TestInfoStack::keepsTheNewest()
{
    QFETCH(int, added);
    QFETCH(int, kept);
    InfoStack stack;
    QSignalSpy addedSpy(&stack, &InfoStack::lineAdded);
    for (int i = 0; i < added; ++i)
        stack.AddToStack(QString::number(i));
    // An add that pushes out an old line still signals like the others.
    QCOMPARE(addedSpy.count(), added);
    QCOMPARE(stack.count(), qsizetype(kept));
    // Newest first, and what goes is the oldest.
    QCOMPARE(stack.entry(0), QString::number(added - 1));
    // Lines are numbered from 0, so with 101 added and 100 kept the oldest one left is "1", that
    // is 101 - 100.
    QCOMPARE(stack.entry(kept - 1), QString::number(added - kept));
    const QString text = stack.text();
    // The line break is part of the match, so that "10" cannot pass for the start of "100".
    QVERIFY(text.startsWith(QString::number(added - 1) + QLatin1String("\r\n")));
    QVERIFY(text.endsWith(QLatin1String("\r\n") + QString::number(added - kept) +
                          QLatin1String("\r\n")));
    QCOMPARE(text.count(QLatin1String("\r\n")), kept);

    stack.clear();
    QCOMPARE(stack.count(), 0);
    QCOMPARE(stack.text(), QString());
    stack.AddToStack(QStringLiteral("C"));
    QCOMPARE(stack.text(), QStringLiteral("C\r\n"));
}

void TestInfoStack::timeOfDayHasSeconds()
{
    // Whatever the locale, the time of day shows hours, minutes and seconds and no zone.
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German), QLocale(QLocale::Japanese)}) {
        // timeOfDayFormat() takes no argument, so the locale can reach it only as the default.
        QLocale::setDefault(locale);
        const QString format = timeOfDayFormat();
        QVERIFY2(format.contains(QLatin1Char('s')), qPrintable(format));
        QVERIFY2(format.contains(QLatin1Char('m')), qPrintable(format));
        // In Qt's time formats a "t" stands for the time zone.
        QVERIFY2(!format.contains(QLatin1Char('t')), qPrintable(format));
        // Hour 13 and minute 4 cannot produce "05", so finding it proves that the seconds are
        // shown.
        const QString text = QLocale().toString(QTime(13, 4, 5), format);
        QVERIFY2(text.contains(QLatin1String("05")), qPrintable(text));
    }
    QLocale::setDefault(QLocale::c());
}

QTEST_GUILESS_MAIN(TestInfoStack)
#include "tst_core_infostack.moc"
