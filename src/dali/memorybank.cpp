#include "memorybank.h"

#include "commands.h"
#include "frames.h"

#include <algorithm>
#include <cmath>

namespace lumenor::dali {

namespace {

// A location whose reply went wrong is read again this many times at most, each time with
// DTR0 set to it first.
constexpr int ReadAttempts = 3;

bool covered(const MemoryBank &bank, int location)
{
    return std::any_of(bank.values.begin(), bank.values.end(), [&](const BankValue &v) {
        return location >= v.first && location <= v.last;
    });
}

} // namespace

QString locationText(int location)
{
    return QStringLiteral("0x") +
           QStringLiteral("%1").arg(location, 2, 16, QLatin1Char('0')).toUpper();
}

std::optional<quint64> rawBytes(const BankContent &content, int first, int count)
{
    quint64 value = 0;
    for (int i = first; i < first + count; ++i) {
        const std::optional<quint8> b = content.at(i);
        if (!b)
            return std::nullopt;
        value = (value << 8) | *b;
    }
    return value;
}

BankReading readingOf(const BankContent &content, const BankValue &value)
{
    BankReading r;
    const std::optional<quint64> raw = rawBytes(content, value.first, value.size());
    if (!raw)
        return r;
    const quint64 all = value.size() >= 8 ? ~quint64(0) : (quint64(1) << (8 * value.size())) - 1;
    if (*raw == all) {
        r.state = ValueState::Unknown;
        return r;
    }
    if (value.size() > 1 && *raw == all - 1) {
        r.state = ValueState::TemporarilyUnknown;
        return r;
    }
    double scale = value.scale;
    if (value.scaleLocation >= 0) {
        const std::optional<quint8> exponent = content.at(value.scaleLocation);
        if (!exponent)
            return r;
        scale *= std::pow(10.0, double(qint8(*exponent)));
    }
    r.state = ValueState::Known;
    r.raw = *raw;
    r.value = double(*raw) * scale + value.offset;
    return r;
}

MemoryBankReader::MemoryBankReader(BusSession &session, const Address &gear)
    : m_session(session), m_gear(gear)
{
}

void MemoryBankReader::selectBank(int bank)
{
    // The session knows what DTR1 holds, from this gear's reads and the last one's.
    m_session.loadDtr1(bank);
}

QVector<std::optional<quint8>> MemoryBankReader::readLocations(int bank, int first, int last)
{
    selectBank(bank);
    QVector<std::optional<quint8>> bytes;
    for (int location = first; location <= last; ++location)
        bytes << readLocation(location);
    return bytes;
}

std::optional<quint8> MemoryBankReader::readLocation(int location)
{
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        if (m_next != location)
            m_session.send(special(DataTransferRegister, location));
        const qint16 answer = m_session.send(command(m_gear, ReadMemoryLocation));
        if (answer >= 0) {
            m_next = location + 1;
            return quint8(answer);
        }
        // Whether the gear heard the read (and moved DTR0 on) is not known.
        m_next = -1;
        // A clean "no answer" is the location's own: reserved, or nothing there. Only a
        // garbled reply, or none from the bridge, is worth reading again.
        if (answer == ReplyNone)
            return std::nullopt;
    }
    return std::nullopt;
}

bool MemoryBankReader::latch(int latchLocation, int value)
{
    if (m_next != latchLocation)
        m_session.send(special(DataTransferRegister, latchLocation));
    m_session.send(command(m_gear, EnableWriteMemory));
    const qint16 answer = m_session.send(special(WriteMemoryLocation, value));
    // A write moves DTR0 on as a read does; after one that went wrong, where is not known.
    m_next = answer == value ? latchLocation + 1 : -1;
    return answer == value;
}

void MemoryBankReader::readInto(BankContent &content, int first, int last)
{
    for (int location = first; location <= last; ++location) {
        if (content.bytes[location])
            continue;
        content.bytes[location] = readLocation(location);
        if (!content.bytes[location])
            content.problems
                << QStringLiteral("location %1 did not answer").arg(locationText(location));
    }
}

BankContent MemoryBankReader::read(const MemoryBank &bank)
{
    BankContent content;
    content.bank = bank.number;
    selectBank(bank.number);
    content.lastLocation = readLocation(BankLastLocation);
    if (!content.lastLocation) {
        content.problems << QStringLiteral("memory bank %1 did not answer").arg(bank.number);
        return content;
    }
    const int end = std::min<int>(*content.lastLocation, bank.lastLocation);
    content.bytes.resize(std::max(end, 0) + 1);
    content.bytes[BankLastLocation] = content.lastLocation;

    // The bank answers: hold its values still while they are read.
    const bool latched = bank.latchLocation >= 0 && latch(bank.latchLocation, LatchOn);
    if (bank.latchLocation >= 0 && !latched)
        content.problems << QStringLiteral("memory bank %1 did not latch").arg(bank.number);
    // The write that lets the latch go leaves the gear writing, and DTR0 and DTR1 keep it so:
    // the next gear's latch, a command every gear hears, would be written here too (two
    // answers, and this gear latched for good). A read addressed to it takes writing off: the
    // location after the latch byte, where that write leaves DTR0, is read last when it holds
    // a value that needs no latch (ROM); otherwise the bank's last location is asked again.
    const int afterLatch = bank.latchLocation + 1;
    const auto rom = [&](int location) {
        return std::any_of(bank.values.begin(), bank.values.end(), [&](const BankValue &v) {
            return location >= v.first && location <= v.last && v.storage == Storage::Rom;
        });
    };
    const bool readAfter = latched && afterLatch <= end && rom(afterLatch);
    for (int location = BankLastLocation + 1; location <= end; ++location)
        if (covered(bank, location) && !(readAfter && location == afterLatch))
            readInto(content, location, location);
    // Let go also when the latch's answer was lost: the gear may have taken it all the same.
    if (bank.latchLocation >= 0) {
        latch(bank.latchLocation, LatchOff);
        if (readAfter)
            readInto(content, afterLatch, afterLatch);
        else
            readLocation(BankLastLocation);
    }
    return content;
}

BankContent MemoryBankReader::readRange(int bank, int first, int last)
{
    BankContent content;
    content.bank = bank;
    selectBank(bank);
    content.lastLocation = readLocation(BankLastLocation);
    if (!content.lastLocation) {
        content.problems << QStringLiteral("memory bank %1 did not answer").arg(bank);
        return content;
    }
    const int end = std::min<int>(*content.lastLocation, last);
    content.bytes.resize(std::max(end, 0) + 1);
    content.bytes[BankLastLocation] = content.lastLocation;
    if (first <= end)
        readInto(content, std::max(first, BankLastLocation + 1), end);
    return content;
}

MemoryBankWriter::MemoryBankWriter(BusSession &session, const Address &gear)
    : m_session(session), m_gear(gear)
{
}

QVector<int> MemoryBankWriter::write(int bank, int location, const QVector<quint8> &bytes)
{
    QVector<int> refused;
    if (bytes.isEmpty())
        return refused;
    m_session.send(special(DataTransferRegister1, bank));
    m_session.send(special(DataTransferRegister, location));
    // Setting DTR0 again keeps writing enabled; any other command ends it.
    m_session.send(command(m_gear, EnableWriteMemory));
    bool dtr0Known = true;
    for (int i = 0; i < bytes.size(); ++i) {
        if (!dtr0Known)
            m_session.send(special(DataTransferRegister, location + i));
        const qint16 answer = m_session.send(special(WriteMemoryLocation, bytes[i]));
        dtr0Known = answer == bytes[i];
        if (!dtr0Known)
            refused << location + i;
    }
    return refused;
}

} // namespace lumenor::dali
