#pragma once
// The gateway's mind, without any I/O: what it knows of the bus, what it publishes, and what
// the bus does next. The broker client feeds it messages, the bus side asks it for the next
// job and feeds back what came of it; both run on one thread, and times are milliseconds of a
// monotonic clock the caller owns (a fake one in the tests).
//
//   message -> refused on <base>/error, or a command queued (or a scan asked for)
//   nextJob -> a command that may go now (resolved against what is known of its ballasts:
//              "state":"ON" to a lit ballast sends nothing, a transition may need the fade
//              time stored first), else the bridge status when due, else the scan when due,
//              else the level poll of the ballast asked longest ago when due, else its
//              status poll (lamp failure) when due
//   results -> states, availability, lamp failures, attributes, the bridge word, discovery and
//              the scan, each retained and published only when it changed; all of them again
//              on every connection

#include "commandqueue.h"
#include "dali/busscan.h"
#include "dali/energybanks.h"
#include "dali/identity.h"
#include "discovery.h"
#include "messages.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <set>

namespace lumenor::mqtt {

struct GatewaySettings
{
    QString bus;
    QString prefix = QStringLiteral("lumenor");
    QString discoveryPrefix = QStringLiteral("homeassistant");
    bool discovery = true;
    std::chrono::milliseconds poll{5000};
    std::chrono::milliseconds scan{300'000};
    // The emergency logbook: when set, the finished results of emergency units are collected
    // into it on the polls (and a test started from a button is recorded as manual).
    QString logbook;
    // How often each ballast's energy (memory bank 202) and diagnostics (205) are read; 0:
    // never.
    std::chrono::milliseconds energy{300'000};

    QString base() const { return prefix + QLatin1Char('/') + bus; }
};

class Publisher
{
public:
    virtual ~Publisher() = default;
    virtual void publish(const QString &topic, const QByteArray &payload, bool retained) = 0;
};

// The bridge as <base>/bridge names it.
enum class BridgeState
{
    Unknown, // not asked yet
    Ok,
    Overloaded,
    NoReply,
    PortFailure,
};
QByteArray bridgeWord(BridgeState state);

// QUERY VERSION NUMBER of DALI-2 gear (version 2.0, as major << 2 + minor) and later.
inline constexpr int Dali2VersionNumber = 8;

// What the gateway's scan reads of each ballast beyond the bus scan's own questions.
struct BallastDetails
{
    std::optional<int> versionNumber;
    std::optional<int> powerOnLevel;
    std::optional<int> systemFailureLevel;
    std::optional<int> fadeTime; // codes 0-15
    std::optional<int> fadeRate;
    // Memory bank 0 and the device types: read when a ballast is first found at an address.
    std::optional<GearIdentity> identity;

    bool dali2() const { return versionNumber && *versionNumber >= Dali2VersionNumber; }
};

// One ballast's energy and diagnostics as read; how == Stopped: cut short for a command.
struct EnergyResult
{
    RunEnd::How how = RunEnd::How::Done;
    dali::EnergyReading energy;
    std::optional<dali::BankContent> diagnostics; // read when asked for
};

struct Job
{
    enum class Kind
    {
        None,
        Command,
        BridgeStatus,
        Scan,
        Poll,       // QUERY ACTUAL LEVEL
        StatusPoll, // QUERY STATUS: the lamp failure
        // An emergency unit: one query of its poll (`step`), so a light command never waits
        // for more than one; and, with a logbook, the collect of its finished results.
        EmergencyStep,
        EmergencyCollect,
        Energy, // memory banks 202 and 205, latched, given way to any command
    };
    Kind kind = Kind::None;
    QueuedCommand command;            // Command, as resolved
    std::optional<int> storeFadeTime; // Command: DTR, STORE DTR AS FADE TIME first
    int address = -1;                 // Poll, StatusPoll, EmergencyStep, EmergencyCollect, Energy
    int step = 0;                     // EmergencyStep: which of EmergencyStepCount queries
    bool diagnostics = false;         // Energy: bank 205 too
};

// The queries of an emergency unit's poll, one job each: mode, emergency status, failure
// status, battery charge, the last duration test, the rated duration.
inline constexpr int EmergencyStepCount = 6;

// How often the bridge status is asked while it answers, and how a bridge that does not
// (port gone, bridge silent) is tried again: from the first interval, doubling up to the last.
inline constexpr std::chrono::milliseconds BridgeStatusInterval{5000};
inline constexpr std::chrono::milliseconds BridgeRetryFirst{1000};
inline constexpr std::chrono::milliseconds BridgeRetryLast{5000};
// However often Home Assistant says it is online, the configurations go again at most this
// often: the last "online" of a burst is answered when the interval is over.
inline constexpr std::chrono::milliseconds DiscoveryRepublishInterval{5000};
// A ballast that missed this many polls in a row is unavailable.
inline constexpr int MissedPollsUnavailable = 2;
// A ballast's status (its lamp failure) is asked once every this many level polls, and an
// emergency unit polled as often.
inline constexpr int LevelPollsPerStatusPoll = 6;

class GatewayCore
{
public:
    GatewayCore(const GatewaySettings &settings, Publisher &publisher);

    const Topics &topics() const { return m_topics; }
    // Every topic to subscribe to on each connection.
    QStringList subscriptions() const;

    // The broker. connected() publishes "online" and every retained message again.
    void connected();
    void disconnected();
    // retained: the broker kept it (it was sent before this connection).
    void message(const QString &topic, const QByteArray &payload, bool retained, qint64 nowMs);
    // A clean end: the status is "offline" from now on (published while connected).
    void goingOffline();

    // The bus.
    Job nextJob(qint64 nowMs);
    // What may go between two addresses of a scan: commands and the bridge status only.
    Job nextJobDuringScan(qint64 nowMs);
    // When nextJob() has something next; nowMs when it has now.
    qint64 nextJobAt(qint64 nowMs) const;

    // What came of each job. A result of PortFailure means the port was gone.
    void commandDone(const QueuedCommand &command, qint16 result, qint64 nowMs);
    void bridgeStatusDone(qint16 result, qint64 nowMs);
    void pollDone(int address, qint16 result, qint64 nowMs);
    void statusPollDone(int address, qint16 result, qint64 nowMs);
    void scanDone(const ScanResult &result, qint64 nowMs);
    // What the scan read next of one ballast it found.
    void detailsDone(int address, const BallastDetails &details, qint64 nowMs);
    // One query of an emergency unit's poll; after the last its state is published.
    void emergencyStepDone(int address, int step, qint16 result, qint64 nowMs);
    // The collect of an emergency unit's finished results into the logbook.
    void emergencyCollectDone(int address, RunEnd::How how, bool failed, qint64 nowMs);
    void energyDone(int address, const EnergyResult &result, qint64 nowMs);
    // A command could go now: an energy read gives way to it before its next frame.
    bool commandWaiting(qint64 nowMs) const;
    // Whether the scan still has to read this address's identity (memory bank 0).
    bool identityWanted(int address) const;

    // The bridge answers (ok or overloaded): commands, polls and scans may go.
    bool busUsable() const;
    // For tests and the benchmark.
    BridgeState bridgeState() const { return m_bridge; }
    int waitingCommands() const { return m_queue.size(); }
    std::optional<int> knownLevel(int address) const;

private:
    struct Ballast
    {
        ScannedBallast scanned;
        BallastDetails details;
        bool present = false; // found at the last complete scan
        std::optional<int> level;
        std::optional<int> lastOnLevel; // the last level above 0 seen
        bool available = false;
        int missedPolls = 0;
        std::optional<int> tcKelvin; // a colour temperature ballast's, as last set or scanned
        // The fade time the gear has as far as the gateway knows: scanned, or stored by it.
        std::optional<int> fadeTime;
        std::optional<int> scene;      // recalled last, until the level changes otherwise
        std::optional<int> sceneLevel; // the level the first poll after it found
        std::optional<bool> lampFailure;
        qint64 askedAt = 0;       // the last poll or command (later: a fade under way)
        qint64 statusAskedAt = 0; // the last status poll or scan
        // Emergency units (device type 1): the answers of the poll under way.
        struct Emergency
        {
            int step = 0;
            std::array<std::optional<quint8>, EmergencyStepCount> answers;
            qint64 askedAt = 0; // the last complete poll
            bool collectOwed = false;
        };
        std::optional<Emergency> emergency;
        // Energy and diagnostics: whether the gear has the banks (unknown until read), when
        // they are read next, and the energy counter as published.
        std::optional<bool> energyBank;
        std::optional<bool> diagnosticsBank;
        qint64 energyDueAt = 0;
        std::optional<double> publishedKwh;
        std::optional<double> lowerKwh; // a reading below it, waiting to be confirmed
    };

    // force: published again even when unchanged ("state":"ON" to a lit light).
    void publishRetained(const QString &topic, const QByteArray &payload, bool force = false);
    void republishDiscovery();
    // Home Assistant said online: the configurations now, or once the interval is over.
    void discoveryOnline(qint64 nowMs);
    void republishDiscoveryWhenDue(qint64 nowMs);
    void refuse(const QString &topic, const QString &error);
    void refuseWaiting(const QString &why);
    void setBridge(BridgeState state, qint64 nowMs);
    void busLost(BridgeState state, qint64 nowMs);
    void setAvailable(int address, bool available);
    void setLevel(int address, int level, bool force = false);
    void publishState(int address, bool force = false);
    void publishGroups(bool force = false);
    void publishBallastEntities(int address);
    void publishEmergency(int address);
    BallastEntityInfo entityInfo(int address) const;
    void publishEnergy(int address, const dali::EnergyReading &energy);
    void publishDiagnostics(int address, const dali::BankContent &content);
    void removeFormerConfig(const QString &topic, const QByteArray &payload);
    // The command as it goes to the bus now; false when nothing needs to go.
    bool resolve(Job &job);
    QVector<int> ballastsOf(const dali::Address &target) const;
    int levelSetBy(const Ballast &b, const LightCommand &c) const;
    // Why a command's colour temperature cannot go to the target (checked at a found one).
    std::optional<QString> colourRefusal(const dali::Address &target, const LightCommand &c) const;

    GatewaySettings m_settings;
    Publisher &m_publisher;
    Topics m_topics;
    Discovery m_discovery;
    CommandQueue m_queue;
    bool m_connected = false;
    std::optional<qint64> m_discoveryRepublishedAt;
    bool m_discoveryRepublishOwed = false;

    // Retained messages in the order first published: status first.
    QStringList m_retainedOrder;
    QHash<QString, QByteArray> m_retained;

    std::map<int, Ballast> m_ballasts; // every ballast ever found; a gone one is kept absent
    std::set<int> m_groupsShown;       // groups that have had members
    bool m_allShown = false;           // the light of the whole bus: since a ballast was found
    QSet<QString> m_formerConfigs;     // where earlier versions' configurations may be left
    BridgeState m_bridge = BridgeState::Unknown;
    qint64 m_bridgeDueAt = 0;
    std::chrono::milliseconds m_retry = BridgeRetryFirst;
    qint64 m_scanDueAt = 0;
    bool m_scanRequested = false;
    bool m_scanning = false;
};

} // namespace lumenor::mqtt
