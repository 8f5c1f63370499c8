#pragma once
// Commissioning: short addresses for gear that has none (or for every gear), by the random
// address search of the DALI special commands, and moving one ballast to another address.
//
//   (--all: every short address deleted) -> presence scan -> TERMINATE (any search left
//   running ends) -> INITIALISE, RANDOMISE (send twice) -> 100 ms
//     -> { lowest random address above the last one found: SEARCHADDRH/M/L + COMPARE
//          -> PROGRAM SHORT ADDRESS -> VERIFY SHORT ADDRESS + QUERY SHORT ADDRESS -> WITHDRAW }
//     -> until COMPARE at 0xFFFFFF gets no answer -> TERMINATE (on every way out)
//
// COMPARE is asked once: any reply, a YES or the garbled reply of several gear answering at
// once, means "at least one"; only a clean "no answer" means none. A garbled reply also tells
// that a second gear lies at or below that search address, which the next search uses as its
// upper bound. Only the search-address bytes that changed are sent. A "some" that leads to an
// address no gear holds is taken for noise when COMPARE there, asked again, stays silent.
//
// Written once for the window (as a main-loop operation) and for lumenorctl; both only show
// what the listener hears and what the report says. Talks to the bridge only through the
// bridge transaction; a stop request takes effect between two transactions. While the gear
// are in the search, the bridge link holds the TERMINATE as its parting frame, so that a
// shut-down in the middle still sends it.

#include "bridge/bridgelink.h"
#include "core/platform.h"

#include <QString>
#include <QVector>
#include <QtGlobal>
#include <array>
#include <bitset>
#include <functional>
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

// How a run ended.
enum class CommissionEnd
{
    Finished,     // COMPARE at 0xFFFFFF got no answer
    Stopped,      // the operator stopped it
    PortFailure,  // the port could not be opened
    BridgeSilent, // the bridge did not answer its status request
    SearchFailed, // the gear answer COMPARE inconsistently (one that ignores WITHDRAW)
};

struct CommissionReport
{
    CommissionEnd end = CommissionEnd::Finished;
    QVector<BallastResult> ballasts;
    int addressed() const;
    int failed() const;
    // Every ballast found got its address and the search ran to its end.
    bool ok() const { return end == CommissionEnd::Finished && failed() == 0; }
};

// The listener of a run: a line of progress now and then, and each ballast as it is done.
class CommissionListener
{
public:
    virtual ~CommissionListener() = default;
    virtual void progress(const QString &text) = 0;
    virtual void ballastDone(const BallastResult &result) = 0;
};

enum class ReaddressOutcome
{
    Moved,
    BadNumber,    // OLD or NEW outside 0-63: nothing sent
    OldAbsent,    // nothing answers at OLD: nothing changed
    NewInUse,     // something answers at NEW already: nothing changed
    NotMoved,     // stored, but NEW does not answer or OLD still does
    PortFailure,  // the port could not be opened
    BridgeSilent, // the bridge did not answer its status request
    Stopped,      // stopped before anything was stored, or before the check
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

    Commissioning(BridgeLink &bridge, Clock &clock, EventPump &pump);

    // Asked between two transactions; true ends the run (TERMINATE is still sent).
    void setStopCheck(std::function<bool()> stopRequested) { m_stop = std::move(stopRequested); }

    CommissionReport commission(CommissionMode mode, CommissionListener *listener = nullptr);

    // A run whose closing TERMINATE met a port failure (the adapter pulled) leaves the gear in
    // the search, where it answers the search commands of the next one for up to fifteen
    // minutes. The owner sends it once the port works again.
    bool terminateOwed() const { return m_terminateOwed; }
    // Sends the owed TERMINATE; it stays owed while the port fails.
    void sendOwedTerminate();

    // DTR := NEW, STORE DTR AS SHORT ADDRESS (twice) to OLD, then NEW must answer and OLD not.
    ReaddressOutcome readdress(int oldAddress, int newAddress);

    // RECALL MAX LEVEL and OFF a few times, so the operator can see which fixture it is.
    // False when the bridge could not be reached or a stop ended it.
    bool identify(int shortAddress);

    // The short addresses that answer QUERY CONTROL GEAR (asked again only on an invalid
    // reply; a reply that stays garbled counts as present). Empty optional on a port failure
    // or a stop.
    std::optional<ShortAddressSet> presentAddresses();

private:
    // Ends a run from deep inside it; caught where the run ends, never passed on.
    struct Abort
    {
        CommissionEnd end;
    };
    struct Found
    {
        quint32 address;
        bool confirmed; // a COMPARE answered, rather than the bound alone settling it
    };

    void checkStop() const;
    // A port failure ends the run.
    static qint16 reached(qint16 result);
    // The frame after a stop check, a query asked as its row says.
    qint16 send(const DaliFrame &frame);
    void requireBridge();
    bool present(int shortAddress);
    ShortAddressSet scan();
    void settle(std::chrono::milliseconds duration);
    void setSearchAddress(quint32 address);
    qint16 compareAt(quint32 address);
    // bound: a gear is known at or below it. collision: set to the lowest search address at
    // which several gear answered at once.
    std::optional<Found> findLowest(quint32 low, std::optional<quint32> bound,
                                    std::optional<quint32> *collision);

    BridgeLink &m_bridge;
    Clock &m_clock;
    EventPump &m_pump;
    std::function<bool()> m_stop;
    std::array<int, 3> m_searchBytes{-1, -1, -1}; // as the gear last heard them; -1 unknown
    bool m_terminateOwed = false;
};

} // namespace lumenor
