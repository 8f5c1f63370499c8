#include "output.h"

#include <array>

namespace lumenor::ctl {

namespace {

QString numberOr(const std::optional<int> &value, const char *missing)
{
    return value ? QString::number(*value) : QString::fromLatin1(missing);
}

} // namespace

QString groupList(const QVector<int> &groupNumbers)
{
    if (groupNumbers.isEmpty())
        return QStringLiteral("none");
    QStringList parts;
    for (int g : groupNumbers)
        parts << QString::number(g);
    return parts.join(QLatin1Char(','));
}

QString scanTable(const QVector<ScannedBallast> &ballasts)
{
    const std::array<QString, 8> header{
        QStringLiteral("address"),      QStringLiteral("device type"),
        QStringLiteral("actual level"), QStringLiteral("min level"),
        QStringLiteral("max level"),    QStringLiteral("physical minimum"),
        QStringLiteral("groups"),       QStringLiteral("lamp failure"),
    };
    QVector<std::array<QString, 8>> rows;
    for (const ScannedBallast &b : ballasts) {
        rows.append({
            QString::number(b.address),
            numberOr(b.deviceType, "?"),
            numberOr(b.actualLevel, "?"),
            numberOr(b.minLevel, "?"),
            numberOr(b.maxLevel, "?"),
            numberOr(b.physicalMinimum, "?"),
            b.groups ? groupList(b.groupNumbers()) : QStringLiteral("?"),
            b.lampFailure ? (*b.lampFailure ? QStringLiteral("yes") : QStringLiteral("no"))
                          : QStringLiteral("?"),
        });
    }
    std::array<qsizetype, 8> width{};
    for (std::size_t c = 0; c < header.size(); ++c) {
        width[c] = header[c].size();
        for (const auto &row : rows)
            width[c] = std::max(width[c], row[c].size());
    }
    // Numbers right-aligned with their headers; the last two columns are words.
    const auto line = [&](const std::array<QString, 8> &cells) {
        QStringList parts;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const bool left = c >= 6;
            parts << (left ? cells[c].leftJustified(width[c]) : cells[c].rightJustified(width[c]));
        }
        QString text = parts.join(QStringLiteral("  "));
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text + QLatin1Char('\n');
    };
    QString out = line(header);
    for (const auto &row : rows)
        out += line(row);
    return out;
}

QString scanJson(const QVector<ScannedBallast> &ballasts)
{
    if (ballasts.isEmpty())
        return QStringLiteral("[]\n");
    QStringList objects;
    for (const ScannedBallast &b : ballasts) {
        QString groups = QStringLiteral("null");
        if (b.groups) {
            QStringList g;
            for (int n : b.groupNumbers())
                g << QString::number(n);
            groups = QLatin1Char('[') + g.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        const QString lamp =
            b.lampFailure ? (*b.lampFailure ? QStringLiteral("true") : QStringLiteral("false"))
                          : QStringLiteral("null");
        objects << QStringLiteral("  {\"address\": %1, \"device_type\": %2, \"actual_level\": %3, "
                                  "\"min_level\": %4, \"max_level\": %5, \"physical_minimum\": %6, "
                                  "\"groups\": %7, \"lamp_failure\": %8}")
                       .arg(QString::number(b.address), numberOr(b.deviceType, "null"),
                            numberOr(b.actualLevel, "null"), numberOr(b.minLevel, "null"),
                            numberOr(b.maxLevel, "null"), numberOr(b.physicalMinimum, "null"),
                            groups, lamp);
    }
    return QStringLiteral("[\n") + objects.join(QStringLiteral(",\n")) + QStringLiteral("\n]\n");
}

} // namespace lumenor::ctl
