/*
 * Builds the JSON configs from which Home Assistant learns of the gateway's lights and its bridge
 * sensor. Ballasts and groups both go through light(), which holds what they share, and ballast()
 * then replaces the colour entries where needed; the bridge sensor is put together on its own. One
 * id serves as part of the config topic, as unique_id and as device identifier, and the bridge's
 * id is also what the lights name as via_device. Nothing is sent or remembered here: GatewayCore
 * publishes the messages and keeps them.
 */
#include "discovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lumenor::mqtt {

namespace {

// A topic alone is enough for each entry, because Home Assistant's default payloads are "online"
// and "offline", the words GatewayCore publishes.
QJsonArray availability(const QStringList &topics)
{
    QJsonArray list;
    for (const QString &t : topics)
        list.append(QJsonObject{{QStringLiteral("topic"), t}});
    return list;
}

// QJsonObject keeps its keys sorted, so equal configs give equal bytes.
// GatewayCore::publishRetained() relies on that when it compares payloads to skip an unchanged
// config.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QString gearModel(std::optional<int> deviceType)
{
    if (!deviceType)
        return QStringLiteral("DALI control gear");
    // The index is the device type, so the order is fixed: 6 gives "DALI control gear for LED
    // modules (device type 6)". A number outside the table, such as 11 or -1, falls through to the
    // text with the bare number.
    static const char *const kinds[] = {
        "fluorescent lamps",   "emergency lighting", "discharge lamps",
        "low-voltage halogen", "incandescent lamps", "conversion to D.C. voltage",
        "LED modules",         "switching function", "colour control",
        "sequencer",           "optical control",
    };
    const int n = *deviceType;
    if (n >= 0 && n < int(std::size(kinds)))
        return QStringLiteral("DALI control gear for %1 (device type %2)")
            .arg(QLatin1String(kinds[n]))
            .arg(n);
    return QStringLiteral("DALI control gear (device type %1)").arg(n);
}

QString Discovery::ballastId(int address) const
{
    return QStringLiteral("lumenor_%1_%2").arg(m_bus).arg(address);
}

// The "group_" part keeps group 5 of a bus apart from its ballast 5.
QString Discovery::groupId(int group) const
{
    return QStringLiteral("lumenor_%1_group_%2").arg(m_bus).arg(group);
}

QString Discovery::bridgeId() const
{
    return QStringLiteral("lumenor_%1_bridge").arg(m_bus);
}

namespace {

QJsonObject light(const QString &id, const QString &commandTopic, const QString &stateTopic,
                  const QJsonArray &available, const QJsonObject &device)
{
    // Scenes count from 1 here, and GatewayBus::send() takes the 1 off again: scene 1 is sent as
    // GoToScene0 itself.
    QJsonArray effects;
    for (int s = 1; s <= dali::Scenes; ++s)
        effects.append(QStringLiteral("scene %1").arg(s));
    return QJsonObject{
        {QStringLiteral("schema"), QStringLiteral("json")},
        {QStringLiteral("name"), QJsonValue::Null}, // the device's name is the light's
        {QStringLiteral("unique_id"), id},
        {QStringLiteral("object_id"), id},
        {QStringLiteral("command_topic"), commandTopic},
        {QStringLiteral("state_topic"), stateTopic},
        {QStringLiteral("brightness"), true},
        {QStringLiteral("brightness_scale"), HighestBrightness},
        {QStringLiteral("supported_color_modes"), QJsonArray{QStringLiteral("brightness")}},
        {QStringLiteral("effect"), true},
        {QStringLiteral("effect_list"), effects},
        {QStringLiteral("availability"), available},
        {QStringLiteral("availability_mode"), QStringLiteral("all")},
        {QStringLiteral("device"), device},
    };
}

} // namespace

DiscoveryMessage Discovery::ballast(int address, std::optional<int> deviceType,
                                    const std::optional<ScannedColour> &colour) const
{
    const QString id = ballastId(address);
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{id}},
        {QStringLiteral("name"), QStringLiteral("%1 ballast %2").arg(m_bus).arg(address)},
        {QStringLiteral("model"), gearModel(deviceType)},
        {QStringLiteral("via_device"), bridgeId()},
    };
    QJsonObject config =
        light(id, m_topics.lightSet(address), m_topics.lightState(address),
              availability({m_topics.status(), m_topics.lightAvailability(address)}), device);
    // insert() replaces the value light() set. That matters because Home Assistant does not allow
    // "brightness" beside another colour mode. Warm light has the lower kelvin, so limits of 2700
    // K and 6500 K give min_kelvin 2700 and max_kelvin 6500.
    if (colour) {
        config.insert(QStringLiteral("supported_color_modes"),
                      QJsonArray{QStringLiteral("color_temp")});
        config.insert(QStringLiteral("color_temp_kelvin"), true);
        config.insert(QStringLiteral("min_kelvin"), colour->warmestKelvin);
        config.insert(QStringLiteral("max_kelvin"), colour->coolestKelvin);
    }
    return {m_prefix + QStringLiteral("/light/%1/config").arg(id), compact(config)};
}

// The group counts from 1, as publishGroups() passes it. The light is announced with brightness
// only, whatever colour its members can show.
DiscoveryMessage Discovery::group(int group) const
{
    const QString id = groupId(group);
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{id}},
        {QStringLiteral("name"), QStringLiteral("%1 group %2").arg(m_bus).arg(group)},
        {QStringLiteral("model"), QStringLiteral("DALI group")},
        {QStringLiteral("via_device"), bridgeId()},
    };
    return {m_prefix + QStringLiteral("/light/%1/config").arg(id),
            compact(light(id, m_topics.groupSet(group), m_topics.groupState(group),
                          availability({m_topics.status(), m_topics.groupAvailability(group)}),
                          device))};
}

DiscoveryMessage Discovery::bridge() const
{
    const QString id = bridgeId();
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{id}},
        {QStringLiteral("name"), QStringLiteral("%1 bridge").arg(m_bus)},
        {QStringLiteral("model"), QStringLiteral("DALI bridge")},
    };
    // An enum sensor may only take states from its options, so this list must hold each word
    // bridgeWord() can publish. Availability hangs on the gateway's status alone, so that "port
    // failure" can still be shown while the lights are offline.
    const QJsonObject config{
        {QStringLiteral("name"), QJsonValue::Null},
        {QStringLiteral("unique_id"), id},
        {QStringLiteral("object_id"), id},
        {QStringLiteral("state_topic"), m_topics.bridge()},
        {QStringLiteral("device_class"), QStringLiteral("enum")},
        {QStringLiteral("options"),
         QJsonArray{QStringLiteral("ok"), QStringLiteral("overloaded"), QStringLiteral("no reply"),
                    QStringLiteral("port failure")}},
        {QStringLiteral("availability"), availability({m_topics.status()})},
        {QStringLiteral("device"), device},
    };
    return {m_prefix + QStringLiteral("/sensor/%1/config").arg(id), compact(config)};
}

} // namespace lumenor::mqtt
