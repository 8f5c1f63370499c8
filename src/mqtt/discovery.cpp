/*
 * Builds the MQTT discovery messages from which Home Assistant creates lights, sensors and buttons
 * for the ballasts, the groups, the whole bus and the bridge. Each public builder fills in what is
 * particular to its entity and hands it to entity(), which adds the id, availability, device and
 * origin and forms the config topic. Ids start with a text fixed in the constructor, so they stay
 * the same from run to run as long as the bus name and topic prefix do. One entity of a device
 * describes it in full and the others refer to it by identifier. Messages are returned to the
 * caller; nothing is published here.
 */
#include "discovery.h"

#include "core/version.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace lumenor::mqtt {

namespace {

// Part of the test for the short id form. With another value here, installations that use this
// prefix would get new ids, and Home Assistant would take their entities for new ones.
const QString DefaultTopicPrefix = QStringLiteral("lumenor");

// ASCII only, so accented letters are escaped by idPart. '_' is left out on purpose: it starts an
// escape and separates the parts of an id.
bool isPlainIdCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
}

// Letters, digits and '-' as they are; every other byte of the UTF-8 text as _xx.
QString idPart(const QString &text)
{
    // Because '_' is itself escaped, two underscores never stand together in the result, which
    // lets the constructor use "__" as a separator. Example: "hall_1" becomes "hall_5f1", and a
    // space becomes "_20".
    QString out;
    for (const QChar c : text) {
        if (isPlainIdCharacter(c)) {
            out += c;
            continue;
        }
        // A char may be signed, so without the quint8 step a byte such as 0xC3 could come out as
        // ffffffc3 instead of c3. The width of 2 with a '0' fill keeps each escape the same
        // length.
        for (const char byte : QString(c).toUtf8())
            out += QStringLiteral("_%1").arg(uint(quint8(byte)), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// The order of the topics does not matter, since entity() asks for all of them to be available.
QJsonArray availabilityList(const QStringList &topics)
{
    QJsonArray list;
    for (const QString &t : topics)
        list.append(QJsonObject{{QStringLiteral("topic"), t}});
    return list;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// A list of two or more types takes precedence over `deviceType`; a list of one or none is ignored
// and `deviceType` alone decides. A type beyond the table is given by number only.
QString gearModel(std::optional<int> deviceType, const QVector<int> &deviceTypes)
{
    // The position in the table is the device type number, so the order must not change: 6 is "LED
    // modules" and 8 is "colour control".
    static const char *const kinds[] = {
        "fluorescent lamps",   "emergency lighting", "discharge lamps",
        "low-voltage halogen", "incandescent lamps", "conversion to D.C. voltage",
        "LED modules",         "switching function", "colour control",
        "sequencer",           "optical control",
    };
    if (deviceTypes.size() > 1) {
        QStringList named, numbers;
        for (int t : deviceTypes) {
            if (t >= 0 && t < int(std::size(kinds)))
                named << QLatin1String(kinds[t]);
            numbers << QString::number(t);
        }
        const QString types =
            QStringLiteral("(device types %1)").arg(numbers.join(QStringLiteral(", ")));
        // One type without a name drops all the names, so the text does not pass for a complete
        // list: 6 and 20 give "DALI control gear (device types 6, 20)".
        if (named.size() != deviceTypes.size())
            return QStringLiteral("DALI control gear ") + types;
        // There are at least two names here, so the join below is never empty. Types 1, 6 and 8
        // give "emergency lighting, LED modules and colour control (device types 1, 6, 8)" after
        // the opening words.
        const QString last = named.takeLast();
        return QStringLiteral("DALI control gear for %1 and %2 %3")
            .arg(named.join(QStringLiteral(", ")), last, types);
    }
    if (!deviceType)
        return QStringLiteral("DALI control gear");
    const int n = *deviceType;
    if (n >= 0 && n < int(std::size(kinds)))
        return QStringLiteral("DALI control gear for %1 (device type %2)")
            .arg(QLatin1String(kinds[n]))
            .arg(n);
    return QStringLiteral("DALI control gear (device type %1)").arg(n);
}

// Entity ids allow only lower case letters, digits and '_'. For "light" and "lumenor_Hall-1_5" the
// result is "light.lumenor_hall_1_5". Ids that differ only in case or in '-' against '_' give the
// same text here; unique_id still tells them apart.
QString defaultEntityId(const QString &component, const QString &id)
{
    QString slug = id.toLower();
    for (QChar &c : slug)
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_')))
            c = QLatin1Char('_');
    return component + QLatin1Char('.') + slug;
}

// The short id form is kept only for the default prefix and a bus name that needs no escaping. The
// test for an empty name is needed because std::all_of is true for an empty range.
Discovery::Discovery(const QString &discoveryPrefix, const QString &topicPrefix, const QString &bus,
                     const Topics &topics)
    : m_prefix(discoveryPrefix), m_bus(bus), m_topics(topics),
      m_idsKept(topicPrefix == DefaultTopicPrefix && !bus.isEmpty() &&
                std::all_of(bus.begin(), bus.end(), isPlainIdCharacter))
{
    // Bus "hall" under the default prefix gives "lumenor_hall_"; under the prefix "site" it gives
    // "lumenor_site__hall__". Two prefixes with a bus of the same name thus get different ids, and
    // as entity names begin with a letter or digit, the long form cannot equal a short one.
    m_idStart = m_idsKept
                    ? QStringLiteral("lumenor_%1_").arg(bus)
                    : QStringLiteral("lumenor_%1__%2__").arg(idPart(topicPrefix), idPart(bus));
}

// Serves for unique ids and for device identifiers alike, so a change of the form affects both.
QString Discovery::id(const QString &entity) const
{
    return m_idStart + entity;
}

QStringList Discovery::formerConfigTopics() const
{
    // With the short form these topics are the ones in use now, so listing them as former would
    // name live entities.
    if (m_idsKept)
        return {};
    // What earlier versions published: lumenor_<bus>_A, lumenor_<bus>_group_G and
    // lumenor_<bus>_bridge, whatever the prefix.
    const QString old = QStringLiteral("lumenor_%1_").arg(m_bus);
    QStringList topics;
    // Short addresses count from 0 but groups from 1, as in the numbers the topics carry. The bus
    // name goes in as it is, without idPart, because the old ids had it so.
    for (int a = 0; a < dali::ShortAddresses; ++a)
        topics << QStringLiteral("%1/light/%2%3/config").arg(m_prefix, old).arg(a);
    for (int g = 1; g <= dali::Groups; ++g)
        topics << QStringLiteral("%1/light/%2group_%3/config").arg(m_prefix, old).arg(g);
    topics << QStringLiteral("%1/sensor/%2bridge/config").arg(m_prefix, old);
    return topics;
}

// `config` is taken by value, so the common keys go into a copy. A caller's value under one of
// those keys would be replaced, since insert() overwrites.
DiscoveryMessage Discovery::entity(const QString &component, const QString &entity,
                                   QJsonObject config, const QJsonObject &device,
                                   const QStringList &availability) const
{
    // The local `id` hides the method of that name, hence `this->`.
    const QString id = this->id(entity);
    config.insert(QStringLiteral("unique_id"), id);
    config.insert(QStringLiteral("default_entity_id"), defaultEntityId(component, id));
    config.insert(QStringLiteral("availability"), availabilityList(availability));
    // With "all", one unavailable topic is enough to show the entity as unavailable: a ballast's
    // light needs both the program's status topic and the ballast's own.
    config.insert(QStringLiteral("availability_mode"), QStringLiteral("all"));
    config.insert(QStringLiteral("device"), device);
    config.insert(QStringLiteral("origin"),
                  QJsonObject{{QStringLiteral("name"), QStringLiteral("lumenor-mqtt")},
                              {QStringLiteral("sw_version"), versionText()}});
    // The unique id is also the object id in the topic, as in
    // "<prefix>/light/lumenor_hall_5/config". A changed id therefore means a new topic, and the
    // message under the old one is not replaced.
    return {QStringLiteral("%1/%2/%3/config").arg(m_prefix, component, id), compact(config)};
}

// Shared by the lights of a ballast, a group and the whole bus, which differ only in topics and
// colour range. Without `colour` the light offers brightness alone.
QJsonObject Discovery::light(const QString &commandTopic, const QString &stateTopic,
                             std::optional<KelvinRange> colour) const
{
    QJsonArray effects;
    // Scenes are numbered from 1 in the effect names, the way the captions of a restore number
    // them.
    for (int s = 1; s <= dali::Scenes; ++s)
        effects.append(QStringLiteral("scene %1").arg(s));
    QJsonObject config{
        {QStringLiteral("schema"), QStringLiteral("json")},
        {QStringLiteral("name"), QJsonValue::Null}, // the device's name is the light's
        {QStringLiteral("command_topic"), commandTopic},
        {QStringLiteral("state_topic"), stateTopic},
        {QStringLiteral("brightness"), true},
        {QStringLiteral("brightness_scale"), HighestBrightness},
        {QStringLiteral("supported_color_modes"), QJsonArray{QStringLiteral("brightness")}},
        {QStringLiteral("effect"), true},
        {QStringLiteral("effect_list"), effects},
        // A transition goes at the nearest fade time; identification is a button of its own.
        {QStringLiteral("transition"), true},
        {QStringLiteral("flash"), false},
    };
    if (colour) {
        // This replaces the list set above instead of adding to it: Home Assistant accepts
        // "brightness" only as the sole mode, and "color_temp" already includes dimming.
        config.insert(QStringLiteral("supported_color_modes"),
                      QJsonArray{QStringLiteral("color_temp")});
        config.insert(QStringLiteral("color_temp_kelvin"), true);
        // Warm light has the lower colour temperature, so the warmest value is the minimum and the
        // coolest the maximum.
        config.insert(QStringLiteral("min_kelvin"), colour->warmest);
        config.insert(QStringLiteral("max_kelvin"), colour->coolest);
    }
    return config;
}

// `entity` must give the same identifier as the full description of the device, or Home Assistant
// would show the entity under a separate device without a name.
QJsonObject Discovery::shortDevice(const QString &entity) const
{
    // Entities of a device already described name it by its identifiers only.
    return QJsonObject{{QStringLiteral("identifiers"), QJsonArray{id(entity)}}};
}

// The full description, sent with the ballast's light; its sensors and buttons use shortDevice().
// `via_device` shows the ballast as connected through the bridge device that bridgeSensor()
// describes.
QJsonObject Discovery::ballastDevice(const BallastEntityInfo &b) const
{
    QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{ballastId(b.address)}},
        {QStringLiteral("name"), QStringLiteral("%1 ballast %2").arg(m_bus).arg(b.address)},
        {QStringLiteral("model"), gearModel(b.deviceType, b.deviceTypes)},
        {QStringLiteral("via_device"), bridgeId()},
    };
    // An unread value is left out altogether, so the device page shows no blank entry for it.
    const auto add = [&device](const char *key, const QString &value) {
        if (!value.isEmpty())
            device.insert(QLatin1String(key), value);
    };
    add("serial_number", b.identificationNumber);
    add("sw_version", b.firmwareVersion);
    add("hw_version", b.hardwareVersion);
    add("model_id", b.gtin);
    return device;
}

DiscoveryMessage Discovery::ballastLight(const BallastEntityInfo &b) const
{
    // An empty range stands for a ballast without colour temperature and makes light() leave out
    // the colour keys.
    std::optional<KelvinRange> range;
    if (b.colour)
        range = KelvinRange{b.colour->warmestKelvin, b.colour->coolestKelvin};
    QJsonObject config = light(m_topics.lightSet(b.address), m_topics.lightState(b.address), range);
    // Only ballast lights get attributes; those of the groups and the whole bus carry none.
    config.insert(QStringLiteral("json_attributes_topic"), m_topics.attributes(b.address));
    return entity(QStringLiteral("light"), QString::number(b.address), config, ballastDevice(b),
                  {m_topics.status(), m_topics.lightAvailability(b.address)});
}

// For the class "problem", ON means that something is wrong, so ON here reports a failed lamp.
DiscoveryMessage Discovery::lampFailureSensor(const BallastEntityInfo &b) const
{
    const QJsonObject config{
        {QStringLiteral("name"), QStringLiteral("Lamp failure")},
        {QStringLiteral("state_topic"), m_topics.lampFailure(b.address)},
        {QStringLiteral("payload_on"), QStringLiteral("ON")},
        {QStringLiteral("payload_off"), QStringLiteral("OFF")},
        {QStringLiteral("device_class"), QStringLiteral("problem")},
        {QStringLiteral("entity_category"), QStringLiteral("diagnostic")},
    };
    return entity(QStringLiteral("binary_sensor"), QStringLiteral("%1_lamp_failure").arg(b.address),
                  config, shortDevice(QString::number(b.address)),
                  {m_topics.status(), m_topics.lightAvailability(b.address)});
}

// "total_increasing" tells Home Assistant that the value is a running meter: it adds up the rises
// and takes a drop for a reset of the counter, not for negative use.
DiscoveryMessage Discovery::energySensor(const BallastEntityInfo &b) const
{
    const QJsonObject config{
        {QStringLiteral("name"), QStringLiteral("Energy")},
        {QStringLiteral("state_topic"), m_topics.energy(b.address)},
        {QStringLiteral("device_class"), QStringLiteral("energy")},
        {QStringLiteral("state_class"), QStringLiteral("total_increasing")},
        {QStringLiteral("unit_of_measurement"), QStringLiteral("kWh")},
    };
    return entity(QStringLiteral("sensor"), QStringLiteral("%1_energy").arg(b.address), config,
                  shortDevice(QString::number(b.address)),
                  {m_topics.status(), m_topics.lightAvailability(b.address)});
}

// Power rises and falls, so it is a "measurement" and not a total like the energy above.
DiscoveryMessage Discovery::powerSensor(const BallastEntityInfo &b) const
{
    const QJsonObject config{
        {QStringLiteral("name"), QStringLiteral("Power")},
        {QStringLiteral("state_topic"), m_topics.power(b.address)},
        {QStringLiteral("device_class"), QStringLiteral("power")},
        {QStringLiteral("state_class"), QStringLiteral("measurement")},
        {QStringLiteral("unit_of_measurement"), QStringLiteral("W")},
    };
    return entity(QStringLiteral("sensor"), QStringLiteral("%1_power").arg(b.address), config,
                  shortDevice(QString::number(b.address)),
                  {m_topics.status(), m_topics.lightAvailability(b.address)});
}

// The sensors share one JSON topic, and each template picks its own value from it. A ballast thus
// needs a single state message for them all.
QVector<DiscoveryMessage> Discovery::diagnosticSensors(const BallastEntityInfo &b) const
{
    struct Sensor
    {
        // Used both as the field name in the JSON and as the end of the entity id, so renaming one
        // changes the id as well. For ballast 5, "starts" gives "5_starts" and "{{
        // value_json.starts }}".
        const char *key;
        const char *name;
        const char *deviceClass; // nullptr: none
        const char *stateClass;
        const char *unit; // nullptr: none
    };
    static constexpr Sensor Sensors[] = {
        {"temperature", "Temperature", "temperature", "measurement", "\u00B0C"},
        {"operating_hours", "Operating hours", "duration", "total_increasing", "h"},
        {"starts", "Starts", nullptr, "total_increasing", nullptr},
        {"supply_voltage", "Supply voltage", "voltage", "measurement", "V"},
    };
    QVector<DiscoveryMessage> out;
    for (const Sensor &s : Sensors) {
        QJsonObject config{
            {QStringLiteral("name"), QLatin1String(s.name)},
            {QStringLiteral("state_topic"), m_topics.diagnostics(b.address)},
            {QStringLiteral("value_template"),
             QStringLiteral("{{ value_json.%1 }}").arg(QLatin1String(s.key))},
            {QStringLiteral("state_class"), QLatin1String(s.stateClass)},
            {QStringLiteral("entity_category"), QStringLiteral("diagnostic")},
        };
        // A key with a null pointer is omitted: "starts" is a plain count with neither class nor
        // unit.
        if (s.deviceClass)
            config.insert(QStringLiteral("device_class"), QLatin1String(s.deviceClass));
        // The degree sign takes two bytes in UTF-8, so the unit needs fromUtf8; QLatin1String,
        // enough for the other columns, would turn it into two wrong characters.
        if (s.unit)
            config.insert(QStringLiteral("unit_of_measurement"), QString::fromUtf8(s.unit));
        out << entity(QStringLiteral("sensor"),
                      QStringLiteral("%1_%2").arg(b.address).arg(QLatin1String(s.key)), config,
                      shortDevice(QString::number(b.address)),
                      {m_topics.status(), m_topics.lightAvailability(b.address)});
    }
    return out;
}

// A button has no state topic: pressing it sends the payload to the command topic, and nothing is
// reported back through this entity.
DiscoveryMessage Discovery::identifyButton(const BallastEntityInfo &b) const
{
    const QJsonObject config{
        {QStringLiteral("name"), QStringLiteral("Identify")},
        {QStringLiteral("command_topic"), m_topics.identifySet(b.address)},
        {QStringLiteral("payload_press"), QStringLiteral("PRESS")},
        {QStringLiteral("device_class"), QStringLiteral("identify")},
        {QStringLiteral("entity_category"), QStringLiteral("config")},
    };
    return entity(QStringLiteral("button"), QStringLiteral("%1_identify").arg(b.address), config,
                  shortDevice(QString::number(b.address)),
                  {m_topics.status(), m_topics.lightAvailability(b.address)});
}

// The sensors read different fields of the ballast's one emergency topic, while the two buttons
// share a command topic and are told apart by their payloads, "function" and "duration".
QVector<DiscoveryMessage> Discovery::emergencyEntities(const BallastEntityInfo &b) const
{
    const QString a = QString::number(b.address);
    const QString state = m_topics.emergency(b.address);
    const QStringList availability{m_topics.status(), m_topics.lightAvailability(b.address)};
    // The parameter `entity` hides the method, so the method is called through `this`. The address
    // goes in front of the name, as in "5_battery".
    const auto made = [&](const QString &component, const QString &entity, QJsonObject config) {
        return this->entity(component, QStringLiteral("%1_%2").arg(a, entity), config,
                            shortDevice(a), availability);
    };
    // The complete list of values the mode sensor may show. Home Assistant refuses a state of an
    // "enum" sensor that is not among its options, so a new mode text has to be added here too.
    QJsonArray modes;
    for (const char *mode :
         {"rest mode", "normal mode", "emergency mode", "extended emergency mode", "function test",
          "duration test", "unknown"})
        modes.append(QLatin1String(mode));
    // The name "duration_test" occurs twice, once for the sensor with the last result and once for
    // the button that starts a test. Their ids are equal, but the component keeps their config
    // topics and entity ids apart. The problem sensor also takes the whole JSON as its attributes.
    return {
        made(
            QStringLiteral("sensor"), QStringLiteral("battery"),
            {{QStringLiteral("name"), QStringLiteral("Battery")},
             {QStringLiteral("state_topic"), state},
             {QStringLiteral("value_template"), QStringLiteral("{{ value_json.battery_percent }}")},
             {QStringLiteral("device_class"), QStringLiteral("battery")},
             {QStringLiteral("state_class"), QStringLiteral("measurement")},
             {QStringLiteral("unit_of_measurement"), QStringLiteral("%")}}),
        made(QStringLiteral("binary_sensor"), QStringLiteral("emergency_problem"),
             {{QStringLiteral("name"), QStringLiteral("Emergency problem")},
              {QStringLiteral("state_topic"), state},
              {QStringLiteral("value_template"), QStringLiteral("{{ value_json.problem }}")},
              {QStringLiteral("payload_on"), QStringLiteral("ON")},
              {QStringLiteral("payload_off"), QStringLiteral("OFF")},
              {QStringLiteral("device_class"), QStringLiteral("problem")},
              {QStringLiteral("entity_category"), QStringLiteral("diagnostic")},
              {QStringLiteral("json_attributes_topic"), state}}),
        made(QStringLiteral("sensor"), QStringLiteral("duration_test"),
             {{QStringLiteral("name"), QStringLiteral("Last duration test")},
              {QStringLiteral("state_topic"), state},
              {QStringLiteral("value_template"),
               QStringLiteral("{{ value_json.duration_test_minutes }}")},
              {QStringLiteral("device_class"), QStringLiteral("duration")},
              {QStringLiteral("unit_of_measurement"), QStringLiteral("min")}}),
        made(QStringLiteral("sensor"), QStringLiteral("emergency_mode"),
             {{QStringLiteral("name"), QStringLiteral("Emergency mode")},
              {QStringLiteral("state_topic"), state},
              {QStringLiteral("value_template"), QStringLiteral("{{ value_json.mode }}")},
              {QStringLiteral("device_class"), QStringLiteral("enum")},
              {QStringLiteral("options"), modes}}),
        made(QStringLiteral("button"), QStringLiteral("function_test"),
             {{QStringLiteral("name"), QStringLiteral("Function test")},
              {QStringLiteral("command_topic"), m_topics.emergencyTestSet(b.address)},
              {QStringLiteral("payload_press"), QStringLiteral("function")},
              {QStringLiteral("entity_category"), QStringLiteral("config")}}),
        made(QStringLiteral("button"), QStringLiteral("duration_test"),
             {{QStringLiteral("name"), QStringLiteral("Duration test")},
              {QStringLiteral("command_topic"), m_topics.emergencyTestSet(b.address)},
              {QStringLiteral("payload_press"), QStringLiteral("duration")},
              {QStringLiteral("entity_category"), QStringLiteral("config")}}),
    };
}

// `group` goes into the id and the name unchanged, without a range check. The light is the sole
// entity of its device, so the device is described in full here.
DiscoveryMessage Discovery::groupLight(int group, std::optional<KelvinRange> colour) const
{
    const QString name = QStringLiteral("group_%1").arg(group);
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{id(name)}},
        {QStringLiteral("name"), QStringLiteral("%1 group %2").arg(m_bus).arg(group)},
        {QStringLiteral("model"), QStringLiteral("DALI group")},
        {QStringLiteral("via_device"), bridgeId()},
    };
    return entity(QStringLiteral("light"), name,
                  light(m_topics.groupSet(group), m_topics.groupState(group), colour), device,
                  {m_topics.status(), m_topics.groupAvailability(group)});
}

// Built like a group's light, with the fixed name "all" in place of a number.
DiscoveryMessage Discovery::allLight(std::optional<KelvinRange> colour) const
{
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{id(QStringLiteral("all"))}},
        {QStringLiteral("name"), QStringLiteral("%1 all").arg(m_bus)},
        {QStringLiteral("model"), QStringLiteral("DALI broadcast")},
        {QStringLiteral("via_device"), bridgeId()},
    };
    return entity(QStringLiteral("light"), QStringLiteral("all"),
                  light(m_topics.allSet(), m_topics.allState(), colour), device,
                  {m_topics.status(), m_topics.allAvailability()});
}

DiscoveryMessage Discovery::bridgeSensor() const
{
    // No `via_device` here: this is the device that the ballasts, the groups and the light for the
    // whole bus name as theirs.
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{bridgeId()}},
        {QStringLiteral("name"), QStringLiteral("%1 bridge").arg(m_bus)},
        {QStringLiteral("model"), QStringLiteral("DALI bridge")},
    };
    // The null name makes the sensor take the name of its device. The options must cover every
    // text sent to the state topic, as with the emergency modes.
    const QJsonObject config{
        {QStringLiteral("name"), QJsonValue::Null},
        {QStringLiteral("state_topic"), m_topics.bridge()},
        {QStringLiteral("device_class"), QStringLiteral("enum")},
        {QStringLiteral("options"),
         QJsonArray{QStringLiteral("ok"), QStringLiteral("overloaded"), QStringLiteral("no reply"),
                    QStringLiteral("port failure")}},
    };
    // The status topic is the only condition, so the sensor can still show "no reply" or "port
    // failure" when no ballast can be reached.
    return entity(QStringLiteral("sensor"), QStringLiteral("bridge"), config, device,
                  {m_topics.status()});
}

// Joins the device of the bridge sensor through the identifier made from "bridge". It too depends
// on the status topic alone, so a scan can be started before a ballast is known.
DiscoveryMessage Discovery::scanButton() const
{
    const QJsonObject config{
        {QStringLiteral("name"), QStringLiteral("Scan")},
        {QStringLiteral("command_topic"), m_topics.scanSet()},
        {QStringLiteral("payload_press"), QStringLiteral("PRESS")},
        {QStringLiteral("entity_category"), QStringLiteral("diagnostic")},
    };
    return entity(QStringLiteral("button"), QStringLiteral("bridge_scan"), config,
                  shortDevice(QStringLiteral("bridge")), {m_topics.status()});
}

} // namespace lumenor::mqtt
