/*
 * Decides what the gateway does next and turns results from the bus into MQTT publications,
 * without touching the bus itself. message() checks what comes in and either refuses it on the
 * error topic or queues it; nextJob() hands out one job at a time, and the Done method matching
 * that job takes its result, updates the ballast table and publishes. The methods share that
 * table, the bridge state and a store of retained payloads, which keeps filling while disconnected
 * and is sent whole by connected(). Time comes in as milliseconds and schedules are "asked at" or
 * "due at" stamps, so moving a stamp is how one result brings another job forward or puts it off.
 * Losing the bus makes the ballasts unavailable and empties the queue; the bridge's next good
 * answer requests a scan.
 */
#include "gatewaycore.h"

#include "emergency/status.h"

#include "dali/colourtemperature.h"
#include "dali/identity.h"
#include "dali/scanreport.h"

#include "bridge/bridgecommands.h"
#include "bridge/bridgelink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

namespace lumenor::mqtt {

namespace {
// These two words serve the gateway's own status, the availability of lights and groups, and the
// word message() expects on the discovery status topic, so changing one changes all of these.
const QByteArray Online = QByteArrayLiteral("online");
const QByteArray Offline = QByteArrayLiteral("offline");
constexpr int StatusLampFailure = 0x02; // bit 1 of QUERY STATUS's answer
} // namespace

// The word goes out as the bridge topic's payload and is also quoted in refusal texts. Unknown
// gives an empty array, which is why message() has a separate text for a bridge that has not
// answered yet.
QByteArray bridgeWord(BridgeState state)
{
    switch (state) {
    case BridgeState::Unknown:
        break;
    case BridgeState::Ok:
        return QByteArrayLiteral("ok");
    case BridgeState::Overloaded:
        return QByteArrayLiteral("overloaded");
    case BridgeState::NoReply:
        return QByteArrayLiteral("no reply");
    case BridgeState::PortFailure:
        return QByteArrayLiteral("port failure");
    }
    return {};
}

// m_discovery is built from m_topics, so m_topics has to be declared before it in the class:
// members are initialised in declaration order, whatever the order written here.
GatewayCore::GatewayCore(const GatewaySettings &settings, Publisher &publisher)
    : m_settings(settings), m_publisher(publisher), m_topics(settings.base()),
      m_discovery(settings.discoveryPrefix, settings.prefix, settings.bus, m_topics)
{
    // publishRetained() stores the payload whether or not there is a connection, so what is set up
    // here also goes out with connected().
    publishRetained(m_topics.status(), Online);
    if (m_settings.discovery) {
        for (const DiscoveryMessage &d : {m_discovery.bridgeSensor(), m_discovery.scanButton()})
            publishRetained(d.topic, d.payload);
        // Kept as a set because message() looks up incoming topics in it. With discovery off it
        // stays empty, and no topic is then taken for a former configuration.
        const QStringList former = m_discovery.formerConfigTopics();
        m_formerConfigs = QSet<QString>(former.begin(), former.end());
    }
}

QStringList GatewayCore::subscriptions() const
{
    QStringList topics = m_topics.subscriptions();
    if (m_settings.discovery)
        topics << m_discovery.statusTopic() << m_discovery.formerConfigTopics();
    return topics;
}

// Sends the whole store again on each connection, since the broker may have lost its retained
// messages or missed changes made while the connection was down. It publishes directly:
// publishRetained() would hold back payloads that have not changed.
void GatewayCore::connected()
{
    m_connected = true;
    for (const QString &topic : std::as_const(m_retainedOrder))
        m_publisher.publish(topic, m_retained.value(topic), true);
}

// From here on publishRetained() only updates the store, and refusals are dropped.
void GatewayCore::disconnected()
{
    m_connected = false;
}

// Has to run while the connection still stands; after disconnected() the word would reach the
// store but not the broker.
void GatewayCore::goingOffline()
{
    publishRetained(m_topics.status(), Offline);
}

// Stores the payload as the topic's last known value and publishes it only when it differs from
// the stored one, so callers may publish after each poll without flooding the broker. With `force`
// an unchanged payload goes out as well, for a command that changed nothing but whose sender waits
// for a state.
void GatewayCore::publishRetained(const QString &topic, const QByteArray &payload, bool force)
{
    const auto it = m_retained.constFind(topic);
    if (it != m_retained.constEnd() && *it == payload) {
        if (force && m_connected)
            m_publisher.publish(topic, payload, true);
        return;
    }
    // A topic enters the order once, at its first payload; later changes keep its place, so
    // connected() replays the topics in the order they first appeared.
    if (it == m_retained.constEnd())
        m_retainedOrder << topic;
    m_retained.insert(topic, payload);
    if (m_connected)
        m_publisher.publish(topic, payload, true);
}

// Picks the configurations out of the store by the shape of their topic, prefix at the front and
// "/config" at the end, so states and availability are not sent again. While disconnected there is
// nothing to do, as connected() sends everything.
void GatewayCore::republishDiscovery()
{
    if (!m_connected)
        return;
    const QString prefix = m_settings.discoveryPrefix + QLatin1Char('/');
    for (const QString &topic : std::as_const(m_retainedOrder))
        if (topic.startsWith(prefix) && topic.endsWith(QLatin1String("/config")))
            m_publisher.publish(topic, m_retained.value(topic), true);
}

// Only notes that a republish is owed and lets the interval decide. The first "online" is answered
// at once; one that follows within DiscoveryRepublishInterval is carried out later from
// nextJobDuringScan(), and several in between become a single republish.
void GatewayCore::discoveryOnline(qint64 nowMs)
{
    m_discoveryRepublishOwed = true;
    republishDiscoveryWhenDue(nowMs);
}

void GatewayCore::republishDiscoveryWhenDue(qint64 nowMs)
{
    if (!m_discoveryRepublishOwed ||
        (m_discoveryRepublishedAt &&
         nowMs < *m_discoveryRepublishedAt + DiscoveryRepublishInterval.count()))
        return;
    // Cleared before publishing, and also when there is no connection, because the next
    // connected() sends the configurations anyway.
    m_discoveryRepublishOwed = false;
    m_discoveryRepublishedAt = nowMs;
    republishDiscovery();
}

// Published without the retain flag and lost while disconnected: an error belongs to the moment of
// its message and must not greet a later subscriber.
void GatewayCore::refuse(const QString &topic, const QString &error)
{
    if (m_connected)
        m_publisher.publish(m_topics.error(), errorPayload(topic, error), false);
}

// Takes one incoming message through its checks in order: discovery status, former configurations,
// then the gateway's own command topics. A command is queued only after passing all its checks,
// and nothing is sent from here; nextJobDuringScan() takes it from the queue later.
void GatewayCore::message(const QString &topic, const QByteArray &payload, bool retained,
                          qint64 nowMs)
{
    // Comes before the check for retained messages, so a retained "online" on the discovery status
    // topic still counts.
    if (m_settings.discovery && topic == m_discovery.statusTopic()) {
        if (payload.trimmed() == Online)
            discoveryOnline(nowMs);
        return;
    }
    if (m_formerConfigs.contains(topic)) {
        // The retain flag marks a configuration the broker had kept. A live message on the topic
        // is ignored, including the empty one removeFormerConfig() publishes when it comes back
        // without the flag.
        if (retained)
            removeFormerConfig(topic, payload);
        return;
    }
    const std::optional<Topics::Incoming> incoming = m_topics.parse(topic);
    if (!incoming)
        return;
    // A command someone left retained would be carried out again on every connection.
    if (retained) {
        refuse(topic, QStringLiteral("retained message: commands are never retained"));
        return;
    }
    if (const QString *error = std::get_if<QString>(&*incoming)) {
        refuse(topic, *error);
        return;
    }
    if (std::holds_alternative<Topics::ScanRequest>(*incoming)) {
        // A flag and not a queue: several requests before the scan starts give one scan. nextJob()
        // clears it at the start, so a request that arrives during a scan causes another one
        // afterwards.
        m_scanRequested = true;
        return;
    }
    // The checks run from the payload to the ballast to the bridge, and the first that fails gives
    // the only answer. The command is queued only when none of them fails.
    if (const auto *identify = std::get_if<Topics::IdentifyRequest>(&*incoming)) {
        const auto it = m_ballasts.find(identify->address);
        if (payload.trimmed() != "PRESS")
            refuse(topic, QStringLiteral("identify takes \"PRESS\""));
        else if (it == m_ballasts.end() || !it->second.present)
            refuse(topic, QStringLiteral("no ballast found at address %1").arg(identify->address));
        else if (!it->second.details.dali2())
            refuse(topic, QStringLiteral("short address %1 is not DALI-2 gear: it has no "
                                         "IDENTIFY DEVICE")
                              .arg(identify->address));
        else if (!busUsable())
            refuse(topic, QStringLiteral("not sent: the bridge reports %1")
                              .arg(QString::fromLatin1(bridgeWord(m_bridge))));
        else
            for (const QueuedCommand &c :
                 m_queue.add(QueuedCommand{dali::ShortAddress{identify->address},
                                           LightCommand{LightCommand::Action::Identify}, topic}))
                refuse(c.topic, QStringLiteral("not sent: more than %1 commands waiting")
                                    .arg(CommandQueue::Capacity));
        return;
    }
    // Follows the same pattern as identify, but requires the ballast to be known as emergency
    // gear, which scanDone() or detailsDone() establishes. The two accepted words select the
    // action.
    if (const auto *test = std::get_if<Topics::EmergencyTestRequest>(&*incoming)) {
        const auto it = m_ballasts.find(test->address);
        const QByteArray word = payload.trimmed();
        if (word != "function" && word != "duration")
            refuse(topic, QStringLiteral("an emergency test is \"function\" or \"duration\""));
        else if (it == m_ballasts.end() || !it->second.present)
            refuse(topic, QStringLiteral("no ballast found at address %1").arg(test->address));
        else if (!it->second.emergency)
            refuse(topic, QStringLiteral("short address %1 is not emergency gear (device type 1): "
                                         "nothing sent")
                              .arg(test->address));
        else if (!busUsable())
            refuse(topic, QStringLiteral("not sent: the bridge reports %1")
                              .arg(QString::fromLatin1(bridgeWord(m_bridge))));
        else
            for (const QueuedCommand &c : m_queue.add(QueuedCommand{
                     dali::ShortAddress{test->address},
                     LightCommand{word == "function" ? LightCommand::Action::FunctionTest
                                                     : LightCommand::Action::DurationTest},
                     topic}))
                refuse(c.topic, QStringLiteral("not sent: more than %1 commands waiting")
                                    .arg(CommandQueue::Capacity));
        return;
    }
    // The other alternatives have returned above, so the variant holds an address here. A new
    // alternative in Topics::Incoming needs its own branch before this line, or std::get throws.
    const dali::Address target = std::get<dali::Address>(*incoming);
    // Only a short address can be checked against the table. A group or broadcast is accepted even
    // when no member is known, as the gear decide for themselves whether they are addressed.
    if (target.kind() == dali::Address::Kind::Short) {
        const auto it = m_ballasts.find(target.number());
        if (it == m_ballasts.end() || !it->second.present) {
            refuse(topic, QStringLiteral("no ballast found at address %1").arg(target.number()));
            return;
        }
    }
    const ParsedPayload parsed = parseSetPayload(payload);
    if (const QString *error = std::get_if<QString>(&parsed)) {
        refuse(topic, *error);
        return;
    }
    // Must follow the check for a known ballast: for a short address colourRefusal() uses at(),
    // which throws when the address has no entry.
    if (const std::optional<QString> why = colourRefusal(target, std::get<LightCommand>(parsed))) {
        refuse(topic, *why);
        return;
    }
    // The rest of the payload is carried out; what is not acted on is said, never dropped
    // silently.
    const QStringList ignored = std::get<LightCommand>(parsed).ignoredKeys;
    // This refusal is only a notice and does not return: a payload with one unknown key still has
    // its other keys carried out.
    if (!ignored.isEmpty()) {
        QStringList quoted;
        for (const QString &key : ignored)
            quoted << QLatin1Char('"') + key + QLatin1Char('"');
        refuse(topic, QStringLiteral("%1 %2 not acted on")
                          .arg(ignored.size() == 1 ? QStringLiteral("key") : QStringLiteral("keys"),
                               quoted.join(QStringLiteral(", "))));
    }
    // Refused at once instead of queued, so that a command given during an outage does not switch
    // the lights long afterwards when the bridge comes back.
    if (!busUsable()) {
        refuse(topic, m_bridge == BridgeState::Unknown
                          ? QStringLiteral("not sent: the bridge has not answered yet")
                          : QStringLiteral("not sent: the bridge reports %1")
                                .arg(QString::fromLatin1(bridgeWord(m_bridge))));
        return;
    }
    // The queue may drop commands to make room for this one, up to its Capacity; the dropped ones
    // are reported below, each on behalf of the topic it came from.
    const QVector<QueuedCommand> pushedOut =
        m_queue.add(QueuedCommand{target, std::get<LightCommand>(parsed), topic});
    for (const QueuedCommand &c : pushedOut)
        refuse(
            c.topic,
            QStringLiteral("not sent: more than %1 commands waiting").arg(CommandQueue::Capacity));
}

// Overloaded counts as usable because the bridge did answer. In the other states nextJob() gives
// out nothing but bridge status queries.
bool GatewayCore::busUsable() const
{
    return m_bridge == BridgeState::Ok || m_bridge == BridgeState::Overloaded;
}

// Tells whether the next details read should include the identity. It is wanted until it has been
// read once; scanDone() forgets it when a ballast reappears at an address that had been empty,
// which makes this true again.
bool GatewayCore::identityWanted(int address) const
{
    const auto it = m_ballasts.find(address);
    return it == m_ballasts.end() || !it->second.present || !it->second.details.identity;
}

void GatewayCore::removeFormerConfig(const QString &topic, const QByteArray &payload)
{
    // Only a configuration of this gateway's own (its topics under this base): another
    // gateway may own the topic now, with its ids kept.
    const QJsonObject config = QJsonDocument::fromJson(payload).object();
    const QString base = m_topics.base() + QLatin1Char('/');
    // One string value starting with this base is enough. The slash added to the base keeps a
    // longer name with the same beginning from matching: with base "a/bus1", a topic under
    // "a/bus10/" is not ours.
    const bool ours = std::any_of(config.begin(), config.end(), [&](const QJsonValue &v) {
        return v.isString() && v.toString().startsWith(base);
    });
    // An empty retained payload is how MQTT deletes a retained message. It bypasses
    // publishRetained() so that the deleted topic never enters the store.
    if (ours && m_connected)
        m_publisher.publish(topic, QByteArray(), true);
}

// The order of the blocks is the priority: waiting commands, bridge status, scan, energy, level
// and status polls, emergency units. Each call gives one job, so a command that arrives meanwhile
// is considered again before the next lower job.
Job GatewayCore::nextJob(qint64 nowMs)
{
    Job job = nextJobDuringScan(nowMs);
    // Without a usable bridge the job is either a bridge status query or None, and the blocks
    // below must not run.
    if (job.kind != Job::Kind::None || !busUsable())
        return job;
    // The request is used up when the scan is handed out, not when it ends. A scan that is stopped
    // therefore leaves a request already consumed, while a time that was due stays due, because
    // only a finished scan moves m_scanDueAt.
    if (m_scanRequested || nowMs >= m_scanDueAt) {
        m_scanRequested = false;
        m_scanning = true;
        job.kind = Job::Kind::Scan;
        return job;
    }
    // Energy and diagnostics between the commands and the polls: each read gives way to a
    // command before its next frame, and goes on after it.
    if (m_settings.energy.count() > 0) {
        for (const auto &[address, b] : m_ballasts) {
            // A bank not yet asked about counts as wanted. Once both are known to be missing the
            // ballast is left alone, until scanDone() forgets the answers for a ballast that
            // reappears.
            const bool wanted = b.energyBank.value_or(true) || b.diagnosticsBank.value_or(true);
            if (b.present && wanted && nowMs >= b.energyDueAt) {
                job.kind = Job::Kind::Energy;
                job.address = address;
                job.diagnostics = b.diagnosticsBank.value_or(true);
                return job;
            }
        }
    }
    // The level poll and the status poll that have waited longest past their time; on a bus
    // too busy to keep up with both, each still gets its turn.
    const qint64 statusInterval = m_settings.poll.count() * LevelPollsPerStatusPoll;
    const Ballast *level = nullptr;
    const Ballast *status = nullptr;
    for (const auto &[address, b] : m_ballasts) {
        if (!b.present)
            continue;
        // The smallest stamp is the ballast that has waited longest. Comparing with a strict "less
        // than" gives ties to the one met first in the table.
        if (!level || b.askedAt < level->askedAt)
            level = &b;
        if (!status || b.statusAskedAt < status->statusAskedAt)
            status = &b;
    }
    const qint64 levelDue = level ? level->askedAt + m_settings.poll.count() : 0;
    const qint64 statusDue = status ? status->statusAskedAt + statusInterval : 0;
    // The level poll goes first when it alone is due or fell due no later than the status poll. At
    // time 1000, with the level due since 900 and the status since 700, the test fails and the
    // status poll below gets its turn.
    if (level && nowMs >= levelDue && (nowMs < statusDue || levelDue <= statusDue)) {
        job.kind = Job::Kind::Poll;
        job.address = level->scanned.address;
        return job;
    }
    if (status && nowMs >= statusDue) {
        job.kind = Job::Kind::StatusPoll;
        job.address = status->scanned.address;
        return job;
    }
    // Emergency units: a collect owed first, then the next query of a poll under way, then the
    // poll of the unit asked longest ago.
    const std::pair<const int, Ballast> *due = nullptr;
    for (const auto &entry : m_ballasts) {
        const Ballast &b = entry.second;
        if (!b.present || !b.emergency)
            continue;
        if (b.emergency->collectOwed && !m_settings.logbook.isEmpty()) {
            job.kind = Job::Kind::EmergencyCollect;
            job.address = entry.first;
            return job;
        }
        // A unit in the middle of its poll is finished before another one starts: breaking out
        // here overrides a unit picked earlier in the loop.
        if (b.emergency->step > 0) {
            due = &entry;
            break;
        }
        if (!due || b.emergency->askedAt < due->second.emergency->askedAt)
            due = &entry;
    }
    if (due && (due->second.emergency->step > 0 ||
                nowMs >= due->second.emergency->askedAt + statusInterval)) {
        job.kind = Job::Kind::EmergencyStep;
        job.address = due->first;
        // The step number goes out with the job and comes back in emergencyStepDone(), which
        // compares it with the unit's own count.
        job.step = due->second.emergency->step;
    }
    return job;
}

// The part of the schedule that may also run between two addresses of a scan: commands, bridge
// status and an owed discovery republish. It hands out no polls and no second scan.
Job GatewayCore::nextJobDuringScan(qint64 nowMs)
{
    republishDiscoveryWhenDue(nowMs);
    Job job;
    if (busUsable()) {
        // Loops because resolve() may find that a command needs no frames. That command is
        // finished, and the next ready one gets its chance in the same call.
        while (std::optional<QueuedCommand> c = m_queue.take(nowMs)) {
            job.kind = Job::Kind::Command;
            job.command = *c;
            if (resolve(job))
                return job;
            // Wiped completely, since the bridge status check below and the caller both take kind
            // None to mean that no job was found.
            job = Job{};
        }
    }
    if (nowMs >= m_bridgeDueAt)
        job.kind = Job::Kind::BridgeStatus;
    return job;
}

// Gives the earliest time among the schedules it looks at. Anything overdue comes out as nowMs,
// never as a time in the past.
qint64 GatewayCore::nextJobAt(qint64 nowMs) const
{
    qint64 at = m_bridgeDueAt;
    if (m_discoveryRepublishOwed && m_discoveryRepublishedAt)
        at = std::min(at, *m_discoveryRepublishedAt + qint64(DiscoveryRepublishInterval.count()));
    // With the bridge unusable only its own status query and the discovery republish count; the
    // others cannot run, and their overdue stamps would make the answer "now" again and again.
    if (busUsable()) {
        if (const std::optional<qint64> c = m_queue.readyAt(nowMs))
            at = std::min(at, *c);
        at = std::min(at, m_scanRequested ? nowMs : m_scanDueAt);
        const qint64 statusInterval = m_settings.poll.count() * LevelPollsPerStatusPoll;
        for (const auto &[address, b] : m_ballasts) {
            if (!b.present)
                continue;
            at = std::min({at, b.askedAt + qint64(m_settings.poll.count()),
                           b.statusAskedAt + statusInterval});
            if (m_settings.energy.count() > 0 &&
                (b.energyBank.value_or(true) || b.diagnosticsBank.value_or(true)))
                at = std::min(at, b.energyDueAt);
        }
    }
    return std::max(at, nowMs);
}

// Turns what was asked for into what is sent, using the state known at the moment of sending and
// not when the message arrived, as earlier commands in the queue may have changed it. Returns
// false when nothing has to go on the bus. Changes the job in place.
bool GatewayCore::resolve(Job &job)
{
    using Action = LightCommand::Action;
    LightCommand &c = job.command.command;
    const QVector<int> members = ballastsOf(job.command.target);
    if (c.action == Action::On) {
        // An unknown level counts as off, so the shortcut for lights already on is taken only when
        // each member is known to be on. The check for an empty list matters because std::all_of
        // is true for one.
        const bool allOn =
            !members.isEmpty() && std::all_of(members.begin(), members.end(), [&](int a) {
                return m_ballasts.at(a).level.value_or(0) > 0;
            });
        const bool allDali2 = !members.isEmpty() &&
                              std::all_of(members.begin(), members.end(),
                                          [&](int a) { return m_ballasts.at(a).details.dali2(); });
        if (allOn) {
            if (!c.colourKelvin) {
                // Already on: nothing to send; the state goes out again all the same.
                for (int a : members)
                    publishState(a, true);
                publishGroups(true);
                return false;
            }
            // The lights are on already, so only the colour is set and their brightness stays as
            // it is.
            c.action = Action::Colour;
        } else if (allDali2) {
            // Needs each member to be DALI-2 gear; one older ballast in a group sends the whole
            // command to the branches below.
            c.action = Action::LastActive;
        } else if (job.command.target.kind() == dali::Address::Kind::Short &&
                   m_ballasts.at(job.command.target.number()).lastOnLevel) {
            // The gateway's own memory replaces the last active level: a ballast that was at 180
            // and then switched off has lastOnLevel 180 and goes back to it. This works only for a
            // single ballast, since members of a group may each have had another level.
            c.action = Action::Level;
            c.value = *m_ballasts.at(job.command.target.number()).lastOnLevel;
        } else {
            c.action = Action::RecallMax;
        }
    }
    // Identify has no fade. For other actions the actions that ignore the fade time are first
    // changed into an arc power, then the fade time is stored if the gear may not have it.
    if (c.transitionSeconds && c.action != Action::Identify) {
        // OFF and RECALL MAX LEVEL act at once; an arc power goes at the fade time.
        if (c.action == Action::Off) {
            c.action = Action::Level;
            c.value = 0;
        } else if (c.action == Action::RecallMax) {
            c.action = Action::Level;
            c.value = dali::HighestArcPower; // the gear keep their max level
        }
        const int fade = fadeTimeOfTransition(*c.transitionSeconds);
        // Storing costs extra frames, so it is skipped when each member is known to hold this
        // value. An empty optional never equals a number: with members at 4 and unknown, a wanted
        // 4 is stored again for the whole target.
        const bool known = !members.isEmpty() &&
                           std::all_of(members.begin(), members.end(),
                                       [&](int a) { return m_ballasts.at(a).fadeTime == fade; });
        if (!known)
            job.storeFadeTime = fade;
    }
    return true;
}

// Only ballasts that are present count, so the result can be empty for a group without known
// members and for a short address that vanished after its command was queued.
QVector<int> GatewayCore::ballastsOf(const dali::Address &target) const
{
    QVector<int> addresses;
    for (const auto &[address, b] : m_ballasts) {
        if (!b.present)
            continue;
        switch (target.kind()) {
        case dali::Address::Kind::Short:
            if (address == target.number())
                addresses << address;
            break;
        case dali::Address::Kind::Group:
            // Group membership is a bit mask with group 0 in bit 0: group 3 tests 0x08. A ballast
            // whose groups could not be read belongs to none here.
            if (b.scanned.groups && (*b.scanned.groups & (1u << target.number())))
                addresses << address;
            break;
        case dali::Address::Kind::Broadcast:
            addresses << address;
            break;
        }
    }
    return addresses;
}

// Returns the reason for refusing the colour temperature, or nullopt when the command has none or
// it can be sent. A short address must already have an entry in the table.
std::optional<QString> GatewayCore::colourRefusal(const dali::Address &target,
                                                  const LightCommand &command) const
{
    if (!command.colourKelvin)
        return std::nullopt;
    const int kelvin = *command.colourKelvin;
    if (target.kind() != dali::Address::Kind::Short) {
        // Each colour temperature ballast of a group keeps the value within its own limits.
        const int mirek = mirekOfKelvin(kelvin);
        // Mirek is a million divided by kelvin, so 4000 K is 250. A very high kelvin rounds to 0
        // and a very low one reaches the value reserved for "unknown"; neither can be sent as a
        // colour temperature.
        if (mirek < 1 || mirek >= MirekUnknown)
            return QStringLiteral("%1 K is no colour temperature a ballast can take").arg(kelvin);
        return std::nullopt;
    }
    const Ballast &b = m_ballasts.at(target.number());
    if (!b.scanned.colour)
        return notTcCapableText(target.number());
    TcLimits limits;
    limits.warmestMirek = b.scanned.colour->warmestMirek;
    limits.coolestMirek = b.scanned.colour->coolestMirek;
    if (!limits.accepts(kelvin))
        return tcOutsideLimitsText(kelvin, target.number(), limits);
    return std::nullopt;
}

// Predicts the level a command leaves the ballast at, so that commandDone() can publish a state
// without waiting for a poll. Limits the scan could not read fall back to the widest range.
int GatewayCore::levelSetBy(const Ballast &b, const LightCommand &c) const
{
    const int max = b.scanned.maxLevel.value_or(dali::HighestArcPower);
    const int min = b.scanned.minLevel.value_or(1);
    switch (c.action) {
    case LightCommand::Action::RecallMax:
    case LightCommand::Action::On:
        return max;
    case LightCommand::Action::Off:
        return 0;
    case LightCommand::Action::Level:
        // The gear keeps an arc power within its limits.
        return c.value == 0 ? 0 : std::clamp(c.value, std::min(min, max), max);
    case LightCommand::Action::LastActive:
        if (b.lastOnLevel)
            return std::clamp(*b.lastOnLevel, std::min(min, max), max);
        break;
    case LightCommand::Action::Scene:
    case LightCommand::Action::Colour:
    case LightCommand::Action::Identify:
    case LightCommand::Action::FunctionTest:
    case LightCommand::Action::DurationTest:
        break;
    }
    return b.level.value_or(0);
}

// Takes the command as sent for the new state: level, colour, scene and fade time are updated from
// it, and the next polls are timed to correct what the gateway can only assume.
void GatewayCore::commandDone(const QueuedCommand &command, qint16 result, qint64 nowMs)
{
    using Action = LightCommand::Action;
    if (result == PortFailure) {
        refuse(command.topic, QStringLiteral("not sent: port failure"));
        // Whether a fade time store got through is not known.
        for (int address : ballastsOf(command.target))
            m_ballasts[address].fadeTime.reset();
        busLost(BridgeState::PortFailure, nowMs);
        return;
    }
    const LightCommand &c = command.command;
    if (c.action == Action::Identify)
        return;
    if (c.action == Action::FunctionTest || c.action == Action::DurationTest) {
        // Read the unit again soon: its mode says whether the test runs or waits.
        for (int address : ballastsOf(command.target))
            if (m_ballasts[address].emergency)
                m_ballasts[address].emergency->askedAt =
                    nowMs - m_settings.poll.count() * LevelPollsPerStatusPoll;
        return;
    }
    for (int address : ballastsOf(command.target)) {
        Ballast &b = m_ballasts[address];
        if (c.transitionSeconds)
            b.fadeTime = fadeTimeOfTransition(*c.transitionSeconds);
        // A poll in the middle of a fade would read a level on the way.
        const qint64 fadeMs = fadeTimeMs(b.fadeTime.value_or(0));
        // The poll is due one interval after askedAt, so this puts it exactly at the end of the
        // fade: with a 10 s interval and a 2 s fade the stamp is 8 s ago and the poll comes in 2
        // s. For other commands the stamp lies 2 s ahead, and the poll comes in 12 s.
        if (c.action == Action::Scene) {
            // The scene's level is the gear's own: ask it as soon as the fade is over.
            b.askedAt = nowMs - m_settings.poll.count() + fadeMs;
            b.scene = c.value;
            // Emptied so that the next poll records the level the scene brought, against which
            // pollDone() compares the later ones.
            b.sceneLevel.reset();
            continue;
        }
        // The target level is the state.
        b.askedAt = nowMs + fadeMs;
        // The coolest limit is the smaller mirek value and so the lower bound. With limits of 153
        // and 370, a wish for 2000 K is 500 mirek, is held at 370 and is shown as about 2700 K.
        if (c.colourKelvin && b.scanned.colour) {
            // As the gear keep it: within their limits, in whole mirek.
            const int mirek =
                std::clamp(mirekOfKelvin(*c.colourKelvin), b.scanned.colour->coolestMirek,
                           b.scanned.colour->warmestMirek);
            b.tcKelvin = kelvinOfMirek(mirek);
        }
        // A change of colour leaves the brightness alone and so keeps the scene; other actions
        // that reach this point end it.
        if (c.action != Action::Colour)
            b.scene.reset();
        if (c.action == Action::LastActive && !b.lastOnLevel)
            // The gear know their last level, the gateway does not: ask.
            b.askedAt = nowMs - m_settings.poll.count() + fadeMs;
        setLevel(address, levelSetBy(b, c));
    }
    // Once after the loop, so that a group command gives one group state and not one for each
    // member's step on the way.
    publishGroups();
}

// The only way back to a usable bridge: a good answer ends the waiting with growing pauses,
// restores the normal interval and, after an outage, requests a scan.
void GatewayCore::bridgeStatusDone(qint16 result, qint64 nowMs)
{
    if (result == PortFailure) {
        busLost(BridgeState::PortFailure, nowMs);
        return;
    }
    // The port works but the bridge gave no usable answer, whatever negative code that was.
    if (result < 0) {
        busLost(BridgeState::NoReply, nowMs);
        return;
    }
    // Back from a port failure or a silent bridge, or the first answer: the installation may
    // have changed meanwhile.
    if (!busUsable())
        m_scanRequested = true;
    // Has to come after the busUsable() test above, which still needs the old state to recognise
    // the end of an outage.
    setBridge(bridgeStatusOf(result) == BridgeStatus::Overloaded ? BridgeState::Overloaded
                                                                 : BridgeState::Ok,
              nowMs);
    m_retry = BridgeRetryFirst;
    m_bridgeDueAt = nowMs + BridgeStatusInterval.count();
}

void GatewayCore::setBridge(BridgeState state, qint64 nowMs)
{
    Q_UNUSED(nowMs);
    m_bridge = state;
    publishRetained(m_topics.bridge(), bridgeWord(state));
}

// The common end of each failed transaction that shows the bus is gone. It sets the bridge state,
// plans the next status query, makes the ballasts unavailable and refuses what is waiting. Levels
// are kept, and availability returns with a scan or an answered poll.
void GatewayCore::busLost(BridgeState state, qint64 nowMs)
{
    // The pause starts from BridgeRetryFirst only when the outage begins. During one it doubles
    // with each failure up to BridgeRetryLast, because the value stored below is already the pause
    // for the next time.
    if (busUsable() || m_bridge == BridgeState::Unknown)
        m_retry = BridgeRetryFirst;
    setBridge(state, nowMs);
    m_bridgeDueAt = nowMs + m_retry.count();
    m_retry = std::min(m_retry * 2, BridgeRetryLast);
    for (auto &[address, b] : m_ballasts) {
        // Cleared so that silence from before the outage is not added to silence after it.
        b.missedPolls = 0;
        // Looks up an address that already has an entry, so nothing is inserted into the table
        // while this loop goes over it.
        setAvailable(address, false);
    }
    publishGroups();
    refuseWaiting(QStringLiteral("not sent: the bridge reports %1")
                      .arg(QString::fromLatin1(bridgeWord(state))));
}

// takeAll() empties the queue first, so none of these commands can be sent once the bridge is
// back.
void GatewayCore::refuseWaiting(const QString &why)
{
    for (const QueuedCommand &c : m_queue.takeAll())
        refuse(c.topic, why);
}

// Separates three outcomes: silence counts towards unavailability, an unreadable answer casts
// doubt on the bridge instead of the ballast, and a real answer clears the count and updates the
// level.
void GatewayCore::pollDone(int address, qint16 result, qint64 nowMs)
{
    if (result == PortFailure) {
        busLost(BridgeState::PortFailure, nowMs);
        return;
    }
    const auto it = m_ballasts.find(address);
    if (it == m_ballasts.end())
        return;
    Ballast &b = it->second;
    b.askedAt = nowMs;
    if (result == ReplyInvalid) {
        // Nothing readable came back: find out whether the bridge itself still answers.
        m_bridgeDueAt = nowMs;
        // Neither a missed poll nor a sign of life: the count and the availability stay as they
        // were until the bridge status is known.
        return;
    }
    if (result == ReplyNone) {
        // Only polls missed in a row count, as any real answer resets the number. A single lost
        // frame therefore does not make the light unavailable.
        if (++b.missedPolls >= MissedPollsUnavailable)
            setAvailable(address, false);
        publishGroups();
        return;
    }
    b.missedPolls = 0;
    setAvailable(address, true);
    // An answer above the highest arc power, such as DALI's 255, shows that the ballast is there
    // but is no level, so the last known one stays.
    if (result >= 0 && result <= dali::HighestArcPower) {
        // The scene stays the light's effect while its level stays the one it brought.
        if (b.scene && !b.sceneLevel)
            b.sceneLevel = result;
        else if (b.scene && *b.sceneLevel != result)
            b.scene.reset();
        setLevel(address, result);
    }
    publishGroups();
}

void GatewayCore::statusPollDone(int address, qint16 result, qint64 nowMs)
{
    if (result == PortFailure) {
        busLost(BridgeState::PortFailure, nowMs);
        return;
    }
    const auto it = m_ballasts.find(address);
    if (it == m_ballasts.end())
        return;
    Ballast &b = it->second;
    // Stamped before the answer is judged, so a ballast that does not answer waits its turn again
    // instead of being asked without pause.
    b.statusAskedAt = nowMs;
    // The level polls judge availability; a status that did not come is asked next time.
    if (result < 0 || result > 0xFF)
        return;
    // An answer of 0x06 has bit 1 set and gives "ON"; 0x04 gives "OFF".
    b.lampFailure = (result & StatusLampFailure) != 0;
    publishRetained(m_topics.lampFailure(address), *b.lampFailure ? "ON" : "OFF");
}

// Merges a finished scan into the table. Entries are updated or marked as not present but never
// erased, so the last level and the shown groups survive an absence. A scan that did not finish
// changes no ballast, since an address it did not reach says nothing.
void GatewayCore::scanDone(const ScanResult &result, qint64 nowMs)
{
    m_scanning = false;
    switch (result.end.how) {
    case RunEnd::How::PortFailure:
        busLost(BridgeState::PortFailure, nowMs);
        return;
    case RunEnd::How::BridgeSilent:
        busLost(BridgeState::NoReply, nowMs);
        return;
    // The time of the next scan is not moved either, so a scan that was due by the clock is still
    // due.
    case RunEnd::How::Stopped:
        return;
    case RunEnd::How::Done:
        break;
    }
    std::set<int> found;
    for (const ScannedBallast &s : result.ballasts) {
        found.insert(s.address);
        Ballast &b = m_ballasts[s.address];
        // Has to be tested before `present` is set below. It also holds for an address seen for
        // the first time.
        if (!b.present) {
            b.details.identity.reset(); // another ballast may be at the address now
            // and its banks are asked afresh, at once
            b.energyBank.reset();
            b.diagnosticsBank.reset();
            b.energyDueAt = nowMs;
        }
        b.scanned = s;
        b.present = true;
        b.missedPolls = 0;
        // The scan has just read these values, so both polls start a new interval instead of all
        // falling due right after it.
        b.askedAt = nowMs;
        b.statusAskedAt = nowMs;
        b.tcKelvin = s.colour ? s.colour->tcKelvin : std::nullopt;
        setAvailable(s.address, true);
        if (s.actualLevel && *s.actualLevel <= dali::HighestArcPower)
            setLevel(s.address, *s.actualLevel);
        if (s.lampFailure) {
            b.lampFailure = s.lampFailure;
            publishRetained(m_topics.lampFailure(s.address), *s.lampFailure ? "ON" : "OFF");
        }
        // An emergency unit is polled soon after it is first found.
        const bool emergency =
            s.deviceType == dali::Emergency ||
            (b.details.identity && b.details.identity->deviceTypes.contains(dali::Emergency));
        // A unit already known keeps its answers and its place in a poll under way; only a new one
        // gets an empty state.
        if (emergency && !b.emergency) {
            b.emergency.emplace();
            b.emergency->askedAt = nowMs - m_settings.poll.count() * LevelPollsPerStatusPoll;
        } else if (!emergency) {
            b.emergency.reset();
        }
        publishBallastEntities(s.address);
    }
    // Gone at this scan: unavailable, its discovery kept. An address whose answers were all
    // garbled (two ballasts on it, or noise) is neither found nor gone.
    for (auto &[address, b] : m_ballasts) {
        if (found.count(address) || result.garbled.contains(address))
            continue;
        b.present = false;
        setAvailable(address, false);
    }
    publishGroups();
    publishRetained(m_topics.scan(), scanJson(result.ballasts).toUtf8());
    // Counted from the end of the scan, so a long scan does not use up part of the pause before
    // the next.
    m_scanDueAt = nowMs + m_settings.scan.count();
}

// Stores what was read of a ballast after a scan. Details for an address that has since
// disappeared are dropped, as they may belong to a ballast no longer there.
void GatewayCore::detailsDone(int address, const BallastDetails &details, qint64 nowMs)
{
    const auto it = m_ballasts.find(address);
    if (it == m_ballasts.end() || !it->second.present)
        return;
    Ballast &b = it->second;
    // Saved before the assignment, because a read made without the identity would otherwise wipe
    // the one already known.
    const std::optional<GearIdentity> identity = b.details.identity;
    b.details = details;
    if (!b.details.identity)
        b.details.identity = identity;
    // What the gear reported replaces what earlier commands had assumed. If it was not read the
    // value is empty, and the next transition stores it again.
    b.fadeTime = b.details.fadeTime;
    // Gear of several device types says it is emergency gear only in its list of them.
    if (!b.emergency && b.details.identity &&
        b.details.identity->deviceTypes.contains(dali::Emergency)) {
        b.emergency.emplace();
        b.emergency->askedAt = nowMs - m_settings.poll.count() * LevelPollsPerStatusPoll;
    }
    publishBallastEntities(address);
}

namespace {

// Gives JSON null for a value that was not read, so that it cannot be mistaken for a real 0.
QJsonValue optionalNumber(const std::optional<int> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

// Publishes a ballast's attributes and, with discovery on, a configuration for each entity it is
// known to support. It is called again whenever more becomes known, by the scan, the details or
// the first energy read; publishRetained() drops what has not changed.
void GatewayCore::publishBallastEntities(int address)
{
    const Ballast &b = m_ballasts.at(address);
    const ScannedBallast &s = b.scanned;
    const std::optional<GearIdentity> &identity = b.details.identity;

    QJsonArray groups;
    for (int g : s.groupNumbers())
        groups.append(g);
    QJsonArray deviceTypes;
    // The list from the identity is preferred when it has entries, as it names all types of gear
    // that has several; until it has been read, the scan's list stands in.
    if (identity && !identity->deviceTypes.isEmpty())
        for (int t : identity->deviceTypes)
            deviceTypes.append(t);
    else
        for (int t : s.deviceTypes)
            deviceTypes.append(t);
    const auto text = [](const QString &t) {
        return t.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(t);
    };
    const BallastEntityInfo info = entityInfo(address);
    // Numbers as the gear hold them; the 48- and 64-bit ones as text, which JSON's numbers
    // cannot carry whole.
    const QJsonObject attributes{
        {QStringLiteral("address"), address},
        {QStringLiteral("groups"), groups},
        {QStringLiteral("device_types"), deviceTypes},
        {QStringLiteral("min_level"), optionalNumber(s.minLevel)},
        {QStringLiteral("max_level"), optionalNumber(s.maxLevel)},
        {QStringLiteral("physical_minimum"), optionalNumber(s.physicalMinimum)},
        {QStringLiteral("power_on_level"), optionalNumber(b.details.powerOnLevel)},
        {QStringLiteral("system_failure_level"), optionalNumber(b.details.systemFailureLevel)},
        {QStringLiteral("fade_time"), optionalNumber(b.fadeTime)},
        {QStringLiteral("fade_rate"), optionalNumber(b.details.fadeRate)},
        {QStringLiteral("version_number"), optionalNumber(b.details.versionNumber)},
        {QStringLiteral("gtin"), text(info.gtin)},
        {QStringLiteral("identification_number"), text(info.identificationNumber)},
    };
    publishRetained(m_topics.attributes(address),
                    QJsonDocument(attributes).toJson(QJsonDocument::Compact));
    if (!m_settings.discovery)
        return;
    QVector<DiscoveryMessage> entities{m_discovery.ballastLight(info),
                                       m_discovery.lampFailureSensor(info)};
    if (info.dali2)
        entities << m_discovery.identifyButton(info);
    if (b.emergency)
        entities << m_discovery.emergencyEntities(info);
    // A bank not yet asked about counts as missing here, unlike in nextJob(), so no sensor is
    // announced before its bank is known to exist.
    if (b.energyBank.value_or(false))
        entities << m_discovery.energySensor(info) << m_discovery.powerSensor(info);
    if (b.diagnosticsBank.value_or(false))
        entities << m_discovery.diagnosticSensors(info);
    for (const DiscoveryMessage &d : entities)
        publishRetained(d.topic, d.payload);
}

// Collects the answers of one unit's poll, one per job, and publishes only after the last.
// Commands can go between the steps, and a step without an answer leaves a gap instead of stopping
// the poll.
void GatewayCore::emergencyStepDone(int address, int step, qint16 result, qint64 nowMs)
{
    if (result == PortFailure) {
        busLost(BridgeState::PortFailure, nowMs);
        return;
    }
    const auto it = m_ballasts.find(address);
    if (it == m_ballasts.end() || !it->second.emergency)
        return;
    Ballast::Emergency &e = *it->second.emergency;
    if (result == ReplyInvalid)
        m_bridgeDueAt = nowMs; // find out whether the bridge itself still answers
    // An answer to a step the unit is not waiting for is dropped; storing it would put it in the
    // wrong slot. It also keeps the index within the array.
    if (step != e.step || step < 0 || step >= EmergencyStepCount)
        return;
    e.answers[std::size_t(step)] =
        result >= 0 && result <= 0xFF ? std::optional<quint8>(quint8(result)) : std::nullopt;
    // More steps remain: nextJob() sees a step above 0 and continues with this unit without
    // waiting for its interval.
    if (++e.step < EmergencyStepCount)
        return;
    e.step = 0;
    e.askedAt = nowMs;
    // A result is done (flag set): collect it, with a logbook to keep it in.
    const std::optional<quint8> status = e.answers[1];
    // Without a logbook nothing is ever owed. A status that did not come counts as no result, and
    // the flag is seen on a later poll, because the unit keeps it until it is reset.
    e.collectOwed = !m_settings.logbook.isEmpty() && status &&
                    (*status & (emergency::StatusFunctionDone | emergency::StatusDurationDone));
    publishEmergency(address);
}

void GatewayCore::emergencyCollectDone(int address, RunEnd::How how, bool failed, qint64 nowMs)
{
    switch (how) {
    case RunEnd::How::PortFailure:
        busLost(BridgeState::PortFailure, nowMs);
        return;
    case RunEnd::How::BridgeSilent:
        busLost(BridgeState::NoReply, nowMs);
        return;
    case RunEnd::How::Done:
    case RunEnd::How::Stopped:
        break;
    }
    const auto it = m_ballasts.find(address);
    if (it == m_ballasts.end() || !it->second.emergency)
        return;
    // Cleared even after a failure. If the result is still there, the next complete poll finds its
    // flag and sets this again.
    it->second.emergency->collectOwed = false;
    // Read again at once: the flags are reset, the state may have changed. A collect that
    // failed (a unit that keeps its flag, a logbook that cannot be written) waits for the
    // next poll instead, so that it is not tried again between every two commands.
    it->second.emergency->askedAt =
        failed ? nowMs : nowMs - m_settings.poll.count() * LevelPollsPerStatusPoll;
}

// Publishes the last complete poll as one JSON object. The index is the poll step: 0 mode, 1
// status, 2 failures, 3 battery, 4 and 5 the two durations. The ballast must be an emergency unit,
// as its state is dereferenced unchecked.
void GatewayCore::publishEmergency(int address)
{
    const Ballast::Emergency &e = *m_ballasts.at(address).emergency;
    const auto &a = e.answers;
    const auto number = [](const std::optional<int> &v) {
        return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
    };
    const auto names = [](const QStringList &list) { return QJsonArray::fromStringList(list); };
    // Any bit set makes the problem "ON", so 0x00 gives "OFF" and 0x04 "ON". Without an answer
    // `problem` is null, which tells it apart from a unit without failures, as the list is empty
    // in both cases.
    const std::optional<quint8> failure = a[2];
    const QJsonObject state{
        {QStringLiteral("mode"), a[0] ? QJsonValue(emergency::modeName(*a[0])) : QJsonValue()},
        {QStringLiteral("status"),
         names(a[1] ? emergency::bitNames(emergency::StatusBits, *a[1]) : QStringList{})},
        {QStringLiteral("problem"),
         failure ? QJsonValue(*failure ? QStringLiteral("ON") : QStringLiteral("OFF"))
                 : QJsonValue()},
        {QStringLiteral("failures"),
         names(failure ? emergency::bitNames(emergency::FailureBits, *failure) : QStringList{})},
        {QStringLiteral("battery_percent"),
         number(a[3] ? emergency::batteryPercent(*a[3]) : std::nullopt)},
        {QStringLiteral("duration_test_minutes"),
         number(a[4] ? std::optional<int>(emergency::durationMinutes(*a[4])) : std::nullopt)},
        {QStringLiteral("rated_minutes"),
         number(a[5] ? std::optional<int>(emergency::durationMinutes(*a[5])) : std::nullopt)},
    };
    publishRetained(m_topics.emergency(address),
                    QJsonDocument(state).toJson(QJsonDocument::Compact));
}

// Gathers what discovery needs about a ballast. Without an identity the text fields stay empty,
// which publishBallastEntities() turns into null.
BallastEntityInfo GatewayCore::entityInfo(int address) const
{
    const Ballast &b = m_ballasts.at(address);
    const std::optional<GearIdentity> &identity = b.details.identity;
    BallastEntityInfo info;
    info.address = address;
    info.deviceType = b.scanned.deviceType;
    info.deviceTypes = b.scanned.deviceTypes;
    info.colour = b.scanned.colour;
    info.dali2 = b.details.dali2();
    if (identity) {
        if (identity->gtin)
            info.gtin = gtinText(*identity->gtin);
        if (identity->identificationNumber)
            info.identificationNumber = QString::number(*identity->identificationNumber);
        if (identity->firmwareVersion)
            info.firmwareVersion = versionText(*identity->firmwareVersion);
        if (identity->hardwareVersion)
            info.hardwareVersion = versionText(*identity->hardwareVersion);
    }
    return info;
}

// True only for a command that could be sent now: one the queue still holds back for later does
// not count, nor does any while the bridge is unusable.
bool GatewayCore::commandWaiting(qint64 nowMs) const
{
    const std::optional<qint64> at = m_queue.readyAt(nowMs);
    return busUsable() && at && *at <= nowMs;
}

void GatewayCore::energyDone(int address, const EnergyResult &result, qint64 nowMs)
{
    switch (result.how) {
    case RunEnd::How::PortFailure:
        busLost(BridgeState::PortFailure, nowMs);
        return;
    case RunEnd::How::BridgeSilent:
        busLost(BridgeState::NoReply, nowMs);
        return;
    case RunEnd::How::Stopped:
        // energyDueAt is left alone, so the ballast is still due and nextJob() offers the read
        // again once the command is out.
        return; // a command went first; the read comes again, from its start
    case RunEnd::How::Done:
        break;
    }
    const auto it = m_ballasts.find(address);
    if (it == m_ballasts.end())
        return;
    Ballast &b = it->second;
    b.energyDueAt = nowMs + m_settings.energy.count();
    // Noted before the bank's state is overwritten, so that the configurations go out on the first
    // answer and not after each read. They go before the values published below.
    const bool knew = b.energyBank.has_value();
    b.energyBank = result.energy.hasBank;
    // A read that did not ask for the diagnostics says nothing about that bank and leaves its
    // state as it was.
    if (result.diagnostics)
        b.diagnosticsBank = result.diagnostics->answered();
    // The sensors' configurations with the ballast's other entities, once the banks are known.
    if (!knew && (*b.energyBank || b.diagnosticsBank.value_or(false)))
        publishBallastEntities(address);
    if (result.energy.hasBank)
        publishEnergy(address, result.energy);
    if (result.diagnostics && result.diagnostics->answered())
        publishDiagnostics(address, *result.diagnostics);
}

namespace {

// The shortest text that reads back as the same double: 0.1 stays "0.1", without a tail of
// rounding digits.
QByteArray numberPayload(double value)
{
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// Power is published as read, while the energy counter is guarded against going backwards, since
// whoever adds up its differences would be misled by one bad reading.
void GatewayCore::publishEnergy(int address, const dali::EnergyReading &energy)
{
    Ballast &b = m_ballasts.at(address);
    if (energy.watts)
        publishRetained(m_topics.power(address), numberPayload(*energy.watts));
    // A value the gear does not know (MASK, TMASK, a location that did not answer) leaves the
    // last one standing.
    if (!energy.kilowattHours)
        return;
    const double kwh = *energy.kilowattHours;
    const QString topic = m_topics.energy(address);
    if (b.publishedKwh && kwh < *b.publishedKwh) {
        // A counter that went back is a gear replaced or reset, never negative use: taken as
        // the new start once a second reading confirms it (no lower again), and said so.
        if (!b.lowerKwh || kwh < *b.lowerKwh) {
            b.lowerKwh = kwh;
            refuse(topic, QStringLiteral("the energy counter went back from %1 kWh to %2 kWh "
                                         "(ballast replaced or reset?); kept at %1 kWh until "
                                         "the next reading")
                              .arg(*b.publishedKwh)
                              .arg(kwh));
            return;
        }
        refuse(topic, QStringLiteral("the energy counter went back from %1 kWh to %2 kWh: the "
                                     "ballast was replaced or reset; counting anew from %2 kWh")
                          .arg(*b.publishedKwh)
                          .arg(kwh));
    }
    b.lowerKwh.reset();
    b.publishedKwh = kwh;
    publishRetained(topic, numberPayload(kwh));
}

void GatewayCore::publishDiagnostics(int address, const dali::BankContent &content)
{
    const dali::ReportedBank &bank = dali::gearDiagnosticsBank();
    // Finds a value by its key in the bank's description. A key not found and a value the gear
    // does not know both give null.
    const auto value = [&](std::string_view key) -> QJsonValue {
        for (const dali::ReportedValue &v : bank.values)
            if (v.key == key)
                if (const std::optional<double> n = dali::knownValue(v, content))
                    return *n;
        return QJsonValue::Null;
    };
    // Only a number is converted; null stays null. The counter is in seconds: 5000 / 360 is 13.9,
    // rounded to 14, which gives 1.4 hours.
    QJsonValue hours = value("operating_time");
    if (hours.isDouble())
        hours = std::round(hours.toDouble() / 360.0) / 10.0; // hours, one decimal
    const QJsonObject payload{
        {QStringLiteral("temperature"), value("temperature")},
        {QStringLiteral("operating_hours"), hours},
        {QStringLiteral("starts"), value("start_counter")},
        {QStringLiteral("supply_voltage"), value("supply_voltage")},
    };
    publishRetained(m_topics.diagnostics(address),
                    QJsonDocument(payload).toJson(QJsonDocument::Compact));
}

void GatewayCore::setAvailable(int address, bool available)
{
    m_ballasts[address].available = available;
    publishRetained(m_topics.lightAvailability(address), available ? Online : Offline);
}

// The one place where a level enters the table, so that lastOnLevel follows it. Switching off
// leaves lastOnLevel alone, which is what lets resolve() return a light to its former brightness.
void GatewayCore::setLevel(int address, int level, bool force)
{
    Ballast &b = m_ballasts[address];
    b.level = level;
    if (level > 0)
        b.lastOnLevel = level;
    publishState(address, force);
}

void GatewayCore::publishState(int address, bool force)
{
    const Ballast &b = m_ballasts[address];
    // Until a level is known there is no state to show, and nothing is published instead of a
    // made-up 0.
    if (!b.level)
        return;
    publishRetained(m_topics.lightState(address),
                    statePayload(*b.level, b.scanned.colour ? b.tcKelvin : std::nullopt, b.scene),
                    force);
}

// Works out all group and whole-bus states afresh from the table, so any change to a member can
// simply be followed by a call. Unchanged results are held back by publishRetained() unless
// forced.
void GatewayCore::publishGroups(bool force)
{
    // A group, or the whole bus: available while a member is, as bright as its brightest
    // member, in a colour temperature where every member has one (the first member's), with
    // a scene's effect while every member has it.
    const auto publishSet = [&](const QString &stateTopic, const QString &availabilityTopic,
                                const QVector<int> &members) {
        bool available = false;
        std::optional<int> brightest;
        std::optional<int> colour;
        // Starts false for an empty set, which would otherwise count as agreeing on a colour and a
        // scene.
        bool allColour = !members.isEmpty();
        std::optional<int> scene;
        bool sameScene = !members.isEmpty();
        for (int a : members) {
            const Ballast &b = m_ballasts[a];
            available = available || b.available;
            if (b.level)
                brightest = std::max(brightest.value_or(0), *b.level);
            allColour = allColour && b.scanned.colour;
            // A member whose colour temperature is not known yet leaves `colour` empty, so the
            // next member that has one supplies it.
            if (!colour && b.scanned.colour)
                colour = b.tcKelvin;
            // Compared before `scene` is updated below. One member without a scene, or with
            // another one, makes this false for the rest of the loop.
            sameScene = sameScene && b.scene && (!scene || *scene == *b.scene);
            if (b.scene)
                scene = b.scene;
        }
        publishRetained(availabilityTopic, available ? Online : Offline);
        if (brightest)
            publishRetained(stateTopic,
                            statePayload(*brightest, allColour ? colour : std::nullopt,
                                         sameScene ? scene : std::nullopt),
                            force);
    };
    // The colour temperatures every member can reach.
    const auto rangeOf = [&](const QVector<int> &members) -> std::optional<KelvinRange> {
        // Starts as wide as possible and is narrowed by each member: 2700 to 6500 K and 3000 to
        // 5000 K leave 3000 to 5000 K. Ranges that do not meet, such as 2700 to 3000 and 4000 to
        // 6500, leave the lower end above the upper one, and there is no common range.
        KelvinRange range{0, std::numeric_limits<int>::max()};
        for (int a : members) {
            const std::optional<ScannedColour> &c = m_ballasts[a].scanned.colour;
            if (!c)
                return std::nullopt;
            range.warmest = std::max(range.warmest, c->warmestKelvin);
            range.coolest = std::min(range.coolest, c->coolestKelvin);
        }
        if (members.isEmpty() || range.warmest > range.coolest)
            return std::nullopt;
        return range;
    };

    // Topics number the groups from 1 and the bus from 0, hence the g - 1 in the address.
    for (int g = 1; g <= dali::Groups; ++g) {
        const QVector<int> members = ballastsOf(dali::GroupAddress{g - 1});
        if (!members.isEmpty())
            m_groupsShown.insert(g);
        // A group that once had members is still published after losing them all, so that it goes
        // offline instead of staying at its last state. A group never seen with a member is not
        // published.
        if (!m_groupsShown.count(g))
            continue;
        if (m_settings.discovery && !members.isEmpty()) {
            const DiscoveryMessage d = m_discovery.groupLight(g, rangeOf(members));
            publishRetained(d.topic, d.payload);
        }
        publishSet(m_topics.groupState(g), m_topics.groupAvailability(g), members);
    }
    const QVector<int> all = ballastsOf(dali::Broadcast{});
    // Stays true once set, for the same reason as m_groupsShown.
    m_allShown = m_allShown || !all.isEmpty();
    if (!m_allShown)
        return;
    if (m_settings.discovery && !all.isEmpty()) {
        const DiscoveryMessage d = m_discovery.allLight(rangeOf(all));
        publishRetained(d.topic, d.payload);
    }
    publishSet(m_topics.allState(), m_topics.allAvailability(), all);
}

// Empty both for an address without an entry and for a ballast whose level has not been learnt
// yet. The level may be an assumed one from commandDone() that no poll has confirmed.
std::optional<int> GatewayCore::knownLevel(int address) const
{
    const auto it = m_ballasts.find(address);
    return it == m_ballasts.end() ? std::nullopt : it->second.level;
}

} // namespace lumenor::mqtt
