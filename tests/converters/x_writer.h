// X files of our own for the converter tests, corpora and benchmark: a small tree of data objects
// (typed values, children, references, declared templates) written in the text form or in the
// binary form (32- or 64-bit floats), and the skinned, animated model the tests know by heart.
// Header-only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "converters/converters_internal.h"

namespace korvo::test {

// One value of a data object: an integer (DWORD), a float, or a string.
struct XValue {
    // Decides the written form in both outputs: an Int goes out without a fraction in text and as
    // an integer list in binary, a Float as decimals or a float list.
    enum Kind { Int, Float, String } kind = Int;
    // A double holds each 32-bit integer exactly and keeps full precision for 64-bit binary
    // output; the 32-bit form narrows it to float on writing.
    double number = 0;
    std::string text;
};

// Values are one flat list in file order, with no record of which member each belongs to: the text
// writer regroups them by the template, the binary writer by kind. Both write all of a node's
// values before its children, whatever the order of the calls. I, F, S, Fs and Is return this node
// for chaining, while Add returns the child.
struct XNode {
    std::string templateName;  // empty: a reference to `name`
    std::string name;
    std::vector<XValue> values;
    std::vector<XNode> children;

    XNode& I(double v) {
        values.push_back({XValue::Int, v, {}});
        return *this;
    }
    XNode& F(double v) {
        values.push_back({XValue::Float, v, {}});
        return *this;
    }
    XNode& S(const std::string& s) {
        values.push_back({XValue::String, 0, s});
        return *this;
    }
    XNode& Fs(std::initializer_list<double> v) {
        for (double x : v) F(x);
        return *this;
    }
    // The list holds doubles, so integer constants fit in the braces, but an integer variable
    // there is a narrowing error; loops over indices call I() instead.
    XNode& Is(std::initializer_list<double> v) {
        for (double x : v) I(x);
        return *this;
    }
    // Takes the child by value, so the tree owns it. The returned reference points into `children`
    // and may dangle once another child is added to the same parent, so fill one child before
    // adding its sibling. In Add(Node("TextureFilename")).S(texture) the string lands on the
    // child, not on the parent.
    XNode& Add(XNode child) {
        children.push_back(std::move(child));
        return children.back();
    }
    static XNode Ref(const std::string& n) {
        XNode r;
        r.name = n;
        return r;
    }
};

// `templateName` must not be empty here, since both writers take a node without one for a
// reference and drop its values and children.
inline XNode Node(const std::string& templateName, const std::string& name = {}) {
    XNode n;
    n.templateName = templateName;
    n.name = name;
    return n;
}

// A declared template: name, GUID and members ("DWORD n", "array DWORD v[n]", "Matrix4x4 m").
struct XTemplateDecl {
    std::string name, guid;
    std::vector<std::string> members;
};

// The skinning and extra-format templates a file must declare itself.
inline std::vector<XTemplateDecl> SkinTemplates() {
    return {
        {"XSkinMeshHeader",
         "3CF169CE-FF7C-44ab-93C0-F78F62D172E2",
         {"WORD nMaxSkinWeightsPerVertex", "WORD nMaxSkinWeightsPerFace", "WORD nBones"}},
        {"SkinWeights",
         "6F0D123B-BAD2-4167-A0D0-80224F25FABB",
         {"STRING transformNodeName", "DWORD nWeights", "array DWORD vertexIndices[nWeights]",
          "array FLOAT weights[nWeights]", "Matrix4x4 matrixOffset"}},
        {"FVFData",
         "B6E70A0E-8EF9-4e83-94AD-ECC8B0C04897",
         {"DWORD dwFVF", "DWORD nDWords", "array DWORD data[nDWords]"}},
    };
}

struct XFile;
std::string SkinTemplatesText();

struct XFile {
    std::vector<XTemplateDecl> templates;
    std::vector<XNode> objects;

    // Builds the header and templates first, parses that prefix into a document, then uses its
    // templates to place the separators of each object. A template used by an object should
    // therefore be in `templates` unless the parser supplies it; values without a template fall
    // back to one per member.
    std::string Text() const {
        std::string out = "xof 0303txt 0032\n";
        for (const XTemplateDecl& t : templates) {
            out += "template " + t.name + " {\n <" + t.guid + ">\n";
            for (const std::string& m : t.members) out += " " + m + ";\n";
            out += "}\n";
        }
        // Parsed before any object is appended, so the input holds declarations only. WriteText
        // keeps adding to `out` afterwards, while `declared` stays unchanged through the whole
        // recursion.
        mesh::XDocument declared;
        mesh::ParseXFile(reinterpret_cast<const uint8_t*>(out.data()), out.size(), &declared);
        for (const XNode& n : objects) WriteText(out, declared, n, 0);
        return out;
    }

    // Needs no template lookup for the objects: tokens carry their own types, so each value's kind
    // alone decides the encoding. Any `floatBits` other than 64 gives 32-bit floats.
    std::vector<uint8_t> Binary(int floatBits = 32) const {
        Bin b{floatBits};
        // The header is exactly 16 bytes with no newline, so the first token starts at offset 16.
        const std::string header = std::string("xof 0303bin ") + (floatBits == 64 ? "0064" : "0032");
        b.out.assign(header.begin(), header.end());
        for (const XTemplateDecl& t : templates) {
            b.Token(31);
            b.Name(t.name);
            b.Token(10);
            b.Guid(t.guid);
            for (const std::string& m : t.members) b.Member(m);
            b.Token(11);
        }
        for (const XNode& n : objects) b.Object(n);
        return b.out;
    }

  private:
    static std::string Number(const XValue& v) {
        if (v.kind == XValue::Int) return std::to_string(int64_t(v.number));
        return converters::FixedSix(v.number);
    }
    // Values as the text form lays them out by the template: every member ends with ';', array
    // elements are parted by ',' and an array ends with ';'.
    struct TextValues {
        const mesh::XDocument& templates;
        const std::vector<XValue>& values;
        // Next value to write. Nested Members calls share it, so a sub-template takes its values
        // from the same flat list and the outer template goes on where it stopped.
        size_t at = 0;
        std::string out;
        void Value() {
            if (at >= values.size()) return;
            const XValue& v = values[at++];
            out += v.kind == XValue::String ? "\"" + v.text + "\"" : Number(v);
        }
        // Walks the template's members in order, taking values as it goes. For SkinWeights,
        // nWeights takes 4 and is remembered, vertexIndices[nWeights] then takes 4 values, weights
        // 4 more, and matrixOffset recurses into Matrix4x4. When values run out, the separators
        // are still written.
        void Members(const mesh::XTemplate& t) {
            // Local to one call, so a count inside a sub-template can't be taken for a count of
            // the outer one.
            std::vector<std::pair<std::string, double>> named;
            for (const mesh::XTemplateMember& m : t.members) {
                const mesh::XTemplate* sub = mesh::FindXTemplate(templates, m.type);
                if (m.dimensions.empty()) {
                    if (sub) {
                        Members(*sub);
                    } else {
                        // Must come before Value(), which moves `at` past the number being
                        // remembered.
                        if (at < values.size()) named.push_back({m.name, values[at].number});
                        Value();
                    }
                    // A nested template has already closed its own members, so this adds a second
                    // ';' after its last one, as the text form expects.
                    out += ";";
                    continue;
                }
                // Dimensions multiply, each being a literal such as 16 or the name of an earlier
                // scalar member. A name not found counts as 0, which leaves an empty array of just
                // ';'.
                size_t count = 1;
                for (const std::string& d : m.dimensions) {
                    size_t n = 0;
                    if (d[0] >= '0' && d[0] <= '9') n = std::stoul(d);
                    for (const auto& [name, value] : named)
                        if (name == d) n = size_t(value);
                    count *= n;
                }
                for (size_t i = 0; i < count; ++i) {
                    if (sub)
                        Members(*sub);
                    else
                        Value();
                    // The ',' goes between elements only. Two vectors of x, y, z come out as
                    // "x;y;z;," and then "x;y;z;", and the array's own ';' follows.
                    out += i + 1 < count ? (sub ? ",\n" : ",") : "";
                }
                out += ";\n";
            }
        }
    };
    void WriteText(std::string& out, const mesh::XDocument& templates, const XNode& n, int depth) const {
        const std::string pad(size_t(depth) * 2, ' ');
        if (n.templateName.empty()) {
            out += pad + "{ " + n.name + " }\n";
            return;
        }
        out += pad + n.templateName + (n.name.empty() ? "" : " " + n.name) + " {\n";
        TextValues text{templates, n.values};
        if (const mesh::XTemplate* t = mesh::FindXTemplate(templates, n.templateName)) text.Members(*t);
        // Also handles nodes whose template wasn't found, as `at` is then still 0. Each pass takes
        // one value, so the loop ends.
        while (text.at < n.values.size()) {  // past the template: one value a member
            text.Value();
            text.out += ";";
        }
        out += text.out + "\n";
        for (const XNode& c : n.children) WriteText(out, templates, c, depth + 1);
        out += pad + "}\n";
    }

    struct Bin {
        int floatBits;
        std::vector<uint8_t> out;
        // Copies the host's memory order, so the little-endian layout of the binary form relies on
        // a little-endian host.
        void Raw(const void* p, size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            out.insert(out.end(), b, b + n);
        }
        void Token(uint16_t t) { Raw(&t, 2); }
        void U32(uint32_t v) { Raw(&v, 4); }
        // Length-prefixed characters with no terminator; used for template, object, member and
        // type names alike.
        void Name(const std::string& s) {
            Token(1);
            U32(uint32_t(s.size()));
            Raw(s.data(), s.size());
        }
        // Expects 36 characters with dashes and no brackets. The first three groups are written as
        // integers, the last eight bytes one by one in reading order.
        void Guid(const std::string& g) {
            // data1-data2-data3-data4(2)-data4(6), hex.
            auto hex = [&](size_t at, size_t n) {
                return uint64_t(std::stoull(g.substr(at, n), nullptr, 16));
            };
            Token(5);
            const uint32_t d1 = uint32_t(hex(0, 8));
            const uint16_t d2 = uint16_t(hex(9, 4)), d3 = uint16_t(hex(14, 4));
            Raw(&d1, 4);
            Raw(&d2, 2);
            Raw(&d3, 2);
            for (size_t i = 0; i < 8; ++i) {
                // Skips the dash between the last two groups: bytes 0 and 1 are at offsets 19 and
                // 21, bytes 2 to 7 at 24 to 34. For XSkinMeshHeader that gives 93 C0, then F7 to
                // E2.
                const size_t at = i < 2 ? 19 + i * 2 : 24 + (i - 2) * 2;
                const uint8_t byte = uint8_t(hex(at, 2));
                Raw(&byte, 1);
            }
        }
        // "array DWORD v[n]" becomes tokens 52 and 41, name v, 14, name n, 15 and 20. "Matrix4x4
        // m" becomes two names and 20. One space must part type and name, and one dimension at
        // most is read.
        void Member(const std::string& m) {
            // "[array ]TYPE name[dim]"
            std::string s = m;
            bool array = false;
            if (s.rfind("array ", 0) == 0) {
                array = true;
                s = s.substr(6);
            }
            const size_t space = s.find(' ');
            const std::string type = s.substr(0, space);
            std::string name = s.substr(space + 1), dim;
            if (const size_t b = name.find('['); b != std::string::npos) {
                // Taken before `name` is cut at the bracket on the next line, which would lose the
                // dimension.
                dim = name.substr(b + 1, name.find(']') - b - 1);
                name = name.substr(0, b);
            }
            if (array) Token(52);
            static const char* const keywords[] = {"WORD", "DWORD",  "FLOAT",   "DOUBLE",
                                                   "CHAR", "UCHAR",  "SWORD",   "SDWORD",
                                                   "VOID", "STRING", "UNICODE", "CSTRING"};
            bool primitive = false;
            for (int k = 0; k < 12; ++k)
                if (type == keywords[k]) {
                    // The token is 40 plus the position in `keywords`, so WORD is 40, DWORD 41 and
                    // CSTRING 51; reordering that table would change the types written.
                    Token(uint16_t(40 + k));
                    primitive = true;
                }
            if (!primitive) Name(type);
            Name(name);
            if (!dim.empty()) {
                Token(14);
                // A literal size is written as an integer token, a size held by another member as
                // that member's name.
                if (dim[0] >= '0' && dim[0] <= '9') {
                    Token(3);
                    U32(uint32_t(std::stoul(dim)));
                } else {
                    Name(dim);
                }
                Token(15);
            }
            Token(20);
        }
        void Object(const XNode& n) {
            if (n.templateName.empty()) {
                Token(10);
                Name(n.name);
                Token(11);
                return;
            }
            Name(n.templateName);
            if (!n.name.empty()) Name(n.name);
            Token(10);
            // Runs of integers and of floats as lists; strings with their terminator.
            size_t i = 0;
            while (i < n.values.size()) {
                const XValue::Kind kind = n.values[i].kind;
                if (kind == XValue::String) {
                    Token(2);
                    U32(uint32_t(n.values[i].text.size()));
                    Raw(n.values[i].text.data(), n.values[i].text.size());
                    Token(20);
                    ++i;
                    continue;
                }
                // A run stops only where the kind changes, not at member boundaries. The box mesh
                // gives a list of 1 integer, one of 24 floats, then one of 34 integers: the face
                // count, five quads of 5 and two triangles of 4.
                size_t j = i;
                while (j < n.values.size() && n.values[j].kind == kind) ++j;
                Token(kind == XValue::Int ? 6 : 7);
                U32(uint32_t(j - i));
                for (size_t k = i; k < j; ++k) {
                    if (kind == XValue::Int) {
                        // Going through int64_t makes a negative value wrap, so -1 becomes
                        // FFFFFFFF instead of being an undefined conversion from double.
                        U32(uint32_t(int64_t(n.values[k].number)));
                    } else if (floatBits == 64) {
                        const double d = n.values[k].number;
                        Raw(&d, 8);
                    } else {
                        const float f = float(n.values[k].number);
                        Raw(&f, 4);
                    }
                }
                i = j;
            }
            for (const XNode& c : n.children) Object(c);
            Token(11);
        }
    };
};

// The declarations of the skinning templates as text, to put after a text file's header.
inline std::string SkinTemplatesText() {
    XFile f;
    f.templates = SkinTemplates();
    const std::string t = f.Text();
    // Drops the first line, the "xof" header, because the caller's file already has one.
    return t.substr(t.find('\n') + 1);
}

// ---- Pieces of models ---------------------------------------------------------------------------
inline XNode MatrixNode(const math::Matrix& m) {
    XNode n = Node("FrameTransformMatrix");
    // The 16 values go out in the matrix's storage order, with no transposing.
    for (int i = 0; i < 16; ++i) n.F(m.data()[i]);
    return n;
}

// A mesh object from positions and faces (each a list of corners).
inline XNode MeshNode(const std::string& name, const std::vector<math::Vec3>& p,
                      const std::vector<std::vector<uint32_t>>& faces) {
    XNode n = Node("Mesh", name);
    n.I(double(p.size()));
    for (const math::Vec3& v : p) n.Fs({v.x, v.y, v.z});
    // Each face is its corner count followed by its corners, so triangles and larger polygons can
    // be mixed.
    n.I(double(faces.size()));
    for (const auto& f : faces) {
        n.I(double(f.size()));
        for (uint32_t c : f) n.I(c);
    }
    return n;
}

inline XNode MaterialNode(const std::string& name, float r, float g, float b, const std::string& texture) {
    XNode m = Node("Material", name);
    // Eleven floats in the Material template's order: colour with alpha 1, power 8, specular 0.5
    // and emissive 0.
    m.Fs({r, g, b, 1.0, 8.0, 0.5, 0.5, 0.5, 0.0, 0.0, 0.0});
    if (!texture.empty()) m.Add(Node("TextureFilename")).S(texture);
    return m;
}

// The skinned, animated box of the tests: frame Root (moved up by 1) holds frame Body (moved by
// 5 along z) with the mesh and frame Arm (turned a quarter about y, moved by 2 along x). The box
// spans (-1, 0, -1) to (1, 2, 1) in Body's space: 8 vertices, five quads and two triangles (12
// triangles), normals, texture coordinates, two materials with textures (faces 0-3 stone.png,
// 4-6 wood.png), two skin weights (Body and Arm) and an animation set Walk with rotation, scale
// and position keys on Body and matrix keys (and options) on Arm.
struct SkinnedBox {
    static constexpr uint32_t Vertices = 8;
    static constexpr uint32_t Triangles = 12;
    static constexpr uint32_t Faces = 7;
    // World bounds with the frame matrices applied.
    static constexpr float MinX = -1, MinY = 1, MinZ = 4, MaxX = 1, MaxY = 3, MaxZ = 6;

    // The first four corners have z = -1, the last four z = 1. Faces, weights and texture
    // coordinates refer to this order, so changing it means changing them too.
    static std::vector<math::Vec3> Positions() {
        return {{-1, 0, -1}, {1, 0, -1}, {1, 2, -1}, {-1, 2, -1},
                {-1, 0, 1},  {1, 0, 1},  {1, 2, 1},  {-1, 2, 1}};
    }
    static std::vector<std::vector<uint32_t>> FaceList() {
        return {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3}, {1, 2, 6, 5}, {3, 7, 6, 2}, {0, 1, 5}, {0, 5, 4}};
    }
    static XFile File() {
        XFile f;
        f.templates = SkinTemplates();
        XNode root = Node("Frame", "Root");
        root.Add(MatrixNode(math::Translation(0, 1, 0)));
        XNode body = Node("Frame", "Body");
        body.Add(MatrixNode(math::Translation(0, 0, 5)));
        XNode mesh = MeshNode("BoxMesh", Positions(), FaceList());
        XNode& normals = mesh.Add(Node("MeshNormals"));
        const std::vector<math::Vec3> n = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0},
                                           {1, 0, 0},  {0, 1, 0}, {0, -1, 0}};
        normals.I(6);
        for (const auto& v : n) normals.Fs({v.x, v.y, v.z});
        normals.I(Faces);
        // One normal per side of the box: the quads use 0 to 4, and the two triangles that make up
        // the bottom share 5.
        const uint32_t normalOf[Faces] = {0, 1, 2, 3, 4, 5, 5};
        const auto faces = FaceList();
        for (uint32_t i = 0; i < Faces; ++i) {
            // Repeats the corner count of the mesh's own face, then one normal index per corner,
            // so both face lists keep the same shape.
            normals.I(double(faces[i].size()));
            for (size_t k = 0; k < faces[i].size(); ++k) normals.I(normalOf[i]);
        }
        XNode& uv = mesh.Add(Node("MeshTextureCoords"));
        uv.I(Vertices);
        // Bit 0 of the index gives u and bit 1 gives v: vertex 5 gets (1, 0) and vertex 3 gets (1,
        // 1).
        for (uint32_t v = 0; v < Vertices; ++v) uv.Fs({(v & 1) ? 1.0 : 0.0, (v & 2) ? 1.0 : 0.0});
        XNode& list = mesh.Add(Node("MeshMaterialList"));
        // Two materials, seven faces, then one material index per face; the count and the number
        // of indices must match `Faces`.
        list.Is({2, Faces, 0, 0, 0, 0, 1, 1, 1});
        list.Add(MaterialNode("Stone", 0.5f, 0.5f, 0.5f, "stone.png"));
        list.Add(MaterialNode("Wood", 0.6f, 0.4f, 0.2f, "wood.png"));
        mesh.Add(Node("XSkinMeshHeader")).Is({2, 4, 2});
        XNode& w1 = mesh.Add(Node("SkinWeights"));
        // Body holds the four bottom vertices (y = 0) and Arm the four top ones (y = 2). Arm gives
        // vertices 6 and 7 a weight of 0.5, and no other bone adds to it.
        w1.S("Body").I(4).Is({0, 1, 4, 5}).Fs({1, 1, 1, 1});
        // Undoes the combined moves of Root and Body, (0, 1, 0) plus (0, 0, 5).
        for (int i = 0; i < 16; ++i) w1.F(math::Translation(0, -1, -5).data()[i]);
        XNode& w2 = mesh.Add(Node("SkinWeights"));
        w2.S("Arm").I(4).Is({2, 3, 6, 7}).Fs({1, 1, 0.5, 0.5});
        for (int i = 0; i < 16; ++i) w2.F(math::Identity().data()[i]);
        body.Add(std::move(mesh));
        root.Add(std::move(body));
        XNode arm = Node("Frame", "Arm");
        arm.Add(MatrixNode(math::Multiply(math::RotationY(1.5707964f), math::Translation(2, 0, 0))));
        root.Add(std::move(arm));
        f.objects.push_back(std::move(root));

        XNode set = Node("AnimationSet", "Walk");
        // Points into `set`, so everything for Body's track is added before the second Animation
        // joins the set.
        XNode& a1 = set.Add(Node("Animation", "BodyTrack"));
        a1.Add(XNode::Ref("Body"));
        XNode& rot = a1.Add(Node("AnimationKey"));
        // Key type and key count come first, then time, value count and values for each key.
        // Rotations are quaternions with w first: the identity at time 0 and a quarter turn about
        // x at time 10.
        rot.Is({0, 2}).Is({0, 4}).Fs({1, 0, 0, 0}).Is({10, 4}).Fs({0.7071068, 0.7071068, 0, 0});
        XNode& scale = a1.Add(Node("AnimationKey"));
        scale.Is({1, 2}).Is({0, 3}).Fs({1, 1, 1}).Is({20, 3}).Fs({2, 2, 2});
        XNode& pos = a1.Add(Node("AnimationKey"));
        // The keys keep z = 5, as in Body's frame matrix, and only y moves, up to 1 at time 10 and
        // back by time 30.
        pos.Is({2, 3}).Is({0, 3}).Fs({0, 0, 5}).Is({10, 3}).Fs({0, 1, 5}).Is({30, 3}).Fs({0, 0, 5});
        XNode& a2 = set.Add(Node("Animation", "ArmTrack"));
        a2.Add(XNode::Ref("Arm"));
        XNode& mat = a2.Add(Node("AnimationKey"));
        // Type 4 keys hold whole matrices, so each has 16 values: the identity at time 0 and a
        // move of 4 along x at time 40.
        mat.Is({4, 2}).I(0).I(16);
        for (int i = 0; i < 16; ++i) mat.F(math::Identity().data()[i]);
        mat.I(40).I(16);
        for (int i = 0; i < 16; ++i) mat.F(math::Translation(4, 0, 0).data()[i]);
        a2.Add(Node("AnimationOptions")).Is({1, 0});
        f.objects.push_back(std::move(set));
        return f;
    }
};

// A grid mesh of (n + 1) x (n + 1) vertices and 2 n^2 triangles in one frame, with texture
// coordinates: the benchmark's large X model (n = 158 gives 49 928 triangles).
inline XFile GridModel(uint32_t n) {
    // `n` must be at least 1, as the texture coordinates divide by it.
    XFile f;
    std::vector<math::Vec3> p;
    std::vector<std::vector<uint32_t>> faces;
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x) p.push_back({float(x), std::sin(float(x + y) * 0.1f), float(y)});
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            // Lowest corner of the cell; rows are n + 1 vertices apart. With n = 1 the cell gives
            // {0, 2, 1} and {1, 2, 3}, which share the edge 1-2 and wind the same way.
            const uint32_t a = y * (n + 1) + x;
            faces.push_back({a, a + n + 1, a + 1});
            faces.push_back({a + 1, a + n + 1, a + n + 2});
        }
    XNode frame = Node("Frame", "Grid");
    frame.Add(MatrixNode(math::Translation(0, 0, 0)));
    XNode mesh = MeshNode("GridMesh", p, faces);
    XNode& uv = mesh.Add(Node("MeshTextureCoords"));
    uv.I(double(p.size()));
    for (const math::Vec3& v : p) uv.Fs({v.x / float(n), v.z / float(n)});
    frame.Add(std::move(mesh));
    f.objects.push_back(std::move(frame));
    return f;
}

}  // namespace korvo::test
