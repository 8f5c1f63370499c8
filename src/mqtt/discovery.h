#pragma once
// Home Assistant's discovery messages for one gateway: a JSON-schema light for each ballast
// and for each group with members, and the bridge as a sensor. Each is published retained
// under <discovery prefix>/<component>/<object id>/config.

#include "dali/settingstable.h"
#include "messages.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace lumenor::mqtt {

struct DiscoveryMessage
{
    QString topic;
    QByteArray payload;
};

class Discovery
{
public:
    Discovery(const QString &prefix, const QString &bus, const Topics &topics)
        : m_prefix(prefix), m_bus(bus), m_topics(topics)
    {
    }

    QString statusTopic() const { return m_prefix + QStringLiteral("/status"); }
    // A colour temperature ballast (colour given) is a color_temp light within its limits.
    DiscoveryMessage ballast(int address, std::optional<int> deviceType,
                             const std::optional<ScannedColour> &colour = std::nullopt) const;
    DiscoveryMessage group(int group) const;
    DiscoveryMessage bridge() const;

    // lumenor_<bus>_A, lumenor_<bus>_group_G, lumenor_<bus>_bridge.
    QString ballastId(int address) const;
    QString groupId(int group) const;
    QString bridgeId() const;

private:
    QString m_prefix;
    QString m_bus;
    Topics m_topics;
};

// The model line of a ballast's device: what its device type says it drives.
QString gearModel(std::optional<int> deviceType);

} // namespace lumenor::mqtt
