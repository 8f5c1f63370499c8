// Target addressing: the check, the three address bytes and the two check boxes.

#include "tst_logic_fixture.h"

#include <QtTest>

using namespace lumenor;
using namespace lumenor::testing;

// Checks how the target chosen in the panel becomes address bytes, and how the group and broadcast
// check boxes alter the panel. Each test builds its own Rig, sets the fake panel's state, calls
// the logic through rig.cp, then compares return values, panel state and log lines, so no state
// passes between tests. The byte tests set the boxes directly; the click tests set a box first and
// then call its handler, since setting the field alone triggers nothing.
class TestAddressing : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs each slot with the one of the same name plus _data and runs it once per row,
    // so both must be renamed together.
    void addressBytes_data();
    void addressBytes();
    void addressCheck_data();
    void addressCheck();
    void groupOnOffRestoresTexts();
    void typedTextComesBackAfterGroupMode();
    void broadcastOverGroup();
};

void TestAddressing::addressBytes_data()
{
    QTest::addColumn<bool>("broadcast");
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("arcPower");
    QTest::addColumn<int>("poll");

    QTest::newRow("short 0") << false << false << "0" << 0x01 << 0x00 << 0x01;
    QTest::newRow("short 63") << false << false << "63" << 0x7F << 0x7E << 0x7F;
    QTest::newRow("short 10") << false << false << "10" << 0x15 << 0x14 << 0x15;
    // Group N is coded as 0x80 + 2 * ((N - 1) & 15), plus 1 for commands. For 0, -1 & 15 is 15,
    // giving 0x9F.
    QTest::newRow("group 0 is DALI group 15") << false << true << "0" << 0x9F << 0x9E << 0x01;
    QTest::newRow("group 1") << false << true << "1" << 0x81 << 0x80 << 0x03;
    QTest::newRow("group 16") << false << true << "16" << 0x9F << 0x9E << 0x21;
    QTest::newRow("group 17 wraps") << false << true << "17" << 0x81 << 0x80 << 0x23;
    // Group mode accepts the same 0 to 63 as short addresses: 62 & 15 is 14, so the command byte
    // is 0x80 + 28 + 1 = 0x9D. The poll byte ignores both boxes and stays 2 * 63 + 1 = 0x7F.
    QTest::newRow("group 63") << false << true << "63" << 0x9D << 0x9C << 0x7F;
    QTest::newRow("broadcast 12") << true << false << "12" << 0xFF << 0xFE << 0x19;
    // Broadcast wins when both boxes are set.
    QTest::newRow("broadcast over group 12") << true << true << "12" << 0xFF << 0xFE << 0x19;
}

void TestAddressing::addressBytes()
{
    QFETCH(bool, broadcast);
    QFETCH(bool, group);
    QFETCH(QString, field);
    QFETCH(int, command);
    QFETCH(int, arcPower);
    QFETCH(int, poll);

    Rig rig;
    rig.panel.broadcast = broadcast;
    rig.panel.group = group;
    rig.panel.address = field;
    QCOMPARE(rig.cp.AddressCheck(), quint8(1));
    QCOMPARE(rig.cp.CommandAddressByte(), command);
    QCOMPARE(rig.cp.ArcPowerAddressByte(), arcPower);
    QCOMPARE(rig.cp.PollAddressByte(), poll);
    QVERIFY(rig.log.lines.isEmpty());
}

void TestAddressing::addressCheck_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("number"); // -1: the check fails

    QTest::newRow("63") << "63" << 63;
    QTest::newRow("64") << "64" << -1;
    QTest::newRow("255") << "255" << -1;
    // Narrowed to a byte before the range test, 256 would turn into 0 and pass.
    QTest::newRow("256") << "256" << -1;
    QTest::newRow("-1") << "-1" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("letters") << "abc" << -1;
    QTest::newRow("blanks around 7") << " 7 " << 7;
    // The separator comes from the default locale, so the fraction rows parse on any machine.
    const QString sep = QLocale().decimalPoint();
    QTest::newRow("5.5 to even") << "5" + sep + "5" << 6;
    QTest::newRow("4.5 to even") << "4" + sep + "5" << 4;
    // Rounding comes before the range test, so 63.5 is refused although it is below 64.
    QTest::newRow("63.5 becomes 64") << "63" + sep + "5" << -1;
}

void TestAddressing::addressCheck()
{
    QFETCH(QString, field);
    QFETCH(int, number);

    Rig rig;
    rig.panel.address = field;
    QCOMPARE(rig.cp.AddressCheck(), quint8(number >= 0 ? 1 : 0));
    // The byte comes from the number that passed: short address N gives 2N + 1.
    QCOMPARE(rig.cp.CommandAddressByte(), number >= 0 ? 2 * number + 1 : -1);
    // The check never changes or logs anything.
    QCOMPARE(rig.panel.address, field);
    QVERIFY(rig.log.lines.isEmpty());
}

void TestAddressing::groupOnOffRestoresTexts()
{
    Rig rig;
    rig.panel.address = QStringLiteral("5");

    rig.panel.group = true;
    rig.cp.groupClicked();
    // Nothing was typed for group mode yet, so the field starts at "1".
    QCOMPARE(rig.panel.address, QStringLiteral("1"));
    QCOMPARE(rig.panel.addressLabel, QStringLiteral("Group"));
    QCOMPARE(rig.panel.addressToolTip, QStringLiteral("Group range is 1 - 16..."));
    QCOMPARE(rig.cp.SavedAddressText, QStringLiteral("5"));
    QCOMPARE(rig.cp.CommandAddressByte(), 0x81);

    rig.panel.group = false;
    rig.cp.groupClicked();
    QCOMPARE(rig.panel.address, QStringLiteral("5"));
    QCOMPARE(rig.panel.addressLabel, QStringLiteral("Address"));
    QCOMPARE(rig.panel.addressToolTip, QStringLiteral("Address range is 0 - 63..."));
    QCOMPARE(rig.cp.SavedGroupText, QStringLiteral("1"));

    QCOMPARE(rig.log.lines, (QStringList{rig.stamped(" Group selection enabled ..."),
                                         rig.stamped(" Group selection disabled ...")}));
}

void TestAddressing::typedTextComesBackAfterGroupMode()
{
    Rig rig;
    rig.panel.address = QStringLiteral("9");
    rig.panel.group = true;
    rig.cp.groupClicked();
    // What the operator types in group mode is kept for group mode, valid or not.
    rig.panel.address = QStringLiteral("x3");
    rig.panel.group = false;
    rig.cp.groupClicked();
    QCOMPARE(rig.panel.address, QStringLiteral("9"));

    // The second entry must bring back the kept text, not the initial "1".
    rig.panel.group = true;
    rig.cp.groupClicked();
    QCOMPARE(rig.panel.address, QStringLiteral("x3"));
}

void TestAddressing::broadcastOverGroup()
{
    Rig rig;
    rig.panel.group = true;
    rig.cp.groupClicked(); // field now "1"

    rig.panel.broadcast = true;
    rig.cp.broadcastClicked();
    // Broadcast only disables the group box and the field; their contents stay, which lets group 1
    // return as 0x81 once broadcast is off.
    QVERIFY(rig.panel.group);
    QVERIFY(!rig.panel.groupBoxEnabled);
    QVERIFY(!rig.panel.addressFieldEnabled);
    QCOMPARE(rig.panel.address, QStringLiteral("1"));
    QCOMPARE(rig.panel.addressLabel, QStringLiteral("Group"));
    QCOMPARE(rig.cp.CommandAddressByte(), 0xFF);
    QCOMPARE(rig.cp.ArcPowerAddressByte(), 0xFE);

    rig.panel.broadcast = false;
    rig.cp.broadcastClicked();
    QVERIFY(rig.panel.groupBoxEnabled);
    QVERIFY(rig.panel.addressFieldEnabled);
    QCOMPARE(rig.cp.CommandAddressByte(), 0x81);
    QCOMPARE(rig.cp.ArcPowerAddressByte(), 0x80);

    QCOMPARE(rig.log.lines, (QStringList{rig.stamped(" Group selection enabled ..."),
                                         rig.stamped(" Broadcast enabled ..."),
                                         rig.stamped(" Broadcast disabled ...")}));
}

// The Q_OBJECT class lives in this .cpp, so the moc output must be included after it.
QTEST_MAIN(TestAddressing)
#include "tst_logic_addressing.moc"
