#include "frames.h"

#include "commands.h"

namespace lumenor::dali {

namespace {

DaliFrame fromRow(const CommandRow *row, int first, int second)
{
    DaliFrame frame{first, second};
    // Without a row the frame keeps its member defaults, so only the two bytes are set.
    if (row) {
        frame.twice = row->twice;
        frame.answered = row->answer != Answer::None;
        frame.retries = row->retries;
        frame.deviceType = row->deviceType;
    }
    return frame;
}

} // namespace

DaliFrame command(const Address &to, CommandId id)
{
    const int number = id.number & 0xFF;
    DaliFrame frame = fromRow(commandRow({id.deviceType, number}), to.commandByte(), number);
    // A command of the shared table sent for one device type (`dt1:cmd:32`) is enabled too.
    frame.deviceType = id.deviceType;
    return frame;
}

DaliFrame arcPower(const Address &to, int level)
{
    return DaliFrame{to.arcPowerByte(), level};
}

DaliFrame special(int firstByte, int data)
{
    return fromRow(specialCommand(firstByte), firstByte, data);
}

} // namespace lumenor::dali
