#include "commissioning.h"

#include "commands.h"
#include "frames.h"

#include <array>

namespace lumenor {

namespace {
using namespace std::chrono_literals;

constexpr quint32 HighestRandomAddress = 0xFFFFFF;
constexpr int RandomBits = 24;
constexpr int InitialiseAll = 0;
constexpr int InitialiseWithoutShortAddress = 255;
constexpr int NoShortAddress = 255; // PROGRAM SHORT ADDRESS data that deletes it
// The gear need this long after RANDOMISE before their new random addresses count.
constexpr std::chrono::milliseconds RandomiseSettle = 100ms;
constexpr std::chrono::milliseconds IdentifyHalfPeriod = 400ms;
// Far more searches than 64 gear can need, even with every fault at once: a bus that keeps
// the search going beyond this is not behaving like DALI gear.
constexpr int MostSearches = 1000;

// The random address search of one run, step by step. Each search finds the lowest random
// address still in it, gives that ballast the next free short address and withdraws it.
class AddressSearch
{
public:
    AddressSearch(BusSession &session, CommissionMode mode, JobListener *listener,
                  CommissionReport &report)
        : m_session(session), m_mode(mode), m_listener(listener), m_report(report)
    {
    }

    // The whole search; true once the gear are in it (INITIALISE sent), so TERMINATE is owed.
    void run();
    // The search for a replacement: the one gear without a short address gets `address`.
    AdoptResult::Outcome adoptSole(int address, quint32 *random);
    bool entered() const { return m_entered; }

private:
    struct Found
    {
        quint32 address;
        bool confirmed; // a COMPARE answered, rather than the bound alone settling it
    };
    // What programming one ballast came to.
    enum class Check
    {
        Verified,
        NotVerified,
        Shared, // several gear answer for this random address
        Nobody, // no gear has this random address
    };

    void tell(const QString &text);
    qint16 send(const DaliFrame &frame) { return m_session.send(frame); }
    void deleteShortAddresses();
    void findAddressesInUse();
    void enter();
    std::optional<int> nextFree() const;
    // One search and what comes of it; false when the search has ended.
    bool searchOnce();
    bool anyLeft();
    std::optional<Found> findLowest(std::optional<quint32> *collision);
    bool addressFound(const Found &found, std::optional<quint32> collision);
    Check programAndVerify(int data, qint16 *held);
    void leaveWithoutAddress(qint16 held);
    bool shared(BallastResult &result);
    bool noneUpTo(quint32 random);
    bool nobodyThere(quint32 random);
    void withdraw(const BallastResult &result, std::optional<quint32> nextBound);
    void setSearchAddress(quint32 address);
    qint16 compareAt(quint32 address);

    BusSession &m_session;
    CommissionMode m_mode;
    JobListener *m_listener;
    CommissionReport &m_report;
    bool m_entered = false;
    ShortAddressSet m_taken;
    std::array<int, 3> m_searchBytes{-1, -1, -1}; // as the gear last heard them; -1 unknown
    quint32 m_low = 0;                            // no gear left in the search below this
    std::optional<quint32> m_bound;               // a gear is known at or below this
    int m_randomiseRounds = 0;
    // Where COMPARE last confirmed a gear that QUERY SHORT ADDRESS then did not find; -1 for
    // nowhere since the last gear that answered.
    qint64 m_unheld = -1;
    // The first search goes ahead at once: the run is there for gear expected in it.
    bool m_first = true;
};

void AddressSearch::tell(const QString &text)
{
    if (m_listener)
        m_listener->progress({JobProgress::Phase::Step, 0, 0, -1, text});
}

void AddressSearch::run()
{
    if (m_mode == CommissionMode::All)
        deleteShortAddresses();
    findAddressesInUse();
    enter();
    for (int searches = 0; searchOnce(); ++searches)
        if (searches + 1 == MostSearches) {
            m_report.searchFailed = true;
            return;
        }
}

AdoptResult::Outcome AddressSearch::adoptSole(int address, quint32 *random)
{
    enter();
    tell(QStringLiteral("Searching for the new ballast..."));
    if (!anyLeft())
        return AdoptResult::Outcome::NoNewBallast;
    m_first = false;
    std::optional<quint32> collision;
    const std::optional<Found> found = findLowest(&collision);
    // Several answering at once can only be several.
    if (collision)
        return AdoptResult::Outcome::SeveralNew;
    if (!found)
        return AdoptResult::Outcome::NoNewBallast; // the "some" at the top was noise
    *random = found->address;
    setSearchAddress(found->address);
    // Two gear that picked the same random address answer this together.
    const qint16 held = send(dali::special(dali::QueryShortAddress));
    if (held == ReplyInvalid)
        return AdoptResult::Outcome::SeveralNew;
    if (held == ReplyNone)
        return AdoptResult::Outcome::NoNewBallast;
    send(dali::special(dali::Withdraw));
    if (anyLeft())
        return AdoptResult::Outcome::SeveralNew;
    // A withdrawn gear still takes PROGRAM SHORT ADDRESS at its random address.
    setSearchAddress(found->address);
    qint16 after = held;
    tell(QStringLiteral("Programming short address %1...").arg(address));
    switch (programAndVerify(dali::shortAddressData(dali::ShortAddress{address}), &after)) {
    case Check::Verified:
        return AdoptResult::Outcome::Addressed;
    case Check::Shared:
        send(dali::special(dali::ProgramShortAddress, NoShortAddress));
        return AdoptResult::Outcome::SeveralNew;
    case Check::Nobody:
    case Check::NotVerified:
        leaveWithoutAddress(after);
        break;
    }
    return AdoptResult::Outcome::NotVerified;
}

// Every ballast is numbered afresh, so each gives up its address first. Otherwise the first
// ones found would take addresses that ballasts further on in the search still hold, and a run
// that stops, fails or meets a ballast that cannot be programmed would leave two on one
// address. This way a run that ends part-way leaves the rest without an address, for --new to
// finish. A ballast that keeps its address all the same shows up in the scan, and nobody else
// gets it.
void AddressSearch::deleteShortAddresses()
{
    tell(QStringLiteral("Deleting the short addresses..."));
    send(dali::special(dali::DataTransferRegister, NoShortAddress));
    send(dali::command(dali::Broadcast{}, dali::StoreDtrAsShortAddress));
}

// Presence only: which addresses are taken is all the search needs, and a ballast's settings
// would cost several frames each. Garbled every time: several ballasts share the address,
// which is no less taken.
void AddressSearch::findAddressesInUse()
{
    tell(QStringLiteral("Looking for the short addresses in use..."));
    for (int a = 0; a < dali::ShortAddresses; ++a)
        m_taken[size_t(a)] = m_session.presence(a) != Presence::Absent;
}

void AddressSearch::enter()
{
    tell(QStringLiteral("Initialising..."));
    // Gear still in a search that another controller or a run cut short left behind (they
    // stay in it for fifteen minutes) would answer COMPARE beside the new ones and be given a
    // new address, short address or not: that search is ended first.
    send(dali::special(dali::Terminate));
    m_entered = true;
    send(dali::special(dali::Initialise, m_mode == CommissionMode::All
                                             ? InitialiseAll
                                             : InitialiseWithoutShortAddress));
    // From here on the gear are in the search: should the program end before the run does,
    // the bridge link still sends the TERMINATE.
    m_session.bridge().setPartingFrame(dali::special(dali::Terminate));
    send(dali::special(dali::Randomise));
    m_session.settle(RandomiseSettle);
}

std::optional<int> AddressSearch::nextFree() const
{
    for (int a = 0; a < dali::ShortAddresses; ++a)
        if (!m_taken[size_t(a)])
            return a;
    return std::nullopt;
}

bool AddressSearch::searchOnce()
{
    tell(QStringLiteral("Searching... %1 found").arg(m_report.ballasts.size()));
    // Nothing known to be left: one COMPARE at the top settles whether any gear is, where a
    // search would ask 24 times to hear nobody.
    if (!m_first && !m_bound && !anyLeft())
        return false;
    m_first = false;
    std::optional<quint32> collision;
    const std::optional<Found> found = findLowest(&collision);
    return found && addressFound(*found, collision);
}

bool AddressSearch::anyLeft()
{
    return compareAt(HighestRandomAddress) != ReplyNone;
}

void AddressSearch::setSearchAddress(quint32 address)
{
    static constexpr std::array<int, 3> Commands{dali::SearchAddrH, dali::SearchAddrM,
                                                 dali::SearchAddrL};
    for (size_t i = 0; i < Commands.size(); ++i) {
        const int byte = int((address >> (16 - 8 * i)) & 0xFF);
        if (m_searchBytes[i] == byte)
            continue;
        send(dali::special(Commands[i], byte));
        m_searchBytes[i] = byte;
    }
}

qint16 AddressSearch::compareAt(quint32 address)
{
    setSearchAddress(address);
    // Once: a collision is an answer, and asking again would only collide again.
    return send(dali::special(dali::Compare));
}

// The lowest random address at or above m_low of the gear still in the search, found bit by
// bit from the top: the search address is the bits found so far, then a 0, then all ones, so
// from one step to the next mostly a single byte changes. Steps whose answer is already known
// are not asked: below m_low there is no gear, and at or above the bound there is one.
// collision: set to the lowest search address at which several gear answered at once.
std::optional<AddressSearch::Found> AddressSearch::findLowest(std::optional<quint32> *collision)
{
    const bool bounded = m_bound.has_value() && *m_bound >= m_low;
    const quint32 upper = bounded ? *m_bound : HighestRandomAddress;
    quint32 found = 0;
    bool answered = false; // a COMPARE of this search answered
    bool knownYes = false; // a step was settled by the bound alone
    for (int bit = RandomBits - 1; bit >= 0; --bit) {
        const quint32 search = found | ((1u << bit) - 1);
        bool some = false;
        if (search < m_low) {
            some = false;
        } else if (bounded && search >= upper) {
            some = true;
            knownYes = true;
        } else {
            const qint16 reply = compareAt(search);
            some = reply != ReplyNone;
            answered = answered || some;
            // Several gear answered at once: the next search has a gear at or below here.
            if (reply == ReplyInvalid && (!*collision || search < **collision))
                *collision = search;
        }
        if (!some)
            found |= 1u << bit;
    }
    if (answered)
        return Found{found, true};
    if (knownYes)
        return Found{found, false};
    // Every step said none: what is left can only sit at the very top.
    if (!anyLeft())
        return std::nullopt;
    return Found{HighestRandomAddress, true};
}

// COMPARE at the address found gave a clean "no answer": no gear is left at or below it, and a
// "some" that led there was noise (a garbled reply out of nothing, or a bound drawn from one).
// Search on above it, without that bound. False when that was COMPARE at the top, which ends
// the search.
bool AddressSearch::noneUpTo(quint32 random)
{
    if (random == HighestRandomAddress)
        return false;
    m_low = random + 1;
    m_bound.reset();
    return true;
}

// QUERY SHORT ADDRESS found no gear at the address, though COMPARE said one is there. Asked
// again, COMPARE tells noise from a fault. A gear that answers COMPARE but holds no address it
// can be found at (one that ignores WITHDRAW) brings every search back to the same address,
// and would keep it going for ever: the run ends when COMPARE confirms a gear there once more.
// Noise seldom says the same thrice (this answer, then the next search's check of its bound,
// then this again), so the next search takes the answer as its bound. False when the search
// has ended.
bool AddressSearch::nobodyThere(quint32 random)
{
    if (compareAt(random) == ReplyNone)
        return noneUpTo(random);
    if (m_unheld == qint64(random)) {
        m_report.searchFailed = true;
        return false;
    }
    m_unheld = qint64(random);
    m_bound = random;
    return true;
}

bool AddressSearch::addressFound(const Found &found, std::optional<quint32> collision)
{
    const quint32 random = found.address;
    if (!found.confirmed && compareAt(random) == ReplyNone)
        return noneUpTo(random);
    setSearchAddress(random);

    BallastResult result;
    result.randomAddress = random;
    const std::optional<int> address = nextFree();
    if (!address) {
        if (send(dali::special(dali::QueryShortAddress)) == ReplyNone)
            return nobodyThere(random);
        m_unheld = -1;
        result.outcome = BallastResult::Outcome::NoFreeAddress;
        withdraw(result, collision);
        return true;
    }

    qint16 held = NoShortAddress;
    switch (programAndVerify(dali::shortAddressData(dali::ShortAddress{*address}), &held)) {
    case Check::Nobody:
        return nobodyThere(random);
    case Check::Shared:
        m_unheld = -1;
        return shared(result);
    case Check::Verified:
        m_unheld = -1;
        m_taken.set(size_t(*address));
        result.shortAddress = *address;
        m_report.end.done << *address;
        break;
    case Check::NotVerified:
        m_unheld = -1;
        result.outcome = BallastResult::Outcome::NotVerified;
        leaveWithoutAddress(held);
        break;
    }
    withdraw(result, collision);
    return true;
}

// PROGRAM SHORT ADDRESS, then VERIFY SHORT ADDRESS; once more when it did not take. A clean
// YES to VERIFY settles it: only the gear at the search address answer it, and several of
// them would garble the answer. Anything else is looked into with QUERY SHORT ADDRESS. held:
// what the gear says it holds after the last try.
AddressSearch::Check AddressSearch::programAndVerify(int data, qint16 *held)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        send(dali::special(dali::ProgramShortAddress, data));
        const qint16 verify = send(dali::special(dali::VerifyShortAddress, data));
        if (verify == dali::Yes) {
            *held = qint16(data);
            return Check::Verified;
        }
        *held = send(dali::special(dali::QueryShortAddress));
        if (*held == ReplyInvalid)
            return Check::Shared;
        if (*held == ReplyNone)
            return Check::Nobody;
        if (verify != ReplyNone && *held == data)
            return Check::Verified;
    }
    return Check::NotVerified;
}

// It holds an address, its old one or a wrong one: delete it, so that it is left without one
// as reported. Should the gear ignore that too, the address it still holds (or held, if it will
// not say) is given to no other ballast.
void AddressSearch::leaveWithoutAddress(qint16 held)
{
    if (held == NoShortAddress)
        return;
    send(dali::special(dali::ProgramShortAddress, NoShortAddress));
    const qint16 still = send(dali::special(dali::QueryShortAddress));
    if (still == NoShortAddress)
        return;
    if (const std::optional<int> kept = dali::shortAddressInData(still))
        m_taken.set(size_t(*kept));
    else if (const std::optional<int> before = dali::shortAddressInData(held))
        m_taken.set(size_t(*before));
}

// Several gear answer for one random address. They all took the address: take it back, so it
// is free for one of them, and let them pick new random addresses, a few times at most.
bool AddressSearch::shared(BallastResult &result)
{
    send(dali::special(dali::ProgramShortAddress, NoShortAddress));
    if (m_randomiseRounds < Commissioning::RandomiseRounds) {
        ++m_randomiseRounds;
        tell(QStringLiteral("Random address %1 is shared; randomising again...")
                 .arg(randomAddressText(result.randomAddress)));
        // Those withdrawn already stay out of the search, whatever they pick.
        send(dali::special(dali::Randomise));
        m_session.settle(RandomiseSettle);
        m_low = 0;
        m_bound.reset();
        m_first = true; // they are there: search at once
        return true;
    }
    result.outcome = BallastResult::Outcome::NotVerified;
    // The garbled replies came from these, not from others.
    withdraw(result, std::nullopt);
    return true;
}

void AddressSearch::withdraw(const BallastResult &result, std::optional<quint32> nextBound)
{
    send(dali::special(dali::Withdraw));
    m_report.ballasts << result;
    if (m_listener)
        m_listener->ballastCommissioned(result);
    m_low = result.randomAddress + 1;
    m_bound = nextBound;
}

} // namespace

QString randomAddressText(quint32 randomAddress)
{
    return QStringLiteral("0x") +
           QStringLiteral("%1").arg(randomAddress & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

QString ballastLine(const BallastResult &result)
{
    const QString random = randomAddressText(result.randomAddress) + QStringLiteral("  ");
    switch (result.outcome) {
    case BallastResult::Outcome::Addressed:
        return random + QStringLiteral("short address %1").arg(result.shortAddress);
    case BallastResult::Outcome::NotVerified:
        return random + QStringLiteral("not verified, left without a new address");
    case BallastResult::Outcome::NoFreeAddress:
        return random + QStringLiteral("no free short address");
    }
    return random;
}

QString summaryLine(const CommissionReport &report)
{
    QString line = QStringLiteral("%1 found: %2 addressed")
                       .arg(report.ballasts.size())
                       .arg(report.addressed());
    if (report.failed() > 0)
        line += QStringLiteral(", %1 failed").arg(report.failed());
    if (report.end.early())
        line += QStringLiteral(" (%1)").arg(runEndText(report.end.how));
    else if (report.searchFailed)
        line += QStringLiteral(" (search abandoned: a ballast answers COMPARE but none has the "
                               "address found)");
    return line;
}

int CommissionReport::addressed() const
{
    int n = 0;
    for (const BallastResult &b : ballasts)
        n += b.outcome == BallastResult::Outcome::Addressed;
    return n;
}

int CommissionReport::failed() const
{
    return int(ballasts.size()) - addressed();
}

namespace {
// On every way out of a search, a stop included: the gear would otherwise stay in the search
// for fifteen minutes. A port failure here has been logged by the transaction; the TERMINATE
// is then owed (true) until the port works again. After a shut-down this sends nothing: the
// bridge link has sent it already.
bool leaveSearch(BridgeLink &bridge, bool entered)
{
    if (!entered)
        return false;
    const bool owed =
        bridge.send(dali::special(dali::Terminate)) == PortFailure && !bridge.shuttingDown();
    bridge.setPartingFrame(std::nullopt);
    return owed;
}
} // namespace

CommissionReport Commissioning::commission(CommissionMode mode, JobListener *listener)
{
    CommissionReport report;
    AddressSearch search(m_session, mode, listener, report);
    report.end.how = m_session.run([&] {
        m_session.requireBridge();
        search.run();
    });
    report.terminateOwed = leaveSearch(m_session.bridge(), search.entered());
    return report;
}

AdoptResult Commissioning::adoptNewBallast(int shortAddress, JobListener *listener)
{
    AdoptResult result;
    CommissionReport unused;
    AddressSearch search(m_session, CommissionMode::NewGear, listener, unused);
    result.end.how = m_session.run([&] {
        // A silent bridge shows at the presence question, which asks it then.
        if (m_session.presence(shortAddress) != Presence::Absent) {
            result.outcome = AdoptResult::Outcome::AddressAnswers;
            return;
        }
        result.outcome = search.adoptSole(shortAddress, &result.randomAddress);
        if (result.outcome == AdoptResult::Outcome::Addressed)
            result.end.done << shortAddress;
    });
    result.terminateOwed = leaveSearch(m_session.bridge(), search.entered());
    return result;
}

bool sendOwedTerminate(BridgeLink &bridge)
{
    if (bridge.shuttingDown())
        return true;
    return bridge.send(dali::special(dali::Terminate)) == PortFailure;
}

ReaddressResult Commissioning::readdress(int oldAddress, int newAddress)
{
    ReaddressResult result;
    const auto valid = [](int a) { return a >= 0 && a < dali::ShortAddresses; };
    if (!valid(oldAddress) || !valid(newAddress)) {
        result.outcome = ReaddressResult::Outcome::BadNumber;
        return result;
    }
    const auto present = [&](int a) { return m_session.presence(a) != Presence::Absent; };
    result.end.how = m_session.run([&] {
        m_session.requireBridge();
        if (!present(oldAddress)) {
            result.outcome = ReaddressResult::Outcome::OldAbsent;
            return;
        }
        if (newAddress == oldAddress || present(newAddress)) {
            result.outcome = ReaddressResult::Outcome::NewInUse;
            return;
        }
        m_session.send(dali::special(dali::DataTransferRegister,
                                     dali::shortAddressData(dali::ShortAddress{newAddress})));
        m_session.send(dali::command(dali::ShortAddress{oldAddress}, dali::StoreDtrAsShortAddress));
        result.stored = true;
        const bool moved = present(newAddress) && !present(oldAddress);
        result.outcome =
            moved ? ReaddressResult::Outcome::Moved : ReaddressResult::Outcome::NotMoved;
    });
    return result;
}

bool Commissioning::identify(int shortAddress)
{
    if (shortAddress < 0 || shortAddress >= dali::ShortAddresses)
        return false;
    const dali::ShortAddress address{shortAddress};
    const RunEnd::How how = m_session.run([&] {
        for (int i = 0; i < IdentifyFlashes; ++i) {
            m_session.send(dali::command(address, dali::RecallMaxLevel));
            m_session.settle(IdentifyHalfPeriod);
            m_session.send(dali::command(address, dali::Off));
            m_session.settle(IdentifyHalfPeriod);
        }
    });
    // Stopped between a flash and its end: do not leave the lamp at full power.
    if (how == RunEnd::How::Stopped)
        m_session.bridge().send(dali::command(address, dali::Off));
    return how == RunEnd::How::Done;
}

std::optional<ShortAddressSet> Commissioning::presentAddresses()
{
    ShortAddressSet used;
    const RunEnd::How how = m_session.run([&] {
        m_session.requireBridge();
        for (int a = 0; a < dali::ShortAddresses; ++a)
            used[size_t(a)] = m_session.presence(a) != Presence::Absent;
    });
    if (how != RunEnd::How::Done)
        return std::nullopt;
    return used;
}

} // namespace lumenor
