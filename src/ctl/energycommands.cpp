/*
 * Reads energy counters and diagnostics values from the memory banks of ballasts and prints them
 * as text or JSON. Both commands take the same path: runJob does the bus work and returns a
 * complete reading, the way the run ended is checked, then whether a ballast was there at all, and
 * only then is the reading formatted. The formatting functions work on the finished reading and
 * never touch the bus. Values go to out and the problems met on the way to err, and any problem
 * makes the exit status a failure even though the values are still printed.
 */
#include "energycommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lumenor::ctl {

namespace {

using dali::EnergyReading;

QString kwhText(double kwh)
{
    // Three decimals are watt hours; finer counters say more.
    QString text = QString::number(kwh, 'f', 6);
    // Trailing zeros go until three decimals are left: 12.5 starts as "12.500000" and ends as
    // "12.500", while 1.2345 keeps its fourth decimal. The position of the point bounds the loop,
    // so zeros before it are never cut.
    while (text.endsWith(QLatin1Char('0')) && text.indexOf(QLatin1Char('.')) < text.size() - 4)
        text.chop(1);
    return text + QStringLiteral(" kWh");
}

QString wattText(double watts)
{
    QString text = QString::number(watts, 'f', 6);
    // The same trimming as in kwhText, but down to one decimal: 7 gives "7.0" and 7.25 stays
    // "7.25".
    while (text.endsWith(QLatin1Char('0')) && text.indexOf(QLatin1Char('.')) < text.size() - 2)
        text.chop(1);
    return text + QStringLiteral(" W");
}

// Called only when there is no number to show. Known therefore leads to "invalid scale": the
// ballast answered, but its answer could not be turned into a value.
QString stateText(dali::ValueState state)
{
    switch (state) {
    case dali::ValueState::Unknown:
        return QStringLiteral("unknown");
    case dali::ValueState::TemporarilyUnknown:
        return QStringLiteral("not known just now");
    case dali::ValueState::Missing:
        return QStringLiteral("no answer");
    case dali::ValueState::Known:
        break;
    }
    return QStringLiteral("invalid scale");
}

QString energyLine(const EnergyReading &r)
{
    if (!r.hasBank)
        return QStringLiteral("%1: no energy bank (memory bank 202)").arg(r.address);
    // Energy and power are judged separately, so one can be missing while the other is shown, as
    // in "5: energy unknown, 7.0 W".
    const QString energy = r.kilowattHours ? kwhText(*r.kilowattHours)
                                           : QStringLiteral("energy ") + stateText(r.energy.state);
    const QString power =
        r.watts ? wattText(*r.watts) : QStringLiteral("power ") + stateText(r.power.state);
    return QStringLiteral("%1: %2, %3").arg(r.address).arg(energy, power);
}

QJsonValue jsonNumber(const std::optional<double> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// Unlike stateText, this is also used for values that have a number, so Known is a plain result
// here. The caller handles a known state without a number itself.
QString jsonState(dali::ValueState state)
{
    switch (state) {
    case dali::ValueState::Known:
        return QStringLiteral("known");
    case dali::ValueState::Unknown:
        return QStringLiteral("unknown");
    case dali::ValueState::TemporarilyUnknown:
        return QStringLiteral("temporarily_unknown");
    case dali::ValueState::Missing:
        break;
    }
    return QStringLiteral("no_answer");
}

QString text(std::string_view s)
{
    // A string_view need not end in a zero byte, so its length is passed along.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Anything but Absent gets the "garbled" wording, so this must not be called for a ballast that is
// present.
QString noBallastLine(int address, Presence presence)
{
    return presence == Presence::Absent
               ? QStringLiteral("lumenorctl: no ballast answers at short address %1\n").arg(address)
               : QStringLiteral("lumenorctl: garbled answers at short address %1: several "
                                "ballasts, or noise on the bus\n")
                     .arg(address);
}

bool stopped(const Context &ctx, const RunEnd &end)
{
    // Callers ask bridgeFault() first and reach this through ||, so "interrupted" isn't printed on
    // top of a bridge fault.
    if (end.how != RunEnd::How::Stopped)
        return false;
    ctx.console.err(QStringLiteral("lumenorctl: interrupted\n"));
    return true;
}

} // namespace

QString energyText(const QVector<EnergyReading> &ballasts)
{
    QString out;
    double kwh = 0;
    double watts = 0;
    int counted = 0;
    int withBank = 0;
    for (const EnergyReading &r : ballasts) {
        out += energyLine(r) + QLatin1Char('\n');
        withBank += r.hasBank ? 1 : 0;
        // A ballast enters the totals only with both values, so that the energy and power sums
        // cover the same ballasts. One with energy but no power adds to neither.
        if (r.kilowattHours && r.watts) {
            kwh += *r.kilowattHours;
            watts += *r.watts;
            ++counted;
        }
    }
    QString total = QStringLiteral("total: %1, %2").arg(kwhText(kwh), wattText(watts));
    // Ballasts without a bank are left out of this comparison. If three have a bank and two gave
    // both values, the line ends with "(2 of 3 ballasts ...)"; if all three did, with "(3
    // ballasts)".
    if (counted < withBank)
        total += QStringLiteral(" (%1 of %2 ballasts with an energy bank; the others do not "
                                "know their values)")
                     .arg(counted)
                     .arg(withBank);
    else
        total += counted == 1 ? QStringLiteral(" (1 ballast)")
                              : QStringLiteral(" (%1 ballasts)").arg(counted);
    return out + total + QLatin1Char('\n');
}

QString energyJson(const QVector<EnergyReading> &ballasts)
{
    QJsonArray list;
    for (const EnergyReading &r : ballasts) {
        // A ballast without an energy bank is listed too, with null for both values. There is no
        // total in this form.
        QJsonObject o;
        o.insert(QStringLiteral("address"), r.address);
        o.insert(QStringLiteral("energy_kwh"), jsonNumber(r.kilowattHours));
        o.insert(QStringLiteral("power_w"), jsonNumber(r.watts));
        list.append(o);
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)) +
           QLatin1Char('\n');
}

QString diagnosticsText(const dali::DiagnosticsReading &reading)
{
    QString out;
    for (const dali::BankContent &content : reading.banks) {
        // The result is dereferenced unchecked, here and in diagnosticsJson, so a reading may only
        // hold banks that reportedBank knows.
        const dali::ReportedBank *bank = dali::reportedBank(content.bank);
        const QString heading =
            QStringLiteral("%1 (memory bank %2)").arg(text(bank->name)).arg(content.bank);
        if (!content.answered()) {
            out += heading + QStringLiteral(": none\n");
            continue;
        }
        out += heading + QStringLiteral(":\n");
        for (const dali::ReportedValue &v : bank->values) {
            if (dali::isShown(v))
                out += QStringLiteral("  %1: %2\n").arg(text(v.value.name), valueText(v, content));
        }
    }
    return out;
}

QString diagnosticsJson(const dali::DiagnosticsReading &reading)
{
    QJsonArray banks;
    for (const dali::BankContent &content : reading.banks) {
        const dali::ReportedBank *bank = dali::reportedBank(content.bank);
        QJsonObject b;
        b.insert(QStringLiteral("bank"), content.bank);
        b.insert(QStringLiteral("name"), text(bank->name));
        // An unanswered bank stays in the list with "present" false and an empty "values" array,
        // so the shape of the output is the same for every ballast.
        b.insert(QStringLiteral("present"), content.answered());
        QJsonArray values;
        if (content.answered()) {
            for (const dali::ReportedValue &v : bank->values) {
                if (!dali::isShown(v))
                    continue;
                const dali::BankReading r = dali::reportedReading(v, content);
                const std::optional<double> number = dali::knownValue(v, content);
                QJsonObject o;
                o.insert(QStringLiteral("key"), text(v.key));
                o.insert(QStringLiteral("name"), text(v.value.name));
                // A flag becomes true or false, but only if its value is known; otherwise it takes
                // the other branch and becomes null like any other value.
                if (number && v.shape == dali::ValueShape::Flag)
                    o.insert(QStringLiteral("value"), *number != 0);
                else
                    o.insert(QStringLiteral("value"), jsonNumber(number));
                o.insert(QStringLiteral("unit"), v.value.unit.empty()
                                                     ? QJsonValue(QJsonValue::Null)
                                                     : QJsonValue(text(v.value.unit)));
                // Known state without a number means the answer came but gave no usable value; it
                // is written as "invalid", because "known" beside a null would contradict itself.
                o.insert(QStringLiteral("state"), number || r.state != dali::ValueState::Known
                                                      ? jsonState(r.state)
                                                      : QStringLiteral("invalid"));
                values.append(o);
            }
        }
        b.insert(QStringLiteral("values"), values);
        banks.append(b);
    }
    QJsonObject o;
    o.insert(QStringLiteral("address"), reading.address);
    o.insert(QStringLiteral("banks"), banks);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

int energyCommand(const Command &c, const Context &ctx)
{
    Console &console = ctx.console;
    const std::optional<int> only =
        c.onlyAddress ? std::optional<int>(*c.onlyAddress) : std::nullopt;
    // Listens to the job while runJob is running. done counts finished addresses, so the one in
    // work is done + 1: with 0 of 4 done the line reads "address 1 of 4".
    struct Progress : JobListener
    {
        explicit Progress(Console &console) : console(console) {}
        void progress(const JobProgress &p) override
        {
            console.showProgress(
                QStringLiteral("energy: address %1 of %2").arg(p.done + 1).arg(p.total));
        }
        Console &console;
    } progress(console);
    const dali::EnergyRun run = runJob(
        ctx, [&](BusSession &session) { return dali::readBusEnergy(session, only, &progress); });
    if (run.end.bridgeFault() || stopped(ctx, run.end))
        return ExitFailed;
    // Applies only when one address was asked for. Having returned here on an empty list, the
    // later check for a bank can call front() without testing again.
    if (only && (run.ballasts.isEmpty() || !run.ballasts.front().present())) {
        console.err(noBallastLine(*only, run.ballasts.isEmpty() ? Presence::Absent
                                                                : run.ballasts.front().presence));
        return ExitFailed;
    }
    console.out(c.json ? energyJson(run.ballasts) : energyText(run.ballasts));
    // Problems are printed after the values and for every ballast; a single one is enough to fail
    // the exit status.
    bool complete = true;
    for (const EnergyReading &r : run.ballasts) {
        for (const QString &problem : r.problems)
            console.err(QStringLiteral("lumenorctl: address %1: %2\n").arg(r.address).arg(problem));
        complete = complete && r.problems.isEmpty();
    }
    // One ballast asked for and it keeps no energy: that is the answer, and a failure.
    if (only && !run.ballasts.front().hasBank)
        return ExitFailed;
    return complete ? ExitDone : ExitFailed;
}

int diagnosticsCommand(const Command &c, const Context &ctx)
{
    Console &console = ctx.console;
    const dali::DiagnosticsReading reading = runJob(
        ctx, [&](BusSession &session) { return dali::readDiagnostics(session, c.shortAddress); });
    if (reading.end.bridgeFault() || stopped(ctx, reading.end))
        return ExitFailed;
    if (reading.presence != Presence::Present) {
        console.err(noBallastLine(c.shortAddress, reading.presence));
        return ExitFailed;
    }
    console.out(c.json ? diagnosticsJson(reading) : diagnosticsText(reading));
    bool any = false;
    bool complete = true;
    for (const dali::BankContent &content : reading.banks) {
        any = any || content.answered();
        // The problems of a bank that didn't answer are passed over: a ballast may have just one
        // of the banks, and that alone is no failure.
        if (!content.answered())
            continue;
        for (const QString &problem : content.problems)
            console.err(
                QStringLiteral("lumenorctl: address %1: %2\n").arg(c.shortAddress).arg(problem));
        complete = complete && content.problems.isEmpty();
    }
    // The output, with "none" for each bank, has already been printed; this adds the reason for
    // the failing status.
    if (!any) {
        console.err(QStringLiteral("lumenorctl: short address %1 has no diagnostics banks "
                                   "(memory banks 205 and 206)\n")
                        .arg(c.shortAddress));
        return ExitFailed;
    }
    return complete ? ExitDone : ExitFailed;
}

} // namespace lumenor::ctl
