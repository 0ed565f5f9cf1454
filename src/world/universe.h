// The static universe and the light-mapper as commands: static meshes queued from objects and
// limbs, built into 100-unit collision cells grouped into areas joined by portals, drawn through
// the portals in every camera pass, tested with rays and ellipsoid sweeps, saved as a model file
// with a ".kmu" companion and loaded back, decorated with decals; point lights baked into DXT1
// lightmap pages. Every universe command does nothing (and returns 0) while no universe exists.
// Codes: 7006 and 7008 bad or missing object, 7031 a half size or height factor out of range,
// 7018 a damaged companion file, 105 a missing model file, 106 a universe file that exists.
#pragma once

#include <cstdint>
#include <vector>

namespace korvo::objects {
struct MeshRecord;
}

namespace korvo::world {

// ---- Joining the program ---------------------------------------------------------------------------
// Puts the universe into the object library's life (made by its Constructor with half sizes 3000,
// deleted by its Destructor, told of deleted objects) and its frame (visibility before the solid
// layer, shadows after the shadow layer). Called once by the link step.
void InstallUniverse();

// ---- Universe ----------------------------------------------------------------------------------------
void MakeUniverse(float halfX, float halfY, float halfZ);   // replaces the universe; static boxes go
void DeleteUniverse();                                      // and every static collision box
void LoadUniverse(const char* file, int textureReduction);  // the model file and file + ".kmu"
void SaveUniverse(const char* file);                        // both files; neither may exist (106)
// Collision type 0 own mesh, 1 box, 2 voxel boxes; the value tags the mesh's triangles; occluder
// 0 none, 1 the collision mesh casts stencil shadows, 2 the mesh does, 3 a light-map caster;
// sampling 1 measures how solid the mesh is, 2 takes it as solid. 1 when everything was added.
int AddObjectToUniverse(int object, int collisionType, int value, int occluder, int sampling);
int AddLimbToUniverse(int object, int limb, int collisionType, int value, int occluder, int sampling);
void BuildUniverse();
// 1 when the object (or instance) exists; it is then drawn only while its area is seen.
int AttachObjectToUniverse(int object);
int DetachObjectFromUniverse(int object);
void EnableUniverseDebugView();  // cell boxes, portals and the last ray; wireframe meshes
void DisableUniverseDebugView();
void SetUniverseFlagOn();  // a flag nothing reads
void SetUniverseFlagOff();
void SetUniverseOption(int value);  // no effect
void SetUniverseDecalImage(int image, int framesAcross, int framesDown);
void AddUniverseDecal(float size, int frame);  // at the last ray hit
// Light slot 1 to 256: its shadow volumes are built once from the shadow casters and stretched
// away from (x, y, z) by the range.
void SetUniverseLightShadow(int light, float x, float y, float z, float range);
// The distance to the nearest hit on the segment, at least 1; 0 when nothing is hit on it.
int UniverseRayCast(float x1, float y1, float z1, float x2, float y2, float z2);
// 1 when the ellipsoid (radii 10, 30 x heightFactor, 10) moving from the first point to the second
// touched the universe; the results are read with the world-collision getters.
int UniverseSweepEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, float heightFactor);
// Appends the meshes of every area's first two lists.
void CollectUniverseMeshes(std::vector<objects::MeshRecord*>* list);

// ---- Universe statistics (GetStatistic types 3, 4, 6, 7, 8, 9; 0 for others) ----------------------
// 3 the camera's area + 1, 4 the area count, 6 and 7 primitives and draw calls of the camera's area
// in the last pass, 8 and 9 triangles tested and sweeps made (both reset when read).
int UniverseStatistic(int type);

// ---- Light-mapper ------------------------------------------------------------------------------------
void AddLightMapObject(int object);  // every limb mesh; nothing for a missing object
void AddLightMapLimb(int object, int limb);
void AddLightMapUniverse();  // every mesh of the universe's cells
// Colour components 0-255 at brightness 100; flag 1: the light casts shadows.
void AddLightMapLight(float x, float y, float z, float range, float red, float green, float blue,
                      float brightness, int flag);
void ClearLightMapper();
// Lumel blocks of size x size (4 to 128) a triangle, colours in steps of `quality` (0 exact), pages
// written as "folder\0.dds", "folder\1.dds", ... (no files for an empty folder). 1 when done, 0
// when no page textures could be made (a runtime-error box says so; no mesh changed).
int BuildLightMaps(int size, int quality, const char* folder);

}  // namespace korvo::world
