// What loading an X file asks of the heap: a frame that places one mesh by reference thousands of
// times is refused having taken little more than the parsed file, while a mesh placed a few times
// by reference still loads once for each placement. The requests are counted by the test
// program's allocator.
#include <gtest/gtest.h>

#include <string>

#include "platform/mesh/mesh.h"
#include "support/allocation_count.h"
#include "support/fuzzing.h"

namespace korvo::mesh {
namespace {

// A text X file: a mesh of `triangles` separate triangles, then a frame that places it by
// reference `references` times.
std::string MeshPlacedByReference(int triangles, int references) {
    const int vertices = 3 * triangles;
    std::string s = "xof 0303txt 0032\nMesh M {\n" + std::to_string(vertices) + ";\n";
    for (int i = 0; i < vertices; ++i) s += std::to_string(i) + ";0;0;" + (i + 1 < vertices ? "," : ";");
    s += "\n" + std::to_string(triangles) + ";\n";
    for (int i = 0; i < triangles; ++i)
        s += "3;" + std::to_string(3 * i) + "," + std::to_string(3 * i + 1) + "," +
             std::to_string(3 * i + 2) + ";" + (i + 1 < triangles ? "," : ";");
    s += "\n}\nFrame F {\n";
    for (int i = 0; i < references; ++i) s += "{M}";
    s += "\n}\n";
    return s;
}

TEST(XBounds, AMeshPlacedByReferenceThousandsOfTimesIsRefusedBeforeItIsBuilt) {
    // 300 triangles placed 4000 times: 3.6 million vertices from 20 KB.
    const std::string x = MeshPlacedByReference(300, 4000);
    korvo::test::WriteSeedsWhenAsked({std::vector<uint8_t>(x.begin(), x.end())}, "x_mesh_placed_4000_times",
                                     ".x");
    ASSERT_LT(x.size(), 25000u);
    Mesh m;
    std::string error;
    korvo::test::AllocationCount count;
    EXPECT_FALSE(LoadXMeshFromMemory(reinterpret_cast<const uint8_t*>(x.data()), x.size(), &m, &error));
    EXPECT_FALSE(error.empty());
    // The parsed file and little more: an object for each reference of three bytes takes about 180
    // bytes of the parser, the numbers eight bytes each. Not the 300 MB of 4000 copies of the mesh.
    EXPECT_LT(count.total(), (4u << 20) + 256 * x.size())
        << "asked for " << count.total() << " bytes, at most " << count.largest()
        << " at once, for a file of " << x.size() << " bytes";
}

TEST(XBounds, AMeshPlacedByReferenceAFewTimesLoadsForEachPlacement) {
    const std::string x = MeshPlacedByReference(1000, 40);
    Mesh m;
    std::string error;
    ASSERT_TRUE(LoadXMeshFromMemory(reinterpret_cast<const uint8_t*>(x.data()), x.size(), &m, &error))
        << error;
    EXPECT_EQ(m.VertexCount(), 40u * 3000);
    EXPECT_EQ(m.FaceCount(), 40u * 1000);
}

}  // namespace
}  // namespace korvo::mesh
