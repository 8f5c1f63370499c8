#pragma once
// Decoded bus traffic: every frame the program writes to the bridge and every reply it reads,
// one line each, as the Bus Traffic window and `lumenorctl --trace` show them:
//
//   12:00:01.250  -> 10 0B 00  short 5: OFF
//   12:00:01.310  <- FF FE  254
//
// The meaning comes from the command tables; a reply is read in the light of the frame before
// it (a status byte, a query's marker and answer), and a command 224-255 in the light of the
// ENABLE DEVICE TYPE right before it (226 is ACTIVATE after ENABLE DEVICE TYPE 8, RE-LIGHT/RESET
// INHIBIT after ENABLE DEVICE TYPE 1).

#include "bridge/bridgelink.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <deque>
#include <functional>

namespace lumenor {

class TrafficDecoder
{
public:
    QString frameLine(QTime at, quint8 bridgeCommand, quint8 address, quint8 command);
    QString replyLine(QTime at, const QByteArray &bytes);

    // The meaning alone, without time and bytes, for a frame written after ENABLE DEVICE TYPE
    // named `enabledDeviceType` (NoDeviceType: right after any other frame).
    static QString frameMeaning(quint8 bridgeCommand, quint8 address, quint8 command,
                                int enabledDeviceType = NoDeviceType);
    QString replyMeaning(const QByteArray &bytes) const;

private:
    int m_bridgeCommand = -1; // of the last frame written
    quint8 m_address = 0;
    quint8 m_command = 0;
    // What the last frame's ENABLE DEVICE TYPE named, for the frame after it; and what the
    // frame before that named, for the last frame's reply.
    int m_enabling = NoDeviceType;
    int m_enabledForLast = NoDeviceType;
};

// The newest lines of decoded traffic, kept for the Bus Traffic window from the start of the
// run. Adding a line costs the same however many are kept.
class TrafficLog : public QObject, public BridgeObserver
{
    Q_OBJECT
public:
    static constexpr qsizetype MaxLines = 10'000;

    explicit TrafficLog(QObject *parent = nullptr);

    void frameWritten(QTime at, quint8 bridgeCommand, quint8 address, quint8 command) override;
    void replyRead(QTime at, const QByteArray &bytes) override;

    void add(const QString &line);
    void clear();
    qsizetype count() const { return qsizetype(m_lines.size()); }
    const QString &line(qsizetype oldestFirstIndex) const
    {
        return m_lines[std::size_t(oldestFirstIndex)];
    }
    // Every line kept, oldest first, each followed by a line feed.
    QString text() const;

signals:
    void lineAdded(const QString &line);
    void cleared();

private:
    TrafficDecoder m_decoder;
    std::deque<QString> m_lines;
};

// Each frame and reply as one decoded line to `sink`, as they happen (`lumenorctl --trace`,
// `lumenor-mqtt --trace`).
class TracePrinter : public BridgeObserver
{
public:
    explicit TracePrinter(std::function<void(const QString &)> sink) : m_sink(std::move(sink)) {}
    void frameWritten(QTime at, quint8 bridgeCommand, quint8 address, quint8 command) override
    {
        m_sink(m_decoder.frameLine(at, bridgeCommand, address, command));
    }
    void replyRead(QTime at, const QByteArray &bytes) override
    {
        m_sink(m_decoder.replyLine(at, bytes));
    }

private:
    std::function<void(const QString &)> m_sink;
    TrafficDecoder m_decoder;
};

} // namespace lumenor
