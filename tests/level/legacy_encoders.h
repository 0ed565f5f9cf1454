// Test encoders of the legacy zip methods, written from the zip application note: shrink (LZW with
// code widening and partial clearing), reduce (follower sets over the distance/length escape) and
// implode (Shannon-Fano trees, stored with inverted bits, over a 4 or 8 KB window). They make the
// fixtures the unpackers are checked against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvo::level::test {

// `clearAfter`: a partial clear after that many codes (besides the ones a full table needs).
std::vector<uint8_t> Shrink(const std::vector<uint8_t>& data, int clearAfter = -1);
std::vector<uint8_t> Reduce(const std::vector<uint8_t>& data, int factor);  // factor 1-4
// Flags as the member's: bit 1 an 8 KB window, bit 2 a literal tree.
std::vector<uint8_t> Implode(const std::vector<uint8_t>& data, uint16_t flags);

// Sample texts: words with repeats (so every method finds matches), and noise.
std::vector<uint8_t> SampleText(size_t bytes, uint32_t seed = 1);
std::vector<uint8_t> SampleNoise(size_t bytes, uint32_t seed = 1);

}  // namespace korvo::level::test
