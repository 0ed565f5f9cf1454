// The level module on real levels: every IBSP map of Debian's openarena-data, openarena-081-maps
// and openarena-oacmp1 packages (GPL game data, read where the packages install them; nothing of
// them is copied into the repository), loaded with the shader scripts and textures of every
// archive beside it. For each map: the loaded level's counts against the file's own lumps and
// scripts read by an independent little reader (real_files.h), the textures it misses among them;
// a picture from every spawn point of its entities, in which no backdrop pixel may show where the
// nearest thing the view ray meets is a wall of the world the level draws opaque; and a sphere
// dropped at each spawn point onto its floor, then walked and pushed into the walls under gravity
// in eight directions through a camera collision slot, never crossing a solid face (of the world
// or of a brush model that blocks), ending inside a wall or falling below the level. Sweeps that
// once went through solid faces of particular maps, step by step, go through none; nor, on every
// map of the game folder, do spheres and ellipsoids swept over its bent polygons (terrain) in many
// headings, or slid far from its spawn points. Skipped with
// a message for each package or archive that is absent. The sanitizer build runs a few maps and
// spawn points only. KORVO_LEVEL_PICTURES names a folder for the pictures (PNG, drawn at a fixed
// clock) and KORVO_OPENARENA_DIR another game folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "platform/imaging/imaging.h"
#include "real_files.h"
#include "world_fixture.h"

namespace korvo::level::test {
namespace {

using real::V3;
using Triangle = real::TriangleTree::Triangle;

std::string GameFolder() {
    const char* given = std::getenv("KORVO_OPENARENA_DIR");
    return given && *given ? given : "/usr/share/games/openarena/baseoa";
}
// The packages whose maps are tested, by the archive that holds them.
struct Package {
    const char *archive, *name;
};
const Package Packages[] = {{"pak0.pk3", "openarena-data"},
                            {"pak1-maps.pk3", "openarena-081-maps"},
                            {"z_oacmp-volume1-v3.pk3", "openarena-oacmp1"}};

#ifdef KORVO_SANITIZE
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
// The sanitizer build's maps: an indoor one, an island of terrain meshes, a large one and one
// whose floor is a brush model.
const std::set<std::string> SanitizedMaps = {"oa_dm4", "islanddm", "ctf_inyard", "oacmpdm9"};
constexpr size_t SanitizedSpawns = 2;

struct MapRef {
    std::string archive, member, name;
    std::string package;  // of a package that is not installed: archive and member empty
};

// The maps of an archive (its "maps/NAME.bsp" members; the sanitizer build's few only), each named
// `prefix` NAME; false when the archive cannot be opened.
bool AddArchiveMaps(const std::string& path, const std::string& prefix, const std::string& package,
                    std::vector<MapRef>* out) {
    real::Archive archive;
    if (!archive.Open(path)) return false;
    for (const std::string& n : archive.names()) {
        if (n.rfind("maps/", 0) != 0 || n.size() < 9 || n.compare(n.size() - 4, 4, ".bsp") != 0) continue;
        const std::string name = n.substr(5, n.size() - 9);
        if (Sanitized && !SanitizedMaps.count(name)) continue;
        out->push_back({path, n, prefix + name, package});
    }
    return true;
}

std::vector<MapRef> PackageMaps() {
    std::vector<MapRef> out;
    for (const Package& p : Packages)
        if (!AddArchiveMaps(GameFolder() + "/" + p.archive, "", p.name, &out))
            out.push_back({"", "", std::string(p.name) + "_absent", p.name});
    return out;
}

constexpr double RadiusFile = 15;  // the sphere, as wide as a player
constexpr double EyeHeight = 26;   // above the spawn origin
constexpr double StepFile = 8;     // per frame, along and down
constexpr int WalkFrames = 40;
constexpr double PushStep = 16;  // a push: twice as fast and far longer
constexpr int PushFrames = 100;
constexpr uint32_t Magenta = 0xFF00FF;  // magenta: no texel of these levels is exactly that
constexpr float FarWorld = 500;

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

V3 ToFile(float x, float y, float z) {
    const Point3 p = WorldToFile(x, y, z);
    return {p.x, p.y, p.z};
}
math::Vec3 ToWorld(const V3& p) {
    const Point3 w = FileToWorld(float(p[0]), float(p[1]), float(p[2]));
    return {w.x, w.y, w.z};
}

// What the independent reader says a face is for the view and the sweep.
struct FaceKind {
    // Of model 0, the world. The views leave brush models out: the level draws their faces only
    // while the leaf that lists them is seen.
    bool world = false;
    bool sky = false;
    bool opaque = false;    // drawn, hiding what lies behind it
    bool frontOnly = true;  // drawn only from the side its front faces
    bool solid = false;     // blocks a sweep
};

class RealMap : public WorldTest, public ::testing::WithParamInterface<MapRef> {
  protected:
    void SetUp() override {
        if (GetParam().archive.empty())
            GTEST_SKIP() << "the " << GetParam().package << " package is not installed in " << GameFolder()
                         << " (scripts/install-deps.sh installs it)";
        WorldTest::SetUp();
        camera::SetCameraBackdropColour(0, 0xFF000000u | Magenta);
        camera::SetCameraRange(0, 0.1f, FarWorld);
        os::SetDriveRoot(GameFolder());
    }
    void TearDown() override {
        if (GetParam().archive.empty()) return;
        os::SetDriveRoot("");
        WorldTest::TearDown();
    }

    // Reads the map and its archives independently.
    void ReadIndependently() {
        for (const std::string& path : real::ArchivesIn(GameFolder())) {
            real::Archive a;
            if (a.Open(path)) archives.push_back(std::move(a));
        }
        real::Archive own;
        ASSERT_TRUE(own.Open(GetParam().archive));
        auto bytes = own.Read(GetParam().member);
        ASSERT_TRUE(bytes);
        ASSERT_TRUE(real::ReadBsp(*bytes, &bsp));
        scripts = real::ReadScripts(archives);
        textures = real::ResolveTextures(bsp, scripts, archives);
        kinds.resize(bsp.faces.size());
        for (size_t i = 0; i < bsp.faces.size(); ++i) {
            kinds[i] = Kind(bsp.faces[i]);
            // The faces of brush models block as the entity naming the model does.
            const int m = bsp.ModelOf(i);
            kinds[i].world = m == 0;
            kinds[i].solid = kinds[i].solid && (m <= 0 || ModelBlocks(bsp.models[size_t(m)].className));
        }
    }

    // Brush models never move in the level module: walls, doors, platforms, trains and buttons
    // ("func_" entities) block where they stand, illusionary walls and triggers do not.
    static bool ModelBlocks(const std::string& className) {
        return className.rfind("func_", 0) == 0 && className != "func_illusionary";
    }

    // The triangles the views and walks are checked against: the polygons and meshes of the world
    // and of the brush models as the file gives them, and their patches as the module tessellated
    // them (a curve has no single set of triangles to compare with).
    void BuildTree(const LevelData& l) {
        std::vector<real::TriangleTree::Triangle> triangles = real::LevelTriangles(bsp);
        for (size_t f = 0; f < l.faces.size(); ++f) {
            if (l.faces[f].type != FacePatch || l.faces[f].patch < 0 || bsp.ModelOf(f) < 0) continue;
            const PatchMesh& p = l.patches[size_t(l.faces[f].patch)];
            auto at = [&](uint16_t i) { return ToFile(p.vertices[i].x, p.vertices[i].y, p.vertices[i].z); };
            for (size_t i = 0; i + 2 < p.indices.size(); i += 3)
                triangles.push_back(
                    {at(p.indices[i]), at(p.indices[i + 1]), at(p.indices[i + 2]), int32_t(f)});
        }
        tree.Build(std::move(triangles));
    }

    // A face as the level is meant to show it and to block: a face without a script is drawn
    // opaque when its texture is found; a scripted one as its first stage with a texture, from its
    // front; sky faces show the backdrop.
    FaceKind Kind(const real::Face& f) const {
        FaceKind k;
        const std::string name = Lower(
            f.shader >= 0 && size_t(f.shader) < bsp.shaders.size() ? bsp.shaders[size_t(f.shader)] : "");
        auto it = scripts.find(name);
        auto found = [&](const std::string& texture) {
            const std::string n = Lower(texture);
            if (n == "$lightmap" || n == "$whiteimage") return true;
            auto r = textures.name.find(n);
            return r != textures.name.end() && r->second;
        };
        if (it == scripts.end()) {
            k.opaque = found(name);
            k.frontOnly = f.type == 1;
            k.solid = f.type != 4;
            return k;
        }
        const real::Script& s = it->second;
        k.sky = s.sky;
        for (const real::Stage& st : s.stages)
            if (!st.names.empty() && found(st.names[0])) {
                k.opaque = st.opaque;
                break;
            }
        k.frontOnly = true;
        k.solid = f.type == 2 || ((f.type == 1 || f.type == 3) && (!s.nonsolid || s.playerclip));
        return k;
    }

    // The front of a triangle (clockwise seen from the front, as IBSP files wind them).
    static V3 Front(const real::TriangleTree::Triangle& t) {
        const V3 e1{t.b[0] - t.a[0], t.b[1] - t.a[1], t.b[2] - t.a[2]};
        const V3 e2{t.c[0] - t.a[0], t.c[1] - t.a[1], t.c[2] - t.a[2]};
        return {-(e1[1] * e2[2] - e1[2] * e2[1]), -(e1[2] * e2[0] - e1[0] * e2[2]),
                -(e1[0] * e2[1] - e1[1] * e2[0])};
    }

    // Draws the view from a spawn point (eye height above it, looking along its angle); the share
    // of the picture that shows the backdrop where the ray through the pixel meets an opaque wall
    // first. The picture is kept for KORVO_LEVEL_PICTURES with those pixels green.
    double BackdropThroughWalls(const real::Spawn& s) {
        const V3 eye{s.origin[0], s.origin[1], s.origin[2] + EyeHeight};
        const double a = s.angle * 3.14159265358979 / 180;
        const V3 at{eye[0] + 100 * std::cos(a), eye[1] + 100 * std::sin(a), eye[2]};
        Look(0, ToWorld(eye), ToWorld(at));
        Frame();
        const std::vector<uint32_t> screen = ReadScreen();
        std::vector<uint32_t> marked = screen;
        const camera::CameraRecord* r = camera::GetCameraRecord(0);
        const gfx::Viewport& v = r->renderViewport;
        const math::Viewport mv{float(v.x), float(v.y), float(v.width), float(v.height), v.minZ, v.maxZ};
        // Whether the ray through a point of the screen meets a wall the level draws opaque before
        // anything else that hides or replaces the backdrop (a sky face), within the far range.
        auto wallFirst = [&](float sx, float sy) {
            const math::Vec3 p0 = math::Unproject({sx, sy, 0}, mv, r->projection, r->view, math::Identity());
            const math::Vec3 p1 = math::Unproject({sx, sy, 1}, mv, r->projection, r->view, math::Identity());
            const math::Vec3 dw = math::Normalize(p1 - p0);
            const V3 o = ToFile(p0.x, p0.y, p0.z);
            const V3 e = ToFile(p0.x + dw.x, p0.y + dw.y, p0.z + dw.z);
            const V3 d{e[0] - o[0], e[1] - o[1], e[2] - o[2]};  // one world unit long
            const double maxT = 0.98 * (FarWorld - 0.1) / std::max(0.01f, math::Dot(dw, r->look));
            double t = 0;
            const int hit = tree.Nearest(
                o, d, maxT,
                [&](const Triangle& tri) {
                    const FaceKind& k = kinds[size_t(tri.face)];
                    return k.world && (k.sky || k.opaque);
                },
                &t);
            if (hit < 0) return false;
            const auto& tri = tree.triangles()[size_t(hit)];
            const FaceKind& k = kinds[size_t(tri.face)];
            if (k.sky) return false;
            const V3 n = Front(tri);
            return !(k.frontOnly && n[0] * d[0] + n[1] * d[1] + n[2] * d[2] > 0);
        };
        // A backdrop pixel is a hole when the rays through its centre and its four corners all
        // meet a wall: a pixel on an edge, where rounding decides, is not counted.
        int faults = 0;
        for (int y = 0; y < ScreenH; ++y)
            for (int x = 0; x < ScreenW; ++x) {
                if ((screen[size_t(y) * ScreenW + size_t(x)] & 0xFFFFFF) != Magenta) continue;
                const float fx = float(x), fy = float(y);
                if (!wallFirst(fx + 0.5f, fy + 0.5f) || !wallFirst(fx, fy) || !wallFirst(fx + 1, fy) ||
                    !wallFirst(fx, fy + 1) || !wallFirst(fx + 1, fy + 1))
                    continue;
                ++faults;
                marked[size_t(y) * ScreenW + size_t(x)] = 0xFF00FF00u;
            }
        if (std::getenv("KORVO_LEVEL_PICTURES")) pictures.push_back(marked);
        return double(faults) / double(ScreenW * ScreenH);
    }

    // The pictures side by side, four in a row, as one PNG in the KORVO_LEVEL_PICTURES folder.
    void WritePictures() const {
        const char* dir = std::getenv("KORVO_LEVEL_PICTURES");
        if (!dir || pictures.empty()) return;
        const int columns = 4, rows = int(pictures.size() + 3) / 4;
        std::vector<uint32_t> sheet(size_t(columns * ScreenW) * size_t(rows * ScreenH), 0xFF404040u);
        for (size_t i = 0; i < pictures.size(); ++i)
            for (int y = 0; y < ScreenH; ++y)
                std::copy_n(pictures[i].data() + size_t(y) * ScreenW, ScreenW,
                            sheet.data() +
                                (size_t(int(i) / columns * ScreenH + y) * columns + size_t(i % 4)) * ScreenW);
        imaging::SaveSurfaceToFile(
            std::string(dir) + "/" + GetParam().name + ".png", imaging::FilePng,
            imaging::ConstSurfaceView(gfx::FmtX8R8G8B8, columns * ScreenW, rows * ScreenH,
                                      columns * ScreenW * 4, reinterpret_cast<const uint8_t*>(sheet.data())),
            nullptr);
    }

    bool Solid(int32_t f) const { return kinds[size_t(f)].solid; }
    bool Solid(const Triangle& t) const { return kinds[size_t(t.face)].solid; }
    // A solid triangle that blocks a sphere at p: one whose front side (or plane) holds p, or one
    // of a patch (a surface of its own, solid from either side).
    bool SolidFacing(const Triangle& t, const V3& p) const {
        const V3 n = Front(t);
        return Solid(t) && (bsp.faces[size_t(t.face)].type == 2 ||
                            n[0] * (p[0] - t.a[0]) + n[1] * (p[1] - t.a[1]) + n[2] * (p[2] - t.a[2]) >= 0);
    }

    static std::string Text(const V3& p) {
        char text[64];
        std::snprintf(text, sizeof text, "(%.1f, %.1f, %.1f)", p[0], p[1], p[2]);
        return text;
    }
    // A face for a failure message.
    std::string Describe(int32_t f) const {
        if (f < 0 || size_t(f) >= bsp.faces.size()) return "no face";
        const real::Face& face = bsp.faces[size_t(f)];
        return "face " + std::to_string(f) + " of type " + std::to_string(face.type) + " (" +
               bsp.shaders[size_t(face.shader)] + ")";
    }

    // The collision slot's sphere on the camera, standing at a file-space point.
    void PlaceSphere(const V3& at) {
        const math::Vec3 w = ToWorld(at);
        camera::PositionCamera(0, w.x, w.y, w.z);
        SetCameraCollisionSphere(1, 0, float(RadiusFile * FileToWorldScale), 0);
        Step({0, 0, 0});  // a slot's first sweep starts where its entity then stands
    }

    // The solid face the segment from a to b crosses from its front (a patch from either side), or
    // -1: a sphere behind a brush's face is inside the brush already, come in where no face is
    // drawn.
    // Faces in `passed` are left out.
    int Crosses(const V3& a, const V3& b, const std::set<int32_t>* passed = nullptr) const {
        const V3 d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        double t = 0;
        const int hit = tree.Nearest(
            a, d, 1.0,
            [&](const Triangle& tri) { return SolidFacing(tri, a) && !(passed && passed->count(tri.face)); },
            &t);
        return hit < 0 ? -1 : tree.triangles()[size_t(hit)].face;
    }

    // How far each polygon's vertices lie from the plane of its largest triangle, in file units (0
    // for the other faces and for polygons without area).
    std::vector<double> Bends() const {
        std::vector<double> out(bsp.faces.size(), 0);
        for (size_t f = 0; f < bsp.faces.size(); ++f) {
            const real::Face& face = bsp.faces[f];
            if (face.type != 1) continue;
            V3 origin{}, normal{};
            double largest = 0;
            for (const auto& t : real::FaceTriangles(bsp, face)) {
                const Triangle tri{bsp.positions[size_t(t[0])], bsp.positions[size_t(t[1])],
                                   bsp.positions[size_t(t[2])], int32_t(f)};
                const V3 g = Front(tri);
                const double area = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
                if (area > largest) {
                    largest = area;
                    origin = tri.a;
                    normal = {g[0] / area, g[1] / area, g[2] / area};
                }
            }
            if (!(largest > 0)) continue;
            for (int32_t v = face.firstVertex; v < face.firstVertex + face.vertexCount; ++v) {
                const V3& p = bsp.positions[size_t(v)];
                out[f] = std::max(out[f],
                                  std::fabs(normal[0] * (p[0] - origin[0]) + normal[1] * (p[1] - origin[1]) +
                                            normal[2] * (p[2] - origin[2])));
            }
        }
        return out;
    }

    // The solid faces the segment from a to b comes through from behind (their back towards a),
    // inside them.
    void CrossedFromBehind(const V3& a, const V3& b, std::set<int32_t>* faces) const {
        const V3 d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        double t = 0;
        for (;;) {
            const int hit = tree.Nearest(
                a, d, 1.0,
                [&](const Triangle& tri) {
                    return Solid(tri) && !SolidFacing(tri, a) && !faces->count(tri.face);
                },
                &t);
            if (hit < 0) return;
            faces->insert(tree.triangles()[size_t(hit)].face);
        }
    }

    // The map read independently, loaded and its triangle tree built: the loaded level, or null
    // after a failure.
    const LevelData* LoadForSweeps() {
        ReadIndependently();
        if (HasFatalFailure()) return nullptr;
        LoadWorld(GetParam().archive.c_str(), GetParam().member.c_str());
        EXPECT_EQ(errorRecord, 0);
        if (errorRecord != 0 || !State().level) return nullptr;
        BuildTree(*State().level);
        return State().level.get();
    }

    // Whether a shape reaching r about the centre meets the triangle from behind as the centre
    // moves along `path`: the centre nearer than r to it while behind its plane (a patch, solid
    // from either side, never is). The distance to a triangle along a straight move has one least
    // value and no other dip: its least on the part of each move behind the plane is found by
    // golden section.
    bool MetFromBehind(const Triangle& t, const std::vector<V3>& path, double r) const {
        if (bsp.faces[size_t(t.face)].type == 2) return false;
        const V3 n = Front(t);
        const auto side = [&](const V3& q) {
            return n[0] * (q[0] - t.a[0]) + n[1] * (q[1] - t.a[1]) + n[2] * (q[2] - t.a[2]);
        };
        for (size_t k = 1; k < path.size(); ++k) {
            const V3 &a = path[k - 1], &b = path[k];
            const double sa = side(a), sb = side(b);
            if (sa >= 0 && sb >= 0) continue;
            // The part of the move behind the plane, from share lo to share hi.
            double lo = 0, hi = 1;
            if (sa >= 0) lo = sa / (sa - sb);
            if (sb >= 0) hi = sa / (sa - sb);
            const auto at = [&](double u) {
                return real::PointTriangleDistance(
                    {a[0] + (b[0] - a[0]) * u, a[1] + (b[1] - a[1]) * u, a[2] + (b[2] - a[2]) * u}, t);
            };
            const double golden = 0.381966011250105;
            double x1 = lo + golden * (hi - lo), x2 = hi - golden * (hi - lo);
            double f1 = at(x1), f2 = at(x2);
            for (int i = 0; i < 60 && std::min({f1, f2}) >= r; ++i) {
                if (f1 < f2) {
                    hi = x2;
                    x2 = x1;
                    f2 = f1;
                    x1 = lo + golden * (hi - lo);
                    f1 = at(x1);
                } else {
                    lo = x1;
                    x1 = x2;
                    f1 = f2;
                    x2 = hi - golden * (hi - lo);
                    f2 = at(x2);
                }
            }
            if (std::min({f1, f2, at(lo), at(hi)}) < r) return true;
        }
        return false;
    }

    // Whether a shape reaching `reach` from p stands clear of everything solid: farther from every
    // solid face, and outside every solid brush (a player clip, which has no faces, does not count:
    // maps lay them over terrain to smooth it).
    bool Clear(const V3& p, double reach) const {
        return tree.Distance(p, reach + 0.5, [&](const Triangle& t) { return Solid(t); }) >= reach + 0.5 &&
               !bsp.InsideBrush(p, real::ContentsSolid);
    }

    // A sweep from one file-space point to another with the given radii (world units) through the
    // slot hook's five steps (where the sweep ends when allowed 1 to 5 of them): the first step that
    // goes through a solid face from its front, or ends on a solid triangle's front side nearer than
    // half the smallest radius to it, described; "" when none does. As the module does, a flat
    // polygon (`bends`: no vertex a unit or more off its plane) that the way came through from
    // behind is passed for the rest of the sweep, and a triangle the shape met from behind (a
    // one-sided face lets it pass there) is not held to the distance, nor are the faces about a
    // step that ends inside a solid brush or a player clip (come in where no face is drawn).
    std::string StepFault(const LevelData& l, const V3& start, const V3& end, math::Vec3 radii,
                          const std::vector<double>& bends) const {
        const math::Vec3 a = ToWorld(start), b = ToWorld(end);
        const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z}, r[3] = {radii.x, radii.y, radii.z};
        const double clearance = 0.5 * WorldLengthToFile(std::min({radii.x, radii.y, radii.z}));
        const double reach = WorldLengthToFile(std::max({radii.x, radii.y, radii.z}));
        std::set<int32_t> passed;
        std::vector<V3> path{start};
        V3 before = start;
        for (int depth = 1; depth <= 5; ++depth) {
            float out[3];
            SweepLevel(l, from, to, r, out, depth);
            const V3 p = ToFile(out[0], out[1], out[2]);
            const std::string step =
                "step " + std::to_string(depth) + " from " + Text(before) + " to " + Text(p);
            if (const int crossed = Crosses(before, p, &passed); crossed >= 0)
                return step + " goes through " + Describe(crossed);
            std::set<int32_t> behind;
            CrossedFromBehind(before, p, &behind);
            for (int32_t f : behind)
                if (bends[size_t(f)] < 1) passed.insert(f);
            path.push_back(p);
            int near = -1;
            const auto held = [&](const Triangle& t) {
                return SolidFacing(t, p) && !passed.count(t.face) &&
                       !(real::PointTriangleDistance(p, t) < clearance && MetFromBehind(t, path, reach));
            };
            if (tree.Distance(p, clearance, held, &near) < clearance &&
                !bsp.InsideBrush(p, real::ContentsSolid | real::ContentsPlayerClip))
                return step + " ends inside " + Describe(tree.triangles()[size_t(near)].face);
            before = p;
        }
        return "";
    }

    V3 CameraFile() const {
        return ToFile(camera::GetCameraPositionX(0), camera::GetCameraPositionY(0),
                      camera::GetCameraPositionZ(0));
    }
    // One frame of the slot hooks after the camera was moved by `move` (file units).
    V3 Step(const V3& move) {
        const V3 p = CameraFile();
        const math::Vec3 w = ToWorld({p[0] + move[0], p[1] + move[1], p[2] + move[2]});
        camera::PositionCamera(0, w.x, w.y, w.z);
        CollideWorldSlots();
        UpdateWorldSlots();
        return CameraFile();
    }

    std::vector<real::Archive> archives;
    real::Bsp bsp;
    std::map<std::string, real::Script> scripts;
    real::TextureUse textures;
    std::vector<FaceKind> kinds;
    real::TriangleTree tree;
    std::vector<std::vector<uint32_t>> pictures;
    // Animated and moving stages drawn at one time: the pictures of two builds compare pixel for
    // pixel.
    korvo::test::FakeClock clock{123456};
};

void PrintTo(const MapRef& m, std::ostream* os) { *os << m.name; }

TEST_P(RealMap, LoadsDrawsAndCollides) {
    const MapRef& map = GetParam();
    ReadIndependently();
    if (HasFatalFailure()) return;

    // ---- Loading: what the module built against the file's own records ----
    LoadWorld(map.archive.c_str(), map.member.c_str());
    ASSERT_EQ(errorRecord, 0);
    ASSERT_EQ(State().worldType, 3);
    const LevelData& l = *State().level;
    ASSERT_TRUE(l.flags & LevelReady);
    BuildTree(l);
    EXPECT_EQ(l.faces.size(), bsp.faces.size());
    size_t patches = 0;
    for (const real::Face& f : bsp.faces) patches += real::PatchHasCurve(bsp, f);
    EXPECT_EQ(l.patches.size(), patches);
    EXPECT_EQ(l.textures.lightmaps.size(), size_t(bsp.lightmaps));
    EXPECT_EQ(l.textures.textures.size(), textures.found.size());
    // The names no archive holds, as the program sees them.
    size_t missing = 0;
    for (const auto& [name, found] : textures.name) missing += !found;
    EXPECT_EQ(size_t(GetWorldMissingTextures()), missing);

    // The scripts the faces use: as many faces with one, and the same scripts by name.
    std::set<std::string> used, usedExpected;
    size_t scripted = 0, scriptedExpected = 0;
    for (size_t i = 0; i < l.faces.size(); ++i) {
        if (l.faces[i].scriptIndex >= 0) {
            ++scripted;
            used.insert(Lower(l.scripts.scripts[size_t(l.faces[i].scriptIndex)].name));
        }
        const std::string n = Lower(bsp.shaders[size_t(bsp.faces[i].shader)]);
        if (scripts.count(n)) {
            ++scriptedExpected;
            usedExpected.insert(n);
        }
    }
    EXPECT_EQ(scripted, scriptedExpected);
    EXPECT_EQ(used, usedExpected);

    std::vector<real::Spawn> spawns = real::SpawnPoints(bsp.entities);
    ASSERT_FALSE(spawns.empty()) << "no spawn point in the entities";
    if (Sanitized && spawns.size() > SanitizedSpawns) spawns.resize(SanitizedSpawns);

    // ---- Drawing: no backdrop through walls from any spawn point ----
    for (size_t i = 0; i < spawns.size(); ++i) {
        const double share = BackdropThroughWalls(spawns[i]);
        EXPECT_LE(share, 0.001) << "spawn " << i << " at " << spawns[i].origin[0] << " "
                                << spawns[i].origin[1] << " " << spawns[i].origin[2];
    }
    WritePictures();

    // ---- Collision: a sphere dropped at each spawn point, walked and pushed into the walls ----
    const auto solid = [&](const Triangle& t) { return Solid(t); };
    // Moved `frames` frames of `step` along heading `heading` (45-degree steps from +x) under
    // gravity from `rest`: never through a face, never below the level but into an open pit, and
    // ending farther than half the radius from every solid face, unless it went where no face is
    // drawn to stop it (into a solid brush or a player clip, whose hidden sides are no faces).
    const auto move = [&](const V3& rest, int heading, int frames, double step, const char* how) {
        const double a = heading * 3.14159265358979 / 4;
        PlaceSphere(rest);
        V3 p = rest;
        for (int frame = 0; frame < frames; ++frame) {
            const V3 q = Step({step * std::cos(a), step * std::sin(a), -step});
            const int crossed = Crosses(p, q);
            ASSERT_EQ(crossed, -1) << "passed through a face " << how << " " << heading << " at " << Text(q)
                                   << ": " << Describe(crossed);
            if (q[2] < bsp.mins[2]) {
                // Off the level's bottom: only by falling into an open pit, with nothing solid
                // below the place where it left the level.
                double t = 0;
                const int below = tree.Nearest(p, {0, 0, -1}, p[2] - bsp.mins[2] + 1, solid, &t);
                ASSERT_LT(below, 0) << "below the level " << how << " " << heading << " at " << Text(q);
                return;
            }
            p = q;
            if (bsp.InsideBrush(q, real::ContentsSolid | real::ContentsPlayerClip)) return;
        }
        int near = -1;
        const double clear = tree.Distance(p, RadiusFile, solid, &near);
        EXPECT_GE(clear, RadiusFile * 0.5)
            << "inside a wall " << how << " " << heading << " at " << Text(p) << ": "
            << Describe(near >= 0 ? tree.triangles()[size_t(near)].face : -1);
    };
    for (size_t i = 0; i < spawns.size(); ++i) {
        SCOPED_TRACE("spawn " + std::to_string(i) + " at " + Text(spawns[i].origin));
        // Dropped: it falls until something stops it (it then sinks less than half a step).
        PlaceSphere(spawns[i].origin);
        V3 p = spawns[i].origin;
        bool landed = false;
        for (int frame = 0; frame < 400 && !landed; ++frame) {
            const V3 q = Step({0, 0, -StepFile});
            const int crossed = Crosses(p, q);
            ASSERT_EQ(crossed, -1) << "fell through a floor at " << Text(q) << ": " << Describe(crossed);
            landed = p[2] - q[2] < StepFile / 2;
            p = q;
        }
        ASSERT_TRUE(landed) << "still falling at " << Text(p);
        EXPECT_LE(tree.Distance(p, 2 * RadiusFile, solid), RadiusFile + 1)
            << "resting on nothing at " << Text(p);
        // From there walked a few steps and pushed far, in eight directions.
        const V3 rest = p;
        for (int heading = 0; heading < 8; ++heading) {
            move(rest, heading, WalkFrames, StepFile, "walking");
            if (HasFatalFailure()) return;
            move(rest, heading, PushFrames, PushStep, "pushed");
            if (HasFatalFailure()) return;
        }
    }
}

std::string ParamName(const ::testing::TestParamInfo<MapRef>& p) {
    std::string n = p.param.name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Packages, RealMap, ::testing::ValuesIn(PackageMaps()), ParamName);

// ---- Sweeps that once went wrong on real levels ----

// A sphere of a player's radius swept from one file-space point to another through the slot
// hook's five steps.
struct KnownSweep {
    const char *archive, *map, *what;
    V3 from, to;
};
const KnownSweep KnownSweeps[] = {
    // Along a bent terrain polygon's slope into a hill (face 1654), whose other slopes the move,
    // carried on, comes through from behind.
    {"pak1-maps.pk3",
     "oa_shouse",
     "into a terrain hill",
     {-1070.9, 1338.165, 301.770},
     {-1210.9, 1338.165, 301.770}},
    // A long move that slides up the terrain and meets a sky face (face 2556, the plane z = 1168
    // facing down) far from the line it set out on.
    {"pak6-patch088.pk3",
     "mlca1",
     "up the terrain under the sky",
     {-368, -1088, 335.034},
     {-3196.427, 1740.427, 335.034}},
};

std::vector<MapRef> KnownSweepMaps() {
    std::vector<MapRef> out;
    for (const KnownSweep& k : KnownSweeps) {
        const std::string path = GameFolder() + "/" + k.archive;
        real::Archive archive;
        if (archive.Open(path))
            out.push_back({path, std::string("maps/") + k.map + ".bsp", k.map, ""});
        else
            out.push_back({"", "", k.map, std::string("the archive ") + k.archive + " of OpenArena"});
    }
    return out;
}

using RealSweep = RealMap;

// Each step of the way (where the sweep ends when allowed 1 to 5 steps) goes through no solid
// face from its front, and ends farther than half the radius from every solid face.
TEST_P(RealSweep, KnownSweepsStayOutOfTheSolid) {
    const LevelData* loaded = LoadForSweeps();
    if (!loaded) return;
    const LevelData& l = *loaded;
    const MapRef& map = GetParam();
    const auto solid = [&](const Triangle& t) { return Solid(t); };
    const float r = float(RadiusFile * FileToWorldScale);
    for (const KnownSweep& k : KnownSweeps) {
        if (map.name != k.map) continue;
        const math::Vec3 a = ToWorld(k.from), b = ToWorld(k.to);
        const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z}, radii[3] = {r, r, r};
        V3 before = k.from;
        for (int depth = 1; depth <= 5; ++depth) {
            float out[3];
            SweepLevel(l, from, to, radii, out, depth);
            const V3 p = ToFile(out[0], out[1], out[2]);
            const int crossed = Crosses(before, p);
            EXPECT_EQ(crossed, -1) << k.what << ": step " << depth << " from " << Text(before) << " to "
                                   << Text(p) << " goes through " << Describe(crossed);
            int near = -1;
            const double clear = tree.Distance(p, RadiusFile, solid, &near);
            EXPECT_GE(clear, RadiusFile * 0.5)
                << k.what << ": step " << depth << " ends at " << Text(p) << " inside "
                << Describe(near >= 0 ? tree.triangles()[size_t(near)].face : -1);
            before = p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Maps, RealSweep, ::testing::ValuesIn(KnownSweepMaps()), ParamName);

// ---- Sweeps over bent polygons and long slides ----

// Every map of the game folder's archives (those of the maps' packages and the patches that bring
// their later versions), named by archive and map; the sanitizer build's few maps only.
std::vector<MapRef> ArchiveMaps() {
    std::vector<MapRef> out;
    for (const std::string& path : real::ArchivesIn(GameFolder())) {
        const std::string file = path.substr(path.find_last_of('/') + 1);
        AddArchiveMaps(path, file.substr(0, file.size() - 4) + "_", "openarena-data", &out);
    }
    if (out.empty()) out.push_back({"", "", "openarena_absent", "openarena-data"});
    return out;
}

using RealSlide = RealMap;

// The polygons of the world that block whose vertices lie on no one plane: farther than a
// hundredth of a unit from the plane of the face's largest triangle (terrain; the module judges
// those bent by a unit or more triangle by triangle, the others as flat).
std::vector<int32_t> BentPolygons(const std::vector<double>& bends, const std::vector<FaceKind>& kinds) {
    std::vector<int32_t> out;
    for (size_t f = 0; f < bends.size(); ++f)
        if (bends[f] > 0.01 && kinds[f].world && kinds[f].solid) out.push_back(int32_t(f));
    return out;
}

// The shapes swept (world radii): a player's sphere, a tall ellipsoid and one wider than tall.
math::Vec3 SweptShapes(float r, int shape) {
    const math::Vec3 shapes[] = {{r, r, r}, {r, 1.8f * r, r}, {1.4f * r, 0.7f * r, 1.1f * r}};
    return shapes[shape];
}

// Spheres and ellipsoids set out just above two triangles of each of up to 24 bent polygons of a map
// (spread over its list), in 8 headings, each down into the slope, along it and up, a few frames'
// move and a long slide: no step goes through a solid face from its front, nor ends inside one.
// The sanitizer build takes 4 polygons and every other heading.
TEST_P(RealSlide, SweepsOverBentPolygonsStayOutOfTheSolid) {
    const LevelData* loaded = LoadForSweeps();
    if (!loaded) return;
    const LevelData& l = *loaded;
    const std::vector<double> bends = Bends();
    const std::vector<int32_t> bent = BentPolygons(bends, kinds);
    if (bent.empty()) GTEST_SKIP() << "no bent polygon in " << GetParam().name;
    const float r = float(RadiusFile * FileToWorldScale);
    const size_t faces = std::min<size_t>(bent.size(), Sanitized ? 4 : 24);
    int checked = 0, failures = 0;
    for (size_t i = 0; i < faces && failures < 8; ++i) {
        const int32_t f = bent[i * bent.size() / faces];
        const auto triangles = real::FaceTriangles(bsp, bsp.faces[size_t(f)]);
        for (size_t t : {size_t(0), triangles.size() / 2}) {
            const auto& tri = triangles[t];
            const Triangle corners{bsp.positions[size_t(tri[0])], bsp.positions[size_t(tri[1])],
                                   bsp.positions[size_t(tri[2])], f};
            V3 n = Front(corners);
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (!(length > 0)) continue;
            for (double& c : n) c /= length;
            for (int shape = 0; shape < 3; ++shape) {
                const math::Vec3 radii = SweptShapes(r, shape);
                const double reach = WorldLengthToFile(std::max({radii.x, radii.y, radii.z}));
                // The nearest of a few heights above the triangle's middle where the shape stands
                // clear.
                V3 start{};
                bool clear = false;
                for (double lift : {1.0, 8.0, 24.0, 48.0}) {
                    for (int k = 0; k < 3; ++k)
                        start[size_t(k)] =
                            (corners.a[size_t(k)] + corners.b[size_t(k)] + corners.c[size_t(k)]) / 3 +
                            n[size_t(k)] * (reach + lift);
                    if ((clear = Clear(start, reach))) break;
                }
                if (!clear) continue;
                for (int heading = 0; heading < 8; heading += Sanitized ? 2 : 1) {
                    const double a = heading * 3.14159265358979 / 4 + 0.1;
                    for (double climb : {-0.7, 0.0, 0.3})
                        for (double move : {40.0, 800.0}) {
                            const V3 end{start[0] + move * std::cos(a), start[1] + move * std::sin(a),
                                         start[2] + move * climb};
                            const std::string fault = StepFault(l, start, end, radii, bends);
                            ++checked;
                            if (fault.empty()) continue;
                            ADD_FAILURE()
                                << "face " << f << ", radii " << radii.x << " " << radii.y << " " << radii.z
                                << ", from " << Text(start) << " to " << Text(end) << ": " << fault;
                            ++failures;
                        }
                }
            }
        }
    }
    EXPECT_GT(checked, 0);
}

// Long slides (1500 and 4000 units, level, a little down and a little up, in 12 headings) of a
// sphere and an ellipsoid from each of up to 6 spawn points: no step goes through a solid face
// from its front, nor ends inside one. The sanitizer build takes 2 spawn points and 4 headings.
TEST_P(RealSlide, LongSlidesFromTheSpawnPointsStayOutOfTheSolid) {
    const LevelData* loaded = LoadForSweeps();
    if (!loaded) return;
    const LevelData& l = *loaded;
    const std::vector<double> bends = Bends();
    std::vector<real::Spawn> spawns = real::SpawnPoints(bsp.entities);
    const size_t spawnCount = Sanitized ? SanitizedSpawns : 6;
    if (spawns.size() > spawnCount) spawns.resize(spawnCount);
    const float r = float(RadiusFile * FileToWorldScale);
    int checked = 0, failures = 0;
    for (const real::Spawn& s : spawns) {
        for (int shape = 0; shape < 2 && failures < 8; ++shape) {
            const math::Vec3 radii = SweptShapes(r, shape);
            const double reach = WorldLengthToFile(std::max({radii.x, radii.y, radii.z}));
            if (!Clear(s.origin, reach)) continue;
            for (int heading = 0; heading < 12; heading += Sanitized ? 3 : 1) {
                const double a = heading * 3.14159265358979 / 6 + 0.05;
                for (double climb : {-0.1, 0.0, 0.05})
                    for (double move : {1500.0, 4000.0}) {
                        const V3 end{s.origin[0] + move * std::cos(a), s.origin[1] + move * std::sin(a),
                                     s.origin[2] + move * climb};
                        const std::string fault = StepFault(l, s.origin, end, radii, bends);
                        ++checked;
                        if (fault.empty()) continue;
                        ADD_FAILURE() << "radii " << radii.x << " " << radii.y << " " << radii.z << ", from "
                                      << Text(s.origin) << " to " << Text(end) << ": " << fault;
                        ++failures;
                    }
            }
        }
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Archives, RealSlide, ::testing::ValuesIn(ArchiveMaps()), ParamName);

}  // namespace
}  // namespace korvo::level::test
