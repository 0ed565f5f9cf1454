// Writers of our own for the 3DS, MD2, MD3 and MDL fixtures: every header field filled as the
// published formats lay them out, each file with known vertex counts, bounds, frames and
// animation. Header-only, shared by the converter tests, the fuzz corpora and the benchmark.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/math/math3d.h"

namespace korvo::test {

// Little-endian bytes with patching.
struct ByteWriter {
    std::vector<uint8_t> out;
    size_t Size() const { return out.size(); }
    void Raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    void U8(uint8_t v) { Raw(&v, 1); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void I16(int16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void I32(int32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void Zeros(size_t n) { out.insert(out.end(), n, 0); }
    // A fixed-size field of text, zero-padded.
    void Text(const std::string& s, size_t n) {
        std::string t = s.substr(0, n);
        Raw(t.data(), t.size());
        Zeros(n - t.size());
    }
    void CString(const std::string& s) {
        Raw(s.data(), s.size());
        U8(0);
    }
    void PutI32(size_t at, int32_t v) { std::memcpy(out.data() + at, &v, 4); }
    void PutU32(size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }
    void PutI16(size_t at, int16_t v) { std::memcpy(out.data() + at, &v, 2); }
};

// ---- 3DS ----------------------------------------------------------------------------------------
// Chunks opened and closed in order; Close writes the length (header included).
struct ChunkWriter : ByteWriter {
    std::vector<size_t> open;
    void Open(uint16_t id) {
        open.push_back(Size());
        U16(id);
        U32(0);
    }
    void Close() {
        const size_t at = open.back();
        open.pop_back();
        PutU32(at + 2, uint32_t(Size() - at));
    }
    void Leaf(uint16_t id, const std::vector<uint8_t>& data) {
        Open(id);
        Raw(data.data(), data.size());
        Close();
    }
    void ColourBytes(uint16_t container, uint8_t r, uint8_t g, uint8_t b) {
        Open(container);
        Open(0x0011);
        U8(r);
        U8(g);
        U8(b);
        Close();
        Close();
    }
    void ColourFloats(uint16_t container, float r, float g, float b) {
        Open(container);
        Open(0x0010);
        F32(r);
        F32(g);
        F32(b);
        Close();
        Close();
    }
    void Percent(uint16_t container, int16_t v) {
        Open(container);
        Open(0x0030);
        I16(v);
        Close();
        Close();
    }
};

struct ThreeDSObject {
    std::string name;
    std::vector<math::Vec3> vertices;  // file coordinates (z up), world space
    std::vector<uint16_t> faces;       // a, b, c per face
    std::vector<math::Vec2> mapping;
    float local[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // x axis, y axis, z axis, origin
    bool hasLocal = true;
    std::vector<std::pair<std::string, std::vector<uint16_t>>> groups;
    std::vector<uint32_t> smoothing;  // the smoothing groups of each face; empty: every face in group 1
};

struct ThreeDSNode {
    std::string name;
    int16_t parent = -1;
    math::Vec3 pivot;
    std::vector<std::pair<uint16_t, math::Vec3>> position, scale;
    std::vector<std::pair<uint16_t, math::Vec4>> rotation;  // angle, axis x, y, z
};

struct ThreeDSScene {
    std::vector<ThreeDSObject> objects;
    std::vector<ThreeDSNode> nodes;
    bool light = true, camera = true;
    int16_t brickStrength = -1;  // the brick's highlight strength in percent; -1: not written
    std::string brickTexture = "brick.png";

    std::vector<uint8_t> Bytes() const {
        ChunkWriter w;
        w.Open(0x4D4D);
        w.Open(0x0002);
        w.U32(3);
        w.Close();
        w.Open(0x3D3D);
        w.Open(0x3D3E);
        w.U32(3);
        w.Close();
        w.Open(0x0100);
        w.F32(1.0f);
        w.Close();
        // Two materials: brick (texture brickTexture) and glass.
        w.Open(0xAFFF);
        w.Open(0xA000);
        w.CString("brick 1");
        w.Close();
        w.ColourBytes(0xA010, 40, 20, 10);
        w.ColourBytes(0xA020, 204, 102, 51);
        w.ColourFloats(0xA030, 0.5f, 0.5f, 0.5f);
        w.Percent(0xA040, 25);
        if (brickStrength >= 0) w.Percent(0xA041, brickStrength);
        w.Open(0xA200);
        w.Open(0x0030);
        w.I16(100);
        w.Close();
        w.Open(0xA300);
        w.CString(brickTexture);
        w.Close();
        w.Close();
        w.Close();
        w.Open(0xAFFF);
        w.Open(0xA000);
        w.CString("glass-2");
        w.Close();
        w.ColourFloats(0xA020, 0.25f, 0.5f, 1.0f);
        w.Close();
        for (const ThreeDSObject& o : objects) {
            w.Open(0x4000);
            w.CString(o.name);
            w.Open(0x4100);
            w.Open(0x4110);
            w.U16(uint16_t(o.vertices.size()));
            for (const math::Vec3& v : o.vertices) {
                w.F32(v.x);
                w.F32(v.y);
                w.F32(v.z);
            }
            w.Close();
            if (!o.mapping.empty()) {
                w.Open(0x4140);
                w.U16(uint16_t(o.mapping.size()));
                for (const math::Vec2& t : o.mapping) {
                    w.F32(t.x);
                    w.F32(t.y);
                }
                w.Close();
            }
            if (o.hasLocal) {
                w.Open(0x4160);
                for (float f : o.local) w.F32(f);
                w.Close();
            }
            w.Open(0x4120);
            const size_t faces = o.faces.size() / 3;
            w.U16(uint16_t(faces));
            for (size_t f = 0; f < faces; ++f) {
                w.U16(o.faces[f * 3]);
                w.U16(o.faces[f * 3 + 1]);
                w.U16(o.faces[f * 3 + 2]);
                w.U16(7);
            }
            for (const auto& [name, list] : o.groups) {
                w.Open(0x4130);
                w.CString(name);
                w.U16(uint16_t(list.size()));
                for (uint16_t f : list) w.U16(f);
                w.Close();
            }
            w.Open(0x4150);
            for (size_t f = 0; f < faces; ++f) w.U32(o.smoothing.empty() ? 1 : o.smoothing[f]);
            w.Close();
            w.Close();
            w.Close();
            w.Close();
        }
        if (light) {
            w.Open(0x4000);
            w.CString("Lamp");
            w.Open(0x4600);
            w.F32(0);
            w.F32(10);
            w.F32(20);
            w.Open(0x0010);
            w.F32(1);
            w.F32(1);
            w.F32(1);
            w.Close();
            w.Close();
            w.Close();
        }
        if (camera) {
            w.Open(0x4000);
            w.CString("Eye");
            w.Open(0x4700);
            for (float f : {0.f, -50.f, 10.f, 0.f, 0.f, 0.f, 0.f, 35.f}) w.F32(f);
            w.Close();
            w.Close();
        }
        w.Close();  // editor
        if (!nodes.empty()) {
            w.Open(0xB000);
            w.Open(0xB00A);
            w.U16(5);
            w.CString("MAXSCENE");
            w.U32(100);
            w.Close();
            w.Open(0xB008);
            w.U32(0);
            w.U32(100);
            w.Close();
            int16_t id = 0;
            for (const ThreeDSNode& n : nodes) {
                w.Open(0xB002);
                w.Open(0xB030);
                w.I16(id++);
                w.Close();
                w.Open(0xB010);
                w.CString(n.name);
                w.U16(0x4000);
                w.U16(0);
                w.I16(n.parent);
                w.Close();
                w.Open(0xB013);
                w.F32(n.pivot.x);
                w.F32(n.pivot.y);
                w.F32(n.pivot.z);
                w.Close();
                auto track = [&](uint16_t chunk, size_t keys) {
                    w.Open(chunk);
                    w.U16(0x40);  // flags
                    w.Zeros(8);   // two unused values
                    w.U16(uint16_t(keys));
                    w.U16(0);  // the count's high word
                };
                if (!n.position.empty()) {
                    track(0xB020, n.position.size());
                    for (const auto& [frame, v] : n.position) {
                        w.U16(frame);
                        w.U32(0);
                        w.F32(v.x);
                        w.F32(v.y);
                        w.F32(v.z);
                    }
                    w.Close();
                }
                if (!n.rotation.empty()) {
                    track(0xB021, n.rotation.size());
                    for (const auto& [frame, v] : n.rotation) {
                        w.U16(frame);
                        w.U32(0);
                        w.F32(v.x);
                        w.F32(v.y);
                        w.F32(v.z);
                        w.F32(v.w);
                    }
                    w.Close();
                }
                if (!n.scale.empty()) {
                    track(0xB022, n.scale.size());
                    for (const auto& [frame, v] : n.scale) {
                        w.U16(frame);
                        w.U32(0);
                        w.F32(v.x);
                        w.F32(v.y);
                        w.F32(v.z);
                    }
                    w.Close();
                }
                w.Close();
            }
            w.Close();
        }
        w.Close();  // main
        return w.out;
    }
};

// A box object with a translation-only local matrix at `origin` (file coordinates).
inline ThreeDSObject ThreeDSBox(const std::string& name, math::Vec3 origin, math::Vec3 half) {
    ThreeDSObject o;
    o.name = name;
    for (int i = 0; i < 8; ++i)
        o.vertices.push_back({origin.x + ((i & 1) ? half.x : -half.x),
                              origin.y + ((i & 2) ? half.y : -half.y),
                              origin.z + ((i & 4) ? half.z : -half.z)});
    o.faces = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
               2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    for (int i = 0; i < 8; ++i) o.mapping.push_back({(i & 1) ? 1.0f : 0.0f, (i & 2) ? 0.75f : 0.25f});
    const float local[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, origin.x, origin.y, origin.z};
    std::memcpy(o.local, local, sizeof local);
    return o;
}

// The scene of the tests: Base (a box at (0, 0.5, 1), half size (2, 1, 1), brick on faces 0-5
// and glass on 6-11) with its child Top (a box at (0, 0, 3), half size (1, 1, 1), pivot
// (0, 0, 0.5)); a lamp and a camera; keyframer nodes for both boxes (Top's parent is Base, its
// position relative to Base's) with position, rotation and scale tracks, and a dummy node. In
// file coordinates Base spans (-2, -0.5, 0) to (2, 1.5, 2) and Top, less its pivot,
// (-1, -1, 1.5) to (1, 1, 3.5).
inline ThreeDSScene ThreeDSTestScene() {
    ThreeDSScene s;
    ThreeDSObject base = ThreeDSBox("Base", {0, 0.5f, 1}, {2, 1, 1});
    base.groups = {{"brick 1", {0, 1, 2, 3, 4, 5}}, {"glass-2", {6, 7, 8, 9, 10, 11}}};
    s.objects.push_back(base);
    s.objects.push_back(ThreeDSBox("Top", {0, 0, 3}, {1, 1, 1}));
    ThreeDSNode b;
    b.name = "Base";
    b.parent = -1;
    b.position = {{0, {0, 0.5f, 1}}, {50, {0, 10, 1}}};
    b.rotation = {{0, {0, 0, 0, 1}}, {50, {1.5707964f, 0, 0, 1}}};
    b.scale = {{0, {1, 1, 1}}};
    ThreeDSNode t;
    t.name = "Top";
    t.parent = 0;
    t.pivot = {0, 0, 0.5f};
    t.position = {{0, {0, -0.5f, 2}}};
    t.rotation = {{0, {0, 0, 0, 1}}};
    t.scale = {{0, {1, 1, 1}}, {25, {2, 2, 2}}};
    ThreeDSNode d;
    d.name = "$$$DUMMY";
    s.nodes = {b, t, d};
    return s;
}

// ---- MD2 ----------------------------------------------------------------------------------------
struct MD2Model {
    int32_t skinWidth = 256, skinHeight = 128;
    std::vector<std::string> skins;
    std::vector<std::pair<int16_t, int16_t>> st;
    std::vector<std::array<uint16_t, 6>> triangles;  // three vertex, three texture indices
    struct Frame {
        math::Vec3 scale, translate;
        std::string name;
        std::vector<std::array<uint8_t, 4>> vertices;
    };
    std::vector<Frame> frames;

    std::vector<uint8_t> Bytes() const {
        ByteWriter w;
        const int32_t vertices = frames.empty() ? 0 : int32_t(frames[0].vertices.size());
        const int32_t frameSize = 40 + 4 * vertices;
        const int32_t skinsAt = 68;
        const int32_t stAt = skinsAt + 64 * int32_t(skins.size());
        const int32_t trisAt = stAt + 4 * int32_t(st.size());
        const int32_t framesAt = trisAt + 12 * int32_t(triangles.size());
        const int32_t commandsAt = framesAt + frameSize * int32_t(frames.size());
        // One strip command over the first triangle (when there is one), then the end.
        const int32_t commands = triangles.empty() ? 1 : 1 + 3 * 3 + 1;
        const int32_t endAt = commandsAt + commands * 4;
        w.Raw("IDP2", 4);
        for (int32_t v : {8, skinWidth, skinHeight, frameSize, int32_t(skins.size()), vertices,
                          int32_t(st.size()), int32_t(triangles.size()), commands, int32_t(frames.size()),
                          skinsAt, stAt, trisAt, framesAt, commandsAt, endAt})
            w.I32(v);
        for (const std::string& s : skins) w.Text(s, 64);
        for (const auto& [s, t] : st) {
            w.I16(s);
            w.I16(t);
        }
        for (const auto& t : triangles)
            for (uint16_t i : t) w.U16(i);
        for (const Frame& f : frames) {
            for (float v : {f.scale.x, f.scale.y, f.scale.z, f.translate.x, f.translate.y, f.translate.z})
                w.F32(v);
            w.Text(f.name, 16);
            for (const auto& v : f.vertices) w.Raw(v.data(), 4);
        }
        if (!triangles.empty()) {
            w.I32(3);
            for (int k = 0; k < 3; ++k) {
                w.F32(float(st[triangles[0][3 + k]].first) / float(skinWidth));
                w.F32(float(st[triangles[0][3 + k]].second) / float(skinHeight));
                w.I32(triangles[0][k]);
            }
        }
        w.I32(0);
        return w.out;
    }
};

// A grid of (n + 1)^2 vertices and 2 n^2 triangles with `frameCount` frames, frame f lifted by
// f along the file's z. Frame 0 spans (0, 0, 0) to (n, n, 2) in file coordinates (scale 1).
inline MD2Model MD2Grid(int n, int frameCount) {
    MD2Model m;
    m.skins = {"models/monsters/grunt/skin1.pcx", "ab"};
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) m.st.push_back({int16_t(x * 256 / n), int16_t(y * 128 / n)});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                           d = uint16_t(a + n + 2);
            m.triangles.push_back({a, c, b, a, c, b});
            m.triangles.push_back({b, c, d, b, c, d});
        }
    for (int f = 0; f < frameCount; ++f) {
        MD2Model::Frame frame;
        frame.scale = {1, 1, 1};
        frame.translate = {0, 0, float(f)};
        frame.name = "stand" + std::to_string(f);
        for (int y = 0; y <= n; ++y)
            for (int x = 0; x <= n; ++x)
                frame.vertices.push_back({uint8_t(x), uint8_t(y), uint8_t((x + y) % 3), 0});
        m.frames.push_back(frame);
    }
    return m;
}

// ---- MD3 ----------------------------------------------------------------------------------------
struct MD3Surface {
    std::string name;
    std::vector<std::string> shaders;
    std::vector<std::vector<std::array<int16_t, 3>>> frames;  // per frame, per vertex
    std::vector<std::array<int32_t, 3>> triangles;
    std::vector<math::Vec2> st;
};
struct MD3Tag {
    std::string name;
    math::Vec3 origin;
    float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};
struct MD3PartFile {
    std::string name;
    int32_t frames = 1;
    std::vector<std::vector<MD3Tag>> tags;  // per frame
    std::vector<MD3Surface> surfaces;
    // The layout, which the header's offsets describe: frame records of 56 bytes (some exporters
    // write 104, the 56 followed by zeros), the tags before the surfaces or after them.
    int32_t frameSize = 56;
    bool tagsLast = false;

    std::vector<uint8_t> Bytes() const {
        ByteWriter w;
        const int32_t tagCount = tags.empty() ? 0 : int32_t(tags[0].size());
        w.Raw("IDP3", 4);
        w.I32(15);
        w.Text(name, 64);
        w.I32(0);  // flags
        w.I32(frames);
        w.I32(tagCount);
        w.I32(int32_t(surfaces.size()));
        w.I32(0);  // skins
        const size_t offsets = w.Size();
        w.Zeros(16);  // frames, tags, surfaces and end offsets, patched
        w.PutI32(offsets, int32_t(w.Size()));
        for (int32_t f = 0; f < frames; ++f) {
            const size_t start = w.Size();
            for (int k = 0; k < 3; ++k) w.F32(-8);
            for (int k = 0; k < 3; ++k) w.F32(8);
            for (int k = 0; k < 3; ++k) w.F32(0);
            w.F32(12);
            w.Text("frame" + std::to_string(f), 16);
            w.Zeros(size_t(frameSize) - (w.Size() - start));
        }
        auto writeTags = [&] {
            w.PutI32(offsets + 4, int32_t(w.Size()));
            for (int32_t f = 0; f < frames && tagCount; ++f)
                for (const MD3Tag& t : tags[size_t(f)]) {
                    w.Text(t.name, 64);
                    w.F32(t.origin.x);
                    w.F32(t.origin.y);
                    w.F32(t.origin.z);
                    for (const auto& row : t.axes)
                        for (float v : row) w.F32(v);
                }
        };
        if (!tagsLast) writeTags();
        w.PutI32(offsets + 8, int32_t(w.Size()));
        for (const MD3Surface& s : surfaces) {
            const int32_t vertices = s.frames.empty() ? 0 : int32_t(s.frames[0].size());
            const int32_t shadersAt = 108, trianglesAt = shadersAt + 68 * int32_t(s.shaders.size());
            const int32_t stAt = trianglesAt + 12 * int32_t(s.triangles.size());
            const int32_t xyzAt = stAt + 8 * vertices;
            const int32_t endAt = xyzAt + 8 * vertices * int32_t(s.frames.size());
            w.Raw("IDP3", 4);
            w.Text(s.name, 64);
            w.I32(0);
            w.I32(int32_t(s.frames.size()));
            w.I32(int32_t(s.shaders.size()));
            w.I32(vertices);
            w.I32(int32_t(s.triangles.size()));
            w.I32(trianglesAt);
            w.I32(shadersAt);
            w.I32(stAt);
            w.I32(xyzAt);
            w.I32(endAt);
            for (size_t i = 0; i < s.shaders.size(); ++i) {
                w.Text(s.shaders[i], 64);
                w.I32(int32_t(i));
            }
            for (const auto& t : s.triangles)
                for (int32_t v : t) w.I32(v);
            for (const math::Vec2& t : s.st) {
                w.F32(t.x);
                w.F32(t.y);
            }
            for (const auto& frame : s.frames)
                for (const auto& v : frame) {
                    for (int16_t c : v) w.I16(c);
                    w.I16(0);  // normal
                }
        }
        if (tagsLast) writeTags();
        w.PutI32(offsets + 12, int32_t(w.Size()));
        return w.out;
    }
};

// A surface of a grid (n + 1)^2 vertices, 2 n^2 triangles, at height z0 (file units, 64 a unit),
// with `frames` frames (frame f moved f units along x).
inline MD3Surface MD3GridSurface(const std::string& name, const std::string& shader, int n, float z0,
                                 int frames) {
    MD3Surface s;
    s.name = name;
    if (!shader.empty()) s.shaders = {shader};
    for (int f = 0; f < frames; ++f) {
        std::vector<std::array<int16_t, 3>> v;
        for (int y = 0; y <= n; ++y)
            for (int x = 0; x <= n; ++x)
                v.push_back({int16_t((x + f) * 64), int16_t(y * 64), int16_t(z0 * 64 + (x % 2) * 32)});
        s.frames.push_back(v);
    }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int32_t a = y * (n + 1) + x;
            s.triangles.push_back({a, a + 1, a + n + 1});
            s.triangles.push_back({a + 1, a + n + 2, a + n + 1});
        }
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) s.st.push_back({float(x) / float(n), float(y) / float(n)});
    return s;
}

// The three-part character of the tests: lower (surfaces l_legs and l_belt, tag_torso at height
// 2), upper (u_torso, tag_head at height 3) and head (h_head), two frames each.
struct MD3Character {
    MD3PartFile lower, upper, head;
};
inline MD3Character MD3TestCharacter() {
    MD3Character c;
    c.lower.name = "lower";
    c.lower.frames = 2;
    for (int f = 0; f < 2; ++f) {
        MD3Tag t;
        t.name = "tag_torso";
        t.origin = {0, 0, 2.0f + float(f)};
        c.lower.tags.push_back({t});
    }
    c.lower.surfaces = {MD3GridSurface("l_legs", "models/players/hero/legs.tga", 2, 0, 2),
                        MD3GridSurface("l_belt", "belt.tga", 1, 1, 2)};
    c.upper.name = "upper";
    c.upper.frames = 2;
    for (int f = 0; f < 2; ++f) {
        MD3Tag t;
        t.name = "tag_head";
        t.origin = {0, 0, 3};
        // A quarter turn about z.
        t.axes[0][0] = 0;
        t.axes[0][1] = 1;
        t.axes[1][0] = -1;
        t.axes[1][1] = 0;
        c.upper.tags.push_back({t});
    }
    c.upper.surfaces = {MD3GridSurface("u_torso", "models/players/hero/torso.tga", 3, 0, 2)};
    c.head.name = "head";
    c.head.frames = 2;
    c.head.surfaces = {MD3GridSurface("h_head", "models\\players\\hero\\head.tga", 1, 0, 2)};
    return c;
}

// ---- MDL ----------------------------------------------------------------------------------------
struct MDLBone {
    std::string name;
    int32_t parent = -1;
    float value[6] = {};
    float scale[6] = {1, 1, 1, 1, 1, 1};
    // Value runs of the six values (empty: not animated): each run (valid, total, values).
    std::vector<std::vector<std::pair<std::pair<uint8_t, uint8_t>, std::vector<int16_t>>>> runs =
        std::vector<std::vector<std::pair<std::pair<uint8_t, uint8_t>, std::vector<int16_t>>>>(6);
};
struct MDLCommand {
    bool fan = false;
    std::vector<std::array<int16_t, 4>> vertices;  // vertex, normal, s, t
};
struct MDLMesh {
    int32_t skin = 0;
    std::vector<MDLCommand> commands;
};
struct MDLModel {
    std::vector<MDLBone> bones;
    int32_t frames = 30;
    std::string textureName = "textures/skin.bmp";
    int32_t textureWidth = 300, textureHeight = 200;
    std::vector<math::Vec3> vertices;
    std::vector<uint8_t> vertexBones;
    std::vector<math::Vec3> normals;
    std::vector<uint8_t> normalBones;
    std::vector<MDLMesh> meshes;

    std::vector<uint8_t> Bytes() const {
        ByteWriter w;
        w.Zeros(244);
        auto header = [&](size_t at, int32_t v) { w.PutI32(at, v); };
        std::memcpy(w.out.data(), "IDST", 4);
        header(4, 10);
        std::memcpy(w.out.data() + 8, "test.mdl", 8);
        // Bones.
        const int32_t bonesAt = int32_t(w.Size());
        for (const MDLBone& b : bones) {
            w.Text(b.name, 32);
            w.I32(b.parent);
            w.I32(0);
            for (int k = 0; k < 6; ++k) w.I32(-1);  // no bone controllers
            for (float v : b.value) w.F32(v);
            for (float v : b.scale) w.F32(v);
        }
        // One sequence and its group.
        const int32_t sequenceAt = int32_t(w.Size());
        w.Zeros(176);
        const int32_t groupAt = int32_t(w.Size());
        w.Text("default", 32);
        w.Text("", 64);
        w.I32(0);
        w.I32(0);  // the animations lie in this file
        // Animations: per bone six offsets relative to the bone's record, then the runs.
        const int32_t animationsAt = int32_t(w.Size());
        w.Zeros(12 * bones.size());
        for (size_t b = 0; b < bones.size(); ++b) {
            for (int k = 0; k < 6; ++k) {
                if (bones[b].runs[size_t(k)].empty()) continue;
                const size_t record = size_t(animationsAt) + b * 12;
                const uint16_t offset = uint16_t(w.Size() - record);
                std::memcpy(w.out.data() + record + size_t(k) * 2, &offset, 2);
                for (const auto& [counts, values] : bones[b].runs[size_t(k)]) {
                    w.U8(counts.first);
                    w.U8(counts.second);
                    for (int16_t v : values) w.I16(v);
                }
            }
        }
        // The sequence: label, fps, frames, one blend, its animation index and group 0.
        {
            const size_t s = size_t(sequenceAt);
            std::memcpy(w.out.data() + s, "idle", 4);
            const float fps = 10;
            std::memcpy(w.out.data() + s + 32, &fps, 4);
            w.PutI32(s + 56, frames);
            w.PutI32(s + 120, 1);
            w.PutI32(s + 124, animationsAt);
            w.PutI32(s + 156, 0);
        }
        // The texture: 8-bit indices and a palette of grey ramps.
        while (w.Size() % 4) w.U8(0);
        const int32_t texturesAt = int32_t(w.Size());
        w.Text(textureName, 64);
        w.I32(0);
        w.I32(textureWidth);
        w.I32(textureHeight);
        const size_t pixelField = w.Size();
        w.I32(0);
        const int32_t skinsAt = int32_t(w.Size());
        w.I16(0);
        w.I16(0);
        while (w.Size() % 4) w.U8(0);
        // Body part, model, meshes, vertices, normals, commands.
        const int32_t bodyAt = int32_t(w.Size());
        w.Text("body", 64);
        w.I32(1);
        w.I32(1);
        const size_t modelField = w.Size();
        w.I32(0);
        const int32_t modelAt = int32_t(w.Size());
        w.PutI32(modelField, modelAt);
        w.Text("model", 64);
        w.I32(0);
        w.F32(10);
        w.I32(int32_t(meshes.size()));
        const size_t meshField = w.Size();
        w.I32(0);
        w.I32(int32_t(vertices.size()));
        const size_t vertexInfoField = w.Size();
        w.I32(0);
        const size_t vertexField = w.Size();
        w.I32(0);
        w.I32(int32_t(normals.size()));
        const size_t normalInfoField = w.Size();
        w.I32(0);
        const size_t normalField = w.Size();
        w.I32(0);
        w.I32(0);
        w.I32(0);
        w.PutI32(vertexInfoField, int32_t(w.Size()));
        for (uint8_t b : vertexBones) w.U8(b);
        w.PutI32(normalInfoField, int32_t(w.Size()));
        for (uint8_t b : normalBones) w.U8(b);
        while (w.Size() % 4) w.U8(0);
        w.PutI32(vertexField, int32_t(w.Size()));
        for (const math::Vec3& v : vertices) {
            w.F32(v.x);
            w.F32(v.y);
            w.F32(v.z);
        }
        w.PutI32(normalField, int32_t(w.Size()));
        for (const math::Vec3& v : normals) {
            w.F32(v.x);
            w.F32(v.y);
            w.F32(v.z);
        }
        const int32_t meshesAt = int32_t(w.Size());
        w.PutI32(meshField, meshesAt);
        w.Zeros(20 * meshes.size());
        for (size_t m = 0; m < meshes.size(); ++m) {
            const size_t at = size_t(meshesAt) + m * 20;
            int32_t triangles = 0;
            for (const MDLCommand& c : meshes[m].commands) triangles += int32_t(c.vertices.size()) - 2;
            w.PutI32(at, triangles);
            w.PutI32(at + 4, int32_t(w.Size()));
            w.PutI32(at + 8, meshes[m].skin);
            w.PutI32(at + 12, int32_t(normals.size()));
            w.PutI32(at + 16, 0);
            for (const MDLCommand& c : meshes[m].commands) {
                const int16_t n = int16_t(c.vertices.size());
                w.I16(c.fan ? int16_t(-n) : n);
                for (const auto& v : c.vertices)
                    for (int16_t x : v) w.I16(x);
            }
            w.I16(0);
        }
        while (w.Size() % 4) w.U8(0);
        // Pixels and palette.
        w.PutI32(pixelField, int32_t(w.Size()));
        for (int y = 0; y < textureHeight; ++y)
            for (int x = 0; x < textureWidth; ++x) w.U8(uint8_t((x + 2 * y) % 256));
        for (int i = 0; i < 256; ++i) {
            w.U8(uint8_t(i));
            w.U8(uint8_t(255 - i));
            w.U8(uint8_t(i / 2));
        }
        // The header: length, eye position and the bounds of the vertices as stored.
        header(72, int32_t(w.Size()));
        math::Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
        for (const math::Vec3& v : vertices) {
            lo = math::Minimize(lo, v);
            hi = math::Maximize(hi, v);
        }
        const float bounds[15] = {0,    0,    hi.z * 0.9f, lo.x, lo.y, lo.z, hi.x, hi.y,
                                  hi.z, lo.x, lo.y,        lo.z, hi.x, hi.y, hi.z};
        std::memcpy(w.out.data() + 76, bounds, sizeof bounds);
        header(140, int32_t(bones.size()));
        header(144, bonesAt);
        header(164, 1);
        header(168, sequenceAt);
        header(172, 1);
        header(176, groupAt);
        header(180, 1);
        header(184, texturesAt);
        header(188, texturesAt);
        header(192, 1);
        header(196, 1);
        header(200, skinsAt);
        header(204, 1);
        header(208, bodyAt);
        return w.out;
    }
};

// The model of the tests: two bones (root, and a child moved 8 along z), a sequence of 30 frames
// in which the root turns about z (a run of valid 2, total 30) and the child's x position runs
// (valid 2, total 5 then valid 1, total 25; 0 at frame 0, so that frame 0 is the rest pose); a
// closed box of 8 vertices (-4..6 x, -2..3 y,
// 0..8 z as stored; the top four on the child bone, so 8 higher once posed) drawn by one mesh of one strip
// (the four sides) and a second mesh of two fans (top and bottom), wound as the format winds them (clockwise
// seen from outside); a 300 x 200 paletted texture.
inline MDLModel MDLTestModel() {
    MDLModel m;
    MDLBone root;
    root.name = "root";
    root.scale[5] = 0.01f;
    root.runs[5] = {{{2, 30}, {0, 10}}};
    MDLBone child;
    child.name = "child";
    child.parent = 0;
    child.value[2] = 8;
    child.scale[0] = 0.5f;
    child.runs[0] = {{{2, 5}, {0, 20}}, {{1, 25}, {4}}};
    m.bones = {root, child};
    // Corners: bottom (z 0) then top (z 8 in the model, stored 0 relative to the child bone).
    const float xs[4] = {-4, 6, 6, -4}, ys[4] = {-2, -2, 3, 3};
    for (int i = 0; i < 4; ++i) m.vertices.push_back({xs[i], ys[i], 0});
    for (int i = 0; i < 4; ++i) m.vertices.push_back({xs[i], ys[i], 8});
    m.vertexBones = {0, 0, 0, 0, 1, 1, 1, 1};
    m.normals = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    m.normalBones = {0, 0, 0, 0, 0, 0};
    auto v = [&](int vertex, int normal) {
        const int16_t s = int16_t(vertex % 4 * 75), t = int16_t(vertex / 4 * 199);
        return std::array<int16_t, 4>{int16_t(vertex), int16_t(normal), s, t};
    };
    // The sides: a strip around the box, bottom and top alternating.
    MDLCommand sides;
    for (int i = 0; i <= 4; ++i) {
        sides.vertices.push_back(v(i % 4, 2 + i % 4));
        sides.vertices.push_back(v(4 + i % 4, 2 + i % 4));
    }
    MDLCommand top, bottom;
    top.fan = bottom.fan = true;
    top.vertices = {v(4, 1), v(7, 1), v(6, 1), v(5, 1)};
    bottom.vertices = {v(0, 0), v(1, 0), v(2, 0), v(3, 0)};
    m.meshes = {MDLMesh{0, {sides}}, MDLMesh{0, {top, bottom}}};
    return m;
}

}  // namespace korvo::test
