// X files made in memory for the X tests and the X reader's fuzz corpus: a writer of the binary
// token form and a handful of text and binary files. Header-only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/mesh/mesh.h"

namespace korvo::test {

// Binary X tokens: names, integer and float lists, braces.
class BinaryX {
  public:
    explicit BinaryX(int floatBits = 32) : floatBits(floatBits) {
        const std::string header = std::string("xof 0303bin ") + (floatBits == 64 ? "0064" : "0032");
        bytes.assign(header.begin(), header.end());
    }
    BinaryX& Name(const std::string& n) {
        Token(1);
        U32(uint32_t(n.size()));
        bytes.insert(bytes.end(), n.begin(), n.end());
        return *this;
    }
    BinaryX& Open() { return Token(10); }
    BinaryX& Close() { return Token(11); }
    BinaryX& Ints(const std::vector<uint32_t>& v) {
        Token(6);
        U32(uint32_t(v.size()));
        for (uint32_t x : v) U32(x);
        return *this;
    }
    BinaryX& Floats(const std::vector<double>& v) {
        Token(7);
        U32(uint32_t(v.size()));
        for (double x : v) {
            if (floatBits == 64) {
                Raw(&x, 8);
            } else {
                const float f = float(x);
                Raw(&f, 4);
            }
        }
        return *this;
    }
    BinaryX& Token(uint16_t t) {
        Raw(&t, 2);
        return *this;
    }
    std::vector<uint8_t> Bytes() const { return bytes; }

  private:
    void U32(uint32_t v) { Raw(&v, 4); }
    void Raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    int floatBits;
    std::vector<uint8_t> bytes;
};

// Text and binary files with frames, references, normals, texture coordinates, colours,
// materials and the extra-component records.
inline std::vector<std::vector<uint8_t>> XCorpus() {
    std::vector<std::vector<uint8_t>> files;
    auto text = [&](const std::string& s) { files.emplace_back(s.begin(), s.end()); };
    text(
        "xof 0303txt 0032\n"
        "template Frame { <3D82AB46-62DA-11cf-AB39-0020AF71E433> [...] }\n"
        "Mesh Shared { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n"
        "Frame Root { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 1,2,3,1;; }\n"
        "  { Shared }\n"
        "  Frame Child { Mesh { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 1; 4;0,1,2,3;;\n"
        "    MeshNormals { 1; 0;0;1;; 1; 4;0,0,0,0;; }\n"
        "    MeshTextureCoords { 4; 0;0;, 1;0;, 1;1;, 0;1;; }\n"
        "    MeshVertexColors { 2; 0;1;0;0;1;;, 3;0;0;1;0.5;; }\n"
        "    MeshMaterialList { 1; 1; 0;; Material Red { 1;0;0;1;; 8; 1;1;1;; 0;0;0;; TextureFilename { "
        "\"red.png\"; } } }\n"
        "  } }\n"
        "}\n");
    text("xof 0302txt 0064\n# a comment\nMesh { 3; 0.5;0;0;, 0;0.5;0;, 0;0;0.5;; 1; 3;0,1,2;; }\n");
    // Further components: a second texture set and blend weights in an FVFData record, a tangent
    // and a short texture set in a DeclData record.
    text(
        "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
        " MeshTextureCoords { 3; 0;0;, 1;0;, 0;1;; }\n"
        " FVFData { 262; 9; 1065353216,0,1056964608, 0,1065353216,1056964608, 0,0,1065353216; } }\n"
        "Mesh { 3; 0;0;2;, 1;0;2;, 0;1;2;; 1; 3;0,1,2;;\n"
        " DeclData { 2; 2;0;6;0;, 6;0;5;1;; 12; 1065353216,0,0,65537, 0,1065353216,0,131074,"
        " 0,0,1065353216,196611; } }\n");
    BinaryX b;
    b.Name("Frame").Name("F").Open();
    b.Name("FrameTransformMatrix").Open().Floats({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}).Close();
    b.Name("Mesh").Open().Ints({3}).Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).Ints({1, 3, 0, 1, 2});
    b.Name("MeshNormals").Open().Ints({1}).Floats({0, 0, 1}).Ints({1, 3, 0, 0, 0}).Close();
    b.Close().Close();
    files.push_back(b.Bytes());
    return files;
}

}  // namespace korvo::test
