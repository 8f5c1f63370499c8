#pragma once
// backup, restore, verify and replace of lumenorctl: the words are parsed, the file is checked here
// before anything reaches the bridge, and the logic is the window's.

#include "arguments.h"
#include "runner.h"

namespace lumenor::ctl {

int backupCommand(const Command &command, const Context &ctx);
// Restore and verify: one line per difference on stdout, then a summary line.
int compareCommand(const Command &command, const Context &ctx);

// Replace: the search's steps on the progress line, the read-back's differences on stdout, then
// the summary. A missing or bad file, or an address the file does not have, is bad input.
int replaceCommand(const Command &command, const Context &ctx);

} // namespace lumenor::ctl
