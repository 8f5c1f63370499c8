#include "identity.h"

#include "commands.h"
#include "frames.h"

#include <algorithm>

namespace lumenor {

GearIdentity readIdentity(BusSession &session, int shortAddress)
{
    GearIdentity id;
    id.address = shortAddress;

    const qint16 type =
        session.send(dali::command(dali::ShortAddress{shortAddress}, dali::QueryDeviceType));
    if (type >= 0)
        id.deviceTypes << type;
    else
        id.problems << QStringLiteral("no answer to QUERY DEVICE TYPE");

    dali::MemoryBankReader reader(session, dali::ShortAddress{shortAddress});
    const dali::BankContent bank = reader.read(bank0::Bank);
    id.problems << bank.problems;
    if (!bank.answered())
        return id;
    id.lastLocation = *bank.lastLocation;
    const int end = int(bank.bytes.size()) - 1;

    id.gtin = dali::rawBytes(bank, bank0::Gtin, bank0::GtinBytes);
    if (const auto v = dali::rawBytes(bank, bank0::FirmwareVersion, 2))
        id.firmwareVersion = FirmwareVersion{int(*v >> 8), int(*v & 0xFF)};
    // A first-edition bank ends inside the 8 bytes: what it has is the whole number.
    const int idBytes =
        std::min(bank0::IdentificationNumberBytes, end - bank0::IdentificationNumber + 1);
    if (idBytes > 0)
        id.identificationNumber = dali::rawBytes(bank, bank0::IdentificationNumber, idBytes);
    if (const auto v = dali::rawBytes(bank, bank0::HardwareVersion, 2))
        id.hardwareVersion = FirmwareVersion{int(*v >> 8), int(*v & 0xFF)};
    return id;
}

QString gtinText(quint64 gtin)
{
    return QString::number(gtin).rightJustified(13, QLatin1Char('0'));
}

QString versionText(const FirmwareVersion &version)
{
    return QStringLiteral("%1.%2").arg(version.major).arg(version.minor);
}

std::optional<quint64> decimalNumber(const QString &text)
{
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace lumenor
