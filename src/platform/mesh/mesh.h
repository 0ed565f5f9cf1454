// CPU meshes for the engine: a mesh container (vertices in a flexible vertex format or a vertex
// declaration, 32-bit triangle indices, a material number per face), the layout of a vertex
// format, and X files: a reader for the text and binary forms into a tree of data objects, the
// loading of every mesh of a file into one mesh placed by its frames, and a text writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/math/math3d.h"

namespace korvo::mesh {

// ---- Vertex layouts --------------------------------------------------------------------------
// Where each component of a vertex lies, in bytes from the vertex start; -1 when absent.
struct VertexLayout {
    uint32_t size = 0;      // bytes per vertex
    int position = -1;      // x, y, z floats
    int positionCount = 0;  // 3, or 4 with rhw or w
    int blendWeights = -1;  // first blend value after the position
    int blendCount = 0;     // 0 to 5 values
    int normal = -1;        // x, y, z floats
    int pointSize = -1;     // one float
    int diffuse = -1;       // packed A8R8G8B8
    int specular = -1;      // packed A8R8G8B8
    int texCount = 0;       // texture coordinate sets
    int tex[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int texDimensions[8] = {};        // 1 to 4 floats a set
    int tangent = -1, binormal = -1;  // declarations only
};
// The layout of an FVF; size 0 for an FVF without a position.
VertexLayout DescribeFvf(uint32_t fvf);
// The layout of a declaration (ended by the end element) for vertices of `vertexSize` bytes.
VertexLayout DescribeDeclaration(const gfx::VertexElement* elements, int maxElements, uint32_t vertexSize);

// ---- The mesh container ----------------------------------------------------------------------
struct Mesh {
    uint32_t fvf = 0;                             // 0: `declaration` gives the layout
    std::vector<gfx::VertexElement> declaration;  // with the end element
    uint32_t vertexSize = 0;
    std::vector<uint8_t> vertices;     // VertexCount() x vertexSize bytes
    std::vector<uint32_t> indices;     // a triangle list: three a face
    std::vector<uint32_t> attributes;  // the material number of each face

    uint32_t VertexCount() const { return vertexSize ? uint32_t(vertices.size() / vertexSize) : 0; }
    uint32_t FaceCount() const { return uint32_t(indices.size() / 3); }
    VertexLayout Layout() const;
    // Needs 32-bit indices (a vertex number above 65535).
    bool Needs32BitIndices() const { return VertexCount() > 65536; }
};

// ---- X files ---------------------------------------------------------------------------------
// A template: its name, its identifier (the GUID in upper case, as "3D82AB44-62DA-11CF-..."), and
// its members in order: each a primitive type (WORD, DWORD, FLOAT, DOUBLE, CHAR, UCHAR, SWORD,
// SDWORD, STRING, CSTRING, UNICODE) or the name of another template, with the dimensions of an
// array (numbers, or names of earlier members of the same template).
struct XTemplateMember {
    std::string type;
    std::string name;
    std::vector<std::string> dimensions;
};
struct XTemplate {
    std::string name;
    std::string id;
    std::vector<XTemplateMember> members;
};
// The standard templates of the format (Header, Vector, Coords2d, Matrix4x4, ColorRGBA, ColorRGB,
// IndexedColor, Boolean, Boolean2d, MaterialWrap, TextureFilename, Material, MeshFace,
// MeshFaceWraps, MeshTextureCoords, MeshMaterialList, MeshNormals, MeshVertexColors, Mesh,
// FrameTransformMatrix, Frame, FloatKeys, TimedFloatKeys, AnimationKey, AnimationOptions,
// Animation, AnimationSet, InlineData, Url, ProgressiveMesh, Guid, StringProperty, PropertyBag,
// ExternalVisual, RightHanded). The skinning templates are not among them: a file that uses them
// declares them.
const std::vector<XTemplate>& StandardXTemplates();

// One data object: its template name and identifier (empty when the template is neither declared
// in the file nor standard), optional object name and identifier, the numbers and strings of its
// members in order, and the objects nested in it in file order. A reference to another object
// ("{ name }", "{ name <guid> }" or "{ <guid> }") stands among the children as an object with an
// empty template name and the referenced name or identifier.
struct XObject {
    std::string templateName;
    std::string templateId;
    std::string name;
    std::string id;
    std::vector<double> numbers;
    std::vector<std::string> strings;
    std::vector<XObject> children;
    bool IsReference() const { return templateName.empty(); }
};
struct XDocument {
    bool binary = false;
    int floatBits = 32;
    std::vector<XTemplate> templates;  // declared in the file, in file order
    std::vector<XObject> objects;      // the top-level data objects
};
// Text ("txt ") and binary ("bin ") X files, float size 32 or 64. Compressed forms are refused.
// The data of every object whose template is known (declared in the file, else standard) must
// match that template's members exactly: counts, array sizes and the kind of each value.
// Nesting, counts and sizes are checked; false with a reason on a file it cannot read.
bool ParseXFile(const uint8_t* data, size_t size, XDocument* out, std::string* error = nullptr);
// The template a data object names: declared in the document first, then standard; null if none.
const XTemplate* FindXTemplate(const XDocument& document, const std::string& name);

// A mesh of a file with its placement: the frames' transforms combined down to it.
struct XMeshPart {
    const XObject* mesh = nullptr;
    math::Matrix placement;
};
// Every Mesh object of the document in file order, each with the combined transform of the frames
// around it (meshes referenced from frames are placed there and not again on their own).
std::vector<XMeshPart> CollectXMeshes(const XDocument& document);
// One X mesh object as a container: positions, and per vertex the normals, texture coordinates
// and colours the object carries (vertices are split where a corner's normal differs); faces of
// more than three corners become fans. False when the object's counts or indices are wrong.
bool BuildXMesh(const XObject& object, Mesh* out, std::string* error = nullptr);
// Every mesh of the file, transformed by its frames, merged into one mesh whose format holds the
// components any of them has (position, normal, diffuse, one texture set).
bool LoadXFileMesh(const std::string& path, Mesh* out, std::string* error = nullptr);
bool LoadXMeshFromMemory(const uint8_t* data, size_t size, Mesh* out, std::string* error = nullptr);
// The mesh as a text X file (positions, faces, and the normals, first texture set and colours
// its layout has); no adjacency, materials or effect instances.
std::string WriteXText(const Mesh& mesh);
bool SaveXFileMesh(const std::string& path, const Mesh& mesh);

}  // namespace korvo::mesh
