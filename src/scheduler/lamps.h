#pragma once
// The main window's indicator lamps, as the polls and the transaction lamp light them.

#include <QRgb>
#include <QString>

namespace lumenor {

namespace colours {
inline constexpr QRgb LampRest = 0xC0C0C0;    // grey: at rest, no indication yet
inline constexpr QRgb LampBusy = 0x00FF00;    // green: I/O lamp during a transaction
inline constexpr QRgb LampGood = 0x80FF80;    // light green
inline constexpr QRgb LampBad = 0xFF0000;     // red
inline constexpr QRgb LampNoReply = 0x0000FF; // blue: no reply, or not applicable
} // namespace colours

enum class Lamp
{
    IO,      // Lt_IO, the transaction lamp
    IOStat,  // Lt_IO_Stat with Label3
    Power,   // Lt_Power with Label5
    Ballast, // Lt_Ballast with Label2
};

class IndicatorLamps
{
public:
    virtual ~IndicatorLamps() = default;
    virtual void setLampColour(Lamp lamp, QRgb colour) = 0;
    // The caption of Lamp::IO never changes.
    virtual void setLampCaption(Lamp lamp, const QString &caption) = 0;
};

} // namespace lumenor
