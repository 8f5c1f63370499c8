#pragma once
// Who a forward frame is for, and the address byte that says so. The byte is written and read
// here and nowhere else:
//
//   short address A (0-63)   0AAAAAAS
//   group g (0-15)           100ggggS
//   broadcast                1111111S
//
// The selector bit S is 1 when the second byte is a command, 0 when it is a direct arc power
// level. First bytes 0xA0-0xFD are no address: they name a special command (TERMINATE, DTR,
// INITIALISE, ...), whose second byte is data. A short address also travels as data in the
// same form with S = 1 (PROGRAM SHORT ADDRESS, the DTR before STORE DTR AS SHORT ADDRESS, the
// answer to QUERY SHORT ADDRESS).

#include <optional>

namespace lumenor::dali {

struct ShortAddress
{
    int number; // 0-63
};

struct GroupAddress
{
    int number; // DALI group 0-15; the operator's group 1 is DALI group 0
};

struct Broadcast
{
};

class Address
{
public:
    enum class Kind
    {
        Short,
        Group,
        Broadcast,
    };

    // A number outside the range keeps its low bits, as the byte has room for no more.
    constexpr Address(ShortAddress a) : m_kind(Kind::Short), m_number(a.number & ShortMask) {}
    constexpr Address(GroupAddress g) : m_kind(Kind::Group), m_number(g.number & GroupMask) {}
    constexpr Address(Broadcast) : m_kind(Kind::Broadcast) {}

    constexpr Kind kind() const { return m_kind; }
    // The short address or the DALI group; 0 for broadcast.
    constexpr int number() const { return m_number; }

    // The first byte of a frame whose second byte is a command (S = 1) or a level (S = 0).
    constexpr int commandByte() const { return arcPowerByte() | SelectorCommand; }
    constexpr int arcPowerByte() const
    {
        switch (m_kind) {
        case Kind::Short:
            return m_number << 1;
        case Kind::Group:
            return GroupBits | (m_number << 1);
        case Kind::Broadcast:
            break;
        }
        return BroadcastBits;
    }

    friend constexpr bool operator==(const Address &, const Address &) = default;

    // An address byte read back: for whom, and whether a command follows (else a level).
    struct Decoded;
    // nullopt for a special command's first byte (0xA0-0xFD) and for anything above 255.
    static constexpr std::optional<Decoded> decode(int byte);

private:
    static constexpr int SelectorCommand = 0x01;
    static constexpr int ShortMask = 0x3F;
    static constexpr int GroupMask = 0x0F;
    static constexpr int GroupBits = 0x80;     // 100ggggS
    static constexpr int SpecialBits = 0xA0;   // 0xA0-0xFD: special commands
    static constexpr int BroadcastBits = 0xFE; // 1111111S

    Kind m_kind;
    int m_number = 0;
};

struct Address::Decoded
{
    Address address;
    bool command; // S = 1: the second byte is a command
};

constexpr std::optional<Address::Decoded> Address::decode(int byte)
{
    if (byte < 0 || byte > 0xFF)
        return std::nullopt;
    const bool command = (byte & SelectorCommand) != 0;
    if (byte < GroupBits)
        return Decoded{ShortAddress{byte >> 1}, command};
    if (byte < SpecialBits)
        return Decoded{GroupAddress{(byte >> 1) & GroupMask}, command};
    if (byte >= BroadcastBits)
        return Decoded{Broadcast{}, command};
    return std::nullopt;
}

// A short address as a data byte: 0AAAAAA1.
constexpr int shortAddressData(ShortAddress a)
{
    return Address(a).commandByte();
}

// The short address a data byte carries as 0AAAAAA1; nullopt for any other byte (255 is "no
// short address").
constexpr std::optional<int> shortAddressInData(int byte)
{
    const std::optional<Address::Decoded> d = Address::decode(byte);
    if (d && d->command && d->address.kind() == Address::Kind::Short)
        return d->address.number();
    return std::nullopt;
}

} // namespace lumenor::dali
