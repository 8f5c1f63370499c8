#pragma once
// What the fault tests of lumenorctl share, in-process and as a real process: the gear they
// run against and the noises of a bridge (stray markers, the data byte in a write of its own,
// answers that come late), as rows of a table.

#include "sim/bridge.h"
#include "sim/installation.h"

#include <QString>
#include <QTest>

namespace lumenor::fakes {

// Gear at 0, 5, 17 and 63 with settings that differ from one another, so that an answer meant
// for one ballast or one question passes for no other. As an installation file keeps it (for
// backup, verify, restore): every third scene empty and no failed lamp; otherwise the lamp of
// 63 has failed.
enum class FourGear
{
    WithFailedLamp,
    AsInAFile,
};
inline sim::Installation fourDifferingGear(FourGear kind = FourGear::WithFailedLamp)
{
    sim::Installation inst;
    for (int a : {0, 5, 17, 63}) {
        sim::GearConfig g;
        g.shortAddress = a;
        g.deviceType = a == 5 ? 6 : 0;
        g.physicalMin = 20 + a;
        g.groups = quint16(1u << (a % 16)) | quint16(1u << 15);
        g.initialLevel = a == 17 ? 0 : 100 + a;
        g.lampFailure = kind == FourGear::WithFailedLamp && a == 63;
        for (int k = 0; k < 16; ++k)
            g.scenes[std::size_t(k)] =
                kind == FourGear::AsInAFile && k % 3 == 0 ? sim::Mask : (k * 13 + a) % 250;
        inst.gear << g;
    }
    return inst;
}

// Stray markers with this probability; the data byte written gapMs after its marker (0: in
// the same write).
inline sim::BridgeFaults markers(double probability, int gapMs = 0)
{
    sim::BridgeFaults f;
    f.invalidMarkerProbability = probability;
    f.markerGapMs = gapMs;
    return f;
}

// A table of faults, lateMs (every answer late for that long, then timely) and seed: each
// noise on three seeds, as the noise falls on other frames. `both` is the stray markers'
// probability where they come with split writes.
inline void noisyBridgeRows(double both, int lateMs)
{
    QTest::addColumn<sim::BridgeFaults>("faults");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u}) {
        QTest::addRow("stray markers 0.3, seed %u", seed) << markers(0.3) << 0 << seed;
        QTest::addRow("split writes, seed %u", seed) << markers(0, 30) << 0 << seed;
        QTest::addRow("stray markers %s and split writes, seed %u",
                      qPrintable(QString::number(both)), seed)
            << markers(both, 30) << 0 << seed;
        QTest::addRow("late answers, then timely, seed %u", seed) << markers(0) << lateMs << seed;
    }
}

} // namespace lumenor::fakes

Q_DECLARE_METATYPE(lumenor::sim::BridgeFaults)
