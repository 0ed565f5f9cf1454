// Test encoders of the legacy zip methods (see legacy_encoders.h).
#include "legacy_encoders.h"

#include <algorithm>
#include <array>
#include <map>
#include <queue>
#include <string>
#include <unordered_map>

namespace korvo::level::test {
namespace {

// Packs values into bytes from the lowest bit up. Between calls fewer than 8 bits wait in the
// buffer, so even a 32-bit value fits beside them in 64 bits.
struct BitWriter {
    std::vector<uint8_t> out;
    uint64_t buffer = 0;
    int held = 0;
    void Put(uint32_t value, int bits) {
        // The mask drops bits above the given width, so a value too large for it cannot spill into
        // the next field. Put(1, 1) followed by Put(2, 2) leaves 5 in the buffer: the first value
        // in bit 0, the second in bits 1 and 2.
        buffer |= uint64_t(value & ((uint64_t(1) << bits) - 1)) << held;
        held += bits;
        while (held >= 8) {
            out.push_back(uint8_t(buffer));
            buffer >>= 8;
            held -= 8;
        }
    }
    // A prefix code, most significant bit first, each bit inverted (as imploded streams keep them).
    void PutInverted(uint32_t code, int length) {
        // Code 10 of length 2 goes out as 0 and then 1. Sending one bit at a time puts the top bit
        // first, although Put fills bytes from the bottom.
        for (int i = length - 1; i >= 0; --i) Put(((code >> i) & 1) ^ 1, 1);
    }
    std::vector<uint8_t> Finish() {
        // The last partial byte is filled up with zero bits, so this has to come after the last
        // Put.
        if (held > 0) out.push_back(uint8_t(buffer));
        held = 0;
        buffer = 0;
        return out;
    }
};

// For a match, distance counts back from the current position and is at least 1; the encoders
// store it less one.
struct Token {
    int literal = -1;  // else a match
    size_t length = 0, distance = 0;
};

// Greedy longest matches of minLength..maxLength within `window` bytes back.
std::vector<Token> Tokens(const std::vector<uint8_t>& d, size_t minLength, size_t maxLength, size_t window,
                          bool (*allowed)(size_t length, size_t distance) = nullptr) {
    std::vector<Token> t;
    size_t i = 0;
    while (i < d.size()) {
        size_t bestLen = 0, bestDist = 0;
        size_t from = i > window ? i - window : 0;
        // Candidates run from the farthest to the nearest, and only a strictly longer match
        // replaces the best, so the farthest of equal matches wins. A match may run past i into
        // the bytes it produces itself: in "aaaa" the match at i = 1 has distance 1 and length 3.
        for (size_t j = from; j < i; ++j) {
            size_t n = 0;
            while (n < maxLength && i + n < d.size() && d[j + n] == d[i + n]) ++n;
            // The filter sees only the full length found at j; if it refuses that pair, a shorter
            // match from the same place is not tried.
            if (n >= minLength && n > bestLen && (!allowed || allowed(n, i - j))) {
                bestLen = n;
                bestDist = i - j;
            }
        }
        // Without an accepted match bestLen is still 0, so minLength has to be above 0 or the loop
        // would stop advancing.
        if (bestLen >= minLength) {
            t.push_back({-1, bestLen, bestDist});
            i += bestLen;
        } else {
            t.push_back({d[i], 0, 0});
            ++i;
        }
    }
    return t;
}

// Code lengths (1..16) for every symbol, from frequencies (each counted at least once).
std::vector<int> CodeLengths(std::vector<uint64_t> freq) {
    const size_t n = freq.size();
    // Builds a Huffman tree from the weights and, if a code comes out longer than 16 bits, builds
    // it again from flatter ones.
    for (;;) {
        struct Node {
            uint64_t weight;
            int index;
        };
        // Symbols take indices 0 to n - 1 and joined nodes follow from n, so 2n entries are
        // enough. The root keeps -1, which ends the walk that measures depth.
        std::vector<int> parent(2 * n, -1);
        auto cmp = [](const Node& a, const Node& b) {
            // The comparison is reversed because the queue hands out its largest element: this way
            // the lightest node comes first, and among equals the one with the lower index, which
            // makes the lengths repeatable.
            return a.weight > b.weight || (a.weight == b.weight && a.index > b.index);
        };
        std::priority_queue<Node, std::vector<Node>, decltype(cmp)> q(cmp);
        // The added 1 gives a code even to symbols that do not occur, so every symbol has a length
        // that PutTree can store.
        for (size_t s = 0; s < n; ++s) q.push({freq[s] + 1, int(s)});
        int next = int(n);
        while (q.size() > 1) {
            Node a = q.top();
            q.pop();
            Node b = q.top();
            q.pop();
            parent[size_t(a.index)] = next;
            parent[size_t(b.index)] = next;
            q.push({a.weight + b.weight, next++});
        }
        std::vector<int> len(n, 0);
        int longest = 0;
        for (size_t s = 0; s < n; ++s) {
            int d = 0;
            for (int p = parent[s]; p >= 0; p = parent[size_t(p)]) ++d;
            // A lone symbol would be the root at depth 0, yet a code needs at least one bit.
            len[s] = std::max(1, d);
            longest = std::max(longest, len[s]);
        }
        if (longest <= 16) return len;
        // Halving brings the weights closer together. In the end they are all 0, each counts as 1,
        // and the tree is balanced, 8 bits deep for 256 symbols, so the loop ends.
        for (uint64_t& f : freq) f /= 2;
    }
}

// Canonical codes: shorter first, then by symbol.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& len) {
    int count[17] = {};
    for (int l : len) ++count[l];
    count[0] = 0;
    uint32_t next[18] = {};
    uint32_t code = 0;
    for (int b = 1; b <= 16; ++b) {
        // The first code of a length follows the last one of the length before, with a bit added.
        // Lengths {2, 1, 3, 3} give first codes 0, 10 and 110, and the symbols get 10, 0, 110 and
        // 111.
        code = (code + uint32_t(count[b - 1])) << 1;
        next[b] = code;
    }
    std::vector<uint32_t> codes(len.size());
    for (size_t s = 0; s < len.size(); ++s) codes[s] = next[len[s]]++;
    return codes;
}

void PutTree(BitWriter& w, const std::vector<int>& len) {
    std::vector<uint8_t> bytes;
    for (size_t s = 0; s < len.size();) {
        size_t run = 1;
        while (s + run < len.size() && len[s + run] == len[s] && run < 16) ++run;
        // The high four bits hold the run less one and the low four the code length less one,
        // which is why runs stop at 16. Sixty-four symbols of length 6 become four bytes 0xF5,
        // after a count byte of 3.
        bytes.push_back(uint8_t(((run - 1) << 4) | size_t(len[s] - 1)));
        s += run;
    }
    w.Put(uint32_t(bytes.size() - 1), 8);
    for (uint8_t b : bytes) w.Put(b, 8);
}

// Width of an index into a follower set of n bytes. A set of one still takes a bit, and the limit
// of 32 followers keeps the width at 5 or less.
int FollowerBits(int n) {
    if (n > 16) return 5;
    if (n > 8) return 4;
    if (n > 4) return 3;
    if (n > 2) return 2;
    return n > 0 ? 1 : 0;
}

}  // namespace

std::vector<uint8_t> Shrink(const std::vector<uint8_t>& data, int clearAfter) {
    constexpr int Codes = 8192;
    std::vector<int> prefix(Codes, 0), suffix(Codes, 0);
    std::vector<bool> used(Codes, false);
    // Codes 0 to 255 stand for single bytes and 256 introduces a command, so new strings start at
    // 257.
    for (int i = 0; i <= 256; ++i) used[size_t(i)] = true;
    std::unordered_map<uint32_t, int> dict;
    int freeCode = 257, codeSize = 9;
    BitWriter w;
    auto nextFree = [&] {
        while (freeCode < Codes && used[size_t(freeCode)]) ++freeCode;
    };
    auto emit = [&](int code) {
        // The width grows only when a code needs it, and the command goes out at the old width.
        // Code 512 at 9 bits is written as 256 and 1 in 9 bits each, then 512 in 10.
        while (code >= (1 << codeSize)) {
            w.Put(256, codeSize);
            w.Put(1, codeSize);
            ++codeSize;
        }
        w.Put(uint32_t(code), codeSize);
    };
    auto hasChild = [&](int code) {
        for (int k = 257; k < Codes; ++k)
            if (used[size_t(k)] && prefix[size_t(k)] == code) return true;
        return false;
    };
    auto partialClear = [&] {
        // Parents are marked before anything is freed, so one clear removes only the codes that no
        // other code extends, not the chains behind them.
        std::vector<bool> parent(Codes, false);
        for (int k = 257; k < Codes; ++k)
            if (used[size_t(k)] && prefix[size_t(k)] >= 257) parent[size_t(prefix[size_t(k)])] = true;
        for (int k = 257; k < Codes; ++k)
            if (!parent[size_t(k)]) used[size_t(k)] = false;
        // Freed strings must leave the dictionary, or the encoder could send a code that no longer
        // stands for them.
        dict.clear();
        for (int k = 257; k < Codes; ++k)
            if (used[size_t(k)]) dict[uint32_t(prefix[size_t(k)]) << 8 | uint32_t(suffix[size_t(k)])] = k;
        // The search restarts at 257 so that freed codes are used again, lowest first.
        freeCode = 257;
        nextFree();
    };
    if (data.empty()) return {};
    // Holds the code of the longest known string read but not yet sent. "ababab" goes out as 97,
    // 98, 257, 257: 257 is learned as "ab" after the first code and then used twice.
    int cur = data[0];
    int emitted = 0;
    for (size_t i = 1; i < data.size(); ++i) {
        int c = data[i];
        uint32_t key = uint32_t(cur) << 8 | uint32_t(c);
        auto it = dict.find(key);
        if (it != dict.end()) {
            cur = it->second;
            continue;
        }
        emit(cur);
        ++emitted;
        // With the default of -1 the count never matches, and only a full table asks for a clear.
        bool wantClear = freeCode >= Codes || emitted == clearAfter;
        // A clear right after a code that would itself be freed is put off to a later code.
        if (wantClear && (cur < 257 || hasChild(cur))) {
            w.Put(256, codeSize);
            w.Put(2, codeSize);
            partialClear();
        } else if (emitted == clearAfter) {
            // Moves the requested clear on by one code, until one comes that would survive it. A
            // full table needs no such step, since it asks again after the next code.
            ++clearAfter;
        }
        // The new string extends cur, so it is added after the clear, which cur has survived.
        // While the table is full and the clear is put off, nothing is learned.
        if (freeCode < Codes) {
            prefix[size_t(freeCode)] = cur;
            suffix[size_t(freeCode)] = c;
            used[size_t(freeCode)] = true;
            dict[key] = freeCode;
            nextFree();
        }
        cur = c;
    }
    // The last string is still pending when the input ends.
    emit(cur);
    return w.Finish();
}

std::vector<uint8_t> Reduce(const std::vector<uint8_t>& data, int factor) {
    // The second byte of a match is shared: the top `factor` bits extend the distance and the rest
    // hold the length. Factor 1 leaves 7 bits for the length and reaches back 512 bytes, factor 4
    // leaves 4 bits and reaches 4096.
    const size_t mask = 0xFFu >> factor;
    const size_t maxDistance = size_t(1) << (8 + factor);
    std::vector<Token> tokens =
        Tokens(data, 3, mask + 255 + 3, maxDistance, [](size_t length, size_t distance) {
            return !(distance <= 256 && length == 3);  // that pair would read as a literal 144
        });
    std::vector<uint8_t> stream;
    for (const Token& t : tokens) {
        if (t.literal >= 0) {
            stream.push_back(uint8_t(t.literal));
            // 144 marks a match, so a real 144 is followed by a 0 to tell them apart.
            if (t.literal == 144) stream.push_back(0);
            continue;
        }
        size_t l = t.length - 3;
        size_t field = std::min(l, mask);
        stream.push_back(144);
        // With factor 1, distance 300 and length 10, the stored length is 7 and the stored
        // distance 299, or 0x12B, so the bytes are 144, 0x87 and 0x2B.
        stream.push_back(uint8_t((((t.distance - 1) >> 8) << (8 - factor)) | field));
        // A full length field means that another byte follows, even when that byte is 0.
        if (field == mask) stream.push_back(uint8_t(l - mask));
        stream.push_back(uint8_t((t.distance - 1) & 0xFF));
    }
    // Follower sets: up to 32 of the most frequent successors of each byte.
    std::vector<std::map<uint8_t, int>> follow(256);
    uint8_t last = 0;
    for (uint8_t s : stream) {
        ++follow[last][s];
        last = s;
    }
    std::vector<std::vector<uint8_t>> sets(256);
    for (int j = 0; j < 256; ++j) {
        std::vector<std::pair<int, uint8_t>> byCount;
        // Negative counts make the plain sort put the most frequent follower first, with ties
        // going to the lower byte.
        for (auto [b, n] : follow[size_t(j)]) byCount.push_back({-n, b});
        std::sort(byCount.begin(), byCount.end());
        for (size_t k = 0; k < byCount.size() && k < 32; ++k) sets[size_t(j)].push_back(byCount[k].second);
    }
    BitWriter w;
    // The sets are stored from byte 255 down to 0, all before the data, as the unpacker needs them
    // to read the first symbol.
    for (int j = 255; j >= 0; --j) {
        w.Put(uint32_t(sets[size_t(j)].size()), 6);
        for (uint8_t b : sets[size_t(j)]) w.Put(b, 8);
    }
    // The coding pass has to start from the same previous byte, 0, as the counting pass, or the
    // first symbol would be looked up in the wrong set.
    last = 0;
    for (uint8_t s : stream) {
        const std::vector<uint8_t>& set = sets[last];
        if (set.empty()) {
            w.Put(s, 8);
        } else {
            auto it = std::find(set.begin(), set.end(), s);
            if (it == set.end()) {
                w.Put(1, 1);
                w.Put(s, 8);
            } else {
                w.Put(0, 1);
                // In a set of five, the follower at position 3 costs four bits: the 0 and then a
                // 3-bit index.
                w.Put(uint32_t(it - set.begin()), FollowerBits(int(set.size())));
            }
        }
        last = s;
    }
    return w.Finish();
}

std::vector<uint8_t> Implode(const std::vector<uint8_t>& data, uint16_t flags) {
    const bool literalTree = flags & 4;
    // These are the distance bits stored as they are; six more go through a tree, which gives
    // windows of 4096 or 8192 bytes.
    const int lowBits = (flags & 2) ? 7 : 6;
    const size_t minMatch = literalTree ? 3 : 2;
    std::vector<Token> tokens = Tokens(data, minMatch, minMatch + 63 + 255, size_t(1) << (lowBits + 6));
    std::vector<uint64_t> litFreq(256, 0), lenFreq(64, 0), distFreq(64, 0);
    for (const Token& t : tokens) {
        if (t.literal >= 0) {
            ++litFreq[size_t(t.literal)];
        } else {
            // All lengths from 63 above the minimum share the last symbol and are told apart by an
            // extra byte.
            ++lenFreq[std::min<size_t>(t.length - minMatch, 63)];
            ++distFreq[(t.distance - 1) >> lowBits];
        }
    }
    std::vector<int> litLen = CodeLengths(litFreq), lenLen = CodeLengths(lenFreq),
                     distLen = CodeLengths(distFreq);
    std::vector<uint32_t> litCode = CanonicalCodes(litLen), lenCode = CanonicalCodes(lenLen),
                          distCode = CanonicalCodes(distLen);
    BitWriter w;
    // The trees must come in this order: literals if present, then lengths, then distances.
    if (literalTree) PutTree(w, litLen);
    PutTree(w, lenLen);
    PutTree(w, distLen);
    for (const Token& t : tokens) {
        if (t.literal >= 0) {
            w.Put(1, 1);
            if (literalTree)
                w.PutInverted(litCode[size_t(t.literal)], litLen[size_t(t.literal)]);
            else
                w.Put(uint32_t(t.literal), 8);
            continue;
        }
        w.Put(0, 1);
        size_t d = t.distance - 1;
        // Low bits first, then the coded upper part: with 6 low bits, distance 200 is stored as
        // 199, which splits into 7 and 3.
        w.Put(uint32_t(d & ((size_t(1) << lowBits) - 1)), lowBits);
        w.PutInverted(distCode[d >> lowBits], distLen[d >> lowBits]);
        size_t l = t.length - minMatch;
        size_t sym = std::min<size_t>(l, 63);
        w.PutInverted(lenCode[sym], lenLen[sym]);
        // With a minimum of 2, a match of 70 gives 68, so symbol 63 is followed by a byte of 5.
        if (sym == 63) w.Put(uint32_t(l - 63), 8);
    }
    return w.Finish();
}

std::vector<uint8_t> SampleText(size_t bytes, uint32_t seed) {
    // The word of two 0x90 bytes is there because 0x90 is 144, the escape byte of Reduce, and the
    // long run of a's gives overlapping matches.
    static const char* words[] = {"level ",
                                  "archive ",
                                  "member ",
                                  "shrink ",
                                  "reduce ",
                                  "implode ",
                                  "deflate ",
                                  "\x90\x90 ",
                                  "window ",
                                  "tree\n",
                                  "zip ",
                                  "patch ",
                                  "aaaaaaaaaaaaaaaaaaaaaa "};
    std::vector<uint8_t> out;
    uint32_t s = seed;
    while (out.size() < bytes) {
        s = s * 214013u + 2531011u;
        // The modulus has to stay equal to the number of words in the table.
        std::string w = words[(s >> 16) % 13];
        if ((s >> 8) % 7 == 0) w += std::to_string(s % 1000);
        out.insert(out.end(), w.begin(), w.end());
    }
    // Cuts the last word so that the size is exact.
    out.resize(bytes);
    return out;
}

std::vector<uint8_t> SampleNoise(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> out(bytes);
    uint32_t s = seed;
    for (uint8_t& b : out) {
        s = s * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state, because the lowest bits of such a generator repeat
        // after short periods.
        b = uint8_t(s >> 16);
    }
    return out;
}

}  // namespace korvo::level::test
