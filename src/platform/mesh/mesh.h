// CPU meshes for the engine: a mesh container (vertices in a flexible vertex format or a vertex
// declaration, 32-bit triangle indices, a material number per face), the layout of a vertex
// format, the operations on containers (cloning to another layout, adjacency and point
// representatives, normals, welding, cleaning, validation, sorting by attribute, ray tests and
// simplification), and X files: a reader for the text and binary forms into a tree of data
// objects, the loading of every mesh of a file into one mesh placed by its frames, and a writer.
// The container knows no device: where the buffers live is the caller's business.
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

// ---- Layouts as declarations -----------------------------------------------------------------
// The elements an FVF stands for, ended by the end element (empty for an FVF without a position).
std::vector<gfx::VertexElement> FvfToDeclaration(uint32_t fvf);
// The FVF whose elements are exactly these (order, offsets, types), or 0 when there is none.
uint32_t DeclarationToFvf(const gfx::VertexElement* elements, int maxElements);
// Bytes a vertex needs: the end of the furthest element of stream 0.
uint32_t DeclarationVertexSize(const gfx::VertexElement* elements, int maxElements);
uint32_t DeclarationTypeSize(uint8_t type);  // 0 for an unused element
// The mesh's layout as elements (its FVF's, or its declaration), with the end element.
std::vector<gfx::VertexElement> ElementsOf(const Mesh& mesh);

// ---- Cloning -----------------------------------------------------------------------------------
// A copy of the mesh in another layout. Each element of the new layout takes the element of the
// same usage and usage index from the old one, converted between element types (missing values
// expand as (0, 0, 0, 1)); an element the old layout lacks is zero. Indices and attributes are
// copied. False for a layout without a position or a mesh without a vertex size.
bool CloneMesh(const Mesh& in, uint32_t fvf, Mesh* out);
// The same to a declaration; the copy's fvf is the FVF the declaration matches exactly, else 0.
bool CloneMesh(const Mesh& in, const gfx::VertexElement* elements, int maxElements, Mesh* out);

// ---- Adjacency and point representatives -----------------------------------------------------
constexpr uint32_t NoFace = 0xFFFFFFFFu;
// Three entries a face: entry 3f + k is the face across the edge from corner k to corner k + 1
// (mod 3), or NoFace. Vertices whose positions lie within `epsilon` of each other on every axis
// are one point; two faces are neighbours across an edge that one runs from point a to point b
// and the other from b to a (the first such face in face order wins; a third stays unpaired).
std::vector<uint32_t> GenerateAdjacency(const Mesh& mesh, float epsilon);
// For each vertex, the lowest-numbered vertex that the adjacency joins it with (across shared
// edges, transitively); itself when it shares no edge.
std::vector<uint32_t> PointRepresentatives(const Mesh& mesh, const std::vector<uint32_t>& adjacency);

// ---- Normals -----------------------------------------------------------------------------------
// Unit vertex normals from the faces around each vertex, each face weighted by its corner angle.
// With point representatives, the vertices of one point share the sum of all their faces.
// False when the layout has no normal.
bool ComputeNormals(Mesh* mesh, const std::vector<uint32_t>* pointRepresentatives = nullptr);

// ---- Welding -----------------------------------------------------------------------------------
// Vertices merge when their positions lie within `position` on every axis and every other
// component lies within its epsilon (colours compare per channel in 0..1, texture coordinate sets
// by their own epsilon); the lowest-numbered vertex of a group stays. With weldAll the position
// alone decides.
struct WeldOptions {
    float position = 0, blendWeights = 0, normal = 0, pointSize = 0, diffuse = 0, specular = 0;
    float texCoord[8] = {};
    float tangent = 0, binormal = 0;
    bool weldAll = false;
    bool keepVertices = false;  // indices point at the survivors; the vertex array is not compacted
};
// Returns the number of vertices merged away; `remap` (when given) receives, for each old vertex,
// its vertex number afterwards.
uint32_t WeldVertices(Mesh* mesh, const WeldOptions& options, std::vector<uint32_t>* remap = nullptr);

// ---- Cleaning and validation --------------------------------------------------------------------
enum CleanFlag : uint32_t {
    CleanBackFacing = 1,  // a face on the same three vertices as an earlier one, wound the other way,
                          // gets vertices of its own
    CleanBowties = 2,     // a vertex where two fans of faces meet only at that vertex is split, one
                          // copy per further fan
};
// Returns the number of vertices added (copies appended after the old vertices); `sourceOf`
// (when given) receives, for every vertex afterwards, the vertex it was copied from. The adjacency
// is that of the mesh before cleaning (GenerateAdjacency); faces keep their numbers.
uint32_t CleanMesh(Mesh* mesh, uint32_t flags, const std::vector<uint32_t>& adjacency,
                   std::vector<uint32_t>* sourceOf = nullptr);
// True when every index names a vertex, no face uses a vertex twice, the index count is a multiple
// of three, the attributes (when present) number the faces and, with an adjacency, every
// neighbour names the face back and no vertex is a bowtie. `errors` gets one line per problem.
bool ValidateMesh(const Mesh& mesh, const std::vector<uint32_t>* adjacency, std::string* errors = nullptr);

// ---- Sorting by attribute -----------------------------------------------------------------------
// One run of faces with the same attribute, and the vertices its faces use (first, count).
struct AttributeRange {
    uint32_t attribute = 0;
    uint32_t faceStart = 0, faceCount = 0;
    uint32_t vertexStart = 0, vertexCount = 0;
};
// Reorders the faces by ascending attribute, keeping the order within an attribute; `faceRemap`
// (when given) receives for each new face the old face. Vertices stay where they are. A mesh
// without attributes is one run of attribute 0.
std::vector<AttributeRange> SortFacesByAttribute(Mesh* mesh, std::vector<uint32_t>* faceRemap = nullptr);

// ---- Ray tests ----------------------------------------------------------------------------------
struct RayHit {
    uint32_t face = NoFace;
    float u = 0, v = 0;  // the hit is corner0 + u (corner1 - corner0) + v (corner2 - corner0)
    float distance = 0;  // along the ray, in units of the direction's length
};
// The faces the ray origin + t dir (t >= 0) meets, either side facing. True when some face is hit;
// `nearest` gets the nearest hit (the lower face number on a tie), `all` every hit in face order.
bool IntersectMesh(const Mesh& mesh, math::Vec3 origin, math::Vec3 direction, RayHit* nearest,
                   std::vector<RayHit>* all = nullptr, uint32_t* hitCount = nullptr);

// ---- Simplification -----------------------------------------------------------------------------
// Reduces the faces (edge collapses that keep the surface's appearance) towards a target face
// count, or, when targetVertices is set, towards that many vertices; the reduction stops short
// where the surface's shape forbids more. With lockBorder, vertices on an open edge never move.
// Faces of each attribute are reduced apart, each towards its share of the target. The result's
// vertices are those the faces still use, in their old order; attributes follow their faces.
struct SimplifyOptions {
    uint32_t targetFaces = 0;
    uint32_t targetVertices = 0;  // when not 0, decides instead of targetFaces
    bool lockBorder = false;
    float maxError = 1.0f;  // relative to the mesh's extent; 1 sets no limit
};
bool SimplifyMesh(const Mesh& in, const SimplifyOptions& options, Mesh* out);

// ---- X files ---------------------------------------------------------------------------------
// A template: its name, its identifier (the GUID in upper case, as "3D82AB44-62DA-11CF-..."), and
// its members in order: each a primitive type (WORD, DWORD, FLOAT, DOUBLE, CHAR, UCHAR, SWORD,
// SDWORD, STRING, CSTRING, UNICODE) or the name of another template, with the dimensions of an
// array (numbers, or names of earlier members of the same template).
enum class XMemberKind : uint8_t { Unknown, Number, String, Template };
struct XTemplateMember {
    std::string type;
    std::string name;
    std::vector<std::string> dimensions;
    mutable XMemberKind kind = XMemberKind::Unknown;  // what the type names, found on first use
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
// ExternalVisual, RightHanded), and those of skinning and of further vertex components
// (XSkinMeshHeader, SkinWeights, FVFData, VertexElement, DeclData), which real files use without
// declaring them.
const std::vector<XTemplate>& StandardXTemplates();
// Names of templates, types and members compare without regard to case ("TextureFileName" is the
// template TextureFilename).
bool XNamesEqual(const std::string& a, const std::string& b);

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
// One X mesh object as a container: positions, and per vertex the normals, texture coordinates,
// colours and the components of its FVFData or DeclData record (vertices are split where a
// corner's normal differs); faces of more than three corners become fans. False when the object's
// counts or indices are wrong.
bool BuildXMesh(const XObject& object, Mesh* out, std::string* error = nullptr);
// Every mesh of the file, transformed by its frames, merged into one mesh whose layout holds the
// components any of them has: the standard records' (position, normal, diffuse, a texture set)
// and those of FVFData and DeclData records.
bool LoadXFileMesh(const std::string& path, Mesh* out, std::string* error = nullptr);
bool LoadXMeshFromMemory(const uint8_t* data, size_t size, Mesh* out, std::string* error = nullptr);
// The mesh as a text X file with every component its layout has: positions and faces, normals,
// the first texture set and the diffuse colour in their standard records, the rest in an
// FVFData record (an FVF mesh) or a DeclData record (a declaration); no adjacency, materials or
// effect instances. False, and nothing written, for a layout X cannot carry: a position that is
// not three floats (transformed, or with w), elements of another stream or of a tessellation
// method.
bool WriteXText(const Mesh& mesh, std::string* text);
bool SaveXFileMesh(const std::string& path, const Mesh& mesh);

}  // namespace korvo::mesh
