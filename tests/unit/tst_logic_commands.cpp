// The DALI command table: names, send-twice and answers of forward frames as the traffic view
// and the command line decode them.
#include "dali/commands.h"

#include <QTest>

using namespace lumenor;
using namespace lumenor::dali;

class TestCommands : public QObject
{
    Q_OBJECT
private slots:
    void describeFrame_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("twice");
        QTest::addColumn<int>("answer");
        const int none = int(Answer::None), yesNo = int(Answer::YesNo), byte = int(Answer::Byte);
        QTest::newRow("off") << 0x0B << 0 << "short 5: OFF" << false << none;
        QTest::newRow("arc power") << 0x0A << 200 << "short 5: arc power 200" << false << none;
        QTest::newRow("arc MASK") << 0xFE << 255 << "all: arc power 255 (MASK)" << false << none;
        QTest::newRow("scene numbered from 1")
            << 0x81 << 16 << "group 1: GO TO SCENE 1" << false << none;
        QTest::newRow("last group, last scene")
            << 0x9F << 31 << "group 16: GO TO SCENE 16" << false << none;
        QTest::newRow("broadcast") << 0xFF << 5 << "all: RECALL MAX LEVEL" << false << none;
        QTest::newRow("configuration")
            << 0x7F << 46 << "short 63: STORE DTR AS FADE TIME" << true << none;
        QTest::newRow("add to group") << 0x01 << 111 << "short 0: ADD TO GROUP 16" << true << none;
        QTest::newRow("DALI-2 configuration")
            << 0x0B << 34 << "short 5: SAVE PERSISTENT VARIABLES" << true << none;
        QTest::newRow("identify device") << 0xFF << 37 << "all: IDENTIFY DEVICE" << true << none;
        QTest::newRow("extended fade time")
            << 0x81 << 48 << "group 1: SET EXTENDED FADE TIME" << true << none;
        QTest::newRow("reserved beside them")
            << 0x0B << 38 << "short 5: RESERVED 38" << false << none;
        QTest::newRow("query byte")
            << 0x0B << 160 << "short 5: QUERY ACTUAL LEVEL" << false << byte;
        QTest::newRow("query yes/no")
            << 0x0B << 145 << "short 5: QUERY CONTROL GEAR" << false << yesNo;
        QTest::newRow("scene level")
            << 0x0B << 191 << "short 5: QUERY SCENE LEVEL 16" << false << byte;
        QTest::newRow("groups") << 0x0B << 193 << "short 5: QUERY GROUPS 9-16" << false << byte;
        QTest::newRow("reserved") << 0x0B << 12 << "short 5: RESERVED 12" << false << none;
        QTest::newRow("dtr") << 0xA3 << 40 << "DATA TRANSFER REGISTER 40" << false << none;
        QTest::newRow("initialise") << 0xA5 << 255 << "INITIALISE 0xFF" << true << none;
        QTest::newRow("randomise") << 0xA7 << 0 << "RANDOMISE 0" << true << none;
        QTest::newRow("compare") << 0xA9 << 0 << "COMPARE" << false << yesNo;
        QTest::newRow("search") << 0xB1 << 0x12 << "SEARCHADDRH 0x12" << false << none;
        QTest::newRow("query short") << 0xBB << 0 << "QUERY SHORT ADDRESS 0" << false << byte;
        QTest::newRow("reserved special") << 0xA0 << 0 << "reserved A0 00" << false << none;
        QTest::newRow("reserved odd special") << 0xCB << 1 << "reserved CB 01" << false << none;
    }
    void describeFrame()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(QString, text);
        QFETCH(bool, twice);
        QFETCH(int, answer);
        QCOMPARE(dali::describeFrame(first, second), text);
        QCOMPARE(frameNeedsTwice(first, second), twice);
        QCOMPARE(int(frameAnswer(first, second)), answer);
    }

    // Every number has a name, and the ones the notes mark as configuration are sent twice.
    void everyNumberNamed()
    {
        for (int n = 0; n < 256; ++n) {
            QVERIFY(addressedCommand(n) != nullptr);
            QVERIFY(!commandName(n).isEmpty());
            const bool configuration =
                n >= 32 && n <= 129 && addressedCommand(n)->name != "RESERVED";
            QCOMPARE(addressedCommand(n)->twice, configuration);
        }
    }
};

QTEST_APPLESS_MAIN(TestCommands)
#include "tst_logic_commands.moc"
