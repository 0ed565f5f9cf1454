// Writers and the checked decoder of the session protocol's packets and discovery datagrams.
// Everything is little-endian; a decoder never reads past the bytes it was given and refuses
// packets with bytes left over.
#include "platform/net/protocol.h"

#include <cstring>
#include <type_traits>

namespace korvo::net::protocol {
namespace {

// Turns the session protocol's packets and discovery datagrams into bytes and back. Encode writes
// a kind byte and then the body through a Put overload; Decode checks that byte and passes the
// rest to DecodeBody, which reads the fields in the order Put wrote them, so the two must change
// together. Reader remembers its first failure and yields zeros or empty values afterwards, so a
// decoder can read straight through and judge the result once at the end. Queries and answers
// carry a four-byte magic in place of the kind byte.
constexpr uint8_t QueryMagic[4] = {'K', 'V', 'N', 'Q'};
constexpr uint8_t AnswerMagic[4] = {'K', 'V', 'N', 'A'};

class Writer {
  public:
    void U8(uint8_t v) { out.push_back(v); }
    void U16(uint16_t v) {
        // Shifting fixes the byte order whatever the CPU: 24780 is 0x60CC and goes out as CC 60.
        for (int i = 0; i < 2; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void Bytes(const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }
    void Id(const Guid& g) { Bytes(g.bytes, sizeof g.bytes); }
    void Addr(const Address& a) {
        Bytes(a.ip, 4);
        U16(a.port);
    }
    // A name with a 16-bit length; longer names are cut.
    void Name(const std::string& s) {
        // The limit is the one Reader::Name enforces, so a name written here is not refused for
        // its length there.
        const size_t n = s.size() < MaxNameBytes ? s.size() : MaxNameBytes;
        U16(uint16_t(n));
        Bytes(reinterpret_cast<const uint8_t*>(s.data()), n);
    }
    std::vector<uint8_t> out;
};

// Walks bytes it does not own, which must outlive it and any pointer Take returns. Once ok_ is
// false nothing sets it back, so a zero from a getter counts as data only while ok() holds.
class Reader {
  public:
    Reader(const uint8_t* p, size_t n) : p_(p), left_(n) {}
    bool ok() const { return ok_; }
    size_t left() const { return left_; }
    bool done() const { return ok_ && left_ == 0; }
    const uint8_t* Take(size_t n) {
        // Compares lengths before moving the pointer, so no address past the end is formed.
        // Take(0) succeeds even at the end and returns a pointer that must not be read.
        if (!ok_ || n > left_) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* at = p_;
        p_ += n;
        left_ -= n;
        return at;
    }
    uint8_t U8() {
        const uint8_t* b = Take(1);
        return b ? b[0] : 0;
    }
    uint16_t U16() {
        const uint8_t* b = Take(2);
        return b ? uint16_t(b[0] | (b[1] << 8)) : 0;
    }
    uint32_t U32() {
        const uint8_t* b = Take(4);
        // Each byte is widened before its shift; a plain b[3] << 24 would be done in int and could
        // reach the sign bit.
        return b ? uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24)
                 : 0;
    }
    int32_t I32() { return int32_t(U32()); }
    Guid Id() {
        Guid g;
        if (const uint8_t* b = Take(16)) std::memcpy(g.bytes, b, 16);
        return g;
    }
    Address Addr() {
        Address a;
        if (const uint8_t* b = Take(4)) std::memcpy(a.ip, b, 4);
        a.port = U16();
        return a;
    }
    // A name is at most MaxNameBytes long; it ends at its first NUL.
    std::string Name() {
        const uint16_t n = U16();
        // An overlong name fails the whole packet and is not cut. If the length itself could not
        // be read, n is 0 and the Take below returns null because ok_ is already false.
        if (n > MaxNameBytes) {
            ok_ = false;
            return {};
        }
        const uint8_t* b = Take(n);
        if (!b) return {};
        // All n bytes are consumed whatever the NUL cuts off: length 5 holding "ab", NUL, "cd"
        // yields "ab", and reading goes on after the "d".
        size_t used = 0;
        while (used < n && b[used] != 0) ++used;
        return std::string(reinterpret_cast<const char*>(b), used);
    }
    // A count of entries each at least `entryBytes` long: refused when the rest cannot hold them.
    size_t Count(size_t limit, size_t entryBytes) {
        const uint16_t n = U16();
        // This bounds what callers reserve by the bytes really received: 10 entries of 10 bytes
        // need 100 left, and with 99 the count is refused. A 16-bit n keeps the product small.
        if (!ok_ || n > limit || size_t(n) * entryBytes > left_) {
            ok_ = false;
            return 0;
        }
        return n;
    }

  private:
    const uint8_t* p_;
    size_t left_;
    bool ok_ = true;
};

// A 4-byte id, then an address of 4 octets and a 2-byte port. It must follow what Put writes for a
// member, or Count would misjudge lists.
constexpr size_t MemberBytes = 4 + 6;
// Id, member and the length field of an empty name: the least a player can take.
constexpr size_t PlayerMinBytes = 4 + 4 + 2;

void Put(Writer& w, const Join& p) {
    w.U16(p.version);
    w.Id(p.app);
    w.Id(p.session);
    w.Name(p.name);
}
void Put(Writer& w, const Welcome& p) {
    w.U16(p.version);
    w.U32(p.member);
    w.U32(p.player);
    w.U32(p.flags);
    w.I32(p.maxPlayers);
    w.U32(p.hostMember);
    w.U32(p.nextPlayer);
    w.U32(p.nextMember);
    w.Name(p.sessionName);
    // Both lists must stay within MaxListEntries (256), because the receiver's Count refuses a
    // longer one and the whole welcome with it.
    w.U16(uint16_t(p.members.size()));
    for (const Member& m : p.members) {
        w.U32(m.id);
        w.Addr(m.address);
    }
    w.U16(uint16_t(p.players.size()));
    for (const Player& pl : p.players) {
        w.U32(pl.id);
        w.U32(pl.member);
        w.Name(pl.name);
    }
}
void Put(Writer& w, const Refuse& p) { w.U8(uint8_t(p.reason)); }
void Put(Writer& w, const PlayerAdd& p) {
    w.U32(p.player.id);
    w.U32(p.player.member);
    w.Name(p.player.name);
}
void Put(Writer& w, const PlayerRemove& p) { w.U32(p.id); }
void Put(Writer& w, const CreatePlayer& p) {
    w.U32(p.request);
    w.Name(p.name);
}
void Put(Writer& w, const CreateReply& p) {
    w.U32(p.request);
    w.U32(p.id);
}
void Put(Writer& w, const DestroyPlayer& p) { w.U32(p.id); }
void Put(Writer& w, const Data& p) {
    w.U32(p.from);
    w.U32(p.to);
    // No length is written: the body runs to the end of the packet, so nothing can follow it. An
    // empty body may have a null pointer, hence the test.
    if (p.size) w.Bytes(p.body, p.size);
}
void Put(Writer& w, const MemberAdd& p) {
    w.U32(p.member.id);
    w.Addr(p.member.address);
}
void Put(Writer& w, const MemberRemove& p) { w.U32(p.id); }
void Put(Writer& w, const Rejoin& p) {
    w.U16(p.version);
    w.Id(p.app);
    w.Id(p.session);
    w.U32(p.member);
}

template <class T>
constexpr Kind KindOf() {
    if constexpr (std::is_same_v<T, Join>) return Kind::Join;
    if constexpr (std::is_same_v<T, Welcome>) return Kind::Welcome;
    if constexpr (std::is_same_v<T, Refuse>) return Kind::Refuse;
    if constexpr (std::is_same_v<T, PlayerAdd>) return Kind::PlayerAdd;
    if constexpr (std::is_same_v<T, PlayerRemove>) return Kind::PlayerRemove;
    if constexpr (std::is_same_v<T, CreatePlayer>) return Kind::CreatePlayer;
    if constexpr (std::is_same_v<T, CreateReply>) return Kind::CreateReply;
    if constexpr (std::is_same_v<T, DestroyPlayer>) return Kind::DestroyPlayer;
    if constexpr (std::is_same_v<T, Data>) return Kind::Data;
    if constexpr (std::is_same_v<T, MemberAdd>) return Kind::MemberAdd;
    if constexpr (std::is_same_v<T, MemberRemove>) return Kind::MemberRemove;
    // Rejoin is what remains after the tests above, so a new packet type needs its own line or it
    // would go out under Rejoin's kind.
    return Kind::Rejoin;
}

// A case returns its packet only when the fields used up the bytes exactly; too few or too many
// break out to the empty result. Data differs, as its body takes whatever is left.
std::optional<Packet> DecodeBody(Kind kind, Reader& r) {
    switch (kind) {
        case Kind::Join: {
            Join p;
            p.version = r.U16();
            p.app = r.Id();
            p.session = r.Id();
            p.name = r.Name();
            if (r.done()) return p;
            break;
        }
        case Kind::Welcome: {
            Welcome p;
            p.version = r.U16();
            p.member = r.U32();
            p.player = r.U32();
            p.flags = r.U32();
            p.maxPlayers = r.I32();
            p.hostMember = r.U32();
            p.nextPlayer = r.U32();
            p.nextMember = r.U32();
            p.sessionName = r.Name();
            const size_t members = r.Count(MaxListEntries, MemberBytes);
            p.members.reserve(members);
            for (size_t i = 0; i < members && r.ok(); ++i) {
                Member m;
                m.id = r.U32();
                m.address = r.Addr();
                p.members.push_back(m);
            }
            // Names vary in length, so this count is only checked against the smallest possible
            // players. A name running past the end clears ok(), which stops the loop, and done()
            // then refuses the packet.
            const size_t players = r.Count(MaxListEntries, PlayerMinBytes);
            p.players.reserve(players);
            for (size_t i = 0; i < players && r.ok(); ++i) {
                Player pl;
                pl.id = r.U32();
                pl.member = r.U32();
                pl.name = r.Name();
                p.players.push_back(std::move(pl));
            }
            if (r.done()) return p;
            break;
        }
        case Kind::Refuse: {
            Refuse p;
            // The byte is not compared with the listed reasons, so whoever reads the packet must
            // cope with other values.
            p.reason = RefuseReason(r.U8());
            if (r.done()) return p;
            break;
        }
        case Kind::PlayerAdd: {
            PlayerAdd p;
            p.player.id = r.U32();
            p.player.member = r.U32();
            p.player.name = r.Name();
            if (r.done()) return p;
            break;
        }
        case Kind::PlayerRemove: {
            PlayerRemove p;
            p.id = r.U32();
            if (r.done()) return p;
            break;
        }
        case Kind::CreatePlayer: {
            CreatePlayer p;
            p.request = r.U32();
            p.name = r.Name();
            if (r.done()) return p;
            break;
        }
        case Kind::CreateReply: {
            CreateReply p;
            p.request = r.U32();
            p.id = r.U32();
            if (r.done()) return p;
            break;
        }
        case Kind::DestroyPlayer: {
            DestroyPlayer p;
            p.id = r.U32();
            if (r.done()) return p;
            break;
        }
        case Kind::Data: {
            Data p;
            p.from = r.U32();
            p.to = r.U32();
            // Checked before left() is used, since a failed read does not consume the bytes that
            // remain and they would pass for a body.
            if (!r.ok()) break;
            p.size = r.left();
            p.body = r.Take(p.size);
            // A body of exactly MaxMessageBytes still passes. Nothing is copied, so the packet is
            // usable only while the caller's buffer lives.
            if (p.size > MaxMessageBytes) break;
            return p;
        }
        case Kind::MemberAdd: {
            MemberAdd p;
            p.member.id = r.U32();
            p.member.address = r.Addr();
            if (r.done()) return p;
            break;
        }
        case Kind::MemberRemove: {
            MemberRemove p;
            p.id = r.U32();
            if (r.done()) return p;
            break;
        }
        case Kind::Rejoin: {
            Rejoin p;
            p.version = r.U16();
            p.app = r.Id();
            p.session = r.Id();
            p.member = r.U32();
            if (r.done()) return p;
            break;
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<uint8_t> Encode(const Packet& packet) {
    Writer w;
    std::visit(
        [&](const auto& p) {
            // The kind byte and the Put overload are both picked from the same static type, so
            // they cannot disagree.
            w.U8(uint8_t(KindOf<std::decay_t<decltype(p)>>()));
            Put(w, p);
        },
        packet);
    // `out` is a member of a local, which return does not move by itself; without std::move the
    // whole buffer would be copied.
    return std::move(w.out);
}

// Writes the same nine bytes Encode puts before a Data body, so `out` must have room for
// DataHeaderBytes. From 1 to 2 gives 09, 01 00 00 00, 02 00 00 00.
void EncodeDataHeader(uint8_t* out, uint32_t from, uint32_t to) {
    out[0] = uint8_t(Kind::Data);
    for (int i = 0; i < 4; ++i) {
        out[1 + i] = uint8_t(from >> (8 * i));
        out[5 + i] = uint8_t(to >> (8 * i));
    }
}

std::optional<Packet> Decode(const uint8_t* bytes, size_t size) {
    if (!bytes || size < 1) return std::nullopt;
    const uint8_t kind = bytes[0];
    // The kinds run from 1 to 12 without gaps, so two comparisons suffice; a kind added after
    // Rejoin needs the upper bound moved.
    if (kind < uint8_t(Kind::Join) || kind > uint8_t(Kind::Rejoin)) return std::nullopt;
    Reader r(bytes + 1, size - 1);
    return DecodeBody(Kind(kind), r);
}

std::vector<uint8_t> EncodeQuery(const Query& query) {
    Writer w;
    w.Bytes(QueryMagic, 4);
    w.U16(query.version);
    w.Id(query.app);
    // The fields take 4 + 2 + 16 = 22 bytes and this adds 106 zeros. At three times the query, 128
    // bytes allow an answer of 384, enough for the longest one of 309.
    w.out.resize(PaddedQueryBytes, 0);
    return std::move(w.out);
}

std::vector<uint8_t> EncodeAnswer(const Answer& answer, size_t most) {
    Answer a = answer;
    // With `most` 66 the name gets 12 bytes; at 54 or below it is dropped. The comparison keeps
    // the unsigned subtraction from wrapping to a huge room.
    const size_t room = most > AnswerFixedBytes ? most - AnswerFixedBytes : 0;
    if (a.name.size() > room) a.name.resize(room);
    Writer w;
    w.Bytes(AnswerMagic, 4);
    w.U16(a.version);
    w.Id(a.app);
    w.Id(a.session);
    w.U16(a.port);
    w.I32(a.currentPlayers);
    w.I32(a.maxPlayers);
    w.U32(a.flags);
    w.Name(a.name);
    return std::move(w.out);
}

std::optional<Query> DecodeQuery(const uint8_t* bytes, size_t size) {
    // The size is tested first, so memcmp has its four bytes to read.
    if (!bytes || size < QueryBytes || size > MaxQueryBytes || std::memcmp(bytes, QueryMagic, 4) != 0)
        return std::nullopt;
    for (size_t i = QueryBytes; i < size; ++i)
        if (bytes[i] != 0) return std::nullopt;
    // The reader sees the 18 bytes of fields without the padding, so done() can hold for a padded
    // query as well. The version is left for the caller to compare.
    Reader r(bytes + 4, QueryBytes - 4);
    Query q;
    q.version = r.U16();
    q.app = r.Id();
    if (!r.done()) return std::nullopt;
    return q;
}

std::optional<Answer> DecodeAnswer(const uint8_t* bytes, size_t size) {
    if (!bytes || size < 4 || std::memcmp(bytes, AnswerMagic, 4) != 0) return std::nullopt;
    Reader r(bytes + 4, size - 4);
    Answer a;
    a.version = r.U16();
    a.app = r.Id();
    a.session = r.Id();
    a.port = r.U16();
    a.currentPlayers = r.I32();
    a.maxPlayers = r.I32();
    a.flags = r.U32();
    a.name = r.Name();
    // Answers have no padding, so the name must end the datagram exactly. An answer of another
    // version that fits this layout still decodes; FindSessions drops it afterwards.
    if (!r.done()) return std::nullopt;
    return a;
}

}  // namespace korvo::net::protocol
