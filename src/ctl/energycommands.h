#pragma once
// lumenorctl energy [TARGET] [--json] and diagnostics ADDRESS [--json]: what the ballasts used
// (memory bank 202) and how one is doing (banks 205 and 206).
//
//   energy: presence of each address (or the one asked for) -> bank 202 of each present
//     ballast, latched -> a line per ballast and a total, or a JSON list
//   diagnostics: presence -> banks 205 and 206, each latched -> every value by name, or JSON

#include "arguments.h"
#include "dali/energybanks.h"
#include "runner.h"

#include <QString>
#include <QVector>

namespace lumenor::ctl {

int energyCommand(const Command &command, const Context &ctx);
int diagnosticsCommand(const Command &command, const Context &ctx);

// "2: 51.234 kWh, 0.0 W" per ballast ("5: no energy bank"), then the total of the known ones.
QString energyText(const QVector<dali::EnergyReading> &ballasts);
// A JSON list: one object per ballast with exactly address, energy_kwh and power_w; null where
// the ballast has no bank 202 or does not know the value (MASK, TMASK, no answer).
QString energyJson(const QVector<dali::EnergyReading> &ballasts);
// A heading per bank, then one "  name: value" line per value.
QString diagnosticsText(const dali::DiagnosticsReading &reading);
// {"address": A, "banks": [{"bank", "name", "present", "values": [{"key", "name", "value",
// "unit", "state"}]}]}; value null unless state is "known".
QString diagnosticsJson(const dali::DiagnosticsReading &reading);

} // namespace lumenor::ctl
