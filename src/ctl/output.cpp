/*
 * Formats one ballast's identity as aligned text or as JSON; both forms draw on the same
 * conversion to optional strings, so they agree on every value and differ only in layout and in
 * how they mark a missing one.
 */
#include "output.h"

namespace lumenor::ctl {

namespace {

// Nothing is escaped: the text must hold no quote, backslash or control character, or the JSON
// breaks.
QString jsonString(const std::optional<QString> &text)
{
    return text ? QLatin1Char('"') + *text + QLatin1Char('"') : QStringLiteral("null");
}

struct IdentityValues
{
    std::optional<QString> gtin, identificationNumber, firmware, hardware;
    QStringList deviceTypes;
};

IdentityValues identityValues(const GearIdentity &id)
{
    IdentityValues v;
    if (id.gtin)
        v.gtin = gtinText(*id.gtin);
    // Presence is tested, not the value: a number 0 that was read prints as "0", not as missing.
    if (id.identificationNumber)
        v.identificationNumber = QString::number(*id.identificationNumber);
    if (id.firmwareVersion)
        v.firmware = versionText(*id.firmwareVersion);
    if (id.hardwareVersion)
        v.hardware = versionText(*id.hardwareVersion);
    for (int t : id.deviceTypes)
        v.deviceTypes << QString::number(t);
    return v;
}

} // namespace

QString identityText(const GearIdentity &identity)
{
    const IdentityValues v = identityValues(identity);
    const auto line = [](const char *key, const std::optional<QString> &value) {
        // The longest key has 21 characters, so a width of 23 leaves at least two spaces before
        // the value.
        return QString::fromLatin1(key).leftJustified(23) + value.value_or(QStringLiteral("?")) +
               QLatin1Char('\n');
    };
    // An empty type list becomes "?" here but [] in the JSON; types 6 and 8 give "6,8" here and
    // [6, 8] there.
    return line("address", QString::number(identity.address)) + line("gtin", v.gtin) +
           line("identification number", v.identificationNumber) +
           line("firmware version", v.firmware) + line("hardware version", v.hardware) +
           line("device types", v.deviceTypes.isEmpty()
                                    ? std::nullopt
                                    : std::optional(v.deviceTypes.join(QLatin1Char(','))));
}

QString identityJson(const GearIdentity &identity)
{
    const IdentityValues v = identityValues(identity);
    // One arg() call with all strings fills the places in a single pass, so a % inside a value is
    // never taken for a place.
    return QStringLiteral("{\"address\": %1, \"gtin\": %2, \"identification_number\": %3, "
                          "\"firmware_version\": %4, \"hardware_version\": %5, "
                          "\"device_types\": [%6]}\n")
        .arg(QString::number(identity.address), jsonString(v.gtin),
             jsonString(v.identificationNumber), jsonString(v.firmware), jsonString(v.hardware),
             v.deviceTypes.join(QStringLiteral(", ")));
}

} // namespace lumenor::ctl
