// Edits of built IBSP levels for the level tests: an image with some lumps replaced and laid out
// anew, and records appended to a lump's bytes as stored.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "levelgen/levelgen.h"

namespace korvo::level::test {

// The IBSP image of a built level with some lumps replaced (the others copied), laid out anew.
inline std::vector<uint8_t> WithLumps(const levelgen::BuiltLevel& b,
                                      const std::map<int, std::vector<uint8_t>>& replaced) {
    std::vector<uint8_t> out(b.bytes.begin(), b.bytes.begin() + 8);
    std::vector<std::vector<uint8_t>> lumps;
    for (int i = 0; i < 17; ++i) {
        auto it = replaced.find(i);
        const levelgen::LumpEntry& e = b.lumps[size_t(i)];
        lumps.push_back(it != replaced.end() ? it->second
                                             : std::vector<uint8_t>(b.bytes.begin() + e.offset,
                                                                    b.bytes.begin() + e.offset + e.length));
    }
    auto put = [&](int32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    };
    int32_t at = 144;
    for (const auto& l : lumps) {
        put(at);
        put(int32_t(l.size()));
        at += int32_t((l.size() + 3) & ~size_t(3));
    }
    for (const auto& l : lumps) {
        out.insert(out.end(), l.begin(), l.end());
        out.resize((out.size() + 3) & ~size_t(3));
    }
    return out;
}

template <class T>
void Append(std::vector<uint8_t>* out, const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out->insert(out->end(), p, p + sizeof v);
}

}  // namespace korvo::level::test
