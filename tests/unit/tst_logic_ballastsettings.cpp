// The ballast settings download and upload on fakes: which query fills which field, the
// frames the upload sends for what the fields hold, and what neither may do with a ballast
// that did not answer or a field that does not hold a byte.

#include "tst_logic_fixture.h"

#include <QtTest>

using namespace lumenor;
using namespace lumenor::testing;

namespace {

constexpr int BS = int(ConfigWindow::BallastSettings);
constexpr int SC = int(ConfigWindow::Scenes);

QString field(int window, int number, const QString &text)
{
    return QStringLiteral("%1:T_text%2=%3").arg(window).arg(number).arg(text);
}
QString box(int index, Membership m)
{
    return QStringLiteral("2:Chk_Groups%1=%2").arg(index).arg(int(m));
}

// A ballast with a distinct answer to every query of the download.
std::map<int, int> configuredBallast()
{
    std::map<int, int> answers{{160, 100}, {163, 254}, {164, 200}, {162, 10}, {161, 250}, {165, 71},
                               {151, 1},   {192, 5},   {193, 128}, {153, 6},  {154, 85}};
    for (int k = 0; k < 16; ++k)
        answers[176 + k] = k == 15 ? 255 : 50 + k;
    return answers;
}

void answerWith(Rig &rig, const std::map<int, int> &answers)
{
    for (const auto &[command, value] : answers)
        rig.queryAnswers[command] = queryAnswer(value);
}

// The upload's frames with a filled set of fields, written out.
void fillFields(FakeBallastFields &panel)
{
    const std::pair<int, const char *> settings[] = {{2, "254"}, {3, "200"}, {4, "10"},
                                                     {5, "250"}, {6, "7"},   {7, "4"}};
    for (const auto &[number, text] : settings)
        panel.configFields[{ConfigWindow::BallastSettings, number}] = QString::fromLatin1(text);
    for (int k = 0; k < 16; ++k)
        panel.configFields[{ConfigWindow::Scenes, 10 + k}] = QString::number(100 + k);
    panel.groups.fill(Membership::Out);
    panel.groups[0] = Membership::In;
    panel.groups[2] = Membership::In;
}

Frames filledFrames(int address)
{
    Frames f;
    const std::pair<int, int> settings[] = {{254, 45}, {200, 44}, {10, 43},
                                            {250, 42}, {7, 47},   {4, 46}};
    for (const auto &[value, store] : settings)
        f << frame(16, 163, value) << frame(17, address, store);
    for (int k = 0; k < 16; ++k)
        f << frame(16, 163, 100 + k) << frame(17, address, 64 + k);
    for (int command :
         {96, 113, 98, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127})
        f << frame(17, address, command);
    return f;
}

// What the three windows show while nothing runs, and during a download or an upload.
QStringList busyWrites(int warning, bool busy)
{
    QStringList out;
    for (int w = 0; w < 3; ++w)
        out << QStringLiteral("%1:buttons=%2").arg(w).arg(int(!busy))
            << QStringLiteral("%1:warning%2=%3").arg(w).arg(warning).arg(int(busy));
    return out;
}

} // namespace

class TestBallastSettings : public QObject
{
    Q_OBJECT

private slots:
    void description();
    void downloadFillsFields_data();
    void downloadFillsFields();
    void downloadShowsCodesAndUnknownGroups_data();
    void downloadShowsCodesAndUnknownGroups();
    void downloadFromASilentBridgeStops_data();
    void downloadFromASilentBridgeStops();
    void downloadTargets_data();
    void downloadTargets();
    void downloadOverwritesEditedFields();
    void badAddressLeavesEverything_data();
    void badAddressLeavesEverything();

    void uploadFilledFields();
    void uploadConvertsFieldText_data();
    void uploadConvertsFieldText();
    void uploadSkipsWhatItCannotSend_data();
    void uploadSkipsWhatItCannotSend();
    void uploadBroadcast();
    void uploadReadsEachFieldWhenItsTurnComes();
    void uploadShowsItselfAndRestores();
    void shutDownStopsTransfers();
};

void TestBallastSettings::description()
{
    // The download asks the 27 queries in this order; the upload has 6 + 16 store steps and
    // 16 group steps.
    QList<int> commands;
    for (const SettingsQuery &q : SettingsQueries)
        commands << q.command.number;
    QList<int> expected{160, 163, 164, 162, 161, 165, 151};
    for (int k = 0; k < 16; ++k)
        expected << 176 + k;
    expected << 192 << 193 << 153 << 154;
    QCOMPARE(commands, expected);
    QCOMPARE(int(UploadSteps.size()), 38);
    // Every setting has its own field, numbered without 8.
    QSet<int> fields;
    for (int s = 0; s < SettingCount; ++s)
        fields.insert(settingField(Setting(s)));
    QCOMPARE(fields.size(), SettingCount);
    QVERIFY(!fields.contains(8) && !fields.contains(0));
    QCOMPARE(settingCaption(Setting::MinLevel), QStringLiteral("Min Level"));
    QCOMPARE(settingCaption(sceneSetting(2)), QStringLiteral("Scene 3"));
    QCOMPARE(groupCaption(4), QStringLiteral("Group 5"));
}

void TestBallastSettings::downloadFillsFields_data()
{
    QTest::addColumn<int>("index");   // position of the query in the series
    QTest::addColumn<int>("command"); // the DALI query
    QTest::addColumn<QStringList>("writes");

    const auto row = [](int index, int command, const QStringList &writes) {
        QTest::addRow("%d: query %d", index + 1, command) << index << command << writes;
    };
    row(0, 160, {field(BS, 1, "100")});
    row(1, 163, {field(BS, 2, "254")});
    row(2, 164, {field(BS, 3, "200")});
    row(3, 162, {field(BS, 4, "10")});
    row(4, 161, {field(BS, 5, "250")});
    // 71 = 0x47: fade rate 7 in the low nibble, fade time 4 in the high one.
    row(5, 165, {field(BS, 6, "7"), field(BS, 7, "4")});
    row(6, 151, {field(BS, 9, "1")});
    for (int k = 0; k < 16; ++k) {
        const QString level = QString::number(k == 15 ? 255 : 50 + k);
        row(7 + k, 176 + k, {field(BS, 10 + k, level), field(SC, 10 + k, level)});
    }
    // Groups 1 and 3: bits 0 and 2 of 5.
    QStringList low{field(BS, 26, "5")};
    for (int i = 0; i < 8; ++i)
        low << box(i, i == 0 || i == 2 ? Membership::In : Membership::Out);
    row(23, 192, low);
    QStringList high{field(BS, 27, "128")};
    for (int i = 0; i < 8; ++i)
        high << box(8 + i, i == 7 ? Membership::In : Membership::Out);
    row(24, 193, high);
    row(25, 153, {field(BS, 28, "6")});
    row(26, 154, {field(BS, 29, "85")});
}

void TestBallastSettings::downloadFillsFields()
{
    QFETCH(int, index);
    QFETCH(int, command);
    QFETCH(QStringList, writes);

    Rig rig;
    rig.panel.address = QStringLiteral("5");
    answerWith(rig, configuredBallast());
    // How far the windows were written when each query went out: a query's fields are
    // written before the next query is sent.
    QList<qsizetype> writtenAtQuery;
    const auto script = rig.port.respond;
    rig.port.respond = [&](const QByteArray &f) {
        if (quint8(f[0]) == 18)
            writtenAtQuery << rig.panel.configWrites.size();
        return script(f);
    };

    // The line is logged before the first query.
    const QString line = rig.stamped("  Reading in ballast settings ...");

    rig.cp.DownLoadAll();

    QCOMPARE(rig.port.frames.size(), 27);
    QCOMPARE(rig.port.frames[index], frame(18, 0x0B, command));
    writtenAtQuery << rig.panel.configWrites.size() - 6; // the six restoring writes
    const qsizetype from = writtenAtQuery[index];
    QCOMPARE(rig.panel.configWrites.mid(from, writtenAtQuery[index + 1] - from), writes);
    QCOMPARE(rig.log.lines, QStringList{line});
    QCOMPARE(rig.timer.history, (QList<bool>{false, true}));
}

void TestBallastSettings::downloadShowsCodesAndUnknownGroups_data()
{
    QTest::addColumn<QString>("bridge");
    QTest::addColumn<QString>("code");

    QTest::newRow("no answer") << "silent ballast"
                               << "-1";
    QTest::newRow("invalid reply") << "bad marker"
                                   << "-3";
    QTest::newRow("port failure") << "no port"
                                  << "-4";
}

void TestBallastSettings::downloadShowsCodesAndUnknownGroups()
{
    QFETCH(QString, bridge);
    QFETCH(QString, code);

    Rig rig;
    if (bridge == QLatin1String("silent ballast")) {
        rig.port.respond = [](const QByteArray &) { return queryNoAnswer(); };
    } else if (bridge == QLatin1String("bad marker")) {
        rig.port.respond = [](const QByteArray &) {
            return QList<Delivery>{Delivery{5, QByteArray(1, char(7))}};
        };
    } else {
        rig.port.deviceMissing = true;
    }
    // Boxes checked from an earlier download must not pass for an answer either.
    rig.panel.groups.fill(Membership::In);

    rig.cp.DownLoadAll();

    // Every text field shows the code, the fade fields too, and no box is made up from it.
    for (int number = 1; number <= 29; ++number) {
        if (number == 8)
            continue;
        QCOMPARE(rig.panel.configFieldText(ConfigWindow::BallastSettings, number), code);
    }
    for (int number = 10; number <= 25; ++number)
        QCOMPARE(rig.panel.configFieldText(ConfigWindow::Scenes, number), code);
    for (int i = 0; i < 16; ++i)
        QCOMPARE(rig.panel.groups[std::size_t(i)], Membership::Unknown);
    if (code == QLatin1String("-4"))
        QCOMPARE(rig.log.lines.count(QStringLiteral("No devices found on I/O ...")), 27);
    QCOMPARE(rig.panel.configWrites.mid(rig.panel.configWrites.size() - 6), busyWrites(0, false));
}

void TestBallastSettings::downloadFromASilentBridgeStops_data()
{
    QTest::addColumn<QString>("bridge");
    QTest::addColumn<int>("answered"); // queries the ballast answered before it went wrong
    QTest::addColumn<Frames>("tail");  // the frames after those
    QTest::addColumn<QString>("code"); // what the fields not answered show
    QTest::addColumn<bool>("stopped");

    const Frames fiveQueries(5, frame(18, 0x01, 160));
    const Frames silentEnd = Frames(5, frame(18, 0x01, 176)) << frame(1, 0, 0);
    QTest::newRow("silent from the start")
        << "silent" << 0 << (fiveQueries + Frames{frame(1, 0, 0)}) << "-3" << true;
    // The scenes are reached when the adapter's line goes dead.
    QTest::newRow("falls silent after 7 queries") << "silent" << 7 << silentEnd << "-3" << true;
    // The bridge answers for itself: no marker from the ballast is a garbled answer, the
    // download goes on, each query's status asked once.
    QTest::newRow("garbled, the bridge answers")
        << "garbled" << 25 << (Frames(5, frame(18, 0x01, 154)) << frame(1, 0, 0)) << "-3" << false;
    // A ballast that is merely absent answers "no answer": no status request, no stop.
    QTest::newRow("absent ballast")
        << "absent" << 26 << Frames(5, frame(18, 0x01, 154)) << "-1" << false;
}

void TestBallastSettings::downloadFromASilentBridgeStops()
{
    QFETCH(QString, bridge);
    QFETCH(int, answered);
    QFETCH(Frames, tail);
    QFETCH(QString, code);
    QFETCH(bool, stopped);

    Rig rig;
    const std::map<int, int> answers = configuredBallast();
    int queries = 0;
    rig.port.respond = [&](const QByteArray &f) -> QList<Delivery> {
        const bool query = quint8(f[0]) == 18;
        if (query && ++queries <= answered)
            return queryAnswer(answers.at(quint8(f[2])));
        if (bridge == QLatin1String("silent"))
            return {};
        if (!query)
            return statusAnswer(0);
        if (bridge == QLatin1String("garbled"))
            return {Delivery{5, QByteArray(1, char(7))}};
        return queryNoAnswer();
    };
    const qint64 start = rig.clock.ms();

    rig.cp.DownLoadAll();

    const qsizetype asked = rig.port.frames.size();
    QCOMPARE(rig.port.frames.mid(asked - tail.size()), tail);
    // Fields filled in query order: every one from the first unanswered on shows the code.
    for (int q = 0; q < int(SettingsQueries.size()); ++q) {
        const SettingsQuery &query = SettingsQueries[std::size_t(q)];
        const QString text =
            rig.panel.configFieldText(ConfigWindow::BallastSettings, settingField(query.setting));
        QCOMPARE(text, q < answered ? QString::number(query.split == Split::FadeNibbles
                                                          ? answers.at(query.command.number) & 0x0F
                                                          : answers.at(query.command.number))
                                    : code);
    }
    for (int i = 0; i < 16; ++i)
        QCOMPARE(rig.panel.groups[std::size_t(i)] == Membership::Unknown, answered < 24 + i / 8);
    QStringList lines{QStringLiteral("  Reading in ballast settings ...")};
    if (stopped)
        lines << QStringLiteral("  Download stopped: the bridge did not answer");
    for (QString &line : rig.log.lines)
        line = line.mid(8); // the time of day
    QCOMPARE(rig.log.lines, lines);
    // The buttons come back, the warning goes.
    QCOMPARE(rig.panel.configWrites.mid(rig.panel.configWrites.size() - 6), busyWrites(0, false));
    // A silent bridge costs one query's attempts and its status, not the whole series.
    if (stopped)
        QVERIFY2(rig.clock.ms() - start < 30'000,
                 qPrintable(QString::number(rig.clock.ms() - start)));
}

void TestBallastSettings::downloadTargets_data()
{
    QTest::addColumn<bool>("broadcast");
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("addressByte");

    QTest::newRow("broadcast") << true << false << "7" << 0xFF;
    QTest::newRow("group 3") << false << true << "3" << 0x85;
    QTest::newRow("short 63") << false << false << "63" << 0x7F;
}

void TestBallastSettings::downloadTargets()
{
    QFETCH(bool, broadcast);
    QFETCH(bool, group);
    QFETCH(QString, address);
    QFETCH(int, addressByte);

    Rig rig;
    rig.panel.broadcast = broadcast;
    rig.panel.group = group;
    rig.panel.address = address;
    answerWith(rig, configuredBallast());
    rig.cp.DownLoadAll();
    QCOMPARE(rig.port.frames.size(), 27);
    for (const QByteArray &f : rig.port.frames)
        QCOMPARE(quint8(f[1]), quint8(addressByte));
}

void TestBallastSettings::downloadOverwritesEditedFields()
{
    Rig rig;
    answerWith(rig, configuredBallast());
    rig.panel.configFields[{ConfigWindow::Scenes, 10}] = QStringLiteral("edited");
    rig.panel.configFields[{ConfigWindow::BallastSettings, 27}] = QStringLiteral("typed");
    rig.cp.DownLoadAll();
    QCOMPARE(rig.panel.configFieldText(ConfigWindow::Scenes, 10), QStringLiteral("50"));
    QCOMPARE(rig.panel.configFieldText(ConfigWindow::BallastSettings, 27), QStringLiteral("128"));
}

void TestBallastSettings::badAddressLeavesEverything_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("address");
    for (const bool upload : {false, true})
        for (const char *address : {"64", "abc", ""})
            QTest::addRow("%s '%s'", upload ? "upload" : "download", address)
                << upload << QString::fromLatin1(address);
}

void TestBallastSettings::badAddressLeavesEverything()
{
    QFETCH(bool, upload);
    QFETCH(QString, address);

    Rig rig;
    rig.panel.address = address;
    fillFields(rig.panel);
    if (upload)
        rig.cp.UpLoadAll();
    else
        rig.cp.DownLoadAll();
    QVERIFY(rig.port.frames.isEmpty());
    QCOMPARE(rig.port.opens, 0);
    QVERIFY(rig.panel.configWrites.isEmpty());
    QVERIFY(rig.log.lines.isEmpty());
    QCOMPARE(rig.timer.history, (QList<bool>{false, true}));
}

void TestBallastSettings::uploadFilledFields()
{
    Rig rig;
    rig.panel.address = QStringLiteral("5");
    fillFields(rig.panel);
    // The copies on the Ballast Settings window are only shown, never sent.
    for (int k = 0; k < 16; ++k)
        rig.panel.configFields[{ConfigWindow::BallastSettings, 10 + k}] = QStringLiteral("1");
    rig.panel.configFields[{ConfigWindow::BallastSettings, 26}] = QStringLiteral("255");

    rig.cp.UpLoadAll();

    QCOMPARE(rig.port.frames, filledFrames(0x0B));
    QVERIFY(rig.log.lines.isEmpty());
    QCOMPARE(rig.timer.history, (QList<bool>{false, true}));
}

void TestBallastSettings::uploadConvertsFieldText_data()
{
    const QString sep = QLocale().decimalPoint();
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("sent");

    QTest::newRow("12.5") << "12" + sep + "5" << 12;
    QTest::newRow("13.5") << "13" + sep + "5" << 14;
    QTest::newRow("blanks") << " 40 " << 40;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("explicit 255") << "255" << 255;
}

void TestBallastSettings::uploadConvertsFieldText()
{
    QFETCH(QString, text);
    QFETCH(int, sent);

    Rig rig;
    fillFields(rig.panel);
    rig.panel.configFields[{ConfigWindow::BallastSettings, 4}] = text; // Min Level
    rig.cp.UpLoadAll();
    QCOMPARE(rig.port.frames.size(), 60);
    QCOMPARE(rig.port.frames.mid(4, 2), (Frames{frame(16, 163, sent), frame(17, 0x01, 43)}));
    QVERIFY(rig.log.lines.isEmpty());
}

void TestBallastSettings::uploadSkipsWhatItCannotSend_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QList<int>>("missing"); // indexes into the 60 frames of a filled upload
    QTest::addColumn<QString>("line");

    QTest::newRow("300") << "min 300" << QList<int>{4, 5} << "  Upload skipped: Min Level ...";
    QTest::newRow("-5") << "min -5" << QList<int>{4, 5} << "  Upload skipped: Min Level ...";
    QTest::newRow("letters") << "min letters" << QList<int>{4, 5}
                             << "  Upload skipped: Min Level ...";
    QTest::newRow("three at once")
        << "min 300, scene 3 letters, group 5 unknown" << QList<int>{4, 5, 16, 17, 48}
        << "  Upload skipped: Min Level, Scene 3, Group 5 ...";
    // The Ballast Settings copy of a scene does not stand in for an empty Scenes field.
    QTest::newRow("scene only on the settings window")
        << "scene 1 empty" << QList<int>{12, 13} << "  Upload skipped: Scene 1 ...";
    QTest::newRow("every group unknown")
        << "groups unknown" <<
        [] {
            QList<int> all;
            for (int i = 44; i < 60; ++i)
                all << i;
            return all;
        }()
        << "  Upload skipped: Group 1, Group 2, Group 3, Group 4, Group 5, Group 6, Group 7, "
           "Group 8, Group 9, Group 10, Group 11, Group 12, Group 13, Group 14, Group 15, "
           "Group 16 ...";
    QTest::newRow("every field empty, every box unchecked")
        << "all empty" <<
        [] {
            QList<int> all;
            for (int i = 0; i < 44; ++i)
                all << i;
            return all;
        }()
        << "  Upload skipped: Power On Level, Failure Level, Min Level, Max Level, Fade Rate, "
           "Fade Time, Scene 1, Scene 2, Scene 3, Scene 4, Scene 5, Scene 6, Scene 7, Scene 8, "
           "Scene 9, Scene 10, Scene 11, Scene 12, Scene 13, Scene 14, Scene 15, Scene 16 ...";
    // The boxes as the window starts: typing one level and pressing Upload changes that
    // level alone, and leaves the ballast in its groups.
    QTest::newRow("nothing downloaded, only Min Level typed")
        << "untouched" <<
        [] {
            QList<int> all;
            for (int i = 0; i < 60; ++i)
                if (i != 4 && i != 5)
                    all << i;
            return all;
        }()
        << "  Upload skipped: Power On Level, Failure Level, Max Level, Fade Rate, Fade Time, "
           "Scene 1, Scene 2, Scene 3, Scene 4, Scene 5, Scene 6, Scene 7, Scene 8, Scene 9, "
           "Scene 10, Scene 11, Scene 12, Scene 13, Scene 14, Scene 15, Scene 16, Group 1, "
           "Group 2, Group 3, Group 4, Group 5, Group 6, Group 7, Group 8, Group 9, Group 10, "
           "Group 11, Group 12, Group 13, Group 14, Group 15, Group 16 ...";
    // A fade code above 15 would store the slowest fade; levels keep the whole byte.
    QTest::newRow("fade rate 16") << "fade rate 16" << QList<int>{8, 9}
                                  << "  Upload skipped: Fade Rate ...";
    QTest::newRow("fade time 200")
        << "fade time 200" << QList<int>{10, 11} << "  Upload skipped: Fade Time ...";
    QTest::newRow("fade codes 15, levels 255") << "fade 15, levels 255" << QList<int>{} << "";
}

void TestBallastSettings::uploadSkipsWhatItCannotSend()
{
    QFETCH(QString, change);
    QFETCH(QList<int>, missing);
    QFETCH(QString, line);

    Rig rig;
    fillFields(rig.panel);
    auto &fields = rig.panel.configFields;
    if (change.contains(QLatin1String("min 300")))
        fields[{ConfigWindow::BallastSettings, 4}] = QStringLiteral("300");
    if (change == QLatin1String("min -5"))
        fields[{ConfigWindow::BallastSettings, 4}] = QStringLiteral("-5");
    if (change == QLatin1String("min letters"))
        fields[{ConfigWindow::BallastSettings, 4}] = QStringLiteral("ten");
    if (change.contains(QLatin1String("scene 3 letters")))
        fields[{ConfigWindow::Scenes, 12}] = QStringLiteral("1O0");
    if (change.contains(QLatin1String("group 5 unknown")))
        rig.panel.groups[4] = Membership::Unknown;
    if (change == QLatin1String("scene 1 empty")) {
        fields[{ConfigWindow::Scenes, 10}] = QString();
        fields[{ConfigWindow::BallastSettings, 10}] = QStringLiteral("100");
    }
    if (change == QLatin1String("groups unknown"))
        rig.panel.groups.fill(Membership::Unknown);
    if (change == QLatin1String("all empty")) {
        fields.clear();
        rig.panel.groups.fill(Membership::Out);
    }
    if (change == QLatin1String("untouched")) {
        rig.panel = FakePanel();
        rig.panel.configFields[{ConfigWindow::BallastSettings, 4}] = QStringLiteral("10");
    }
    if (change == QLatin1String("fade rate 16"))
        fields[{ConfigWindow::BallastSettings, 6}] = QStringLiteral("16");
    if (change == QLatin1String("fade time 200"))
        fields[{ConfigWindow::BallastSettings, 7}] = QStringLiteral("200");
    if (change == QLatin1String("fade 15, levels 255"))
        for (int number : {2, 3, 4, 5, 6, 7})
            fields[{ConfigWindow::BallastSettings, number}] =
                QString::fromLatin1(number >= 6 ? "15" : "255");

    rig.cp.UpLoadAll();

    Frames expected = filledFrames(0x01);
    if (change == QLatin1String("fade 15, levels 255"))
        for (int i = 0; i < 12; i += 2)
            expected[i] = frame(16, 163, i >= 8 ? 15 : 255);
    if (change == QLatin1String("all empty"))
        for (int g : {0, 2})
            expected[44 + (g == 0 ? 0 : 2)] = frame(17, 0x01, 112 + g);
    for (qsizetype i = missing.size() - 1; i >= 0; --i)
        expected.removeAt(missing[i]);
    QCOMPARE(rig.port.frames, expected);
    QCOMPARE(rig.log.lines, line.isEmpty() ? QStringList() : QStringList{rig.stamped(line)});
    // The fields keep their text.
    if (change.contains(QLatin1String("min 300")))
        QCOMPARE(rig.panel.configFieldText(ConfigWindow::BallastSettings, 4),
                 QStringLiteral("300"));
    QCOMPARE(rig.timer.history, (QList<bool>{false, true}));
}

void TestBallastSettings::uploadBroadcast()
{
    Rig rig;
    rig.panel.broadcast = true;
    rig.panel.address = QStringLiteral("12");
    fillFields(rig.panel);
    rig.cp.UpLoadAll();
    QCOMPARE(rig.port.frames, filledFrames(0xFF));
    // 22 store and 16 group commands go to the target; the 22 DTR loads reach every ballast.
    int addressed = 0;
    int loads = 0;
    for (const QByteArray &f : rig.port.frames) {
        addressed += quint8(f[1]) == 0xFF ? 1 : 0;
        loads += quint8(f[1]) == 163 ? 1 : 0;
    }
    QCOMPARE(addressed, 38);
    QCOMPARE(loads, 22);
}

void TestBallastSettings::uploadReadsEachFieldWhenItsTurnComes()
{
    Rig rig;
    fillFields(rig.panel);
    // While the first frames go out the operator types into later fields.
    rig.pump.onEvents = [&rig] {
        if (rig.port.frames.size() == 1) {
            rig.panel.configFields[{ConfigWindow::Scenes, 25}] = QStringLiteral("33");
            rig.panel.configFields[{ConfigWindow::BallastSettings, 7}] = QString();
            rig.panel.groups[15] = Membership::In;
        }
    };
    rig.cp.UpLoadAll();
    QCOMPARE(rig.port.frames.size(), 58);
    QCOMPARE(rig.port.frames[40], frame(16, 163, 33));
    QCOMPARE(rig.port.frames.last(), frame(17, 0x01, 111));
    QCOMPARE(rig.log.lines, QStringList{rig.stamped("  Upload skipped: Fade Time ...")});
}

void TestBallastSettings::uploadShowsItselfAndRestores()
{
    Rig rig;
    fillFields(rig.panel);
    QStringList atFirstFrame;
    int eventsBeforeFirstFrame = -1;
    rig.port.respond = [&](const QByteArray &) {
        if (atFirstFrame.isEmpty()) {
            atFirstFrame = rig.panel.configWrites;
            eventsBeforeFirstFrame = rig.pump.processCalls;
        }
        return QList<Delivery>{};
    };
    rig.cp.UpLoadAll();
    // Buttons off and "Sending Data ..." up on all three windows, drawn before the first
    // frame (once by the upload, once by the transaction), and everything back at the end.
    QCOMPARE(atFirstFrame, busyWrites(1, true));
    QCOMPARE(eventsBeforeFirstFrame, 2);
    QCOMPARE(rig.panel.configWrites, busyWrites(1, true) + busyWrites(1, false));
    for (const auto &[window, enabled] : rig.panel.transferButtonsEnabled)
        QVERIFY(enabled);
}

// The window is closed while the first frame waits for its answer: nothing further goes out
// and no field is written.
void TestBallastSettings::shutDownStopsTransfers()
{
    for (const bool upload : {false, true}) {
        Rig rig;
        answerWith(rig, configuredBallast());
        fillFields(rig.panel);
        const auto fieldsBefore = rig.panel.configFields;
        rig.port.respond = [](const QByteArray &) { return QList<Delivery>{}; }; // silent
        rig.pump.onEvents = [&] {
            if (!rig.cp.shuttingDown() && rig.port.frames.size() == 1)
                rig.cp.shutDown();
        };
        if (upload)
            rig.cp.UpLoadAll();
        else
            rig.cp.DownLoadAll();
        QVERIFY(rig.cp.shuttingDown());
        QCOMPARE(rig.port.frames.size(), 1);
        QCOMPARE(rig.panel.configFields, fieldsBefore);
        QVERIFY(!rig.port.PortOpen());
        QVERIFY(!rig.timer.enabled);
    }
}

QTEST_MAIN(TestBallastSettings)
#include "tst_logic_ballastsettings.moc"
