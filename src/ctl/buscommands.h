#pragma once
// The lumenorctl commands that need no installation file. Each parses nothing more: the words
// were checked before; each prints its lines and returns the exit status.

#include "arguments.h"
#include "runner.h"

namespace lumenor::ctl {

int statusCommand(const Context &ctx);
int sendCommand(const Command &command, const Context &ctx);
int queryCommand(const Command &command, const Context &ctx);
int scanCommand(const Command &command, const Context &ctx);
int infoCommand(const Command &command, const Context &ctx);
int commissionCommand(const Command &command, const Context &ctx);
int readdressCommand(const Command &command, const Context &ctx);

} // namespace lumenor::ctl
