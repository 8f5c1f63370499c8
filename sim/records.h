#pragma once
// What the simulator saw and did, kept for tests and for the --trace output.
// Times are milliseconds of the steady clock since the simulator started.

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

namespace lumenor::sim {

// Bytes the PC sent, grouped into bridge frames.
struct FrameRecord
{
    QByteArray bytes;
    QVector<qint64> byteTimesMs; // arrival time of each byte
    bool complete = true;        // false: a gap broke the frame off and its bytes were dropped
    QString note;                // what the bridge made of it: "query", "status", ...
};

// One byte the bridge sent back.
struct SentRecord
{
    quint8 byte = 0;
    qint64 atMs = 0;
};

// One forward frame on the DALI bus, timed at its end (when the gear act on it).
struct BusRecord
{
    qint64 atMs = 0;
    quint8 first = 0;
    quint8 second = 0;
    QString meaning; // "short 5: QUERY ACTUAL LEVEL -> 254"
};

} // namespace lumenor::sim
