/*
 * Stores finished test results in SQLite and works out whether each was started by hand. open()
 * has to succeed first: it makes or finds the file, turns it to WAL and lets createSchema() check
 * or build the tables. record() then compares a result with the open row of the same unit and
 * kind; it either returns that row or closes it, uses up a matching request and inserts a new one.
 * noteRequest() and dropRequests() fill and clear the requests it looks at. Methods fetch the
 * connection by its name, and a failure leaves its text in m_error.
 */
#include "logbook.h"
#include "status.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <cstdlib>
#include <limits>

namespace lumenor::emergency {

namespace {

// Atomic because Logbooks may be constructed on several threads at once, and two that drew the
// same number would share one connection name.
std::atomic<int> connectionCount{0};

// Version 1. Every statement of this file is a constant; values only ever travel as bound
// parameters.
constexpr const char *SchemaStatements[] = {
    "CREATE TABLE results ("
    " id INTEGER PRIMARY KEY,"
    " time TEXT NOT NULL,"        // ISO 8601 with the local offset
    " time_utc INTEGER NOT NULL," // milliseconds since 1970 UTC, for order and ranges
    " bus TEXT NOT NULL,"
    " address INTEGER NOT NULL CHECK (address BETWEEN 0 AND 63),"
    " gtin TEXT NOT NULL,"
    " identification_number TEXT NOT NULL,"
    " test TEXT NOT NULL CHECK (test IN ('function', 'duration')),"
    " passed INTEGER NOT NULL CHECK (passed IN (0, 1)),"
    " failure_bits INTEGER NOT NULL CHECK (failure_bits BETWEEN 0 AND 255),"
    " failures TEXT NOT NULL," // JSON array of the bits' names
    " duration_minutes INTEGER,"
    " rated_minutes INTEGER,"
    " battery_percent INTEGER,"
    " started TEXT NOT NULL CHECK (started IN ('manual', 'automatic')),"
    " flag_reset INTEGER NOT NULL DEFAULT 0 CHECK (flag_reset IN (0, 1)))",
    // At most one open result per unit and kind: the same result read twice is one record.
    "CREATE UNIQUE INDEX results_open ON results"
    " (bus, address, gtin, identification_number, test) WHERE flag_reset = 0",
    "CREATE INDEX results_time ON results (time_utc)",
    "CREATE TABLE requests ("
    " id INTEGER PRIMARY KEY,"
    " bus TEXT NOT NULL,"
    " address INTEGER NOT NULL,"
    " test TEXT NOT NULL,"
    " time_utc INTEGER NOT NULL)",
    "PRAGMA user_version = 1",
};

// Latin-1 is enough since the statements are plain ASCII literals. Values must not be pasted in
// here; they are bound.
QString sql(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

// These words are stored in both tables and tested by the CHECK on results.test. Changing one
// makes inserts fail and leaves existing rows unmatched.
QString testKindText(TestKind kind)
{
    return kind == TestKind::Function ? QStringLiteral("function") : QStringLiteral("duration");
}

// The sign is written apart from the digits, so the offset is made positive first. For -05:30,
// offset is -19800 s and minutes is 330, which gives "-", 330 / 60 = 05 and 330 % 60 = 30. Without
// abs() both parts would carry a minus.
QString isoTimeWithOffset(const QDateTime &time)
{
    const int offset = time.offsetFromUtc();
    const QDateTime local = time.toOffsetFromUtc(offset);
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The schema's CHECK on started accepts just these two words, and record() and records() compare
// with "manual" when they read the column back.
QString startedText(Started started)
{
    return started == Started::Manual ? QStringLiteral("manual") : QStringLiteral("automatic");
}

// Qt keeps connections in one table per process, keyed by name. The first Logbook gets
// "lumenor-logbook-0", the next "lumenor-logbook-1", so none takes over another's connection. The
// connection itself is added in open(), and Qt wants it used on the thread that added it.
Logbook::Logbook()
    : m_connection(QStringLiteral("lumenor-logbook-%1").arg(connectionCount.fetch_add(1)))
{
}

// The inner block ends the life of the db handle before removeDatabase(), which otherwise warns
// that the connection is still in use. The false argument keeps Qt from opening the file just to
// close it; a Logbook never opened has no connection, and both steps are skipped.
Logbook::~Logbook()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::removeDatabase(m_connection);
}

// Without the fallback an empty base would give "/lumenor/emergency-logbook.sqlite", a path at the
// root of the file system.
QString Logbook::defaultPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/lumenor/emergency-logbook.sqlite");
}

// Returns false every time, so that a bool method can end with "return fail(...)"; record() and
// records() ignore the value and return their own failure. The three texts go in with one arg()
// call, so a "%2" inside a path is not replaced. Only open() clears m_error, so the text means
// something just after a call that failed.
bool Logbook::fail(const QString &what, const QString &detail)
{
    m_error = QStringLiteral("logbook %1: %2: %3").arg(m_path, what, detail);
    return false;
}

// Before the first open() the name is unknown to Qt, which hands back an invalid database, and
// that counts as not open.
bool Logbook::isOpen() const
{
    return QSqlDatabase::database(m_connection, false).isOpen();
}

// Checks the path, opens the connection, sets its journal and durability and ends with the schema.
// The order matters: createSchema() already writes, so the settings must be in force before it.
bool Logbook::open(const QString &path)
{
    m_path = path;
    m_error.clear();
    const QFileInfo info(path);
    // A path that does not exist yet passes, because SQLite creates the file itself. A folder is
    // turned away here with a clearer text than SQLite's.
    if (info.exists() && !info.isFile())
        return fail(QStringLiteral("cannot open"), QStringLiteral("not a file"));
    // mkpath() also succeeds when the folder is already there.
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QStringLiteral("cannot open"),
                    QStringLiteral("cannot make the folder %1").arg(info.absolutePath()));

    // A second open() on the same Logbook reuses its connection, since adding the same name again
    // would replace the one Qt already holds.
    QSqlDatabase db = QSqlDatabase::contains(m_connection)
                          ? QSqlDatabase::database(m_connection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid())
        return fail(QStringLiteral("cannot open"),
                    QStringLiteral("Qt's SQLite driver (QSQLITE) is not installed"));
    db.setDatabaseName(path);
    // Qt reads the connect options while opening, so they have to be set before open().
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    if (!db.open())
        return fail(QStringLiteral("cannot open"), db.lastError().text());

    QSqlQuery q(db);
    // WAL lets readers go on while one writer writes; FULL keeps a committed record through
    // a power cut.
    // Turning a new file to WAL takes the file for itself, and SQLite answers "database is
    // locked" at once, busy timeout or not, when another program is opening the same new
    // logbook in that moment (the window and the gateway started together). Asked again until
    // the busy timeout is over, as every other statement waits.
    QElapsedTimer waited;
    // The clock starts before the first try, so the limit covers all tries together.
    waited.start();
    while (!q.exec(sql("PRAGMA journal_mode = WAL")) || !q.next()) {
        const QString code = q.lastError().nativeErrorCode();
        // 5 is SQLITE_BUSY and 6 is SQLITE_LOCKED. Other codes, such as 26 for a file that is not
        // a database, will not go away by waiting and end the loop at once.
        const bool busy = code == QLatin1String("5") || code == QLatin1String("6");
        if (!busy || waited.elapsed() >= BusyTimeoutMs)
            return fail(QStringLiteral("not a logbook"), q.lastError().text());
        QThread::msleep(20);
    }
    // SQLite can keep another journal mode without reporting an error, for instance where WAL is
    // not possible, so the answer itself is compared.
    if (q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return fail(QStringLiteral("cannot open"), QStringLiteral("no WAL journal"));
    // Both settings belong to the connection and are not stored in the file, so each open() makes
    // them again. The 10000 is BusyTimeoutMs written out in a constant statement; change the two
    // together.
    if (!q.exec(sql("PRAGMA synchronous = FULL")) || !q.exec(sql("PRAGMA busy_timeout = 10000")))
        return fail(QStringLiteral("cannot open"), q.lastError().text());
    if (!createSchema()) {
        // Closed again so that isOpen() does not report a file whose schema was refused.
        db.close();
        return false;
    }
    return true;
}

// Decides by user_version: 0 in a file without tables builds the schema, 0 with tables is refused
// as somebody else's file, 1 is taken as it is, and 2 or more is refused. The check and the
// building share one transaction, so a second program waits at BEGIN and then reads version 1.
bool Logbook::createSchema()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    // IMMEDIATE: two programs opening a new file at once create the schema once.
    if (!q.exec(sql("BEGIN IMMEDIATE")))
        return fail(QStringLiteral("cannot open"), q.lastError().text());
    // Ends the transaction on a failure, so the connection does not go on holding the write lock,
    // and passes on the false from fail().
    const auto rollback = [&](const QString &what, const QString &detail) {
        QSqlQuery(db).exec(sql("ROLLBACK"));
        return fail(what, detail);
    };
    if (!q.exec(sql("PRAGMA user_version")) || !q.next())
        return rollback(QStringLiteral("not a logbook"), q.lastError().text());
    const int version = q.value(0).toInt();
    if (version > SchemaVersion)
        return rollback(QStringLiteral("cannot open"),
                        QStringLiteral("schema version %1; this Lumenor knows up to %2")
                            .arg(version)
                            .arg(SchemaVersion));
    if (version == 0) {
        // A fresh file has user_version 0, but so does another program's database that never set
        // it. An empty sqlite_master tells the two apart.
        if (!q.exec(sql("SELECT count(*) FROM sqlite_master")) || !q.next())
            return rollback(QStringLiteral("not a logbook"), q.lastError().text());
        if (q.value(0).toInt() != 0)
            return rollback(QStringLiteral("not a logbook"),
                            QStringLiteral("an SQLite file with other tables"));
        // SQLite rolls back table creation and user_version like any other change. A failure
        // halfway therefore leaves an empty file of version 0, which the next open() can build
        // again.
        for (const char *statement : SchemaStatements) {
            if (!q.exec(sql(statement)))
                return rollback(QStringLiteral("cannot create"), q.lastError().text());
        }
    }
    if (!q.exec(sql("COMMIT")))
        return rollback(QStringLiteral("cannot open"), q.lastError().text());
    return true;
}

// Runs in one transaction that takes the write lock before its first read, so no other collector
// can insert the same result between the lookup and the insert. r->id and r->started count only
// when the outcome is not Failed, because they may be set before a step that still fails.
Logbook::Outcome Logbook::record(TestRecord *r)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isOpen()) {
        fail(QStringLiteral("cannot record"), QStringLiteral("not open"));
        return Outcome::Failed;
    }
    QSqlQuery q(db);
    if (!q.exec(sql("BEGIN IMMEDIATE"))) {
        fail(QStringLiteral("cannot record"), q.lastError().text());
        return Outcome::Failed;
    }
    // The error text is copied before ROLLBACK runs, so that the message tells of the statement
    // that failed.
    const auto failed = [&](const QSqlQuery &query) {
        const QString detail = query.lastError().text();
        QSqlQuery(db).exec(sql("ROLLBACK"));
        fail(QStringLiteral("cannot record"), detail);
        return Outcome::Failed;
    };
    const QString test = testKindText(r->test);
    // The lookup and the insert share these five placeholder names, so renaming one means changing
    // both statements.
    const auto bindUnit = [&](QSqlQuery &query) {
        query.bindValue(QStringLiteral(":bus"), r->unit.bus);
        query.bindValue(QStringLiteral(":address"), r->unit.address);
        query.bindValue(QStringLiteral(":gtin"), r->unit.gtin);
        query.bindValue(QStringLiteral(":id"), r->unit.identificationNumber);
        query.bindValue(QStringLiteral(":test"), test);
    };

    QSqlQuery open(db);
    open.prepare(sql("SELECT id, passed, failure_bits, duration_minutes, started FROM results"
                     " WHERE bus = :bus AND address = :address AND gtin = :gtin"
                     " AND identification_number = :id AND test = :test AND flag_reset = 0"));
    bindUnit(open);
    if (!open.exec())
        return failed(open);
    // There is one row at most, thanks to the results_open index. Its values are copied here
    // because they can no longer be read after finish().
    if (open.next()) {
        const QVariant duration = open.value(3);
        const qint64 row = open.value(0).toLongLong();
        const QString started = open.value(4).toString();
        // The failure byte holds the other test's bits and the unit's own failures too, which
        // may change while a result waits: only this test's bits tell another result.
        const quint8 resultBits =
            r->test == TestKind::Function ? FunctionResultBits : DurationResultBits;
        // Two missing durations are equal, and a missing one differs from any number: a stored
        // NULL matches nullopt but not 90, and a stored 90 matches only 90.
        const bool same =
            open.value(1).toBool() == r->passed &&
            (open.value(2).toInt() & resultBits) == (r->failureBits & resultBits) &&
            (duration.isNull() ? !r->durationMinutes
                               : r->durationMinutes && duration.toInt() == *r->durationMinutes);
        open.finish();
        if (same) {
            // The caller gets the stored row's number and origin. No request is used up on this
            // path, so reading a result twice cannot spend a request meant for the next test.
            r->id = row;
            r->started = started == QLatin1String("manual") ? Started::Manual : Started::Automatic;
            if (!q.exec(sql("COMMIT")))
                return failed(q);
            return Outcome::AlreadyRecorded;
        }
        // A different result behind a flag never reset: the unit has tested again since.
        QSqlQuery close(db);
        // Has to come before the insert, since results_open refuses a second row with flag_reset =
        // 0 for the same unit and kind.
        close.prepare(sql("UPDATE results SET flag_reset = 1 WHERE id = :row"));
        close.bindValue(QStringLiteral(":row"), row);
        if (!close.exec())
            return failed(close);
    }

    // The window is counted back from the record's own time, not from the clock: 8 days are
    // 691,200,000 ms. A request noted later than the result does not match, and among several the
    // oldest is taken.
    const qint64 now = r->time.toMSecsSinceEpoch();
    QSqlQuery request(db);
    request.prepare(sql("SELECT id FROM requests WHERE bus = :bus AND address = :address"
                        " AND test = :test AND time_utc >= :since AND time_utc <= :now"
                        " ORDER BY time_utc LIMIT 1"));
    request.bindValue(QStringLiteral(":bus"), r->unit.bus);
    request.bindValue(QStringLiteral(":address"), r->unit.address);
    request.bindValue(QStringLiteral(":test"), test);
    request.bindValue(QStringLiteral(":since"), now - RequestValidDays * 86'400'000);
    request.bindValue(QStringLiteral(":now"), now);
    if (!request.exec())
        return failed(request);
    // Overwrites what the caller had put into started.
    r->started = Started::Automatic;
    if (request.next()) {
        r->started = Started::Manual;
        const qint64 used = request.value(0).toLongLong();
        request.finish();
        QSqlQuery use(db);
        // Used up, so that one request explains one result: of two different results after a
        // single request, the first is manual and the second automatic.
        use.prepare(sql("DELETE FROM requests WHERE id = :row"));
        use.bindValue(QStringLiteral(":row"), used);
        if (!use.exec())
            return failed(use);
    }

    QSqlQuery insert(db);
    insert.prepare(
        sql("INSERT INTO results (time, time_utc, bus, address, gtin, identification_number, test,"
            " passed, failure_bits, failures, duration_minutes, rated_minutes, battery_percent,"
            " started) VALUES (:time, :utc, :bus, :address, :gtin, :id, :test, :passed, :bits,"
            " :failures, :duration, :rated, :battery, :started)"));
    bindUnit(insert);
    // The text has whole seconds and keeps the offset; time_utc keeps the milliseconds and is the
    // column used for sorting and ranges.
    insert.bindValue(QStringLiteral(":time"), isoTimeWithOffset(r->time));
    insert.bindValue(QStringLiteral(":utc"), now);
    insert.bindValue(QStringLiteral(":passed"), r->passed ? 1 : 0);
    insert.bindValue(QStringLiteral(":bits"), int(r->failureBits));
    insert.bindValue(
        QStringLiteral(":failures"),
        QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(r->failures)).toJson(QJsonDocument::Compact)));
    // A null QVariant of type int is stored as SQL NULL, which records() turns back into nullopt,
    // so "not known" stays distinct from 0.
    const auto optional = [](const std::optional<int> &v) {
        return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Int));
    };
    insert.bindValue(QStringLiteral(":duration"), optional(r->durationMinutes));
    insert.bindValue(QStringLiteral(":rated"), optional(r->ratedMinutes));
    insert.bindValue(QStringLiteral(":battery"), optional(r->batteryPercent));
    insert.bindValue(QStringLiteral(":started"), startedText(r->started));
    if (!insert.exec())
        return failed(insert);
    r->id = insert.lastInsertId().toLongLong();
    if (!q.exec(sql("COMMIT")))
        return failed(q);
    return Outcome::Recorded;
}

// Call it once the flag on the unit is really clear. record() looks only at rows with flag_reset =
// 0, so a result that is marked and then read again becomes a second row. Finding no open row is a
// success as well.
bool Logbook::markReset(const UnitKey &unit, TestKind test)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.prepare(sql("UPDATE results SET flag_reset = 1 WHERE bus = :bus AND address = :address"
                  " AND gtin = :gtin AND identification_number = :id AND test = :test"
                  " AND flag_reset = 0"));
    q.bindValue(QStringLiteral(":bus"), unit.bus);
    q.bindValue(QStringLiteral(":address"), unit.address);
    q.bindValue(QStringLiteral(":gtin"), unit.gtin);
    q.bindValue(QStringLiteral(":id"), unit.identificationNumber);
    q.bindValue(QStringLiteral(":test"), testKindText(test));
    if (!q.exec())
        return fail(QStringLiteral("cannot record"), q.lastError().text());
    return true;
}

// Leaves out gtin and identification number, so it also closes rows of a unit formerly at this
// address, which markReset() with the new unit's identity would miss.
bool Logbook::markResetAt(const QString &bus, int address, TestKind test)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.prepare(sql("UPDATE results SET flag_reset = 1 WHERE bus = :bus AND address = :address"
                  " AND test = :test AND flag_reset = 0"));
    q.bindValue(QStringLiteral(":bus"), bus);
    q.bindValue(QStringLiteral(":address"), address);
    q.bindValue(QStringLiteral(":test"), testKindText(test));
    if (!q.exec())
        return fail(QStringLiteral("cannot record"), q.lastError().text());
    return true;
}

// Each call adds a row, so two requests can mark two results as manual. The time must come from
// the same clock as TestRecord::time, because record() compares them.
bool Logbook::noteRequest(const QString &bus, int address, TestKind test, const QDateTime &time)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.prepare(sql("INSERT INTO requests (bus, address, test, time_utc)"
                  " VALUES (:bus, :address, :test, :utc)"));
    q.bindValue(QStringLiteral(":bus"), bus);
    q.bindValue(QStringLiteral(":address"), address);
    q.bindValue(QStringLiteral(":test"), testKindText(test));
    q.bindValue(QStringLiteral(":utc"), time.toMSecsSinceEpoch());
    if (!q.exec())
        return fail(QStringLiteral("cannot record"), q.lastError().text());
    return true;
}

// Clears requests of both test kinds at the address and leaves results alone. Having none to
// delete is a success.
bool Logbook::dropRequests(const QString &bus, int address)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.prepare(sql("DELETE FROM requests WHERE bus = :bus AND address = :address"));
    q.bindValue(QStringLiteral(":bus"), bus);
    q.bindValue(QStringLiteral(":address"), address);
    if (!q.exec())
        return fail(QStringLiteral("cannot record"), q.lastError().text());
    return true;
}

// Returns nullopt when the query fails and an empty list when nothing lies in the range. With from
// at 1 January 00:00 and to at 1 February 00:00, a result at exactly the second instant belongs to
// the next range, so adjoining ranges share no record. Equal times are ordered by row number.
std::optional<QList<TestRecord>> Logbook::records(std::optional<QDateTime> from,
                                                  std::optional<QDateTime> to)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    // Rows are read once from first to last, so Qt need not keep them in memory. It has to be set
    // before the query is prepared.
    q.setForwardOnly(true);
    q.prepare(sql("SELECT id, time, bus, address, gtin, identification_number, test, passed,"
                  " failure_bits, failures, duration_minutes, rated_minutes, battery_percent,"
                  " started FROM results WHERE time_utc >= :from AND time_utc < :to"
                  " ORDER BY time_utc, id"));
    q.bindValue(QStringLiteral(":from"),
                from ? from->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min());
    q.bindValue(QStringLiteral(":to"),
                to ? to->toMSecsSinceEpoch() : std::numeric_limits<qint64>::max());
    if (!q.exec()) {
        fail(QStringLiteral("cannot read"), q.lastError().text());
        return std::nullopt;
    }
    QList<TestRecord> out;
    const auto optional = [](const QVariant &v) {
        return v.isNull() ? std::nullopt : std::optional<int>(v.toInt());
    };
    while (q.next()) {
        TestRecord r;
        r.id = q.value(0).toLongLong();
        // Taken from the text rather than time_utc, because only the text still has the offset of
        // the place where the result was collected.
        r.time = QDateTime::fromString(q.value(1).toString(), Qt::ISODate);
        r.unit.bus = q.value(2).toString();
        r.unit.address = q.value(3).toInt();
        r.unit.gtin = q.value(4).toString();
        r.unit.identificationNumber = q.value(5).toString();
        r.test = q.value(6).toString() == QLatin1String("duration") ? TestKind::Duration
                                                                    : TestKind::Function;
        r.passed = q.value(7).toBool();
        r.failureBits = quint8(q.value(8).toInt());
        // Undoes the JSON array written by record(); a text that does not parse gives an empty
        // list.
        for (const QJsonValue &v : QJsonDocument::fromJson(q.value(9).toString().toUtf8()).array())
            r.failures << v.toString();
        r.durationMinutes = optional(q.value(10));
        r.ratedMinutes = optional(q.value(11));
        r.batteryPercent = optional(q.value(12));
        r.started = q.value(13).toString() == QLatin1String("manual") ? Started::Manual
                                                                      : Started::Automatic;
        out << r;
    }
    return out;
}

} // namespace lumenor::emergency
