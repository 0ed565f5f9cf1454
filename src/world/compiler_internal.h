// The BSP compiler driver: turns one or two triangle meshes into polygons (one cMesh each), runs
// the stages whose switches are on (hidden-surface removal, then the BSP tree), clips its tree
// against another compiler's, and hands the result back as a plain list of triangles. The CSG
// operations are its only users. Internal to src/world.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "world/bsp_process_internal.h"

namespace korvo::objects {
struct MeshRecord;
}

namespace korvo::math {
struct Matrix;
}

namespace korvo::world {

// Option blocks, read and written whole by type (SetOption / GetOption).
struct CompilerOptionGroup1 {  // type 1; no stage reads the values after the switch
    uint8_t stage2 = 0;
    int32_t value = 2;
    uint8_t flag = 1;
    float values[3] = {0, 0, 0};
    int32_t index = -1;
};
struct CompilerStage4Options {  // type 3
    uint8_t enabled = 1;
    uint8_t companion = 1;
};
struct CompilerStage5Options {  // type 4
    uint8_t enabled = 1;
    uint8_t first = 0;
    uint8_t second = 2;
};

enum CompilerOptionType : int {
    OptionHSR = 0,     // uint8_t: the hidden-surface switch (stage 1)
    OptionGroup1 = 1,  // CompilerOptionGroup1 (stage 2)
    OptionBSP = 2,     // BSPOptions; its first byte is the BSP switch (stage 3)
    OptionStage4 = 3,  // CompilerStage4Options
    OptionStage5 = 4,  // CompilerStage5Options
    OptionStage6 = 5,  // uint8_t
};

enum CompilerStatisticsType : int {
    StatisticsScene = -1,  // int32_t[4]: meshes, polygons, two not written
    StatisticsHSR = 0,     // HSRStatistics
    StatisticsBlock3 = 1,  // int32_t[3]
    StatisticsBSP = 2,     // BSPStatistics
    StatisticsBlock2 = 3,  // int32_t[2]
    StatisticsBlock4a = 4,
    StatisticsBlock4b = 5,  // int32_t[4] each
};

class cCompiler {
  public:
    cCompiler() = default;
    cCompiler(const cCompiler&) = delete;
    cCompiler& operator=(const cCompiler&) = delete;
    virtual ~cCompiler() { Release(); }

    // Copy the block of the type in or out; any other type does nothing.
    void SetOption(int type, const void* data);
    void GetOption(int type, void* out) const;
    void GetStatistics(int type, void* out) const;

    // Compiles a (a triangle list) and b (a triangle list, strip or fan, or null); the matrices
    // are not used, callers move the meshes into world space first. Vertices are read in any
    // format with a position, as 32-byte vertices (position, normal, first texture coordinates;
    // what the format lacks is zero); the meshes keep their format, and b's strips or fans become
    // a list. False (and no tree) when a is not a triangle list, b is no kind of triangles, a
    // mesh has no position or an index outside its vertices, or a stage failed.
    bool CompileScene(objects::MeshRecord* a, const math::Matrix& matrixA, objects::MeshRecord* b,
                      const math::Matrix& matrixB);
    // The polygons of a triangle list of 32-byte vertices (without indices: consecutive vertex
    // triples), appended as one mesh; CompileMeshes then runs the stages. Triangles of no area
    // (a cross product under 0.00001) take no part. False when an index lies outside the vertex
    // array or memory ran out.
    bool AddTriangleMesh(const cVertex* vertices, uint32_t vertexCount, const uint16_t* indices,
                         uint32_t indexCount);
    bool CompileMeshes();

    // Stage 1: merges the meshes into one without the faces each hides inside the other. False
    // when the process failed (the meshes then stay as they were).
    bool RunHSRStage();
    // Stage 3: one tree of every mesh's polygons; the meshes are gone afterwards. False when the
    // tree could not be built.
    bool RunBSPStage();
    // This compiler's tree clips the other tree's faces: mode on drops those inside this tree's
    // solid (faces in its planes go to the back), mode off those outside it.
    bool ClipTree(cBSPTree* other, bool mode);
    // Fan triangles of the tree's faces: leaf by leaf (leaf mode, each face once, with the first
    // leaf that names it) or every face of the face list not dropped, three 32-byte vertices a
    // triangle. Null when there is no tree.
    const std::vector<cVertex>* OutputTriangles(bool leafMode);
    int OutputVertexCount() const { return static_cast<int>(output.size()); }
    const std::vector<cVertex>& Output() const { return output; }
    void Release();

    cBSPTree* GetTree() { return tree.get(); }
    int MeshCount() const { return static_cast<int>(meshes.size()); }
    cMesh* GetMesh(int i) { return i >= 0 && i < MeshCount() ? meshes[i].get() : nullptr; }
    int LastStage() const { return lastStage; }

  private:
    std::vector<std::unique_ptr<cMesh>> meshes;  // null entries allowed
    uint8_t hsrSwitch = 1;
    CompilerOptionGroup1 group1;
    BSPOptions bspOptions;
    CompilerStage4Options stage4;
    CompilerStage5Options stage5;
    uint8_t stage6 = 1;

    int32_t sceneStatistics[4] = {};
    HSRStatistics hsrStatistics;
    int32_t block3[3] = {};
    BSPStatistics bspStatistics;
    int32_t block2[2] = {};
    int32_t block4a[4] = {};
    int32_t block4b[4] = {};

    int32_t compiling = 0;
    int32_t lastStage = 0;
    std::unique_ptr<cBSPTree> tree;
    // Each compiler's own output, grown as needed.
    std::vector<cVertex> output;
};

}  // namespace korvo::world
