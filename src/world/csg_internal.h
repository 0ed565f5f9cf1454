// CSG of two meshes of the object library, each with its world matrix: merge (union by
// hidden-surface removal), clip both (difference), clip first, and cut by B's box. The result
// always replaces A's geometry; B, the cutting shape, is only read. Internal to src/world.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/math/math3d.h"
#include "world/compiler_internal.h"

namespace korvo::objects {
struct MeshRecord;
}

namespace korvo::world {

using math::Matrix;
using math::Vec3;

// Result of the last weld, for the command bodies' reports.
enum class WeldResult { Done, TooLarge, NoMemory };

class cCSG {
  public:
    // Types 1 to 4. False, with A unchanged, on null meshes, on a mesh the compiler cannot read
    // (A, and for types 2 and 3 also B, must be triangle lists), on a matrix of A without an
    // inverse, and on a result that does not fit a mesh (see LastWeld).
    bool MergeWithHSR(objects::MeshRecord* a, Matrix matrixA, objects::MeshRecord* b, Matrix matrixB);
    bool ClipBoth(objects::MeshRecord* a, Matrix matrixA, objects::MeshRecord* b, Matrix matrixB);
    bool ClipFirst(objects::MeshRecord* a, Matrix matrixA, objects::MeshRecord* b, Matrix matrixB);
    bool CutByBox(objects::MeshRecord* a, Matrix matrixA, objects::MeshRecord* b, Matrix matrixB);

    // Every vertex position by the matrix (normals untouched); a format without a position
    // changes nothing.
    static void TransformMeshPositions(objects::MeshRecord* mesh, const Matrix& matrix);
    // Removes the triangles whose three corners lie in the box (bounds included); the vertices
    // stay. A mesh without indices is left alone.
    static void RemoveTrianglesInBox(objects::MeshRecord* mesh, const Vec3& min, const Vec3& max);
    // All eight floats equal.
    static bool VerticesEqual(const cVertex& a, const cVertex& b);
    // Replaces the target's geometry by the triangle list of n vertices (format 274), each
    // distinct vertex once (the first of equal ones), indices in list order. A result of more
    // than 65535 indices or distinct vertices is refused before anything of the target changes.
    bool WeldAndRebuild(objects::MeshRecord* target, const cVertex* list, size_t n);
    // Compiler 1's triangles as they are, then compiler 2's each turned over; welded into the
    // target. Nothing happens when an argument is null.
    bool CombineOutputs(cCompiler* first, cCompiler* second, objects::MeshRecord* target);

    WeldResult LastWeld() const { return lastWeld; }

  private:
    enum class Clip { Both, First };
    bool RunClip(Clip kind, objects::MeshRecord* a, const Matrix& matrixA, objects::MeshRecord* b,
                 const Matrix& matrixB);

    WeldResult lastWeld = WeldResult::Done;
};

// The compiler settings of the CSG operations.
void ApplyClipSetting(cCompiler& compiler);
void ApplyMergeSetting(cCompiler& compiler);

}  // namespace korvo::world
