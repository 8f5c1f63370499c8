#pragma once
// One run of a job on the bus, and the rules every job shares:
//
//   driver (the window's main loop, lumenorctl, the gateway) -> BusSession(bridge, stop check)
//     -> job.run(session, listener): steps through session.send / presence / requireBridge
//        -> a stop, a port failure or a silent bridge ends the run from inside a step
//     -> RunEnd: done, stopped, port failure or bridge silent, with the ballasts done and those
//        not reached; what only the job knows (differences, a failed search...) beside it
//
// The jobs are scan, info, commission, readdress, backup, restore, verify and replace. Every
// frame of every job goes through the session (send): it asks the stop check before each one,
// so a Stop, a stop signal or the end of the program takes effect between two frames, and a
// port failure ends the run from wherever it comes. The presence question, the silent-bridge
// rule and what the gear's DTR0 holds are written here and nowhere else.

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
// How a run ended early, in the same words in every front end: "stopped", "the port cannot be
// opened", "no reply from the bridge"; empty for a run that ran to its end.
QString runEndText(RunEnd::How how);
// The one line for a run that ended early, `what` naming the run:
//   "restore ended early (stopped): done: 0, 5; not reached: 17, 63"
// the lists only where the run has them.
QString endedEarlyText(const QString &what, const RunEnd &end);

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

// Where the frames of the settings loops (download, upload) go: a job's session, or the bare
// link for one operation of the window (DownLoadAll, UpLoadAll), where a port failure is a
// result like any other and the fields show its code.
class FrameRoute
{
public:
    virtual ~FrameRoute() = default;
    virtual qint16 send(const DaliFrame &frame) = 0;
    // DTR0 := value, as the route knows it.
    virtual void loadDtr0(int value) = 0;
    // After a query that came back invalid every time: the bridge does not answer its status
    // request either.
    virtual bool bridgeSilent() = 0;
    // The program is ending: nothing more goes out and the answers are nobody's. (A session
    // never says so: its run has ended by then.)
    virtual bool ending() const = 0;
};

// One operation on the bare link: every frame as it is, every result a code.
class LinkRoute : public FrameRoute
{
public:
    explicit LinkRoute(BridgeLink &bridge) : m_bridge(bridge) {}
    qint16 send(const DaliFrame &frame) override { return m_bridge.send(frame); }
    void loadDtr0(int value) override;
    bool bridgeSilent() override;
    bool ending() const override { return m_bridge.shuttingDown(); }

private:
    BridgeLink &m_bridge;
};

class BusSession : public FrameRoute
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
    // The stop check itself, for a job that must not end from inside (a last frame owed): a
    // stop asked for, or the bridge link shutting down (the program is ending).
    bool stopRequested() const { return m_bridge.shuttingDown() || (m_stop && m_stop()); }

    // One frame, the stop check asked first, a query asked as its row says; a port failure
    // ends the run (as a stop once the link is shutting down: the program's end cut it), and
    // so does a silent bridge: a query asked again that stayed invalid has the bridge's status
    // asked (the silent-bridge rule, written here only).
    qint16 send(const DaliFrame &frame) override;
    // DATA TRANSFER REGISTER (DTR0) := value, unless the gear hold it already: the register
    // reaches every gear, and only the frames that may change it make the session forget it.
    void loadDtr0(int value) override;
    // DTR1 := value (the memory bank of a read), likewise: it stays as it is for every frame
    // but its own load and the commands of a device type.
    void loadDtr1(int value);
    bool ending() const override { return false; }

    // The bridge answers its status request, or the run ends as BridgeSilent. A silent bridge
    // makes every query "invalid", which would pass for gear answering at once.
    void requireBridge();
    // The silent-bridge rule is send's own: a query asked again and invalid every time makes
    // it ask the bridge, and a silent bridge ends the run there. So, for the settings loops,
    // a query that came back at all found a bridge that answers.
    bool bridgeSilent() override { return false; }
    // QUERY CONTROL GEAR, asked once and again only on an invalid reply: "no answer" is a
    // clean answer on this bus. Replies that stay invalid are told from a silent bridge by
    // asking the bridge (a silent one ends the run), so a dead bridge costs no more than one
    // address.
    Presence presence(int shortAddress);
    // Any query of one short address as the presence question, by the same rule: a job whose
    // first question of a ballast would be QUERY DEVICE TYPE asks that, and `answer` gets it.
    Presence presence(const DaliFrame &question, qint16 *answer);

    // Lets events through for this long (gear that need time after a command).
    void settle(std::chrono::milliseconds duration);

private:
    struct Ended
    {
        RunEnd::How how;
    };
    [[noreturn]] void portFailed() const;
    BridgeCheck bridgeAnswers();

    BridgeLink &m_bridge;
    std::function<bool()> m_stop;
    int m_dtr0 = -1; // what every gear's DTR0 holds, as far as this session knows; -1 unknown
    int m_dtr1 = -1; // and DTR1
};

} // namespace lumenor
