#pragma once
// The one way a DALI frame is made: a command row and its target. The row says whether the
// frame goes twice, whether it is answered and how often a lost answer is asked again; the
// bridge link turns that into the bridge command, ENABLE DEVICE TYPE before it where the command
// belongs to a device type. Callers name a command by its CommandId and never a bridge command.
//
//   command(ShortAddress{5}, Off)              OFF to short 5, once
//   command(Broadcast{}, StoreDtrAsMaxLevel)   to every gear, twice
//   command(ShortAddress{5}, QueryActualLevel) asked, the answer read
//   command(ShortAddress{5}, emergency::StartFunctionTest)
//                                              ENABLE DEVICE TYPE 1, then the command twice
//   arcPower(GroupAddress{0}, 254)             a level, once
//   special(Initialise, 255)                   a special command and its data byte

#include "address.h"
#include "bridge/bridgecommands.h"
#include "commands.h"

namespace lumenor::dali {

// An addressed command, as its row says; ENABLE DEVICE TYPE goes right before it when it names
// a device type.
DaliFrame command(const Address &to, CommandId command);
// A direct arc power level (selector bit 0): once, no answer.
DaliFrame arcPower(const Address &to, int level);
// A special command by its first byte, with its data byte; a reserved byte goes once.
DaliFrame special(int firstByte, int data = 0);

} // namespace lumenor::dali
