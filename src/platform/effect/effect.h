// Effects for the graphics device: effect files (HLSL of shader model 1 to 3 with parameters
// bound by semantic and annotation, texture and sampler_state objects, techniques and passes with
// state assignments, asm blocks) loaded, validated against the device's caps and drawn with.
// HLSL bodies go through glslang (to SPIR-V) and SPIRV-Cross (to GLSL 330 core) into the device's
// GLSL shaders; asm blocks through the shader assembler. Depends on platform/gfx, platform/shader
// and platform/os (files through the path resolver).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gfx/gfx.h"

namespace korvo::effect {

using gfx::Result;

// ============================================================================================
// Handles and descriptions (classes and types keep their documented numbers)
// ============================================================================================
// A parameter, annotation, technique or pass of one effect; null means none.
using Handle = const struct HandleTag*;

enum ParameterClass : uint32_t {
    PcScalar = 0,
    PcVector = 1,
    PcMatrixRows = 2,
    PcMatrixColumns = 3,
    PcObject = 4,
    PcStruct = 5,
};

enum ParameterType : uint32_t {
    PtVoid = 0,
    PtBool = 1,
    PtInt = 2,
    PtFloat = 3,
    PtString = 4,
    PtTexture = 5,
    PtTexture1D = 6,
    PtTexture2D = 7,
    PtTexture3D = 8,
    PtTextureCube = 9,
    PtSampler = 10,
    PtSampler1D = 11,
    PtSampler2D = 12,
    PtSampler3D = 13,
    PtSamplerCube = 14,
    PtPixelShader = 15,
    PtVertexShader = 16,
    PtPixelFragment = 17,
    PtVertexFragment = 18,
    PtUnsupported = 19,
};

enum ParameterFlag : uint32_t { ParamShared = 1, ParamLiteral = 2, ParamAnnotation = 4 };

struct EffectDesc {
    const char* creator;
    uint32_t parameters, techniques, functions;
};

// Names and semantics live as long as the effect; an absent one is null.
struct ParameterDesc {
    const char* name;
    const char* semantic;
    ParameterClass cls;
    ParameterType type;
    uint32_t rows, columns;
    uint32_t elements;  // array length, 0 for a single value
    uint32_t annotations;
    uint32_t structMembers;
    uint32_t flags;  // ParameterFlag
    uint32_t bytes;  // size of the value: 4 per component, 4 per object
};

struct TechniqueDesc {
    const char* name;
    uint32_t passes, annotations;
};

struct PassDesc {
    const char* name;
    uint32_t annotations;
    bool hasVertexShader, hasPixelShader;  // programmable halves (else the fixed function)
};

// What a pass's vertex shader reads: declaration usages (gfx::DeclUsage) and their indices.
struct InputSemantic {
    uint8_t usage, usageIndex;
};

enum BeginFlag : uint32_t {
    BeginDoNotSaveState = 1,         // End restores nothing
    BeginDoNotSaveShaderState = 2,   // shaders and their constants are not restored
    BeginDoNotSaveSamplerState = 4,  // sampler states are not restored
};

// FindNextValidTechnique when no technique after the one given is valid on the device.
constexpr Result ErrNoValidTechnique = gfx::ErrNotFound;

// ============================================================================================
// The effect
// ============================================================================================
// Reference counted like the device's objects; holds a reference to its device and to every
// texture set into it.
class Effect : public gfx::Unknown {
  public:
    virtual Result GetDevice(gfx::Device** device) = 0;
    virtual Result GetDesc(EffectDesc* desc) = 0;

    // ---- Parameters and annotations ----
    // Top-level parameters (parent null), in declaration order; struct members below a struct.
    virtual Handle GetParameter(Handle parent, uint32_t index) = 0;
    virtual Handle GetParameterByName(Handle parent, const char* name) = 0;          // exact match
    virtual Handle GetParameterBySemantic(Handle parent, const char* semantic) = 0;  // any case
    virtual Handle GetAnnotation(Handle object, uint32_t index) = 0;  // of a parameter, technique or pass
    virtual Handle GetAnnotationByName(Handle object, const char* name) = 0;
    virtual Result GetParameterDesc(Handle parameter, ParameterDesc* desc) = 0;

    // ---- Values ----
    // Numeric parameters convert between bool, int and float as they are set. Vectors and
    // matrices take the leading components of what they are given; arrays take `count` elements
    // (more than the parameter holds is ErrInvalidCall). Matrices are row-major 4x4 as everywhere
    // in the engine; the Transpose forms store the transpose.
    virtual Result SetValue(Handle parameter, const void* data, uint32_t bytes) = 0;
    virtual Result GetValue(Handle parameter, void* data, uint32_t bytes) = 0;
    virtual Result SetBool(Handle parameter, int32_t value) = 0;
    virtual Result GetBool(Handle parameter, int32_t* value) = 0;
    virtual Result SetBoolArray(Handle parameter, const int32_t* values, uint32_t count) = 0;
    virtual Result SetInt(Handle parameter, int32_t value) = 0;
    virtual Result GetInt(Handle parameter, int32_t* value) = 0;
    virtual Result SetIntArray(Handle parameter, const int32_t* values, uint32_t count) = 0;
    virtual Result GetIntArray(Handle parameter, int32_t* values, uint32_t count) = 0;
    virtual Result SetFloat(Handle parameter, float value) = 0;
    virtual Result GetFloat(Handle parameter, float* value) = 0;
    virtual Result SetFloatArray(Handle parameter, const float* values, uint32_t count) = 0;
    virtual Result GetFloatArray(Handle parameter, float* values, uint32_t count) = 0;
    virtual Result SetVector(Handle parameter, const float* vector4) = 0;
    virtual Result GetVector(Handle parameter, float* vector4) = 0;
    virtual Result SetVectorArray(Handle parameter, const float* vectors4, uint32_t count) = 0;
    virtual Result SetMatrix(Handle parameter, const gfx::Matrix* matrix) = 0;
    virtual Result GetMatrix(Handle parameter, gfx::Matrix* matrix) = 0;
    virtual Result SetMatrixArray(Handle parameter, const gfx::Matrix* matrices, uint32_t count) = 0;
    virtual Result SetMatrixTranspose(Handle parameter, const gfx::Matrix* matrix) = 0;
    virtual Result SetMatrixTransposeArray(Handle parameter, const gfx::Matrix* matrices, uint32_t count) = 0;
    virtual Result SetString(Handle parameter, const char* value) = 0;
    virtual Result GetString(Handle parameter, const char** value) = 0;  // valid until changed
    virtual Result SetTexture(Handle parameter, gfx::BaseTexture* texture) = 0;
    virtual Result GetTexture(Handle parameter, gfx::BaseTexture** texture) = 0;  // adds a reference

    // ---- Techniques and passes ----
    virtual Handle GetTechnique(uint32_t index) = 0;
    virtual Handle GetTechniqueByName(const char* name) = 0;
    virtual Result GetTechniqueDesc(Handle technique, TechniqueDesc* desc) = 0;
    virtual Handle GetPass(Handle technique, uint32_t index) = 0;
    virtual Handle GetPassByName(Handle technique, const char* name) = 0;
    virtual Result GetPassDesc(Handle pass, PassDesc* desc) = 0;
    // The vertex inputs of a pass's vertex shader; `count` in: room (ignored when `semantics` is
    // null), out: the number of inputs. No vertex shader: 0.
    virtual Result GetPassInputSemantics(Handle pass, InputSemantic* semantics, uint32_t* count) = 0;
    virtual Result SetTechnique(Handle technique) = 0;
    virtual Handle GetCurrentTechnique() = 0;
    // Ok when every pass runs on this device's caps (shader versions, constant registers,
    // samplers, states), else ErrFail.
    virtual Result ValidateTechnique(Handle technique) = 0;
    // The first valid technique after `after` (null: from the start); ErrNoValidTechnique and
    // null when there is none.
    virtual Result FindNextValidTechnique(Handle after, Handle* next) = 0;
    // Whether a pass of the technique reads the parameter (shader constants, samplers, states).
    virtual bool IsParameterUsed(Handle parameter, Handle technique) = 0;

    // ---- Drawing ----
    // Begin saves the device state the technique's passes change (unless flags say otherwise)
    // and gives the pass count; BeginPass sets a pass's shaders, states, samplers and constants;
    // CommitChanges sends values set since; End restores what Begin saved.
    virtual Result Begin(uint32_t* passes, uint32_t flags) = 0;
    virtual Result BeginPass(uint32_t pass) = 0;
    virtual Result CommitChanges() = 0;
    virtual Result EndPass() = 0;
    virtual Result End() = 0;
};

// ============================================================================================
// Creation
// ============================================================================================
// Reads the text of an #include: the name as written and the file that names it ("" for the
// effect itself); false when it cannot be read.
struct IncludeSource {
    virtual ~IncludeSource() = default;
    virtual bool Read(const std::string& name, const std::string& fromFile, std::string* text) = 0;
};

// Creates an effect from its text: every technique's shaders are compiled (shader model 1 to 3
// HLSL, asm blocks) and created on the device. On failure `errors` (when given) receives lines
// "name(line,col): error Xnnnn: message", each ended by a line feed (the HLSL compiler stops at
// its first error, so there is one line); `name` starts the lines of the effect's own text. On
// success it receives the warning lines, "name(line,col): warning Xnnnn: message" (a macro
// defined again with another body), or nothing.
Result CreateEffect(gfx::Device* device, std::string_view text, const std::string& name,
                    IncludeSource* includes, Effect** effect, std::string* errors);
// Creates an effect from a file (a Windows-style name through the path resolver); includes are
// read beside the file that names them. Error lines start with `path` as given.
Result CreateEffectFromFile(gfx::Device* device, const std::string& path, Effect** effect,
                            std::string* errors);

}  // namespace korvo::effect
