// The IBSP writer of the level generator: rooms, patches, mesh faces and billboards laid out into
// the seventeen lumps of an IBSP file, with the node chain along +x, one cluster per room and the
// visibility rows the description gives.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "levelgen/levelgen.h"

namespace korvo::levelgen {
namespace {

// Turns a LevelDesc into the bytes of an IBSP file, and makes ready descriptions to feed it.
// BuildLevel first collects faces, vertices and indices in shared lists, noting which room owns
// each face, then derives leaves, planes and nodes from the room boxes, and at last serialises the
// lumps and lays them out behind the header. Records refer to each other by list index, so the
// order in which things are appended is part of the format. Quad, Stairs, BulgePatch and
// LargeLevel only fill descriptions.
struct Writer {
    std::vector<uint8_t> b;
    void I32(int32_t v) {
        uint32_t u = uint32_t(v);
        // Shifting makes the output little-endian whatever the host's byte order.
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(u >> (8 * i)));
    }
    void F32(float f) {
        int32_t v;
        // Copies the bit pattern, so the float is stored exactly and not converted to an integer.
        std::memcpy(&v, &f, 4);
        I32(v);
    }
    void Bytes(const void* p, size_t n) {
        auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
    }
};

struct Vertex {
    Vec3 p{0, 0, 0};
    // s and t address the surface texture, ls and lt the lightmap.
    float s = 0, t = 0, ls = 0, lt = 0;
    Vec3 n{0, 0, 1};
    uint32_t colour = 0xFFFFFFFF;  // A8R8G8B8
};

struct Face {
    // Type 1 is a polygon, 2 a patch, 3 a mesh and 4 a billboard. firstVertex and firstMesh index
    // the lists shared by all faces.
    int32_t shader = 0, type = 1, firstVertex = 0, vertexCount = 0, firstMesh = 0, meshCount = 0;
    // -1 means the face has no lightmap.
    int32_t lightmap = -1;
    Vec3 origin{0, 0, 0};
    // Edge vectors of one quad for walls, but the lower and upper bounds for patches; zero for the
    // other faces.
    Vec3 vec0{0, 0, 0}, vec1{0, 0, 0};
    Vec3 normal{0, 0, 0};
    // Size of the control grid of a patch, zero for the other types.
    int32_t w = 0, h = 0;
};

struct Box {
    std::array<int32_t, 3> mins, maxs;
    // Smallest box holding both; used for the whole level's bounds and for the node boxes.
    Box Union(const Box& o) const {
        Box r;
        for (int i = 0; i < 3; ++i) {
            r.mins[size_t(i)] = std::min(mins[size_t(i)], o.mins[size_t(i)]);
            r.maxs[size_t(i)] = std::max(maxs[size_t(i)], o.maxs[size_t(i)]);
        }
        return r;
    }
};

Vec3 Axis(int a, float scale) {
    Vec3 v{0, 0, 0};
    v[size_t(a)] = scale;
    return v;
}

}  // namespace

// Byte position of a record within level.bytes. Nothing is range checked. Record 3 of the 44-byte
// vertices lies 132 bytes past the start of lump 10.
size_t RecordOffset(const BuiltLevel& level, int lump, int record, int recordSize) {
    return size_t(level.lumps[size_t(lump)].offset) + size_t(record) * size_t(recordSize);
}

BuiltLevel BuildLevel(const LevelDesc& desc) {
    BuiltLevel out;
    std::map<std::string, int> shaderIndex;
    // Numbers names in order of first use and gives a repeated name its old index, so the index
    // matches the record's place in the shader lump.
    auto shader = [&](const std::string& name) {
        auto it = shaderIndex.find(name);
        if (it != shaderIndex.end()) return it->second;
        int i = int(out.shaderNames.size());
        shaderIndex[name] = i;
        out.shaderNames.push_back(name);
        return i;
    };
    const int rooms = int(desc.rooms.size());
    std::vector<Vertex> vertices;
    std::vector<int32_t> meshVerts;
    std::vector<Face> faces;
    // Face indices per room; they become one contiguous run per leaf in the leaf face lump.
    std::vector<std::vector<int32_t>> roomFaces(static_cast<size_t>(rooms));

    // Walls: -z, +z, -y, +y, -x, +x, each facing into the room, split x split quads wound
    // clockwise seen from the room (u x v = normal, corners o, o + v, o + u + v, o + u).
    struct Wall {
        int axis;  // the wall's normal axis
        bool high;
        int u, v;
    };
    // Opposite walls swap u and v, which turns the normal round: x cross y is +z for the floor, y
    // cross x is -z for the ceiling.
    const Wall walls[6] = {{2, false, 0, 1}, {2, true, 1, 0},  {1, false, 2, 0},
                           {1, true, 0, 2},  {0, false, 1, 2}, {0, true, 2, 1}};
    for (int r = 0; r < rooms; ++r) {
        const RoomDesc& room = desc.rooms[size_t(r)];
        // Each room adds 6 * split * split wall faces from here on; patches, meshes and the rest
        // come after the walls of all rooms.
        out.roomFirstFace.push_back(int(faces.size()));
        const int split = std::max(1, room.split);
        for (int wi = 0; wi < 6; ++wi) {
            const Wall& w = walls[wi];
            // Only wall 0, the -z side, can take the floor shader; an empty one falls back to the
            // room's shader.
            const std::string& name = (wi == 0 && !room.floorShader.empty()) ? room.floorShader : room.shader;
            const int si = shader(name);
            // Size of one quad: a side of 1024 with split 4 gives 256.
            const float du = float(room.maxs[size_t(w.u)] - room.mins[size_t(w.u)]) / float(split);
            const float dv = float(room.maxs[size_t(w.v)] - room.mins[size_t(w.v)]) / float(split);
            // The high wall faces down its axis and the low wall up it, so both look into the
            // room.
            Vec3 normal = Axis(w.axis, w.high ? -1.0f : 1.0f);
            for (int a = 0; a < split; ++a)
                for (int c = 0; c < split; ++c) {
                    Vec3 o{float(room.mins[0]), float(room.mins[1]), float(room.mins[2])};
                    o[size_t(w.axis)] = float(w.high ? room.maxs[size_t(w.axis)] : room.mins[size_t(w.axis)]);
                    o[size_t(w.u)] += du * float(a);
                    o[size_t(w.v)] += dv * float(c);
                    Face f;
                    f.shader = si;
                    f.type = 1;
                    f.firstVertex = int32_t(vertices.size());
                    f.vertexCount = 4;
                    f.firstMesh = int32_t(meshVerts.size());
                    f.meshCount = 6;
                    f.lightmap = room.lightmap;
                    f.origin = o;
                    f.vec0 = Axis(w.u, du);
                    f.vec1 = Axis(w.v, dv);
                    f.normal = normal;
                    const float corner[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
                    for (const auto& k : corner) {
                        Vertex vx;
                        vx.p = o;
                        vx.p[size_t(w.u)] += du * k[0];
                        vx.p[size_t(w.v)] += dv * k[1];
                        // Texture coordinates follow world position, one repeat per 128 units, so
                        // the texture runs on across neighbouring quads.
                        vx.s = vx.p[size_t(w.u)] / 128.0f;
                        vx.t = vx.p[size_t(w.v)] / 128.0f;
                        // The lightmap stretches once over the whole wall, not over each quad:
                        // with split 2, the second column covers 0.5 to 1.
                        vx.ls = (float(a) + k[0]) / float(split);
                        vx.lt = (float(c) + k[1]) / float(split);
                        vx.n = normal;
                        vx.colour = room.colour;
                        vertices.push_back(vx);
                    }
                    // Indices count from the face's firstVertex, so the same six serve each quad.
                    meshVerts.insert(meshVerts.end(), {0, 1, 2, 0, 2, 3});
                    // Read before the push_back below, when the list size is still this face's
                    // index.
                    roomFaces[size_t(r)].push_back(int32_t(faces.size()));
                    faces.push_back(f);
                }
        }
    }
    for (const PatchDesc& p : desc.patches) {
        Face f;
        f.shader = shader(p.shader);
        f.type = 2;
        f.firstVertex = int32_t(vertices.size());
        // The points are taken as rows of width, so their number should be width * height.
        f.vertexCount = int32_t(p.points.size());
        f.lightmap = p.lightmap;
        f.w = p.width;
        f.h = p.height;
        // Starts inverted so the first point sets both bounds. A patch without points keeps these
        // extreme values.
        Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        for (size_t i = 0; i < p.points.size(); ++i) {
            Vertex vx;
            vx.p = p.points[i];
            // Points without a normal of their own get straight up.
            vx.n = i < p.normals.size() ? p.normals[i] : Vec3{0, 0, 1};
            // With width 5, point 7 is row 1, column 2. The test avoids dividing by a zero width.
            int row = p.width > 0 ? int(i) / p.width : 0, col = p.width > 0 ? int(i) % p.width : 0;
            // Runs from 0 to 1 across the patch; the max keeps a single column from dividing by
            // zero.
            vx.s = float(col) / float(std::max(1, p.width - 1));
            vx.t = float(row) / float(std::max(1, p.height - 1));
            vx.ls = vx.s;
            vx.lt = vx.t;
            for (size_t a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], vx.p[a]);
                hi[a] = std::max(hi[a], vx.p[a]);
            }
            vertices.push_back(vx);
        }
        f.origin = p.points.empty() ? Vec3{0, 0, 0} : p.points[0];
        // Patches use the two vectors for their bounds.
        f.vec0 = lo;
        f.vec1 = hi;
        out.patchFace.push_back(int(faces.size()));
        // An index outside the list goes to the nearest room, so the face still lands in a leaf;
        // this needs at least one room.
        roomFaces[size_t(std::clamp(p.room, 0, rooms - 1))].push_back(int32_t(faces.size()));
        faces.push_back(f);
    }
    for (const MeshDesc& m : desc.meshes) {
        Face f;
        f.shader = shader(m.shader);
        f.type = 3;
        f.firstVertex = int32_t(vertices.size());
        f.vertexCount = int32_t(m.points.size());
        f.firstMesh = int32_t(meshVerts.size());
        f.meshCount = int32_t(m.indices.size());
        // With fewer than three points the normal and the origin stay zero.
        if (m.points.size() >= 3) {
            // The normal comes from the first three points in list order, whatever the indices
            // say. Points (0,0,0), (0,1,0), (1,0,0) give +z.
            const Vec3 &a = m.points[0], &b = m.points[1], &c = m.points[2];
            Vec3 e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            // Clockwise seen from the front: the front is against e1 x e2.
            Vec3 n{e1[2] * e2[1] - e1[1] * e2[2], e1[0] * e2[2] - e1[2] * e2[0],
                   e1[1] * e2[0] - e1[0] * e2[1]};
            float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // Points on one line have no direction, so the normal stays zero instead of dividing
            // by zero.
            if (len > 0) f.normal = {n[0] / len, n[1] / len, n[2] / len};
            f.origin = a;
        }
        for (const Vec3& p : m.points) {
            Vertex vx;
            vx.p = p;
            vx.n = f.normal;
            vx.colour = m.colour;
            vertices.push_back(vx);
        }
        meshVerts.insert(meshVerts.end(), m.indices.begin(), m.indices.end());
        out.meshFace.push_back(int(faces.size()));
        roomFaces[size_t(std::clamp(m.room, 0, rooms - 1))].push_back(int32_t(faces.size()));
        faces.push_back(f);
    }
    for (const BillboardDesc& bb : desc.billboards) {
        Face f;
        f.shader = shader(bb.shader);
        f.type = 4;
        f.firstVertex = int32_t(vertices.size());
        // One vertex at the origin and no mesh indices: the four corners are not stored.
        f.vertexCount = 1;
        f.origin = bb.origin;
        f.normal = {0, 0, 1};
        Vertex vx;
        vx.p = bb.origin;
        vertices.push_back(vx);
        out.billboardFace.push_back(int(faces.size()));
        roomFaces[size_t(std::clamp(bb.room, 0, rooms - 1))].push_back(int32_t(faces.size()));
        faces.push_back(f);
    }

    for (const PolygonDesc& pd : desc.polygons) {
        Face f;
        f.shader = shader(pd.shader);
        f.type = 1;
        f.firstVertex = int32_t(vertices.size());
        f.vertexCount = int32_t(pd.points.size());
        f.firstMesh = int32_t(meshVerts.size());
        f.lightmap = pd.lightmap;
        if (pd.points.size() >= 3) {
            // The first triangle decides the normal: the given indices if there are any, else
            // points 0, 1, 2.
            const std::vector<int32_t>& m = pd.meshIndices ? *pd.meshIndices : std::vector<int32_t>{0, 1, 2};
            auto point = [&](size_t k) {
                // An index that is missing, negative or too large falls back to point k, which
                // exists because there are at least three points. A negative value turns into a
                // huge size_t and fails the test.
                return k < m.size() && size_t(m[k]) < pd.points.size() ? pd.points[size_t(m[k])]
                                                                       : pd.points[k];
            };
            const Vec3 a = point(0), b = point(1), c = point(2);
            Vec3 e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            Vec3 n{e1[2] * e2[1] - e1[1] * e2[2], e1[0] * e2[2] - e1[2] * e2[0],
                   e1[1] * e2[0] - e1[0] * e2[1]};
            float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (len > 0) f.normal = {n[0] / len, n[1] / len, n[2] / len};
            // A given normal replaces the computed one as it stands, without being normalised.
            if (pd.normal) f.normal = *pd.normal;
            f.origin = pd.points[0];
            // Given indices are stored unchecked, which allows broken ones. Otherwise the polygon
            // becomes a fan around point 0: four points give 0 1 2 and 0 2 3.
            if (pd.meshIndices)
                meshVerts.insert(meshVerts.end(), pd.meshIndices->begin(), pd.meshIndices->end());
            else
                for (size_t i = 1; i + 1 < pd.points.size(); ++i)
                    meshVerts.insert(meshVerts.end(), {0, int32_t(i), int32_t(i + 1)});
        }
        // Counted from what was appended, so it is right for both ways above and 0 for fewer than
        // three points.
        f.meshCount = int32_t(meshVerts.size()) - f.firstMesh;
        for (size_t i = 0; i < pd.points.size(); ++i) {
            Vertex vx;
            vx.p = pd.points[i];
            // Given coordinates serve texture and lightmap alike. Without them the texture follows
            // world x and y, and the lightmap coordinates stay 0.
            if (i < pd.texcoords.size()) {
                vx.s = vx.ls = pd.texcoords[i][0];
                vx.t = vx.lt = pd.texcoords[i][1];
            } else {
                vx.s = vx.p[0] / 128.0f;
                vx.t = vx.p[1] / 128.0f;
            }
            vx.n = f.normal;
            vx.colour = pd.colour;
            vertices.push_back(vx);
        }
        out.polygonFace.push_back(int(faces.size()));
        roomFaces[size_t(std::clamp(pd.room, 0, rooms - 1))].push_back(int32_t(faces.size()));
        faces.push_back(f);
    }

    // Leaves: one per room (cluster = room), then the outside beyond either end.
    std::vector<Box> leafBoxes;
    // A room's place in this list is its leaf number and cluster, so the rooms must go in first.
    for (const RoomDesc& r : desc.rooms) leafBoxes.push_back({r.mins, r.maxs});
    Box all = leafBoxes.empty() ? Box{{0, 0, 0}, {0, 0, 0}} : leafBoxes[0];
    for (const Box& b : leafBoxes) all = all.Union(b);
    // The outside leaves are slabs 1024 thick in front of and behind the level on x, with the
    // level's full extent on y and z.
    Box low = all, high = all;
    low.maxs[0] = all.mins[0];
    low.mins[0] = all.mins[0] - 1024;
    high.mins[0] = all.maxs[0];
    high.maxs[0] = all.maxs[0] + 1024;
    out.outsideLeafLow = rooms;
    out.outsideLeafHigh = rooms + 1;
    leafBoxes.push_back(low);
    leafBoxes.push_back(high);

    // Planes: the node planes x = d, then six per room brush.
    std::vector<std::array<float, 4>> planes;
    // Nodes 0 .. rooms: node 0 at the first room's low side, node k at room k-1's high side.
    struct Node {
        // A child of 0 or more is a node; a negative one is leaf -child - 1, so leaf 0 is written
        // as -1.
        int32_t plane, front, back;
        Box box;
    };
    std::vector<Node> nodes(size_t(rooms + 1));
    for (int k = 0; k <= rooms; ++k) {
        // The chain splits only on x, so the rooms must come in rising x order, each starting
        // where the last one ends.
        float d = k == 0 ? float(desc.rooms.empty() ? 0 : desc.rooms[0].mins[0])
                         : float(desc.rooms[size_t(k - 1)].maxs[0]);
        planes.push_back({1, 0, 0, d});
        Node& n = nodes[size_t(k)];
        n.plane = k;
        // Behind the first plane lies the low outside. With no rooms, the front goes straight to
        // the high outside.
        if (k == 0) {
            n.back = -(out.outsideLeafLow + 1);
            n.front = rooms == 0 ? -(out.outsideLeafHigh + 1) : 1;
        } else {
            // Behind plane k lies room k - 1: node 2 has the back child -2, which is leaf 1. The
            // last node has the high outside in front.
            n.back = -(k - 1 + 1);
            n.front = k == rooms ? -(out.outsideLeafHigh + 1) : k + 1;
        }
    }
    // Runs backwards because a front child has a higher number and its box must be ready first.
    for (int k = rooms; k >= 0; --k) {
        Node& n = nodes[size_t(k)];
        auto boxOf = [&](int32_t child) {
            return child < 0 ? leafBoxes[size_t(-child - 1)] : nodes[size_t(child)].box;
        };
        n.box = boxOf(n.back).Union(boxOf(n.front));
    }
    // Brush planes follow the rooms + 1 node planes; the side lump counts from this base.
    const int brushPlaneBase = int(planes.size());
    for (const RoomDesc& r : desc.rooms)
        for (int a = 0; a < 3; ++a) {
            // Normals point out of the room, so the low side negates both: x = 1024 becomes normal
            // -1, distance -1024. The order per room is -x, +x, -y, +y, -z, +z.
            planes.push_back(
                {a == 0 ? -1.0f : 0, a == 1 ? -1.0f : 0, a == 2 ? -1.0f : 0, -float(r.mins[size_t(a)])});
            planes.push_back(
                {a == 0 ? 1.0f : 0, a == 1 ? 1.0f : 0, a == 2 ? 1.0f : 0, float(r.maxs[size_t(a)])});
        }

    // ---- Lumps ----
    std::array<std::vector<uint8_t>, 17> lumps;
    {
        std::string e = "{\n\"classname\" \"worldspawn\"\n\"message\" \"generated\"\n}\n";
        lumps[0].assign(e.begin(), e.end());
        // The closing zero is part of the lump and counts in its length.
        lumps[0].push_back(0);
    }
    {
        Writer w;
        for (const std::string& n : out.shaderNames) {
            char name[64] = {};
            // At most 63 characters are copied into a zeroed array, so the name stays terminated;
            // longer ones are cut.
            std::strncpy(name, n.c_str(), 63);
            w.Bytes(name, 64);
            w.I32(0);
            w.I32(1);
        }
        lumps[1] = std::move(w.b);
    }
    {
        Writer w;
        for (const auto& p : planes)
            for (float f : p) w.F32(f);
        lumps[2] = std::move(w.b);
    }
    {
        Writer w;
        for (const Node& n : nodes) {
            w.I32(n.plane);
            w.I32(n.front);
            w.I32(n.back);
            for (int32_t v : n.box.mins) w.I32(v);
            for (int32_t v : n.box.maxs) w.I32(v);
        }
        lumps[3] = std::move(w.b);
    }
    std::vector<int32_t> leafFaces;
    {
        Writer w;
        for (size_t l = 0; l < leafBoxes.size(); ++l) {
            bool room = l < size_t(rooms);
            // The outside leaves have cluster and area -1 and hold no faces or brushes.
            w.I32(room ? int32_t(l) : -1);
            w.I32(room ? 0 : -1);
            for (int32_t v : leafBoxes[l].mins) w.I32(v);
            for (int32_t v : leafBoxes[l].maxs) w.I32(v);
            // Written before this leaf's faces are appended, so the current size is its first
            // index.
            w.I32(int32_t(leafFaces.size()));
            w.I32(room ? int32_t(roomFaces[l].size()) : 0);
            // Room l's leaf brush is entry l, which works because the next lump but one maps each
            // entry to the brush of the same number.
            w.I32(room ? int32_t(l) : 0);
            w.I32(room ? 1 : 0);
            if (room) leafFaces.insert(leafFaces.end(), roomFaces[l].begin(), roomFaces[l].end());
        }
        lumps[4] = std::move(w.b);
    }
    {
        Writer w;
        for (int32_t f : leafFaces) w.I32(f);
        lumps[5] = std::move(w.b);
    }
    {
        Writer w;
        for (int r = 0; r < rooms; ++r) w.I32(r);
        lumps[6] = std::move(w.b);
    }
    {
        Writer w;
        for (int a = 0; a < 3; ++a) w.F32(float(all.mins[size_t(a)]));
        for (int a = 0; a < 3; ++a) w.F32(float(all.maxs[size_t(a)]));
        // A single model covers all faces and brushes, each range starting at 0.
        w.I32(0);
        w.I32(int32_t(faces.size()));
        w.I32(0);
        w.I32(rooms);
        lumps[7] = std::move(w.b);
    }
    {
        Writer brushes, sides;
        for (int r = 0; r < rooms; ++r) {
            // Six sides per brush, so room r starts at side r * 6.
            brushes.I32(r * 6);
            brushes.I32(6);
            // The walls of this room have already registered its shader, so this only looks up the
            // index.
            brushes.I32(shader(desc.rooms[size_t(r)].shader));
            for (int s = 0; s < 6; ++s) {
                // With 2 rooms the base is 3, so side 0 of room 1 uses plane 3 + 6 + 0 = 9.
                sides.I32(brushPlaneBase + r * 6 + s);
                sides.I32(shader(desc.rooms[size_t(r)].shader));
            }
        }
        lumps[8] = std::move(brushes.b);
        lumps[9] = std::move(sides.b);
    }
    // The brush lumps may have named no new shader: the shader lump is written last of all below.
    {
        Writer w;
        for (const Vertex& v : vertices) {
            for (float f : v.p) w.F32(f);
            w.F32(v.s);
            w.F32(v.t);
            w.F32(v.ls);
            w.F32(v.lt);
            for (float f : v.n) w.F32(f);
            // Reorders A8R8G8B8 into R, G, B, A bytes: 0xFF804020 is stored as 80 40 20 FF.
            uint8_t rgba[4] = {uint8_t(v.colour >> 16), uint8_t(v.colour >> 8), uint8_t(v.colour),
                               uint8_t(v.colour >> 24)};
            w.Bytes(rgba, 4);
        }
        lumps[10] = std::move(w.b);
    }
    {
        Writer w;
        for (int32_t m : meshVerts) w.I32(m);
        lumps[11] = std::move(w.b);
    }
    {
        Writer w;
        for (const Face& f : faces) {
            w.I32(f.shader);
            // -1 means that no effect is attached.
            w.I32(-1);
            w.I32(f.type);
            w.I32(f.firstVertex);
            w.I32(f.vertexCount);
            w.I32(f.firstMesh);
            w.I32(f.meshCount);
            w.I32(f.lightmap);
            // The lightmap rectangle, corner and size, is left at zero.
            for (int i = 0; i < 4; ++i) w.I32(0);
            for (float v : f.origin) w.F32(v);
            for (float v : f.vec0) w.F32(v);
            for (float v : f.vec1) w.F32(v);
            for (float v : f.normal) w.F32(v);
            w.I32(f.w);
            w.I32(f.h);
        }
        lumps[13] = std::move(w.b);
    }
    // Each entry fills a whole 128 x 128 page with one colour; faces choose the page by its index.
    for (const auto& c : desc.lightmaps)
        for (int i = 0; i < 128 * 128; ++i) lumps[14].insert(lumps[14].end(), c.begin(), c.end());
    // Raw bytes win over the visible table and go in unchanged, without setting out.clusters. With
    // neither, the lump stays empty.
    if (desc.rawVisibility) {
        lumps[16] = *desc.rawVisibility;
    } else if (!desc.visible.empty()) {
        Writer w;
        const int clusters = int(desc.visible.size());
        // Rows padded to 8 bytes, as level compilers write them.
        const int bytes = ((clusters + 63) & ~63) >> 3;
        w.I32(clusters);
        w.I32(bytes);
        for (int a = 0; a < clusters; ++a) {
            std::vector<uint8_t> row(size_t(bytes), 0);
            // Cluster c is bit c & 7 of byte c >> 3, so cluster 10 is bit 2 of byte 1. Columns
            // missing from a short row stay unseen.
            for (int c = 0; c < clusters && c < int(desc.visible[size_t(a)].size()); ++c)
                if (desc.visible[size_t(a)][size_t(c)]) row[size_t(c >> 3)] |= uint8_t(1 << (c & 7));
            w.Bytes(row.data(), row.size());
        }
        lumps[16] = std::move(w.b);
        out.clusters = clusters;
    }
    {
        Writer w;  // shaders again, now that every name is known
        for (const std::string& n : out.shaderNames) {
            char name[64] = {};
            std::strncpy(name, n.c_str(), 63);
            w.Bytes(name, 64);
            w.I32(0);
            w.I32(1);
        }
        lumps[1] = std::move(w.b);
    }

    // ---- Header and layout ----
    Writer file;
    file.Bytes("IBSP", 4);
    file.I32(desc.version);
    // The header is 8 bytes of magic and version plus 17 entries of 8 bytes: 8 + 136 = 144.
    int32_t at = 144;
    for (int i = 0; i < 17; ++i) {
        out.lumps[size_t(i)] = {at, int32_t(lumps[size_t(i)].size())};
        file.I32(at);
        file.I32(int32_t(lumps[size_t(i)].size()));
        // The next offset is rounded up to 4, so a 57-byte lump takes 60, while the directory
        // keeps the exact length.
        at += (int32_t(lumps[size_t(i)].size()) + 3) & ~3;
    }
    // The padding must match the rounding above or the offsets would drift. It can test the whole
    // file's size because the header's 144 bytes are a multiple of 4. Lumps that were never filled
    // add nothing.
    for (int i = 0; i < 17; ++i) {
        file.Bytes(lumps[size_t(i)].data(), lumps[size_t(i)].size());
        while (file.b.size() % 4) file.b.push_back(0);
    }
    out.bytes = std::move(file.b);
    out.shaders = int(out.shaderNames.size());
    out.planes = int(planes.size());
    out.nodes = int(nodes.size());
    out.leaves = int(leafBoxes.size());
    out.leafFaces = int(leafFaces.size());
    out.vertices = int(vertices.size());
    out.meshVertices = int(meshVerts.size());
    out.faces = int(faces.size());
    for (const Face& f : faces) {
        // Type 1 counts room walls and described polygons together.
        out.polygonFaces += f.type == 1;
        out.patchFaces += f.type == 2;
        out.meshFaces += f.type == 3;
        out.billboardFaces += f.type == 4;
    }
    out.lightmaps = int(desc.lightmaps.size());
    out.brushes = rooms;
    out.brushSides = rooms * 6;
    return out;
}

// Width and height must be at least 2, since width - 1 and height - 1 are divisors.
PatchDesc BulgePatch(int room, int width, int height, float x0, float y0, float z, float size, float bulge) {
    PatchDesc p;
    p.room = room;
    p.width = width;
    p.height = height;
    // Points are laid row by row, as BuildLevel reads them. Points with even row and column stay
    // at z, one odd index lifts by half the bulge, two by all of it: with bulge 2048 that is 0,
    // 1024 and 2048. The odd points are the middle controls of the curves, so they pull the
    // surface up without lying on it.
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            p.points.push_back({x0 + size * float(c) / float(width - 1),
                                y0 + size * float(r) / float(height - 1),
                                z + bulge * 0.5f * float((c & 1) + (r & 1))});
    p.normals.assign(p.points.size(), Vec3{0, 0, 1});
    return p;
}

// u and v may come in either order, because the winding is chosen to face the given normal. The
// normal itself is not stored; BuildLevel works it out from the points.
PolygonDesc Quad(int room, Vec3 o, Vec3 u, Vec3 v, Vec3 normal, const std::string& shader) {
    PolygonDesc p;
    p.room = room;
    p.shader = shader;
    auto add = [](Vec3 a, Vec3 b) { return Vec3{a[0] + b[0], a[1] + b[1], a[2] + b[2]}; };
    const Vec3 uv{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    // A positive dot product means that u cross v points to the front side.
    const bool uvFront = uv[0] * normal[0] + uv[1] * normal[1] + uv[2] * normal[2] > 0;
    if (uvFront) {  // o, o + u, o + u + v, o + v would be counter-clockwise from the front
        p.points = {o, add(o, v), add(add(o, u), v), add(o, u)};
        // Each corner keeps its texture coordinate in both windings: o + u has (1, 0) here and
        // below.
        p.texcoords = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    } else {
        p.points = {o, add(o, u), add(add(o, u), v), add(o, v)};
        p.texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    }
    return p;
}

// Gives two quads per step, a riser facing -x and then the tread on top of it.
std::vector<PolygonDesc> Stairs(int room, float x0, float y0, float z0, float width, float run, float rise,
                                int steps, const std::string& shader) {
    std::vector<PolygonDesc> out;
    for (int i = 0; i < steps; ++i) {
        // With run 32 and rise 16, step 2 starts at x0 + 64, its riser goes from z0 + 32 to z0 +
        // 48 and its tread lies at z0 + 48.
        const float x = x0 + run * float(i), z = z0 + rise * float(i);
        out.push_back(Quad(room, {x, y0, z}, {0, width, 0}, {0, 0, rise}, {-1, 0, 0}, shader));
        out.push_back(Quad(room, {x, y0, z + rise}, {run, 0, 0}, {0, width, 0}, {0, 0, 1}, shader));
    }
    return out;
}

LevelDesc LargeLevel(int faces, int rooms) {
    LevelDesc d;
    // Drops whatever rooms a new description starts with, so the list holds only those made here.
    d.rooms.clear();
    rooms = std::max(1, rooms);
    // Smallest split that gives at least the wanted number of wall faces: 1000 faces in 4 rooms is
    // 1000 / 24 = 41.7 per wall, root 6.5, so split 7 and 1176 faces. The patches come on top.
    int split = std::max(1, int(std::ceil(std::sqrt(double(faces) / (6.0 * rooms)))));
    for (int r = 0; r < rooms; ++r) {
        RoomDesc room;
        // Rooms stand end to end along x, as the node chain in BuildLevel needs.
        room.mins = {r * 1024, 0, 0};
        room.maxs = {r * 1024 + 1024, 1024, 512};
        // Eight wall names in turn; the last, wall7, is the one PackLargeLevel's script turns into
        // sky.
        room.shader = "textures/gen/wall" + std::to_string(r % 8);
        room.floorShader = "textures/gen/floor";
        // Stays within the four lightmaps set below.
        room.lightmap = r % 4;
        room.split = split;
        // Grey from 0x404040 to 0xB0B0B0, so no channel overflows into the next.
        room.colour = 0xFF000000u | uint32_t(0x404040 + 0x101010 * (r % 8));
        d.rooms.push_back(room);
        d.patches.push_back(BulgePatch(r, 5, 3, float(r * 1024 + 256), 256, 0, 512, 2048));
    }
    d.lightmaps = {{64, 64, 64}, {128, 96, 64}, {32, 64, 128}, {200, 200, 200}};
    // Each room sees itself and its direct neighbours: of three rooms, room 0 sees 0 and 1, room 1
    // sees all three. The min and max keep the end rooms inside the table.
    d.visible.assign(size_t(rooms), std::vector<bool>(size_t(rooms), false));
    for (int a = 0; a < rooms; ++a)
        for (int b = std::max(0, a - 1); b <= std::min(rooms - 1, a + 1); ++b)
            d.visible[size_t(a)][size_t(b)] = true;
    return d;
}

}  // namespace korvo::levelgen
