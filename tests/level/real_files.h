// An independent little reader of real game data for the level tests: zip archives through zlib
// (central directory only), the lumps of an IBSP file, shader-script names and the few keywords
// that decide what a face looks like and whether it blocks, the entities' spawn points, and a
// triangle tree (polygons and meshes from their mesh vertices) for rays, segments and distances
// in file space. It shares no code with the level module, so the module's results can be checked
// against it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvo::level::real {

using V3 = std::array<double, 3>;

// ---- Archives ------------------------------------------------------------------------------
// A zip archive's members by lower-case name, in directory order.
class Archive {
  public:
    // Reads the directory; false when the file is no archive this reader knows.
    bool Open(const std::string& path);
    const std::string& path() const { return file; }
    const std::vector<std::string>& names() const { return order; }
    bool Has(const std::string& lowerName) const { return members.count(lowerName) != 0; }
    // The first member (directory order) whose lower-case name ends with `lowerTail`.
    const std::string* FindTail(const std::string& lowerTail) const;
    // A member's bytes (stored or deflated); nullopt when it cannot be read.
    std::optional<std::vector<uint8_t>> Read(const std::string& lowerName) const;

  private:
    struct Member {
        uint16_t method = 0;
        uint32_t packed = 0, size = 0, local = 0;
    };
    std::string file;
    std::map<std::string, Member> members;
    std::vector<std::string> order;
};

// The ".pk3" files of a folder and its sub-folders: the folder's first, then each sub-folder's,
// names sorted (as a level's archives are found beside it).
std::vector<std::string> ArchivesIn(const std::string& folder);

// ---- IBSP lumps ----------------------------------------------------------------------------
// Contents bits of the shaders lump.
constexpr int32_t ContentsSolid = 0x1, ContentsPlayerClip = 0x10000;
struct Face {
    int32_t shader = 0, type = 0, firstVertex = 0, vertexCount = 0, firstMesh = 0, meshCount = 0;
    int32_t lightmap = -1, width = 0, height = 0;
};
struct Bsp {
    std::string entities;
    std::vector<std::string> shaders;  // names, as stored
    std::vector<Face> faces;
    std::vector<V3> positions;  // vertex positions
    std::vector<int32_t> meshVerts;
    int lightmaps = 0;
    // The solids: every brush as the planes of its sides (normals facing out), found through the
    // tree's leaves, with the contents of its shader.
    struct Plane {
        V3 normal{};
        double distance = 0;
    };
    struct Brush {
        std::vector<Plane> sides;
        int32_t contents = 0;
    };
    std::vector<int32_t> shaderContents;
    std::vector<Plane> planes;
    std::vector<std::array<int32_t, 3>> nodes;  // plane, front child, back child
    std::vector<std::vector<int32_t>> leafBrushes;
    std::vector<Brush> brushes;
    // Whether p lies inside a brush whose contents have any of the bits of `contents`, deeper
    // than `margin` behind each of its sides.
    bool InsideBrush(const V3& p, int32_t contents, double margin = 0.01) const;
    V3 mins{}, maxs{};  // model 0: the world
    // The models' faces: model 0 is the world, the others the brush models of entities (walls,
    // doors, platforms, triggers), each with the class of the entity naming it ("" for none).
    struct Model {
        int32_t firstFace = 0, faces = 0;
        std::string className;
    };
    std::vector<Model> models;
    // The model a face belongs to, -1 for none.
    int ModelOf(size_t face) const {
        for (size_t m = 0; m < models.size(); ++m)
            if (int64_t(face) >= models[m].firstFace &&
                int64_t(face) < int64_t(models[m].firstFace) + models[m].faces)
                return int(m);
        return -1;
    }
    bool World(size_t face) const { return ModelOf(face) == 0; }
};
bool ReadBsp(const std::vector<uint8_t>& bytes, Bsp* out);

// The triangles (vertex index triples) of a polygon or mesh face: its mesh vertices when it has
// them, a fan of its vertices otherwise.
std::vector<std::array<int32_t, 3>> FaceTriangles(const Bsp& bsp, const Face& f);
// True when a patch face yields a tessellated grid: some row and some column whose three control
// points are not a closed curve (first and third point differ).
bool PatchHasCurve(const Bsp& bsp, const Face& f);

// ---- Shader scripts ------------------------------------------------------------------------
struct Stage {
    std::vector<std::string> names;  // textures, "$lightmap", "$whiteimage"
    bool opaque = true;              // blend one / zero and no alpha test
};
struct Script {
    std::string name;
    bool sky = false, nonsolid = false, playerclip = false;
    std::vector<Stage> stages;
};
// Every script of the archives' ".shader" members (archive order, directory order), the first
// definition of a name (any case) kept; by lower-case name.
std::map<std::string, Script> ReadScripts(const std::vector<Archive>& archives);

// The texture members a level needs, resolved as level loaders find them by name: a name
// without extension is tried with ".tga", then with ".jpg" in place of its last four
// characters, in every archive in order (a member matches when its name ends with the
// candidate); one texture per member name however many names lead to it.
struct TextureUse {
    std::vector<std::string> found;    // lower-case member names, in first-use order
    std::map<std::string, bool> name;  // each requested name (lower case): found or not
};
TextureUse ResolveTextures(const Bsp& bsp, const std::map<std::string, Script>& scripts,
                           const std::vector<Archive>& archives);

// ---- Entities ------------------------------------------------------------------------------
struct Spawn {
    V3 origin{};
    double angle = 0;  // degrees about z, 0 looking along +x
    std::string className;
};
// The player spawn points of the entities text (deathmatch, start and team spawns), in order.
std::vector<Spawn> SpawnPoints(const std::string& entities);

// ---- A triangle tree over a level ----------------------------------------------------------
class TriangleTree {
  public:
    struct Triangle {
        V3 a, b, c;
        int32_t face;
    };
    void Build(std::vector<Triangle> triangles);
    const std::vector<Triangle>& triangles() const { return tris; }
    // The nearest triangle the ray o + t d (0 < t <= maxT) meets, of those `use` accepts (it is
    // given the triangle); -1 when none. `t` gets its distance along d.
    template <class Use>
    int Nearest(const V3& o, const V3& d, double maxT, Use use, double* t) const;
    // The shortest distance from p to a triangle `use` accepts (up to `limit`); that triangle in
    // `which` (-1 when none is nearer than the limit).
    template <class Use>
    double Distance(const V3& p, double limit, Use use, int* which = nullptr) const;

  private:
    struct Node {
        V3 lo, hi;
        int32_t left = -1, right = -1;  // children; -1 for a leaf
        int32_t first = 0, count = 0;   // a leaf's triangles
    };
    int32_t BuildNode(int32_t first, int32_t count, int depth);
    std::vector<Triangle> tris;
    std::vector<Node> nodes;
};

// The triangles of the polygon and mesh faces of every model in file space (FaceTriangles).
std::vector<TriangleTree::Triangle> LevelTriangles(const Bsp& bsp);

// Ray and triangle (two-sided): the distance t along d, or a negative value.
double RayTriangle(const V3& o, const V3& d, const TriangleTree::Triangle& tri);
double PointTriangleDistance(const V3& p, const TriangleTree::Triangle& tri);
bool RayBox(const V3& o, const V3& invD, double maxT, const V3& lo, const V3& hi);
double PointBoxDistance(const V3& p, const V3& lo, const V3& hi);

template <class Use>
int TriangleTree::Nearest(const V3& o, const V3& d, double maxT, Use use, double* t) const {
    if (nodes.empty()) return -1;
    const V3 inv{1.0 / d[0], 1.0 / d[1], 1.0 / d[2]};
    int best = -1;
    double bestT = maxT;
    int32_t stack[128];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& n = nodes[size_t(stack[--top])];
        if (!RayBox(o, inv, bestT, n.lo, n.hi)) continue;
        if (n.left < 0) {
            for (int32_t i = n.first; i < n.first + n.count; ++i) {
                const Triangle& tri = tris[size_t(i)];
                if (!use(tri)) continue;
                const double h = RayTriangle(o, d, tri);
                if (h > 0 && h <= bestT) {
                    bestT = h;
                    best = i;
                }
            }
        } else if (top + 2 <= 128) {
            stack[top++] = n.left;
            stack[top++] = n.right;
        }
    }
    if (t) *t = bestT;
    return best;
}

template <class Use>
double TriangleTree::Distance(const V3& p, double limit, Use use, int* which) const {
    double best = limit;
    if (which) *which = -1;
    if (nodes.empty()) return best;
    int32_t stack[128];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& n = nodes[size_t(stack[--top])];
        if (PointBoxDistance(p, n.lo, n.hi) >= best) continue;
        if (n.left < 0) {
            for (int32_t i = n.first; i < n.first + n.count; ++i) {
                if (!use(tris[size_t(i)])) continue;
                const double d = PointTriangleDistance(p, tris[size_t(i)]);
                if (d < best) {
                    best = d;
                    if (which) *which = i;
                }
            }
        } else if (top + 2 <= 128) {
            stack[top++] = n.left;
            stack[top++] = n.right;
        }
    }
    return best;
}

}  // namespace korvo::level::real
