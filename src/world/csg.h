// CSG of 3-D objects through the BSP compiler: every mesh of the first object is combined with
// every visible mesh of the second, each in its limb's world space; only the first object
// changes. Codes: 7006 object number illegal, 7008 object missing, 7029 a result too large for a
// mesh (more than 65535 indices or vertices; the mesh keeps its geometry).
#pragma once

#include <cstdint>

namespace korvo::objects {
struct MeshRecord;
}

namespace korvo::world {

// ---- CSG commands (object a first; a bad number records its code and changes nothing) -------
void PerformCSGMerge(int a, int b);      // a becomes the outer surface of a and b together
void PerformCSGClipBoth(int a, int b);   // a minus b, b's faces inside a added facing in
void PerformCSGClipFirst(int a, int b);  // a's faces inside b removed
void PerformCSGCutByBox(int a, int b);   // a's triangles inside b's box (grown by 0.1) removed
// 1 when some mesh of the object holds the box and fills its bounds, else 0 (also on a bad number).
int ObjectContainsBox(int object, float x1, float y1, float z1, float x2, float y2, float z2);
// Mesh a merged with (type 1), clipped both ways by (2) or clipped by (3) mesh b, both in their own
// space; 7029 when the result does not fit a mesh. The CSG commands on locked vertex data use it.
void CombineMeshes(objects::MeshRecord* a, objects::MeshRecord* b, int type);
// Hands these commands to the object library's command table (the program's link step).
void RegisterCsgCommands();

// ---- Mesh services the CSG uses from the mesh operations ------------------------------------
// Bound by the object library once its mesh operations are in; null while they are not, and
// then: no normals are recomputed, a cutting shape of more than 36 indices is not taken for a
// box, and ObjectContainsBox finds no mesh holding the box.
struct CompilerMeshServices {
    void (*GenerateMeshNormals)(objects::MeshRecord* mesh) = nullptr;
    int (*MeshRayGridCoverage)(objects::MeshRecord* mesh, int raysX, int raysY, int raysZ) = nullptr;
    bool (*BoxInsideMesh)(objects::MeshRecord* mesh, float x1, float y1, float z1, float x2, float y2,
                          float z2) = nullptr;
};
void BindCompilerMeshServices(const CompilerMeshServices& services);
const CompilerMeshServices& GetCompilerMeshServices();
// Binds the object library's own: the normals of the mesh round trip, and the ray-grid coverage
// and box test of its geometry builders. The program's start-up calls it with the library.
void BindObjectMeshServices();

}  // namespace korvo::world
