// Fuzz target of the session protocol's decoder and the discovery datagrams: whatever the bytes,
// decoding stays inside them, and a packet that decodes encodes and decodes again the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/net/protocol.h"

using namespace korvo::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (auto p = protocol::Decode(data, size)) {
        const std::vector<uint8_t> again = protocol::Encode(*p);
        auto back = protocol::Decode(again.data(), again.size());
        if (!back || back->index() != p->index() || protocol::Encode(*back) != again) std::abort();
    }
    if (auto q = protocol::DecodeQuery(data, size)) {
        if (protocol::EncodeQuery(*q).size() != protocol::PaddedQueryBytes) std::abort();
    }
    if (auto a = protocol::DecodeAnswer(data, size)) {
        const std::vector<uint8_t> again = protocol::EncodeAnswer(*a);
        if (!protocol::DecodeAnswer(again.data(), again.size())) std::abort();
        const std::vector<uint8_t> cut =
            protocol::EncodeAnswer(*a, protocol::AnswerFactor * protocol::QueryBytes);
        if (cut.size() > protocol::AnswerFactor * protocol::QueryBytes ||
            !protocol::DecodeAnswer(cut.data(), cut.size()))
            std::abort();
    }
    return 0;
}

#ifdef KORVO_NET_SEEDS
// The starting corpus for the corpus runner (tests/fuzz/corpus_main.cpp, which asks every
// harness for its seeds under this one name): one packet of every kind and both datagrams.
#include <string>
#include <utility>

std::vector<std::pair<std::string, std::vector<uint8_t>>> ContainerSeeds() {
    const Guid app{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    const uint8_t body[] = {3, 0, 0, 0, 3, 0, 0, 0, 'h', 'i', 0};
    protocol::Welcome w;
    w.member = 2;
    w.player = 2;
    w.hostMember = 1;
    w.maxPlayers = 4;
    w.sessionName = "game";
    w.members = {{1, {{0, 0, 0, 0}, 0}}, {2, {{127, 0, 0, 1}, 4000}}};
    w.players = {{1, 1, "host"}, {2, 2, "me"}};
    const std::vector<protocol::Packet> packets = {
        protocol::Join{protocol::Version, app, app, "alice"},
        w,
        protocol::Refuse{protocol::RefuseReason::Full},
        protocol::PlayerAdd{{7, 2, "bob"}},
        protocol::PlayerRemove{7},
        protocol::CreatePlayer{1, "carol"},
        protocol::CreateReply{1, 8},
        protocol::DestroyPlayer{8},
        protocol::Data{2, 0, body, sizeof body},
        protocol::MemberAdd{{3, {{10, 0, 0, 2}, 5000}}},
        protocol::MemberRemove{3},
        protocol::Rejoin{protocol::Version, app, app, 2},
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    for (size_t i = 0; i < packets.size(); ++i)
        seeds.emplace_back("packet" + std::to_string(i), protocol::Encode(packets[i]));
    protocol::Query q;
    q.app = app;
    seeds.emplace_back("query", protocol::EncodeQuery(q));
    protocol::Answer a;
    a.app = app;
    a.session = app;
    a.name = "game";
    seeds.emplace_back("answer", protocol::EncodeAnswer(a));
    return seeds;
}
#endif
