// A bridge that answers too late, against the simulator: the lamps never show an answer to
// another question.

#include "e2e_fixture.h"

#include <QLabel>
#include <QTimer>

using namespace lumenor;
using namespace lumenor::e2e;

namespace {
constexpr int Timeout = 15000;
// Rounds of ten queries, each attempt held off for its late reply.
constexpr int LateRunTimeout = 150000;

int queryFrames(const sim::Simulator &simulator, int command)
{
    int n = 0;
    for (const sim::FrameRecord &f : simulator.frames())
        n += f.complete && f.bytes.size() == 3 && quint8(f.bytes[0]) == 18 &&
             quint8(f.bytes[2]) == command;
    return n;
}
} // namespace

class TestFaultsE2E : public QObject
{
    Q_OBJECT
private slots:
    void lateAnswersNeverLightThePowerLamp();

private:
    QString caption(const char *label) { return m_rig.mainControl<QLabel>(label)->text(); }
    Rig m_rig;
};

void TestFaultsE2E::lateAnswersNeverLightThePowerLamp()
{
    QVERIFY(m_rig.start());
    m_rig.quickSettings(QStringLiteral("0"), QStringLiteral("100"));
    // Ballast 0 is there and its lamp is off.
    QTRY_COMPARE_WITH_TIMEOUT(caption("Label2"), QStringLiteral("Ballast OK"), Timeout);
    QCOMPARE(caption("Label5"), QStringLiteral("Power OFF"));
    QCOMPARE(m_rig.simulator.gear(0)->actualLevel, 0);

    // From now on every reply comes after the wait for it has given up. The YES of the gear
    // query must not land in the wait of the next lamp power query.
    m_rig.simulator.setLateAnswers(true);
    m_rig.simulator.clearRecords();
    QStringList shown;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        const QString c = caption("Label5");
        if (shown.isEmpty() || shown.last() != c)
            shown << c;
    });
    watch.start(20);
    // Five attempts at each query: a whole lamp power query after gear queries answered late
    // has shown its result once the second gear query has begun.
    QTRY_VERIFY_WITH_TIMEOUT(queryFrames(m_rig.simulator, 145) >= 6, LateRunTimeout);
    watch.stop();
    QCOMPARE(shown, QStringList{QStringLiteral("Power OFF")});
    QCOMPARE(caption("Label2"), QStringLiteral("Ballast ERR")); // nothing came in time

    // Back to a timely bridge: the answers are shown again.
    m_rig.simulator.setLateAnswers(false);
    QTRY_COMPARE_WITH_TIMEOUT(caption("Label2"), QStringLiteral("Ballast OK"), LateRunTimeout);
    QCOMPARE(caption("Label5"), QStringLiteral("Power OFF"));
}

QTEST_MAIN(TestFaultsE2E)
#include "tst_e2e_faults.moc"
