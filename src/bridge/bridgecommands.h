#pragma once
// The bridge commands as data: the first byte of every frame says what the bridge does with
// the DALI bytes that follow, and so how the transaction writes the frame and what it reads.

#include <array>
#include <chrono>
#include <string_view>

namespace lumenor {

namespace bridgecommand {
inline constexpr int Status = 1; // the bridge answers with its status byte
inline constexpr int Send = 16;  // one DALI frame without answer
// A configuration command, which gear carries out only when it comes twice in succession.
inline constexpr int SendConfiguration = 17;
inline constexpr int Query = 18; // a DALI query: marker byte, then the answer
} // namespace bridgecommand

// What the transaction does with a bridge command.
enum class BridgeCommandKind
{
    NoReply,    // frame written once, no reply
    StatusByte, // frame written once, one byte read
    Query,      // up to QueryAttempts attempts of marker and data byte
    Invalid,    // not a bridge command: nothing written
};

struct BridgeCommand
{
    int number;
    std::string_view name;
    BridgeCommandKind kind;
};

inline constexpr std::array BridgeCommands{
    BridgeCommand{0, "bridge 0", BridgeCommandKind::NoReply},
    BridgeCommand{bridgecommand::Status, "status", BridgeCommandKind::StatusByte},
    BridgeCommand{8, "bridge 8", BridgeCommandKind::NoReply},
    BridgeCommand{9, "bridge 9", BridgeCommandKind::NoReply},
    BridgeCommand{10, "bridge 10", BridgeCommandKind::NoReply},
    BridgeCommand{bridgecommand::Send, "send", BridgeCommandKind::NoReply},
    BridgeCommand{bridgecommand::SendConfiguration, "send twice", BridgeCommandKind::NoReply},
    BridgeCommand{bridgecommand::Query, "query", BridgeCommandKind::Query},
    BridgeCommand{19, "bridge 19", BridgeCommandKind::NoReply},
};

constexpr BridgeCommandKind classifyBridgeCommand(int number)
{
    for (const BridgeCommand &c : BridgeCommands)
        if (c.number == number)
            return c.kind;
    return BridgeCommandKind::Invalid;
}

// How often a DALI query is asked before its code is returned.
enum class QueryRetries
{
    WhileNegative, // up to QueryAttempts attempts while the result is negative
    OnInvalid,     // "no answer" is a clean answer: only an invalid reply is asked again
    Never,         // one attempt: any reply at all, even a garbled one, is returned as it came
};

inline constexpr int NoDeviceType = -1;
// The first byte of ENABLE DEVICE TYPE, a special command whose second byte is the type.
inline constexpr int EnableDeviceTypeByte = 0xC1;

// A DALI forward frame as the link sends it: its two bytes, and what the DALI command table
// says of the command they carry. Frames are made from the table's rows (dali/frames.h), so
// the link, not the caller, picks the bridge command that fits.
struct DaliFrame
{
    int address = 0;
    int data = 0;
    bool twice = false;    // the gear take it only twice in succession: the bridge repeats it
    bool answered = false; // the gear answer it: the link reads the answer
    QueryRetries retries = QueryRetries::WhileNegative; // for an answered frame
    // The gear take the frame only right after ENABLE DEVICE TYPE names this type: the link
    // sends that enable just before the frame (and before each attempt of a query), so no
    // caller does. NoDeviceType: none.
    int deviceType = NoDeviceType;

    // Departures from the row, each by name.
    // Sent as a plain command: an answer the gear give is not read.
    constexpr DaliFrame unread() const
    {
        DaliFrame f = *this;
        f.answered = false;
        return f;
    }
    constexpr DaliFrame retried(QueryRetries rule) const
    {
        DaliFrame f = *this;
        f.retries = rule;
        return f;
    }
};

// The bridge command a DALI frame goes as: a query (18) when it is answered, else the bridge
// sends it twice (17) or once (16).
constexpr int bridgeCommandFor(const DaliFrame &frame)
{
    if (frame.answered)
        return bridgecommand::Query;
    return frame.twice ? bridgecommand::SendConfiguration : bridgecommand::Send;
}

// The marker byte that leads a query's reply.
inline constexpr int MarkerAnswer = 255; // a data byte follows: the gear's answer
inline constexpr int MarkerNoAnswer = 0; // the gear did not answer; nothing follows
inline constexpr int QueryAttempts = 5;
// The status byte of bridge command 1: the bus in order (either value) or overloaded.
inline constexpr int StatusNormal = 0;
inline constexpr int StatusNormalAlternate = 2;
inline constexpr int StatusOverload = 4;
// What a status byte means.
enum class BridgeStatus
{
    Ok,
    Overloaded, // the bus draws more current than the bridge can supply
    Unknown,    // a byte this program does not know
};
constexpr BridgeStatus bridgeStatusOf(int statusByte)
{
    switch (statusByte) {
    case StatusNormal:
    case StatusNormalAlternate:
        return BridgeStatus::Ok;
    case StatusOverload:
        return BridgeStatus::Overloaded;
    default:
        return BridgeStatus::Unknown;
    }
}

// A reply wait ends when the seconds field of the time of day has moved on by this much.
inline constexpr int ReplyWaitSeconds = 2;
// After a reply wait ran out, anything that arrives within this time of the unanswered frame
// is taken for its late reply, never for the answer to a later frame.
inline constexpr std::chrono::milliseconds LateReplyHoldOff{3000};

inline constexpr std::chrono::milliseconds PauseBeforeFrame{20};
inline constexpr std::chrono::milliseconds PauseBetweenBytes{10};

} // namespace lumenor
