#pragma once
// Commissioning, jobs on a bus session: short addresses for gear that has none (or for every
// gear), by the random address search of the DALI special commands, and moving one ballast to
// another address.
//
//   (--all: every short address deleted) -> presence scan -> TERMINATE (any search left
//   running ends) -> INITIALISE, RANDOMISE (send twice) -> 100 ms
//     -> { lowest random address above the last one found: SEARCHADDRH/M/L + COMPARE
//          -> PROGRAM SHORT ADDRESS -> VERIFY SHORT ADDRESS (then QUERY SHORT ADDRESS unless it
//          answered YES) -> WITHDRAW
//          -> nothing known to be left: COMPARE at 0xFFFFFF, no answer ends the search }
//     -> TERMINATE (on every way out)
//
// COMPARE is asked once: any reply, a YES or the garbled reply of several gear answering at
// once, means "at least one"; only a clean "no answer" means none. A garbled reply also tells
// that a second gear lies at or below that search address, which the next search uses as its
// upper bound; without one, a single COMPARE at the top tells whether a search is worth it.
// Only the search-address bytes that changed are sent. A "some" that leads to an address no
// gear holds is taken for noise when COMPARE there, asked again, stays silent.
//
// Written once for the window (as a main-loop operation), lumenorctl and the gateway; they
// only show what the listener hears and what the report says. The session's stop check is
// asked before every frame. While the gear are in the search, the bridge link holds the
// TERMINATE as its parting frame, so that a shut-down in the middle still sends it.

#include "bussession.h"

#include <QString>
#include <QVector>
#include <QtGlobal>
#include <bitset>
#include <optional>

namespace lumenor {

enum class CommissionMode
{
    NewGear, // only gear without a short address; the lowest free addresses
    All,     // every gear, numbered afresh from 0 in the order of the random addresses
};

// What happened to one ballast the search found.
struct BallastResult
{
    enum class Outcome
    {
        Addressed,     // programmed and verified
        NotVerified,   // did not verify after a second try; withdrawn without an address
        NoFreeAddress, // found, but every short address is taken
    };
    quint32 randomAddress = 0;
    int shortAddress = -1; // the new short address; -1 when it got none
    Outcome outcome = Outcome::Addressed;
};

struct CommissionReport
{
    RunEnd end; // end.done: the short addresses given, in the order given
    // The gear answer COMPARE inconsistently (one that ignores WITHDRAW): the search was
    // abandoned, the run ended there.
    bool searchFailed = false;
    QVector<BallastResult> ballasts;
    // The closing TERMINATE met a port failure (the adapter pulled): the gear stay in the
    // search, where they answer the search commands of the next run for up to fifteen
    // minutes, until the owner sends it (sendOwedTerminate).
    bool terminateOwed = false;

    int addressed() const;
    int failed() const;
    // Every ballast found got its address and the search ran to its end.
    bool ok() const { return !end.early() && !searchFailed && failed() == 0; }
};

struct ReaddressResult
{
    enum class Outcome
    {
        Moved,
        BadNumber, // OLD or NEW outside 0-63: nothing sent
        OldAbsent, // nothing answers at OLD: nothing changed
        NewInUse,  // something answers at NEW already: nothing changed
        NotMoved,  // stored, but NEW does not answer or OLD still does
    };
    RunEnd end; // stopped, port or bridge: `stored` says whether NEW was stored at OLD
    Outcome outcome = Outcome::NotMoved;
    bool stored = false;
};

// Giving the one ballast without a short address (the replacement of a failed one) the failed
// ballast's address.
struct AdoptResult
{
    enum class Outcome
    {
        Addressed,      // programmed and verified
        AddressAnswers, // a ballast answers at the address: no search was made
        NoNewBallast,   // no gear without a short address is on the bus
        SeveralNew,     // two or more: none was given the address
        NotVerified,    // it did not take the address; left without one
    };
    RunEnd end;
    Outcome outcome = Outcome::NoNewBallast;
    quint32 randomAddress = 0;  // Addressed, NotVerified: the ballast's random address
    bool terminateOwed = false; // as CommissionReport::terminateOwed
};

using ShortAddressSet = std::bitset<64>;

// The texts the window, the log and lumenorctl show for a run:
//   "0x1A2B3C  short address 2", "0x1A2B3C  not verified, left without a new address",
//   "0x1A2B3C  no free short address"
QString ballastLine(const BallastResult &result);
//   "3 found: 3 addressed" / "3 found: 2 addressed, 1 failed" / "... (stopped)"
QString summaryLine(const CommissionReport &report);
// "0x1A2B3C"
QString randomAddressText(quint32 randomAddress);

class Commissioning
{
public:
    // Several gear with one random address are told apart by randomising again this often
    // before they are reported.
    static constexpr int RandomiseRounds = 3;
    static constexpr int IdentifyFlashes = 3;

    explicit Commissioning(BusSession &session) : m_session(session) {}

    // The listener hears each step (JobProgress::Phase::Step) and each ballast as it is done.
    CommissionReport commission(CommissionMode mode, JobListener *listener = nullptr);

    // Refused with no search when `shortAddress` answers. Otherwise, in the search of gear
    // without a short address: none left at the top -> none; the lowest random address ->
    // QUERY SHORT ADDRESS there (a garbled reply: two share it) -> WITHDRAW -> any left at the
    // top is a second one, refused; else PROGRAM SHORT ADDRESS, VERIFY. No short address is
    // programmed unless exactly one gear is in the search; TERMINATE on every way out.
    AdoptResult adoptNewBallast(int shortAddress, JobListener *listener = nullptr);

    // DTR := NEW, STORE DTR AS SHORT ADDRESS (twice) to OLD, then NEW must answer and OLD not.
    ReaddressResult readdress(int oldAddress, int newAddress);

    // RECALL MAX LEVEL and OFF a few times, so the operator can see which fixture it is.
    // False when the bridge could not be reached or a stop ended it.
    bool identify(int shortAddress);

    // The short addresses that answer QUERY CONTROL GEAR (a reply that stays garbled counts
    // as present). Empty optional on a port failure, a silent bridge or a stop.
    std::optional<ShortAddressSet> presentAddresses();

private:
    BusSession &m_session;
};

// Sends a TERMINATE a run owed (CommissionReport::terminateOwed); true while it stays owed
// (the port still fails). Nothing is sent once the link shuts down: it has sent it then.
bool sendOwedTerminate(BridgeLink &bridge);

} // namespace lumenor
