#include "commissioning.h"

#include "commands.h"
#include "frames.h"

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
    switch (report.end) {
    case CommissionEnd::Finished:
        break;
    case CommissionEnd::Stopped:
        line += QStringLiteral(" (stopped)");
        break;
    case CommissionEnd::PortFailure:
        line += QStringLiteral(" (the port cannot be opened)");
        break;
    case CommissionEnd::BridgeSilent:
        line += QStringLiteral(" (no reply from the bridge)");
        break;
    case CommissionEnd::SearchFailed:
        line += QStringLiteral(" (search abandoned: a ballast answers COMPARE but none has "
                               "the address found)");
        break;
    }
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

Commissioning::Commissioning(BridgeLink &bridge, Clock &clock, EventPump &pump)
    : m_bridge(bridge), m_clock(clock), m_pump(pump)
{
}

void Commissioning::checkStop() const
{
    if (m_stop && m_stop())
        throw Abort{CommissionEnd::Stopped};
}

qint16 Commissioning::reached(qint16 result)
{
    if (result == PortFailure)
        throw Abort{CommissionEnd::PortFailure};
    return result;
}

qint16 Commissioning::send(const DaliFrame &frame)
{
    checkStop();
    return reached(m_bridge.send(frame));
}

void Commissioning::requireBridge()
{
    // A silent bridge makes every query "invalid", which the search would take for gear
    // answering at once; ask the bridge itself first.
    checkStop();
    if (reached(m_bridge.SendBridgeCommand(bridgecommand::Status, 0, 0)) < 0)
        throw Abort{CommissionEnd::BridgeSilent};
}

bool Commissioning::present(int shortAddress)
{
    // "No answer" is a clean answer here; only a garbled reply is asked again, and one that
    // stays garbled means something is there.
    return send(dali::command(dali::ShortAddress{shortAddress}, dali::QueryControlGear)) !=
           ReplyNone;
}

ShortAddressSet Commissioning::scan()
{
    // Presence only: which addresses are taken is all the search needs, and a ballast's
    // settings would cost several frames each.
    ShortAddressSet used;
    for (int a = 0; a < dali::ShortAddresses; ++a) {
        const qint16 reply = send(dali::command(dali::ShortAddress{a}, dali::QueryControlGear));
        // Garbled every time: several ballasts share the address, which is no less taken,
        // unless the bridge itself has gone silent.
        if (reply == ReplyInvalid)
            requireBridge();
        used[size_t(a)] = reply != ReplyNone;
    }
    return used;
}

std::optional<ShortAddressSet> Commissioning::presentAddresses()
{
    try {
        requireBridge();
        return scan();
    } catch (const Abort &) {
        return std::nullopt;
    }
}

void Commissioning::settle(std::chrono::milliseconds duration)
{
    constexpr int Day = 24 * 3600 * 1000;
    const QTime start = m_clock.now();
    for (;;) {
        int elapsed = start.msecsTo(m_clock.now());
        if (elapsed < 0)
            elapsed += Day; // past midnight
        if (elapsed >= duration.count())
            return;
        m_pump.waitForEvents(duration - std::chrono::milliseconds(elapsed));
    }
}

void Commissioning::setSearchAddress(quint32 address)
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

qint16 Commissioning::compareAt(quint32 address)
{
    setSearchAddress(address);
    // Once: a collision is an answer, and asking again would only collide again.
    return send(dali::special(dali::Compare));
}

// The lowest random address at or above `low` of the gear still in the search, found bit by
// bit from the top: the search address is the bits found so far, then a 0, then all ones, so
// from one step to the next mostly a single byte changes. Steps whose answer is already known
// are not asked: below `low` there is no gear, and at or above `bound` there is one.
std::optional<Commissioning::Found> Commissioning::findLowest(quint32 low,
                                                              std::optional<quint32> bound,
                                                              std::optional<quint32> *collision)
{
    const bool bounded = bound.has_value() && *bound >= low;
    const quint32 upper = bounded ? *bound : HighestRandomAddress;
    quint32 found = 0;
    bool answered = false; // a COMPARE of this search answered
    bool knownYes = false; // a step was settled by the bound alone
    for (int bit = RandomBits - 1; bit >= 0; --bit) {
        const quint32 search = found | ((1u << bit) - 1);
        bool some = false;
        if (search < low) {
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
    if (compareAt(HighestRandomAddress) == ReplyNone)
        return std::nullopt;
    return Found{HighestRandomAddress, true};
}

CommissionReport Commissioning::commission(CommissionMode mode, CommissionListener *listener)
{
    CommissionReport report;
    const auto tell = [listener](const QString &text) {
        if (listener)
            listener->progress(text);
    };
    const auto done = [&](const BallastResult &result) {
        report.ballasts << result;
        if (listener)
            listener->ballastDone(result);
    };

    m_searchBytes = {-1, -1, -1};
    bool initialised = false;
    try {
        requireBridge();
        if (mode == CommissionMode::All) {
            // Every ballast is numbered afresh, so each gives up its address first. Otherwise
            // the first ones found would take addresses that ballasts further on in the search
            // still hold, and a run that stops, fails or meets a ballast that cannot be
            // programmed would leave two on one address. This way a run that ends part-way
            // leaves the rest without an address, for --new to finish. A ballast that keeps
            // its address all the same shows up in the scan below, and nobody else gets it.
            tell(QStringLiteral("Deleting the short addresses..."));
            send(dali::special(dali::DataTransferRegister, NoShortAddress));
            send(dali::command(dali::Broadcast{}, dali::StoreDtrAsShortAddress));
        }
        tell(QStringLiteral("Looking for the short addresses in use..."));
        ShortAddressSet taken = scan();
        const auto nextFree = [&taken]() -> std::optional<int> {
            for (int a = 0; a < dali::ShortAddresses; ++a)
                if (!taken[size_t(a)])
                    return a;
            return std::nullopt;
        };

        tell(QStringLiteral("Initialising..."));
        // Gear still in a search that another controller or a run cut short left behind (they
        // stay in it for fifteen minutes) would answer COMPARE beside the new ones and be
        // given a new address, short address or not: that search is ended first.
        send(dali::special(dali::Terminate));
        initialised = true;
        send(dali::special(dali::Initialise, mode == CommissionMode::All
                                                 ? InitialiseAll
                                                 : InitialiseWithoutShortAddress));
        // From here on the gear are in the search: should the program end before the run
        // does, the bridge link still sends the TERMINATE.
        m_bridge.setPartingFrame(dali::special(dali::Terminate));
        send(dali::special(dali::Randomise));
        settle(RandomiseSettle);

        quint32 low = 0;
        std::optional<quint32> bound;
        int randomiseRounds = 0;
        // Where COMPARE last confirmed a gear that QUERY SHORT ADDRESS then did not find; -1
        // for nowhere since the last gear that answered.
        qint64 unheld = -1;
        for (int searches = 0;; ++searches) {
            if (searches == MostSearches)
                throw Abort{CommissionEnd::SearchFailed};
            tell(QStringLiteral("Searching... %1 found").arg(report.ballasts.size()));
            std::optional<quint32> collision;
            const std::optional<Found> found = findLowest(low, bound, &collision);
            if (!found)
                break;
            const quint32 random = found->address;
            // COMPARE at the address found gave a clean "no answer": no gear is left at or
            // below it, and a "some" that led there was noise (a garbled reply out of nothing,
            // or a bound drawn from one). Search on above it, without that bound. True when
            // that was COMPARE at the top, which ends the search.
            const auto noneUpTo = [&] {
                if (random == HighestRandomAddress)
                    return true;
                low = random + 1;
                bound.reset();
                return false;
            };
            if (!found->confirmed && compareAt(random) == ReplyNone) {
                if (noneUpTo())
                    break;
                continue;
            }
            setSearchAddress(random);
            // QUERY SHORT ADDRESS found no gear at the address, though COMPARE said one is
            // there. Asked again, COMPARE tells noise from a fault. A gear that answers COMPARE
            // but holds no address it can be found at (one that ignores WITHDRAW) brings every
            // search back to the same address, and would keep it going for ever: the run ends
            // when COMPARE confirms a gear there once more. Noise seldom says the same thrice
            // (this answer, then the next search's check of its bound, then this again), so
            // the next search takes the answer as its bound. True when the search has ended.
            const auto nobodyThere = [&] {
                if (compareAt(random) == ReplyNone)
                    return noneUpTo();
                if (unheld == qint64(random))
                    throw Abort{CommissionEnd::SearchFailed};
                unheld = qint64(random);
                bound = random;
                return false;
            };

            BallastResult result;
            result.randomAddress = random;
            const std::optional<int> address = nextFree();
            if (!address) {
                if (send(dali::special(dali::QueryShortAddress)) == ReplyNone) {
                    if (nobodyThere())
                        break;
                    continue;
                }
                unheld = -1;
                result.outcome = BallastResult::Outcome::NoFreeAddress;
                send(dali::special(dali::Withdraw));
                done(result);
                low = random + 1;
                bound = collision;
                continue;
            }

            const int data = dali::shortAddressData(dali::ShortAddress{*address});
            enum class Check
            {
                Verified,
                NotVerified,
                Shared,
                Nobody // no gear has this random address
            } check = Check::NotVerified;
            qint16 held = NoShortAddress; // what the gear says it holds after a try
            for (int attempt = 0; attempt < 2 && check == Check::NotVerified; ++attempt) {
                send(dali::special(dali::ProgramShortAddress, data));
                const qint16 verify = send(dali::special(dali::VerifyShortAddress, data));
                held = send(dali::special(dali::QueryShortAddress));
                if (held == ReplyInvalid)
                    check = Check::Shared; // several gear answer for this random address
                else if (held == ReplyNone)
                    check = Check::Nobody;
                else if (verify != ReplyNone && held == data)
                    check = Check::Verified;
            }

            if (check == Check::Nobody) {
                if (nobodyThere())
                    break;
                continue;
            }
            unheld = -1;

            if (check == Check::Shared) {
                // They all took the address; take it back, so it is free for one of them.
                send(dali::special(dali::ProgramShortAddress, NoShortAddress));
                if (randomiseRounds < RandomiseRounds) {
                    ++randomiseRounds;
                    tell(QStringLiteral("Random address %1 is shared; randomising again...")
                             .arg(randomAddressText(random)));
                    // Those withdrawn already stay out of the search, whatever they pick.
                    send(dali::special(dali::Randomise));
                    settle(RandomiseSettle);
                    low = 0;
                    bound.reset();
                    continue;
                }
                result.outcome = BallastResult::Outcome::NotVerified;
                send(dali::special(dali::Withdraw));
                done(result);
                low = random + 1;
                bound.reset(); // the garbled replies came from these, not from others
                continue;
            }

            if (check == Check::Verified) {
                taken.set(size_t(*address));
                result.shortAddress = *address;
            } else {
                result.outcome = BallastResult::Outcome::NotVerified;
                if (held != NoShortAddress) {
                    // It holds an address, its old one or a wrong one: delete it, so that it
                    // is left without one as reported. Should the gear ignore that too, the
                    // address it still holds (or held, if it will not say) is given to no
                    // other ballast.
                    send(dali::special(dali::ProgramShortAddress, NoShortAddress));
                    const qint16 still = send(dali::special(dali::QueryShortAddress));
                    if (still != NoShortAddress) {
                        if (const std::optional<int> kept = dali::shortAddressInData(still))
                            taken.set(size_t(*kept));
                        else if (const std::optional<int> before = dali::shortAddressInData(held))
                            taken.set(size_t(*before));
                    }
                }
            }
            send(dali::special(dali::Withdraw));
            done(result);
            low = random + 1;
            bound = collision;
        }
        report.end = CommissionEnd::Finished;
    } catch (const Abort &abort) {
        report.end = abort.end;
    }
    if (initialised) {
        // On every way out, a stop included: the gear would otherwise stay in the search for
        // fifteen minutes. A port failure here has been logged by the transaction; the
        // TERMINATE is then owed until the port works again. After a shut-down this sends
        // nothing: the bridge link has sent it already.
        m_terminateOwed = m_bridge.send(dali::special(dali::Terminate)) == PortFailure &&
                          !m_bridge.shuttingDown();
        m_bridge.setPartingFrame(std::nullopt);
    }
    return report;
}

void Commissioning::sendOwedTerminate()
{
    if (m_terminateOwed && !m_bridge.shuttingDown())
        m_terminateOwed = m_bridge.send(dali::special(dali::Terminate)) == PortFailure;
}

ReaddressOutcome Commissioning::readdress(int oldAddress, int newAddress)
{
    const auto valid = [](int a) { return a >= 0 && a < dali::ShortAddresses; };
    if (!valid(oldAddress) || !valid(newAddress))
        return ReaddressOutcome::BadNumber;
    try {
        requireBridge();
        if (!present(oldAddress))
            return ReaddressOutcome::OldAbsent;
        if (newAddress == oldAddress || present(newAddress))
            return ReaddressOutcome::NewInUse;
        send(dali::special(dali::DataTransferRegister,
                           dali::shortAddressData(dali::ShortAddress{newAddress})));
        send(dali::command(dali::ShortAddress{oldAddress}, dali::StoreDtrAsShortAddress));
        const bool moved = present(newAddress) && !present(oldAddress);
        return moved ? ReaddressOutcome::Moved : ReaddressOutcome::NotMoved;
    } catch (const Abort &abort) {
        switch (abort.end) {
        case CommissionEnd::Stopped:
            return ReaddressOutcome::Stopped;
        case CommissionEnd::BridgeSilent:
            return ReaddressOutcome::BridgeSilent;
        default:
            return ReaddressOutcome::PortFailure;
        }
    }
}

bool Commissioning::identify(int shortAddress)
{
    if (shortAddress < 0 || shortAddress >= dali::ShortAddresses)
        return false;
    const dali::ShortAddress address{shortAddress};
    try {
        for (int i = 0; i < IdentifyFlashes; ++i) {
            send(dali::command(address, dali::RecallMaxLevel));
            settle(IdentifyHalfPeriod);
            send(dali::command(address, dali::Off));
            settle(IdentifyHalfPeriod);
        }
        return true;
    } catch (const Abort &abort) {
        // Stopped between a flash and its end: do not leave the lamp at full power.
        if (abort.end == CommissionEnd::Stopped)
            m_bridge.send(dali::command(address, dali::Off));
        return false;
    }
}

} // namespace lumenor
