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
