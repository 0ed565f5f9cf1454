// libFuzzer entry of effect creation on a real device: the input is an effect file's text,
// created on the display module's device of the engine started headless
// (tests/fuzz/headless_engine.h), with an include reader answering one name. Every shader of
// every technique goes through glslang, SPIRV-Cross or the assembler into the GL. A created
// effect has its parameters and annotations described, each technique validated, and every pass
// of the valid ones begun and drawn with one small triangle. Checks: a refusal gives no effect
// and error lines that end in a line feed; the effect's last reference frees it. Declared in
// cmake/KorvoFuzzEngine.cmake (the seed corpus comes from tests/fuzz/seed_writer.cpp).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/headless_engine.h"
#include "platform/effect/effect.h"

namespace {

using namespace korvo;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

struct OneInclude : effect::IncludeSource {
    bool Read(const std::string& name, const std::string&, std::string* text) override {
        if (name != "common.fxh") return false;
        *text = "float4 FromInclude;\n#define TWICE(x) (x) * 2\n";
        return true;
    }
};

void Describe(effect::Effect* fx, effect::Handle parent, uint32_t count, int depth) {
    for (uint32_t i = 0; i < count && i < 64; ++i) {
        effect::Handle p = fx->GetParameter(parent, i);
        effect::ParameterDesc d{};
        if (!p || gfx::Failed(fx->GetParameterDesc(p, &d))) continue;
        for (uint32_t a = 0; a < d.annotations && a < 16; ++a) {
            effect::ParameterDesc ad{};
            fx->GetParameterDesc(fx->GetAnnotation(p, a), &ad);
        }
        if (depth < 4) Describe(fx, p, d.structMembers, depth + 1);
    }
}

struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

void DrawPasses(gfx::Device* device, effect::Effect* fx) {
    const Vertex triangle[] = {
        {0, 0, 0.5f, 0xFFFFFFFFu, 0, 0}, {1, 0, 0.5f, 0xFFFFFFFFu, 1, 0}, {0, 1, 0.5f, 0xFFFFFFFFu, 0, 1}};
    uint32_t passes = 0;
    if (gfx::Failed(fx->Begin(&passes, 0))) return;
    device->BeginScene();
    for (uint32_t p = 0; p < passes && p < 8; ++p) {
        if (gfx::Failed(fx->BeginPass(p))) continue;
        device->SetFVF(gfx::FvfXyz | gfx::FvfDiffuse | gfx::FvfTex1);
        device->DrawPrimitiveUP(gfx::PtTriangleList, 1, triangle, sizeof(Vertex));
        fx->EndPass();
    }
    device->EndScene();
    fx->End();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gfx::Device* device = fuzz::HeadlessEngineDevice();
    OneInclude includes;
    effect::Effect* fx = nullptr;
    std::string errors;
    const gfx::Result r =
        effect::CreateEffect(device, std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.fx",
                             &includes, &fx, &errors);
    if (gfx::Failed(r)) {
        Check(fx == nullptr);
        Check(errors.empty() || errors.back() == '\n');
        return 0;
    }
    Check(fx != nullptr);
    effect::EffectDesc desc{};
    fx->GetDesc(&desc);
    Describe(fx, nullptr, desc.parameters, 0);
    for (uint32_t t = 0; t < desc.techniques && t < 16; ++t) {
        effect::Handle technique = fx->GetTechnique(t);
        effect::TechniqueDesc td{};
        fx->GetTechniqueDesc(technique, &td);
        for (uint32_t p = 0; p < td.passes && p < 16; ++p) {
            effect::PassDesc pd{};
            fx->GetPassDesc(fx->GetPass(technique, p), &pd);
            uint32_t inputs = 0;
            fx->GetPassInputSemantics(fx->GetPass(technique, p), nullptr, &inputs);
        }
        if (gfx::Failed(fx->ValidateTechnique(technique))) continue;
        fx->SetTechnique(technique);
        DrawPasses(device, fx);
    }
    Check(fx->Release() == 0);
    return 0;
}
