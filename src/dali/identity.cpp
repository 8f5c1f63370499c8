/*
 * Asks a ballast who it is and decodes the answers. readIdentity() takes the version number before
 * the bank, because the version decides which locations are read and how long the identification
 * number is. What cannot be had is left empty, and later steps still run where they can.
 * readIdentificationNumber() is a shorter path to that one number, and the functions at the end
 * convert between numbers and text.
 */
#include "identity.h"

#include "commands.h"
#include "frames.h"

#include <algorithm>

namespace lumenor {

QVector<int> nextDeviceTypes(const std::function<qint16(const DaliFrame &)> &send,
                             const dali::Address &gear)
{
    // More types than this is a gear answering nonsense.
    constexpr int MostTypes = 16;
    // The first pass relies on the caller having just received MASK; the second asks for it again,
    // which puts the gear back at the start of its list.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 && send(dali::command(gear, dali::QueryDeviceType)) != dali::Mask)
            return {};
        QVector<int> types;
        // Runs one query more than MostTypes, so that 16 types still leave room for the closing
        // answer.
        for (int i = 0; i <= MostTypes; ++i) {
            const qint16 answer = send(dali::command(gear, dali::QueryNextDeviceType));
            if (answer == dali::NoMoreDeviceTypes)
                return types;
            // No answer at all to the first: gear that cannot list their types.
            if (answer == ReplyNone && types.isEmpty())
                return {};
            // Types must rise strictly: 6 followed by 6 or 4 means the list is out of step. The
            // partial list is dropped and the next pass, if one is left, starts afresh.
            if (answer < 0 || answer == dali::Mask || (!types.isEmpty() && answer <= types.last()))
                break;
            types << answer;
        }
    }
    return {};
}

GearIdentity readIdentity(BusSession &session, int shortAddress, const IdentityRead &what)
{
    GearIdentity id;
    id.address = shortAddress;

    if (what.types) {
        const qint16 type = what.deviceType
                                ? qint16(*what.deviceType)
                                : session.send(dali::command(dali::ShortAddress{shortAddress},
                                                             dali::QueryDeviceType));
        if (type == dali::Mask) {
            id.deviceTypes =
                nextDeviceTypes([&](const DaliFrame &frame) { return session.send(frame); },
                                dali::ShortAddress{shortAddress});
            if (id.deviceTypes.isEmpty())
                id.deviceTypes << type;
        } else if (type >= 0)
            id.deviceTypes << type;
        else
            id.problems << QStringLiteral("no answer to QUERY DEVICE TYPE");
    }

    const dali::ShortAddress gear{shortAddress};
    const qint16 versionNumber = what.versionAnswer
                                     ? *what.versionAnswer
                                     : session.send(dali::command(gear, dali::QueryVersionNumber));
    // MASK leaves the version empty without adding a problem, since the gear did answer.
    if (versionNumber >= 0 && versionNumber < dali::Mask)
        id.versionNumber = versionNumber;
    else if (versionNumber < 0)
        id.problems << QStringLiteral("no answer to QUERY VERSION NUMBER");
    const bool dali2 = id.versionNumber && *id.versionNumber >= bank0::Dali2Version;
    // Only the locations of the gear's own layout, and of them only what is asked for.
    const dali::MemoryBank &layout =
        !id.versionNumber ? (what.versions ? bank0::SharedBank : bank0::SharedKeptBank)
        : dali2           ? (what.versions ? bank0::Bank : bank0::KeptBank)
                          : (what.versions ? bank0::FirstEditionBank : bank0::FirstEditionKeptBank);

    dali::MemoryBankReader reader(session, gear);
    const dali::BankContent bank = reader.read(layout);
    id.problems << bank.problems;
    if (!bank.answered())
        return id;
    id.lastLocation = *bank.lastLocation;
    const int end = int(bank.bytes.size()) - 1;

    // MASK, every byte 0xFF, is a value the ballast does not know.
    const auto allOnes = [](int bytes) {
        // Shifting a 64-bit number by 64 is undefined, so eight bytes get their own case. Six
        // bytes give 0xFFFFFFFFFFFF.
        return bytes >= 8 ? ~quint64(0) : (quint64(1) << (8 * bytes)) - 1;
    };
    const auto version = [&](int location) -> std::optional<FirmwareVersion> {
        const auto v = dali::rawBytes(bank, location, 2);
        if (!v || *v == allOnes(2))
            return std::nullopt;
        // The major number is the high byte: 0x0104 becomes 1.4.
        return FirmwareVersion{int(*v >> 8), int(*v & 0xFF)};
    };
    id.gtin = dali::rawBytes(bank, bank0::Gtin, bank0::GtinBytes);
    // An empty optional does not equal a number, so a GTIN that was not read is not marked
    // unknown.
    if (id.gtin == allOnes(bank0::GtinBytes)) {
        id.gtin.reset();
        id.gtinUnknown = true;
    }
    id.firmwareVersion = version(bank0::FirmwareVersion);
    if (!id.versionNumber) {
        // Which bytes are the number depends on the edition, which the gear did not say.
        id.identificationNumberUnknown = true;
        return id;
    }
    // A bank that ends early gives what it has: that is the whole number.
    const int idBytes = std::min(dali2 ? bank0::IdentificationNumberBytes
                                       : bank0::FirstEditionIdentificationNumberBytes,
                                 end - bank0::IdentificationNumber + 1);
    // Zero or less when the bank stops before 0x0B. A DALI-2 bank stopping at 0x10 gives 0x10 -
    // 0x0B + 1 = 6 bytes, and the MASK test below uses that same length.
    if (idBytes > 0)
        id.identificationNumber = dali::rawBytes(bank, bank0::IdentificationNumber, idBytes);
    if (idBytes > 0 && id.identificationNumber == allOnes(idBytes)) {
        id.identificationNumber.reset();
        id.identificationNumberUnknown = true;
    }
    if (dali2)
        id.hardwareVersion = version(bank0::HardwareVersion);
    return id;
}

std::optional<quint64> readIdentificationNumber(BusSession &session, int shortAddress)
{
    const dali::ShortAddress gear{shortAddress};
    const qint16 version = session.send(dali::command(gear, dali::QueryVersionNumber));
    // Without the version, which bytes are the number is not known.
    if (version < 0 || version == dali::Mask)
        return std::nullopt;
    const int count = version >= bank0::Dali2Version ? bank0::IdentificationNumberBytes
                                                     : bank0::FirstEditionIdentificationNumberBytes;
    dali::MemoryBankReader reader(session, gear);
    const QVector<std::optional<quint8>> bytes = reader.readLocations(
        bank0::Bank.number, bank0::IdentificationNumber, bank0::IdentificationNumber + count - 1);
    quint64 value = 0;
    // Starts true, so a result without bytes also ends as nullopt.
    bool allOnes = true;
    for (const std::optional<quint8> &byte : bytes) {
        // One missing byte voids the whole number, since the rest would form a different one.
        if (!byte)
            return std::nullopt;
        value = (value << 8) | *byte;
        allOnes = allOnes && *byte == 0xFF;
    }
    if (allOnes)
        return std::nullopt;
    return value;
}

QString gtinText(quint64 gtin)
{
    // Pads but does not cut: 12 digits get one zero, 14 stay 14.
    return QString::number(gtin).rightJustified(13, QLatin1Char('0'));
}

QString versionText(const FirmwareVersion &version)
{
    return QStringLiteral("%1.%2").arg(version.major).arg(version.minor);
}

std::optional<quint64> decimalNumber(const QString &text)
{
    // The largest 64-bit number, 18446744073709551615, has 20 digits.
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    // Checked here because toULongLong() would also accept surrounding spaces and a plus sign.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 10);
    // Twenty digits can still overflow, as 99999999999999999999 does.
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace lumenor
