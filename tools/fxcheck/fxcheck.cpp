// The checks of korvo-fxcheck: an effect file created as the effect commands load it, its
// techniques validated, and the first valid one drawn over a cube that fills most of the target,
// with white textures and the transforms a program would set made identities.
// Depends on platform/effect, platform/gfx, platform/os and the object library's effect loading.
#include "fxcheck/fxcheck.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "objects/objects.h"
#include "platform/effect/effect.h"
#include "platform/os/files.h"
#include "platform/os/os.h"

namespace korvo::fxcheck {
namespace {

using effect::Effect;
using effect::Handle;

std::string Hex(gfx::Result r) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", uint32_t(r));
    return text;
}

// The length of the UTF-8 sequence at text[at] (1 to 4), 0 when none starts there.
size_t Utf8Length(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return uint8_t(text[i]); };
    const uint8_t lead = byte(at);
    const size_t n = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 0;
    if (n == 0 || at + n > text.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return n;
}

// The text with control bytes and bytes outside UTF-8 written as \xNN, so that a line stays one
// line of text (an error may quote a byte of the file, such as a byte-order mark's).
std::string Printable(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t n = Utf8Length(text, at);
        const uint8_t b = uint8_t(text[at]);
        if (n == 0 || b < 0x20 || b == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            out += escaped;
            ++at;
        } else {
            out.append(text, at, n);
            at += n;
        }
    }
    return out;
}

// The first error line of the compiler's text (else its first line).
std::string FirstError(const std::string& errors) {
    std::string first;
    for (size_t at = 0; at < errors.size();) {
        size_t end = errors.find('\n', at);
        if (end == std::string::npos) end = errors.size();
        std::string line = errors.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.find("error") != std::string::npos) return Printable(line);
        if (first.empty()) first = line;
        at = end + 1;
    }
    return first.empty() ? "no error text" : Printable(first);
}

// ---- The cube ---------------------------------------------------------------------------------
// With identity transforms its corners are clip coordinates: x and y within +-0.6, depth 0.25 to
// 0.75. The near and far faces cover the same square with opposite windings, so one of them is
// drawn whatever the cull mode.
struct Corner {
    float position[3], normal[3], tangent[3], binormal[3], uv[2];
};
constexpr float Half[3] = {0.6f, 0.6f, 0.25f};
constexpr float Centre[3] = {0, 0, 0.5f};

void MakeCube(std::vector<Corner>* corners, std::vector<uint16_t>* indices) {
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            // u, v and the normal make a right-handed frame on every face, so that every face
            // winds the same way seen from outside.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const float du = float(sign);
            const uint16_t first = uint16_t(corners->size());
            for (int k = 0; k < 4; ++k) {
                const float su = (k & 1) ? 1.0f : -1.0f, sv = (k & 2) ? 1.0f : -1.0f;
                Corner c{};
                c.position[axis] = Centre[axis] + float(sign) * Half[axis];
                c.position[u] = Centre[u] + su * du * Half[u];
                c.position[v] = Centre[v] + sv * Half[v];
                c.normal[axis] = float(sign);
                // Along the texture's u and v as they grow.
                c.tangent[u] = du;
                c.binormal[v] = -1;
                c.uv[0] = (su + 1) / 2;
                c.uv[1] = (1 - sv) / 2;
                corners->push_back(c);
            }
            const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
            for (uint16_t q : quad) indices->push_back(uint16_t(first + q));
        }
}

// One vertex element of what a pass reads, written for every corner.
struct Element {
    gfx::DeclType type;
    uint32_t bytes;
};
Element ElementFor(uint8_t usage) {
    switch (usage) {
        case gfx::DeclUsagePosition:
        case gfx::DeclUsageNormal:
        case gfx::DeclUsageTangent:
        case gfx::DeclUsageBinormal:
            return {gfx::DeclFloat3, 12};
        case gfx::DeclUsageTexCoord:
            return {gfx::DeclFloat2, 8};
        case gfx::DeclUsageColor:
            return {gfx::DeclColor, 4};
        case gfx::DeclUsageBlendIndices:
            return {gfx::DeclUByte4, 4};
        case gfx::DeclUsagePSize:
            return {gfx::DeclFloat1, 4};
        default:
            return {gfx::DeclFloat4, 16};
    }
}
void WriteElement(uint8_t usage, const Corner& c, uint8_t* out) {
    float f[4] = {0, 0, 0, 0};
    switch (usage) {
        case gfx::DeclUsagePosition:
            std::memcpy(f, c.position, 12);
            break;
        case gfx::DeclUsageNormal:
            std::memcpy(f, c.normal, 12);
            break;
        case gfx::DeclUsageTangent:
            std::memcpy(f, c.tangent, 12);
            break;
        case gfx::DeclUsageBinormal:
            std::memcpy(f, c.binormal, 12);
            break;
        case gfx::DeclUsageTexCoord:
            std::memcpy(f, c.uv, 8);
            break;
        case gfx::DeclUsageColor: {
            const uint32_t white = 0xFFFFFFFF;
            std::memcpy(out, &white, 4);
            return;
        }
        case gfx::DeclUsageBlendIndices:
            std::memset(out, 0, 4);  // every vertex on the palette's first matrix
            return;
        case gfx::DeclUsageBlendWeight:
        case gfx::DeclUsagePSize:
            f[0] = 1;
            break;
        case gfx::DeclUsagePositionT:
            // The same square in pixels of the target, reciprocal w 1.
            f[0] = (c.position[0] + 1) * TargetSize / 2;
            f[1] = (1 - c.position[1]) * TargetSize / 2;
            f[2] = c.position[2];
            f[3] = 1;
            break;
        default:
            break;
    }
    std::memcpy(out, f, ElementFor(usage).bytes);
}

// The vertices of the cube with one element for each input the pass reads (a position, normal,
// texture coordinates and colour when it reads none: the fixed function), and their declaration.
std::vector<uint8_t> Vertices(const std::vector<effect::InputSemantic>& inputs,
                              const std::vector<Corner>& corners,
                              std::vector<gfx::VertexElement>* declaration, uint32_t* stride) {
    std::vector<effect::InputSemantic> read = inputs;
    if (read.empty())
        read = {{gfx::DeclUsagePosition, 0},
                {gfx::DeclUsageNormal, 0},
                {gfx::DeclUsageTexCoord, 0},
                {gfx::DeclUsageColor, 0}};
    declaration->clear();
    uint32_t offset = 0;
    for (const effect::InputSemantic& s : read) {
        const Element e = ElementFor(s.usage);
        declaration->push_back(
            {0, uint16_t(offset), uint8_t(e.type), gfx::DeclMethodDefault, s.usage, s.usageIndex});
        offset += e.bytes;
    }
    declaration->push_back(gfx::DeclEnd);
    *stride = offset;
    std::vector<uint8_t> data(size_t(offset) * corners.size());
    for (size_t v = 0; v < corners.size(); ++v) {
        uint8_t* out = data.data() + v * offset;
        for (size_t k = 0; k < read.size(); ++k)
            WriteElement(read[k].usage, corners[v], out + (*declaration)[k].offset);
    }
    return data;
}

// ---- Parameters -------------------------------------------------------------------------------
// Textures white, and every matrix the file leaves at zero (what a program sets: transforms, bone
// palettes) the identity; everything else keeps the file's values.
void PrepareParameters(Effect* e, gfx::BaseTexture* white, gfx::BaseTexture* whiteCube) {
    effect::EffectDesc desc{};
    if (gfx::Failed(e->GetDesc(&desc))) return;
    for (uint32_t i = 0; i < desc.parameters; ++i) {
        Handle h = e->GetParameter(nullptr, i);
        effect::ParameterDesc p{};
        if (!h || gfx::Failed(e->GetParameterDesc(h, &p))) continue;
        if (p.type == effect::PtTexture || p.type == effect::PtTexture1D || p.type == effect::PtTexture2D) {
            if (p.elements == 0) e->SetTexture(h, white);
        } else if (p.type == effect::PtTextureCube) {
            if (p.elements == 0) e->SetTexture(h, whiteCube);
        } else if ((p.cls == effect::PcMatrixRows || p.cls == effect::PcMatrixColumns) &&
                   p.type == effect::PtFloat && p.bytes) {
            std::vector<uint8_t> value(p.bytes);
            if (gfx::Failed(e->GetValue(h, value.data(), p.bytes))) continue;
            bool zero = true;
            for (uint8_t b : value) zero = zero && b == 0;
            if (!zero) continue;
            gfx::Matrix identity{};
            for (int k = 0; k < 4; ++k) identity.m[k][k] = 1;
            if (p.elements == 0) {
                e->SetMatrix(h, &identity);
            } else {
                std::vector<gfx::Matrix> all(p.elements, identity);
                e->SetMatrixArray(h, all.data(), p.elements);
            }
        }
    }
}

// A white texture of 4 x 4 pixels, and a white cube of that edge.
bool MakeWhites(gfx::Device* device, gfx::Ref<gfx::Texture>* flat, gfx::Ref<gfx::CubeTexture>* cube) {
    const uint32_t white[16] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    auto fill = [&](gfx::LockedRect l) {
        for (int y = 0; y < 4; ++y)
            std::memcpy(static_cast<uint8_t*>(l.bits) + size_t(y) * l.pitch, white + 4 * y, 16);
    };
    if (gfx::Failed(
            device->CreateTexture(4, 4, 1, 0, gfx::FmtA8R8G8B8, gfx::PoolManaged, flat->Out(), nullptr)) ||
        gfx::Failed(
            device->CreateCubeTexture(4, 1, 0, gfx::FmtA8R8G8B8, gfx::PoolManaged, cube->Out(), nullptr)))
        return false;
    gfx::LockedRect l{};
    if (gfx::Failed(flat->Get()->LockRect(0, &l, nullptr, 0))) return false;
    fill(l);
    flat->Get()->UnlockRect(0);
    for (uint32_t f = 0; f < 6; ++f) {
        if (gfx::Failed(cube->Get()->LockRect(gfx::CubeFace(f), 0, &l, nullptr, 0))) return false;
        fill(l);
        cube->Get()->UnlockRect(gfx::CubeFace(f), 0);
    }
    return true;
}

// Whether any pixel of the back buffer differs from the clear colour.
bool AnyPixelDrawn(gfx::Device* device) {
    gfx::Ref<gfx::Surface> back, copy;
    if (gfx::Failed(device->GetBackBuffer(0, 0, gfx::BackBufferMono, back.Out()))) return false;
    if (gfx::Failed(device->CreateOffscreenPlainSurface(TargetSize, TargetSize, gfx::FmtX8R8G8B8,
                                                        gfx::PoolSystemMem, copy.Out(), nullptr)) ||
        gfx::Failed(device->GetRenderTargetData(back.Get(), copy.Get())))
        return false;
    gfx::LockedRect l{};
    if (gfx::Failed(copy.Get()->LockRect(&l, nullptr, gfx::LockReadOnly))) return false;
    bool drawn = false;
    for (int y = 0; y < TargetSize && !drawn; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(l.bits) + size_t(y) * l.pitch;
        for (int x = 0; x < TargetSize && !drawn; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, row + 4 * x, 4);
            drawn = (pixel & 0xFFFFFF) != ClearColour;
        }
    }
    copy.Get()->UnlockRect();
    return drawn;
}

// Draws every pass of the effect's current technique over the cube; false with `problem` told
// when a pass does not begin or a draw fails.
bool DrawPasses(gfx::Device* device, Effect* e, std::string* problem) {
    std::vector<Corner> corners;
    std::vector<uint16_t> indices;
    MakeCube(&corners, &indices);
    uint32_t passes = 0;
    gfx::Result r = e->Begin(&passes, 0);
    if (gfx::Failed(r)) {
        *problem = "the technique did not begin (result " + Hex(r) + ")";
        return false;
    }
    Handle technique = e->GetCurrentTechnique();
    bool ok = true;
    for (uint32_t p = 0; p < passes && ok; ++p) {
        std::vector<effect::InputSemantic> inputs(64);
        uint32_t count = uint32_t(inputs.size());
        if (gfx::Failed(e->GetPassInputSemantics(e->GetPass(technique, p), inputs.data(), &count))) count = 0;
        inputs.resize(std::min<size_t>(count, inputs.size()));
        std::vector<gfx::VertexElement> elements;
        uint32_t stride = 0;
        const std::vector<uint8_t> data = Vertices(inputs, corners, &elements, &stride);
        gfx::Ref<gfx::VertexDeclaration> declaration;
        if (gfx::Failed(r = device->CreateVertexDeclaration(elements.data(), declaration.Out()))) {
            *problem = "pass " + std::to_string(p) + ": no vertex declaration for its inputs (result " +
                       Hex(r) + ")";
            ok = false;
            break;
        }
        if (gfx::Failed(r = e->BeginPass(p))) {
            *problem = "pass " + std::to_string(p) + " did not begin (result " + Hex(r) + ")";
            ok = false;
            break;
        }
        device->SetVertexDeclaration(declaration.Get());
        r = device->DrawIndexedPrimitiveUP(gfx::PtTriangleList, 0, uint32_t(corners.size()),
                                           uint32_t(indices.size() / 3), indices.data(), gfx::FmtIndex16,
                                           data.data(), stride);
        if (gfx::Failed(r)) {
            *problem = "pass " + std::to_string(p) + ": the draw failed (result " + Hex(r) + ")";
            ok = false;
        }
        e->EndPass();
        device->SetVertexDeclaration(nullptr);
    }
    e->End();
    return ok;
}

}  // namespace

Report CheckEffectFile(gfx::Device* device, const std::string& file) {
    Report report;
    const std::string path = os::ResolvePath(file);
    if (path.empty() || !os::PathExists(path)) {
        report.problem = "cannot read the file";
        return report;
    }
    std::string errors, scanFolder;
    Effect* e = objects::CreateEffectAsLoaded(device, file, &errors, &scanFolder);
    if (!e) {
        report.problem = FirstError(errors);
        return report;
    }
    report.created = true;
    effect::EffectDesc desc{};
    e->GetDesc(&desc);
    report.techniques = desc.techniques;
    Handle first = nullptr;
    for (uint32_t t = 0; t < desc.techniques; ++t) {
        Handle h = e->GetTechnique(t);
        if (!h || gfx::Failed(e->ValidateTechnique(h))) continue;
        ++report.valid;
        if (!first) first = h;
    }
    if (!first) {
        report.problem = desc.techniques ? "no valid technique" : "no technique";
        e->Release();
        return report;
    }

    gfx::Ref<gfx::Texture> white;
    gfx::Ref<gfx::CubeTexture> whiteCube;
    if (!MakeWhites(device, &white, &whiteCube)) {
        report.problem = "the white textures could not be made";
        e->Release();
        return report;
    }
    e->SetTechnique(first);
    PrepareParameters(e, white.Get(), whiteCube.Get());
    // Samplers the effect binds no texture to read white as well.
    for (uint32_t s = 0; s < 16; ++s) device->SetTexture(s, white.Get());
    device->BeginScene();
    device->Clear(0, nullptr, gfx::ClearTarget | gfx::ClearZBuffer | gfx::ClearStencil,
                  0xFF000000 | ClearColour, 1.0f, 0);
    const bool drew = DrawPasses(device, e, &report.problem);
    device->EndScene();
    report.drawn = drew && AnyPixelDrawn(device);
    for (uint32_t s = 0; s < 16; ++s) device->SetTexture(s, nullptr);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    e->Release();
    return report;
}

std::string ReportLine(const std::string& file, const Report& report) {
    if (!report.created) return file + ": not created: " + report.problem;
    std::string line = file + ": created, " + std::to_string(report.valid) + "/" +
                       std::to_string(report.techniques) + " techniques valid, " +
                       (report.drawn ? "drawn" : "blank");
    if (!report.drawn && !report.problem.empty()) line += ": " + report.problem;
    return line;
}

}  // namespace korvo::fxcheck
