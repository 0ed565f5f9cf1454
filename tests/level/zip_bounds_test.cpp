// What the level readers ask of the heap. Unpacking a zip member: a declared size that the packed
// bytes cannot unpack to (for any method) is refused before memory is taken for it, and members
// packed as tightly as each method's encoder can still unpack. Tessellating patches: many small
// faces over the control points of one sharply bent patch make no more than the level's budget.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "legacy_encoders.h"
#include "level/level_internal.h"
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
        MemberBytes out;
        AllocationCount count;
        EXPECT_FALSE(ReadZipMemberData(zip, members[0], &out));
        EXPECT_LT(count.total(), SmallRequest)
            << "asked for " << count.total() << " bytes for an archive of " << zip.size() << " bytes";
    }
    // Sixteen packed bytes of every method, claiming the most a member may be.
    const std::vector<uint8_t> packed(16, 0x5A);
    for (uint16_t method : {0, 1, 2, 3, 4, 5, 6, 8}) {
        SCOPED_TRACE(method);
        MemberBytes out;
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
        MemberBytes out;
        ASSERT_TRUE(
            UnpackMemberData(c.method, c.flags, c.packed, uint32_t(c.data.size()), ZipCrc32(c.data), &out))
            << c.data.size() << " bytes from " << c.packed.size();
        out.pop_back();
        EXPECT_TRUE(std::equal(out.begin(), out.end(), c.data.begin(), c.data.end()));
    }
}

// A level of one patch bent as far as a grid goes (the largest grid that fits 16-bit indices),
// its face record then repeated `copies` times over the same nine control points: 104 bytes a
// face, each asking for that grid again.
std::vector<uint8_t> RepeatedBentPatch(int copies) {
    levelgen::LevelDesc d;
    d.patches.push_back(levelgen::BulgePatch(0, 3, 3, 0, 0, 0, 1e6f, 1e30f));
    levelgen::BuiltLevel b = levelgen::BuildLevel(d);
    std::vector<uint8_t> image = b.bytes;
    const levelgen::LumpEntry faces = b.lumps[LumpFaces];
    const size_t patch = levelgen::RecordOffset(b, LumpFaces, b.patchFace[0], sizeof(IbspFace));
    const size_t start = image.size();
    image.insert(image.end(), b.bytes.begin() + faces.offset, b.bytes.begin() + faces.offset + faces.length);
    for (int i = 0; i < copies; ++i)
        image.insert(image.end(), b.bytes.begin() + long(patch),
                     b.bytes.begin() + long(patch + sizeof(IbspFace)));
    Put32(image, 8 + 8 * LumpFaces, uint32_t(start));
    Put32(image, 12 + 8 * LumpFaces, uint32_t(image.size() - start));
    return image;
}

TEST(PatchBounds, FacesSharingOneBentPatchMakeNoMoreThanTheLevelsBudget) {
    ClearLevelArchives();
    const std::vector<uint8_t> image = RepeatedBentPatch(128);
    korvo::test::WriteSeedsWhenAsked({image}, "ibsp_repeated_bent_patch", ".bsp");
    ASSERT_LT(image.size(), 20000u);
    auto l = std::make_unique<LevelData>();
    std::string why;
    {
        AllocationCount count;
        ASSERT_TRUE(LoadIBSPLevel(image, l.get(), &why)) << why;
        // One largest grid (vertices, indices and boxes) and a small factor of the file's bytes.
        EXPECT_LT(count.total(), (6u << 20) + 256 * image.size())
            << "asked for " << count.total() << " bytes for a level of " << image.size() << " bytes";
    }
    // The first faces keep the largest grid; later ones are subdivided less, down to their control
    // points, and those past the budget have no grid (they are neither drawn nor collided with).
    ASSERT_GE(l->patches.size(), 2u);
    EXPECT_GT(l->patches[0].vertices.size(), size_t(MaxPatchVertices) / 4);
    size_t total = 0;
    for (size_t k = 0; k < l->patches.size(); ++k) {
        const PatchMesh& p = l->patches[k];
        total += p.vertices.size();
        if (k) {
            EXPECT_LE(p.vertices.size(), l->patches[k - 1].vertices.size());
        }
        for (uint16_t i : p.indices) ASSERT_LT(i, p.vertices.size());
    }
    EXPECT_EQ(total, l->patchVertices);
    EXPECT_LE(total, PatchVertexBudget(*l));
    size_t withGrid = 0, without = 0;
    for (const FaceDrawRecord& f : l->faces) {
        if (f.type == FacePatch) ++(f.patch >= 0 ? withGrid : without);
    }
    EXPECT_EQ(withGrid, l->patches.size());
    EXPECT_EQ(withGrid + without, 129u);
}

}  // namespace
}  // namespace korvo::level::test
