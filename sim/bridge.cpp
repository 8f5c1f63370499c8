/*
 * Collects bytes into three-byte frames and works out what each causes on the bus and what the
 * bridge answers. Nothing is sent from here: receive() and expire() return a BridgeStep whose
 * frames, bus records and replies carry their own times. The caller supplies the time, and
 * m_busFreeAt carries the bus's occupation from one frame to the next, so calls should come in
 * time order. An unfinished frame waits until partialFrameDeadline(), when expire() drops it.
 */
#include "bridge.h"

#include <algorithm>

namespace lumenor::sim {

Bridge::Bridge(Bus &bus, double timeScale, quint32 seed)
    : m_bus(bus), m_timeScale(std::clamp(timeScale, 0.0, MaxTimeScale)), m_random(seed)
{
}

// Needs at least one collected byte, because the note measures the gap from the last one; expire()
// ensures this by checking the deadline first.
void Bridge::dropPartial(BridgeStep *step, BusTime at)
{
    FrameRecord r;
    r.bytes = m_partial;
    for (BusTime t : m_partialTimes)
        r.byteTimesMs << toMs(t);
    r.complete = false;
    r.note = QStringLiteral("dropped: no byte for %1 ms").arg(toMs(at - m_partialTimes.last()));
    step->frames << r;
    m_partial.clear();
    m_partialTimes.clear();
}

std::optional<BusTime> Bridge::partialFrameDeadline() const
{
    if (m_partialTimes.isEmpty())
        return std::nullopt;
    // The extra tick keeps a byte that comes exactly FrameGapTimeout after the last one in the
    // same frame.
    return m_partialTimes.last() + FrameGapTimeout + BusTime{1};
}

BridgeStep Bridge::expire(BusTime at)
{
    BridgeStep step;
    const auto deadline = partialFrameDeadline();
    if (deadline && at >= *deadline)
        dropPartial(&step, at);
    return step;
}

BridgeStep Bridge::receive(quint8 byte, BusTime at)
{
    // Expiring first makes a byte that comes too late start a new frame instead of completing the
    // stale one.
    BridgeStep step = expire(at);
    m_partial.append(char(byte));
    m_partialTimes << at;
    if (m_partial.size() < 3)
        return step;

    FrameRecord r;
    r.bytes = m_partial;
    for (BusTime t : m_partialTimes)
        r.byteTimesMs << toMs(t);
    m_partial.clear();
    m_partialTimes.clear();
    r.note = carryOut(quint8(r.bytes[0]), quint8(r.bytes[1]), quint8(r.bytes[2]), at, &step);
    // The frame goes first so that a reader sees it before what it caused.
    step.frames.prepend(r);
    return step;
}

QString Bridge::carryOut(quint8 command, quint8 first, quint8 second, BusTime at, BridgeStep *step)
{
    if (m_faults.silent)
        return QStringLiteral("ignored: bridge silent");

    switch (command) {
    case BridgeStatus:
        // Timed from the frame's arrival alone, so a busy bus does not hold up a status reply.
        reply(QByteArray(1, char(m_faults.overload ? StatusOverload : StatusNormal)),
              at + scaledTime(StatusReplyDelay), step);
        return QStringLiteral("status");
    case BridgeSendOnce:
        putOnBus(first, second, at, step);
        return QStringLiteral("send once");
    case BridgeSendTwice: {
        const OnBus once = putOnBus(first, second, at, step);
        // The repeat still waits out SettlingTime after once.end, because putOnBus() has moved
        // m_busFreeAt that far.
        putOnBus(first, second, once.end, step);
        return QStringLiteral("send twice");
    }
    case BridgeQuery: {
        const OnBus sent = putOnBus(first, second, at, step);
        const BackwardFrame &answer = sent.delivery.reply;
        std::uniform_int_distribution<BusTime::rep> delay(AnswerDelayMin.count(),
                                                          AnswerDelayMax.count());
        QByteArray bytes;
        BusTime due;
        if (answer.kind == BackwardFrame::Kind::None) {
            // No start bit by the end of the answer window: nobody is going to answer.
            due = sent.end + scaledTime(AnswerDelayMax);
            bytes.append(char(MarkerNoAnswer));
        } else {
            // The delay is drawn before scaling, so a seed gives the same draws at any time scale.
            due =
                sent.end + scaledTime(BusTime{delay(m_random)}) + scaledTime(BackwardFrameDuration);
            // Keeps the next forward frame off the bus until the answer has ended and settled.
            m_busFreeAt = std::max(m_busFreeAt, due + scaledTime(SettlingTime));
            if (answer.kind == BackwardFrame::Kind::Answer) {
                bytes.append(char(MarkerAnswer));
                bytes.append(char(answer.value));
            } else {
                bytes.append(char(MarkerCollision));
            }
        }
        // A stray marker replaces the whole reply, value byte included, so the split below no
        // longer applies.
        if (m_faults.invalidMarkerProbability > 0.0) {
            std::bernoulli_distribution garble(std::min(1.0, m_faults.invalidMarkerProbability));
            if (garble(m_random)) {
                std::uniform_int_distribution<int> marker(1, 254);
                bytes = QByteArray(1, char(marker(m_random)));
            }
        }
        if (bytes.size() == 2 && m_faults.markerGapMs > 0) {
            reply(bytes.left(1), due, step);
            // The gap is not scaled: with markerGapMs at 30 the value is due 30 ms after its
            // marker.
            reply(bytes.mid(1), due + std::chrono::milliseconds(m_faults.markerGapMs), step);
        } else {
            reply(bytes, due, step);
        }
        return QStringLiteral("query");
    }
    case 0:
    case 8:
    case 9:
    case 10:
    case 19:
        // Bridge housekeeping commands: accepted, nothing on the bus, no reply.
        return QStringLiteral("accepted, no reply");
    default:
        return QStringLiteral("ignored: unknown bridge command");
    }
}

Bridge::OnBus Bridge::putOnBus(quint8 first, quint8 second, BusTime earliest, BridgeStep *step)
{
    const BusTime start = std::max(earliest, m_busFreeAt);
    const BusTime end = start + scaledTime(ForwardFrameDuration);
    OnBus sent{m_bus.deliver(first, second, end), end};
    m_busFreeAt = end + scaledTime(SettlingTime);
    step->bus << BusRecord{toMs(end), first, second, sent.delivery.meaning};
    return sent;
}

void Bridge::reply(QByteArray bytes, BusTime at, BridgeStep *step)
{
    // Delays status replies too, and shifts a split marker and value equally.
    if (m_faults.lateAnswers)
        at += LateAnswerDelay;
    step->replies << Transmission{at, std::move(bytes)};
}

} // namespace lumenor::sim
