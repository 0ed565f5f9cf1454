// The effect classes on the offscreen device: the folder search and the repaired copy (name
// forms, a data folder ending in "PLUGINS\", includes and annotated files read from the effect's
// folder, no copy left behind), the compile-error text, a user's effect with a technique beyond
// the caps, state assignments, a clamped point sampler, an annotated texture, an "XFile" model and
// bound semantics, the binding table, the transpose switch, bone palettes, and the three built-in
// effects drawn on known meshes and checked in pixels.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "draw_fixture.h"
#include "objects/effects/effect_classes_internal.h"
#include "platform/os/files.h"
#include "support/support.h"

namespace korvo::objects::test {
namespace {

namespace fs = std::filesystem;

// ---- Fixture writers ----------------------------------------------------------------------------
// A 24-bit bottom-up BMP of `w` x `h` pixels (0xRRGGBB, row 0 at the top).
std::string Bmp(int w, int h, const std::vector<uint32_t>& pixels) {
    const int row = (w * 3 + 3) & ~3;
    const uint32_t size = 54 + uint32_t(row * h);
    std::string b(size, '\0');
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B', b[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, uint32_t(w), 4);
    put(22, uint32_t(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = pixels[size_t((h - 1 - y) * w + x)];
            put(54 + size_t(y * row + x * 3), c & 0xFFFFFF, 3);
        }
    return b;
}

// A text X file of one quad (4 vertices, 2 faces).
const char* const QuadX = R"(xof 0303txt 0032
Mesh quad {
 4;
 0.0;0.0;0.0;,
 1.0;0.0;0.0;,
 1.0;1.0;0.0;,
 0.0;1.0;0.0;;
 2;
 3;0,2,1;,
 3;0,3,2;;
}
)";

// An effect that compiles; `where` tells the copies apart, `extra` goes at the top.
std::string Good(const std::string& where, const std::string& extra = "") {
    return extra + "string Where = \"" + where + R"(";
float4x4 WorldViewProj : WorldViewProjection;
float4 MainV(float3 p : POSITION) : POSITION { return mul(float4(p, 1), WorldViewProj); }
float4 MainP() : COLOR { return float4(1, 1, 1, 1); }
technique T { pass P0 { VertexShader = compile vs_2_0 MainV(); PixelShader = compile ps_2_0 MainP(); } }
)";
}

// A user's effect: a technique beyond the caps before the one that fits, a pass with state
// assignments, a clamped point sampler over an annotated texture, an "XFile" model, parameters
// bound by semantic and by annotation.
const char* const UserEffect = R"(// A user's effect.
string XFile = "quad.x";
float4x4 WorldViewProj : WorldViewProjection;
float4x4 World : World;
float4x4 WorldT : WorldTranspose;
float4x4 WorldInv : WorldInverse;
float4x4 WorldIt : worldit;
float4 Light < string UIDirectional = "light 0"; >;
float4 Big[300];
float Gain < string Object = "alphaoverride"; > = 1.0;
texture Checker < string ResourceName = "checker.bmp"; string ResourceType = "2D"; >;
sampler2D CheckerSampler = sampler_state {
    Texture = <Checker>;
    AddressU = Clamp; AddressV = Clamp;
    MinFilter = Point; MagFilter = Point; MipFilter = None;
};
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VOut MainV(float3 p : POSITION, float2 uv : TEXCOORD0) {
    VOut o; o.pos = mul(float4(p, 1), WorldViewProj); o.uv = uv; return o;
}
VOut BigV(float3 p : POSITION, float2 uv : TEXCOORD0, uniform int which) {
    VOut o; o.pos = mul(float4(p, 1), WorldViewProj); o.pos.x += Big[which].x; o.uv = uv; return o;
}
float4 MainP(float2 uv : TEXCOORD0) : COLOR { return float4(tex2D(CheckerSampler, uv).rgb * Gain, 0.5); }
technique TooBig { pass P0 { VertexShader = compile vs_3_0 BigV(299); PixelShader = compile ps_2_0 MainP(); } }
technique Fits {
    pass P0 {
        VertexShader = compile vs_2_0 MainV();
        PixelShader = compile ps_2_0 MainP();
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        ZEnable = false;
    }
}
)";

// ---- Meshes -------------------------------------------------------------------------------------
// A quad of half sizes (w, h) in z = 0 facing -z, clockwise seen from the camera, with the normal
// (0, 0, -1) and texture coordinates u = 0..uMax along x and v = 0..1 along y.
MeshRecord* TexturedQuad(float w, float h, float uMax = 1) {
    auto* m = new MeshRecord;
    m->fvf = korvo::test::FvfPosNormTex;
    m->vertexSize = 32;
    m->vertexCount = m->drawVertexCount = 4;
    m->vertices = AllocateArray<uint8_t>(128);
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (int v = 0; v < 4; ++v) {
        const float f[8] = {
            corners[v][0] * w,      corners[v][1] * h, 0, 0, 0, -1, (corners[v][0] + 1) / 2 * uMax,
            (corners[v][1] + 1) / 2};
        std::memcpy(m->vertices + v * 32, f, 32);
    }
    m->indexCount = 6;
    m->indices = AllocateArray<uint16_t>(6);
    const uint16_t i[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(m->indices, i, sizeof i);
    m->primitiveType = 4;
    m->drawPrimitiveCount = 2;
    return m;
}

// A sphere of radius r at the origin as an indexed list in `fvf` (position, normal, and a white
// diffuse colour when the format has one), faces clockwise seen from outside.
MeshRecord* Sphere(float r, uint32_t fvf, int slices = 48, int stacks = 32) {
    auto* m = new MeshRecord;
    const bool colour = fvf & gfx::FvfDiffuse;
    m->fvf = fvf;
    m->vertexSize = colour ? 28 : 24;
    const uint32_t n = uint32_t((slices + 1) * (stacks + 1));
    m->vertexCount = m->drawVertexCount = n;
    m->vertices = AllocateArray<uint8_t>(uint64_t(n) * m->vertexSize);
    for (int j = 0; j <= stacks; ++j)
        for (int i = 0; i <= slices; ++i) {
            const float th = float(M_PI) * float(j) / float(stacks),
                        ph = 2 * float(M_PI) * float(i) / float(slices);
            const float nx = std::sin(th) * std::cos(ph), ny = std::cos(th), nz = std::sin(th) * std::sin(ph);
            const float f[6] = {r * nx, r * ny, r * nz, nx, ny, nz};
            uint8_t* at = m->vertices + size_t(j * (slices + 1) + i) * m->vertexSize;
            std::memcpy(at, f, 24);
            const uint32_t white = 0xFFFFFFFFu;
            if (colour) std::memcpy(at + 24, &white, 4);
        }
    m->indexCount = uint32_t(slices * stacks * 6);
    m->indices = AllocateArray<uint16_t>(m->indexCount);
    uint32_t k = 0;
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            const uint16_t a = uint16_t(j * (slices + 1) + i), b = uint16_t(a + 1),
                           c = uint16_t(a + slices + 1), d = uint16_t(c + 1);
            for (uint16_t x : {a, b, c, b, d, c}) m->indices[k++] = x;
        }
    m->primitiveType = 4;
    m->drawPrimitiveCount = m->indexCount / 3;
    return m;
}

void GiveSlots(MeshRecord* m, std::initializer_list<gfx::BaseTexture*> textures) {
    delete[] m->textures;
    m->textureCount = uint32_t(textures.size());
    m->textures = new TextureSlot[textures.size()];
    uint32_t s = 0;
    for (gfx::BaseTexture* t : textures) {
        m->textures[s].texture = t;
        m->textures[s].stage = s;
        ++s;
    }
}

bool SameMatrix(const gfx::Matrix& a, const math::Matrix& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-5f) return false;
    return true;
}

// Names of the private temporary folder's own files that look like repaired copies.
std::vector<std::string> RepairCopies() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(os::PrivateTempFolder()))
        if (e.path().filename().string().find("modified_fx") != std::string::npos)
            out.push_back(e.path().filename().string());
    return out;
}

class SpecialEffectTest : public DrawTest {
  public:
    void SetUp() override {
        DrawTest::SetUp();
        saved = os::WorkingFolder();
        root = scratch.path();
        os::SetDriveRoot(root);
        os::ChangeWorkingFolder(root);
        camera::PositionCamera(0, 0, 0, -5);
        camera::PointCamera(0, 0, 0, 0);
    }
    void TearDown() override {
        os::ChangeWorkingFolder(saved);
        os::SetDriveRoot("");
        DrawTest::TearDown();
    }
    void Write(const std::string& name, const std::string& text) {
        const fs::path p = fs::path(root) / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // The built-in effects are loaded from the media folder under the drive root.
    void UseGameMedia() { os::SetDriveRoot(std::string(KORVO_SOURCE_DIR) + "/game"); }
    // A texture of w x h texels (A8R8G8B8, row 0 at the top), released at the end.
    gfx::Texture* Texels(int w, int h, const std::vector<uint32_t>& texels) {
        gfx::Texture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(uint32_t(w), uint32_t(h), 1, 0, gfx::FmtA8R8G8B8, gfx::PoolManaged,
                                        &t, nullptr),
                  gfx::Ok);
        if (!t) return nullptr;
        gfx::LockedRect r{};
        if (gfx::Succeeded(t->LockRect(0, &r, nullptr, 0))) {
            for (int y = 0; y < h; ++y)
                std::memcpy(static_cast<uint8_t*>(r.bits) + y * r.pitch, &texels[size_t(y * w)],
                            size_t(w) * 4);
            t->UnlockRect(0);
        }
        textures.push_back(t);
        return t;
    }
    void DirectionalLight(float x, float y, float z) {
        gfx::Light l{};
        l.type = gfx::LightDirectional;
        l.diffuse = {1, 1, 1, 1};
        l.direction = {x, y, z};
        device->SetLight(0, &l);
        device->LightEnable(0, 1);
    }
    // The mesh drawn with the effect (the mesh owns it) as object n.
    void Show(int n, MeshRecord* m, cSpecialEffect* e) {
        m->effect = e;
        m->hasEffect = 1;
        Add(n, m);
    }

    korvo::test::ScratchFolder scratch;
    std::string saved, root;
};

// ---- Finding and repairing ----------------------------------------------------------------------
TEST(EffectRepair, TheRepairInsertsDeclarationsAndCommentsOutTargets) {
    const std::string decl = " dcl_position v0 dcl_normal v3 dcl_color v6 dcl_texcoord v7";
    struct Case {
        const char* what;
        std::string in, out;
    };
    const Case cases[] = {
        {"a version without declarations", "vs.1.1\nmov oPos, v0\n", "vs.1.1" + decl + "\nmov oPos, v0\n"},
        {"any case", "VS.1.1\n", "VS.1.1" + decl + "\n"},
        {"two versions", "vs.1.1 a vs.2.0", "vs.1.1" + decl + " a vs.2.0" + decl},
        {"a text with dcl_ keeps its versions", "vs.1.1\ndcl_position v0\n", "vs.1.1\ndcl_position v0\n"},
        {"target[ becomes a comment", "a\ntarget[0] = 1;\nb", "a\n//rget[0] = 1;\nb"},
        {"TARGET[ too", "TARGET[1] x", "//RGET[1] x"},
        {"both", "vs.1.1 target[0]", "vs.1.1" + decl + " //rget[0]"},
        {"vs. three characters from the end", "x vs.", "x vs." + decl},
        {"vs. five characters from the end", "x vs.1.", "x vs.1." + decl},
        {"nothing to do", "float4 a;", "float4 a;"},
    };
    for (const Case& c : cases) EXPECT_EQ(RepairEffectText(c.in), c.out) << c.what;
    // Each insertion adds 59 characters to the six it copies.
    EXPECT_EQ(decl.size(), 59u);
}

TEST_F(SpecialEffectTest, TheFolderSearchAndTheRepairedCopy) {
    Write("plain.fx", Good("working folder"));
    Write("sub/a.fx", Good("inside the folder"));
    Write("b.fx", Good("data folder"));
    Write("media/sub/c.fx", Good("media folder", "texture T < string ResourceName = \"c.bmp\"; >;\n"));
    Write("media/sub/c.bmp", Bmp(1, 1, {0xFF0000}));
    Write("effects/d.fx", Good("effects folder"));
    Write("x.fx", Good("drive root"));
    // Compiles only once its target[ line is a comment; its include and texture lie beside it.
    Write("sub/broken.fx", Good("repaired",
                                "#include \"inc.fxh\"\ntarget[0] = 1;\n"
                                "texture T < string ResourceName = \"t.bmp\"; >;\n"));
    Write("sub/inc.fxh", "float4 Tint = {1, 0, 0, 1};\n");
    Write("sub/t.bmp", Bmp(1, 1, {0x00FF00}));
    {
        effect::Effect* raw = nullptr;
        std::string errors;
        ASSERT_TRUE(gfx::Failed(effect::CreateEffectFromFile(device, "sub\\broken.fx", &raw, &errors)))
            << "the unrepaired text does not compile";
    }
    // A file of the old fixed name in the data folder is nothing to the repair.
    Write("_modified_fx.fx", "not an effect");
    struct Case {
        const char* name;
        const char* dataFolder;
        const char* where;  // null: not found
    };
    const Case cases[] = {
        {"plain.fx", "\\", "working folder"},
        {"sub\\a.fx", "\\", "inside the folder"},
        {"sub/a.fx", "\\", "inside the folder"},
        {"sub\\b.fx", "\\", "data folder"},
        {"sub\\c.fx", "\\", "media folder"},
        {"sub\\d.fx", "\\PLUGINS\\", "effects folder"},
        {"sub\\d.fx", "\\plugins\\", "effects folder"},
        {"sub\\d.fx", "\\", nullptr},
        // A separator in the first character does not split the name.
        {"\\x.fx", "\\", "drive root"},
        {"sub\\broken.fx", "\\", "repaired"},
        {"sub\\missing.fx", "\\", nullptr},
    };
    for (const Case& c : cases) {
        std::strcpy(DataFolder, c.dataFolder);
        cExternalEffect e;
        const bool loaded = e.Load(c.name, 0, 1);
        EXPECT_EQ(loaded, c.where != nullptr) << c.name << " with " << c.dataFolder;
        EXPECT_STREQ(e.effectFile, c.name);
        EXPECT_EQ(os::WorkingFolder(), fs::canonical(root).string()) << "the working folder is restored";
        EXPECT_TRUE(RepairCopies().empty()) << "no repaired copy is left behind";
        if (!loaded || !e.effect) continue;
        const char* where = nullptr;
        ASSERT_EQ(e.effect->GetString(e.effect->GetParameterByName(nullptr, "Where"), &where), gfx::Ok);
        EXPECT_STREQ(where, c.where) << c.name;
        // Annotated files resolve from the effect's folder (the media folder's, for a file found
        // there), the repaired copy's included ones too.
        EXPECT_EQ(e.failedTextureMask, 0u) << c.name;
    }
    std::strcpy(DataFolder, "\\");
    std::ifstream old(fs::path(root) / "_modified_fx.fx");
    std::string text((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "not an effect");
}

TEST_F(SpecialEffectTest, ACompileErrorBecomesTheErrorTextAndEachFailureReplacesIt) {
    std::string text;
    for (int line = 1; line < 12; ++line) text += "// line " + std::to_string(line) + "\n";
    text += "float4 MainP() : COLOR { return undefinedThing; }\n";
    text += "technique T { pass P0 { PixelShader = compile ps_2_0 MainP(); } }\n";
    Write("err.fx", text);
    Write("err2.fx",
          "\n\nfloat4 MainP() : COLOR { return 1 + ; }\n"
          "technique T { pass P0 { PixelShader = compile ps_2_0 MainP(); } }\n");
    cExternalEffect e;
    EXPECT_FALSE(e.Load("err.fx", 0, 0));
    EXPECT_EQ(e.effect, nullptr);
    ASSERT_NE(EffectErrorText, nullptr);
    std::string first(EffectErrorText, EffectErrorTextSize);
    EXPECT_EQ(first.rfind("err.fx(12,", 0), 0u) << first;
    EXPECT_NE(first.find(": error X"), std::string::npos) << first;
    EXPECT_NE(first.find("undefinedThing"), std::string::npos) << first;
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1) << "one row: " << first;
    EXPECT_EQ(EffectErrorText[EffectErrorTextSize], '\0');
    cExternalEffect e2;
    EXPECT_FALSE(e2.Load("err2.fx", 0, 0));
    const std::string second(EffectErrorText, EffectErrorTextSize);
    EXPECT_EQ(second.rfind("err2.fx(3,", 0), 0u) << second;
    EXPECT_TRUE(RepairCopies().empty());
    // The library's construction lets go of the last error text.
    objects::Constructor(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(EffectErrorText, nullptr);
    EXPECT_EQ(EffectErrorTextSize, 0u);
}

// ---- A user's effect ----------------------------------------------------------------------------
TEST_F(SpecialEffectTest, AUsersEffectDrawsWithItsTechniqueStatesSamplerTextureAndModel) {
    Write("user.fx", UserEffect);
    Write("checker.bmp", Bmp(2, 1, {0xFF0000, 0x00FF00}));
    Write("quad.x", QuadX);
    auto* e = new cExternalEffect;
    ASSERT_TRUE(e->Load("user.fx", 1, 1)) << (EffectErrorText ? EffectErrorText : "");
    // The first technique needs more constants than the caps give: the second is current.
    effect::TechniqueDesc td{};
    ASSERT_EQ(e->effect->GetTechniqueDesc(e->effect->GetCurrentTechnique(), &td), gfx::Ok);
    EXPECT_STREQ(td.name, "Fits");
    EXPECT_EQ(e->techniqueCount, 2u);
    EXPECT_EQ(e->failedTextureMask, 0u);
    EXPECT_EQ(e->textureCount, 0) << "textures loaded from annotations are not remembered";
    // Bound by semantic and by annotation.
    auto param = [&](const char* name) { return e->effect->GetParameterByName(nullptr, name); };
    EXPECT_EQ(e->handles[cSpecialEffect::HWorldViewProjection], param("WorldViewProj"));
    EXPECT_EQ(e->handles[cSpecialEffect::HWorld], param("World"));
    EXPECT_EQ(e->handles[cSpecialEffect::HWorldTranspose], param("WorldT"));
    EXPECT_EQ(e->handles[cSpecialEffect::HWorldInverse], param("WorldIt")) << "the later of two binds wins";
    EXPECT_EQ(e->handles[cSpecialEffect::HLightDirection], param("Light"));
    EXPECT_EQ(e->handles[cSpecialEffect::HAlpha], param("Gain"));
    EXPECT_EQ(e->handles[cSpecialEffect::HBonePalette], nullptr);
    EXPECT_EQ(e->usesTangent, 0u);
    // The "XFile" model.
    ASSERT_NE(e->modelName, nullptr);
    EXPECT_STREQ(e->modelName, "quad.x");
    ASSERT_NE(e->ownMesh, nullptr);
    EXPECT_EQ(e->ownMesh->vertexCount, 4u);

    // A quad with u running 0..2: point sampling and clamping decide each pixel; the pass blends
    // half of the texel over the background.
    MeshRecord* m = TexturedQuad(2, 1.5f, 2);
    Show(1, m, e);
    const std::vector<uint32_t> pixels = Frame();
    auto over = [](uint32_t texel) {
        auto c = [&](int s) {
            return uint32_t(std::lround(0.5f * float((texel >> s) & 0xFF) +
                                        0.5f * float((Background >> s) & 0xFF)))
                   << s;
        };
        return c(16) | c(8) | c(0);
    };
    EXPECT_TRUE(Near(Seen(pixels, {-1.6f, 0, 0}), over(0xFF0000), 2)) << "u 0.2";
    EXPECT_TRUE(Near(Seen(pixels, {-1.1f, 0, 0}), over(0xFF0000), 2)) << "u 0.45: point, not linear";
    EXPECT_TRUE(Near(Seen(pixels, {-0.5f, 0, 0}), over(0x00FF00), 2)) << "u 0.75";
    EXPECT_TRUE(Near(Seen(pixels, {0.5f, 0, 0}), over(0x00FF00), 2)) << "u 1.25: clamped, not wrapped";
    EXPECT_TRUE(Near(Seen(pixels, {0, 1.8f, 0}), Background, 0)) << "outside the quad";
    // End took the pass's states back.
    uint32_t blend = 99;
    device->GetRenderState(gfx::RsAlphaBlendEnable, &blend);
    EXPECT_EQ(blend, 0u);
    // The alpha factor reaches the "alphaoverride" parameter.
    m->alphaFactorOn = 1;
    m->alphaFactor = 0x33u << 24;
    e->Start(m, math::Identity());
    e->End();
    float gain = 0;
    e->effect->GetFloat(param("Gain"), &gain);
    EXPECT_FLOAT_EQ(gain, 0x33 / 255.0f);
}

TEST_F(SpecialEffectTest, AnnotatedTexturesLoadByTypeOrAreRemembered) {
    std::string text = R"(
texture A < string ResourceName = "t.bmp"; string ResourceType = "2d"; >;
texture B < string name = "t.bmp"; string type = "rect"; >;
texture C < string file = "missing.bmp"; >;
texture D < string ResourceName = "t.bmp"; string TextureType = "CUBE"; int width = 4; >;
texture Plain;
)";
    for (int i = 0; i < 5; ++i)
        text += "texture More" + std::to_string(i) + " < string ResourceName = \"t.bmp\"; >;\n";
    Write("textures.fx", Good("textures", text));
    Write("t.bmp", Bmp(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}));
    cExternalEffect loaded;
    ASSERT_TRUE(loaded.Load("textures.fx", 0, 1));
    // "2d" and the cube load; "rect" and a missing file set their bits (counted over the
    // file-named parameters: B is the second, C the third).
    EXPECT_EQ(loaded.failedTextureMask, 0b110u);
    EXPECT_EQ(loaded.texturesFromAnnotations, 1);
    gfx::BaseTexture* t = nullptr;
    ASSERT_EQ(loaded.effect->GetTexture(loaded.effect->GetParameterByName(nullptr, "D"), &t), gfx::Ok);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetType(), gfx::RtypeCubeTexture);
    t->Release();
    // Not loading them: the file-named parameters are remembered in order, eight at most, and
    // counted beyond.
    cExternalEffect remembered;
    ASSERT_TRUE(remembered.Load("textures.fx", 0, 0));
    EXPECT_EQ(remembered.textureCount, 9);
    EXPECT_EQ(remembered.failedTextureMask, 0u);
    for (int i = 0; i < 8; ++i) {
        effect::ParameterDesc d{};
        remembered.effect->GetParameterDesc(
            remembered.effect->GetParameter(nullptr, uint32_t(remembered.textureParameters[i])), &d);
        const char* want[8] = {"A", "B", "C", "D", "More0", "More1", "More2", "More3"};
        EXPECT_STREQ(d.name, want[i]);
    }
}

// ---- Binding and constants ----------------------------------------------------------------------
effect::Handle H(uintptr_t n) { return reinterpret_cast<effect::Handle>(n); }

TEST(EffectBinding, EveryNameBindsItsSlotAndTheModesQueryAndClear) {
    using S = cSpecialEffect;
    struct Row {
        const char* name;
        int slot;
    };
    const Row rows[] = {
        {"world", S::HWorld},
        {"VIEW", S::HView},
        {"Projection", S::HProjection},
        {"worldview", S::HWorldView},
        {"viewprojection", S::HViewProjection},
        {"WorldViewProjection", S::HWorldViewProjection},
        {"worldviewit", S::HWorldViewInverse},
        {"WorldViewInverse", S::HWorldViewInverse},
        {"worldit", S::HWorldInverse},
        {"WorldInverse", S::HWorldInverse},
        {"viewit", S::HViewInverse},
        {"ViewInverse", S::HViewInverse},
        {"WorldTranspose", S::HWorldTranspose},
        {"WorldInverseTranspose", S::HWorldInverseTranspose},
        {"ViewTranspose", S::HViewTranspose},
        {"ViewInverseTranspose", S::HViewInverseTranspose},
        {"ProjectionTranspose", S::HProjectionTranspose},
        {"ViewProjectionTranspose", S::HViewProjectionTranspose},
        {"WorldViewProjectionTranspose", S::HWorldViewProjectionTranspose},
        {"cameraposition", S::HCameraPosition},
        {"eyeposition", S::HEyePosition},
        {"UIDirectional", S::HLightDirection},
        {"directionalight", S::HLightDirection},
        {"UIDirectionalInv", S::HObjectLightDirection},
        {"UIPosition", S::HLightPosition},
        {"pointlight", S::HLightPosition},
        {"spotlight", S::HLightPosition},
        {"time", S::HTime},
        {"sintime", S::HSinTime},
        {"meshradius", S::HMeshRadius},
        {"alphaoverride", S::HAlpha},
        {"BoneMatrixPalette", S::HBonePalette},
    };
    for (const Row& r : rows) {
        cExternalEffect e;
        EXPECT_TRUE(e.BindSemanticName(r.name, H(7))) << r.name;
        for (int s = 0; s < S::HandleSlotCount; ++s)
            EXPECT_EQ(e.handles[s], s == r.slot ? H(7) : nullptr) << r.name;
        EXPECT_TRUE(e.BindSemantic(r.name, nullptr, 0, 0)) << "query of a filled slot: " << r.name;
    }
    cExternalEffect e;
    // "xfile" is recognised and binds nothing; unknown and null names bind nothing.
    EXPECT_TRUE(e.BindSemanticName("XFile", H(1)));
    EXPECT_FALSE(e.BindSemanticName("colour", H(1)));
    EXPECT_FALSE(e.BindSemanticName(nullptr, H(1)));
    for (effect::Handle h : e.handles) EXPECT_EQ(h, nullptr);
    // Query: "xfile" answers true; a known name with an empty slot false.
    EXPECT_TRUE(e.BindSemantic("xfile", nullptr, 0, 0));
    EXPECT_FALSE(e.BindSemantic("world", nullptr, 0, 0));
    // "WorldInverse" and "worldit" fill one slot; the later bind wins.
    e.BindSemanticName("WorldInverse", H(2));
    e.BindSemanticName("worldit", H(3));
    EXPECT_EQ(e.handles[S::HWorldInverse], H(3));
    // Clear: the slot holding exactly the handle empties; otherwise true only for "xfile".
    e.BindSemanticName("time", H(4));
    EXPECT_FALSE(e.BindSemantic("time", H(2), 0, 1)) << "no slot holds 2 any more";
    EXPECT_TRUE(e.BindSemantic("anything", H(4), 0, 1)) << "the slot is found by its handle";
    EXPECT_EQ(e.handles[S::HTime], nullptr);
    EXPECT_TRUE(e.BindSemantic("xfile", H(9), 0, 1));
    EXPECT_EQ(e.handles[S::HWorldInverse], H(3));
    // Without a compiled effect nothing is drawn.
    EXPECT_EQ(e.Start(nullptr, math::Identity()), 0u);
    EXPECT_FALSE(e.Active());
    EXPECT_FALSE(e.ScanParameters(1, 1));
}

const char* const Constants = R"(
float4x4 World : World;
float4x4 WorldT : WorldTranspose;
float4x4 WVP : WorldViewProjection;
float4 Dir : UIDirectional;
float4 ObjectDir : UIDirectionalInv;
float4 Eye : CameraPosition;
float Radius : MeshRadius;
float4x4 Bones[60] : BoneMatrixPalette;
float4 MainV(float3 p : POSITION, float4 w : BLENDWEIGHT) : POSITION {
    float4 q = mul(float4(p, 1), Bones[(int)w.x]);
    return mul(mul(q, World), WVP) + mul(q, WorldT) * 0.0001 + Dir * ObjectDir * Eye * Radius * 0.0001;
}
technique T { pass P0 { VertexShader = compile vs_2_0 MainV(); } }
)";

TEST_F(SpecialEffectTest, ConstantsTheTransposeSwitchAndTheBonePalette) {
    Write("constants.fx", Constants);
    Frame();  // the camera's view reaches the device
    cExternalEffect e;
    ASSERT_TRUE(e.Load("constants.fx", 0, 0)) << (EffectErrorText ? EffectErrorText : "");
    EXPECT_EQ(e.usesBonePalette, 1u);
    auto param = [&](const char* name) { return e.effect->GetParameterByName(nullptr, name); };
    const math::Matrix world = math::Multiply(math::RotationZ(0.5f), math::Translation(1, 2, 3));
    gfx::Matrix w;
    std::memcpy(&w, world.data(), sizeof w);
    device->SetTransform(gfx::TsWorld, &w);
    // A point light at the object's own position: the direction is (0, 0, 0, 1).
    gfx::Light l{};
    l.type = gfx::LightPoint;
    l.position = {1, 2, 3};
    device->SetLight(0, &l);
    MeshRecord mesh;
    mesh.collision.radius = 12.5f;
    struct Case {
        uint8_t transpose;
        math::Matrix world, worldTranspose;
    };
    for (const Case& c : {Case{0, world, math::Transpose(world)}, Case{1, math::Transpose(world), world}}) {
        e.transpose = c.transpose;
        ASSERT_EQ(e.Start(&mesh, math::Identity()), 1u);
        e.End();
        gfx::Matrix got{};
        e.effect->GetMatrix(param("World"), &got);
        EXPECT_TRUE(SameMatrix(got, c.world)) << "transpose " << int(c.transpose);
        e.effect->GetMatrix(param("WorldT"), &got);
        EXPECT_TRUE(SameMatrix(got, c.worldTranspose)) << "transpose " << int(c.transpose);
    }
    float v[4] = {};
    e.effect->GetVector(param("Dir"), v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0, 0, 0, 1}));
    float radius = 0;
    e.effect->GetFloat(param("Radius"), &radius);
    EXPECT_FLOAT_EQ(radius, 12.5f);
    // The camera at (0, 0, -5).
    e.effect->GetVector(param("Eye"), v);
    EXPECT_NEAR(v[2], -5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(v[3], 1.0f);

    // Palettes: 300 bones fill the 60 the parameter holds; 0 bones set nothing.
    const effect::Handle bones = param("Bones");
    auto palette = [&] {
        std::vector<float> p(60 * 16);
        e.effect->GetValue(bones, p.data(), uint32_t(p.size() * 4));
        return p;
    };
    MeshRecord skinned;
    skinned.boneCount = 300;
    skinned.bones = new BoneRecord[300];
    std::vector<gfx::Matrix> expected(60);
    for (uint32_t b = 0; b < 300; ++b) skinned.bones[b].offsetMatrix = math::Translation(float(b), 2, 3);
    for (uint32_t b = 0; b < 60; ++b) std::memcpy(&expected[b], skinned.bones[b].offsetMatrix.data(), 64);
    ASSERT_EQ(e.Start(&skinned, math::Identity()), 1u);
    e.End();
    const std::vector<float> uploaded = palette();
    ASSERT_EQ(e.effect->SetMatrixTransposeArray(bones, expected.data(), 60), gfx::Ok);
    EXPECT_EQ(uploaded, palette()) << "entry i is bone i's matrix, transposed, for the first 60";
    std::vector<gfx::Matrix> marker(60);
    for (gfx::Matrix& m : marker) m.m[0][0] = 42;
    e.effect->SetMatrixArray(bones, marker.data(), 60);
    const std::vector<float> before = palette();
    MeshRecord unskinned;
    ASSERT_EQ(e.Start(&unskinned, math::Identity()), 1u);
    e.End();
    EXPECT_EQ(palette(), before) << "a palette of length 0";
}

TEST_F(SpecialEffectTest, APaletteHoldsAtMost256Bones) {
    // 300 matrices are more than the caps give a vertex shader: no valid technique, so the load
    // fails, but the effect stays in the record and its constants can still be computed.
    Write("big.fx", R"(
float4x4 WVP : WorldViewProjection;
float4x4 Bones[300] : BoneMatrixPalette;
float4 MainV(float3 p : POSITION, float4 w : BLENDWEIGHT) : POSITION {
    return mul(mul(float4(p, 1), Bones[(int)w.x]), WVP);
}
technique T { pass P0 { VertexShader = compile vs_3_0 MainV(); } }
)");
    cExternalEffect e;
    EXPECT_FALSE(e.Load("big.fx", 0, 0));
    ASSERT_NE(e.effect, nullptr) << (EffectErrorText ? EffectErrorText : "");
    MeshRecord skinned;
    skinned.boneCount = 300;
    skinned.bones = new BoneRecord[300];
    for (uint32_t b = 0; b < 300; ++b) skinned.bones[b].offsetMatrix = math::Translation(float(b) + 1, 2, 3);
    e.UploadConstants(&skinned);
    std::vector<float> p(300 * 16);
    ASSERT_EQ(e.effect->GetValue(e.handles[cSpecialEffect::HBonePalette], p.data(), uint32_t(p.size() * 4)),
              gfx::Ok);
    auto entry = [&](int i) { return std::vector<float>(p.begin() + i * 16, p.begin() + i * 16 + 16); };
    EXPECT_NE(entry(255), std::vector<float>(16, 0.0f)) << "entry 255 is set";
    EXPECT_EQ(entry(256), std::vector<float>(16, 0.0f)) << "entry 256 is not";
}

// ---- The built-in effects in pixels -------------------------------------------------------------
TEST_F(SpecialEffectTest, BumpWithAFlatNormalMapIsTheDiffuseOfTheNormals) {
    UseGameMedia();
    auto* e = new cBumpMapping;
    ASSERT_TRUE(e->Load("bump.fx", 0, 0));
    EXPECT_EQ(e->textureCount, 2) << "the base and normal textures come from the mesh's slots";
    EXPECT_EQ(e->usesTangent, 1u);
    EXPECT_EQ(e->usesBinormal, 1u);
    MeshRecord* m = TexturedQuad(2, 2);
    e->ApplyEffectMesh(m);
    e->PrepareMesh(m);
    EXPECT_EQ(m->vertexSize, 56u);
    GiveSlots(m, {SolidTexture(0xFFFFFFFFu), SolidTexture(0xFF8080FFu)});
    Show(1, m, e);
    // Towards the light: (0, 0.6, -0.8) in object space; the quad's normal is (0, 0, -1).
    DirectionalLight(0, -0.6f, 0.8f);
    const std::vector<uint32_t> pixels = Frame();
    // The flat texel (128, 128, 255) against the light in the tangent frame (1,0,0), (0,1,0),
    // (0,0,-1): N.L of the mesh normal within the texel's rounding.
    const float n[3] = {128 / 255.0f * 2 - 1, 128 / 255.0f * 2 - 1, 1};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const float lit = (n[1] * 0.6f + n[2] * 0.8f) / len;
    const int want = int(std::lround(255 * lit));
    EXPECT_NEAR(want, int(std::lround(255 * 0.8f)), 2) << "the flat map gives the mesh's own N.L";
    for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{-1.5f, 1.5f, 0}, Vec3{1.2f, -0.7f, 0}}) {
        const uint32_t got = Seen(pixels, p);
        EXPECT_TRUE(Near(got, 0x010101u * uint32_t(want), 2)) << p.x << ", " << p.y;
    }
    // The light turned straight along the normal: full brightness.
    DirectionalLight(0, 0, 1);
    EXPECT_TRUE(Near(Seen(Frame(), {0, 0, 0}), 0xFFFFFF, 2));
}

TEST_F(SpecialEffectTest, CartoonBandsChangeWhereNDotLCrossesTheRampThreshold) {
    UseGameMedia();
    auto* e = new cCartoonMapping;
    e->needsNormals = 1;
    ASSERT_TRUE(e->Load("cartoon.fx", 0, 0));
    EXPECT_EQ(e->usesColour, 1u);
    MeshRecord* m = Sphere(1.5f, gfx::FvfXyz | gfx::FvfNormal | gfx::FvfDiffuse);
    e->PrepareMesh(m);
    EXPECT_EQ(m->fvf, uint32_t(gfx::FvfXyz | gfx::FvfNormal | gfx::FvfDiffuse)) << "nothing to add";
    // Ramp: dark below N.L 0.5, white above; edge texture white.
    GiveSlots(m, {Texels(2, 1, {0xFF404040u, 0xFFFFFFFFu}), SolidTexture(0xFFFFFFFFu)});
    Show(1, m, e);
    DirectionalLight(0, 0, 1);  // travelling away from the camera: N.L is the cosine from the view axis
    const std::vector<uint32_t> pixels = Frame();
    auto onSphere = [](float degrees) {
        const float a = degrees * float(M_PI) / 180;
        return Vec3{1.5f * std::sin(a), 0, -1.5f * std::cos(a)};
    };
    // N.L = cos 60 is the threshold; a pixel near the rim spans a few degrees of the sphere.
    for (float deg : {0.0f, 30.0f, 52.0f}) EXPECT_TRUE(Near(Seen(pixels, onSphere(deg)), 0xFFFFFF, 3)) << deg;
    for (float deg : {68.0f, 70.0f}) EXPECT_TRUE(Near(Seen(pixels, onSphere(deg)), 0x404040, 3)) << deg;
}

TEST_F(SpecialEffectTest, RainbowRunsFromTheTextureStartAtTheCentreToItsEndAtTheRim) {
    UseGameMedia();
    auto* e = new cRainbowMapping;
    e->needsNormals = 1;
    ASSERT_TRUE(e->Load("rainbow.fx", 0, 0));
    MeshRecord* m = Sphere(1.5f, gfx::FvfXyz | gfx::FvfNormal);
    e->PrepareMesh(m);
    gfx::Texture* ramp = Texels(2, 1, {0xFFFF0000u, 0xFF0000FFu});
    GiveSlots(m, {ramp, ramp});
    Show(1, m, e);
    DirectionalLight(0, 0, 1);
    const std::vector<uint32_t> pixels = Frame();
    EXPECT_TRUE(Near(Seen(pixels, {0, 0, -1.5f}), 0xFF0000, 3)) << "centre: the texture's start, fully lit";
    const float a = 68 * float(M_PI) / 180;
    const uint32_t rim = Seen(pixels, {1.5f * std::sin(a), 0, -1.5f * std::cos(a)});
    EXPECT_GT(Channel(rim, 0), 110) << std::hex << rim;
    EXPECT_LT(Channel(rim, 16), 40) << std::hex << rim;
    EXPECT_LT(Channel(rim, 0), 200) << "the rim is half lit";
}

}  // namespace
}  // namespace korvo::objects::test
