// The session protocol's packets (PROTOCOL.md): little-endian writers and a decoder that checks
// every count and length against the bytes received. Pure functions, no sockets: the session
// code and the fuzz target share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/net/net.h"

namespace korvo::net::protocol {

constexpr uint16_t Version = 1;
// Lists in a welcome: at most one member per player and one more for strangers' slack.
constexpr size_t MaxListEntries = 256;

enum class Kind : uint8_t {
    Join = 1,
    Welcome = 2,
    Refuse = 3,
    PlayerAdd = 4,
    PlayerRemove = 5,
    CreatePlayer = 6,
    CreateReply = 7,
    DestroyPlayer = 8,
    Data = 9,
    MemberAdd = 10,
    MemberRemove = 11,
    Rejoin = 12,
};

enum class RefuseReason : uint8_t { Version = 1, WrongSession = 2, Full = 3, NotExpected = 4 };

struct Join {
    uint16_t version = Version;
    Guid app, session;
    std::string name;
};
struct Member {
    uint32_t id = 0;
    Address address;
};
struct Player {
    uint32_t id = 0;
    uint32_t member = 0;
    std::string name;
};
struct Welcome {
    uint16_t version = Version;
    uint32_t member = 0;  // the joiner's member id
    uint32_t player = 0;  // the joiner's new player (0 on a rejoin)
    uint32_t flags = 0;
    int32_t maxPlayers = 0;
    uint32_t hostMember = 0;
    uint32_t nextPlayer = 0, nextMember = 0;
    std::string sessionName;
    std::vector<Member> members;
    std::vector<Player> players;
};
struct Refuse {
    RefuseReason reason = RefuseReason::Full;
};
struct PlayerAdd {
    Player player;
};
struct PlayerRemove {
    uint32_t id = 0;
};
struct CreatePlayer {
    uint32_t request = 0;
    std::string name;
};
struct CreateReply {
    uint32_t request = 0;
    uint32_t id = 0;  // 0: refused
};
struct DestroyPlayer {
    uint32_t id = 0;
};
struct Data {
    uint32_t from = 0, to = 0;
    const uint8_t* body = nullptr;  // points into the decoded bytes
    size_t size = 0;
};
struct MemberAdd {
    Member member;
};
struct MemberRemove {
    uint32_t id = 0;
};
struct Rejoin {
    uint16_t version = Version;
    Guid app, session;
    uint32_t member = 0;
};

using Packet = std::variant<Join, Welcome, Refuse, PlayerAdd, PlayerRemove, CreatePlayer, CreateReply,
                            DestroyPlayer, Data, MemberAdd, MemberRemove, Rejoin>;

// Bytes of a packet; Data is written with DataHeaderBytes ahead of its body.
std::vector<uint8_t> Encode(const Packet& packet);
constexpr size_t DataHeaderBytes = 9;
void EncodeDataHeader(uint8_t* out, uint32_t from, uint32_t to);

// The packet the bytes hold, or nothing when anything in them is out of place: an unknown kind,
// a count or length past the end, trailing bytes, a name longer than MaxNameBytes.
// Received names are cut at their first NUL.
std::optional<Packet> Decode(const uint8_t* bytes, size_t size);

// ---- Discovery datagrams (raw UDP on the session port) ------------------------------------
struct Query {
    uint16_t version = Version;
    Guid app;
};
struct Answer {
    uint16_t version = Version;
    Guid app, session;
    uint16_t port = 0;
    int32_t currentPlayers = 0, maxPlayers = 0;
    uint32_t flags = 0;
    std::string name;
};
// A query is its 22 bytes of fields followed by zeros, 22 to MaxQueryBytes bytes in all; this
// program sends PaddedQueryBytes. An answer is never more than AnswerFactor times its query: the
// session name is cut to fit (a padded query gets the whole name, a bare 22-byte one 12 bytes).
constexpr size_t QueryBytes = 22;
constexpr size_t PaddedQueryBytes = 128;
constexpr size_t MaxQueryBytes = 512;
constexpr size_t AnswerFactor = 3;
constexpr size_t AnswerFixedBytes = 54;  // everything but the name's bytes
std::vector<uint8_t> EncodeQuery(const Query& query);
// The answer, its name cut so that it is at most `most` bytes long.
std::vector<uint8_t> EncodeAnswer(const Answer& answer, size_t most = AnswerFixedBytes + MaxNameBytes);
std::optional<Query> DecodeQuery(const uint8_t* bytes, size_t size);
std::optional<Answer> DecodeAnswer(const uint8_t* bytes, size_t size);

}  // namespace korvo::net::protocol
