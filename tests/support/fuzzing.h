// Byte-level fuzzing for the corpus tests that run a reader over generated or stored files: the
// mutator (bytes changed, inserted and removed, 32-bit fields set to boundary values, the tail cut
// off), the walk over a seed's prefixes, and the writing of seeds for the fuzz targets when
// KORVO_WRITE_CORPUS names a folder. Header-only; depends on gtest and the os file service.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/os/os.h"

namespace korvo::test {

struct Mutations {
    // Headers hold the sizes and offsets, so half of the edits land in the first hotBytes bytes.
    size_t hotBytes = 128;
    std::vector<uint8_t> interesting = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0xFE, 0x10, 0x40};
    // When given, an edit may also set a little-endian 32-bit field to one of these.
    std::vector<uint32_t> boundaryWords;
};

// `seed` with one to four edits, then, one time in four, cut to a random length. The same `rng`
// state gives the same result.
inline std::vector<uint8_t> MutateBytes(const std::vector<uint8_t>& seed, std::mt19937& rng,
                                        const Mutations& m = {}) {
    std::vector<uint8_t> b = seed;
    const uint32_t kinds = m.boundaryWords.empty() ? 5 : 6;
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits && !b.empty(); ++e) {
        const size_t at = (rng() & 1) ? rng() % std::min(b.size(), m.hotBytes) : rng() % b.size();
        switch (rng() % kinds) {
            case 0:
                b[at] = uint8_t(rng());
                break;
            case 1:
                b[at] = m.interesting[rng() % m.interesting.size()];
                break;
            case 2:
                b[at] ^= uint8_t(1u << (rng() % 8));
                break;
            case 3:
                b.insert(b.begin() + long(at), uint8_t(rng()));
                break;
            case 4:
                b.erase(b.begin() + long(at));
                break;
            default:
                if (at + 4 <= b.size()) {
                    const uint32_t v = m.boundaryWords[rng() % m.boundaryWords.size()];
                    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
                }
                break;
        }
    }
    if (rng() % 4 == 0) b.resize(rng() % (b.size() + 1));
    return b;
}

// Runs `run` on the prefixes of `seed` from the empty one up, in steps of a `steps`-th of its size
// (every prefix of a shorter seed); stops at the first fatal failure.
template <typename Run>
void ForEachPrefix(const std::vector<uint8_t>& seed, size_t steps, Run&& run) {
    const size_t step = std::max<size_t>(1, seed.size() / steps);
    for (size_t n = 0; n <= seed.size(); n += step) {
        run(std::vector<uint8_t>(seed.begin(), seed.begin() + long(n)));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// With KORVO_WRITE_CORPUS set to a folder, writes the seeds there as <name><index><extension>, the
// starting corpus of the matching fuzz target.
inline void WriteSeedsWhenAsked(const std::vector<std::vector<uint8_t>>& seeds, const std::string& name,
                                const std::string& extension) {
    const char* dir = std::getenv("KORVO_WRITE_CORPUS");
    if (!dir) return;
    for (size_t i = 0; i < seeds.size(); ++i)
        os::WriteWholeFile(std::string(dir) + "/" + name + std::to_string(i) + extension, seeds[i].data(),
                           seeds[i].size());
}

}  // namespace korvo::test
