// What unpacking a zip member asks of the heap: a declared size that the packed bytes cannot
// unpack to (for any method) is refused before memory is taken for it, and members packed as
// tightly as each method's encoder can still unpack.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "legacy_encoders.h"
#include "level/zip.h"
#include "levelgen/levelgen.h"
#include "support/allocation_count.h"
#include "support/fuzzing.h"

namespace korvo::level::test {
namespace {

using korvo::test::AllocationCount;

// Above what any method unpacks the few bytes of these members to, far below what they claim.
constexpr size_t SmallRequest = 1u << 20;

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + size_t(i)) = uint8_t(v >> (8 * i));
}

// A one-member archive of our writer whose local header and directory entry both claim `size`
// unpacked bytes.
std::vector<uint8_t> ArchiveClaiming(uint32_t size) {
    levelgen::ZipEntry e;
    e.name = "a";
    e.data = {'x', 'y', 'z'};
    std::vector<uint8_t> zip = levelgen::WriteZip({e});
    Put32(zip, 22, size);
    const uint8_t central[] = {'P', 'K', 1, 2};
    auto at = std::search(zip.begin(), zip.end(), std::begin(central), std::end(central));
    EXPECT_NE(at, zip.end());
    Put32(zip, size_t(at - zip.begin()) + 24, size);
    return zip;
}

TEST(ZipBounds, DeclaredSizesBeyondWhatThePackedBytesCanHoldAreRefusedFirst) {
    {
        const std::vector<uint8_t> zip = ArchiveClaiming(MaxMemberBytes);
        korvo::test::WriteSeedsWhenAsked({zip}, "zip_member_claims_256mib", ".zip");
        ASSERT_LT(zip.size(), 110u);
        std::vector<ZipMemberRecord> members;
        ASSERT_TRUE(ReadZipDirectory(zip, &members));
        ASSERT_EQ(members.size(), 1u);
        ASSERT_EQ(members[0].uncompressedSize, MaxMemberBytes);
        std::vector<uint8_t> out;
        AllocationCount count;
        EXPECT_FALSE(ReadZipMemberData(zip, members[0], &out));
        EXPECT_LT(count.total(), SmallRequest)
            << "asked for " << count.total() << " bytes for an archive of " << zip.size() << " bytes";
    }
    // Sixteen packed bytes of every method, claiming the most a member may be.
    const std::vector<uint8_t> packed(16, 0x5A);
    for (uint16_t method : {0, 1, 2, 3, 4, 5, 6, 8}) {
        SCOPED_TRACE(method);
        std::vector<uint8_t> out;
        AllocationCount count;
        EXPECT_FALSE(UnpackMemberData(method, 0, packed, MaxMemberBytes, 0, &out));
        EXPECT_LT(count.total(), SmallRequest) << "asked for " << count.total() << " bytes";
    }
}

std::vector<uint8_t> DeflateBest(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(compressBound(uLong(data.size())));
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// One byte over and over: each encoder's best ratio, which the bound on the declared size must
// leave room for.
TEST(ZipBounds, TheMostTightlyPackedMembersStillUnpack) {
    const std::vector<uint8_t> run(1u << 20, 'x');
    const std::vector<uint8_t> shortRun(64u << 10, 'x');
    const struct Case {
        const char* name;
        uint16_t method, flags;
        const std::vector<uint8_t>& data;
        std::vector<uint8_t> packed;
    } cases[] = {
        {"stored", 0, 0, shortRun, shortRun},
        {"deflated", 8, 0, run, DeflateBest(run)},
        {"shrunk", 1, 0, run, Shrink(run)},
        {"reduced 1", 2, 0, shortRun, Reduce(shortRun, 1)},
        {"reduced 4", 5, 0, shortRun, Reduce(shortRun, 4)},
        {"imploded 8K three trees", 6, 6, shortRun, Implode(shortRun, 6)},
        {"imploded 4K two trees", 6, 0, shortRun, Implode(shortRun, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out;
        ASSERT_TRUE(
            UnpackMemberData(c.method, c.flags, c.packed, uint32_t(c.data.size()), ZipCrc32(c.data), &out))
            << c.data.size() << " bytes from " << c.packed.size();
        out.pop_back();
        EXPECT_TRUE(out == c.data);
    }
}

}  // namespace
}  // namespace korvo::level::test
