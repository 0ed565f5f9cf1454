// The terrain module: numbered height-field grids ("matrices") of tiles, each tile a quad of its
// own four vertices showing one cell of the grid's texture, heights and normals kept per grid
// point; placed in the world like other positioned entities (built flat and turned upright by a
// rotation of 90 degrees about X), edited point by point, shifted with wrap-around, sampled for
// ground height, and drawn in every camera pass: opaque grids before the 3-D objects, transparent
// ones after them.
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "core/link_table.h"

namespace korvo::terrain {

// Grid numbers 1 to MaxGridNumber. Codes: 7009 number in use, 7010 number out of range, 7011 size
// not above 0, 7012 tile count not above 0, 7013 no such grid, 7015 grid not created, 7016 tile
// number outside the texture's cells, 7017 point or tile outside the grid, 7801 no such vector,
// 501 image number out of range, 502 image without a texture. Every command checks the grid
// number first and then does nothing after a failed check (getters return 0).
constexpr int MaxGridNumber = 22000000;

// ---- Making, texturing, filling ------------------------------------------------------------
// A grid of tilesX x tilesZ tiles over width x depth world units (truncated toward zero), lying
// in the x-z plane from the origin, drawn as wireframe until it has a texture.
void MakeTerrainMatrix(int grid, float width, float depth, int tilesX, int tilesZ);
void DeleteTerrainMatrix(int grid);
// The image's texture in divideX x divideZ cells (numbered from 1, row by row); the image is first
// stretched to power-of-two sides. Every tile shows cell 1 and the grid is updated. The grid holds
// its own reference on the texture.
void PrepareTerrainMatrixTexture(int grid, int image, int divideX, int divideZ);
void FillTerrainMatrix(int grid, float height, int tile);  // every point's height, every tile's cell
void RandomizeTerrainMatrix(int grid, int maximum);        // heights 0 to maximum - 1 (engine random)
int TerrainMatrixExists(int grid);                         // 1 or 0; 7010 and 0 out of range

// ---- Points and tiles (point x 0..tilesX, z 0..tilesZ; tile x 0..tilesX-1, z 0..tilesZ-1) --
void SetTerrainMatrixHeight(int grid, int x, int z, float height);
float GetTerrainMatrixHeight(int grid, int x, int z);
void SetTerrainMatrixNormal(int grid, int x, int z, float nx, float ny, float nz);  // a world normal
void SetTerrainMatrixTile(int grid, int x, int z, int tile);
// The surface height at (x, z) measured from point (0, 0) in the grid's own units, on the same
// diagonal split as the drawn tiles; positions outside (or NaN) are clamped to the edge.
float GetTerrainMatrixGroundHeight(int grid, float x, float z);
// Writes the point data into the vertex buffer: edits show only after this.
void UpdateTerrainMatrix(int grid);
// Moves the point data one row (Up, Down) or column (Right, Left) with wrap-around; each shift
// undoes its opposite, and the last row (column) repeats row (column) 0.
void ShiftTerrainMatrixUp(int grid);
void ShiftTerrainMatrixDown(int grid);
void ShiftTerrainMatrixLeft(int grid);
void ShiftTerrainMatrixRight(int grid);

// ---- How it is drawn -----------------------------------------------------------------------
void SetTerrainMatrixTextureMode(int grid, int mode, int mipFilter);  // mode 0 wrap, 1 mirror, 2 clamp
void SetTerrainMatrixTileInset(int grid, float u, float v);           // shrinks every cell's rectangle
void SetTerrainMatrixWireframeOn(int grid);
void SetTerrainMatrixWireframeOff(int grid);
// Each flag is on when its argument is exactly 1; filter is the texture filter (1 point, 2 linear).
void SetTerrainMatrix(int grid, int wireframe, int alphaTransparency, int cull, int filter, int lighting,
                      int fog, int ambient);
// Ghosted grids are transparent and blend by mode: 0 one / inverse source colour, 1 destination /
// source colour, 2 source colour / one, 3 source alpha / source alpha, 4 source / destination colour.
void GhostTerrainMatrixOn(int grid);  // mode 0
void GhostTerrainMatrixOn(int grid, int mode);
void GhostTerrainMatrixOff(int grid);
void SetTerrainMatrixTransparency(int grid, int flag);

// ---- Placement -----------------------------------------------------------------------------
void PositionTerrainMatrix(int grid, float x, float y, float z);  // then updated
void PositionTerrainMatrixToVector(int grid, int vector);         // a 3-vector; then updated
void SetVectorToTerrainMatrixPosition(int vector, int grid);
float GetTerrainMatrixPositionX(int grid);
float GetTerrainMatrixPositionY(int grid);
float GetTerrainMatrixPositionZ(int grid);

// ---- Queries -------------------------------------------------------------------------------
int GetTerrainMatrixTileCount(int grid);  // texture cells, divideX x divideZ
int TerrainMatrixTextured(int grid);      // 1 when the grid has a texture
int GetTerrainMatrixWireframe(int grid);  // 1 while drawn as wireframe

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | grid number outside 1 to 22000000          | 7010, result 0; nothing changes              |
// | a grid never made, or deleted              | 7013, result 0; nothing changes              |
// |                                            |   (TerrainMatrixExists: 0, nothing recorded) |
// | a grid whose vertices pass what one buffer | 7015 and the box "Failed to create matrix    |
// |   holds (2 GiB: 3900 x 3900 tiles)         |   vertex buffer"; no grid, nothing allocated |
// | a point or tile outside the grid           | 7017; a tile number outside the texture's    |
// |                                            |   cells: 7016                                |
// | a missing vector; an image number out of   | 7801; 501; an image without a texture: 502   |
// |   range                                    |                                              |
// | a texture divide of 0; below 0             | nothing changes; a box, and the grid is      |
// |                                            |   textured as given                          |
// | a mode, filter or height bound out of      | taken as given, nothing recorded (heights    |
// |   range                                    |   below 1 randomize to 0)                    |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points (wired by the core) -----------------------------------------------
// Takes the device; sets fog off (colour 0, linear vertex fog from 0 to 50000) and light 0 to a
// white directional light along (0.1, -0.7, 0.2), enabled.
void Constructor(void* handle = nullptr, void* imageHandle = nullptr);
void Destructor();  // deletes every grid
void SetErrorHandler(int32_t* record);
void PassCoreData(CoreData* core);  // keeps the record; binds the vector services, AutoPositionCamera
void RefreshD3D(int mode);          // 0: Destructor; 1: Constructor and PassCoreData again
// Stores the entry points and the two per-pass hooks into the table's `terrain` block and its
// RefreshD3D broadcast slot.
void FillLinks(ModuleLinkTable& table);

// ---- Per-pass hooks (called by the core in every pass of every camera) -----------------------
void DrawOpaqueMatrices();       // the grids that are not transparent, in creation order
void DrawTransparentMatrices();  // the transparent ones (not in a mirrored pass)

}  // namespace korvo::terrain
