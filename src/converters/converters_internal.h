// Inside the model converters: the device connection every converter keeps, the X text writer,
// and each converter's working state as a class whose build runs below the device check (the
// entry points add the device and the file; the fuzz targets, tests and benchmark use the builds
// on bytes directly).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "objects/objects_internal.h"
#include "platform/gfx/gfx.h"
#include "platform/math/math3d.h"
#include "platform/mesh/mesh.h"

namespace korvo::converters {

using math::Matrix;
using math::Quaternion;
using math::Vec2;
using math::Vec3;
using objects::FrameRecord;
using objects::MeshRecord;
using objects::ObjectRecord;

// ---- Device connection ------------------------------------------------------------------------
// The display module's device getter, called at every connect so that the device is fresh.
struct DeviceConnection {
    gfx::Device* (*getter)() = nullptr;
    gfx::Device* device = nullptr;
    void Connect();
};

// The object library's converter table filled with the five converters.
void InstallModelConverters();

// ---- X writers ---------------------------------------------------------------------------------
// One key of an animation key block: its time and values (a rotation's w, x, y, z in value[0..3];
// a scale's or a position's x, y, z in value[1..3]).
struct XKey {
    uint16_t frame = 0;
    float value[4] = {};
};

// What the 3DS converter writes a scene through, operation by operation: the X text writer, which
// writes the X text, or the X document writer, which builds the data objects the X reader makes of
// that text, without the text. While disabled every operation does nothing (but the text
// writer's two plain appends). The frame, mesh, normals, texture coordinates, animation set and
// animation operations open a block that WriteXClose closes.
class XWriter {
  public:
    virtual ~XWriter() = default;
    virtual void ClearXText() = 0;
    virtual void WriteXHeader() = 0;
    virtual void WriteXFrame(const std::string& name) = 0;
    virtual void WriteXFrameMatrix(const float m[16]) = 0;
    virtual void WriteXMesh(const std::string& name) = 0;
    virtual void WriteXVectorList(uint32_t count, const Vec3* vectors) = 0;
    virtual void WriteXFaceList(uint32_t count, const uint32_t* triples) = 0;
    virtual void WriteXMeshNormals() = 0;
    // Consumes the per-face table (null: every face takes the default index) and the names.
    virtual void WriteXMaterialList(int materialCount, int faceCount, int defaultIndex,
                                    std::vector<uint16_t>* perFace, std::vector<std::string>* names) = 0;
    virtual void WriteXMaterial(std::string& name, const float face[4], float power, const float specular[3],
                                const float emissive[3], const std::string& texture) = 0;
    virtual void WriteXTextureCoordsHeader() = 0;
    virtual void WriteXTextureCoords(uint32_t count, const Vec2* uv) = 0;
    virtual void WriteXClose() = 0;
    // An animation set of that name; an animation of that name with its reference to `frame`; a
    // key block of rotations (type 0, four values a key), scales (1) or positions (2, three
    // values a key).
    virtual void WriteXAnimationSet(const std::string& name) = 0;
    virtual void WriteXAnimation(const std::string& name, const std::string& frame) = 0;
    virtual void WriteXAnimationKey(int type, const std::vector<XKey>& keys) = 0;
    // Room for about this much text (the document writer takes no hint).
    virtual void Reserve(size_t bytes) { (void)bytes; }
    bool Enabled() const { return enabled; }

  protected:
    bool enabled = false;
};

// The X text of a model, appended piece by piece. Numbers are written as "%f" and "%i" write them
// in the C locale, whatever the process locale. The text grows as needed; appends take time in
// their own length.
class XTextWriter : public XWriter {
  public:
    void ClearXText() override;
    void WriteXHeader() override;
    void WriteXFrame(const std::string& name) override;
    void WriteXFrameMatrix(const float m[16]) override;
    void WriteXMesh(const std::string& name) override;
    void WriteXVectorList(uint32_t count, const Vec3* vectors) override;
    void WriteXFaceList(uint32_t count, const uint32_t* triples) override;
    void WriteXMeshNormals() override;
    void WriteXMaterialList(int materialCount, int faceCount, int defaultIndex,
                            std::vector<uint16_t>* perFace, std::vector<std::string>* names) override;
    void WriteXMaterial(std::string& name, const float face[4], float power, const float specular[3],
                        const float emissive[3], const std::string& texture) override;
    void WriteXTextureCoordsHeader() override;
    void WriteXTextureCoords(uint32_t count, const Vec2* uv) override;
    void WriteXClose() override;
    void WriteXAnimationSet(const std::string& name) override;
    void WriteXAnimation(const std::string& name, const std::string& frame) override;
    void WriteXAnimationKey(int type, const std::vector<XKey>& keys) override;
    void AppendXLine(const std::string& line);
    void AppendXText(const std::string& text);

    const std::string& Text() const { return text; }
    std::string TakeText() { return std::move(text); }  // leaves the writer empty
    // Writes on in `buffer`'s memory (emptied first), so that text written before need not be
    // allocated again.
    void Adopt(std::string&& buffer) {
        text = std::move(buffer);
        text.clear();
    }
    void Reserve(size_t bytes) override { text.reserve(bytes); }

  private:
    void Number(float v);     // "%f"
    void Integer(int64_t v);  // "%i"
    std::string text;
};

// The data objects the X reader makes of the text the X text writer writes, built straight from
// the same operations: every number the value the reader reads back from its text (a float's six
// decimals, a count or index exactly), every name and string as the reader takes it, each object
// with its template's identifier. A texture name holding a double quote, which the text cannot
// hold, is kept whole.
class XDocumentWriter : public XWriter {
  public:
    void ClearXText() override;
    void WriteXHeader() override;
    void WriteXFrame(const std::string& name) override;
    void WriteXFrameMatrix(const float m[16]) override;
    void WriteXMesh(const std::string& name) override;
    void WriteXVectorList(uint32_t count, const Vec3* vectors) override;
    void WriteXFaceList(uint32_t count, const uint32_t* triples) override;
    void WriteXMeshNormals() override;
    void WriteXMaterialList(int materialCount, int faceCount, int defaultIndex,
                            std::vector<uint16_t>* perFace, std::vector<std::string>* names) override;
    void WriteXMaterial(std::string& name, const float face[4], float power, const float specular[3],
                        const float emissive[3], const std::string& texture) override;
    void WriteXTextureCoordsHeader() override;
    void WriteXTextureCoords(uint32_t count, const Vec2* uv) override;
    void WriteXClose() override;
    void WriteXAnimationSet(const std::string& name) override;
    void WriteXAnimation(const std::string& name, const std::string& frame) override;
    void WriteXAnimationKey(int type, const std::vector<XKey>& keys) override;

    // Whether the document is whole: false when the text would not read (a block closed that was
    // never opened or left open, a number outside every block or not finite).
    bool Whole() const { return !broken && open.empty(); }
    mesh::XDocument TakeDocument();  // leaves the writer empty

    // The standard templates of the objects it makes.
    enum class Kind {
        Header,
        Frame,
        FrameTransformMatrix,
        Mesh,
        MeshNormals,
        MeshMaterialList,
        Material,
        TextureFilename,
        MeshTextureCoords,
        AnimationSet,
        Animation,
        AnimationKey,
        Count
    };
    static constexpr const char* KindNames[] = {"Header",       "Frame",           "FrameTransformMatrix",
                                                "Mesh",         "MeshNormals",     "MeshMaterialList",
                                                "Material",     "TextureFilename", "MeshTextureCoords",
                                                "AnimationSet", "Animation",       "AnimationKey"};

  private:
    // A new object of the standard template `kind` inside the innermost open block (at the top
    // level when none is open), left open when `opens`.
    mesh::XObject& Add(Kind kind, std::string name, bool opens);
    std::vector<double>& Numbers();  // of the innermost open block
    double Value(float v);           // XTextNumber; a number that is not finite breaks the document
    mesh::XDocument document;
    std::vector<mesh::XObject*> open;
    std::vector<double> nowhere;  // the numbers written outside every block, dropped
    bool broken = false;
};

// The number the X reader reads back from the "%f" text of a finite `v`: its six decimals' value,
// the sign kept (also a zero's).
double XTextNumber(float v);

// Whether the X reader takes `name` as one name: a letter or '_' followed by letters, digits, '_',
// '-' and '.', or a digit whose run of digits, points, signs and exponents meets a letter or '_'
// ("12box"); never the keyword "template".
bool IsXName(std::string_view name);
// `name` as a name the X reader takes: unchanged when it takes it; otherwise every character but a
// letter, digit, '_', '-' and '.' becomes '_', and an "x" goes in front of what would still read
// as a number, a sign or a keyword.
std::string AsXName(std::string name);
// Material names and references: '#' and '-' become '_', each digit the letter 'a' + its value;
// then, unless empty, a name the reader takes (AsXName).
void SanitiseXName(std::string& name);
// A float in the "%f" form (six decimals), independent of the locale.
std::string FixedSix(double v);

// ---- X converter ------------------------------------------------------------------------------
struct SkinWeightRecord {
    std::string boneName;
    std::vector<uint32_t> vertexIndices;
    std::vector<float> weights;
    Matrix offsetMatrix;
};
struct XMaterialRecord {
    float faceColour[4] = {};
    float power = 0;
    float specular[3] = {};
    float emissive[3] = {};
    std::string textureName;
};

// The staging of one mesh in the X converter: 48-byte vertices (position, normal, three texture
// sets).
struct StagingVertex {
    Vec3 position;
    Vec3 normal;
    Vec2 uv[3];
};
static_assert(sizeof(StagingVertex) == 48);

class XConverter {
  public:
    XConverter() = default;
    ~XConverter() { Reset(); }
    XConverter(const XConverter&) = delete;
    XConverter& operator=(const XConverter&) = delete;

    // Reads a whole X file (text or binary) into `object`; false for a file that cannot be read,
    // holds no mesh, or whose indices, counts or references are wrong.
    bool Build(const uint8_t* data, size_t size);
    // The same from the data objects of a file, as the X reader makes them (the document is kept).
    bool Build(mesh::XDocument&& document);
    // Deletes the object and the working data.
    void Reset();
    bool Idle() const;

    ObjectRecord* object = nullptr;
    std::vector<XMaterialRecord> materials;     // of the last mesh read
    std::vector<SkinWeightRecord> skinWeights;  // of the last mesh read
    std::vector<uint32_t> faceMaterialIndexes;  // of the last mesh read

  private:
    bool WalkObject(const mesh::XObject& o, FrameRecord* frame, objects::AnimationSet* set,
                    objects::AnimationTrack* track, int pass, int depth);
    bool ReadMesh(const mesh::XObject& o, FrameRecord* frame);
    bool ReadAnimationKey(const mesh::XObject& o, objects::AnimationSet* set, objects::AnimationTrack* track);
    // The object a reference names; `wanted` (a template kind of the converter's, -1 for any)
    // prefers an object of that template among several of the name.
    const mesh::XObject* Resolve(const mesh::XObject& reference, int wanted = -1) const;
    void Index(const mesh::XObject& o);
    void ResetMeshStaging();

    mesh::XDocument document;
    std::vector<StagingVertex> staging;  // of the mesh being read; its memory kept from file to file
    std::vector<std::pair<std::string, const mesh::XObject*>> namedObjects;  // sorted by name
    std::vector<std::pair<std::string, const mesh::XObject*>> identifiedObjects;
    std::vector<const mesh::XObject*> walking;  // the objects being walked, for looping references
    uint64_t workLeft = 0;
    uint32_t declaredMaterials = 0;
    uint32_t skinHeader[3] = {};
};
// The material ranges of a limb's mesh once the object's frames are set up.
void BuildMaterialRanges(FrameRecord* frame);

// ---- 3DS converter ----------------------------------------------------------------------------
// The scene of a 3DS file as X text (both passes) in `text`, written in the memory `text` holds;
// false (and `text` empty) for a file whose chunks, counts or face numbers are wrong, or one with
// a vertex a face uses that is not a finite number (then `error`, when given, is
// ErrNonFiniteVertex; otherwise 0). A file that does not start with the main chunk gives the bare
// header. The text holds only finite numbers.
bool Write3DSAsXText(const uint8_t* data, size_t size, std::string* text, int32_t* error = nullptr);
// The same scene as the data objects the X reader makes of that text (XDocumentWriter): what the
// converter loads. False, with the same errors, where Write3DSAsXText fails.
bool Write3DSAsXDocument(const uint8_t* data, size_t size, mesh::XDocument* document,
                         int32_t* error = nullptr);
// The error a 3DS file records whose faces use a vertex that is not a finite number.
constexpr int32_t ErrNonFiniteVertex = 7019;
// The error number of the 3DS converter's last failed conversion, 0 when it has none of its own.
int32_t Last3DSFailure();

// ---- Normals of triangle lists ----------------------------------------------------------------
// The unit vertex normals of a list of `faces` triangles (three indices each, or three vertices
// each without indices), every face weighted by its corner angles, written into the vertices;
// `stride`, `position` and `normal` count floats. `sums` is the caller's scratch.
void TriangleListNormals(float* vertices, uint32_t stride, int position, int normal, uint32_t vertexCount,
                         const uint16_t* indices, uint32_t faces, std::vector<Vec3>* sums);

// ---- MD2 converter ----------------------------------------------------------------------------
class MD2Converter {
  public:
    ~MD2Converter() { Reset(); }
    bool Build(const uint8_t* data, size_t size);
    void Reset();
    bool Idle() const { return object == nullptr; }
    ObjectRecord* object = nullptr;
};
// A skin name as the MD2 converter keeps it: after its last '/', its last three characters "bmp".
std::string MD2SkinName(const char* name, size_t length);

// ---- MD3 converter ----------------------------------------------------------------------------
class MD3Converter {
  public:
    ~MD3Converter() { Reset(); }
    // Reads the parts lower, upper and head of the model folder (the path without extension);
    // `read` gives the bytes of a part or false when it is not there. With `exists` (whether a
    // file is there), a shader whose picture is not found by its name is looked for with the
    // extensions ".tga", ".jpg" and ".png"; without it, every name stays as the file gives it.
    bool Build(const std::string& path, bool (*read)(const std::string& path, std::vector<uint8_t>* bytes),
               bool (*exists)(const std::string& path) = nullptr);
    void Reset();
    bool Idle() const { return object == nullptr; }
    ObjectRecord* object = nullptr;
};
// The model folder of an MD3 path: the path up to its last '.' (none for a first '.'), then "/".
std::string MD3ModelBase(const std::string& path);

// ---- MDL converter ----------------------------------------------------------------------------
class MDLConverter {
  public:
    ~MDLConverter() { Reset(); }
    // With a device, every texture is made on it and saved as a BMP file in `dataFolder`;
    // without one (the fuzz target) the pixels are made and nothing is saved. The textures and
    // the skin table are read from `textureFile` when given (a model's companion file).
    bool Build(const uint8_t* data, size_t size, gfx::Device* device, const std::string& dataFolder,
               const std::vector<uint8_t>* textureFile = nullptr);
    void Reset();
    bool Idle() const { return object == nullptr; }
    ObjectRecord* object = nullptr;
};
// A model that keeps no texture of its own, and the name of the companion file that holds them
// ("man.mdl" keeps them in "manT.mdl").
bool MDLNeedsTextureFile(const uint8_t* data, size_t size);
std::string MDLTextureFileName(const std::string& path);
// The caps of the tables the MDL converter sizes to the model.
constexpr int MDLMaxBones = 128;
// The items made of the drawing commands, one frame each, chained one inside the other; commands
// past them are not read.
constexpr int MDLMaxItems = 800;
static_assert(MDLMaxItems < objects::MaxFrameNesting, "the chain of items must fit the model format");
constexpr int MDLMaxSamples = 2400;
constexpr int MDLMaxTextureSide = 4096;
// A texture's output size: the power of two not below the side (1 below 2), at most 256.
int MDLTextureSide(int side);
// The A8R8G8B8 pixels of a paletted texture sampled to its output size.
std::vector<uint32_t> SampleMDLTexture(const uint8_t* indices, const uint8_t* palette, int width, int height,
                                       int* outWidth, int* outHeight);
// Value-run decoding at frame f (s the fraction towards the next frame) from the run at `at`.
// False when a run lies outside the bytes, has no valid value or covers no frame.
bool DecodeMDLRotation(const uint8_t* data, size_t size, size_t at, int f, float* d1, float* d2);
bool DecodeMDLPosition(const uint8_t* data, size_t size, size_t at, int f, float s, float* value);
// The number of samples kept of a sequence of `frames` frames: ten a frame, the last ten dropped,
// and at least the first (time 0).
int MDLKeptSamples(int frames);

// ---- Idle state of the entry points' converters (tests) ---------------------------------------
bool XConverterIdle();
bool ThreeDSConverterIdle();
bool MD2ConverterIdle();
bool MD3ConverterIdle();
bool MDLConverterIdle();

}  // namespace korvo::converters
