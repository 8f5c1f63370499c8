#include "identity.h"

#include "commands.h"
#include "frames.h"

#include <algorithm>

namespace lumenor {

namespace {

// A location read that went wrong is read again this many times at most, each time with
// DTR0 set to it first.
constexpr int ReadAttempts = 3;

QString locationText(int location)
{
    return QStringLiteral("0x") +
           QStringLiteral("%1").arg(location, 2, 16, QLatin1Char('0')).toUpper();
}

class BankReader
{
public:
    BankReader(BusSession &session, int shortAddress)
        : m_session(session), m_address(dali::ShortAddress{shortAddress})
    {
    }

    void selectBank(int bank) { m_session.send(dali::special(dali::DataTransferRegister1, bank)); }

    // The content of `location`; nullopt when it gave no answer. `m_next` follows where the
    // ballast's DTR0 stands, as far as it is known; unknown after a read that went wrong.
    std::optional<quint8> read(int location)
    {
        for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
            if (m_next != location)
                m_session.send(dali::special(dali::DataTransferRegister, location));
            const qint16 answer =
                m_session.send(dali::command(m_address, dali::ReadMemoryLocation));
            if (answer >= 0) {
                m_next = location + 1;
                return quint8(answer);
            }
            // Whether the ballast heard the read (and moved DTR0 on) is not known.
            m_next = -1;
            // A clean "no answer" is the location's own: reserved, or nothing there. Only a
            // garbled reply, or none from the bridge, is worth reading again.
            if (answer == ReplyNone)
                return std::nullopt;
        }
        return std::nullopt;
    }

private:
    BusSession &m_session;
    dali::Address m_address;
    int m_next = -1;
};

std::optional<quint64> bigEndian(const QVector<std::optional<quint8>> &bytes, int first, int count)
{
    quint64 value = 0;
    for (int i = first; i < first + count; ++i) {
        if (i >= bytes.size() || !bytes[i])
            return std::nullopt;
        value = (value << 8) | *bytes[i];
    }
    return value;
}

} // namespace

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

    BankReader reader(session, shortAddress);
    reader.selectBank(0);
    const std::optional<quint8> last = reader.read(bank0::LastLocation);
    if (!last) {
        id.problems << QStringLiteral("memory bank 0 did not answer");
        return id;
    }
    id.lastLocation = *last;
    const int end = std::min<int>(*last, bank0::LastRead);
    QVector<std::optional<quint8>> bytes(end + 1);
    for (int location = bank0::Gtin; location <= end; ++location) {
        bytes[location] = reader.read(location);
        if (!bytes[location])
            id.problems << QStringLiteral("location %1 did not answer").arg(locationText(location));
    }

    id.gtin = bigEndian(bytes, bank0::Gtin, bank0::GtinBytes);
    if (const auto v = bigEndian(bytes, bank0::FirmwareVersion, 2))
        id.firmwareVersion = FirmwareVersion{int(*v >> 8), int(*v & 0xFF)};
    // A first-edition bank ends inside the 8 bytes: what it has is the whole number.
    const int idBytes =
        std::min(bank0::IdentificationNumberBytes, end - bank0::IdentificationNumber + 1);
    if (idBytes > 0)
        id.identificationNumber = bigEndian(bytes, bank0::IdentificationNumber, idBytes);
    if (const auto v = bigEndian(bytes, bank0::HardwareVersion, 2))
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
