// What converting an MDL model asks of the heap: meshes that all point at one long command list
// are refused having taken little more than the file, while as many meshes with commands of their
// own still convert. The requests are counted by the test program's allocator.
#include <gtest/gtest.h>

#include <cstring>

#include "converters/converters_internal.h"
#include "model_writers.h"
#include "support/allocation_count.h"
#include "support/fuzzing.h"

namespace korvo::test {
namespace {

int32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The test model (with a small texture) with a first mesh of one strip of `vertices` corners and `meshes` - 1
// meshes of a triangle each; with `shared`, every mesh's commands are then pointed at the first mesh's.
std::vector<uint8_t> ModelOfManyMeshes(int vertices, int meshes, bool shared) {
    MDLModel m = MDLTestModel();
    m.textureWidth = m.textureHeight = 8;
    MDLCommand strip, triangle;
    for (int i = 0; i < vertices; ++i) strip.vertices.push_back({int16_t(i % 8), 0, 0, 0});
    triangle.vertices = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}};
    m.meshes = {MDLMesh{0, {strip}}};
    for (int i = 1; i < meshes; ++i) m.meshes.push_back(MDLMesh{0, {triangle}});
    std::vector<uint8_t> b = m.Bytes();
    if (shared) {
        const int32_t body = Get32(b, 208), model = Get32(b, size_t(body) + 72);
        const size_t list = size_t(Get32(b, size_t(model) + 76));
        for (int i = 1; i < meshes; ++i)
            std::memcpy(b.data() + list + size_t(i) * 20 + 4, b.data() + list + 4, 4);
    }
    return b;
}

TEST(MDLBounds, MeshesThatShareOneCommandListAreRefusedBeforeTheirItemsAreBuilt) {
    // 256 items of 4000 vertices each from 46 KB: over 100 MB of meshes.
    const std::vector<uint8_t> b = ModelOfManyMeshes(4000, 256, true);
    WriteSeedsWhenAsked({b}, "mdl_meshes_share_commands", ".mdl");
    converters::MDLConverter c;
    AllocationCount count;
    EXPECT_FALSE(c.Build(b.data(), b.size(), nullptr, ""));
    EXPECT_LT(count.total(), (4u << 20) + 16 * b.size())
        << "asked for " << count.total() << " bytes, at most " << count.largest()
        << " at once, for a file of " << b.size() << " bytes";
}

TEST(MDLBounds, AsManyMeshesWithCommandsOfTheirOwnStillConvert) {
    const std::vector<uint8_t> b = ModelOfManyMeshes(4000, 256, false);
    converters::MDLConverter c;
    ASSERT_TRUE(c.Build(b.data(), b.size(), nullptr, ""));
    ASSERT_TRUE(c.object);
    EXPECT_EQ(c.object->meshCount, 256);
}

}  // namespace
}  // namespace korvo::test
