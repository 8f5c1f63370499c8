/*
 * Carries forward frames to the simulated gear and puts into words what each one did. deliver()
 * decodes the first byte, finds the command's row, asks completesPair() whether a send-twice
 * command may run yet, lets the gear act and merges their answers through collect(). Two things
 * outlive a frame: the first copy waiting for its repeat, and the enabled device type, which the
 * bus and the gear each hold. What a frame means can therefore depend on the frames before it, so
 * they must be delivered in bus order.
 */
#include "bus.h"

namespace lumenor::sim {

namespace {

QString hex(quint8 value)
{
    // Padding to two digits writes 5 as 0x05, not 0x5.
    return QStringLiteral("0x") +
           QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// Built from the row and the data byte alone, so it tells what was sent, not whether any gear
// accepted it.
QString specialText(const CommandRecord &record, quint8 data)
{
    const QString name = QLatin1String(record.name);
    switch (record.op) {
    case Op::SetDtr:
        return QStringLiteral("DTR := %1").arg(data);
    case Op::SetDtr1:
        return QStringLiteral("DTR1 := %1").arg(data);
    case Op::SetDtr2:
        return QStringLiteral("DTR2 := %1").arg(data);
    case Op::Initialise:
        if (data == 0)
            return name + QStringLiteral(" all");
        if (data == 255)
            return name + QStringLiteral(" unaddressed");
        // A short address travels as address * 2 + 1: data 11 has bit 0 set and bit 7 clear, and
        // 11 >> 1 gives short 5.
        if ((data & 0x81) == 0x01)
            return name + QStringLiteral(" short %1").arg(data >> 1);
        return name + QStringLiteral(" none (%1)").arg(data);
    case Op::ProgramShortAddress:
    case Op::VerifyShortAddress:
        if (data == 255)
            return name + QStringLiteral(" none");
        // Same form as for INITIALISE: 11 reads as address 5, while 10 has bit 0 clear and is
        // shown as invalid.
        if ((data & 0x81) == 0x01)
            return name + QStringLiteral(" %1").arg(data >> 1);
        return name + QStringLiteral(" invalid (%1)").arg(data);
    case Op::SearchAddrH:
    case Op::SearchAddrM:
    case Op::SearchAddrL:
        return name + QLatin1Char(' ') + hex(data);
    case Op::EnableDeviceType:
        return name + QStringLiteral(" %1").arg(data);
    case Op::WriteMemoryLocation:
    case Op::WriteMemoryLocationNoReply:
        return name + QLatin1Char(' ') + hex(data);
    default:
        return name;
    }
}

QString answerText(const BackwardFrame &reply, AnswerKind kind, bool silenced)
{
    switch (reply.kind) {
    case BackwardFrame::Kind::Answer:
        // 255 means YES only where the command asks a yes/no question; from a value query such as
        // QUERY GROUPS 0-7 it stays the number 255.
        if (kind == AnswerKind::YesNo && reply.value == 255)
            return QStringLiteral(" -> YES");
        return QStringLiteral(" -> %1").arg(reply.value);
    case BackwardFrame::Kind::Collision:
        return QStringLiteral(" -> collision (%1 answers)").arg(reply.answers);
    case BackwardFrame::Kind::None:
        break;
    }
    // Tells gear that had an answer but were muted from gear that had nothing to say.
    return silenced ? QStringLiteral(" -> no answer (gear silent)")
                    : QStringLiteral(" -> no answer");
}

} // namespace

Bus::Bus(const Installation &installation, double timeScale, quint32 seed, double emergencySpeed)
    : m_random(seed)
{
    m_gear.reserve(size_t(installation.gear.size()));
    // The size is read before the new element goes in, so the gear are numbered 0, 1, 2 in
    // installation order.
    for (const GearConfig &config : installation.gear)
        m_gear.emplace_back(config, timeScale, int(m_gear.size()), emergencySpeed);
}

// deliver() calls this exactly once per frame on each of its paths, since even a frame that
// reaches no gear must break a waiting pair.
bool Bus::completesPair(quint8 first, quint8 second, bool twice, BusTime at)
{
    if (!twice) {
        // Any other frame between the two copies cancels the pair; the copy that waited was
        // the command an ENABLE DEVICE TYPE before it was for.
        if (m_waitingForRepeat)
            endEnables();
        m_waitingForRepeat.reset();
        return false;
    }
    // Both bytes must match and the window's limit itself still counts. A repeat that comes too
    // late is not lost: it falls through and becomes the first copy of a new pair.
    const bool completes = m_waitingForRepeat && m_waitingForRepeat->first == first &&
                           m_waitingForRepeat->second == second &&
                           at - m_waitingForRepeat->at <= ConfigRepeatWindow;
    if (completes) {
        // A third copy starts a new pair rather than running the command again.
        m_waitingForRepeat.reset();
        return true;
    }
    // Only a replaced first copy ends the enable. With nothing waiting it must stay, because the
    // repeat needs it: ENABLE DEVICE TYPE 1, 227, 227 runs START FUNCTION TEST on the second 227.
    if (m_waitingForRepeat)
        endEnables();
    m_waitingForRepeat = Frame{first, second, at};
    return false;
}

BackwardFrame Bus::collect(const QVector<quint8> &answers) const
{
    BackwardFrame reply;
    // The gear have already carried out the command by now; only their answers are dropped,
    // leaving kind None and a count of 0.
    if (m_gearSilent)
        return reply;
    reply.answers = int(answers.size());
    if (answers.size() == 1) {
        reply.kind = BackwardFrame::Kind::Answer;
        reply.value = answers.front();
    } else if (answers.size() > 1) {
        // Values are not compared, so two gear both answering 255 still collide, and value stays
        // 0.
        reply.kind = BackwardFrame::Kind::Collision;
    }
    return reply;
}

Delivery Bus::deliver(quint8 first, quint8 second, BusTime at)
{
    Delivery d;
    const Address address = decodeAddress(first);

    if (address.kind == Addressing::Reserved) {
        // No gear sees a reserved frame, yet it still took its turn on the bus and so cancels a
        // waiting first copy and any enable.
        completesPair(first, second, false, at);
        endEnables();
        d.meaning = QStringLiteral("reserved frame %1 %2").arg(hex(first), hex(second));
        return d;
    }

    if (address.kind == Addressing::Special) {
        // decodeAddress() returns Special only after finding a row for this byte, so the pointer
        // is not null here.
        const CommandRecord &record = *specialCommandRecord(first);
        const bool paired = completesPair(first, second, record.twice, at);
        QVector<quint8> answers;
        if (!record.twice || paired) {
            endEnables();
            for (Gear &g : m_gear) {
                if (const auto a = g.special(record.op, second, at, m_random))
                    answers << *a;
            }
            // Must follow endEnables(), which would wipe it: type 1 followed by type 8 leaves 8 in
            // force.
            if (record.op == Op::EnableDeviceType)
                m_enabledDeviceType = second;
        }
        d.reply = collect(answers);
        d.meaning = specialText(record, second);
        if (record.twice)
            d.meaning += paired ? QStringLiteral(" (twice, carried out)")
                                : QStringLiteral(" (twice, waiting for repeat)");
        // The silent wording needs a withheld answer, so muted gear with nothing to say still give
        // a plain "no answer".
        if (record.answer != AnswerKind::None)
            d.meaning += answerText(d.reply, record.answer, m_gearSilent && !answers.isEmpty());
        return d;
    }

    const QString target = addressName(address) + QStringLiteral(": ");
    // With the low bit clear the second byte is a level, not a command number, so no row is looked
    // up.
    if (!address.command) {
        completesPair(first, second, false, at);
        endEnables();
        for (Gear &g : m_gear) {
            if (g.isAddressedBy(address))
                g.arcPower(second, at);
        }
        d.meaning = target + QStringLiteral("DIRECT ARC POWER %1").arg(second);
        if (second == Mask)
            d.meaning += QStringLiteral(" (MASK)");
        return d;
    }

    // A frame that is not the repeat of a waiting first copy ends the enable before its own
    // meaning is looked up.
    if (m_waitingForRepeat &&
        (m_waitingForRepeat->first != first || m_waitingForRepeat->second != second))
        endEnables();
    // The lookup depends on the enable just dealt with: after type 1 and a first 227, a 228 is no
    // longer START DURATION TEST but the colour row X-COORDINATE STEP DOWN.
    const CommandRecord &record = commandRecord(second, m_enabledDeviceType);
    const bool paired = completesPair(first, second, record.twice, at);
    QVector<quint8> answers;
    bool enabled = true; // some addressed gear had the command's device type enabled
    if (!record.twice || paired) {
        m_enabledDeviceType = -1;
        // Place within a row that spans several numbers: 21 in GO TO SCENE (16-31) gives scene 5.
        const int index = second - record.first;
        enabled = record.deviceType == CommandRecord::AnyDeviceType;
        for (Gear &g : m_gear) {
            // Taken from every gear, addressed or not: the enable was for this frame only.
            const int enabledType = g.takeEnabledDeviceType();
            if (!g.isAddressedBy(address))
                continue;
            // This flag only shapes the text below. The gear get the command either way, along
            // with the type they had enabled. On a first copy no gear is asked, so it stays true.
            enabled = enabled || enabledType == record.deviceType;
            if (const auto a = g.command(record, index, at, enabledType))
                answers << *a;
        }
    }
    d.reply = collect(answers);
    d.meaning = target + commandName(record, second);
    if (!enabled)
        d.meaning += QStringLiteral(" (device type %1 not enabled)").arg(record.deviceType);
    if (record.twice)
        d.meaning += paired ? QStringLiteral(" (config, carried out)")
                            : QStringLiteral(" (config, waiting for repeat)");
    if (record.answer != AnswerKind::None)
        d.meaning += answerText(d.reply, record.answer, m_gearSilent && !answers.isEmpty());
    return d;
}

// Clears the bus's copy, which picks the row, together with the copy in each gear; clearing one
// alone would let the two disagree about the next extension command.
void Bus::endEnables()
{
    m_enabledDeviceType = -1;
    for (Gear &g : m_gear)
        g.takeEnabledDeviceType();
}

// If two gear share a short address, the first in installation order is reported. Numbers outside
// 0 to MaxGear - 1 find nothing.
std::optional<GearState> Bus::gear(int shortAddress, BusTime at) const
{
    if (shortAddress < 0 || shortAddress >= MaxGear)
        return std::nullopt;
    for (const Gear &g : m_gear) {
        if (g.shortAddress() == shortAddress)
            return g.state(at);
    }
    return std::nullopt;
}

// Unlike gear(), this changes each gear that has the address, not just the first.
void Bus::setLampFailure(int shortAddress, bool failed)
{
    for (Gear &g : m_gear)
        if (g.shortAddress() == shortAddress)
            g.setLampFailure(failed);
}

QVector<GearState> Bus::allGear(BusTime at) const
{
    QVector<GearState> states;
    for (const Gear &g : m_gear)
        states << g.state(at);
    return states;
}

} // namespace lumenor::sim
