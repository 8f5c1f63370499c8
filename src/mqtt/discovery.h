#pragma once
// Home Assistant's discovery messages for one gateway, one function per kind of entity: a
// JSON-schema light for each ballast, each group with members and the whole bus; a lamp
// failure binary sensor per ballast, an identify button per DALI-2 ballast, energy and power
// sensors and diagnostic sensors per ballast that reports them; the bridge as a
// sensor with a Scan button. Each is published retained under
// <discovery prefix>/<component>/<id>/config, with the same origin block and a device block
// (the ballast's, a group's or the bridge's).
//
// Ids: lumenor_<bus>_<entity> as before wherever that cannot collide (the default topic
// prefix and a bus name of letters, digits and '-'); otherwise
// lumenor_<prefix>__<bus>__<entity>, prefix and bus with every character but letters, digits
// and '-' written as _xx (the hex of each UTF-8 byte), so different (prefix, bus, entity)
// never give one id, and no such id equals one of the first kind (those never hold "__").

#include "dali/settingstable.h"
#include "messages.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace lumenor::mqtt {

struct DiscoveryMessage
{
    QString topic;
    QByteArray payload;
};

// What the bus told of one ballast, for its entities and its device block.
struct BallastEntityInfo
{
    int address = 0;
    std::optional<int> deviceType;
    QVector<int> deviceTypes;            // every type, as the scan listed them
    std::optional<ScannedColour> colour; // a colour temperature ballast's limits
    bool dali2 = false;                  // QUERY VERSION NUMBER 8 or more
    QString gtin;                        // empty when not known
    QString identificationNumber;
    QString firmwareVersion;
    QString hardwareVersion;
};

// Colour temperature limits in kelvin, for a light that offers color_temp.
struct KelvinRange
{
    int warmest = 0;
    int coolest = 0;
};

class Discovery
{
public:
    Discovery(const QString &discoveryPrefix, const QString &topicPrefix, const QString &bus,
              const Topics &topics);

    QString statusTopic() const { return m_prefix + QStringLiteral("/status"); }

    // A ballast's light: a color_temp light within its limits when it has a colour.
    DiscoveryMessage ballastLight(const BallastEntityInfo &ballast) const;
    DiscoveryMessage lampFailureSensor(const BallastEntityInfo &ballast) const;
    // Ballasts with memory bank 202: energy (kWh, total_increasing, for the energy dashboard)
    // and power (W).
    DiscoveryMessage energySensor(const BallastEntityInfo &ballast) const;
    DiscoveryMessage powerSensor(const BallastEntityInfo &ballast) const;
    // Ballasts with memory bank 205: temperature, operating hours, starts and supply voltage,
    // of entity category diagnostic.
    QVector<DiscoveryMessage> diagnosticSensors(const BallastEntityInfo &ballast) const;
    // DALI-2 ballasts only: IDENTIFY DEVICE is a DALI-2 command.
    DiscoveryMessage identifyButton(const BallastEntityInfo &ballast) const;
    // Emergency units (device type 1): battery charge, a problem from the failure status, the
    // last duration test, the mode, and a function and a duration test button; all read from
    // the unit's one emergency state topic.
    QVector<DiscoveryMessage> emergencyEntities(const BallastEntityInfo &ballast) const;
    // A group's light; a color_temp light within `colour` when every member has a colour and
    // their limits overlap.
    DiscoveryMessage groupLight(int group, std::optional<KelvinRange> colour = std::nullopt) const;
    // Every ballast of the bus (broadcast).
    DiscoveryMessage allLight(std::optional<KelvinRange> colour = std::nullopt) const;
    DiscoveryMessage bridgeSensor() const;
    DiscoveryMessage scanButton() const;

    // The id of an entity: "3", "group_2", "bridge", "3_lamp_failure", ... as the header says.
    QString id(const QString &entity) const;
    QString ballastId(int address) const { return id(QString::number(address)); }
    QString groupId(int group) const { return id(QStringLiteral("group_%1").arg(group)); }
    QString bridgeId() const { return id(QStringLiteral("bridge")); }
    // Whether the ids are the ones earlier versions published.
    bool idsKept() const { return m_idsKept; }
    // Where earlier versions published the configurations whose ids are different now; empty
    // when idsKept(). The gateway removes what of ours it finds there.
    QStringList formerConfigTopics() const;

private:
    DiscoveryMessage entity(const QString &component, const QString &entity, QJsonObject config,
                            const QJsonObject &device, const QStringList &availability) const;
    QJsonObject light(const QString &commandTopic, const QString &stateTopic,
                      std::optional<KelvinRange> colour) const;
    QJsonObject ballastDevice(const BallastEntityInfo &ballast) const;
    QJsonObject shortDevice(const QString &entity) const;

    QString m_prefix;
    QString m_bus;
    Topics m_topics;
    bool m_idsKept;
    QString m_idStart; // "lumenor_<bus>_" or "lumenor_<prefix>__<bus>__"
};

// The model line of a ballast's device: what its device type says it drives.
// "DALI control gear for LED modules (device type 6)"; gear of several types are named by
// every type they listed ("... for LED modules and colour control (device types 6, 8)").
QString gearModel(std::optional<int> deviceType, const QVector<int> &deviceTypes = {});
// The Home Assistant entity id an id suggests: "<component>.<id in lower case, '_' for any
// character but a-z, 0-9 and '_'>".
QString defaultEntityId(const QString &component, const QString &id);

} // namespace lumenor::mqtt
