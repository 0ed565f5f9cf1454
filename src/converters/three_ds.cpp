// The 3DS converter: the chunked scene is read twice, first to gather the keyframer's hierarchy
// and pivots, then to write materials, one frame per object (nested after the hierarchy, with
// its local matrix), its mesh with normals, texture coordinates and material list, and one
// animation set of the keyframer tracks through an X writer: as X text (Write3DSAsXText), or, for
// a load, as the data objects the X reader makes of that text, built without the text, which the
// X converter reads. An object name the X reader would refuse is written as one it takes, apart
// from every other name. Every chunk, count and face number is checked against its chunk; a wrong
// one fails the conversion. Vertices no face uses are left out; a used vertex that is not a
// finite number refuses the file (ErrNonFiniteVertex), and no other number that is not finite is
// written. Texture file names keep their blanks. Lights, cameras, viewports and the background
// are passed over: the object has no place for them, and the reader prints nothing. The normals
// follow the faces' smoothing groups, each corner's in the vertex it is written with, and come out
// of the mesh's local matrix unit and facing out.
#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

#include "converters/converters.h"
#include "converters/converters_internal.h"
#include "platform/os/os.h"

namespace korvo::converters {

namespace {

// A key of a track: position and scale keys hold unused, x, y, z; rotation keys w, x, y, z.
using TrackKey = XKey;

struct KeyframerNode {
    int32_t id = -1;
    std::string name;
    std::vector<TrackKey> position, rotation, scale;
};

struct Chunk {
    uint16_t id = 0;
    size_t start = 0, end = 0;
    size_t Data() const { return start + 6; }
};

Matrix Identity() { return math::Identity(); }

// Whether `n` floats are all finite numbers.
bool Finite(const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}
// A number of the file that is not finite (a colour, a percentage, a mapping coordinate, a pivot)
// counts as 0: the X text holds only finite numbers.
float FiniteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }

// The normal of a face without area: (1, 1, 1) of unit length.
constexpr float Third = 0.57735026918962576f;

class Reader {
  public:
    Reader(const uint8_t* data, size_t size, XWriter& writer) : d(data), size(size), writer(writer) {}
    // The error a failed read records in place of the model library's own (0: none of its own).
    int32_t error = 0;

    // Both passes through the writer; false (what was written is to be dropped) for a file whose
    // chunks, counts or numbers are wrong.
    bool Run() {
        // Gathering pass: the hierarchy and the pivots, with the writer disabled.
        parents.clear();
        pivots.clear();
        inside.clear();
        stack.clear();
        objectNames.clear();
        writer.ClearXText();
        objectIndex = 0;
        gathering = true;
        textSize = 0;
        if (!Main()) return false;
        NameFrames();
        // Writing pass, into text reserved for what the meshes take at most and twice the file for
        // the rest (materials, frames, keys), but no more than 16 times the file (about what flat
        // faces with texture coordinates take): past that the text grows as needed.
        writer.WriteXHeader();
        writer.Reserve(size_t(std::min<uint64_t>(textSize + 2 * uint64_t(size), 16 * uint64_t(size)) + 4096));
        current = parentMatrix = Identity();
        nodes.clear();
        framesOpened = 0;
        objectIndex = -1;
        openDepth = 0;
        gathering = false;
        if (!Main()) return false;
        if (!nodes.empty()) WriteAnimationSet();
        return true;
    }

  private:
    // ---- Bounded reads -------------------------------------------------------------------------
    bool Bytes(size_t at, size_t end, void* out, size_t n) const {
        if (end > size || at > end || n > end - at) return false;
        if (n) std::memcpy(out, d + at, n);
        return true;
    }
    bool U16(size_t at, size_t end, uint16_t* v) const { return Bytes(at, end, v, 2); }
    bool F32s(size_t at, size_t end, float* v, size_t n) const { return Bytes(at, end, v, n * 4); }
    // A chunk header at `at` inside a parent ending at `end`: its length counts the header.
    bool Header(size_t at, size_t end, Chunk* c) const {
        uint32_t length = 0;
        if (!U16(at, end, &c->id) || !Bytes(at + 2, end, &length, 4)) return false;
        if (length < 6 || length > end - at) return false;
        c->start = at;
        c->end = at + length;
        return true;
    }
    // A name up to its NUL inside the chunk, blanks turned into '_' (object, material and node
    // names, which the X text holds as names) unless `keepBlanks` (a file name, kept as written);
    // `at` moves past the NUL.
    bool Name(size_t* at, size_t end, std::string* out, bool keepBlanks = false) const {
        if (*at > end || end > size) return false;
        const void* nul = std::memchr(d + *at, 0, end - *at);
        if (!nul) return false;
        const size_t n = size_t(static_cast<const uint8_t*>(nul) - (d + *at));
        out->assign(reinterpret_cast<const char*>(d + *at), n);
        if (!keepBlanks)
            for (char& c : *out)
                if (c == ' ') c = '_';
        *at += n + 1;
        return true;
    }

    // Every sub-chunk from `from` to the end of `c`, each handled or skipped by its length.
    template <class Handle>
    bool SubChunks(const Chunk& c, size_t from, Handle handle) {
        for (size_t at = from; at < c.end;) {
            Chunk sub;
            if (!Header(at, c.end, &sub) || !handle(sub)) return false;
            at = sub.end;
        }
        return true;
    }
    // The word scan: a word that is not one of `ids` is passed over two bytes further.
    template <class Handle>
    bool WordScan(const Chunk& c, size_t from, std::initializer_list<uint16_t> ids, Handle handle) {
        for (size_t at = from; at + 2 <= c.end;) {
            uint16_t id = 0;
            U16(at, c.end, &id);
            bool listed = false;
            for (uint16_t k : ids) listed = listed || k == id;
            if (!listed) {
                at += 2;
                continue;
            }
            Chunk sub;
            if (!Header(at, c.end, &sub) || !handle(sub)) return false;
            at = sub.end;
        }
        return true;
    }

    // ---- The tables of the gathering pass, grown as needed --------------------------------------
    int16_t ParentOf(int64_t n) const {
        return n >= 0 && size_t(n) < parents.size() ? parents[size_t(n)] : 0;
    }
    Vec3 PivotOf(int64_t n) const { return n >= 0 && size_t(n) < pivots.size() ? pivots[size_t(n)] : Vec3{}; }
    // The open depth recorded when the object after `n` opened its frame (n from -1).
    int InsideOf(int64_t n) const {
        const int64_t k = n + 1;
        return k >= 0 && size_t(k) < inside.size() ? inside[size_t(k)] : 0;
    }
    void SetInside(int64_t n, int depth) {
        const int64_t k = n + 1;
        if (k < 0) return;
        if (size_t(k) >= inside.size()) inside.resize(size_t(k) + 1, 0);
        inside[size_t(k)] = depth;
    }
    Matrix StackAt(int depth) const {
        return depth >= 0 && size_t(depth) < stack.size() ? stack[size_t(depth)] : Identity();
    }
    void SetStack(int depth, const Matrix& m) {
        if (depth < 0) return;
        if (size_t(depth) >= stack.size()) stack.resize(size_t(depth) + 1, Identity());
        stack[size_t(depth)] = m;
    }

    // ---- Chunks ---------------------------------------------------------------------------------
    bool Main() {
        uint16_t magic = 0;
        if (!U16(0, size, &magic) || magic != 0x4D4D) return true;  // nothing is read
        Chunk main;
        if (!Header(0, size, &main)) return false;
        return WordScan(main, main.Data(), {0x3D3D, 0xB000},
                        [&](const Chunk& c) { return c.id == 0x3D3D ? Editor(c) : Keyframer(c); });
    }

    bool Editor(const Chunk& e) {
        for (size_t at = e.Data(); at + 2 <= e.end;) {
            uint16_t id = 0;
            U16(at, e.end, &id);
            static const uint16_t skipped[] = {0x1100, 0x1201, 0x1300, 0x1400, 0x1420, 0x1450, 0x1500,
                                               0x2200, 0x2201, 0x2210, 0x2300, 0x2302, 0x3000};
            bool skip = false;
            for (uint16_t k : skipped) skip = skip || k == id;
            // Viewports (0x7001) are passed over by their length, as the skipped chunks are.
            const bool handled = id == 0x1200 || id == 0x2100 || id == 0x4000 || id == 0x7001 || id == 0xAFFF;
            if (!skip && !handled) {
                at += 2;  // the rest of the editor chunk is word-scanned
                continue;
            }
            Chunk c;
            if (!Header(at, e.end, &c)) return false;
            bool ok = true;
            if (id == 0x1200) {
                ok = Colour(c);
            } else if (id == 0x2100) {
                ok = Colour(c);
            } else if (id == 0x4000) {
                ok = NamedObject(c);
            } else if (id == 0xAFFF) {
                ok = Material(c);
            }
            if (!ok) return false;
            at = c.end;
        }
        if (!gathering) {
            for (; openDepth > 0; --openDepth) writer.WriteXClose();
            openDepth = 0;
        }
        return true;
    }

    // A colour container: the last colour chunk read is the colour (0 when there is none).
    bool Colour(const Chunk& c) {
        colour[0] = colour[1] = colour[2] = 0;
        return WordScan(c, c.Data(), {0x0010, 0x0011}, [&](const Chunk& s) {
            if (s.id == 0x0010) {
                if (!F32s(s.Data(), s.end, colour, 3)) return false;
                for (float& v : colour) v = FiniteOr0(v);
            } else {
                uint8_t rgb[3];
                if (!Bytes(s.Data(), s.end, rgb, 3)) return false;
                for (int i = 0; i < 3; ++i) colour[i] = float(rgb[i]) / 255.0f;
            }
            return true;
        });
    }

    bool Percentage(const Chunk& c) {
        percentage = 0;
        return WordScan(c, c.Data(), {0x0030, 0x0031}, [&](const Chunk& s) { return PercentageValue(s); });
    }
    bool PercentageValue(const Chunk& s) {
        if (s.id == 0x0030) {
            int16_t v = 0;
            if (!Bytes(s.Data(), s.end, &v, 2)) return false;
            percentage = float(v);
        } else {
            if (!F32s(s.Data(), s.end, &percentage, 1)) return false;
            percentage = FiniteOr0(percentage);
        }
        return true;
    }

    bool Material(const Chunk& c) {
        std::string name, texture;
        float diffuse[3] = {}, specular[3] = {}, shininess = 0;
        float strength = -1;  // the share of the specular colour a highlight takes; none given: all
        const bool ok = SubChunks(c, c.Data(), [&](const Chunk& s) {
            size_t at = s.Data();
            switch (s.id) {
                case 0xA000:
                    if (!Name(&at, s.end, &name)) return false;
                    return true;
                case 0xA020:
                    if (!Colour(s)) return false;
                    std::memcpy(diffuse, colour, sizeof diffuse);
                    return true;
                case 0xA030:
                    if (!Colour(s)) return false;
                    std::memcpy(specular, colour, sizeof specular);
                    return true;
                case 0xA040:
                    if (!Percentage(s)) return false;
                    shininess = percentage;
                    return true;
                case 0xA041:
                    if (!Percentage(s)) return false;
                    strength = percentage;
                    return true;
                case 0xA200:
                    return SubChunks(s, s.Data(), [&](const Chunk& t) {
                        if (t.id == 0x0030 || t.id == 0x0031) return PercentageValue(t);
                        if (t.id == 0xA300) {
                            size_t p = t.Data();
                            if (!Name(&p, t.end, &texture, true)) return false;
                        }
                        return true;
                    });
                default:
                    return true;
            }
        });
        if (!ok) return false;
        // The specular colour is the highlight's at full strength: a material whose strength is 0
        // has none (the colour alone would wash every lit face out towards white).
        if (strength >= 0)
            for (float& v : specular) v *= std::clamp(strength, 0.0f, 100.0f) / 100.0f;
        const float face[4] = {diffuse[0], diffuse[1], diffuse[2], 1.0f};
        const float emissive[3] = {0, 0, 0};
        writer.WriteXMaterial(name, face, shininess, specular, emissive, texture);
        return true;
    }

    bool NamedObject(const Chunk& c) {
        size_t at = c.Data();
        std::string name;
        if (!Name(&at, c.end, &name)) return false;
        if (name.empty()) {
            // The X text needs a name without blanks.
            name = "Default_name";
        }
        bool opened = false;
        auto open = [&] {
            if (opened) return;
            opened = true;
            if (gathering)
                objectNames.push_back(name);
            else
                name = framesOpened < frameNames.size() ? frameNames[framesOpened++] : AsXName(name);
            writer.WriteXFrame(name);
            if (!gathering) {
                parentMatrix = current;
                SetInside(objectIndex, openDepth);
                SetStack(openDepth, current);
            }
        };
        const bool ok = SubChunks(c, at, [&](const Chunk& s) {
            switch (s.id) {
                case 0x4010:
                case 0x4012:
                case 0xB000:
                    open();
                    return true;
                case 0x4100:
                    open();
                    return TriangleMesh(s, name);
                default:  // lights (0x4600) and cameras (0x4700) make nothing
                    return true;
            }
        });
        if (!ok) return false;
        if (!opened) return true;
        if (gathering) {
            writer.WriteXClose();
            return true;
        }
        ++openDepth;
        ++objectIndex;
        const int64_t n = objectIndex;
        const int p = n < 0 ? -1 : ParentOf(n);
        const int q = ParentOf(n + 1);
        if (q > p) return true;  // the next object is this one's child: the frame stays open
        while (openDepth > InsideOf(q)) {
            writer.WriteXClose();
            --openDepth;
        }
        current = StackAt(openDepth);
        return true;
    }

    // ---- Triangle meshes ------------------------------------------------------------------------
    // One mesh's lists, and the working lists of its normals; one state serves every mesh of every
    // scene read on the thread (SharedMeshState), so that its memory, which the format's 16-bit
    // counts bound, is allocated once.
    struct MeshState {
        std::vector<Vec3> vertices;
        std::vector<uint32_t> faces;      // (a, c, b) triples
        std::vector<uint32_t> smoothing;  // the smoothing groups of each face (bits), when given
        std::vector<Vec3> normals;
        std::vector<uint32_t> normalCorners;
        std::vector<Vec2> mapping;
        bool hasMapping = false;
        Matrix local = math::Identity();
        bool hasLocal = false;
        std::vector<uint16_t> perFace;
        std::vector<std::string> materialNames;
        // Working lists: face records, a material group's faces, and the normals' corner lists,
        // corner angles and sets of groups.
        std::vector<uint16_t> records, groupFaces;
        std::vector<uint32_t> first, at, fill, sets, order, place;
        std::vector<Vec3> weighted, sums, units;

        void Clear() {
            vertices.clear();
            faces.clear();
            smoothing.clear();
            normals.clear();
            normalCorners.clear();
            mapping.clear();
            hasMapping = false;
            local = math::Identity();
            hasLocal = false;
            perFace.clear();
            materialNames.clear();
        }
    };
    static_assert(sizeof(Vec3) == 12 && sizeof(Vec2) == 8);
    static MeshState& SharedMeshState() {
        thread_local MeshState state;
        return state;
    }

    // What the mesh's text takes at most, from its counts alone (the writing pass reads and checks
    // the lists, each count no more than its chunk holds): every corner may add a vertex, a number
    // takes about 11 characters and its separator, a face line 3 numbers of up to 6 digits.
    bool MeshTextSize(const Chunk& c) {
        uint64_t vertices = 0, faces = 0;
        bool mapped = false;
        const bool ok = SubChunks(c, c.Data(), [&](const Chunk& s) {
            uint16_t count = 0;
            const uint64_t bytes = s.end - s.Data();
            if (s.id == 0x4110 && U16(s.Data(), s.end, &count))
                vertices = std::min<uint64_t>(count, bytes / 12);
            if (s.id == 0x4120 && U16(s.Data(), s.end, &count)) faces = std::min<uint64_t>(count, bytes / 8);
            mapped = mapped || s.id == 0x4140;
            return true;
        });
        const uint64_t positions = vertices + 3 * faces;
        textSize += 12 * (positions * (mapped ? 5 : 3) + 9 * faces) + 60 * faces + 256;
        return ok;
    }

    bool TriangleMesh(const Chunk& c, const std::string& objectName) {
        if (gathering) return MeshTextSize(c);
        MeshState& m = mesh;
        m.Clear();
        const bool ok = SubChunks(c, c.Data(), [&](const Chunk& s) {
            switch (s.id) {
                case 0x4110:
                    return VertexList(s, &m);
                case 0x4120:
                    return FaceList(s, &m);
                case 0x4140:
                    return Mapping(s, &m);
                case 0x4160:
                    return LocalMatrix(s, &m);
                default:
                    return true;
            }
        });
        if (!ok) return false;
        // The faces were checked against the vertex list before them; a later list (a second
        // one) may hold fewer vertices.
        const uint32_t vertexCount = uint32_t(m.vertices.size());
        for (uint32_t v : m.faces)
            if (v >= vertexCount) return false;
        const bool hadVertices = vertexCount > 0;
        // A short mapping list is padded with (0, 0); a long one is cut to the vertices.
        if (m.hasMapping) m.mapping.resize(vertexCount);
        DropUnusedVertices(&m);

        // Vertices into the object's own space: the inverse of its local matrix, less its pivot.
        // A local matrix without an inverse places nothing: the mesh keeps the file's coordinates
        // (as without a local matrix) and the objects inside it are placed as inside such a mesh;
        // so does one whose frame matrix would not be finite.
        Matrix L = m.local;
        Matrix X;
        if (!InverseOf(L, &X)) L = X = Identity();
        Matrix parentInverse;
        if (!InverseOf(parentMatrix, &parentInverse)) parentInverse = Identity();
        Matrix F = math::Multiply(L, parentInverse);
        if (!Finite(F.data(), 16)) {
            L = X = Identity();
            F = math::Multiply(L, parentInverse);
        }
        // The normals of the vertices as read, then into the object's space (below).
        if (!m.faces.empty()) SmoothNormals(&m);
        const Vec3 pivot = PivotOf(objectIndex + 1);
        X.m[3][0] -= pivot.x;
        X.m[3][1] -= pivot.y;
        X.m[3][2] -= pivot.z;
        for (Vec3& v : m.vertices) {
            const math::Vec4 t = math::Transform(v, X);
            if (t.w > 0.00001f || t.w < -0.00001f) v = {t.x / t.w, t.y / t.w, t.z / t.w};
            // A vertex a face uses that is no finite number (in the file, or once placed) has no
            // place to draw: the file is refused for it.
            if (!Finite(&v.x, 3)) {
                error = ErrNonFiniteVertex;
                return false;
            }
        }
        // A normal n of the file's space is n L^T in the object's: the frame's matrix takes it back
        // to n, of unit length and at right angles to the faces, whatever L scales or shears. One
        // that is not finite (from faces too large to measure) takes the flat fallback.
        for (Vec3& n : m.normals) {
            n = {n.x * L.m[0][0] + n.y * L.m[0][1] + n.z * L.m[0][2],
                 n.x * L.m[1][0] + n.y * L.m[1][1] + n.z * L.m[1][2],
                 n.x * L.m[2][0] + n.y * L.m[2][1] + n.z * L.m[2][2]};
            if (!Finite(&n.x, 3)) n = {Third, Third, Third};
        }
        current = L;

        // The frame keeps the matrix of a mesh that had vertices, whether or not any is drawn, so
        // that the objects inside it stay in place.
        if (hadVertices && m.hasLocal) writer.WriteXFrameMatrix(F.data());
        if (!m.vertices.empty()) {
            std::string meshName = objectName;
            if (LeadingInteger(objectName) > 0) meshName = "x" + meshName;
            writer.WriteXMesh(meshName);
            writer.WriteXVectorList(uint32_t(m.vertices.size()), m.vertices.data());
            // A mesh without faces still names its (empty) face list, which the X form requires.
            writer.WriteXFaceList(uint32_t(m.faces.size() / 3), m.faces.data());
            if (!m.materialNames.empty())
                writer.WriteXMaterialList(int(m.materialNames.size()), int(m.faces.size() / 3), 0, &m.perFace,
                                          &m.materialNames);
            if (!m.normals.empty()) {
                writer.WriteXMeshNormals();
                writer.WriteXVectorList(uint32_t(m.normals.size()), m.normals.data());
                writer.WriteXFaceList(uint32_t(m.faces.size() / 3), m.normalCorners.data());
                writer.WriteXClose();
            }
            if (m.hasMapping) {
                writer.WriteXTextureCoordsHeader();
                writer.WriteXTextureCoords(uint32_t(m.mapping.size()), m.mapping.data());
                writer.WriteXClose();
            }
            writer.WriteXClose();
        }
        return true;
    }

    // The value of a name read as a decimal integer: blanks and a sign, then digits.
    static long LeadingInteger(const std::string& s) {
        size_t i = 0;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        long v = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 100000000; ++i) v = v * 10 + (s[i] - '0');
        return negative ? -v : v;
    }

    bool VertexList(const Chunk& c, MeshState* m) {
        uint16_t count = 0;
        if (!U16(c.Data(), c.end, &count)) return false;
        m->vertices.resize(count);
        if (!F32s(c.Data() + 2, c.end, reinterpret_cast<float*>(m->vertices.data()), size_t(count) * 3))
            return false;
        for (Vec3& v : m->vertices) std::swap(v.y, v.z);
        return true;
    }

    bool FaceList(const Chunk& c, MeshState* m) {
        uint16_t count = 0;
        if (!U16(c.Data(), c.end, &count)) return false;
        std::vector<uint16_t>& records = m->records;
        records.resize(size_t(count) * 4);
        if (!Bytes(c.Data() + 2, c.end, records.data(), records.size() * 2)) return false;
        const uint32_t vertices = uint32_t(m->vertices.size());
        m->faces.resize(size_t(count) * 3);
        for (uint32_t f = 0; f < count; ++f) {
            const uint16_t a = records[f * 4], b = records[f * 4 + 1], cc = records[f * 4 + 2];
            if (a >= vertices || b >= vertices || cc >= vertices) return false;
            m->faces[f * 3] = a;
            m->faces[f * 3 + 1] = cc;
            m->faces[f * 3 + 2] = b;
        }
        m->smoothing.clear();
        return SubChunks(c, c.Data() + 2 + size_t(count) * 8, [&](const Chunk& s) {
            if (s.id == 0x4130) return MaterialGroup(s, m);
            if (s.id == 0x4150) return SmoothingGroups(s, m);
            return true;  // anything else is skipped
        });
    }

    // One 32-bit set of groups a face; a list of another length is passed over (the faces are
    // then drawn flat), as it names no face for certain.
    bool SmoothingGroups(const Chunk& c, MeshState* m) {
        const size_t faces = m->faces.size() / 3;
        if (gathering || c.end - c.Data() != faces * 4) return true;
        m->smoothing.resize(faces);
        return Bytes(c.Data(), c.end, m->smoothing.data(), faces * 4);
    }

    // The vertices no face uses are left out, as other readers leave them (their numbers are often
    // left over from modelling, NaN among them); the faces and mapping coordinates follow. A mesh
    // without faces keeps no vertex.
    static void DropUnusedVertices(MeshState* m) {
        const uint32_t count = uint32_t(m->vertices.size());
        constexpr uint32_t Unused = UINT32_MAX;
        std::vector<uint32_t>& place = m->place;
        place.assign(count, Unused);
        for (uint32_t v : m->faces) place[v] = 0;
        uint32_t kept = 0;
        for (uint32_t v = 0; v < count; ++v) {
            if (place[v] == Unused) continue;
            place[v] = kept;
            m->vertices[kept] = m->vertices[v];
            if (m->hasMapping) m->mapping[kept] = m->mapping[v];
            ++kept;
        }
        if (kept == count) return;
        m->vertices.resize(kept);
        if (m->hasMapping) m->mapping.resize(kept);
        for (uint32_t& v : m->faces) v = place[v];
    }

    // The inverse of an affine matrix; false for one without (or with one too large to hold).
    static bool InverseOf(const Matrix& m, Matrix* out) {
        float determinant = 0;
        if (!math::Inverse(out, &determinant, m)) return false;
        for (int i = 0; i < 16; ++i)
            if (!std::isfinite(out->data()[i])) return false;
        return true;
    }

    // Three normals a face, one at each corner of the kept triple. A face in no smoothing group
    // is flat: each corner takes the unit normal of its two edges. A face in groups takes at each
    // corner the unit sum of the normals of the faces at that vertex that share a group with it,
    // each weighted by its angle there (where more than 64 different sets of groups meet at one
    // vertex, which no modeller writes, its corners stay flat, so that the work stays in
    // proportion to the faces). A vertex whose corners take different normals is written once for
    // each (the X reader gives a vertex the normal of its last corner).
    static void SmoothNormals(MeshState* m) {
        const uint32_t corners = uint32_t(m->faces.size());
        const uint32_t vertices = uint32_t(m->vertices.size());
        auto p = [&](uint32_t k) { return m->vertices[m->faces[k]]; };
        auto flat = [&](uint32_t k) {
            const uint32_t f = k - k % 3, j = k % 3;
            const Vec3 n = math::Cross(p(f + (j + 1) % 3) - p(k), p(f + (j + 2) % 3) - p(k));
            const float length = math::Length(n);
            return length > 0 ? n * (1.0f / length) : Vec3{Third, Third, Third};
        };
        m->normals.resize(corners);
        m->normalCorners.resize(corners);
        for (uint32_t k = 0; k < corners; ++k) m->normalCorners[k] = k;
        // The corners at each vertex, in face order.
        std::vector<uint32_t>& first = m->first;
        std::vector<uint32_t>& at = m->at;
        std::vector<uint32_t>& fill = m->fill;
        first.assign(size_t(vertices) + 1, 0);
        at.resize(corners);
        for (uint32_t v : m->faces) ++first[v + 1];
        for (uint32_t v = 0; v < vertices; ++v) first[v + 1] += first[v];
        fill.assign(first.begin(), first.end() - 1);
        for (uint32_t k = 0; k < corners; ++k) at[fill[m->faces[k]]++] = k;
        // Each corner's share of its face's unit normal: the angle there. Only faces in a group
        // share theirs, so a mesh whose faces are all in none is flat throughout.
        const bool smooth = std::any_of(m->smoothing.begin(), m->smoothing.end(),
                                        [](uint32_t groups) { return groups != 0; });
        std::vector<Vec3>& weighted = m->weighted;
        weighted.assign(smooth ? corners : 0, Vec3{});
        auto norm = [](Vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); };
        for (uint32_t f = 0; smooth && f < corners; f += 3) {
            if (m->smoothing[f / 3] == 0) continue;
            const Vec3 e[3] = {p(f + 1) - p(f), p(f + 2) - p(f + 1), p(f) - p(f + 2)};
            const Vec3 n = {e[2].y * e[0].z - e[2].z * e[0].y, e[2].z * e[0].x - e[2].x * e[0].z,
                            e[2].x * e[0].y - e[2].y * e[0].x};  // e0 x -e2
            const float area = norm(n);
            if (!(area > 0)) continue;  // a face without area weighs nothing
            const float l[3] = {norm(e[0]), norm(e[1]), norm(e[2])};
            for (uint32_t j = 0; j < 3; ++j) {
                const float ab = l[j] * l[(j + 2) % 3];
                const float c = ab > 0 ? -math::Dot(e[j], e[(j + 2) % 3]) / ab : 1;
                weighted[f + j] = n * (std::acos(std::clamp(c, -1.0f, 1.0f)) / area);
            }
        }
        std::vector<uint32_t>& sets = m->sets;
        std::vector<uint32_t>& order = m->order;
        std::vector<Vec3>& sums = m->sums;
        std::vector<Vec3>& units = m->units;
        auto setOf = [&](uint32_t groups) {
            return uint32_t(std::find(sets.begin(), sets.end(), groups) - sets.begin());
        };
        // Normals compared by their bits: the same, and ordered as three unsigned words (then by
        // corner).
        auto same = [&](uint32_t x, uint32_t y) {
            return std::memcmp(&m->normals[x], &m->normals[y], 12) == 0;
        };
        auto before = [&](uint32_t x, uint32_t y) {
            uint32_t a[3], b[3];
            std::memcpy(a, &m->normals[x], 12);
            std::memcpy(b, &m->normals[y], 12);
            if (a[0] != b[0]) return a[0] < b[0];
            if (a[1] != b[1]) return a[1] < b[1];
            if (a[2] != b[2]) return a[2] < b[2];
            return x < y;
        };
        if (m->hasMapping) m->mapping.resize(vertices);
        // Each corner adds at most one vertex.
        m->vertices.reserve(size_t(vertices) + corners);
        if (m->hasMapping) m->mapping.reserve(size_t(vertices) + corners);
        for (uint32_t v = 0; v < vertices; ++v) {
            const uint32_t* c = at.data() + first[v];
            const uint32_t n = first[v + 1] - first[v];
            if (n == 0) continue;
            // The normals: each set of groups met here takes the sum of the sets it shares a group with.
            bool crowded = false;
            sets.clear();
            sums.clear();
            for (uint32_t i = 0; smooth && i < n && !crowded; ++i) {
                const uint32_t groups = m->smoothing[c[i] / 3];
                if (groups == 0) continue;
                const uint32_t s = setOf(groups);
                if (s == sets.size()) {
                    crowded = sets.size() == 64;
                    sets.push_back(groups);
                    sums.push_back({});
                }
                sums[s] = sums[s] + weighted[c[i]];
            }
            units.assign(sets.size(), Vec3{});
            for (size_t a = 0; !crowded && a < sets.size(); ++a) {
                Vec3 total{};
                for (size_t b = 0; b < sets.size(); ++b)
                    if (sets[a] & sets[b]) total = total + sums[b];
                const float length = math::Length(total);
                if (length > 0) units[a] = total * (1.0f / length);
            }
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t groups = smooth ? m->smoothing[c[i] / 3] : 0;
                const Vec3 u = groups && !crowded ? units[setOf(groups)] : Vec3{};
                m->normals[c[i]] = math::LengthSq(u) > 0 ? u : flat(c[i]);
            }
            // One vertex for each normal met here: the first corner's keeps the vertex's place,
            // the others are appended (with the vertex's mapping coordinates).
            bool one = true;
            for (uint32_t i = 1; i < n && one; ++i) one = same(c[i], c[0]);
            if (one) continue;
            order.assign(c, c + n);
            std::sort(order.begin(), order.end(), before);
            uint32_t target = v;
            for (uint32_t i = 0; i < n; ++i) {
                if (i == 0 || !same(order[i], order[i - 1])) {
                    if (order[i] == c[0]) {
                        target = v;
                    } else {
                        target = uint32_t(m->vertices.size());
                        const Vec3 position = m->vertices[v];
                        m->vertices.push_back(position);
                        if (m->hasMapping) {
                            const Vec2 uv = m->mapping[v];
                            m->mapping.push_back(uv);
                        }
                    }
                }
                m->faces[order[i]] = target;
            }
        }
    }

    bool MaterialGroup(const Chunk& c, MeshState* m) {
        size_t at = c.Data();
        std::string name;
        uint16_t count = 0;
        if (!Name(&at, c.end, &name) || !U16(at, c.end, &count)) return false;
        std::vector<uint16_t>& faces = m->groupFaces;
        faces.resize(count);
        if (!Bytes(at + 2, c.end, faces.data(), size_t(count) * 2)) return false;
        const size_t faceCount = m->faces.size() / 3;
        for (uint16_t f : faces)
            if (f >= faceCount) return false;
        if (gathering || faceCount == 0 || count == 0) return true;
        if (m->materialNames.empty()) m->perFace.assign(faceCount, 0);
        m->materialNames.push_back(name);
        const uint16_t position = uint16_t(m->materialNames.size() - 1);
        for (uint16_t f : faces) m->perFace[f] = position;
        return true;
    }

    bool Mapping(const Chunk& c, MeshState* m) {
        uint16_t count = 0;
        if (!U16(c.Data(), c.end, &count)) return false;
        m->mapping.resize(count);
        if (!F32s(c.Data() + 2, c.end, reinterpret_cast<float*>(m->mapping.data()), size_t(count) * 2))
            return false;
        for (Vec2& uv : m->mapping) uv = {FiniteOr0(uv.x), FiniteOr0(uv.y)};
        m->hasMapping = true;
        return true;
    }

    bool LocalMatrix(const Chunk& c, MeshState* m) {
        float rows[12];
        if (!F32s(c.Data(), c.end, rows, 12)) return false;
        Matrix l = math::Identity();
        for (int r = 0; r < 4; ++r) {
            // The y and z exchange of the vertices: second and third element of every row, then
            // the second and third row.
            l.m[r][0] = rows[r * 3];
            l.m[r][1] = rows[r * 3 + 2];
            l.m[r][2] = rows[r * 3 + 1];
            l.m[r][3] = r == 3 ? 1.0f : 0.0f;
        }
        for (int k = 0; k < 4; ++k) std::swap(l.m[1][k], l.m[2][k]);
        m->local = l;
        m->hasLocal = true;
        return true;
    }

    // ---- The keyframer --------------------------------------------------------------------------
    bool Keyframer(const Chunk& k) {
        return SubChunks(k, k.Data(), [&](const Chunk& s) {
            if (s.id == 0xB002) return ObjectNode(s);
            return true;
        });
    }

    bool ObjectNode(const Chunk& c) {
        KeyframerNode node;
        bool discarded = false;
        bool counted = false;  // a pivot belongs to its own node: a dummy's goes nowhere
        const bool ok = SubChunks(c, c.Data(), [&](const Chunk& s) {
            size_t at = s.Data();
            switch (s.id) {
                case 0xB010: {
                    std::string name;
                    if (!Name(&at, s.end, &name)) return false;
                    if (!gathering) node.name = name;
                    if (name == "$$$DUMMY") return true;
                    uint16_t words[3];
                    if (!Bytes(at, s.end, words, sizeof words)) return false;
                    if (gathering) {
                        const size_t n = size_t(objectIndex);
                        if (parents.size() <= n) parents.resize(n + 1, 0);
                        if (pivots.size() <= n) pivots.resize(n + 1);
                        parents[n] = int16_t(words[2]);
                        pivots[n] = Vec3{};
                        ++objectIndex;
                        counted = true;
                    }
                    return true;
                }
                case 0xB011: {
                    std::string instance;
                    if (!Name(&at, s.end, &instance)) return false;
                    discarded = true;
                    return true;
                }
                case 0xB013: {
                    float p[3];
                    if (!F32s(at, s.end, p, 3)) return false;
                    if (gathering && counted)
                        pivots[size_t(objectIndex - 1)] = {FiniteOr0(p[0]), FiniteOr0(p[2]), FiniteOr0(p[1])};
                    return true;
                }
                case 0xB020:
                case 0xB021:
                case 0xB022:
                    return Track(s, &node);
                case 0xB030: {
                    int16_t id = 0;
                    if (!Bytes(at, s.end, &id, 2)) return false;
                    node.id = id;
                    return true;
                }
                default:
                    return true;
            }
        });
        if (!ok) return false;
        if (!gathering && !discarded) nodes.push_back(std::move(node));
        return true;
    }

    bool Track(const Chunk& c, KeyframerNode* node) {
        uint16_t header[7];
        if (!Bytes(c.Data(), c.end, header, sizeof header)) return false;
        const int16_t count = int16_t(header[5]);
        const bool rotation = c.id == 0xB021;
        const size_t values = rotation ? 4 : 3;
        size_t at = c.Data() + sizeof header;
        if (count <= 0) return true;
        if (uint64_t(count) * (6 + values * 4) > c.end - at) return false;
        if (gathering) return true;
        auto& list = c.id == 0xB020 ? node->position : rotation ? node->rotation : node->scale;
        for (int i = 0; i < count; ++i) {
            TrackKey key;
            float v[4] = {};
            Bytes(at, c.end, &key.frame, 2);
            F32s(at + 6, c.end, v, values);
            at += 6 + values * 4;
            // A key whose values are not finite says nothing: it is left out (a rotation's product
            // goes on from the key before it).
            if (!Finite(v, values)) continue;
            if (rotation) {
                // Each key turns on from the one before: the stored value is the product of the
                // rotations so far.
                const Quaternion own = math::QuaternionRotationAxis(Vec3{-v[1], -v[3], -v[2]}, v[0]);
                const Quaternion q =
                    list.empty() ? own
                                 : math::Multiply(Quaternion{list.back().value[1], list.back().value[2],
                                                             list.back().value[3], list.back().value[0]},
                                                  own);
                key.value[0] = q.w;
                key.value[1] = q.x;
                key.value[2] = q.y;
                key.value[3] = q.z;
            } else {
                key.value[1] = v[0];
                key.value[2] = v[2];
                key.value[3] = v[1];
            }
            list.push_back(key);
        }
        return true;
    }

    // ---- Names ----------------------------------------------------------------------------------
    // The frame names of the objects, in the order they open frames. A name the X reader takes
    // stays as it is; any other is made one it takes (AsXName) and kept apart from every name
    // written, with a number after it where needed, so that objects whose names become alike stay
    // two frames, each with its own keys.
    void NameFrames() {
        taken.clear();
        renamed.clear();
        nextNumber.clear();
        frameNames.clear();
        frameNames.reserve(objectNames.size());
        for (const std::string& n : objectNames)
            if (IsXName(n)) taken.insert(n);
        for (const std::string& n : objectNames) {
            if (IsXName(n)) {
                frameNames.push_back(n);
                continue;
            }
            frameNames.push_back(NameApart(AsXName(n)));
            renamed[n].push_back(frameNames.back());
        }
    }
    // `base`, or `base` followed by "_2", "_3" ..., whichever no name written yet has.
    std::string NameApart(const std::string& base) {
        if (taken.insert(base).second) return base;
        size_t& k = nextNumber[base];
        for (k = std::max<size_t>(k, 2);; ++k) {
            std::string name = base + "_" + std::to_string(k);
            if (taken.insert(name).second) {
                ++k;
                return name;
            }
        }
    }
    // The frame a keyframer node's name refers to; `met` counts the nodes of each changed name.
    // A changed name no object has refers to no frame.
    std::string ReferenceTo(const std::string& name, std::map<std::string, size_t>* met) {
        if (IsXName(name)) return name;
        auto it = renamed.find(name);
        if (it == renamed.end()) return NameApart(AsXName(name));
        const size_t k = (*met)[name]++;
        return it->second[std::min(k, it->second.size() - 1)];
    }

    void WriteAnimationSet() {
        writer.WriteXAnimationSet("x3ds_animset_0");
        int n = 0;
        // A node names its object by the object's name as the file holds it; the k-th node of a
        // name that had to be changed refers to the frame of the k-th object of that name.
        std::map<std::string, size_t> met;
        for (const KeyframerNode& node : nodes) {
            if (strcasecmp(node.name.c_str(), "$$$DUMMY") == 0) continue;
            writer.WriteXAnimation("x3ds_anim_" + std::to_string(n++), ReferenceTo(node.name, &met));
            if (!node.rotation.empty()) writer.WriteXAnimationKey(0, node.rotation);
            const bool unitScale = node.scale.size() == 1 && node.scale[0].value[1] == 1 &&
                                   node.scale[0].value[2] == 1 && node.scale[0].value[3] == 1;
            if (!node.scale.empty() && !unitScale) writer.WriteXAnimationKey(1, node.scale);
            if (!node.position.empty()) writer.WriteXAnimationKey(2, node.position);
            writer.WriteXClose();
        }
        writer.WriteXClose();
    }

    const uint8_t* d;
    size_t size;
    uint64_t textSize = 0;  // the meshes' text at most, from the gathering pass
    XWriter& writer;
    bool gathering = true;
    int64_t objectIndex = 0;
    std::vector<int16_t> parents;
    std::vector<Vec3> pivots;
    int openDepth = 0;
    std::vector<int> inside;
    std::vector<Matrix> stack;
    Matrix current, parentMatrix;
    float colour[3] = {};
    float percentage = 0;
    std::vector<KeyframerNode> nodes;
    MeshState& mesh = SharedMeshState();
    // The names of the objects that open frames (gathering pass), and the frame names written for
    // them; the names written so far, the frames of each changed name, the next number to try
    // after a base name.
    std::vector<std::string> objectNames, frameNames;
    size_t framesOpened = 0;
    std::set<std::string> taken;
    std::map<std::string, std::vector<std::string>> renamed;
    std::map<std::string, size_t> nextNumber;
};

}  // namespace

bool Write3DSAsXText(const uint8_t* data, size_t size, std::string* text, int32_t* error) {
    if (error) *error = 0;
    if (!data || !text) return false;
    XTextWriter writer;
    writer.Adopt(std::move(*text));
    Reader reader(data, size, writer);
    const bool ok = reader.Run();
    // On failure the caller gets its memory back, empty.
    *text = writer.TakeText();
    if (!ok) text->clear();
    if (!ok && error) *error = reader.error;
    return ok;
}

bool Write3DSAsXDocument(const uint8_t* data, size_t size, mesh::XDocument* document, int32_t* error) {
    if (error) *error = 0;
    if (!data || !document) return false;
    XDocumentWriter writer;
    Reader reader(data, size, writer);
    const bool ok = reader.Run() && writer.Whole();
    if (!ok && error) *error = reader.error;
    *document = ok ? writer.TakeDocument() : mesh::XDocument{};
    return ok;
}

// ---- Entry points --------------------------------------------------------------------------------

namespace {

struct ThreeDSEntry {
    DeviceConnection device;
    CoreData* core = nullptr;
    // The scene is read by an X converter of the 3DS converter's own, so that the two keep
    // separate state.
    XConverter x;
    int32_t failure = 0;  // the error number of the last conversion that failed, 0 for none
};

ThreeDSEntry& ThreeDS() {
    static ThreeDSEntry entry;
    return entry;
}

// The scene as the data objects the X reader would make of its X text, read by the X converter:
// the text is only ever an intermediate, so it is neither written to a file nor printed at all.
bool Load3DSThroughXDocument(const char* path) {
    ThreeDSEntry& e = ThreeDS();
    if (!e.device.device) return false;  // as the X converter, which needs the device
    auto bytes = os::ReadWholeFile(os::ResolvePath(path));
    if (!bytes) return false;
    mesh::XDocument document;
    return Write3DSAsXDocument(bytes->data(), bytes->size(), &document, &e.failure) &&
           e.x.Build(std::move(document));
}

}  // namespace

bool ThreeDSConverterIdle() { return ThreeDS().x.Idle(); }

int32_t Last3DSFailure() { return ThreeDS().failure; }

bool Connect3DSConverter() {
    ThreeDS().device.Connect();
    return true;
}

void Set3DSCoreData(CoreData* core) { ThreeDS().core = core; }

bool Convert3DSFile(const char* path, uint8_t** block, uint32_t* size) {
    if (!block || !size) return false;
    *block = nullptr;
    *size = 0;
    Connect3DSConverter();
    ThreeDS().x.Reset();
    ThreeDS().failure = 0;
    const bool ok = path && Load3DSThroughXDocument(path) &&
                    objects::SaveObjectToModelBlock(ThreeDS().x.object, block, size);
    if (!ok) {
        Free3DSBlock(nullptr);
        *block = nullptr;
        *size = 0;
    }
    return ok;
}

void Free3DSBlock(uint8_t* block) {
    objects::FreeModelBlock(block);
    ThreeDS().x.Reset();
}

}  // namespace korvo::converters
