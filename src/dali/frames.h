#pragma once
// The one way a DALI frame is made: a command row and its target. The row says whether the
// frame goes twice, whether it is answered and how often a lost answer is asked again; the
// bridge link turns that into the bridge command. Callers name a command by its number in the
// table and never a bridge command.
//
//   command(ShortAddress{5}, Off)              OFF to short 5, once
//   command(Broadcast{}, StoreDtrAsMaxLevel)   to every gear, twice
//   command(ShortAddress{5}, QueryActualLevel) asked, the answer read
//   arcPower(GroupAddress{0}, 254)             a level, once
//   special(Initialise, 255)                   a special command and its data byte

#include "address.h"
#include "bridge/bridgecommands.h"

namespace lumenor::dali {

// An addressed command by its number 0-255, as its row says.
DaliFrame command(const Address &to, int number);
// A direct arc power level (selector bit 0): once, no answer.
DaliFrame arcPower(const Address &to, int level);
// A special command by its first byte, with its data byte; a reserved byte goes once.
DaliFrame special(int firstByte, int data = 0);

} // namespace lumenor::dali
