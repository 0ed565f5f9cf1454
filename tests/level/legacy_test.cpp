// The unpackers of every zip method against known bytes: hand-made deflate blocks (stored, fixed,
// dynamic), and fixtures of our own test encoders for shrink, reduce (factors 1-4) and implode
// (both windows, with and without the literal tree); damaged streams fail without overrun. When
// Info-ZIP's unzip is installed, it checks the same fixtures, so the encoders and unpackers cannot
// share a misreading of the format.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "legacy_encoders.h"
#include "level/zip.h"
#include "levelgen/levelgen.h"
#include "support/support.h"

namespace korvo::level::test {
namespace {

std::vector<uint8_t> Unpacked(uint16_t method, uint16_t flags, const std::vector<uint8_t>& packed,
                              const std::vector<uint8_t>& original, bool* ok) {
    MemberBytes out;
    *ok = UnpackMemberData(method, flags, packed, uint32_t(original.size()), ZipCrc32(original), &out);
    if (*ok) out.pop_back();  // the final 0 byte
    return {out.begin(), out.end()};
}

struct LegacyCase {
    const char* name;
    uint16_t method, flags;
    std::vector<uint8_t> (*encode)(const std::vector<uint8_t>&);
};

const LegacyCase kLegacy[] = {
    {"shrunk", 1, 0, [](const std::vector<uint8_t>& d) { return Shrink(d); }},
    {"shrunk with partial clears", 1, 0, [](const std::vector<uint8_t>& d) { return Shrink(d, 40); }},
    {"reduced 1", 2, 0, [](const std::vector<uint8_t>& d) { return Reduce(d, 1); }},
    {"reduced 2", 3, 0, [](const std::vector<uint8_t>& d) { return Reduce(d, 2); }},
    {"reduced 3", 4, 0, [](const std::vector<uint8_t>& d) { return Reduce(d, 3); }},
    {"reduced 4", 5, 0, [](const std::vector<uint8_t>& d) { return Reduce(d, 4); }},
    {"imploded 4K two trees", 6, 0, [](const std::vector<uint8_t>& d) { return Implode(d, 0); }},
    {"imploded 8K two trees", 6, 2, [](const std::vector<uint8_t>& d) { return Implode(d, 2); }},
    {"imploded 4K three trees", 6, 4, [](const std::vector<uint8_t>& d) { return Implode(d, 4); }},
    {"imploded 8K three trees", 6, 6, [](const std::vector<uint8_t>& d) { return Implode(d, 6); }},
};

std::vector<std::vector<uint8_t>> Samples() {
    std::vector<uint8_t> runs(3000, 'x');
    for (size_t i = 0; i < runs.size(); i += 97) runs[i] = uint8_t(i);
    return {SampleText(1),
            SampleText(200, 3),
            SampleText(9000, 5),
            SampleNoise(3000, 7),
            runs,
            std::vector<uint8_t>(600, 144)};
}

TEST(LegacyMethods, EncodedFixturesUnpackToTheirBytes) {
    for (const LegacyCase& c : kLegacy) {
        for (const std::vector<uint8_t>& d : Samples()) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(d.size()) + " bytes");
            std::vector<uint8_t> packed = c.encode(d);
            bool ok = false;
            EXPECT_EQ(Unpacked(c.method, c.flags, packed, d, &ok), d);
            EXPECT_TRUE(ok);
        }
    }
}

TEST(LegacyMethods, ShrinkPartialClearingReusesCodesOfLongInput) {
    // Long enough to fill the 13-bit table, so the encoder widens to 13 bits and clears.
    std::vector<uint8_t> d = SampleNoise(60000, 11);
    std::vector<uint8_t> text = SampleText(60000, 13);
    d.insert(d.end(), text.begin(), text.end());
    bool ok = false;
    EXPECT_EQ(Unpacked(1, 0, Shrink(d), d, &ok), d);
    EXPECT_TRUE(ok);
}

TEST(LegacyMethods, DamagedStreamsFailWithoutOverrun) {
    std::vector<uint8_t> d = SampleText(4000, 17);
    for (const LegacyCase& c : kLegacy) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packed = c.encode(d);
        // Cut short: the stream ends before the declared size.
        for (size_t cut : {size_t(0), size_t(1), packed.size() / 2, packed.size() - 1}) {
            MemberBytes out;
            std::vector<uint8_t> shortIn(packed.begin(), packed.begin() + long(cut));
            EXPECT_FALSE(UnpackMemberData(c.method, c.flags, shortIn, uint32_t(d.size()), ZipCrc32(d), &out));
            EXPECT_TRUE(out.empty());
        }
        // Declared smaller than what the stream holds: no byte is written past it.
        std::vector<uint8_t> small(d.begin(), d.begin() + 1000);
        std::vector<uint8_t> out(1000);
        bool unpacked = c.method == 1   ? UnpackShrunk(packed, out)
                        : c.method == 6 ? UnpackImploded(packed, c.flags, out)
                                        : UnpackReduced(packed, c.method - 1, out);
        if (unpacked) {
            EXPECT_EQ(out, small);  // methods without an end stop at the size
        }
    }
}

// ---- Deflate ---------------------------------------------------------------------------------

TEST(Deflate, KnownBlocksOfEachType) {
    const std::vector<uint8_t> abc{'a', 'b', 'c'};
    struct Block {
        const char* name;
        std::vector<uint8_t> packed;
    };
    const Block blocks[] = {
        {"stored", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}},
        {"fixed", {0x4B, 0x4C, 0x4A, 0x06, 0x00}},
    };
    for (const Block& b : blocks) {
        SCOPED_TRACE(b.name);
        bool ok = false;
        EXPECT_EQ(Unpacked(8, 0, b.packed, abc, &ok), abc);
        EXPECT_TRUE(ok);
    }
    // Dynamic and fixed blocks of a longer text, as zlib writes them.
    std::vector<uint8_t> text = SampleText(20000, 19);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        levelgen::ZipEntry e;
        e.name = "t";
        e.data = text;
        e.deflateStrategy = strategy;
        std::vector<uint8_t> zip = levelgen::WriteZip({e});
        std::vector<ZipMemberRecord> members;
        ASSERT_TRUE(ReadZipDirectory(zip, &members));
        const uint8_t firstByte = zip[30 + 1];
        EXPECT_EQ((firstByte >> 1) & 3, strategy == Z_FIXED ? 1 : 2) << "block type";
        MemberBytes out;
        ASSERT_TRUE(ReadZipMemberData(zip, members[0], &out));
        out.pop_back();
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), text);
    }
}

TEST(Deflate, TruncatedOrLongerStreamsFail) {
    std::vector<uint8_t> text = SampleText(5000, 23);
    levelgen::ZipEntry e;
    e.name = "t";
    e.data = text;
    std::vector<uint8_t> zip = levelgen::WriteZip({e});
    std::vector<ZipMemberRecord> members;
    ASSERT_TRUE(ReadZipDirectory(zip, &members));
    std::span<const uint8_t> packed(zip.data() + 31, members[0].compressedSize);
    std::vector<uint8_t> out(text.size());
    EXPECT_TRUE(UnpackDeflated(packed, out));
    EXPECT_FALSE(UnpackDeflated(packed.first(packed.size() - 1), out));
    std::vector<uint8_t> smaller(text.size() - 1), larger(text.size() + 1);
    EXPECT_FALSE(UnpackDeflated(packed, smaller));
    EXPECT_FALSE(UnpackDeflated(packed, larger));
}

TEST(LegacyMethods, UnknownMethodsAndEncryptedMembersFail) {
    std::vector<uint8_t> d = SampleText(100);
    MemberBytes out;
    for (uint16_t method : {7, 9, 12, 14, 98, 65535}) {
        EXPECT_FALSE(UnpackMemberData(method, 0, d, uint32_t(d.size()), ZipCrc32(d), &out)) << method;
        EXPECT_TRUE(out.empty());
    }
    EXPECT_FALSE(UnpackMemberData(0, FlagEncrypted, d, uint32_t(d.size()), ZipCrc32(d), &out));
    EXPECT_TRUE(UnpackMemberData(0, 0, d, uint32_t(d.size()), ZipCrc32(d), &out));
    EXPECT_FALSE(UnpackMemberData(0, 0, d, uint32_t(d.size()), ZipCrc32(d) ^ 1, &out)) << "bad CRC";
    EXPECT_FALSE(UnpackMemberData(0, 0, d, MaxMemberBytes + 1, 0, &out)) << "above the cap";
}

// Info-ZIP's unzip tests the same fixtures, when it is there.
TEST(LegacyMethods, InfoZipAcceptsTheFixtures) {
    if (std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
    korvo::test::ScratchFolder dir;
    std::vector<uint8_t> d = SampleText(9000, 29);
    std::vector<levelgen::ZipEntry> entries;
    for (const LegacyCase& c : kLegacy) {
        if (c.method >= 2 && c.method <= 5) continue;  // Info-ZIP builds leave reduce out
        levelgen::ZipEntry e;
        e.name = std::string(c.name) + ".txt";
        for (char& ch : e.name)
            if (ch == ' ') ch = '_';
        e.data = d;
        e.method = c.method;
        e.flags = c.flags;
        e.packed = c.encode(d);
        entries.push_back(e);
    }
    // A long member fills the 13-bit table: the encoder widens the codes and clears partially.
    levelgen::ZipEntry full;
    full.name = "shrunk_full_table.bin";
    full.data = SampleNoise(60000, 11);
    std::vector<uint8_t> text = SampleText(60000, 13);
    full.data.insert(full.data.end(), text.begin(), text.end());
    full.method = 1;
    full.packed = Shrink(full.data);
    entries.push_back(full);
    ASSERT_TRUE(levelgen::WriteFile(dir.File("legacy.zip"), levelgen::WriteZip(entries)));
    std::string cmd = "unzip -tq '" + dir.File("legacy.zip") + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "unzip -t refused the encoders' output";
}

}  // namespace
}  // namespace korvo::level::test
