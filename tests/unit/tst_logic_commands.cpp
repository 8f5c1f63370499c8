// The DALI command table: names, send-twice and answers of forward frames as the traffic view
// and the command line decode them; the address byte and the command number over their whole
// range.
#include "dali/address.h"
#include "dali/commands.h"
#include "dali/frames.h"

#include <QTest>

using namespace lumenor;
using namespace lumenor::dali;

// Lets framesFromRows_data use a DaliFrame as a test column. The macro specialises a Qt template
// in the global namespace, so it stands outside any namespace and names the type in full.
Q_DECLARE_METATYPE(lumenor::DaliFrame)

class TestCommands : public QObject
{
    Q_OBJECT
private slots:
    // The rows give raw bus bytes so that the decoding is checked without the encoder. A short
    // address sits in bits 1 to 6 and the lowest bit tells a command from an arc power: 0x0B is 5
    // * 2 + 1, a command to short 5, while 0x0A is an arc power for the same gear.
    void describeFrame_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("twice");
        QTest::addColumn<int>("answer");
        // The answers travel as int, so the enum needs no metatype of its own; describeFrame casts
        // the decoded answer the same way.
        const int none = int(Answer::None), yesNo = int(Answer::YesNo), byte = int(Answer::Byte);
        QTest::newRow("off") << 0x0B << 0 << "short 5: OFF" << false << none;
        QTest::newRow("arc power") << 0x0A << 200 << "short 5: arc power 200" << false << none;
        QTest::newRow("arc MASK") << 0xFE << 255 << "all: arc power 255 (MASK)" << false << none;
        // Groups and scenes are shown counting from 1, short addresses from 0. 0x81 carries group
        // 0 and data 16 is the first scene, so both read as 1.
        QTest::newRow("scene numbered from 1")
            << 0x81 << 16 << "group 1: GO TO SCENE 1" << false << none;
        // 0x9F is 0x80 + 15 * 2 + 1, group 15 on the bus and 16 in the text; data 31 is 16 + 15,
        // scene 16 in the text.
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
        // 38 lies among the numbers that are sent twice, but a reserved number is sent once.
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
        // The operand is written as each special command needs it: decimal here, hexadecimal for
        // INITIALISE and SEARCHADDRH, and left out for COMPARE.
        QTest::newRow("dtr") << 0xA3 << 40 << "DATA TRANSFER REGISTER 40" << false << none;
        QTest::newRow("initialise") << 0xA5 << 255 << "INITIALISE 0xFF" << true << none;
        QTest::newRow("randomise") << 0xA7 << 0 << "RANDOMISE 0" << true << none;
        QTest::newRow("compare") << 0xA9 << 0 << "COMPARE" << false << yesNo;
        QTest::newRow("search") << 0xB1 << 0x12 << "SEARCHADDRH 0x12" << false << none;
        QTest::newRow("query short") << 0xBB << 0 << "QUERY SHORT ADDRESS 0" << false << byte;
        // A first byte in the special range without a command of its own is shown as both raw
        // bytes in hex, whether it is even (A0) or odd (CB).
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
        // The qualifier is needed: inside the class the plain name finds this test slot, not the
        // function under test.
        QCOMPARE(dali::describeFrame(first, second), text);
        QCOMPARE(frameNeedsTwice(first, second), twice);
        QCOMPARE(int(frameAnswer(first, second)), answer);
    }

    // Every (device type, number) row: its frame encodes the number to the address's command
    // byte with the row's twice, answer and device type, and decodes back to the command's own
    // name after ENABLE DEVICE TYPE of that type. The configuration commands (and colour
    // control's 240-246, emergency's control and configuration commands) are sent twice.
    void everyCommandRoundTrip()
    {
        // The expected send-twice ranges are written out here instead of being taken from the
        // tables, so a wrong flag in a row shows up. A new device type with its own configuration
        // commands needs a case here; the default range ends at 129, below every extended command.
        const auto configuration = [](int deviceType, int n) {
            switch (deviceType) {
            case ColourControl:
                return n >= 240 && n <= 246;
            case Emergency:
                return n <= 240 || n == 254;
            default:
                return n >= 32 && n <= 129;
            }
        };
        int rows = 0;
        for (const CommandTable &table : CommandTables) {
            for (const CommandRow &row : table.rows) {
                ++rows;
                // The device type is held both in the table and in each row, and the two must
                // agree.
                QCOMPARE(row.deviceType, table.deviceType);
                // One row may span several numbers, as the scene and group commands do, so each
                // number is tried and not just the first.
                for (int n = row.first; n <= row.last; ++n) {
                    const CommandId id{table.deviceType, n};
                    const QString where =
                        QStringLiteral("type %1 command %2").arg(id.deviceType).arg(n);
                    // This compares pointers: the lookup must return the very row in the table.
                    // Both loops therefore have to iterate by reference, as a copied row would
                    // have another address.
                    QCOMPARE(commandRow(id), &row);
                    const DaliFrame frame = command(ShortAddress{1}, id);
                    // Short address 1 as a command byte: 1 * 2 + 1 = 3.
                    QCOMPARE(frame.address, 0x03);
                    QCOMPARE(frame.data, n);
                    QCOMPARE(frame.deviceType, table.deviceType);
                    QCOMPARE(frame.twice, row.twice);
                    QCOMPARE(frame.answered, row.answer != Answer::None);
                    // Checked in both directions: a configuration command missing the flag fails,
                    // and so does any other command that has it. RESERVED rows inside the ranges
                    // must not have it.
                    QVERIFY2(row.twice ==
                                 (configuration(table.deviceType, n) && row.name != "RESERVED"),
                             qPrintable(where));
                    const QString name = commandName(id);
                    QVERIFY2(!name.isEmpty() && !name.startsWith(QLatin1String("command")),
                             qPrintable(where));
                    // The device type has to be passed along, because the two bytes alone do not
                    // settle the name: 226 is ACTIVATE for type 8 and RE-LIGHT/RESET INHIBIT for
                    // type 1.
                    QCOMPARE(dali::describeFrame(frame.address, frame.data, frame.deviceType),
                             QStringLiteral("short 1: ") + name);
                    QCOMPARE(frameNeedsTwice(frame.address, frame.data, frame.deviceType),
                             row.twice);
                    QCOMPARE(frameAnswer(frame.address, frame.data, frame.deviceType), row.answer);
                }
            }
        }
        // With empty tables the loops would check nothing and still pass; this bound on the rows
        // visited prevents that.
        QVERIFY(rows > 100);
    }

    // The numbers 224-255 by device type: each type's own name after its ENABLE DEVICE TYPE,
    // the shared range's after none or one without a table; a command of the shared table
    // sent for a device type is enabled too.
    void namesByDeviceType_data()
    {
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("twice");
        // This row and the next share number 226; only the device type decides the name and
        // whether the frame is sent twice.
        QTest::newRow("activate") << 8 << 226 << "short 5: ACTIVATE" << false;
        QTest::newRow("re-light") << 1 << 226 << "short 5: RE-LIGHT/RESET INHIBIT" << true;
        QTest::newRow("function test") << 1 << 227 << "short 5: START FUNCTION TEST" << true;
        QTest::newRow("failure status") << 1 << 252 << "short 5: QUERY FAILURE STATUS" << false;
        QTest::newRow("no enable")
            << int(NoDeviceType) << 226 << "short 5: APPLICATION EXTENDED COMMAND 226" << false;
        QTest::newRow("type without table")
            << 6 << 240 << "short 5: APPLICATION EXTENDED COMMAND 240" << false;
        // 32 is below the extended range, so its name and send-twice flag come from the shared
        // table, yet the frame keeps device type 1.
        QTest::newRow("shared command") << 1 << 32 << "short 5: RESET" << true;
        QTest::newRow("next device type")
            << int(NoDeviceType) << 167 << "short 5: QUERY NEXT DEVICE TYPE" << false;
    }
    void namesByDeviceType()
    {
        QFETCH(int, deviceType);
        QFETCH(int, number);
        QFETCH(QString, text);
        QFETCH(bool, twice);
        const DaliFrame frame = command(ShortAddress{5}, CommandId{deviceType, number});
        QCOMPARE(frame.deviceType, deviceType);
        QCOMPARE(frame.twice, twice);
        QCOMPARE(dali::describeFrame(frame.address, frame.data, deviceType), text);
    }

    // A frame made from a row goes as the bridge command and with the retry rule the callers
    // rely on: twice for configuration, asked for a query, a yes/no "no answer" taken as it is.
    void framesFromRows_data()
    {
        QTest::addColumn<DaliFrame>("frame");
        QTest::addColumn<QByteArray>("bytes"); // bridge command, address byte, data byte
        QTest::addColumn<int>("retries");
        // On rows whose frame is not answered, the retries column is only a filler: framesFromRows
        // compares it for answered frames alone.
        const int whileNegative = int(QueryRetries::WhileNegative);
        const int onInvalid = int(QueryRetries::OnInvalid), never = int(QueryRetries::Never);
        const auto bytes = [](int b, int a, int d) {
            return QByteArray{} + char(b) + char(a) + char(d);
        };
        const ShortAddress five{5};
        // The first expected byte shows how the bridge is to send the frame: 16 once with no reply
        // read, 17 twice, 18 as a query.
        QTest::newRow("off") << command(five, Off) << bytes(16, 0x0B, 0) << whileNegative;
        // The constructors count from 0, unlike the texts above: group 15 gives 0x9F, and two past
        // the first scene gives 16 + 2 = 18.
        QTest::newRow("scene to a group")
            << command(GroupAddress{15}, GoToScene0 + 2) << bytes(16, 0x9F, 18) << whileNegative;
        QTest::newRow("arc power")
            << arcPower(Broadcast{}, 254) << bytes(16, 0xFE, 254) << whileNegative;
        QTest::newRow("configuration twice")
            << command(Broadcast{}, Reset) << bytes(17, 0xFF, 32) << whileNegative;
        QTest::newRow("add to group twice")
            << command(five, AddToGroup0 + 15) << bytes(17, 0x0B, 111) << whileNegative;
        QTest::newRow("byte query")
            << command(five, QueryActualLevel) << bytes(18, 0x0B, 160) << whileNegative;
        QTest::newRow("yes/no query")
            << command(five, QueryControlGear) << bytes(18, 0x0B, 145) << onInvalid;
        // unread() drops the reply, so a query goes out as 16 instead of 18.
        QTest::newRow("query sent unread")
            << command(five, QueryStatus).unread() << bytes(16, 0x0B, 144) << whileNegative;
        QTest::newRow("dtr") << special(DataTransferRegister, 7) << bytes(16, 0xA3, 7)
                             << whileNegative;
        QTest::newRow("initialise twice")
            << special(Initialise, 255) << bytes(17, 0xA5, 255) << whileNegative;
        QTest::newRow("terminate") << special(Terminate) << bytes(16, 0xA1, 0) << whileNegative;
        QTest::newRow("compare once") << special(Compare) << bytes(18, 0xA9, 0) << never;
        QTest::newRow("verify once")
            << special(VerifyShortAddress, 0x0B) << bytes(18, 0xB9, 0x0B) << never;
        // Its answer is a byte, yet it follows the yes/no query's retry rule and not that of the
        // other byte query above.
        QTest::newRow("query short address")
            << special(QueryShortAddress) << bytes(18, 0xBB, 0) << onInvalid;
        // 0xA0 has no row in the table; special() still passes both bytes on, as a plain frame
        // sent once.
        QTest::newRow("reserved special")
            << special(0xA0, 1) << bytes(16, 0xA0, 1) << whileNegative;
    }
    void framesFromRows()
    {
        QFETCH(DaliFrame, frame);
        QFETCH(QByteArray, bytes);
        QFETCH(int, retries);
        QCOMPARE(bridgeCommandFor(frame), quint8(bytes[0]));
        QCOMPARE(frame.address, quint8(bytes[1]));
        QCOMPARE(frame.data, quint8(bytes[2]));
        if (frame.answered)
            QCOMPARE(int(frame.retries), retries);
    }

    // Every first byte is an address that encodes back to it, or a special command's byte;
    // every address has its own byte.
    void addressByteRoundTrip()
    {
        QSet<int> seen;
        for (int byte = 0; byte < 256; ++byte) {
            const std::optional<Address::Decoded> d = Address::decode(byte);
            const bool special = byte >= 0xA0 && byte <= 0xFD;
            QCOMPARE(!d, special);
            if (!d)
                continue;
            const Address &a = d->address;
            QCOMPARE(d->command ? a.commandByte() : a.arcPowerByte(), byte);
            QCOMPARE(d->command, (byte & 1) == 1);
            const Address::Kind kind = byte < 0x80   ? Address::Kind::Short
                                       : byte < 0xA0 ? Address::Kind::Group
                                                     : Address::Kind::Broadcast;
            QCOMPARE(a.kind(), kind);
            // Kind times 100 plus number is a unique key because numbers stay below 100. The arc
            // power byte and the command byte of one address give the same key, so the set counts
            // addresses, not bytes.
            seen.insert(int(a.kind()) * 100 + a.number());
            // A short address as data: exactly the bytes 0AAAAAA1.
            QCOMPARE(shortAddressInData(byte), kind == Address::Kind::Short && d->command
                                                   ? std::optional<int>(byte >> 1)
                                                   : std::nullopt);
        }
        // 64 short addresses, 16 groups and broadcast make 81; fewer would mean that two addresses
        // were decoded as one.
        QCOMPARE(seen.size(), ShortAddresses + Groups + 1);
        // Fixed values at the upper ends, since a round trip alone would also pass if encoding and
        // decoding shared the same mistake.
        QCOMPARE(Address(ShortAddress{63}).commandByte(), 0x7F);
        QCOMPARE(Address(GroupAddress{15}).arcPowerByte(), 0x9E);
        QCOMPARE(Address(Broadcast{}).commandByte(), 0xFF);
        QVERIFY(!Address::decode(256) && !Address::decode(-1));
        // 255 is odd like a short address in data, but its top bit is set, so it holds none.
        QVERIFY(!shortAddressInData(255) && !shortAddressInData(-1));
    }

    // Every command number of a table in exactly one of its rows; every special row on its
    // own odd first byte.
    void everyNumberInOneRow()
    {
        for (const CommandTable &table : CommandTables) {
            // The shared table must cover all 256 numbers, a device type's table only the extended
            // ones; below those it must have no row at all.
            const int first = table.deviceType == NoDeviceType ? 0 : FirstExtendedCommand;
            for (int n = 0; n < 256; ++n) {
                int rows = 0;
                for (const CommandRow &c : table.rows)
                    rows += n >= c.first && n <= c.last;
                // A count of 0 would be a gap and 2 an overlap, where the row found would depend
                // on the search order.
                QCOMPARE(rows, n >= first ? 1 : 0);
            }
        }
        QSet<int> bytes;
        for (const CommandRow &c : SpecialCommands) {
            QCOMPARE(c.first, c.last);
            QVERIFY(c.first & 1);
            // A special byte that also decoded as an address would make the first byte of a frame
            // ambiguous.
            QVERIFY(!Address::decode(c.first));
            QVERIFY(!bytes.contains(c.first));
            bytes.insert(c.first);
            QCOMPARE(specialCommand(c.first), &c);
        }
    }
};

// Runs without an application object, which these table lookups do not need; a test that uses an
// event loop or timers would need another main macro.
QTEST_APPLESS_MAIN(TestCommands)
#include "tst_logic_commands.moc"
