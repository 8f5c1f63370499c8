#include "gatewaycore.h"

#include "dali/colourtemperature.h"

#include "bridge/bridgecommands.h"
#include "bridge/bridgelink.h"
#include "ctl/output.h"

#include <algorithm>

namespace lumenor::mqtt {

namespace {
const QByteArray Online = QByteArrayLiteral("online");
const QByteArray Offline = QByteArrayLiteral("offline");
} // namespace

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

GatewayCore::GatewayCore(const GatewaySettings &settings, Publisher &publisher)
    : m_settings(settings), m_publisher(publisher), m_topics(settings.base()),
      m_discovery(settings.discoveryPrefix, settings.bus, m_topics)
{
    publishRetained(m_topics.status(), Online);
    if (m_settings.discovery) {
        const DiscoveryMessage bridge = m_discovery.bridge();
        publishRetained(bridge.topic, bridge.payload);
    }
}

QStringList GatewayCore::subscriptions() const
{
    QStringList topics = m_topics.subscriptions();
    if (m_settings.discovery)
        topics << m_discovery.statusTopic();
    return topics;
}

void GatewayCore::connected()
{
    m_connected = true;
    for (const QString &topic : std::as_const(m_retainedOrder))
        m_publisher.publish(topic, m_retained.value(topic), true);
}

void GatewayCore::disconnected()
{
    m_connected = false;
}

void GatewayCore::goingOffline()
{
    publishRetained(m_topics.status(), Offline);
}

void GatewayCore::publishRetained(const QString &topic, const QByteArray &payload)
{
    const auto it = m_retained.constFind(topic);
    if (it != m_retained.constEnd() && *it == payload)
        return;
    if (it == m_retained.constEnd())
        m_retainedOrder << topic;
    m_retained.insert(topic, payload);
    if (m_connected)
        m_publisher.publish(topic, payload, true);
}

void GatewayCore::republishDiscovery()
{
    if (!m_connected)
        return;
    const QString prefix = m_settings.discoveryPrefix + QLatin1Char('/');
    for (const QString &topic : std::as_const(m_retainedOrder))
        if (topic.startsWith(prefix) && topic.endsWith(QLatin1String("/config")))
            m_publisher.publish(topic, m_retained.value(topic), true);
}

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
    m_discoveryRepublishOwed = false;
    m_discoveryRepublishedAt = nowMs;
    republishDiscovery();
}

void GatewayCore::refuse(const QString &topic, const QString &error)
{
    if (m_connected)
        m_publisher.publish(m_topics.error(), errorPayload(topic, error), false);
}

void GatewayCore::message(const QString &topic, const QByteArray &payload, bool retained,
                          qint64 nowMs)
{
    if (m_settings.discovery && topic == m_discovery.statusTopic()) {
        if (payload.trimmed() == Online)
            discoveryOnline(nowMs);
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
        m_scanRequested = true;
        return;
    }
    const dali::Address target = std::get<dali::Address>(*incoming);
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
    if (const std::optional<QString> why = colourRefusal(target, std::get<LightCommand>(parsed))) {
        refuse(topic, *why);
        return;
    }
    if (!busUsable()) {
        refuse(topic, m_bridge == BridgeState::Unknown
                          ? QStringLiteral("not sent: the bridge has not answered yet")
                          : QStringLiteral("not sent: the bridge reports %1")
                                .arg(QString::fromLatin1(bridgeWord(m_bridge))));
        return;
    }
    const QVector<QueuedCommand> pushedOut =
        m_queue.add(QueuedCommand{target, std::get<LightCommand>(parsed), topic});
    for (const QueuedCommand &c : pushedOut)
        refuse(
            c.topic,
            QStringLiteral("not sent: more than %1 commands waiting").arg(CommandQueue::Capacity));
}

bool GatewayCore::busUsable() const
{
    return m_bridge == BridgeState::Ok || m_bridge == BridgeState::Overloaded;
}

Job GatewayCore::nextJob(qint64 nowMs)
{
    Job job = nextJobDuringScan(nowMs);
    if (job.kind != Job::Kind::None || !busUsable())
        return job;
    if (m_scanRequested || nowMs >= m_scanDueAt) {
        m_scanRequested = false;
        m_scanning = true;
        job.kind = Job::Kind::Scan;
        return job;
    }
    const Ballast *oldest = nullptr;
    for (const auto &[address, b] : m_ballasts)
        if (b.present && (!oldest || b.askedAt < oldest->askedAt))
            oldest = &b;
    if (oldest && nowMs >= oldest->askedAt + m_settings.poll.count()) {
        job.kind = Job::Kind::Poll;
        job.address = oldest->scanned.address;
    }
    return job;
}

Job GatewayCore::nextJobDuringScan(qint64 nowMs)
{
    republishDiscoveryWhenDue(nowMs);
    Job job;
    if (busUsable()) {
        if (std::optional<QueuedCommand> c = m_queue.take(nowMs)) {
            job.kind = Job::Kind::Command;
            job.command = *c;
            return job;
        }
    }
    if (nowMs >= m_bridgeDueAt)
        job.kind = Job::Kind::BridgeStatus;
    return job;
}

qint64 GatewayCore::nextJobAt(qint64 nowMs) const
{
    qint64 at = m_bridgeDueAt;
    if (m_discoveryRepublishOwed && m_discoveryRepublishedAt)
        at = std::min(at, *m_discoveryRepublishedAt + qint64(DiscoveryRepublishInterval.count()));
    if (busUsable()) {
        if (const std::optional<qint64> c = m_queue.readyAt(nowMs))
            at = std::min(at, *c);
        at = std::min(at, m_scanRequested ? nowMs : m_scanDueAt);
        for (const auto &[address, b] : m_ballasts)
            if (b.present)
                at = std::min(at, b.askedAt + qint64(m_settings.poll.count()));
    }
    return std::max(at, nowMs);
}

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

std::optional<QString> GatewayCore::colourRefusal(const dali::Address &target,
                                                  const LightCommand &command) const
{
    if (!command.colourKelvin)
        return std::nullopt;
    const int kelvin = *command.colourKelvin;
    if (target.kind() != dali::Address::Kind::Short) {
        // Each colour temperature ballast of a group keeps the value within its own limits.
        const int mirek = mirekOfKelvin(kelvin);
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

int GatewayCore::levelSetBy(const Ballast &b, const LightCommand &c) const
{
    const int max = b.scanned.maxLevel.value_or(dali::HighestArcPower);
    const int min = b.scanned.minLevel.value_or(1);
    switch (c.action) {
    case LightCommand::Action::RecallMax:
        return max;
    case LightCommand::Action::Off:
        return 0;
    case LightCommand::Action::Level:
        // The gear keeps an arc power within its limits.
        return c.value == 0 ? 0 : std::clamp(c.value, std::min(min, max), max);
    case LightCommand::Action::Scene:
    case LightCommand::Action::Colour:
        break;
    }
    return b.level.value_or(0);
}

void GatewayCore::commandDone(const QueuedCommand &command, qint16 result, qint64 nowMs)
{
    if (result == PortFailure) {
        refuse(command.topic, QStringLiteral("not sent: port failure"));
        busLost(BridgeState::PortFailure, nowMs);
        return;
    }
    for (int address : ballastsOf(command.target)) {
        Ballast &b = m_ballasts[address];
        if (command.command.action == LightCommand::Action::Scene) {
            // The scene's level is the gear's own: ask it at once rather than guess.
            b.askedAt = nowMs - m_settings.poll.count();
            continue;
        }
        // The target level is the state; a poll right away could read the middle of a fade.
        b.askedAt = nowMs;
        if (command.command.colourKelvin && b.scanned.colour) {
            // As the gear keep it: within their limits, in whole mirek.
            const int mirek =
                std::clamp(mirekOfKelvin(*command.command.colourKelvin),
                           b.scanned.colour->coolestMirek, b.scanned.colour->warmestMirek);
            b.tcKelvin = kelvinOfMirek(mirek);
        }
        setLevel(address, levelSetBy(b, command.command));
    }
    publishGroups();
}

void GatewayCore::bridgeStatusDone(qint16 result, qint64 nowMs)
{
    if (result == PortFailure) {
        busLost(BridgeState::PortFailure, nowMs);
        return;
    }
    if (result < 0) {
        busLost(BridgeState::NoReply, nowMs);
        return;
    }
    // Back from a port failure or a silent bridge, or the first answer: the installation may
    // have changed meanwhile.
    if (!busUsable())
        m_scanRequested = true;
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

void GatewayCore::busLost(BridgeState state, qint64 nowMs)
{
    if (busUsable() || m_bridge == BridgeState::Unknown)
        m_retry = BridgeRetryFirst;
    setBridge(state, nowMs);
    m_bridgeDueAt = nowMs + m_retry.count();
    m_retry = std::min(m_retry * 2, BridgeRetryLast);
    for (auto &[address, b] : m_ballasts) {
        b.missedPolls = 0;
        setAvailable(address, false);
    }
    publishGroups();
    refuseWaiting(QStringLiteral("not sent: the bridge reports %1")
                      .arg(QString::fromLatin1(bridgeWord(state))));
}

void GatewayCore::refuseWaiting(const QString &why)
{
    for (const QueuedCommand &c : m_queue.takeAll())
        refuse(c.topic, why);
}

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
        return;
    }
    if (result == ReplyNone) {
        if (++b.missedPolls >= MissedPollsUnavailable)
            setAvailable(address, false);
        publishGroups();
        return;
    }
    b.missedPolls = 0;
    setAvailable(address, true);
    if (result >= 0 && result <= dali::HighestArcPower)
        setLevel(address, result);
    publishGroups();
}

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
    case RunEnd::How::Stopped:
        return;
    case RunEnd::How::Done:
        break;
    }
    std::set<int> found;
    for (const ScannedBallast &s : result.ballasts) {
        found.insert(s.address);
        Ballast &b = m_ballasts[s.address];
        b.scanned = s;
        b.present = true;
        b.missedPolls = 0;
        b.askedAt = nowMs;
        b.tcKelvin = s.colour ? s.colour->tcKelvin : std::nullopt;
        if (m_settings.discovery) {
            const DiscoveryMessage d = m_discovery.ballast(s.address, s.deviceType, s.colour);
            publishRetained(d.topic, d.payload);
        }
        setAvailable(s.address, true);
        if (s.actualLevel && *s.actualLevel <= dali::HighestArcPower)
            setLevel(s.address, *s.actualLevel);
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
    publishRetained(m_topics.scan(), ctl::scanJson(result.ballasts).toUtf8());
    m_scanDueAt = nowMs + m_settings.scan.count();
}

void GatewayCore::setAvailable(int address, bool available)
{
    m_ballasts[address].available = available;
    publishRetained(m_topics.lightAvailability(address), available ? Online : Offline);
}

void GatewayCore::setLevel(int address, int level)
{
    Ballast &b = m_ballasts[address];
    b.level = level;
    publishRetained(m_topics.lightState(address),
                    statePayload(level, b.scanned.colour ? b.tcKelvin : std::nullopt));
}

void GatewayCore::publishGroups()
{
    for (int g = 1; g <= dali::Groups; ++g) {
        const QVector<int> members = ballastsOf(dali::GroupAddress{g - 1});
        if (!members.isEmpty() && m_groupsShown.insert(g).second && m_settings.discovery) {
            const DiscoveryMessage d = m_discovery.group(g);
            publishRetained(d.topic, d.payload);
        }
        if (!m_groupsShown.count(g))
            continue;
        bool available = false;
        std::optional<int> brightest;
        for (int a : members) {
            const Ballast &b = m_ballasts[a];
            available = available || b.available;
            if (b.level)
                brightest = std::max(brightest.value_or(0), *b.level);
        }
        publishRetained(m_topics.groupAvailability(g), available ? Online : Offline);
        if (brightest)
            publishRetained(m_topics.groupState(g), statePayload(*brightest));
    }
}

std::optional<int> GatewayCore::knownLevel(int address) const
{
    const auto it = m_ballasts.find(address);
    return it == m_ballasts.end() ? std::nullopt : it->second.level;
}

} // namespace lumenor::mqtt
