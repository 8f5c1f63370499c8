/*
 * Carries out one emergency lighting job on the bus: it tests, stops or collects as the task asks,
 * then reads the units again for the window's table. Everything on the bus happens inside one
 * callback given to the session, which reports how the run ended. The rows and the summary are
 * filled in there and turned into the closing line afterwards. The logbook connects runs: starting
 * a test leaves a note in it, and a later collect is given the same book.
 */
#include "emergencyrun.h"

#include <QDateTime>

namespace lumenor {

using namespace emergency;

void EmergencyRun::log(const QString &message)
{
    m_log.AddToStack(logLine(m_clock, message));
}

void EmergencyRun::run(BusSession &session, const std::function<bool()> &ending)
{
    EmergencyView *const &view = m_view;
    const auto tell = [&](const QString &text) {
        // Checked at each call, since the window can close or the program begin to end between two
        // frames.
        if (view && !ending())
            view->emergencyProgress(text);
    };
    if (view)
        view->emergencyStarted();

    Logbook book;
    const bool bookOpen = book.open(m_task.logbook);
    if (!bookOpen)
        log(QStringLiteral("  Emergency: %1").arg(book.errorText()));
    // A refresh goes on without the logbook; its rows then simply have no last tests.
    const bool needsBook = m_task.action != EmergencyTask::Action::Refresh;
    if (needsBook && !bookOpen) {
        // Without the logbook a result could not be kept, nor a test known as started by hand.
        if (view && !ending())
            view->emergencyFinished(book.errorText());
        return;
    }

    QVector<EmergencyUnitRow> rows;
    QString summary;
    const RunEnd::How how = session.run([&] {
        QVector<int> all = m_task.units;
        if (all.isEmpty()) {
            all = findUnits(session, [&](int done) {
                tell(QStringLiteral("Looking for emergency units: %1 of 64").arg(done));
            });
        }
        // The action goes to the chosen units, while the table at the end covers all of them. With
        // units 2, 4, 7 and address 4 chosen, only 4 is tested but three rows are read.
        const QVector<int> units = m_task.addresses.isEmpty() ? all : m_task.addresses;
        const QDateTime now = QDateTime::currentDateTime();
        switch (m_task.action) {
        case EmergencyTask::Action::Refresh:
            break;
        case EmergencyTask::Action::FunctionTest:
        case EmergencyTask::Action::DurationTest:
        case EmergencyTask::Action::StopTest: {
            // Stays empty for a stop, which startTest is given as no kind.
            std::optional<TestKind> kind;
            if (m_task.action == EmergencyTask::Action::FunctionTest)
                kind = TestKind::Function;
            else if (m_task.action == EmergencyTask::Action::DurationTest)
                kind = TestKind::Duration;
            QStringList started;
            for (int a : units) {
                startTest(session, dali::ShortAddress{a}, kind);
                // Noted only after startTest has returned, so a run cut short leaves no note for
                // units it did not reach.
                if (kind)
                    book.noteRequest(m_task.bus, a, *kind, now);
                else
                    book.dropRequests(m_task.bus, a);
                started << QString::number(a);
            }
            const QString what = !kind ? QStringLiteral("tests stopped")
                                 : *kind == TestKind::Function
                                     ? QStringLiteral("function test started")
                                     : QStringLiteral("duration test started");
            summary =
                started.isEmpty()
                    ? QStringLiteral("No emergency units")
                    : QStringLiteral("%1 at %2").arg(what, started.join(QStringLiteral(", ")));
            summary[0] = summary[0].toUpper();
            break;
        }
        case EmergencyTask::Action::Collect: {
            tell(QStringLiteral("Collecting results"));
            const CollectOutcome o = collect(session, book, m_task.bus, units, now);
            int failed = 0;
            for (const TestRecord &r : o.recorded)
                failed += r.passed ? 0 : 1;
            summary =
                QStringLiteral("%1 results recorded, %2 failed").arg(o.recorded.size()).arg(failed);
            for (const QString &p : o.problems)
                log(QStringLiteral("  Emergency: %1").arg(p));
            break;
        }
        }
        std::optional<QList<TestRecord>> records;
        // Read after the action, so results just collected already show in the table.
        if (bookOpen)
            records = book.records();
        for (int a : all) {
            tell(QStringLiteral("Reading emergency unit %1").arg(a));
            EmergencyUnitRow row;
            row.status = readStatus(session, a);
            if (records) {
                for (const TestRecord &r : *records) {
                    // Addresses repeat from bus to bus, so both must match. A later record in the
                    // list replaces an earlier one of the same kind.
                    if (r.unit.bus != m_task.bus || r.unit.address != a)
                        continue;
                    (r.test == TestKind::Function ? row.lastFunction : row.lastDuration) = r;
                }
            }
            rows << row;
        }
    });
    QString end;
    switch (how) {
    case RunEnd::How::Done:
        // Only a refresh gets here without a summary; five rows then give "5 emergency units".
        end = summary.isEmpty() ? QStringLiteral("%1 emergency units").arg(rows.size()) : summary;
        break;
    case RunEnd::How::Stopped:
        end = QStringLiteral("Stopped");
        break;
    case RunEnd::How::PortFailure:
        end = QStringLiteral("The port cannot be opened");
        break;
    case RunEnd::How::BridgeSilent:
        end = QStringLiteral("No reply from the bridge");
        break;
    }
    // A refresh that completes is not logged; one that ends early is.
    if (!summary.isEmpty() || how != RunEnd::How::Done)
        log(QStringLiteral("  Emergency: %1").arg(end));
    if (view && !ending()) {
        // Rows of a run that ended early may be incomplete, so the table is handed over only when
        // it is done.
        if (how == RunEnd::How::Done)
            view->emergencyUnits(rows);
        view->emergencyFinished(end);
    }
}

} // namespace lumenor
