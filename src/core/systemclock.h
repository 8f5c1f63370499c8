#pragma once
#include "platform.h"

namespace lumenor {

// The real local time; pauses sleep the GUI thread without processing events.
class SystemClock : public Clock
{
public:
    QTime now() const override;
    QString timeOfDayText() const override;
    void pause(std::chrono::milliseconds duration) override;
};

// The user's time format with hours, minutes and seconds (some locales' short format drops
// the seconds, the long one adds a time zone).
QString timeOfDayFormat();

} // namespace lumenor
