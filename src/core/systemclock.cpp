/*
 * Reads the system's local time and renders it in the user's locale, with a format that has
 * seconds.
 */
#include "systemclock.h"

#include <QLocale>
#include <QRegularExpression>
#include <thread>

namespace lumenor {

QTime SystemClock::now() const
{
    return QTime::currentTime();
}

QString SystemClock::timeOfDayText() const
{
    // Worked out at the first call and kept, so a later change of default locale does not alter
    // it.
    static const QString format = timeOfDayFormat();
    return QLocale().toString(now(), format);
}

void SystemClock::pause(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

QString timeOfDayFormat()
{
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // Drop the time zone and whatever separates it from the rest.
    format.remove(QRegularExpression(QStringLiteral("\\s*\\(?t+\\)?\\s*")));
    format = format.trimmed();
    if (!format.contains(QLatin1Char('s')))
        format = QStringLiteral("HH:mm:ss");
    return format;
}

} // namespace lumenor
