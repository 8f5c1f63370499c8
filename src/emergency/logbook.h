#pragma once
// The emergency lighting logbook: every finished test result of every emergency unit, kept in
// one SQLite file that the window, lumenorctl and the gateway may share at the same moment.
//
// Each Logbook is one connection of its own (WAL journal, a busy timeout, every change in one
// transaction), so several processes and threads may write to one file at once. Statements are
// prepared with bound values only; nothing read from outside becomes SQL text.
//
// A result stays readable on the unit until its done flag is reset, so collecting one is three
// steps: record() it, reset the flag on the bus, then markReset(). A result recorded but not yet
// marked is "open"; at most one result per unit and test kind is open (a unique index), so a
// collector that died between record and reset, and reads the same result again, records it
// once. The schema is described in the README; its version is SQLite's user_version.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace lumenor::emergency {

enum class TestKind
{
    Function,
    Duration
};
QString testKindText(TestKind kind); // "function", "duration"

// "2026-12-01T09:00:00+01:00": ISO 8601 with the offset written out, "+00:00" for UTC too.
QString isoTimeWithOffset(const QDateTime &time);

enum class Started
{
    Manual,
    Automatic
};
QString startedText(Started started); // "manual", "automatic"

// Which unit: the bus it is on, its short address and its identity from memory bank 0 (empty
// when the unit has none), so that a replaced unit at the same address is a new line of history.
struct UnitKey
{
    QString bus;
    int address = 0;
    QString gtin;                 // decimal
    QString identificationNumber; // decimal
};

struct TestRecord
{
    qint64 id = 0;  // the logbook's own row number, once recorded
    QDateTime time; // when the result was collected, with the local offset
    UnitKey unit;
    TestKind test = TestKind::Function;
    bool passed = false;
    quint8 failureBits = 0;             // the failure status byte as read
    QStringList failures;               // its bits by name
    std::optional<int> durationMinutes; // duration tests
    std::optional<int> ratedMinutes;
    std::optional<int> batteryPercent; // nullopt: the unit did not know
    Started started = Started::Automatic;
};

class Logbook
{
public:
    static constexpr int SchemaVersion = 1;
    // How long a writer waits for another one to finish.
    static constexpr int BusyTimeoutMs = 10000;
    // A test started by hand counts as the origin of a result collected within this long.
    static constexpr qint64 RequestValidDays = 8;

    Logbook();
    ~Logbook();
    Logbook(const Logbook &) = delete;
    Logbook &operator=(const Logbook &) = delete;

    // ~/.local/share/lumenor/emergency-logbook.sqlite (the user's data folder).
    static QString defaultPath();

    // Opens the file, creating it (and its folder) with the current schema when it is new.
    // A file of a newer schema, or one that is not a logbook, is refused.
    bool open(const QString &path);
    bool isOpen() const;
    QString path() const { return m_path; }
    QString errorText() const { return m_error; }

    enum class Outcome
    {
        Recorded,
        AlreadyRecorded, // the same result is open: recorded before, its flag not yet reset
        Failed,          // errorText() says why
    };
    // Records a finished result. `started` is worked out here: manual when a test of this
    // kind was asked for by hand on this unit (noteRequest) and not yet matched; the request
    // is used up. Sets record->id and record->started.
    Outcome record(TestRecord *record);
    // The unit's done flag of this kind has been reset (or was found clear): no result of it
    // is open any more.
    bool markReset(const UnitKey &unit, TestKind test);
    // The done flag of this kind is clear at this address: whatever result of it was open
    // there, of this unit or one it replaced, is not any more.
    bool markResetAt(const QString &bus, int address, TestKind test);
    // A test asked for by hand (at `time`), so that its result is recorded as manual.
    bool noteRequest(const QString &bus, int address, TestKind test, const QDateTime &time);
    // A STOP TEST: the unit's requests are void.
    bool dropRequests(const QString &bus, int address);

    // Records whose time lies in [from, to), oldest first; either end may be open.
    std::optional<QList<TestRecord>> records(std::optional<QDateTime> from = std::nullopt,
                                             std::optional<QDateTime> to = std::nullopt);

private:
    bool fail(const QString &what, const QString &detail);
    bool createSchema();

    QString m_connection;
    QString m_path;
    QString m_error;
};

} // namespace lumenor::emergency
