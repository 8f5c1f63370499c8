#pragma once
// backup, restore and verify of lumenorctl: the words are parsed, the file is checked here
// before anything reaches the bridge, and the logic is the window's.

#include "arguments.h"
#include "runner.h"

namespace lumenor::ctl {

int backupCommand(const Command &command, const Context &ctx);
// Restore and verify: one line per difference on stdout, then a summary line.
int compareCommand(const Command &command, const Context &ctx);

} // namespace lumenor::ctl
