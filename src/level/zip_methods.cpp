// The zip member unpackers: stored, shrunk (LZW with partial clearing), reduced (follower sets
// and the distance/length escape), imploded (Shannon-Fano trees over a sliding window) as the zip
// application note describes them, and deflate through zlib's raw inflate. Every unpacker writes
// into an output of the declared size and fails instead of reading past its input or writing past
// its output; bytes before the start of the output read as 0, as from a cleared window.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "level/zip.h"

namespace korvo::level {
namespace {

// Bits of the packed stream, least significant bit first. Reading past the end sets `overrun`
// and yields zeros, so a caller checks once after each symbol.
class BitReader {
  public:
    explicit BitReader(std::span<const uint8_t> in) : data(in) {}
    uint32_t Bits(int count) {
        while (held < count) {
            uint64_t byte = 0;
            if (pos < data.size())
                byte = data[pos];
            else
                overrun = true;
            ++pos;
            buffer |= byte << held;
            held += 8;
        }
        uint32_t v = uint32_t(buffer & ((uint64_t(1) << count) - 1));
        buffer >>= count;
        held -= count;
        return v;
    }
    bool overrun = false;
    // True when no whole `count`-bit code is left.
    bool Exhausted(int count) const {
        return (data.size() - std::min(pos, data.size())) * 8 + held < size_t(count);
    }

  private:
    std::span<const uint8_t> data;
    size_t pos = 0;
    uint64_t buffer = 0;
    int held = 0;
};

// Copies `length` bytes from `distance` back (overlapping copies repeat, before the start reads
// 0). False when the copy would run past the output.
bool CopyMatch(std::span<uint8_t> out, size_t* at, size_t distance, size_t length) {
    if (length > out.size() - *at) return false;
    size_t p = *at;
    for (size_t i = 0; i < length; ++i, ++p) out[p] = p >= distance ? out[p - distance] : 0;
    *at = p;
    return true;
}

// ---- Shrink ----------------------------------------------------------------------------------

constexpr int ShrinkCodes = 8192;
constexpr int ShrinkControl = 256;
constexpr int ShrinkFirstFree = 257;

struct ShrinkTable {
    std::array<uint16_t, ShrinkCodes> prefix{};
    std::array<uint8_t, ShrinkCodes> suffix{};
    std::array<bool, ShrinkCodes> used{};
    int freeCode = ShrinkFirstFree;

    ShrinkTable() {
        for (int i = 0; i < 256; ++i) {
            used[size_t(i)] = true;
            suffix[size_t(i)] = uint8_t(i);
        }
        used[ShrinkControl] = true;
    }
    void NextFree() {
        while (freeCode < ShrinkCodes && used[size_t(freeCode)]) ++freeCode;
    }
    // Partial clearing: every code no other code extends is freed; the lowest is reused first.
    void PartialClear() {
        std::array<bool, ShrinkCodes> parent{};
        for (int c = ShrinkFirstFree; c < ShrinkCodes; ++c)
            if (used[size_t(c)] && prefix[size_t(c)] >= ShrinkFirstFree) parent[prefix[size_t(c)]] = true;
        for (int c = ShrinkFirstFree; c < ShrinkCodes; ++c)
            if (!parent[size_t(c)]) used[size_t(c)] = false;
        freeCode = ShrinkFirstFree;
        NextFree();
    }
    // The string of a code, last byte first, into `stack`; its length, or 0 for a chain that does
    // not end in a literal within the table's size (a damaged stream).
    int Expand(int code, std::array<uint8_t, ShrinkCodes + 2>& stack) const {
        int n = 0;
        while (code >= 256) {
            if (code == ShrinkControl || n >= ShrinkCodes) return 0;
            stack[size_t(n++)] = suffix[size_t(code)];
            code = prefix[size_t(code)];
        }
        stack[size_t(n++)] = uint8_t(code);
        return n;
    }
};

}  // namespace

bool UnpackStored(std::span<const uint8_t> in, std::span<uint8_t> out) {
    if (in.size() != out.size()) return false;
    if (!out.empty()) std::memcpy(out.data(), in.data(), out.size());
    return true;
}

bool UnpackShrunk(std::span<const uint8_t> in, std::span<uint8_t> out) {
    auto table = std::make_unique<ShrinkTable>();
    auto stack = std::make_unique<std::array<uint8_t, ShrinkCodes + 2>>();
    BitReader bits(in);
    int codeSize = 9;
    int previous = -1;
    size_t at = 0;
    while (at < out.size()) {
        if (bits.Exhausted(codeSize)) return false;
        int code = int(bits.Bits(codeSize));
        if (code == ShrinkControl) {
            if (bits.Exhausted(codeSize)) return false;
            int sub = int(bits.Bits(codeSize));
            if (sub == 1 && codeSize < 13)
                ++codeSize;
            else if (sub == 2)
                table->PartialClear();
            else
                return false;
            continue;
        }
        if (previous < 0) {
            if (code > 255) return false;
            out[at++] = uint8_t(code);
            previous = code;
            continue;
        }
        int length;
        uint8_t first;
        if (table->used[size_t(code)]) {
            length = table->Expand(code, *stack);
            if (length == 0) return false;
            first = (*stack)[size_t(length - 1)];
        } else if (code == table->freeCode) {
            // The code being defined by this very step: the previous string and its first byte.
            int n = table->Expand(previous, *stack);
            if (n == 0) return false;
            first = (*stack)[size_t(n - 1)];
            std::memmove(stack->data() + 1, stack->data(), size_t(n));
            (*stack)[0] = first;
            length = n + 1;
        } else {
            return false;
        }
        if (size_t(length) > out.size() - at) return false;
        for (int i = length - 1; i >= 0; --i) out[at++] = (*stack)[size_t(i)];
        if (table->freeCode < ShrinkCodes) {
            table->prefix[size_t(table->freeCode)] = uint16_t(previous);
            table->suffix[size_t(table->freeCode)] = first;
            table->used[size_t(table->freeCode)] = true;
            table->NextFree();
        }
        previous = code;
    }
    return true;
}

// ---- Reduce ----------------------------------------------------------------------------------

namespace {
// Bits that index a follower set of n bytes.
int FollowerIndexBits(int n) {
    if (n > 16) return 5;
    if (n > 8) return 4;
    if (n > 4) return 3;
    if (n > 2) return 2;
    return n > 0 ? 1 : 0;
}
}  // namespace

bool UnpackReduced(std::span<const uint8_t> in, int factor, std::span<uint8_t> out) {
    if (factor < 1 || factor > 4) return false;
    BitReader bits(in);
    uint8_t sets[256][32];
    int setSize[256];
    for (int j = 255; j >= 0; --j) {
        setSize[j] = int(bits.Bits(6));
        if (setSize[j] > 32) return false;
        for (int k = 0; k < setSize[j]; ++k) sets[j][k] = uint8_t(bits.Bits(8));
    }
    if (bits.overrun) return false;
    const uint32_t lengthMask = 0xFFu >> factor;
    int state = 0;
    uint32_t lengthCode = 0, length = 0;
    uint8_t last = 0;
    size_t at = 0;
    while (at < out.size()) {
        uint8_t c;
        if (setSize[last] == 0) {
            c = uint8_t(bits.Bits(8));
        } else if (bits.Bits(1)) {
            c = uint8_t(bits.Bits(8));
        } else {
            uint32_t index = bits.Bits(FollowerIndexBits(setSize[last]));
            if (index >= uint32_t(setSize[last])) return false;
            c = sets[last][index];
        }
        if (bits.overrun) return false;
        last = c;
        switch (state) {
            case 0:
                if (c != 144)
                    out[at++] = c;
                else
                    state = 1;
                break;
            case 1:
                if (c == 0) {
                    out[at++] = 144;
                    state = 0;
                } else {
                    lengthCode = c;
                    length = c & lengthMask;
                    state = length == lengthMask ? 2 : 3;
                }
                break;
            case 2:
                length += c;
                state = 3;
                break;
            default: {
                size_t distance = ((lengthCode >> (8 - factor)) << 8) + c + 1;
                if (!CopyMatch(out, &at, distance, length + 3)) return false;
                state = 0;
                break;
            }
        }
    }
    return true;
}

// ---- Implode ---------------------------------------------------------------------------------

namespace {

// A prefix code given by the length of each symbol's code (1 to 16 bits), codes assigned in the
// canonical order (shorter codes first, then by symbol). Imploded streams store each code with
// its bits inverted, most significant bit first.
class PrefixCode {
  public:
    bool Build(const uint8_t* lengths, int symbols) {
        std::fill(std::begin(count), std::end(count), 0);
        for (int s = 0; s < symbols; ++s) ++count[lengths[s]];
        count[0] = 0;
        int left = 1;
        for (int len = 1; len <= 16; ++len) {
            left = (left << 1) - count[len];
            if (left < 0) return false;  // more codes than the lengths allow
        }
        int offsets[17] = {};
        for (int len = 1; len < 16; ++len) offsets[len + 1] = offsets[len] + count[len];
        for (int s = 0; s < symbols; ++s)
            if (lengths[s]) order[offsets[lengths[s]]++] = uint16_t(s);
        return true;
    }
    // The next symbol, or -1 for bits no code starts with (an incomplete code, or the end).
    int Decode(BitReader& bits, bool inverted) const {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= 16; ++len) {
            code |= int(bits.Bits(1) ^ (inverted ? 1u : 0u));
            if (bits.overrun) return -1;
            if (code - first < count[len]) return order[index + code - first];
            index += count[len];
            first = (first + count[len]) << 1;
            code <<= 1;
        }
        return -1;
    }

  private:
    int count[17] = {};
    uint16_t order[256] = {};
};

// A tree as imploded streams describe it: a byte count - 1, then bytes of (count - 1) << 4 |
// (bit length - 1) covering the symbols in order.
bool ReadImplodeTree(BitReader& bits, int symbols, PrefixCode* code) {
    uint8_t lengths[256] = {};
    int bytes = int(bits.Bits(8)) + 1;
    int s = 0;
    for (int i = 0; i < bytes; ++i) {
        uint32_t b = bits.Bits(8);
        int n = int(b >> 4) + 1;
        int len = int(b & 15) + 1;
        if (bits.overrun || s + n > symbols) return false;
        for (int k = 0; k < n; ++k) lengths[s++] = uint8_t(len);
    }
    return s == symbols && code->Build(lengths, symbols);
}

}  // namespace

bool UnpackImploded(std::span<const uint8_t> in, uint16_t flags, std::span<uint8_t> out) {
    BitReader bits(in);
    const bool literalTree = (flags & FlagImplodeLiterals) != 0;
    const int lowDistanceBits = (flags & FlagImplode8K) ? 7 : 6;
    const int minMatch = literalTree ? 3 : 2;
    auto trees = std::make_unique<PrefixCode[]>(3);
    PrefixCode& literals = trees[0];
    PrefixCode& lengths = trees[1];
    PrefixCode& distances = trees[2];
    if (literalTree && !ReadImplodeTree(bits, 256, &literals)) return false;
    if (!ReadImplodeTree(bits, 64, &lengths) || !ReadImplodeTree(bits, 64, &distances)) return false;
    size_t at = 0;
    while (at < out.size()) {
        if (bits.Bits(1)) {
            int c = literalTree ? literals.Decode(bits, true) : int(bits.Bits(8));
            if (c < 0 || bits.overrun) return false;
            out[at++] = uint8_t(c);
            continue;
        }
        uint32_t low = bits.Bits(lowDistanceBits);
        int high = distances.Decode(bits, true);
        int len = lengths.Decode(bits, true);
        if (high < 0 || len < 0) return false;
        size_t length = size_t(len);
        if (len == 63) length += bits.Bits(8);
        if (bits.overrun) return false;
        size_t distance = ((size_t(high) << lowDistanceBits) | low) + 1;
        if (!CopyMatch(out, &at, distance, length + size_t(minMatch))) return false;
    }
    return true;
}

// ---- Deflate ---------------------------------------------------------------------------------

bool UnpackDeflated(std::span<const uint8_t> in, std::span<uint8_t> out) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in.data());
    size_t inLeft = in.size();
    size_t outLeft = out.size();
    Bytef* dst = out.data();
    int r = Z_OK;
    // zlib counts in 32 bits: feed and drain in pieces.
    while (r == Z_OK) {
        uInt inChunk = uInt(std::min<size_t>(inLeft, 1u << 30));
        uInt outChunk = uInt(std::min<size_t>(outLeft, 1u << 30));
        z.avail_in = inChunk;
        z.next_out = dst;
        z.avail_out = outChunk;
        r = inflate(&z, Z_NO_FLUSH);
        inLeft -= inChunk - z.avail_in;
        size_t produced = outChunk - z.avail_out;
        dst += produced;
        outLeft -= produced;
        if (r == Z_OK && outLeft == 0) {
            // Full: the stream must end here; one more byte would overrun the declared size.
            Bytef spare;
            z.next_out = &spare;
            z.avail_out = 1;
            z.avail_in = uInt(std::min<size_t>(inLeft, 1u << 30));
            r = inflate(&z, Z_NO_FLUSH);
            if (z.avail_out == 0) r = Z_DATA_ERROR;
            break;
        }
        if (r == Z_OK && inChunk == z.avail_in && produced == 0) r = Z_BUF_ERROR;  // no progress
    }
    inflateEnd(&z);
    return r == Z_STREAM_END && outLeft == 0;
}

uint32_t ZipCrc32(std::span<const uint8_t> data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const uint8_t* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        uInt n = uInt(std::min<size_t>(left, 1u << 30));
        crc = crc32(crc, p, n);
        p += n;
        left -= n;
    }
    return uint32_t(crc);
}

namespace {

// The most bytes a method can unpack from one packed byte: stored 1; shrunk a code of at least 9
// bits for a string of at most 8192 bytes; reduced a match of at most 385 bytes from four symbols
// of at least two bits each; imploded a match of at most 321 bytes from 17 bits; deflate two
// one-bit codes for a 258-byte match, four to a byte. Zero for a method that is not unpacked.
uint64_t MaxExpansion(uint16_t method) {
    switch (method) {
        case MethodStored:
            return 1;
        case MethodShrunk:
            return 8192;
        case 2:
        case 3:
        case 4:
        case 5:
            return 512;
        case MethodImploded:
            return 256;
        case MethodDeflated:
            return 1032;
        default:
            return 0;
    }
}

}  // namespace

bool UnpackMemberData(uint16_t method, uint16_t flags, std::span<const uint8_t> packed, uint32_t size,
                      uint32_t crc, MemberBytes* out) {
    out->clear();
    if (flags & FlagEncrypted) return false;
    if (size > MaxMemberBytes || packed.size() > MaxMemberBytes) return false;
    // A declared size the packed bytes cannot unpack to is refused before its memory is taken.
    if (size > packed.size() * MaxExpansion(method)) return false;
    // Every byte but the final 0 is written by the unpacker (a method that ends early fails).
    MemberBytes buffer(size_t(size) + 1);
    buffer[size] = 0;
    std::span<uint8_t> dst(buffer.data(), size);
    bool ok;
    switch (method) {
        case MethodStored:
            ok = UnpackStored(packed, dst);
            break;
        case MethodShrunk:
            ok = UnpackShrunk(packed, dst);
            break;
        case 2:
        case 3:
        case 4:
        case 5:
            ok = UnpackReduced(packed, method - 1, dst);
            break;
        case MethodImploded:
            ok = UnpackImploded(packed, flags, dst);
            break;
        case MethodDeflated:
            ok = UnpackDeflated(packed, dst);
            break;
        default:
            ok = false;
            break;
    }
    if (!ok || ZipCrc32(dst) != crc) return false;
    *out = std::move(buffer);
    return true;
}

}  // namespace korvo::level
