/*
 * Looks up DALI commands in the command tables and turns two-byte forward frames into text and
 * sending rules. Address::decode splits the frames: an addressed command is found by its second
 * byte and device type, a special command by its first byte alone. A frame does not carry the
 * device type its command belongs to, so the frame functions take it as an argument, and
 * enabledDeviceTypeOf reads it from an ENABLE DEVICE TYPE frame. Nothing is kept between calls.
 */
#include "commands.h"

#include "address.h"

namespace lumenor::dali {

namespace {

QString latin1(std::string_view text)
{
    // A string_view need not end in a null, so the length goes along.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString hexByte(int value)
{
    // Padded to two digits, 5 giving "05"; callers add any "0x" themselves, out of reach of
    // toUpper.
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// Special commands whose data byte is an address, a bit field or a search byte read better in
// hex; the others carry a plain number.
bool dataInHex(int firstByte)
{
    switch (firstByte) {
    case SearchAddrH:
    case SearchAddrM:
    case SearchAddrL:
    case Initialise:
    case ProgramShortAddress:
    case VerifyShortAddress:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace {

// Both ends of a row's range count, and the first match wins should ranges overlap.
const CommandRow *rowIn(std::span<const CommandRow> rows, int number)
{
    for (const CommandRow &c : rows)
        if (number >= c.first && number <= c.last)
            return &c;
    return nullptr;
}

} // namespace

const CommandTable *commandTable(int deviceType)
{
    for (const CommandTable &t : CommandTables)
        if (t.deviceType == deviceType)
            return &t;
    return nullptr;
}

const CommandRow *commandRow(CommandId command)
{
    // Extended numbers mean something different for each device type. A type without a table falls
    // through to the general rows; a type with one never does, so a number missing there gives
    // nullptr.
    if (command.number >= FirstExtendedCommand && command.deviceType != NoDeviceType)
        if (const CommandTable *t = commandTable(command.deviceType))
            return rowIn(t->rows, command.number);
    return rowIn(GearCommands, command.number);
}

const CommandRow *specialCommand(int firstByte)
{
    for (const CommandRow &c : SpecialCommands)
        if (c.first == firstByte)
            return &c;
    return nullptr;
}

QString commandName(CommandId command)
{
    const CommandRow *c = commandRow(command);
    const int number = command.number;
    if (!c)
        return QStringLiteral("command %1").arg(number);
    // Counted from 1 within the row: the row's first number reads "1", its third "3". Other ranges
    // show the raw command number.
    if (isNumberedRange(*c))
        return latin1(c->name) + QLatin1Char(' ') + QString::number(number - c->first + 1);
    if (c->last > c->first)
        return latin1(c->name) + QLatin1Char(' ') + QString::number(number);
    return latin1(c->name);
}

namespace {

// The row of a forward frame's command: the addressed command in the second byte, or the
// special command of the first; nullptr for a direct arc power level or a reserved byte.
const CommandRow *rowOfFrame(int firstByte, int secondByte, int enabledDeviceType)
{
    if (const std::optional<Address::Decoded> d = Address::decode(firstByte & 0xFF))
        return d->command ? commandRow({enabledDeviceType, secondByte & 0xFF}) : nullptr;
    return specialCommand(firstByte & 0xFF);
}

QString targetText(const Address &address)
{
    switch (address.kind()) {
    case Address::Kind::Short:
        return QStringLiteral("short %1").arg(address.number());
    case Address::Kind::Group:
        // Groups are shown from 1, short addresses from 0: group 0 reads "group 1".
        return QStringLiteral("group %1").arg(address.number() + 1);
    case Address::Kind::Broadcast:
        break;
    }
    return QStringLiteral("all");
}

} // namespace

// For example, 0x0A 0x80 reads "short 5: arc power 128".
QString describeFrame(int firstByte, int secondByte, int enabledDeviceType)
{
    firstByte &= 0xFF;
    secondByte &= 0xFF;
    if (const std::optional<Address::Decoded> d = Address::decode(firstByte)) {
        const QString target = targetText(d->address);
        if (d->command)
            return target + QStringLiteral(": ") + commandName({enabledDeviceType, secondByte});
        // 255 is no light level, so it must be caught before the plain number.
        if (secondByte == Mask)
            return target + QStringLiteral(": arc power 255 (MASK)");
        return target + QStringLiteral(": arc power %1").arg(secondByte);
    }

    const CommandRow *special = specialCommand(firstByte);
    if (!special)
        return QStringLiteral("reserved %1 %2").arg(hexByte(firstByte), hexByte(secondByte));
    const QString name = latin1(special->name);
    // The data byte of these three says nothing and is left out, whatever it holds.
    if (firstByte == Terminate || firstByte == Withdraw || firstByte == Compare)
        return name;
    if (dataInHex(firstByte))
        return name + QStringLiteral(" 0x") + hexByte(secondByte);
    return name + QLatin1Char(' ') + QString::number(secondByte);
}

bool frameNeedsTwice(int firstByte, int secondByte, int enabledDeviceType)
{
    const CommandRow *c = rowOfFrame(firstByte, secondByte, enabledDeviceType);
    return c && c->twice;
}

Answer frameAnswer(int firstByte, int secondByte, int enabledDeviceType)
{
    // Arc power levels and reserved bytes have no row, hence no answer expected.
    const CommandRow *c = rowOfFrame(firstByte, secondByte, enabledDeviceType);
    return c ? c->answer : Answer::None;
}

int enabledDeviceTypeOf(int firstByte, int secondByte)
{
    // Any other frame yields NoDeviceType.
    return (firstByte & 0xFF) == EnableDeviceType ? (secondByte & 0xFF) : NoDeviceType;
}

} // namespace lumenor::dali
