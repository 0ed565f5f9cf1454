// The object library's mesh operations handed to the CSG code: normals recomputed through the
// mesh round trip, and the coverage and box test of the geometry builders.
#include "objects/mesh/mesh_builders_internal.h"
#include "objects/mesh/mesh_roundtrip_internal.h"
#include "world/csg.h"

namespace korvo::world {

void BindObjectMeshServices() {
    CompilerMeshServices services;
    // A mesh without a normal keeps its layout: only existing normals are recomputed.
    services.GenerateMeshNormals = [](objects::MeshRecord* mesh) { objects::ComputeMeshNormals(mesh); };
    services.MeshRayGridCoverage = objects::MeshRayGridCoverage;
    services.BoxInsideMesh = objects::BoxInsideMesh;
    BindCompilerMeshServices(services);
}

}  // namespace korvo::world
