#pragma once
// One run of a job on the bus, and the rules every job shares:
//
//   driver (the window's main loop, lumenorctl, the gateway) -> BusSession(bridge, stop check)
//     -> job.run(session, listener): steps through session.send / presence / requireBridge
//        -> a stop, a port failure or a silent bridge ends the run from inside a step
//     -> RunEnd: done, stopped, port failure or bridge silent, with the ballasts done and those
//        not reached; what only the job knows (differences, a failed search...) beside it
//
// The jobs are scan, commission, readdress, backup, restore and verify. They talk to the
// bridge through the one transaction; the session asks the stop check before each frame it
// sends, so a Stop takes effect between two frames. The presence question and the
// silent-bridge rule are written here and nowhere else.

#include "bridge/bridgelink.h"

#include <QString>
#include <QVector>
#include <QtGlobal>
#include <chrono>
#include <functional>

namespace lumenor {

struct ScannedBallast;
struct BallastResult;

// How a run ended.
struct RunEnd
{
    enum class How
    {
        Done,         // the job ran to its end
        Stopped,      // a stop came first (the operator, a signal, the program's end)
        PortFailure,  // the port could not be opened
        BridgeSilent, // the bridge did not answer its status request
    };
    How how = How::Done;
    // Short addresses, ascending: the ballasts the run finished, and those a run that ended
    // early did not reach (for the jobs that work through a known list of ballasts).
    QVector<int> done;
    QVector<int> notReached;

    bool early() const { return how != How::Done; }
    bool bridgeFault() const { return how == How::PortFailure || how == How::BridgeSilent; }
};

// "done: 0, 5; not reached: 17, 63" ("none" for an empty list).
QString doneText(const RunEnd &end);

// Where a run is, for a progress display.
struct JobProgress
{
    enum class Phase
    {
        Scanning, // the presence scan: `done` of `total` (64) addresses
        Ballasts, // reading, writing or checking ballast `address`: `done` of `total`
        Step,     // a step of the address search: `text` says which
    };
    Phase phase = Phase::Ballasts;
    int done = 0;
    int total = 0;
    int address = -1;
    QString text;
};

// What a job tells while it runs. Each front end shows what it needs and leaves the rest.
class JobListener
{
public:
    virtual ~JobListener() = default;
    virtual void progress(const JobProgress &) {}
    // The scan: each ballast as it is read.
    virtual void ballastScanned(const ScannedBallast &) {}
    // Commissioning: each ballast the search found, as it is done.
    virtual void ballastCommissioned(const BallastResult &) {}
};

// The answer to QUERY CONTROL GEAR at one short address.
enum class Presence
{
    Absent,  // a clean "no answer"
    Present, // an answer byte
    Garbled, // only invalid replies, from a bridge that answers: several gear, or noise
};

class BusSession
{
public:
    explicit BusSession(BridgeLink &bridge, std::function<bool()> stopRequested = {});

    BridgeLink &bridge() const { return m_bridge; }
    void setStopCheck(std::function<bool()> stopRequested) { m_stop = std::move(stopRequested); }

    // Runs a job's steps; how it ended. Nothing but the session's own end is caught.
    template <typename Steps> RunEnd::How run(Steps &&steps)
    {
        try {
            steps();
            return RunEnd::How::Done;
        } catch (const Ended &ended) {
            return ended.how;
        }
    }
    // Ends the run from inside a step.
    [[noreturn]] void end(RunEnd::How how) const { throw Ended{how}; }

    // A stop asked for ends the run.
    void checkStop() const;
    // The stop check itself, for a job that must not end from inside (a last frame owed).
    bool stopRequested() const { return m_stop && m_stop(); }

    // One frame, the stop check asked first, a query asked as its row says; a port failure
    // ends the run.
    qint16 send(const DaliFrame &frame);
    // A result that came back from a transaction made elsewhere (the download, the upload):
    // a port failure ends the run.
    qint16 reached(qint16 result) const;

    // The bridge answers its status request, or the run ends as BridgeSilent. A silent bridge
    // makes every query "invalid", which would pass for gear answering at once.
    void requireBridge();
    // QUERY CONTROL GEAR, asked once and again only on an invalid reply: "no answer" is a
    // clean answer on this bus. Replies that stay invalid are told from a silent bridge by
    // asking the bridge, so a dead bridge costs no more than one address.
    Presence presence(int shortAddress);

    // Lets events through for this long (gear that need time after a command).
    void settle(std::chrono::milliseconds duration);

private:
    struct Ended
    {
        RunEnd::How how;
    };

    BridgeLink &m_bridge;
    std::function<bool()> m_stop;
};

} // namespace lumenor
