// How long a backup and a restore of 16 ballasts take against the simulated bridge at real bus
// timing, beside their floors. A backup is the presence query at every address plus, per
// ballast, the 25 queries of what the file keeps and the 23 frames of its identity; a restore is,
// per ballast, the presence query, the upload's 60 frames and the 23 queries of the read-back of
// what it wrote. The floor of a frame is its 40 ms of pauses, plus for a query the bus time of the
// forward frame and of the answer (or of the whole answer window when nobody answers). Then
// lumenorctl info's bus work for one ballast (its presence and one transaction per memory
// location read), and the replacement of a failed ballast among the 16 end to end: the search
// for the one new ballast, its address, the restore of its record; its floor is the same sum
// over the frames the simulator recorded, with the 100 ms the gear take after RANDOMISE. Prints
// "name<TAB>value<TAB>unit[<TAB>floor<TAB>ratio]" lines.

#include "dali/ballastsettings.h"
#include "dali/identity.h"
#include "installation/installationops.h"
#include "installation/replacement.h"
#include "sim/simulator.h"
#include "simlink.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

using namespace lumenor;
using Steady = std::chrono::steady_clock;

namespace {
double ms(std::chrono::microseconds us)
{
    return double(us.count()) / 1000.0;
}
double since(Steady::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
}
constexpr int Ballasts = 16;
constexpr int FailedAddress = 4 * (Ballasts - 1);
constexpr double RandomiseSettleMs = 100.0;
// What a backup and a restore's read-back ask of each ballast, counted from the settings
// table; the upload's frames likewise (UploadFrames).
constexpr int KeptQueries = queriesAsked(Asked::Kept);
constexpr int WrittenQueries = queriesAsked(Asked::Written);
// Who a ballast is, as info reads it from memory bank 0: QUERY DEVICE TYPE, QUERY VERSION
// NUMBER, the bank's last location and the first edition's locations 0x03-0x0E asked (the gear
// here are of the first edition), DTR1, DTR0 and DTR0 again sent.
constexpr int IdentityQueries = 15;
constexpr int IdentitySends = 3;
// What a backup keeps of it: QUERY VERSION NUMBER, the bank's last location, the GTIN's 6
// locations and the identification number's 4 asked, DTR0 three times sent; DTR1 once a run.
constexpr int BackupIdentityQueries = 12;
constexpr int BackupIdentitySends = 3;
} // namespace

// The floor of what went out, as the rows above count it: 40 ms of pauses per frame the PC
// wrote (a frame without an answer goes on the bus within them), and for each query the
// simulator put on the bus its forward frame and its answer, or the whole answer window where
// it got none.
double recordedFloor(const sim::Simulator &simulator, double pauses, double answerMean)
{
    double floor = 0;
    for (const sim::FrameRecord &f : simulator.frames())
        floor += f.complete ? pauses : 0.0;
    for (const sim::BusRecord &r : simulator.bus()) {
        if (r.meaning.endsWith(QLatin1String(" -> no answer")))
            floor += ms(sim::ForwardFrameDuration) + ms(sim::AnswerDelayMax);
        else if (r.meaning.contains(QLatin1String(" -> ")))
            floor += ms(sim::ForwardFrameDuration) + answerMean + ms(sim::BackwardFrameDuration);
    }
    return floor;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    // Every fourth short address, each with a scene and a group of its own.
    sim::Installation inst;
    for (int i = 0; i < Ballasts; ++i) {
        sim::GearConfig g;
        g.shortAddress = 4 * i;
        g.physicalMin = 85;
        g.groups = quint16(1u << i);
        g.scenes[i] = 100 + i;
        inst.gear << g;
    }
    sim::Simulator simulator(inst);
    QString error;
    if (!simulator.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }
    SimulatedLink link(simulator.slavePath());
    BridgeLink &bridge = link.bridge;
    BusSession session(bridge);
    inst::InstallationOps ops(session);
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.json");

    simulator.clearRecords();
    auto t0 = Steady::now();
    const inst::RunResult backup = ops.backup(path, QDateTime::currentDateTime());
    const double backupMs = since(t0);
    const int backupFrames = int(simulator.frames().size());
    if (!backup.ok() || backup.ballasts != Ballasts) {
        std::fprintf(stderr, "backup: %s\n", qPrintable(backup.lines.join('\n')));
        return 2;
    }

    simulator.clearRecords();
    t0 = Steady::now();
    const inst::RunResult restore = ops.restore(backup.installation);
    const double restoreMs = since(t0);
    const int restoreFrames = int(simulator.frames().size());
    if (!restore.ok()) {
        std::fprintf(stderr, "restore: %s\n", qPrintable(restore.lines.join('\n')));
        return 3;
    }

    const double pauses = 40.0;
    const double absent = pauses + ms(sim::ForwardFrameDuration) + ms(sim::AnswerDelayMax);
    const double answered = pauses + ms(sim::ForwardFrameDuration) +
                            (ms(sim::AnswerDelayMin) + ms(sim::AnswerDelayMax)) / 2.0 +
                            ms(sim::BackwardFrameDuration);
    const int absentAddresses = 64 - Ballasts;
    const double backupFloor = absentAddresses * absent +
                               Ballasts * ((KeptQueries + BackupIdentityQueries) * answered +
                                           BackupIdentitySends * pauses) +
                               pauses;
    const double restoreFloor =
        Ballasts * ((1 + WrittenQueries) * answered + UploadFrames * pauses);
    // What the file's content needs: a question at each absent address, the kept answers and the
    // identity of each ballast (its presence question is the first kept one), DTR1 once.
    const int backupFrameFloor =
        absentAddresses + Ballasts * (KeptQueries + BackupIdentityQueries + BackupIdentitySends) +
        1;
    const int restoreFrameFloor = Ballasts * (1 + UploadFrames + WrittenQueries);

    // lumenorctl info of one ballast, as it asks the bus.
    simulator.clearRecords();
    t0 = Steady::now();
    GearIdentity identity;
    session.run([&] {
        session.presence(0);
        identity = readIdentity(session, 0);
    });
    const double infoMs = since(t0);
    const int infoFrames = int(simulator.frames().size());
    if (!identity.complete()) {
        std::fprintf(stderr, "info: %s\n", qPrintable(identity.problems.join('\n')));
        return 4;
    }
    const double infoFloor = (1 + IdentityQueries) * answered + IdentitySends * pauses;
    simulator.stop();

    // The ballast at the last address failed, and its replacement has no address yet.
    sim::Installation replaced = inst;
    replaced.gear.last().shortAddress = -1;
    sim::Simulator replaceBus(replaced);
    if (!replaceBus.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }
    SimulatedLink replaceLink(replaceBus.slavePath());
    BusSession replaceSession(replaceLink.bridge);
    t0 = Steady::now();
    const inst::ReplaceResult replace =
        inst::replaceBallast(replaceSession, backup.installation, FailedAddress);
    const double replaceMs = since(t0);
    const int replaceFrames = int(replaceBus.frames().size());
    if (!replace.ok()) {
        std::fprintf(stderr, "replace: %s\n%s\n", qPrintable(inst::replaceSummary(replace)),
                     qPrintable(replace.lines.join('\n')));
        return 5;
    }
    const double answerMean = (ms(sim::AnswerDelayMin) + ms(sim::AnswerDelayMax)) / 2.0;
    const double replaceFloor = recordedFloor(replaceBus, pauses, answerMean) + RandomiseSettleMs;

    std::printf("backup_16_ballasts\t%.0f\tms\t%.0f\t%.3f\n", backupMs, backupFloor,
                backupMs / backupFloor);
    std::printf("backup_16_frames\t%d\tframes\t%d\t%.3f\n", backupFrames, backupFrameFloor,
                double(backupFrames) / backupFrameFloor);
    std::printf("restore_16_ballasts\t%.0f\tms\t%.0f\t%.3f\n", restoreMs, restoreFloor,
                restoreMs / restoreFloor);
    std::printf("restore_16_frames\t%d\tframes\t%d\t%.3f\n", restoreFrames, restoreFrameFloor,
                double(restoreFrames) / restoreFrameFloor);
    std::printf("info_one_ballast\t%.0f\tms\t%.0f\t%.3f\n", infoMs, infoFloor, infoMs / infoFloor);
    std::printf("info_one_ballast_frames\t%d\tframes\t%d\t%.3f\n", infoFrames,
                1 + IdentityQueries + IdentitySends,
                double(infoFrames) / (1 + IdentityQueries + IdentitySends));
    std::printf("replace_among_16_ballasts\t%.0f\tms\t%.0f\t%.3f\n", replaceMs, replaceFloor,
                replaceMs / replaceFloor);
    std::printf("replace_among_16_frames\t%d\tframes\n", replaceFrames);
    replaceBus.stop();
    return 0;
}
