#pragma once
// What goes over the broker, as data: the gateway's topics under its base topic, the payloads
// of a set topic and what each asks of the bus, the state, scan and error payloads, and the
// level <-> brightness conversions of the light curve. Nothing here does any I/O.
//
//   topic + payload -> target address + light command, or one refusal line
//   ballast level   -> state payload; members' levels -> group state payload

#include "dali/address.h"
#include "dali/commands.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <variant>

namespace lumenor::mqtt {

// Short addresses 0-63, groups 1-16 and scenes 1-16 as the window numbers them (dali::Groups,
// dali::Scenes); levels 0-dali::HighestArcPower, as 255 is MASK, never a level.
inline constexpr int HighestBrightness = 255;
// A set payload larger than this is refused unread.
inline constexpr qsizetype MaxPayloadBytes = 4096;

// The level whose light output is brightness/255 of full on, on the logarithmic curve of the
// window's "% Power Output": round(1 + 253/3 * log10(1000 * B / 255)), kept in 1-254.
int levelOfBrightness(int brightness);
// The other way: round(255 * 10^((L - 1) * 3/253 - 3)), at least 1 for any level of 1 or more;
// 0 for 0.
int brightnessOfLevel(int level);

// What a set payload asks for.
struct LightCommand
{
    enum class Action
    {
        RecallMax, // RECALL MAX LEVEL
        Off,       // OFF
        Level,     // DIRECT ARC POWER value (0-254)
        Scene,     // GO TO SCENE value (1-16)
        Colour,    // the colour temperature only, the level left as it is
        // "state":"ON" without a level: make sure it is on. The gateway decides what goes
        // (nothing to a lit ballast, else its last level) when the command's turn comes.
        On,
        LastActive, // GO TO LAST ACTIVE LEVEL (DALI-2), as the gateway resolves On
        Identify,   // IDENTIFY DEVICE (DALI-2), from the identify button
        // Emergency units (device type 1), from their buttons: START FUNCTION TEST, START
        // DURATION TEST.
        FunctionTest,
        DurationTest,
    };
    // Braces as before, {action, value}, with the colour temperature as an optional third.
    LightCommand(Action a = Action::Off, int v = 0, std::optional<int> kelvin = std::nullopt)
        : action(a), value(v), colourKelvin(kelvin)
    {
    }

    Action action = Action::Off;
    int value = 0;
    // Level, Colour or On: the colour temperature in kelvin ("color_temp"), set before the
    // level.
    std::optional<int> colourKelvin;
    // "transition" in seconds: the change goes at the ballast's fade time nearest to it.
    std::optional<double> transitionSeconds;
    // The payload's keys the gateway does not act on, for the one line on <base>/error.
    QStringList ignoredKeys;

    bool operator==(const LightCommand &) const = default;
};

// The DALI fade time (code 0-15) nearest to a transition of this many seconds.
int fadeTimeOfTransition(double seconds);
// A fade time code's length in milliseconds (0 for code 0, 0.5 * sqrt(2^n) s otherwise).
qint64 fadeTimeMs(int code);

// The longest "transition" taken, in seconds; the longest fade time is 90.5 s.
inline constexpr int MaxTransitionSeconds = 3600;

// A set payload read: the command, or the one line that says why it is refused.
using ParsedPayload = std::variant<LightCommand, QString>;
ParsedPayload parseSetPayload(const QByteArray &payload);

// The gateway's topics under <prefix>/<bus>.
class Topics
{
public:
    explicit Topics(const QString &base) : m_base(base) {}

    const QString &base() const { return m_base; }
    QString status() const { return m_base + QStringLiteral("/status"); }
    QString bridge() const { return m_base + QStringLiteral("/bridge"); }
    QString error() const { return m_base + QStringLiteral("/error"); }
    QString scan() const { return m_base + QStringLiteral("/scan"); }
    QString scanSet() const { return m_base + QStringLiteral("/scan/set"); }
    QString allSet() const { return m_base + QStringLiteral("/all/set"); }
    QString lightState(int a) const { return light(a) + QStringLiteral("/state"); }
    QString lightAvailability(int a) const { return light(a) + QStringLiteral("/availability"); }
    QString lightSet(int a) const { return light(a) + QStringLiteral("/set"); }
    QString groupState(int g) const { return group(g) + QStringLiteral("/state"); }
    QString groupAvailability(int g) const { return group(g) + QStringLiteral("/availability"); }
    QString groupSet(int g) const { return group(g) + QStringLiteral("/set"); }
    QString allState() const { return m_base + QStringLiteral("/all/state"); }
    QString allAvailability() const { return m_base + QStringLiteral("/all/availability"); }
    // "ON" / "OFF" from the status polls, retained.
    QString lampFailure(int a) const { return light(a) + QStringLiteral("/lamp_failure"); }
    // A ballast's details as one JSON object, retained.
    QString attributes(int a) const { return light(a) + QStringLiteral("/attributes"); }
    // A ballast with memory bank 202: its energy counter in kWh and its power in W, each a
    // plain number, retained.
    QString energy(int a) const { return light(a) + QStringLiteral("/energy"); }
    QString power(int a) const { return light(a) + QStringLiteral("/power"); }
    // A ballast with memory bank 205: {"temperature", "operating_hours", "starts",
    // "supply_voltage"}, null where the gear does not know, retained.
    QString diagnostics(int a) const { return light(a) + QStringLiteral("/diagnostics"); }
    // "PRESS": IDENTIFY DEVICE to a DALI-2 ballast.
    QString identifySet(int a) const { return light(a) + QStringLiteral("/identify/set"); }
    // An emergency unit's state as one JSON object (mode, battery, problem, failures, the
    // last duration test), retained; and its test buttons' topic ("function", "duration").
    QString emergency(int a) const { return light(a) + QStringLiteral("/emergency"); }
    QString emergencyTestSet(int a) const
    {
        return light(a) + QStringLiteral("/emergency/test/set");
    }
    // The subscriptions that bring every set topic of this base.
    QStringList subscriptions() const;

    // What an incoming topic under this base asks for: a command's target, a scan, or a
    // refusal. The topic's group G (1-16) is DALI group G - 1.
    struct ScanRequest
    {
    };
    struct IdentifyRequest
    {
        int address = 0;
    };
    struct EmergencyTestRequest
    {
        int address = 0;
    };
    using Incoming =
        std::variant<dali::Address, ScanRequest, IdentifyRequest, EmergencyTestRequest, QString>;
    // nullopt: not one of this gateway's set topics at all.
    std::optional<Incoming> parse(const QString &topic) const;

private:
    QString light(int a) const { return m_base + QStringLiteral("/light/%1").arg(a); }
    QString group(int g) const { return m_base + QStringLiteral("/group/%1").arg(g); }

    QString m_base;
};

// {"state":"ON","brightness":B,"level":L} or {"state":"OFF","level":0}; a colour temperature
// ballast's with "color_mode":"color_temp","color_temp":K after them; after a scene,
// "effect":"scene S" last.
QByteArray statePayload(int level, std::optional<int> colourKelvin = std::nullopt,
                        std::optional<int> scene = std::nullopt);
// The highest colour temperature a set payload may name, in kelvin (1 mirek).
inline constexpr int HighestKelvin = 1'000'000;
// {"topic":T,"error":"..."}
QByteArray errorPayload(const QString &topic, const QString &error);

// A bus name may hold letters, digits, '_' and '-' only; the bus of a device is its file name.
bool isValidBusName(const QString &name);
// A topic prefix: not empty, no wildcard, no leading or trailing '/', no empty level.
bool isValidTopicPrefix(const QString &prefix);

} // namespace lumenor::mqtt
