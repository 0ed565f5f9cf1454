// The caps table audited against what the device draws: every bit and limit the device claims is
// looked up in a table of drawing checks (worked out from what the capability documents) and its
// check run; a claimed bit without a check fails, so nothing is claimed that is not drawn.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "shader_fixture.h"

namespace korvo::gfx::test {
namespace {

// Takes one 8-bit channel out of an A8R8G8B8 colour: shift 24 is alpha, 16 red, 8 green and 0
// blue. The result is a signed int so that the difference of two channels in Near can go below
// zero.
int Ch(uint32_t c, int shift) { return int((c >> shift) & 255); }
::testing::AssertionResult Near(uint32_t got, uint32_t want, int tolerance = 3) {
    // The tolerance holds for each channel by itself, alpha included, and is counted in levels of
    // 255. With the default of 3, 0xFF808080 matches 0xFF83807D but not 0xFF848080.
    for (int s = 0; s < 32; s += 8)
        if (std::abs(Ch(got, s) - Ch(want, s)) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "got " << got << ", want " << want;
    return ::testing::AssertionSuccess();
}
// Clamps before rounding, as an 8-bit target does, so callers can pass unlimited results: a sum of
// 1.25 becomes 255 and a difference of -0.2 becomes 0. A half gives 127.5, which lround takes up
// to 128.
uint32_t Lvl(float f) { return uint32_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255)); }
// Alpha comes first in the argument list and lands in the top byte. Callers that compute arrays in
// the order red, green, blue, alpha therefore pass element 3 first.
uint32_t Argb(float a, float r, float g, float b) {
    return Lvl(a) << 24 | Lvl(r) << 16 | Lvl(g) << 8 | Lvl(b);
}
// The inverse of Lvl for one channel, used to work out expected results from the same packed
// colours the draws get: 0x40 gives 64 / 255, about 0.251.
float Unit(uint32_t c, int shift) { return float(Ch(c, shift)) / 255; }

// One row of an audit table. The check draws and asserts by itself and returns nothing, so a
// failed ASSERT inside it leaves that check only, and Audit goes on to the next row.
struct Claim {
    uint32_t bit;
    const char* name;
    std::function<void()> check;
};

// The fields follow the order of FvfXyz | FvfDiffuse. Draw calls pass these structs as raw bytes
// with sizeof as the stride, so a field added or moved here has to be matched in the vertex format
// code.
struct CVertex {
    float x, y, z;
    uint32_t color;
};
// Laid out for FvfXyzRhw | FvfDiffuse | FvfSpecular. The position is already in pixels, and the
// alpha of the specular colour can serve as a fog factor, which the FOGGOURAUD check uses.
struct CsVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
};
// Laid out for FvfXyz | FvfNormal, for the lit draws. They carry no vertex colour, so their colour
// comes from the material and the lights.
struct NVertex {
    float x, y, z, nx, ny, nz;
};

// The claims are read once from the first device and kept in caps, while the checks run on devices
// that are made anew. A check may therefore use caps and the helper methods, but must make its own
// textures, buffers and surfaces, because FreshDevice releases the owned ones and replaces the
// device.
class CapsTest : public ShaderTest {
  protected:
    // The base set-up has to come first, as it provides the device that is asked for its caps. If
    // the query fails, the fatal assertion keeps the test body from running on an empty structure.
    void SetUp() override {
        ShaderTest::SetUp();
        ASSERT_EQ(device->GetDeviceCaps(&caps), Ok);
        Plain();
    }
    // Lighting, culling and the depth test off; default stages.
    void Plain() {
        // Without lighting, vertex colours reach the pixels unchanged; without culling, the
        // winding of a quad does not matter; without the depth test, draw order decides. Only
        // these three states are set, so it does not undo other changes: for that a check needs a
        // new device.
        device->SetRenderState(RsLighting, 0);
        device->SetRenderState(RsCullMode, CullNone);
        device->SetRenderState(RsZEnable, ZbFalse);
    }
    // Runs the check of every claimed bit (each on a fresh device unless `fresh` is false) and
    // fails for a claimed bit the table has no check for.
    void Audit(const char* field, uint32_t claimed, const std::vector<Claim>& table, bool fresh = true) {
        // Walks the table rather than the bits. With bits 0x10 and 0x20 claimed and a row for 0x10
        // only, that row runs and the final comparison fails with 0x20 left over. A row whose bit
        // is not claimed is skipped without failure, so the table may hold more than the device
        // offers.
        uint32_t known = 0;
        for (const Claim& c : table) {
            // The bit is recorded before the claim is tested, so known describes the table alone
            // and does not depend on what the device reports.
            known |= c.bit;
            if (!(claimed & c.bit)) continue;
            // The trace lives until the end of this loop pass, so a failure in a shared helper
            // still names the field and the bit it was run for.
            SCOPED_TRACE(std::string(field) + " " + c.name);
            // Must come before the check, which then builds its resources on the new device.
            // Callers that pass false keep their render target and bound textures from row to row,
            // and have to undo state themselves.
            if (fresh) FreshDevice();
            c.check();
        }
        EXPECT_EQ(claimed & ~known, 0u) << field << ": claimed bits without a drawing check";
    }
    // A new device, so that no check sees another's state.
    void FreshDevice() {
        // The objects belong to the old device and go before it is replaced. Emptying the list
        // afterwards keeps the next call from releasing the same pointers a second time. Pointers
        // a test took from Own earlier are not to be used after this.
        for (Unknown* u : owned) u->Release();
        owned.clear();
        MakeDevice(64, 64, 64, 64);
        Plain();
    }
    void Clear(uint32_t c = 0xFF000000) {
        // Clears depth to 1, the farthest value, so that a first draw under CmpLess passes, and
        // stencil to 0. It names the depth and stencil buffers, so checks that draw to a target
        // without them call the device's own Clear with ClearTarget alone.
        device->Clear(0, nullptr, ClearTarget | ClearZBuffer | ClearStencil, c, 1.0f, 0);
    }
    // An A8R8G8B8 render target of 16 x 16 (alpha read back), without depth.
    void AlphaTarget() {
        // Needed where alpha itself is checked, since the usual back buffer format here, X8R8G8B8,
        // stores none. The target is only 16 x 16, so the checks that use it draw 16 pixels wide
        // and read pixel (8, 8).
        Surface* rt = nullptr;
        ASSERT_EQ(device->CreateRenderTarget(16, 16, FmtA8R8G8B8, 0, 0, 1, &rt, nullptr), Ok);
        Own(rt);
        device->SetRenderTarget(0, rt);
        device->SetDepthStencilSurface(nullptr);
    }
    // Under identity transforms the corners are clip coordinates with y upwards: -1 to 1 fills the
    // target, and (-1, 0) to (0, 1) is its upper left quarter. The vertices go top left, top
    // right, bottom left, bottom right, the order a two-triangle strip needs.
    void ColorQuad(float x0, float y0, float x1, float y1, float z, uint32_t color) {
        CVertex v[4] = {{x0, y1, z, color}, {x1, y1, z, color}, {x0, y0, z, color}, {x1, y0, z, color}};
        device->SetFVF(FvfXyz | FvfDiffuse);
        EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(CVertex)), Ok);
    }
    // The texels are given row by row from the top. The texture goes to Own, so the caller need
    // not release it, and it lasts until the next FreshDevice.
    Texture* Tex(uint32_t w, uint32_t h, const std::vector<uint32_t>& texels) {
        return Own(MakeTexture(w, h, texels));
    }
    // Stage 0 shows its texture (colour and alpha).
    void ShowTexture(BaseTexture* t) {
        // Selecting argument 1 drops the vertex colour and relies on that argument still being the
        // texture, its default. A check that has changed the arguments of stage 0 cannot count on
        // this helper.
        device->SetTexture(0, t);
        device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
        device->SetTextureStageState(0, TssAlphaOp, TopSelectArg1);
    }
    // A quad over the back buffer's pixels x0..x1, y0..y1 with texture coordinates u0..u1, v0..v1.
    void TexQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
        // DrawQuad takes a corner and a size, so the far corner is turned into width and height.
        // Passing u0 equal to u1 and v0 equal to v1 makes the quad look up a single point, which
        // the addressing checks use.
        DrawQuad(x0, y0, x1 - x0, y1 - y0, 0xFFFFFFFF, u0, v0, u1, v1);
    }
    // The vertex format must describe the same layout as the stride, since the buffer is created
    // without a format of its own. The stream is taken off again after the draw, so that later
    // draws do not read from this buffer by accident.
    void DrawBuffer(VertexBuffer* vb, uint32_t stride, uint32_t fvf, PrimitiveType type, uint32_t prims) {
        device->SetFVF(fvf);
        device->SetStreamSource(0, vb, 0, stride);
        EXPECT_EQ(device->DrawPrimitive(type, 0, prims), Ok);
        device->SetStreamSource(0, nullptr, 0, 0);
    }
    // Locking with offset and size 0 covers the whole buffer, so the data is copied in before the
    // call returns and the caller's array may go away. Returns null if the creation fails, after
    // recording the failure.
    VertexBuffer* Buffer(const void* data, uint32_t bytes, Pool pool, uint32_t usage = 0) {
        VertexBuffer* vb = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(bytes, usage, 0, pool, &vb, nullptr), Ok);
        if (!vb) return nullptr;
        void* p = nullptr;
        EXPECT_EQ(vb->Lock(0, 0, &p, 0), Ok);
        std::memcpy(p, data, bytes);
        vb->Unlock();
        return Own(vb);
    }
    // A pre-transformed quad over the whole back buffer in one colour.
    std::vector<TlVertex> FullQuad(uint32_t color) {
        return {{-0.5f, -0.5f, 0.5f, 1, color, 0, 0},
                {63.5f, -0.5f, 0.5f, 1, color, 1, 0},
                {-0.5f, 63.5f, 0.5f, 1, color, 0, 1},
                {63.5f, 63.5f, 0.5f, 1, color, 1, 1}};
    }
    // A texture made in the system-memory pool and copied into one of the given pool.
    Texture* CopiedTexture(uint32_t color, Pool pool, uint32_t usage = 0) {
        // The texels are written to a system-memory texture because one in the default pool cannot
        // be locked unless it is dynamic. UpdateTexture needs both to have the same size, format
        // and levels, which is why the two creation calls differ in usage and pool only.
        Texture* sys = nullptr;
        EXPECT_EQ(device->CreateTexture(2, 2, 1, 0, FmtA8R8G8B8, PoolSystemMem, &sys, nullptr), Ok);
        LockedRect l{};
        sys->LockRect(0, &l, nullptr, 0);
        // Rows are reached through the pitch, counted in bytes, which may be larger than the 8
        // bytes two texels take. The column index is applied after the cast, so it counts whole
        // texels.
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(l.bits) + i * l.pitch)[j] = color;
        sys->UnlockRect(0);
        Texture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(2, 2, 1, usage, FmtA8R8G8B8, pool, &t, nullptr), Ok);
        EXPECT_EQ(device->UpdateTexture(sys, t), Ok);
        // The source has done its work once the copy is made, so it is released by hand; only the
        // destination stays with the fixture.
        sys->Release();
        return Own(t);
    }
    // The fog share of the quad's own colour (red) against the fog colour (blue) at the centre.
    float FogKeep() {
        // Works only when the quad is pure red and the fog pure blue. The fogged pixel is then
        // keep times red plus the rest in blue, so the red channel alone is the share: 0x80 reads
        // as about 0.5.
        uint32_t c = Pixel(32, 32);
        return Unit(c, 16);
    }

    // Filled in SetUp and read-only afterwards. Checks on newer devices use it for limits such as
    // maxAnisotropy.
    Caps caps{};
};

// ============================================================================================
// Device, presentation and memory
// ============================================================================================

TEST_F(CapsTest, DeviceCaps) {
    EXPECT_EQ(caps.caps, 0u) << "no scan-line reads or overlays";
    EXPECT_EQ(caps.cursorCaps, 0u) << "no device cursor calls";
    // The buffer holds pre-transformed vertices and covers the whole target, so the centre pixel
    // shows the quad's colour only if the device could read vertices from the given pool.
    auto drawsFromPool = [&](Pool pool) {
        std::vector<TlVertex> q = FullQuad(0xFF20C040);
        VertexBuffer* vb = Buffer(q.data(), uint32_t(q.size() * sizeof(TlVertex)), pool);
        Clear();
        DrawBuffer(vb, sizeof(TlVertex), TlFvf, PtTriangleStrip, 2);
        EXPECT_EQ(Pixel(32, 32), 0xFF20C040u);
    };
    // The texel colour differs from the white vertex colour and from the black clear, so a lookup
    // that fails or is skipped cannot pass for the right result.
    auto showsPooledTexture = [&](Pool pool, uint32_t usage) {
        ShowTexture(CopiedTexture(0xFF3060A0, pool, usage));
        Clear();
        TexQuad(0, 0, 64, 64, 0, 0, 1, 1);
        EXPECT_EQ(Pixel(32, 32), 0xFF3060A0u);
    };
    Audit("devCaps", caps.devCaps,
          {{0x10, "EXECUTESYSTEMMEMORY", [&] { drawsFromPool(PoolSystemMem); }},
           {0x20, "EXECUTEVIDEOMEMORY", [&] { drawsFromPool(PoolDefault); }},
           {0x40, "TLVERTEXSYSTEMMEMORY", [&] { drawsFromPool(PoolSystemMem); }},
           {0x80, "TLVERTEXVIDEOMEMORY", [&] { drawsFromPool(PoolDefault); }},
           {0x200, "TEXTUREVIDEOMEMORY", [&] { showsPooledTexture(PoolDefault, 0); }},
           {0x400, "DRAWPRIMTLVERTEX",
            [&] {
                // Pixel (5, 60) lies near the lower left corner, so it takes the second triangle
                // of the quad as well as the right placing of the corners.
                Clear();
                DrawQuad(0, 0, 64, 64, 0xFF102030);
                EXPECT_EQ(Pixel(5, 60), 0xFF102030u);
            }},
           {0x800, "CANRENDERAFTERFLIP",
            [&] {
                Clear();
                DrawQuad(0, 0, 64, 64, 0xFF0000FF);
                ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), Ok);
                // Only the left half is drawn after Present. The right half must still show the
                // blue of the first frame, so the check covers two things: drawing goes on after a
                // present, and the back buffer keeps its contents.
                DrawQuad(0, 0, 32, 64, 0xFF00FF00);
                EXPECT_EQ(Pixel(10, 10), 0xFF00FF00u);
                EXPECT_EQ(Pixel(50, 10), 0xFF0000FFu);
            }},
           {0x2000, "DRAWPRIMITIVES2", [&] { drawsFromPool(PoolManaged); }},
           {0x8000, "DRAWPRIMITIVES2EX",
            [&] {
                std::vector<TlVertex> q = FullQuad(0xFF405060);
                VertexBuffer* vb = Buffer(q.data(), uint32_t(q.size() * sizeof(TlVertex)), PoolManaged);
                IndexBuffer* ib = nullptr;
                ASSERT_EQ(device->CreateIndexBuffer(12, 0, FmtIndex16, PoolManaged, &ib, nullptr), Ok);
                Own(ib);
                // Two triangles share the edge between vertices 1 and 2. Pixel (60, 60) belongs to
                // the second one, whose last index is 3, so indices beyond the first three have to
                // be read correctly. Six 16-bit indices make the 12 bytes of the buffer.
                uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
                void* p = nullptr;
                ib->Lock(0, 0, &p, 0);
                std::memcpy(p, idx, 12);
                ib->Unlock();
                device->SetFVF(TlFvf);
                device->SetStreamSource(0, vb, 0, sizeof(TlVertex));
                device->SetIndices(ib);
                Clear();
                EXPECT_EQ(device->DrawIndexedPrimitive(PtTriangleList, 0, 0, 4, 0, 2), Ok);
                EXPECT_EQ(Pixel(60, 60), 0xFF405060u);
            }},
           {0x10000, "HWTRANSFORMANDLIGHT",
            [&] {
                // No light is enabled and the material's diffuse is black, so the colour comes
                // from the ambient term alone: 0x80 is about 0.5, times the material's (1, 0.5,
                // 0), which gives (0.5, 0.25, 0).
                device->SetRenderState(RsLighting, 1);
                device->SetRenderState(RsAmbient, 0xFF808080);
                Material m{};
                m.ambient = {1, 0.5f, 0, 1};
                m.diffuse = {0, 0, 0, 1};
                device->SetMaterial(&m);
                // The quad spans -1 to 1 before the world matrix and -0.5 to 0.5 after it, which
                // is pixels 16 to 48. The centre is covered and pixel (4, 4) is not.
                Matrix s = Scale(0.5f, 0.5f, 1);
                device->SetTransform(TsWorld, &s);
                Clear();
                NVertex v[4] = {{-1, 1, 0.5f, 0, 0, -1},
                                {1, 1, 0.5f, 0, 0, -1},
                                {-1, -1, 0.5f, 0, 0, -1},
                                {1, -1, 0.5f, 0, 0, -1}};
                device->SetFVF(FvfXyz | FvfNormal);
                ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(NVertex)), Ok);
                EXPECT_TRUE(Near(Pixel(32, 32), Argb(1, 0.5f, 0.25f, 0)));
                EXPECT_EQ(Pixel(4, 4), 0xFF000000u);  // the world matrix halved it
            }},
           {0x20000, "CANBLTSYSTONONLOCAL", [&] { showsPooledTexture(PoolDefault, 0); }},
           {0x80000, "HWRASTERIZATION",
            [&] {
                Clear();
                // Covers the upper left quarter, pixels 0 to 31 each way, so one pixel inside and
                // one outside show both that the area is filled and that it ends.
                ColorQuad(-1, 0, 0, 1, 0.5f, 0xFFFF0000);
                EXPECT_EQ(Pixel(10, 10), 0xFFFF0000u);
                EXPECT_EQ(Pixel(40, 40), 0xFF000000u);
            }},
           {0x100000, "PUREDEVICE", [&] {
                // A pure device is chosen by a creation flag, so the fixture's device is given up
                // and another created by hand in a new window. Only the device pointer is taken
                // over, which lets the drawing helpers and the fixture's clean-up work on it as
                // before.
                ReleaseDevice();
                window = std::make_unique<TestWindow>(64, 64);
                factory = CreateFactory();
                PresentParameters pp{};
                pp.backBufferWidth = pp.backBufferHeight = 64;
                pp.backBufferFormat = FmtX8R8G8B8;
                pp.swapEffect = SwapCopy;
                pp.deviceWindow = window->get();
                pp.windowed = 1;
                pp.flags = PresentFlagLockableBackBuffer;
                ASSERT_EQ(
                    factory->CreateDevice(0, DevTypeHal, window->get(),
                                          CreateHardwareVertexProcessing | CreatePureDevice, &pp, &device),
                    Ok);
                Plain();
                // The presentation parameters above ask for no automatic depth surface, so only
                // the colour target is cleared; the Clear helper would name buffers that do not
                // exist.
                device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
                DrawQuad(0, 0, 64, 64, 0xFF00FF00);
                EXPECT_EQ(Pixel(32, 32), 0xFF00FF00u);
            }}});
    Audit("devCaps2", caps.devCaps2,
          {{0x1, "STREAMOFFSET",
            [&] {
                std::vector<TlVertex> q = FullQuad(0xFF0000FF);
                // The two zeroed vertices are skipped by the byte offset of 2 vertex sizes given
                // with the stream. The draw itself starts at vertex 0, so without the offset it
                // would join the zeroed vertices to the first half of the quad.
                q.insert(q.begin(), 2, TlVertex{});  // two vertices before the quad, skipped by the offset
                VertexBuffer* vb = Buffer(q.data(), uint32_t(q.size() * sizeof(TlVertex)), PoolManaged);
                device->SetFVF(TlFvf);
                device->SetStreamSource(0, vb, 2 * sizeof(TlVertex), sizeof(TlVertex));
                Clear();
                EXPECT_EQ(device->DrawPrimitive(PtTriangleStrip, 0, 2), Ok);
                EXPECT_EQ(Pixel(32, 32), 0xFF0000FFu);
            }},
           {0x10, "CAN_STRETCHRECT_FROM_TEXTURES",
            [&] {
                // The 2 x 1 texture is stretched over 64 x 64 pixels, so its texel edge falls at
                // column 32: pixel 10 shows the left texel and pixel 50 the right one. Fetching
                // the level and the back buffer each adds a reference, hence the two releases at
                // the end.
                Texture* t = Tex(2, 1, {0xFFFF0000, 0xFF00FF00});
                Surface* level = nullptr;
                ASSERT_EQ(t->GetSurfaceLevel(0, &level), Ok);
                Surface* back = nullptr;
                device->GetBackBuffer(0, 0, BackBufferMono, &back);
                EXPECT_EQ(device->StretchRect(level, nullptr, back, nullptr, TexfPoint), Ok);
                EXPECT_EQ(Pixel(10, 10), 0xFFFF0000u);
                EXPECT_EQ(Pixel(50, 10), 0xFF00FF00u);
                level->Release();
                back->Release();
            }},
           {0x40, "VERTEXELEMENTSCANSHARESTREAMOFFSET", [&] {
                // The position's x, y read again as the texture coordinate.
                const VertexElement e[] = {{0, 0, DeclFloat4, 0, DeclUsagePositionT, 0},
                                           {0, 0, DeclFloat2, 0, DeclUsageTexCoord, 0},
                                           DeclEnd};
                VertexDeclaration* d = nullptr;
                ASSERT_EQ(device->CreateVertexDeclaration(e, &d), Ok);
                Own(d);
                ShowTexture(Tex(2, 1, {0xFFFF0000, 0xFF00FF00}));
                device->SetSamplerState(0, SampAddressU, AddrClamp);
                device->SetVertexDeclaration(d);
                // The quad covers pixels 0 and 1 each way, and since u is the same number as x,
                // the left edge has u = -0.5 and the right edge 1.5. Clamping the address keeps
                // values outside 0 to 1 on the end texels.
                float q[4][4] = {{-0.5f, -0.5f, 0.5f, 1},
                                 {1.5f, -0.5f, 0.5f, 1},
                                 {-0.5f, 1.5f, 0.5f, 1},
                                 {1.5f, 1.5f, 0.5f, 1}};
                Clear();
                // The stride of 16 is four floats: the position alone, with no separate room for
                // the coordinate that is read from the same bytes.
                ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, 16), Ok);
                EXPECT_EQ(Pixel(1, 1), 0xFF00FF00u);  // u = 1: the right texel
            }}});
}

TEST_F(CapsTest, PresentationAndCopyCaps) {
    // Copies the front buffer to a system-memory surface of the same size and reads one pixel.
    // Alpha is masked away, so callers compare 24-bit colours. What it sees is the presented
    // image, which makes it able to show effects the back buffer does not have, such as the gamma
    // ramp.
    auto front = [&](int x, int y) {
        Surface* s = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(64, 64, FmtA8R8G8B8, PoolSystemMem, &s, nullptr), Ok);
        EXPECT_EQ(device->GetFrontBufferData(0, s), Ok);
        LockedRect l{};
        s->LockRect(&l, nullptr, LockReadOnly);
        uint32_t v = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.bits) + y * l.pitch)[x];
        s->UnlockRect();
        s->Release();
        return v & 0xFFFFFFu;
    };
    // Used as the first step of a check, before any resources are made, because a reset fails
    // while default-pool objects are still held. The reset puts the render states back to their
    // defaults, lighting and depth test included, so Plain has to follow it.
    auto resetWith = [&](uint32_t interval, uint32_t swap) {
        PresentParameters pp{};
        pp.backBufferWidth = pp.backBufferHeight = 64;
        pp.backBufferFormat = FmtX8R8G8B8;
        pp.swapEffect = swap;
        pp.deviceWindow = window->get();
        pp.windowed = 1;
        pp.enableAutoDepthStencil = 1;
        pp.autoDepthStencilFormat = FmtD24S8;
        pp.flags = PresentFlagLockableBackBuffer;
        pp.presentationInterval = interval;
        ASSERT_EQ(device->Reset(&pp), Ok);
        Plain();
    };
    // The interval is accepted by the reset and a frame reaches the front buffer under it. The
    // check does not measure timing.
    auto presents = [&](uint32_t interval) {
        resetWith(interval, SwapCopy);
        Clear(0xFF00FF00);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), Ok);
        EXPECT_EQ(front(32, 32), 0x00FF00u);
    };
    Audit("presentationIntervals", caps.presentationIntervals,
          {{PresentIntervalOne, "ONE", [&] { presents(PresentIntervalOne); }},
           {PresentIntervalImmediate, "IMMEDIATE", [&] { presents(PresentIntervalImmediate); }}});
    Audit("caps2", caps.caps2,
          {{0x20000, "FULLSCREENGAMMA",
            [&] {
                // The factor 257 spreads 0 to 255 over the whole 16-bit range of a ramp entry, as
                // 255 * 257 = 65535. Entry 0 is thus the brightest and entry 255 is 0, so the
                // green frame 0x00FF00 is seen as its complement 0xFF00FF.
                GammaRamp inverted{};
                for (int i = 0; i < 256; ++i)
                    inverted.red[i] = inverted.green[i] = inverted.blue[i] = uint16_t((255 - i) * 257);
                device->SetGammaRamp(0, 0, &inverted);
                Clear(0xFF00FF00);
                ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), Ok);
                EXPECT_EQ(front(32, 32), 0xFF00FFu);
            }},
           {0x20000000, "DYNAMICTEXTURES",
            [&] {
                Texture* t = nullptr;
                ASSERT_EQ(device->CreateTexture(2, 2, 1, UsageDynamic, FmtA8R8G8B8, PoolDefault, &t, nullptr),
                          Ok);
                Own(t);
                // Two rounds with different colours: the second lock comes after the texture was
                // used in a draw, so a device that went on showing the old contents would fail on
                // blue.
                for (uint32_t color : {0xFFFF0000u, 0xFF0000FFu}) {
                    LockedRect l{};
                    ASSERT_EQ(t->LockRect(0, &l, nullptr, LockDiscard), Ok);
                    for (int i = 0; i < 2; ++i)
                        for (int j = 0; j < 2; ++j)
                            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(l.bits) + i * l.pitch)[j] =
                                color;
                    t->UnlockRect(0);
                    ShowTexture(t);
                    Clear();
                    TexQuad(0, 0, 64, 64, 0, 0, 1, 1);
                    EXPECT_EQ(Pixel(32, 32), color);
                }
            }},
           {0x40000000, "CANAUTOGENMIPMAP", [&] {
                // A level count of 0 asks for the full chain, 4 x 4, 2 x 2 and 1 x 1. Only the top
                // level is filled by the test, so the grey read below can come only from levels
                // the device made.
                Texture* t = nullptr;
                ASSERT_EQ(
                    device->CreateTexture(4, 4, 0, UsageAutoGenMipMap, FmtA8R8G8B8, PoolManaged, &t, nullptr),
                    Ok);
                Own(t);
                LockedRect l{};
                t->LockRect(0, &l, nullptr, 0);
                // A checkerboard with eight black and eight white texels, so the average is half
                // way, 127.5. The tolerance of 4 leaves room for rounding in each of the two
                // reductions.
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(l.bits) + i * l.pitch)[j] =
                            (i + j) % 2 ? 0xFFFFFFFF : 0xFF000000;
                t->UnlockRect(0);
                ShowTexture(t);
                device->SetSamplerState(0, SampMipFilter, TexfPoint);
                device->SetSamplerState(0, SampMinFilter, TexfPoint);
                Clear();
                TexQuad(0, 0, 1, 1, 0, 0, 1, 1);  // 4 x 4 texels on one pixel: the 1 x 1 level
                EXPECT_TRUE(Near(Pixel(0, 0), 0xFF808080, 4));
            }}});
    Audit("caps3", caps.caps3,
          {{0x20, "ALPHA_FULLSCREEN_FLIP_OR_DISCARD",
            [&] {
                // The blend is done on a chain with the discard swap effect. Source alpha 0x80 is
                // about 0.502, so red comes to 0x80 and what is left of the blue to 0x7F. The
                // alpha byte is expected as 0xFF because the back buffer stores no alpha.
                resetWith(PresentIntervalImmediate, SwapDiscard);
                Clear(0xFF0000FF);
                device->SetRenderState(RsAlphaBlendEnable, 1);
                device->SetRenderState(RsSrcBlend, BlendSrcAlpha);
                device->SetRenderState(RsDestBlend, BlendInvSrcAlpha);
                DrawQuad(0, 0, 64, 64, 0x80FF0000);
                EXPECT_TRUE(Near(Pixel(32, 32), 0xFF80007F));
            }},
           {0x100, "COPY_TO_VIDMEM",
            [&] {
                // The texture reaches the default pool by UpdateTexture from system memory, so the
                // drawn colour shows that the upload kept the texels.
                ShowTexture(CopiedTexture(0xFF123456, PoolDefault));
                Clear();
                TexQuad(0, 0, 64, 64, 0, 0, 1, 1);
                EXPECT_EQ(Pixel(32, 32), 0xFF123456u);
            }},
           {0x200, "COPY_TO_SYSTEMMEM", [&] {
                // Nothing is drawn: a colour that is put in the target by the clear has to come
                // back to system memory unchanged.
                Clear(0xFF654321);
                EXPECT_EQ(Pixel(3, 3), 0xFF654321u);  // read through GetRenderTargetData
            }}});
}

// ============================================================================================
// Primitive and raster caps
// ============================================================================================

TEST_F(CapsTest, PrimitiveMiscCaps) {
    // Draws one triangle of each winding and compares what is seen with two flags. The mode names
    // the winding that is removed, so CullCW is expected to leave only the counter-clockwise one.
    // Pixels (4, 4) and (36, 4) lie well inside the left and the right triangle.
    auto cull = [&](uint32_t mode, bool cwDrawn, bool ccwDrawn) {
        device->SetRenderState(RsCullMode, mode);
        Clear();
        // Clockwise on screen at the left, counter-clockwise at the right.
        CVertex cw[3] = {{-1, 1, 0.5f, 0xFFFFFFFF}, {0, 1, 0.5f, 0xFFFFFFFF}, {-1, -1, 0.5f, 0xFFFFFFFF}};
        CVertex ccw[3] = {{0, 1, 0.5f, 0xFFFFFFFF}, {0, -1, 0.5f, 0xFFFFFFFF}, {1, 1, 0.5f, 0xFFFFFFFF}};
        device->SetFVF(FvfXyz | FvfDiffuse);
        device->DrawPrimitiveUP(PtTriangleList, 1, cw, sizeof(CVertex));
        device->DrawPrimitiveUP(PtTriangleList, 1, ccw, sizeof(CVertex));
        EXPECT_EQ(Pixel(4, 4) == 0xFFFFFFFFu, cwDrawn) << "mode " << mode;
        EXPECT_EQ(Pixel(36, 4) == 0xFFFFFFFFu, ccwDrawn) << "mode " << mode;
    };
    Audit("primitiveMiscCaps", caps.primitiveMiscCaps,
          {{0x2, "MASKZ",
            [&] {
                // The order matters: the nearer quad at 0.2 is drawn first. Had it written its
                // depth, the second at 0.5 would fail CmpLess; since the buffer still holds 1, it
                // passes and covers the first.
                device->SetRenderState(RsZEnable, ZbTrue);
                device->SetRenderState(RsZFunc, CmpLess);
                device->SetRenderState(RsZWriteEnable, 0);
                Clear();
                ColorQuad(-1, -1, 1, 1, 0.2f, 0xFFFF0000);
                ColorQuad(-1, -1, 1, 1, 0.5f, 0xFF00FF00);  // the nearer quad wrote no depth
                EXPECT_EQ(Pixel(32, 32), 0xFF00FF00u);
            }},
           {0x10, "CULLNONE", [&] { cull(CullNone, true, true); }},
           {0x20, "CULLCW", [&] { cull(CullCW, false, true); }},
           {0x40, "CULLCCW", [&] { cull(CullCCW, true, false); }},
           {0x80, "COLORWRITEENABLE",
            [&] {
                Clear(0xFF102030);
                // The mask is set after the clear, so the background is written in full. White
                // then replaces red and blue, and green stays at the 0x20 of the clear.
                device->SetRenderState(RsColorWriteEnable, ColorWriteRed | ColorWriteBlue);
                DrawQuad(0, 0, 64, 64, 0xFFFFFFFF);
                EXPECT_EQ(Pixel(32, 32), 0xFFFF20FFu);
            }},
           {0x200, "CLIPTLVERTS",
            [&] {
                Clear();
                // The clear comes before the viewport is made smaller, because a clear is limited
                // to the viewport and would leave the outside pixels undefined. The viewport
                // covers 16 to 47 each way, between the two outer pixels that are tested.
                Viewport vp{16, 16, 32, 32, 0, 1};
                device->SetViewport(&vp);
                DrawQuad(0, 0, 64, 64, 0xFFFFFFFF);  // reaches past the viewport on every side
                EXPECT_EQ(Pixel(32, 32), 0xFFFFFFFFu);
                EXPECT_EQ(Pixel(8, 8), 0xFF000000u);
                EXPECT_EQ(Pixel(56, 56), 0xFF000000u);
            }},
           {0x400, "TSSARGTEMP",
            [&] {
                // Stage 0 writes the factor 0x204080 to the temporary register and leaves the
                // current value alone. Stage 1 then adds the two: 0x20 + 0x10, 0x40 + 0x10 and
                // 0x80 + 0x10 give 0x305090. If stage 0 had written to current, the diffuse part
                // would be lost.
                device->SetRenderState(RsTextureFactor, 0xFF204080);
                device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
                device->SetTextureStageState(0, TssColorArg1, TaTFactor);
                device->SetTextureStageState(0, TssResultArg, TaTemp);
                device->SetTextureStageState(1, TssColorOp, TopAdd);
                device->SetTextureStageState(1, TssColorArg1, TaTemp);
                device->SetTextureStageState(1, TssColorArg2, TaCurrent);  // still the diffuse
                device->SetTextureStageState(1, TssAlphaOp, TopSelectArg1);
                device->SetTextureStageState(1, TssAlphaArg1, TaDiffuse);
                Clear();
                DrawQuad(0, 0, 64, 64, 0xFF101010);
                EXPECT_TRUE(Near(Pixel(32, 32), 0xFF305090));
            }},
           {0x800, "BLENDOP",
            [&] {
                Clear(0xFF808080);
                device->SetRenderState(RsAlphaBlendEnable, 1);
                device->SetRenderState(RsSrcBlend, BlendOne);
                device->SetRenderState(RsDestBlend, BlendOne);
                // Reverse subtraction takes the source from the destination: 0x80 - 0x20, 0x80 -
                // 0x40 and 0x80 - 0x60 give 0x604020. The plain subtraction would go the other
                // way, and all channels would end at 0.
                device->SetRenderState(RsBlendOp, BlendOpRevSubtract);
                DrawQuad(0, 0, 64, 64, 0xFF204060);
                EXPECT_TRUE(Near(Pixel(32, 32), 0xFF604020));
            }},
           {0x8000, "PERSTAGECONSTANT",
            [&] {
                // The constant belongs to stage 0, unlike the texture factor, which the stages
                // share. The white vertex colour would show if the argument fell back to the
                // diffuse.
                device->SetTextureStageState(0, TssConstant, 0xFF336699);
                device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
                device->SetTextureStageState(0, TssColorArg1, TaConstant);
                Clear();
                DrawQuad(0, 0, 64, 64, 0xFFFFFFFF);
                EXPECT_EQ(Pixel(32, 32), 0xFF336699u);
            }},
           {0x10000, "FOGANDSPECULARALPHA",
            [&] {
                // Vertex fog from the distance, whatever the specular alpha (0: fully fogged if used).
                device->SetRenderState(RsFogEnable, 1);
                device->SetRenderState(RsFogColor, 0xFF0000FF);
                device->SetRenderState(RsFogVertexMode, FogLinear);
                device->SetRenderState(RsFogStart, FloatBits(0.0f));
                device->SetRenderState(RsFogEnd, FloatBits(1.0f));
                struct V {
                    float x, y, z;
                    uint32_t diffuse, specular;
                };
                V q[4] = {{-1, 1, 0.5f, 0xFFFF0000, 0},
                          {1, 1, 0.5f, 0xFFFF0000, 0},
                          {-1, -1, 0.5f, 0xFFFF0000, 0},
                          {1, -1, 0.5f, 0xFFFF0000, 0}};
                // The linear fog runs from 0 to 1 and the quad lies at depth 0.5, so (1 - 0.5) / 1
                // = 0.5 of the red is kept. The specular colour must be in the format for its
                // alpha of 0 to be present at all.
                device->SetFVF(FvfXyz | FvfDiffuse | FvfSpecular);
                Clear();
                ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(V)), Ok);
                EXPECT_NEAR(FogKeep(), 0.5f, 0.02f);
            }},
           {0x20000, "SEPARATEALPHABLEND", [&] {
                AlphaTarget();
                device->Clear(0, nullptr, ClearTarget, 0x40808080, 1.0f, 0);
                // Colour and alpha get opposite factors: colour keeps the destination, alpha takes
                // the source. So 0x808080 stays while alpha goes from 0x40 to 0xC0; with the
                // colour factors used for both, alpha would stay at 0x40.
                device->SetRenderState(RsAlphaBlendEnable, 1);
                device->SetRenderState(RsSrcBlend, BlendZero);
                device->SetRenderState(RsDestBlend, BlendOne);
                device->SetRenderState(RsSeparateAlphaBlendEnable, 1);
                device->SetRenderState(RsSrcBlendAlpha, BlendOne);
                device->SetRenderState(RsDestBlendAlpha, BlendZero);
                // No texture is bound, so the source alpha is taken from the vertex colour by name
                // instead of leaving the argument at its texture default.
                device->SetTextureStageState(0, TssAlphaArg1, TaDiffuse);
                DrawQuad(0, 0, 16, 16, 0xC0FFFFFF);
                EXPECT_EQ(Pixel(8, 8), 0xC0808080u);
            }}});
}

TEST_F(CapsTest, RasterCaps) {
    // Render states are 32-bit integers, so the two distances are passed as the bit patterns of
    // floats. Converting the value instead would turn 0.2 into 0. The fog colour is the pure blue
    // that FogKeep relies on.
    auto fogSetUp = [&](uint32_t vertexMode, uint32_t tableMode, float start, float end) {
        device->SetRenderState(RsFogEnable, 1);
        device->SetRenderState(RsFogColor, 0xFF0000FF);
        device->SetRenderState(RsFogVertexMode, vertexMode);
        device->SetRenderState(RsFogTableMode, tableMode);
        device->SetRenderState(RsFogStart, FloatBits(start));
        device->SetRenderState(RsFogEnd, FloatBits(end));
    };
    // The two levels have different colours, so the colour of a pixel tells which level was read.
    // Point filtering between levels keeps them from mixing. The 64 x 64 top level over 64 x 64
    // pixels gives level of detail 0.
    auto mips = [&]() {
        // Level 0 red, level 1 green, drawn one texel a pixel.
        Texture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(64, 64, 2, 0, FmtA8R8G8B8, PoolManaged, &t, nullptr), Ok);
        Own(t);
        for (uint32_t level = 0; level < 2; ++level) {
            LockedRect l{};
            t->LockRect(level, &l, nullptr, 0);
            for (uint32_t i = 0; i < (64u >> level); ++i)
                for (uint32_t j = 0; j < (64u >> level); ++j)
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(l.bits) + i * l.pitch)[j] =
                        level ? 0xFF00FF00 : 0xFFFF0000;
            t->UnlockRect(level);
        }
        ShowTexture(t);
        device->SetSamplerState(0, SampMipFilter, TexfPoint);
    };
    Audit("rasterCaps", caps.rasterCaps,
          {{0x10, "ZTEST",
            [&] {
                // The farther quad is drawn second, so it would cover the first if depth were
                // ignored.
                device->SetRenderState(RsZEnable, ZbTrue);
                device->SetRenderState(RsZFunc, CmpLess);
                Clear();
                ColorQuad(-1, -1, 1, 1, 0.3f, 0xFFFF0000);
                ColorQuad(-1, -1, 1, 1, 0.6f, 0xFF00FF00);
                EXPECT_EQ(Pixel(32, 32), 0xFFFF0000u);
            }},
           {0x80, "FOGVERTEX",
            [&] {
                // With identity transforms the z of 0.5 is also the distance from the eye, and
                // (0.8 - 0.5) / (0.8 - 0.2) = 0.5 of the colour is kept. The table mode is off, so
                // the fog can come only from the vertices.
                fogSetUp(FogLinear, FogNone, 0.2f, 0.8f);
                Clear();
                ColorQuad(-1, -1, 1, 1, 0.5f, 0xFFFF0000);
                EXPECT_NEAR(FogKeep(), 0.5f, 0.02f);
            }},
           {0x100, "FOGTABLE",
            [&] {
                // The vertex mode is off and the quad is pre-transformed, so the fog has to be
                // worked out from the depth of the pixel: (0.8 - 0.65) / 0.6 = 0.25.
                fogSetUp(FogNone, FogLinear, 0.2f, 0.8f);
                Clear();
                DrawQuad(0, 0, 64, 64, 0xFFFF0000, 0, 0, 1, 1, 0.65f);  // depth 0.65 of the pixel
                EXPECT_NEAR(FogKeep(), 0.25f, 0.02f);
            }},
           {0x2000, "MIPMAPLODBIAS",
            [&] {
                // The first draw settles that level 0 is read without a bias. The same draw with a
                // bias of 1 must then move exactly one level on, to green.
                mips();
                Clear();
                TexQuad(0, 0, 64, 64, 0, 0, 1, 1);
                EXPECT_EQ(Pixel(32, 32), 0xFFFF0000u);
                device->SetSamplerState(0, SampMipMapLodBias, FloatBits(1.0f));
                TexQuad(0, 0, 64, 64, 0, 0, 1, 1);
                EXPECT_EQ(Pixel(32, 32), 0xFF00FF00u);
            }},
           {0x10000, "FOGRANGE",
            [&] {
                // A small quad at (0.6, 0, 0.8), magnified: distance 1, depth 0.8.
                Matrix proj = Identity();
                proj.m[0][0] = proj.m[1][1] = 50;
                proj.m[3][0] = -30;
                device->SetTransform(TsProjection, &proj);
                fogSetUp(FogLinear, FogNone, 0, 2);
                device->SetRenderState(RsRangeFogEnable, 1);
                Clear();
                ColorQuad(0.59f, -0.01f, 0.61f, 0.01f, 0.8f, 0xFFFF0000);
                // By distance, (2 - 1) / 2 = 0.5 is kept. By depth it would be (2 - 0.8) / 2 =
                // 0.6, which is outside the tolerance, so ordinary fog cannot pass for range fog.
                EXPECT_NEAR(FogKeep(), 0.5f, 0.02f);
            }},
           {0x20000, "ANISOTROPY",
            [&] {
                // Magnified, an anisotropic filter samples as a linear one: the texel edge blends.
                ShowTexture(Tex(2, 1, {0xFF000000, 0xFFFFFFFF}));
                device->SetSamplerState(0, SampMagFilter, TexfAnisotropic);
                device->SetSamplerState(0, SampMinFilter, TexfAnisotropic);
                device->SetSamplerState(0, SampMaxAnisotropy, caps.maxAnisotropy);
                device->SetSamplerState(0, SampAddressU, AddrClamp);
                Clear();
                TexQuad(0, 0, 64, 64, 0, 0, 1, 1);
                EXPECT_TRUE(Near(Pixel(32, 32), 0xFF808080, 8));
            }},
           {0x100000, "WFOG",
            [&] {
                // With a field of view of 90 degrees, the quad from -3 to 3 at depth 3 fills the
                // view. Its depth-buffer value there is only about 0.74, before the fog start at
                // 2, so fog from that value would keep the whole colour.
                Matrix proj = Perspective(float(M_PI) / 2, 1, 1, 10);
                device->SetTransform(TsProjection, &proj);
                fogSetUp(FogNone, FogLinear, 2, 6);
                Clear();
                ColorQuad(-3, -3, 3, 3, 3, 0xFFFF0000);  // eye depth 3: (6 - 3) / 4 of its colour
                EXPECT_NEAR(FogKeep(), 0.75f, 0.02f);
            }},
           {0x200000, "ZFOG",
            [&] {
                // Exponential fog keeps exp(-density * depth), which is exp(-2 * 0.5) = exp(-1),
                // about 0.37. The start and end passed along have no part in that formula.
                fogSetUp(FogNone, FogExp, 0, 1);
                device->SetRenderState(RsFogDensity, FloatBits(2.0f));
                Clear();
                ColorQuad(-1, -1, 1, 1, 0.5f, 0xFFFF0000);  // depth 0.5 under the identity projection
                EXPECT_NEAR(FogKeep(), std::exp(-1.0f), 0.02f);
            }},
           {0x400000, "COLORPERSPECTIVE",
            [&] {
                // Left edge red at rhw 1, right edge blue at rhw 1/3: half way across the screen is a
                // quarter of the way in the vertices' own space.
                TlVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
                                 {63.5f, -0.5f, 0.5f, 1.0f / 3, 0xFF0000FF, 0, 0},
                                 {-0.5f, 63.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
                                 {63.5f, 63.5f, 0.5f, 1.0f / 3, 0xFF0000FF, 0, 0}};
                device->SetFVF(TlFvf);
                Clear();
                ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(TlVertex)), Ok);
                uint32_t c = Pixel(32, 32);  // pixel centre 32 is 32.5 / 64 across
                // At s = 0.508 across the screen, the weight of the right edge is t = (s / 3) /
                // ((1 - s) + s / 3), about 0.256. The expected pixel is thus about three quarters
                // red, where plain screen interpolation would give nearly equal red and blue.
                float s = 32.5f / 64, t = (s / 3) / ((1 - s) + s / 3);
                EXPECT_TRUE(Near(c, Argb(1, 1 - t, 0, t)));
            }},
           {0x1000000, "SCISSORTEST",
            [&] {
                // The rectangle is left, top, right, bottom, not a size: it keeps pixels 8 to 15
                // each way, so pixel 10 is inside and pixel 20 outside.
                Rect r{8, 8, 16, 16};
                device->SetScissorRect(&r);
                device->SetRenderState(RsScissorTestEnable, 1);
                Clear();
                DrawQuad(0, 0, 64, 64, 0xFFFFFFFF);
                EXPECT_EQ(Pixel(10, 10), 0xFFFFFFFFu);
                EXPECT_EQ(Pixel(20, 20), 0xFF000000u);
            }},
           {0x2000000, "SLOPESCALEDEPTHBIAS",
            [&] {
                device->SetRenderState(RsZEnable, ZbTrue);
                device->SetRenderState(RsZFunc, CmpLess);
                Clear();
                // The depth rises by 0.5 over 64 pixels, about 0.0078 a pixel. A slope factor of
                // -1 brings the second draw nearer by about that step; without it, the same
                // geometry would be tested against its own depth and fail CmpLess.
                CVertex slope[4] = {{-1, 1, 0.2f, 0xFFFF0000},
                                    {1, 1, 0.7f, 0xFFFF0000},
                                    {-1, -1, 0.2f, 0xFFFF0000},
                                    {1, -1, 0.7f, 0xFFFF0000}};
                device->SetFVF(FvfXyz | FvfDiffuse);
                device->DrawPrimitiveUP(PtTriangleStrip, 2, slope, sizeof(CVertex));
                device->SetRenderState(RsSlopeScaleDepthBias, FloatBits(-1.0f));
                for (CVertex& v : slope) v.color = 0xFF00FF00;
                device->DrawPrimitiveUP(PtTriangleStrip, 2, slope, sizeof(CVertex));
                EXPECT_EQ(Pixel(32, 32), 0xFF00FF00u);
            }},
           {0x4000000, "DEPTHBIAS", [&] {
                device->SetRenderState(RsZEnable, ZbTrue);
                device->SetRenderState(RsZFunc, CmpLess);
                Clear();
                ColorQuad(-1, -1, 1, 1, 0.5f, 0xFFFF0000);
                // The bias is passed as float bits and is added to the depth before the test. The
                // first quad is drawn without it and stores 0.5; the green one stores its biased
                // 0.495, which is what the blue one is compared with.
                device->SetRenderState(RsDepthBias, FloatBits(-0.01f));
                ColorQuad(-1, -1, 1, 1, 0.505f, 0xFF00FF00);  // 0.495 after the bias: nearer
                EXPECT_EQ(Pixel(32, 32), 0xFF00FF00u);
                ColorQuad(-1, -1, 1, 1, 0.515f, 0xFF0000FF);  // 0.505: farther
                EXPECT_EQ(Pixel(32, 32), 0xFF00FF00u);
            }}});
}

// ============================================================================================
// Comparisons, blending and shading
// ============================================================================================

bool Compares(uint32_t func, int a, int b) {
    switch (func) {
        case CmpNever:
            return false;
        case CmpLess:
            return a < b;
        case CmpEqual:
            return a == b;
        case CmpLessEqual:
            return a <= b;
        case CmpGreater:
            return a > b;
        case CmpNotEqual:
            return a != b;
        case CmpGreaterEqual:
            return a >= b;
        default:
            return true;
    }
}

// The functions are numbered from 1, so function f has bit 1 << (f - 1) and name f - 1; CmpNever
// is bit 1 and the first name. The depth and the alpha audits are built in the same loop and run
// after it.
TEST_F(CapsTest, CompareCaps) {
    const char* names[] = {"NEVER",   "LESS",     "EQUAL",        "LESSEQUAL",
                           "GREATER", "NOTEQUAL", "GREATEREQUAL", "ALWAYS"};
    std::vector<Claim> depth, alpha;
    for (uint32_t f = CmpNever; f <= CmpAlways; ++f) {
        // The function f is captured by value, since the check runs after the loop has moved on. A
        // reference would be dead by then.
        depth.push_back({1u << (f - 1), names[f - 1], [this, f] {
                             // Depth 0.5 stored; quads at 0.25, 0.5 and 0.75 (depth 64, 128, 192 of 256).
                             device->SetRenderState(RsZEnable, ZbTrue);
                             for (int z : {64, 128, 192}) {
                                 // For each depth the blue quad is laid down with CmpAlways, so
                                 // that 0.5 is stored whatever the function under test is. Setting
                                 // f before that draw would let the function decide on the
                                 // background too.
                                 device->SetRenderState(RsZFunc, CmpAlways);
                                 Clear();
                                 DrawQuad(0, 0, 64, 64, 0xFF0000FF, 0, 0, 1, 1, 0.5f);
                                 device->SetRenderState(RsZFunc, f);
                                 DrawQuad(0, 0, 64, 64, 0xFF00FF00, 0, 0, 1, 1, float(z) / 256);
                                 // The depths are exact fractions of 256, and the stored 0.5 is
                                 // 128 in the same scale, so the integers can be compared in place
                                 // of the depths and EQUAL is free of rounding. The pixel is green
                                 // exactly when the test passed.
                                 EXPECT_EQ(Pixel(32, 32) == 0xFF00FF00u, Compares(f, z, 128)) << "z " << z;
                             }
                         }});
        alpha.push_back({1u << (f - 1), names[f - 1], [this, f] {
                             device->SetRenderState(RsAlphaTestEnable, 1);
                             device->SetRenderState(RsAlphaFunc, f);
                             device->SetRenderState(RsAlphaRef, 0x80);
                             // One below, equal to and one above the reference, which is enough to
                             // tell the eight functions apart. A rejected quad leaves the black of
                             // the clear, an accepted one shows green.
                             for (int a : {0x7F, 0x80, 0x81}) {
                                 Clear();
                                 DrawQuad(0, 0, 64, 64, uint32_t(a) << 24 | 0x00FF00);
                                 EXPECT_EQ(Pixel(32, 32) == 0xFF00FF00u, Compares(f, a, 0x80))
                                     << "alpha " << a;
                             }
                         }});
    }
    Audit("zCmpCaps", caps.zCmpCaps, depth);
    Audit("alphaCmpCaps", caps.alphaCmpCaps, alpha);
}

// Each factor is checked by itself: the expected pixel is worked out from the formula source *
// factor + destination * factor and compared with a blend in a target that stores alpha. The other
// side of the blend is held at ONE, so a wrong pixel points to the factor under test.
TEST_F(CapsTest, BlendCaps) {
    const char* names[] = {"ZERO",        "ONE",          "SRCCOLOR",        "INVSRCCOLOR", "SRCALPHA",
                           "INVSRCALPHA", "DESTALPHA",    "INVDESTALPHA",    "DESTCOLOR",   "INVDESTCOLOR",
                           "SRCALPHASAT", "BOTHSRCALPHA", "BOTHINVSRCALPHA", "BLENDFACTOR", "INVBLENDFACTOR",
                           "SRCCOLOR2",   "INVSRCCOLOR2"};
    // Within the source and within the destination the four channels all differ, so a factor taken
    // from the wrong channel changes the result.
    const uint32_t src = 0x99C04010, dst = 0x6630A0F0, factor = 0x40808020;
    // The documented factor of each blend value, channel i (0-2 colour, 3 alpha).
    auto f = [&](uint32_t b, int i) -> float {
        float s[4] = {Unit(src, 16), Unit(src, 8), Unit(src, 0), Unit(src, 24)};
        float d[4] = {Unit(dst, 16), Unit(dst, 8), Unit(dst, 0), Unit(dst, 24)};
        float k[4] = {Unit(factor, 16), Unit(factor, 8), Unit(factor, 0), Unit(factor, 24)};
        switch (b) {
            case BlendZero:
                return 0;
            case BlendOne:
                return 1;
            case BlendSrcColor:
                return s[i];
            case BlendInvSrcColor:
                return 1 - s[i];
            case BlendSrcAlpha:
            case BlendBothSrcAlpha:
                return s[3];
            case BlendInvSrcAlpha:
            case BlendBothInvSrcAlpha:
                return 1 - s[3];
            case BlendDestAlpha:
                return d[3];
            case BlendInvDestAlpha:
                return 1 - d[3];
            case BlendDestColor:
                return d[i];
            case BlendInvDestColor:
                return 1 - d[i];
            case BlendSrcAlphaSat:
                // The saturating factor takes the smaller of the source alpha and the room left in
                // the destination alpha, and applies to colour only; alpha itself gets 1.
                return i == 3 ? 1 : std::min(s[3], 1 - d[3]);
            case BlendBlendFactor:
                return k[i];
            case BlendInvBlendFactor:
                return 1 - k[i];
            default:
                return -1;
        }
    };
    // Example with ONE on both sides: red 0xC0 + 0x30 = 0xF0, green 0x40 + 0xA0 = 0xE0, blue 0x10
    // + 0xF0 is past the top and clamps to 0xFF, alpha 0x99 + 0x66 = 0xFF.
    auto check = [&](uint32_t srcBlend, uint32_t destBlend) {
        AlphaTarget();
        device->SetTextureStageState(0, TssAlphaArg1, TaDiffuse);
        device->Clear(0, nullptr, ClearTarget, dst, 1.0f, 0);
        device->SetRenderState(RsAlphaBlendEnable, 1);
        device->SetRenderState(RsBlendFactor, factor);
        device->SetRenderState(RsSrcBlend, srcBlend);
        device->SetRenderState(RsDestBlend, destBlend);
        DrawQuad(0, 0, 16, 16, src);
        // The "both" factors set the destination factor too.
        uint32_t dest = srcBlend == BlendBothSrcAlpha      ? BlendInvSrcAlpha
                        : srcBlend == BlendBothInvSrcAlpha ? BlendSrcAlpha
                                                           : destBlend;
        float want[4];
        const int shifts[4] = {16, 8, 0, 24};
        // The values are gathered as red, green, blue, alpha and may exceed 1 here; Argb clamps
        // them when it packs them.
        for (int i = 0; i < 4; ++i)
            want[i] = Unit(src, shifts[i]) * f(srcBlend, i) + Unit(dst, shifts[i]) * f(dest, i);
        EXPECT_TRUE(Near(Pixel(8, 8), Argb(want[3], want[0], want[1], want[2])));
    };
    std::vector<Claim> srcClaims, destClaims;
    for (uint32_t b = BlendZero; b <= BlendInvSrcColor2; ++b) {
        // f gives -1 for values it has no formula for, which are the two second-colour factors at
        // the end of the range. Without a row, their bits remain unknown to Audit.
        if (f(b, 0) < 0) continue;  // no documented factor to check: a claim of it fails below
        srcClaims.push_back({1u << (b - 1), names[b - 1], [=] { check(b, BlendOne); }});
        // The two "both" values are meaningful as source factors only, so the destination table
        // leaves them out, and a device that claimed them for the destination would fail the
        // audit.
        if (b != BlendBothSrcAlpha && b != BlendBothInvSrcAlpha)
            destClaims.push_back({1u << (b - 1), names[b - 1], [=] { check(BlendOne, b); }});
    }
    Audit("srcBlendCaps", caps.srcBlendCaps, srcClaims);
    Audit("destBlendCaps", caps.destBlendCaps, destClaims);
}

TEST_F(CapsTest, ShadeCaps) {
    // Gouraud: the colour at a pixel between two vertices lies between theirs.
    auto gouraud = [&](uint32_t left, uint32_t right, uint32_t specLeft, uint32_t specRight) {
        CsVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, left, specLeft},
                         {63.5f, -0.5f, 0.5f, 1, right, specRight},
                         {-0.5f, 63.5f, 0.5f, 1, left, specLeft},
                         {63.5f, 63.5f, 0.5f, 1, right, specRight}};
        device->SetFVF(FvfXyzRhw | FvfDiffuse | FvfSpecular);
        EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(CsVertex)), Ok);
    };
    // The quad starts at -0.5 and is 64 wide, so pixel 32 is (32 + 0.5) / 64, about 0.508 of the
    // way.
    const float s = 32.5f / 64;  // pixel centre 32 across the quad
    Audit("shadeCaps", caps.shadeCaps,
          {{0x8, "COLORGOURAUDRGB",
            [&] {
                // Flat shading would give one of the two vertex colours; interpolation gives red 1
                // - s, about 126, and blue s, about 129.
                Clear();
                gouraud(0xFFFF0000, 0xFF0000FF, 0, 0);
                EXPECT_TRUE(Near(Pixel(32, 32), Argb(1, 1 - s, 0, s)));
            }},
           {0x200, "SPECULARGOURAUDRGB",
            [&] {
                // The diffuse colour is black at both edges, so what is seen is the added specular
                // colour only, red falling and green rising from left to right.
                device->SetRenderState(RsSpecularEnable, 1);
                Clear();
                gouraud(0xFF000000, 0xFF000000, 0xFFFF0000, 0xFF00FF00);
                EXPECT_TRUE(Near(Pixel(32, 32), Argb(1, 1 - s, s, 0)));
            }},
           {0x4000, "ALPHAGOURAUDBLEND",
            [&] {
                AlphaTarget();
                // The interpolated alpha is read from the target itself, so it must come from the
                // vertex colour: 0 at the left edge and 255 at the right. Pixel 8 of 16 is 8.5 /
                // 16 of the way, about 135.
                device->SetTextureStageState(0, TssAlphaArg1, TaDiffuse);
                device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
                TlVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0x00FFFFFF, 0, 0},
                                 {15.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                 {-0.5f, 15.5f, 0.5f, 1, 0x00FFFFFF, 0, 0},
                                 {15.5f, 15.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
                device->SetFVF(TlFvf);
                ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(TlVertex)), Ok);
                EXPECT_NEAR(Ch(Pixel(8, 8), 24), int(Lvl(8.5f / 16)), 3);
            }},
           {0x80000, "FOGGOURAUD", [&] {
                // Pre-transformed fog factors (specular alpha) 1 at the left, 0 at the right.
                device->SetRenderState(RsFogEnable, 1);
                device->SetRenderState(RsFogColor, 0xFF0000FF);
                Clear();
                gouraud(0xFFFF0000, 0xFFFF0000, 0xFF000000, 0x00000000);
                EXPECT_NEAR(FogKeep(), 1 - s, 0.02f);
            }}});
}

// ============================================================================================
// Textures
// ============================================================================================

TEST_F(CapsTest, TextureCaps) {
    Audit("textureCaps", caps.textureCaps,
          {{0x1, "PERSPECTIVE",
            [&] {
                // Worked through: pixel 40 is 0.633 across, where the division by rhw gives u of
                // about 0.365, still the red texel; pixel 52 is 0.820 across and gives about
                // 0.603, the blue one. Without the correction, pixel 40 would have u = 0.633 and
                // be blue.
                ShowTexture(Tex(2, 1, {0xFFFF0000, 0xFF0000FF}));
                device->SetSamplerState(0, SampAddressU, AddrClamp);
                // rhw 1 at the left, 1/3 at the right: u = 0.5 falls a little past three quarters
                // across the screen (0.75 with the half-pixel), so pixel 40 still reads the left texel.
                TlVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                 {63.5f, -0.5f, 0.5f, 1.0f / 3, 0xFFFFFFFF, 1, 0},
                                 {-0.5f, 63.5f, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                                 {63.5f, 63.5f, 0.5f, 1.0f / 3, 0xFFFFFFFF, 1, 1}};
                device->SetFVF(TlFvf);
                Clear();
                ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(TlVertex)), Ok);
                EXPECT_EQ(Pixel(40, 32), 0xFFFF0000u);
                EXPECT_EQ(Pixel(52, 32), 0xFF0000FFu);
            }},
           {0x4, "ALPHA",
            [&] {
                // The alpha 0x40 of the texel must arrive in the target unchanged. The quad's own
                // vertex colour is opaque, so an alpha of 0xFF would mean that the texture's was
                // ignored.
                AlphaTarget();
                ShowTexture(Tex(1, 1, {0x40FFFFFF}));
                device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
                TexQuad(0, 0, 16, 16, 0, 0, 1, 1);
                EXPECT_EQ(Ch(Pixel(8, 8), 24), 0x40);
            }},
           {0x400, "PROJECTED",
            [&] {
                ShowTexture(Tex(4, 1, {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF}));
                // Three coordinates are passed on and the last one divides the others. If the
                // division were left out, u = 1.25 would wrap to 0.25 and read the second texel,
                // red, in place of the third.
                device->SetTextureStageState(0, TssTextureTransformFlags, TtffCount3 | TtffProjected);
                struct V {
                    float x, y, z, u, v, w;
                };
                V q[4] = {{-1, 1, 0.5f, 1.25f, 0, 2},
                          {1, 1, 0.5f, 1.25f, 0, 2},
                          {-1, -1, 0.5f, 1.25f, 0, 2},
                          {1, -1, 0.5f, 1.25f, 0, 2}};
                device->SetFVF(FvfXyz | FvfTex1 | FvfTexCoordSize3(0));
                Clear();
                ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(V)), Ok);
                EXPECT_EQ(Pixel(32, 32), 0xFF00FF00u);  // u 1.25 / 2: the third texel
            }},
           {0x800, "CUBEMAP",
            [&] {
                CubeTexture* cube = Own(MakeFaceCube());
                ShowTexture(cube);
                struct V {
                    float x, y, z, t[3];
                };
                for (int face = 0; face < 6; ++face) {
                    float d[3] = {0, 0, 0};
                    // The faces come in pairs along x, y and z, the positive one first. Face 3,
                    // for example, gives d[1] = -1 and looks along negative y.
                    d[face / 2] = face % 2 ? -1.0f : 1.0f;
                    V q[4] = {{-1, 1, 0.5f, {d[0], d[1], d[2]}},
                              {1, 1, 0.5f, {d[0], d[1], d[2]}},
                              {-1, -1, 0.5f, {d[0], d[1], d[2]}},
                              {1, -1, 0.5f, {d[0], d[1], d[2]}}};
                    // The same direction sits at all four corners, so the whole quad reads the
                    // middle of one face. The format needs the size flag, since a coordinate set
                    // is taken as two floats by default and the stride would not match.
                    device->SetFVF(FvfXyz | FvfTex1 | FvfTexCoordSize3(0));
                    Clear();
                    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(V)), Ok);
                    EXPECT_EQ(Pixel(32, 32), FaceColours[face]) << "face " << face;
                }
            }},
           {0x4000, "MIPMAP",
            [&] {
                Texture* t = nullptr;
                ASSERT_EQ(device->CreateTexture(4, 4, 3, 0, FmtA8R8G8B8, PoolManaged, &t, nullptr), Ok);
                Own(t);
                const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
                // The levels are 4, 2 and 1 texels wide, each in its own colour, so a colour names
                // a level.
                for (uint32_t level = 0; level < 3; ++level) {
                    LockedRect l{};
                    t->LockRect(level, &l, nullptr, 0);
                    for (uint32_t i = 0; i < (4u >> level); ++i)
                        for (uint32_t j = 0; j < (4u >> level); ++j)
                            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(l.bits) + i * l.pitch)[j] =
                                colours[level];
                    t->UnlockRect(level);
                }
                ShowTexture(t);
                device->SetSamplerState(0, SampMipFilter, TexfPoint);
                Clear();
                // The same 4 x 4 texture goes on quads 4, 2 and 1 pixels wide, which is 1, 2 and 4
                // texels a pixel, so levels 0, 1 and 2 are read. The quads stand apart so that the
                // three can be read after a single clear.
                TexQuad(0, 0, 4, 4, 0, 0, 1, 1);
                TexQuad(8, 0, 10, 2, 0, 0, 1, 1);
                TexQuad(16, 0, 17, 1, 0, 0, 1, 1);
                EXPECT_EQ(Pixel(1, 1), colours[0]);
                EXPECT_EQ(Pixel(8, 0), colours[1]);
                EXPECT_EQ(Pixel(16, 0), colours[2]);
            }},
           {0x10000, "MIPCUBEMAP", [&] {
                CubeTexture* cube = nullptr;
                ASSERT_EQ(device->CreateCubeTexture(2, 2, 0, FmtA8R8G8B8, PoolManaged, &cube, nullptr), Ok);
                Own(cube);
                for (uint32_t level = 0; level < 2; ++level) {
                    LockedRect l{};
                    // Only the +z face is filled, because the direction (0, 0, 1) used below reads
                    // no other. Level 0 is red and level 1 green.
                    cube->LockRect(CubePositiveZ, level, &l, nullptr, 0);
                    for (uint32_t i = 0; i < (2u >> level); ++i)
                        for (uint32_t j = 0; j < (2u >> level); ++j)
                            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(l.bits) + i * l.pitch)[j] =
                                level ? 0xFF00FF00 : 0xFFFF0000;
                    cube->UnlockRect(CubePositiveZ, level);
                }
                ShowTexture(cube);
                // Constant coordinates have no level of detail to bias: the largest level allowed
                // is set to the last one instead.
                device->SetSamplerState(0, SampMipFilter, TexfPoint);
                device->SetSamplerState(0, SampMaxMipLevel, 1);
                struct V {
                    float x, y, z, t[3];
                };
                V q[4] = {{-1, 1, 0.5f, {0, 0, 1}},
                          {1, 1, 0.5f, {0, 0, 1}},
                          {-1, -1, 0.5f, {0, 0, 1}},
                          {1, -1, 0.5f, {0, 0, 1}}};
                device->SetFVF(FvfXyz | FvfTex1 | FvfTexCoordSize3(0));
                Clear();
                ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(V)), Ok);
                EXPECT_EQ(Pixel(32, 32), 0xFF00FF00u);  // level 1
            }}});
}

TEST_F(CapsTest, FilterCaps) {
    // Point and linear filters magnifying and minifying a black | white texture, and blending two
    // mip levels; the same on a cube face, and for vertex textures and StretchRect.
    auto texture2d = [&]() -> BaseTexture* {
        Texture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(2, 1, 2, 0, FmtA8R8G8B8, PoolManaged, &t, nullptr), Ok);
        Own(t);
        LockedRect l{};
        t->LockRect(0, &l, nullptr, 0);
        static_cast<uint32_t*>(l.bits)[0] = 0xFF000000;
        static_cast<uint32_t*>(l.bits)[1] = 0xFFFFFFFF;
        t->UnlockRect(0);
        t->LockRect(1, &l, nullptr, 0);
        static_cast<uint32_t*>(l.bits)[0] = 0xFF0000FF;
        t->UnlockRect(1);
        return t;
    };
    auto cube = [&]() -> BaseTexture* {
        CubeTexture* c = nullptr;
        EXPECT_EQ(device->CreateCubeTexture(2, 2, 0, FmtA8R8G8B8, PoolManaged, &c, nullptr), Ok);
        Own(c);
        // The six faces are filled alike, black in the left column and white in the right, with a
        // blue second level. Only the +z face is looked at.
        for (uint32_t f = 0; f < 6; ++f) {
            LockedRect l{};
            c->LockRect(CubeFace(f), 0, &l, nullptr, 0);
            for (int i = 0; i < 2; ++i) {
                uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(l.bits) + i * l.pitch);
                row[0] = 0xFF000000;
                row[1] = 0xFFFFFFFF;
            }
            c->UnlockRect(CubeFace(f), 0);
            c->LockRect(CubeFace(f), 1, &l, nullptr, 0);
            static_cast<uint32_t*>(l.bits)[0] = 0xFF0000FF;
            c->UnlockRect(CubeFace(f), 1);
        }
        return c;
    };
    // Draws `t` over pixels 0..w across with the lookup running over its two texels (u 0..1, or
    // over the +z face for a cube), and returns the pixel at x.
    auto draw = [&](BaseTexture* t, bool isCube, float w, int x) {
        ShowTexture(t);
        device->SetSamplerState(0, SampAddressU, AddrClamp);
        device->SetSamplerState(0, SampAddressV, AddrClamp);
        Clear();
        if (!isCube) {
            TexQuad(0, 0, w, 1, 0, 0.5f, 1, 0.5f);
        } else {
            struct V {
                float x, y, z, rhw, t[3];
            };
            // +z face: s runs with x; from x = -1 to 1 over the quad, at t = 0.
            V q[4] = {{-0.5f, -0.5f, 0.5f, 1, {-1, 0, 1}},
                      {w - 0.5f, -0.5f, 0.5f, 1, {1, 0, 1}},
                      {-0.5f, 0.5f, 0.5f, 1, {-1, 0, 1}},
                      {w - 0.5f, 0.5f, 0.5f, 1, {1, 0, 1}}};
            device->SetFVF(FvfXyzRhw | FvfTex1 | FvfTexCoordSize3(0));
            EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(V)), Ok);
        }
        return Pixel(x, 0);
    };
    // Builds the same table for the 2D and the cube case. The rows are run after this function has
    // returned, so they capture isCube and the helper lambdas by value.
    auto claims = [&](bool isCube) {
        // Makes the texture inside the check, not while the table is built: Audit replaces the
        // device before each row, and a texture of the earlier device would have been released by
        // then.
        auto make = [=]() { return isCube ? cube() : texture2d(); };
        return std::vector<Claim>{
            {0x1000000, "MAGFPOINT",
             [=, this] {
                 device->SetSamplerState(0, SampMagFilter, TexfPoint);
                 // Pixel 31 has u = 31.5 / 64, just left of the texel edge, and pixel 33 has 33.5
                 // / 64, just right of it. A linear filter would give two greys there, so exact
                 // black and white show a point filter.
                 EXPECT_EQ(draw(make(), isCube, 64, 31), 0xFF000000u);  // the texel edge at 32
                 EXPECT_EQ(draw(make(), isCube, 64, 33), 0xFFFFFFFFu);
             }},
            {0x2000000, "MAGFLINEAR",
             [=, this] {
                 device->SetSamplerState(0, SampMagFilter, TexfLinear);
                 // At pixel 32, u is 0.508 and the white texel has the weight 2 * 0.508 - 0.5,
                 // about 0.516, which is close to the expected 0x82.
                 EXPECT_TRUE(Near(draw(make(), isCube, 64, 32), 0xFF828282, 6));  // half way: grey
             }},
            {0x100, "MINFPOINT",
             [=, this] {
                 device->SetSamplerState(0, SampMinFilter, TexfPoint);
                 uint32_t c = draw(make(), isCube, 1, 0);  // two texels on one pixel: one of them
                 EXPECT_TRUE(c == 0xFF000000u || c == 0xFFFFFFFFu) << std::hex << c;
             }},
            {0x200, "MINFLINEAR",
             [=, this] {
                 device->SetSamplerState(0, SampMinFilter, TexfLinear);
                 // The pixel centre falls on the edge between the two texels, so each has half the
                 // weight. No mip filter is set in this row, so the blue level stays out of it.
                 EXPECT_TRUE(Near(draw(make(), isCube, 1, 0), 0xFF808080, 6));
             }},
            {0x10000, "MIPFPOINT",
             [=, this] {
                 device->SetSamplerState(0, SampMipFilter, TexfPoint);
                 device->SetSamplerState(0, SampMinFilter, TexfPoint);
                 EXPECT_EQ(draw(make(), isCube, 1, 0), 0xFF0000FFu);  // the 1 x 1 level
             }},
            {0x20000, "MIPFLINEAR",
             [=, this] {
                 // Two texels on one pixel is level of detail 1; biased back by a half, halfway
                 // between level 0's grey (linear) and level 1's blue.
                 device->SetSamplerState(0, SampMipFilter, TexfLinear);
                 device->SetSamplerState(0, SampMinFilter, TexfLinear);
                 device->SetSamplerState(0, SampMipMapLodBias, FloatBits(-0.5f));
                 // With the bias the level of detail is 0.5. Grey 0x80 and blue 0xFF mixed in
                 // halves give about 0xC0 in blue and 0x40 in red. The bounds are loose, but level
                 // 0 alone has equal channels and level 1 alone has no red, so both extremes fail.
                 uint32_t c = draw(make(), isCube, 1, 0);
                 EXPECT_GT(Ch(c, 0), Ch(c, 16) + 40)
                     << std::hex << c;                         // more blue than red: level 1 mixed in
                 EXPECT_GT(Ch(c, 16), 0x10) << std::hex << c;  // and level 0 too
             }},
            {0x400, "MINFANISOTROPIC",
             [=, this] {
                 device->SetSamplerState(0, SampMinFilter, TexfAnisotropic);
                 device->SetSamplerState(0, SampMaxAnisotropy, caps.maxAnisotropy);
                 // With two texels on one pixel across and a constant v, the averaged result is
                 // the same middle grey as for the linear filter, with a wider tolerance for how
                 // the samples are placed.
                 EXPECT_TRUE(Near(draw(make(), isCube, 1, 0), 0xFF808080, 12));
             }},
            {0x4000000, "MAGFANISOTROPIC",
             [=, this] {
                 device->SetSamplerState(0, SampMagFilter, TexfAnisotropic);
                 device->SetSamplerState(0, SampMaxAnisotropy, caps.maxAnisotropy);
                 EXPECT_TRUE(Near(draw(make(), isCube, 64, 32), 0xFF828282, 8));
             }},
        };
    };
    Audit("textureFilterCaps", caps.textureFilterCaps, claims(false));
    Audit("cubeTextureFilterCaps", caps.cubeTextureFilterCaps, claims(true));
    // Vertex textures: a vs_3_0 reads texel colours into the vertex colour with texldl at a level of
    // detail it gives, from a black | white texture over a blue 1 x 1 level.
    struct VertexLookup {
        uint32_t minFilter, magFilter, mipFilter;
        float u, lod;
    };
    // The shader ignores the vertex colour and writes the texel it read. The four vertices read
    // the same point, so the interpolated colour is that texel at any pixel, and the centre pixel
    // tells the result of the vertex lookup.
    auto vertexTexture = [&](const VertexLookup& l, uint32_t want, int tolerance) {
        Texture* t = nullptr;
        ASSERT_EQ(device->CreateTexture(2, 1, 2, 0, FmtA8R8G8B8, PoolManaged, &t, nullptr), Ok);
        Own(t);
        LockedRect r{};
        t->LockRect(0, &r, nullptr, 0);
        static_cast<uint32_t*>(r.bits)[0] = 0xFF000000;
        static_cast<uint32_t*>(r.bits)[1] = 0xFFFFFFFF;
        t->UnlockRect(0);
        t->LockRect(1, &r, nullptr, 0);
        static_cast<uint32_t*>(r.bits)[0] = 0xFF0000FF;
        t->UnlockRect(1);
        // Vertex samplers have their own numbers, starting at VertexTextureSampler0; sampler 0
        // would be the pixel stage's and the shader would read nothing from it.
        device->SetTexture(VertexTextureSampler0, t);
        device->SetSamplerState(VertexTextureSampler0, SampMinFilter, l.minFilter);
        device->SetSamplerState(VertexTextureSampler0, SampMagFilter, l.magFilter);
        device->SetSamplerState(VertexTextureSampler0, SampMipFilter, l.mipFilter);
        device->SetSamplerState(VertexTextureSampler0, SampAddressU, AddrClamp);
        device->SetVertexShader(
            Vs("vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_color o1\ndcl_2d s0\nmov o0, v0\n"
               "texldl o1, c0, s0\n"));
        device->SetPixelShader(Ps("ps_3_0\ndcl_color v0\nmov oC0, v0\n"));
        // The constant holds the coordinate in x and y and the level of detail in w, where texldl
        // looks for it.
        SetVsConst(0, {l.u, 0.5f, 0, l.lod});
        Clear();
        ColorQuad(-1, -1, 1, 1, 0.5f, 0);
        EXPECT_TRUE(Near(Pixel(32, 32), want, tolerance));
        // Both shaders are taken off so that the fixed-function stages are in force again after
        // the draw.
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    };
    // At level of detail 0 the magnifying filter applies, above it the minifying one: each check
    // sets the other filter the opposite way.
    Audit("vertexTextureFilterCaps", caps.vertexTextureFilterCaps,
          {{0x1000000, "MAGFPOINT",
            [&] {
                // At u = 0.6 the point filter gives the white texel exactly. A linear one would
                // weight white with 2 * 0.6 - 0.5 = 0.7, and with a tolerance of 0 that fails.
                vertexTexture({TexfLinear, TexfPoint, TexfNone, 0.6f, 0}, 0xFFFFFFFF, 0);
            }},
           {0x2000000, "MAGFLINEAR",
            [&] {
                vertexTexture({TexfPoint, TexfLinear, TexfNone, 0.5f, 0}, 0xFF808080, 6);
            }},
           {0x100, "MINFPOINT",
            [&] {
                // The level of detail 0.5 selects the minifying filter, with no mip filter to
                // leave level 0. At u = 0.4 the point filter reads pure black; a linear one would
                // mix in 0.3 of the white.
                vertexTexture({TexfPoint, TexfLinear, TexfNone, 0.4f, 0.5f}, 0xFF000000, 0);
            }},
           {0x200, "MINFLINEAR",
            [&] {
                vertexTexture({TexfLinear, TexfPoint, TexfNone, 0.5f, 0.5f}, 0xFF808080, 6);
            }},
           {0x10000, "MIPFPOINT",
            [&] {
                // With point filtering between levels, 0.8 is rounded to the nearer level, 1,
                // which is blue.
                vertexTexture({TexfPoint, TexfPoint, TexfPoint, 0.4f, 0.8f}, 0xFF0000FF, 0);
            }},
           {0x20000, "MIPFLINEAR", [&] {
                // At 0.5 the two levels count equally: black from level 0 and blue from level 1
                // give a blue of 0x80.
                vertexTexture({TexfPoint, TexfPoint, TexfLinear, 0.4f, 0.5f}, 0xFF000080, 6);
            }}});
    // The 2 x 1 source is a render target painted one texel at a time by ColorFill, black on the
    // left and white on the right. Stretched over 64 columns, its edge falls at column 32, so the
    // caller's choice of x decides what the filter shows.
    auto stretch = [&](TextureFilter filter, int x, uint32_t want, int tolerance) {
        Surface* src = nullptr;
        ASSERT_EQ(device->CreateRenderTarget(2, 1, FmtX8R8G8B8, 0, 0, 0, &src, nullptr), Ok);
        Own(src);
        Rect l{0, 0, 1, 1}, r{1, 0, 2, 1};
        device->ColorFill(src, &l, 0xFF000000);
        device->ColorFill(src, &r, 0xFFFFFFFF);
        Surface* back = nullptr;
        device->GetBackBuffer(0, 0, BackBufferMono, &back);
        EXPECT_EQ(device->StretchRect(src, nullptr, back, nullptr, filter), Ok);
        back->Release();
        EXPECT_TRUE(Near(Pixel(x, 10), want, tolerance));
    };
    Audit("stretchRectFilterCaps", caps.stretchRectFilterCaps,
          {{0x1000000, "MAGFPOINT", [&] { stretch(TexfPoint, 33, 0xFFFFFFFF, 0); }},
           {0x2000000, "MAGFLINEAR", [&] { stretch(TexfLinear, 32, 0xFF808080, 8); }},
           {0x100, "MINFPOINT",
            [&] {
                Surface* big = nullptr;
                ASSERT_EQ(device->CreateRenderTarget(128, 128, FmtX8R8G8B8, 0, 0, 0, &big, nullptr), Ok);
                Own(big);
                // The source is one colour and twice the size of the back buffer each way. The
                // check shows that a reducing copy with the point filter is accepted and delivers
                // the source's colour, not which texels it picks.
                device->ColorFill(big, nullptr, 0xFF00FF00);
                Surface* back = nullptr;
                device->GetBackBuffer(0, 0, BackBufferMono, &back);
                EXPECT_EQ(device->StretchRect(big, nullptr, back, nullptr, TexfPoint), Ok);
                back->Release();
                EXPECT_EQ(Pixel(40, 40), 0xFF00FF00u);
            }},
           {0x200, "MINFLINEAR", [&] {
                Surface* big = nullptr;
                ASSERT_EQ(device->CreateRenderTarget(128, 1, FmtX8R8G8B8, 0, 0, 0, &big, nullptr), Ok);
                Own(big);
                // Columns alternate black and white, and two of them fall on each destination
                // pixel. A linear filter averages the pair to 0x80, where a point filter would
                // show a single column.
                for (int x = 0; x < 128; ++x) {
                    Rect px{x, 0, x + 1, 1};
                    device->ColorFill(big, &px, x % 2 ? 0xFFFFFFFF : 0xFF000000);
                }
                Surface* back = nullptr;
                device->GetBackBuffer(0, 0, BackBufferMono, &back);
                EXPECT_EQ(device->StretchRect(big, nullptr, back, nullptr, TexfLinear), Ok);
                back->Release();
                EXPECT_TRUE(Near(Pixel(40, 40), 0xFF808080, 8));
            }}});
}

TEST_F(CapsTest, AddressAndLineCaps) {
    // A 2 x 1 texture red | green looked up at u (pixel 32 of a quad over u0..u0 + 0 texels).
    auto lookup = [&](uint32_t modeU, uint32_t modeV, float u, float v) {
        ShowTexture(Tex(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
        device->SetSamplerState(0, SampAddressU, modeU);
        device->SetSamplerState(0, SampAddressV, modeV);
        device->SetSamplerState(0, SampBorderColor, 0xFF808080);
        Clear();
        TexQuad(0, 0, 64, 64, u, v, u, v);
        return Pixel(32, 32);
    };
    // Texel (column, row) of the 2 x 2 texture.
    const uint32_t texel[2][2] = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0xFFFFFFFF}};
    // In the one-line rows, CLAMP holds (3, -2) at the right end and the top, which is the top
    // right texel. INDEPENDENTUV clamps u = 3 to the right column and wraps v = 1.75 to 0.75, the
    // lower row, so each axis has to follow its own mode.
    Audit("textureAddressCaps", caps.textureAddressCaps,
          {{0x1, "WRAP",
            [&] {
                // Wrapping keeps the fraction: 1.75 becomes 0.75, and -0.25 becomes 0.75 too, both
                // in the right column. A fraction taken towards zero would go wrong on the
                // negative one.
                EXPECT_EQ(lookup(AddrWrap, AddrWrap, 1.75f, 0.25f), texel[0][1]);
                EXPECT_EQ(lookup(AddrWrap, AddrWrap, -0.25f, 0.25f), texel[0][1]);
            }},
           {0x2, "MIRROR",
            [&] {
                // Every second repeat runs backwards: 1.25 is reflected to 0.75, the right column,
                // and 2.25 is in a forward repeat again, at 0.25, the left one.
                EXPECT_EQ(lookup(AddrMirror, AddrWrap, 1.25f, 0.25f), texel[0][1]);
                EXPECT_EQ(lookup(AddrMirror, AddrWrap, 2.25f, 0.25f), texel[0][0]);
            }},
           {0x4, "CLAMP", [&] { EXPECT_EQ(lookup(AddrClamp, AddrClamp, 3.0f, -2.0f), texel[0][1]); }},
           {0x8, "BORDER", [&] { EXPECT_EQ(lookup(AddrBorder, AddrWrap, 1.5f, 0.25f), 0xFF808080u); }},
           {0x10, "INDEPENDENTUV", [&] { EXPECT_EQ(lookup(AddrClamp, AddrWrap, 3.0f, 1.75f), texel[1][1]); }},
           {0x20, "MIRRORONCE", [&] {
                // The image is mirrored once about 0, so -0.25 reads as 0.25, the left column.
                EXPECT_EQ(lookup(AddrMirrorOnce, AddrWrap, -0.25f, 0.25f), texel[0][0]);
                EXPECT_EQ(lookup(AddrMirrorOnce, AddrWrap, -3.0f, 0.25f), texel[0][1]);  // clamped past -1
            }}});
    // Has the same layout as TlFvf describes, position in pixels with rhw, colour, then one
    // coordinate set, so it can be drawn under that format.
    struct LVertex {
        float x, y, z, rhw;
        uint32_t color;
        float u, v;
    };
    // A horizontal line through row 32.
    auto line = [&](uint32_t color, float z = 0.5f) {
        // The line runs from x = 0 to 64 with u from 0 to 1, so pixel 10 reads the left half of a
        // texture and pixel 50 the right half. Depth and colour are open to the caller for the
        // depth, fog and alpha checks.
        LVertex l[2] = {{0, 32, z, 1, color, 0, 0.5f}, {64, 32, z, 1, color, 1, 0.5f}};
        device->SetFVF(TlFvf);
        EXPECT_EQ(device->DrawPrimitiveUP(PtLineList, 1, l, sizeof(LVertex)), Ok);
    };
    Audit("lineCaps", caps.lineCaps,
          {{0x1, "TEXTURE",
            [&] {
                ShowTexture(Tex(2, 1, {0xFFFF0000, 0xFF00FF00}));
                Clear();
                line(0xFFFFFFFF);
                EXPECT_EQ(Pixel(10, 32), 0xFFFF0000u);
                EXPECT_EQ(Pixel(50, 32), 0xFF00FF00u);
            }},
           {0x2, "ZTEST",
            [&] {
                device->SetRenderState(RsZEnable, ZbTrue);
                device->SetRenderState(RsZFunc, CmpLess);
                Clear();
                // The quad hides only the left half, at depth 0.25. The line at 0.5 must vanish
                // behind it and show on the right, so one draw gives both outcomes of the test.
                DrawQuad(0, 0, 32, 64, 0xFF0000FF, 0, 0, 1, 1, 0.25f);
                line(0xFFFFFFFF, 0.5f);
                EXPECT_EQ(Pixel(10, 32), 0xFF0000FFu);
                EXPECT_EQ(Pixel(50, 32), 0xFFFFFFFFu);
            }},
           {0x4, "BLEND",
            [&] {
                Clear(0xFF0000FF);
                device->SetRenderState(RsAlphaBlendEnable, 1);
                device->SetRenderState(RsSrcBlend, BlendSrcAlpha);
                device->SetRenderState(RsDestBlend, BlendInvSrcAlpha);
                // The alpha 0x80 mixes red and the blue background in nearly equal parts, 0x80 and
                // 0x7F, as it does for a quad.
                line(0x80FF0000);
                EXPECT_TRUE(Near(Pixel(32, 32), 0xFF80007F));
            }},
           {0x8, "ALPHACMP",
            [&] {
                device->SetRenderState(RsAlphaTestEnable, 1);
                device->SetRenderState(RsAlphaFunc, CmpGreater);
                device->SetRenderState(RsAlphaRef, 0x80);
                Clear();
                // The alpha 0x40 is not greater than the reference 0x80, so the first line leaves
                // the black. The second, at 0xC0, passes on the same pixels, which rules out that
                // lines are simply not drawn.
                line(0x40FFFFFF);
                EXPECT_EQ(Pixel(32, 32), 0xFF000000u);
                line(0xC0FFFFFF);
                EXPECT_EQ(Pixel(32, 32), 0xFFFFFFFFu);
            }},
           {0x10, "FOG", [&] {
                device->SetRenderState(RsFogEnable, 1);
                device->SetRenderState(RsFogColor, 0xFF0000FF);
                // Table fog takes the depth of each pixel, 0.5, and a range from 0 to 1 keeps half
                // of the line's red.
                device->SetRenderState(RsFogTableMode, FogLinear);
                device->SetRenderState(RsFogStart, FloatBits(0.0f));
                device->SetRenderState(RsFogEnd, FloatBits(1.0f));
                Clear();
                line(0xFFFF0000, 0.5f);
                EXPECT_NEAR(FogKeep(), 0.5f, 0.02f);
            }}});
}

// The stencil buffer cannot be read directly, so each result is made visible as colour: a white
// quad is drawn only where the stored value equals the expected one.
TEST_F(CapsTest, StencilCaps) {
    // Stencil 5 stored, an operation applied by a draw, then read by drawing EQUAL to the expected.
    auto op = [&](uint32_t operation, uint32_t want) {
        device->SetRenderState(RsStencilEnable, 1);
        // Starts from 5, a value with neighbours on both sides, so adding, subtracting, zeroing
        // and replacing with 9 all lead to different numbers.
        device->Clear(0, nullptr, ClearTarget | ClearStencil, 0xFF000000, 1.0f, 5);
        device->SetRenderState(RsStencilFunc, CmpAlways);
        device->SetRenderState(RsStencilRef, 9);
        device->SetRenderState(RsStencilPass, operation);
        DrawQuad(0, 0, 64, 64, 0xFF000000);
        // The operation goes back to KEEP before the reading draw, so that this draw tests the
        // stored value without changing it. The reference is moved from 9 to the expected value
        // for the same reason: EQUAL compares against it.
        device->SetRenderState(RsStencilPass, StencilOpKeep);
        device->SetRenderState(RsStencilFunc, CmpEqual);
        device->SetRenderState(RsStencilRef, want);
        DrawQuad(0, 0, 64, 64, 0xFFFFFFFF);
        EXPECT_EQ(Pixel(32, 32), 0xFFFFFFFFu) << "operation " << operation;
    };
    // The expected values follow from the start value 5: kept 5, zero 0, replaced 9, up 6, down 4.
    // Inverting the 8 bits of 0x05 gives 0xFA. The saturating and the wrapping steps agree here,
    // as 5 is far from both ends.
    Audit("stencilCaps", caps.stencilCaps,
          {{0x1, "KEEP", [&] { op(StencilOpKeep, 5); }},
           {0x2, "ZERO", [&] { op(StencilOpZero, 0); }},
           {0x4, "REPLACE", [&] { op(StencilOpReplace, 9); }},
           {0x8, "INCRSAT", [&] { op(StencilOpIncrSat, 6); }},
           {0x10, "DECRSAT", [&] { op(StencilOpDecrSat, 4); }},
           {0x20, "INVERT", [&] { op(StencilOpInvert, 0xFA); }},
           {0x40, "INCR", [&] { op(StencilOpIncr, 6); }},
           {0x80, "DECR", [&] { op(StencilOpDecr, 4); }},
           {0x100, "TWOSIDED", [&] {
                device->SetRenderState(RsStencilEnable, 1);
                device->SetRenderState(RsTwoSidedStencilMode, 1);
                device->Clear(0, nullptr, ClearTarget | ClearStencil, 0xFF000000, 1.0f, 5);
                // The usual pass operation applies to clockwise triangles and the Ccw one to
                // counter-clockwise ones. The left half therefore goes from 5 to 6 and the right
                // from 5 to 4. Culling has to be off, as Plain leaves it, or one half would not be
                // drawn.
                device->SetRenderState(RsStencilPass, StencilOpIncr);
                device->SetRenderState(RsCcwStencilPass, StencilOpDecr);
                // Clockwise on the left half, counter-clockwise on the right.
                CVertex cw[6] = {{-1, 1, 0.5f, 0},  {0, 1, 0.5f, 0}, {-1, -1, 0.5f, 0},
                                 {-1, -1, 0.5f, 0}, {0, 1, 0.5f, 0}, {0, -1, 0.5f, 0}};
                CVertex ccw[6] = {{0, 1, 0.5f, 0}, {0, -1, 0.5f, 0}, {1, 1, 0.5f, 0},
                                  {1, 1, 0.5f, 0}, {0, -1, 0.5f, 0}, {1, -1, 0.5f, 0}};
                device->SetFVF(FvfXyz | FvfDiffuse);
                device->DrawPrimitiveUP(PtTriangleList, 2, cw, sizeof(CVertex));
                device->DrawPrimitiveUP(PtTriangleList, 2, ccw, sizeof(CVertex));
                // Two-sided mode ends before the reading quads are drawn, so the KEEP and EQUAL
                // set next hold for them whatever their winding is.
                device->SetRenderState(RsTwoSidedStencilMode, 0);
                device->SetRenderState(RsStencilPass, StencilOpKeep);
                device->SetRenderState(RsStencilFunc, CmpEqual);
                // The red quad shows where 6 is stored and the green one where 4 is. Neither
                // changes the stencil, so the two tests do not disturb each other.
                device->SetRenderState(RsStencilRef, 6);
                DrawQuad(0, 0, 64, 64, 0xFFFF0000);
                device->SetRenderState(RsStencilRef, 4);
                DrawQuad(0, 0, 64, 64, 0xFF00FF00);
                EXPECT_EQ(Pixel(16, 32), 0xFFFF0000u);
                EXPECT_EQ(Pixel(48, 32), 0xFF00FF00u);
            }}});
}

// ============================================================================================
// Vertex formats and processing
// ============================================================================================

TEST_F(CapsTest, VertexFormatAndProcessingCaps) {
    // FVF caps: the number of texture-coordinate sets (low word), point sizes in the vertex.
    EXPECT_EQ(caps.fvfCaps & 0xFFFF, 8u);
    {
        SCOPED_TRACE("fvfCaps: 8 coordinate sets, the eighth read by stage 7");
        struct V {
            float x, y, z, t[8][2];
        };
        V q[4] = {};
        const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (int i = 0; i < 4; ++i) {
            q[i].x = corners[i][0], q[i].y = corners[i][1], q[i].z = 0.5f;
            // Only the eighth set points at the right texel; the others stay at 0, over the red
            // one. If stage 7 read any other set, the pixel would be red.
            q[i].t[7][0] = 0.75f;
        }
        Texture* t = Tex(2, 1, {0xFFFF0000, 0xFF00FF00});
        // Stages 0 to 6 only hand on the current value, but they have to be enabled: the chain of
        // stages ends at the first one that is disabled, and stage 7 would never be reached.
        for (uint32_t s = 0; s < 8; ++s) {
            device->SetTextureStageState(s, TssColorOp, s == 7 ? TopSelectArg1 : TopSelectArg2);
            device->SetTextureStageState(s, TssColorArg1, TaTexture);
            device->SetTextureStageState(s, TssColorArg2, TaCurrent);
            device->SetTextureStageState(s, TssAlphaOp, TopSelectArg2);
            device->SetTextureStageState(s, TssAlphaArg2, TaCurrent);
        }
        device->SetTexture(7, t);
        device->SetFVF(FvfXyz | FvfTex8);
        Clear();
        ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(V)), Ok);
        EXPECT_EQ(Pixel(32, 32), 0xFF00FF00u);
    }
    FreshDevice();
    Audit("fvfCaps", caps.fvfCaps & ~0xFFFFu,
          {{0x100000, "PSIZE", [&] {
                struct P {
                    float x, y, z, rhw, size;
                    uint32_t color;
                };
                // A point of size 9 centred on 32 reaches from 27.5 to 36.5, so pixel 36 is the
                // last one covered and 38 is clear of it. The size comes from the vertex, not from
                // the render state.
                P p{32, 32, 0.5f, 1, 9, 0xFFFFFFFF};
                device->SetFVF(FvfXyzRhw | FvfPSize | FvfDiffuse);
                Clear();
                ASSERT_EQ(device->DrawPrimitiveUP(PtPointList, 1, &p, sizeof(P)), Ok);
                EXPECT_EQ(Pixel(36, 32), 0xFFFFFFFFu);  // 4.5 pixels each way
                EXPECT_EQ(Pixel(38, 32), 0xFF000000u);
            }}});
    // Declaration types, each read by a vertex shader into a colour (unclamped in a float target).
    struct Type {
        uint32_t bit;
        const char* name;
        uint8_t type;
        std::vector<uint8_t> bytes;
        Float4 want;
    };
    auto half = [](float f) -> std::vector<uint8_t> {
        // 1.5 and -2 and 0.25 and 1 as halves: sign, 5-bit exponent (bias 15), 10-bit mantissa.
        uint16_t h = f == 1.5f ? 0x3E00 : f == -2 ? 0xC000 : f == 0.25f ? 0x3400 : 0x3C00;
        return {uint8_t(h & 255), uint8_t(h >> 8)};
    };
    auto concat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The normalized types divide by their largest value: 51 / 255 = 0.2, and the bytes 0x01, 0x80
    // are -32767, which over 32767 is -1. UBYTE4 is not divided, so its 255 stays 255. Types with
    // two components are filled up with 0 and 1 for z and w.
    const Type types[] = {
        {0x1, "UBYTE4", DeclUByte4, {1, 2, 3, 255}, {1, 2, 3, 255}},
        {0x2, "UBYTE4N", DeclUByte4N, {0, 51, 102, 255}, {0, 0.2f, 0.4f, 1}},
        {0x4, "SHORT2N", DeclShort2N, {0xFF, 0x7F, 0x01, 0x80}, {1, -1, 0, 1}},
        {0x8,
         "SHORT4N",
         DeclShort4N,
         {0xFF, 0x7F, 0x01, 0x80, 0, 0, 0xFF, 0x3F},
         {1, -1, 0, 16383 / 32767.0f}},
        {0x10, "USHORT2N", DeclUShort2N, {0xFF, 0xFF, 0, 0x80}, {1, 32768 / 65535.0f, 0, 1}},
        {0x20,
         "USHORT4N",
         DeclUShort4N,
         {0xFF, 0xFF, 0, 0x80, 0, 0, 0xFF, 0xFF},
         {1, 32768 / 65535.0f, 0, 1}},
        {0x100, "FLOAT16_2", DeclFloat16x2, concat({half(1.5f), half(-2)}), {1.5f, -2, 0, 1}},
        {0x200,
         "FLOAT16_4",
         DeclFloat16x4,
         concat({half(1.5f), half(-2), half(0.25f), half(1)}),
         {1.5f, -2, 0.25f, 1}},
    };
    std::vector<Claim> declClaims;
    // The loop variable refers to an element of the types array, which outlives the audit below,
    // so the check may hold a reference to it.
    for (const Type& t : types)
        declClaims.push_back(
            {t.bit, t.name, [this, &t] {
                 // The expected values go up to 255 and down to -2, which an 8-bit target would
                 // clamp. The target is made in the check because Audit has just replaced the
                 // device.
                 Surface* rt = FloatTarget();
                 const VertexElement e[] = {{0, 0, DeclFloat3, 0, DeclUsagePosition, 0},
                                            {0, 12, t.type, 0, DeclUsageTexCoord, 0},
                                            DeclEnd};
                 VertexDeclaration* d = nullptr;
                 ASSERT_EQ(device->CreateVertexDeclaration(e, &d), Ok);
                 Own(d);
                 // The vertex is built by hand: 12 bytes of position, then the element at offset
                 // 12 as the declaration says. Its total size, which differs from type to type, is
                 // the stride of the draw.
                 std::vector<uint8_t> v(12 + t.bytes.size());
                 const float pos[3] = {0, 0, 0.5f};
                 std::memcpy(v.data(), pos, 12);
                 std::memcpy(v.data() + 12, t.bytes.data(), t.bytes.size());
                 device->SetVertexDeclaration(d);
                 device->SetVertexShader(
                     Vs("vs_3_0\ndcl_position v0\ndcl_texcoord v1\n"
                        "dcl_position o0\ndcl_texcoord o1\nmov o0, v0\n"
                        "mov o1, v1\n"));
                 device->SetPixelShader(Ps("ps_3_0\ndcl_texcoord v0\nmov oC0, v0\n"));
                 // One vertex is enough: drawn as a point 8 pixels wide in the middle of the
                 // target, it covers the pixel that is read, with the same value across the point.
                 device->SetRenderState(RsPointSize, FloatBits(8.0f));
                 ASSERT_EQ(device->DrawPrimitiveUP(PtPointList, 1, v.data(), uint32_t(v.size())), Ok);
                 EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), t.want, 1e-4f));
             }});
    Audit("declTypes", caps.declTypes, declClaims);
    // A quad small enough that its four vertices see the same light, magnified over the target.
    auto lit = [&](const Light& l, ColorValue diffuse, float z) {
        device->SetRenderState(RsLighting, 1);
        // With no ambient light and only light 0 enabled, the pixel shows the diffuse term of that
        // one light.
        device->SetRenderState(RsAmbient, 0);
        Material m{};
        m.diffuse = diffuse;
        device->SetMaterial(&m);
        device->SetLight(0, &l);
        device->LightEnable(0, 1);
        Matrix proj = Scale(100, 100, 1);
        device->SetTransform(TsProjection, &proj);
        const float e = 0.01f;
        // The normals point to negative z, towards the viewer. A light that shines along positive
        // z therefore meets the surface head on, and its full strength counts.
        NVertex v[4] = {
            {-e, e, z, 0, 0, -1}, {e, e, z, 0, 0, -1}, {-e, -e, z, 0, 0, -1}, {e, -e, z, 0, 0, -1}};
        device->SetFVF(FvfXyz | FvfNormal);
        Clear();
        EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(NVertex)), Ok);
    };
    Audit("vertexProcessingCaps", caps.vertexProcessingCaps,
          {{0x1, "TEXGEN",
            [&] {
                // Camera-space positions as coordinates: x from -1 to 1 across the quad.
                ShowTexture(Tex(2, 1, {0xFFFF0000, 0xFF00FF00}));
                // The vertices of ColorQuad carry no texture coordinates at all, so the lookup can
                // work only if the coordinates are generated from the position.
                device->SetTextureStageState(0, TssTexCoordIndex, TciCameraSpacePosition);
                device->SetSamplerState(0, SampAddressU, AddrClamp);
                Clear();
                ColorQuad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF);
                EXPECT_EQ(Pixel(16, 32), 0xFFFF0000u);  // x < 0: clamped to the first texel
                EXPECT_EQ(Pixel(56, 32), 0xFF00FF00u);  // x 0.77: the second
            }},
           {0x2, "MATERIALSOURCE7",
            [&] {
                device->SetRenderState(RsLighting, 1);
                device->SetRenderState(RsAmbient, 0xFFFFFFFF);
                // The material's own ambient is blue and the vertex colour is green, so the hue
                // tells which source was used. Under white ambient light the chosen colour is seen
                // in full.
                device->SetRenderState(RsAmbientMaterialSource, McsColor1);
                Material m{};
                m.ambient = {0, 0, 1, 1};
                device->SetMaterial(&m);
                Clear();
                ColorQuad(-1, -1, 1, 1, 0.5f, 0xFF00FF00);  // the vertex colour stands in for the ambient
                EXPECT_EQ(Pixel(32, 32) & 0xFFFFFF, 0x00FF00u);
            }},
           {0x8, "DIRECTIONALLIGHTS",
            [&] {
                Light l{};
                l.type = LightDirectional;
                l.diffuse = {1, 1, 1, 1};
                l.direction = {0, 0, 1};
                // Full white light along the normal times the green material gives pure green, so
                // the comparison can be exact.
                lit(l, {0, 1, 0, 1}, 0.5f);
                EXPECT_EQ(Pixel(32, 32), 0xFF00FF00u);
            }},
           {0x10, "POSITIONALLIGHTS",
            [&] {
                Light l{};
                l.type = LightPoint;
                l.diffuse = {1, 1, 1, 1};
                l.position = {0, 0, 0};
                l.range = 100;
                l.attenuation1 = 4;  // 1 / (4 d): a half at distance 0.5
                // The light sits at the origin, half a unit in front of the quad. The other
                // attenuation terms are 0, so the strength is 1 / (4 * 0.5) = 0.5 of the red
                // material.
                lit(l, {1, 0, 0, 1}, 0.5f);
                EXPECT_TRUE(Near(Pixel(32, 32), Argb(1, 0.5f, 0, 0)));
            }},
           {0x20, "LOCALVIEWER",
            [&] {
                // A highlight from a light along +z: with the local viewer the eye direction varies
                // over the quad and the corners lose it; without it they keep it.
                device->SetRenderState(RsSpecularEnable, 1);
                Light l{};
                l.type = LightDirectional;
                l.specular = {1, 1, 1, 1};
                l.direction = {0, 0, 1};
                Material m{};
                m.specular = {1, 1, 1, 1};
                // The high power makes the highlight narrow. At a corner (1, 1, 0.5) seen from the
                // origin, the normal and the half-way vector meet at a cosine of about 0.816, and
                // its 50th power is nearly 0. With a fixed eye direction the cosine is 1 and the
                // highlight full.
                m.power = 50;
                device->SetRenderState(RsLighting, 1);
                device->SetMaterial(&m);
                device->SetLight(0, &l);
                device->LightEnable(0, 1);
                NVertex v[4] = {{-1, 1, 0.5f, 0, 0, -1},
                                {1, 1, 0.5f, 0, 0, -1},
                                {-1, -1, 0.5f, 0, 0, -1},
                                {1, -1, 0.5f, 0, 0, -1}};
                device->SetFVF(FvfXyz | FvfNormal);
                // The same vertices, light and material are drawn twice and only the viewer state
                // differs, so the change at pixel (1, 1) can be put down to it.
                for (uint32_t local : {1u, 0u}) {
                    device->SetRenderState(RsLocalViewer, local);
                    Clear();
                    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(NVertex)), Ok);
                    if (local)
                        EXPECT_LT(Ch(Pixel(1, 1), 16), 0x20);
                    else
                        EXPECT_EQ(Ch(Pixel(1, 1), 16), 0xFF);
                }
            }},
           {0x100, "TEXGEN_SPHEREMAP", [&] {
                // A normal (1, -1, -1) / sqrt 3 seen along +z reflects the eye ray to r = (2, -2, 1) / 3:
                // m = 2 |r - (0, 0, 1)| = 4 / sqrt 3, so (u, v) = (r.x / m + 1/2, -r.y / m + 1/2), 0.79 each.
                Texture* t = Tex(2, 2, {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFF00FF00});
                ShowTexture(t);
                device->SetTextureStageState(0, TssTexCoordIndex, TciSphereMap);
                // The worked reflection above assumes the same eye ray for all points, which is
                // the case only with the local viewer off.
                device->SetRenderState(RsLocalViewer, 0);
                // The factor gives the normal (1, -1, -1) unit length, as the reflection formula
                // requires.
                const float n = 1 / std::sqrt(3.0f);
                NVertex v[4] = {{-1, 1, 0.5f, n, -n, -n},
                                {1, 1, 0.5f, n, -n, -n},
                                {-1, -1, 0.5f, n, -n, -n},
                                {1, -1, 0.5f, n, -n, -n}};
                device->SetFVF(FvfXyz | FvfNormal);
                Clear();
                ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(NVertex)), Ok);
                // Coordinates of about 0.79 each fall on the lower right texel, the only green
                // one. Coordinates that miss in either axis read red.
                EXPECT_EQ(Pixel(32, 32), 0xFF00FF00u);
            }}});
}

// ============================================================================================
// Texture operations
// ============================================================================================

TEST_F(CapsTest, TextureOpCaps) {
    // The three alphas, 0x80, 0x60 and 0xA0, differ, so blending by the wrong one is seen in the
    // colour.
    const uint32_t texel = 0x80C04020, diffuse = 0x60408060, factor = 0xA0206080;
    const float t[4] = {Unit(texel, 16), Unit(texel, 8), Unit(texel, 0), Unit(texel, 24)};
    const float d[4] = {Unit(diffuse, 16), Unit(diffuse, 8), Unit(diffuse, 0), Unit(diffuse, 24)};
    const float k[4] = {Unit(factor, 16), Unit(factor, 8), Unit(factor, 0), Unit(factor, 24)};
    // Arguments: arg1 TEXTURE, arg2 DIFFUSE, arg0 TFACTOR; the documented result per channel (NaN
    // for an operation whose result is not worked out here).
    auto result = [&](uint32_t op, int i) -> float {
        float a1 = t[i], a2 = d[i], a0 = k[i];
        switch (op) {
            case TopSelectArg1:
                return a1;
            case TopSelectArg2:
                return a2;
            case TopModulate:
                return a1 * a2;
            case TopModulate2x:
                return 2 * a1 * a2;
            case TopModulate4x:
                return 4 * a1 * a2;
            case TopAdd:
                return a1 + a2;
            case TopAddSigned:
                return a1 + a2 - 0.5f;
            case TopAddSigned2x:
                return 2 * (a1 + a2 - 0.5f);
            case TopSubtract:
                return a1 - a2;
            case TopAddSmooth:
                return a1 + a2 - a1 * a2;
            case TopBlendDiffuseAlpha:
                return a1 * d[3] + a2 * (1 - d[3]);
            case TopBlendTextureAlpha:
                return a1 * t[3] + a2 * (1 - t[3]);
            case TopBlendFactorAlpha:
                return a1 * k[3] + a2 * (1 - k[3]);
            case TopBlendTextureAlphaPm:
                return a1 + a2 * (1 - t[3]);
            case TopBlendCurrentAlpha:
                return a1 * d[3] + a2 * (1 - d[3]);  // current at stage 0 is the diffuse
            case TopModulateAlphaAddColor:
                // These four operations mix alpha into the colour of the same stage, so the
                // channels differ: colour follows the formula, while index 3 just returns the
                // texture's alpha.
                return i == 3 ? a1 : a1 + t[3] * a2;
            case TopModulateColorAddAlpha:
                return i == 3 ? a1 : a1 * a2 + t[3];
            case TopModulateInvAlphaAddColor:
                return i == 3 ? a1 : (1 - t[3]) * a2 + a1;
            case TopModulateInvColorAddAlpha:
                return i == 3 ? a1 : (1 - a1) * a2 + t[3];
            case TopDotProduct3: {
                // The arguments stand for signed numbers with 0.5 as their zero, and the factor 4
                // makes up for halving both. The one sum is returned for each channel, alpha
                // included.
                float dot = 4 * ((t[0] - 0.5f) * (d[0] - 0.5f) + (t[1] - 0.5f) * (d[1] - 0.5f) +
                                 (t[2] - 0.5f) * (d[2] - 0.5f));
                return dot;
            }
            case TopMultiplyAdd:
                return a0 + a1 * a2;
            case TopLerp:
                // Argument 0, the texture factor, is the weight: 1 gives argument 1 and 0 gives
                // argument 2, separately for each channel.
                return a0 * a1 + (1 - a0) * a2;
            default:
                // NaN marks an operation without a formula, so no row is made for it. A normal
                // number such as -1 would not do, since real results can be negative.
                return std::nanf("");
        }
    };
    // The operations the documentation gives for colour only: their alpha selects the texture's.
    auto colourOnly = [](uint32_t op) {
        return op == TopModulateAlphaAddColor || op == TopModulateColorAddAlpha ||
               op == TopModulateInvAlphaAddColor || op == TopModulateInvColorAddAlpha;
    };
    // The list is indexed by the operation's number minus 1, so it also has to hold the names of
    // operations without a check, such as PREMODULATE, to keep the later ones in place.
    const char* names[] = {"DISABLE",
                           "SELECTARG1",
                           "SELECTARG2",
                           "MODULATE",
                           "MODULATE2X",
                           "MODULATE4X",
                           "ADD",
                           "ADDSIGNED",
                           "ADDSIGNED2X",
                           "SUBTRACT",
                           "ADDSMOOTH",
                           "BLENDDIFFUSEALPHA",
                           "BLENDTEXTUREALPHA",
                           "BLENDFACTORALPHA",
                           "BLENDTEXTUREALPHAPM",
                           "BLENDCURRENTALPHA",
                           "PREMODULATE",
                           "MODULATEALPHA_ADDCOLOR",
                           "MODULATECOLOR_ADDALPHA",
                           "MODULATEINVALPHA_ADDCOLOR",
                           "MODULATEINVCOLOR_ADDALPHA",
                           "BUMPENVMAP",
                           "BUMPENVMAPLUMINANCE",
                           "DOTPRODUCT3",
                           "MULTIPLYADD",
                           "LERP"};
    std::vector<Claim> claims;
    // Has a row of its own because there is no formula in the arguments to compare with: a
    // disabled first stage leaves the vertex colour, alpha included, untouched.
    claims.push_back({1u << (TopDisable - 1), "DISABLE", [&] {
                          // Stage 0 disabled: the diffuse colour goes through.
                          device->SetTextureStageState(0, TssColorOp, TopDisable);
                          AlphaTarget();
                          device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
                          DrawQuad(0, 0, 16, 16, diffuse);
                          EXPECT_TRUE(Near(Pixel(8, 8), diffuse));
                      }});
    for (uint32_t op = TopSelectArg1; op <= TopLerp; ++op) {
        if (std::isnan(result(op, 0))) continue;  // a claim of it fails the audit
        // The operation number is copied, as it changes with the loop, while the colours and
        // helper lambdas are referred to: they live until the audit at the end of the test has
        // run.
        claims.push_back({1u << (op - 1), names[op - 1], [&, op] {
                              AlphaTarget();
                              device->SetTexture(0, Tex(1, 1, {texel}));
                              device->SetRenderState(RsTextureFactor, factor);
                              device->SetTextureStageState(0, TssColorOp, op);
                              // Colour-only operations would not be valid for alpha, so the alpha
                              // stage selects the texture's alpha instead. The expected value for
                              // alpha is put right to match after the formula has run.
                              device->SetTextureStageState(0, TssAlphaOp,
                                                           colourOnly(op) ? TopSelectArg1 : op);
                              device->SetTextureStageState(0, TssColorArg1, TaTexture);
                              device->SetTextureStageState(0, TssColorArg2, TaDiffuse);
                              device->SetTextureStageState(0, TssColorArg0, TaTFactor);
                              device->SetTextureStageState(0, TssAlphaArg1, TaTexture);
                              device->SetTextureStageState(0, TssAlphaArg2, TaDiffuse);
                              device->SetTextureStageState(0, TssAlphaArg0, TaTFactor);
                              device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
                              DrawQuad(0, 0, 16, 16, diffuse);
                              float w[4];
                              // Argb clamps and packs the four values, so overflow in an ADD or a
                              // negative SUBTRACT is compared with what an 8-bit target can hold.
                              for (int i = 0; i < 4; ++i) w[i] = result(op, i);
                              if (colourOnly(op)) w[3] = t[3];
                              EXPECT_TRUE(Near(Pixel(8, 8), Argb(w[3], w[0], w[1], w[2]))) << names[op - 1];
                          }});
    }
    Audit("textureOpCaps", caps.textureOpCaps, claims);
}

// ============================================================================================
// Limits
// ============================================================================================

TEST_F(CapsTest, LimitsTheDeviceReportsAreReached) {
    {
        SCOPED_TRACE("maxTextureBlendStages and maxSimultaneousTextures: each stage adds its texture");
        ASSERT_EQ(caps.maxTextureBlendStages, 8u);
        ASSERT_EQ(caps.maxSimultaneousTextures, 8u);
        for (uint32_t s = 0; s < 8; ++s) {
            // Each texture adds 0x10 to one channel, chosen by the stage number modulo 3. Eight
            // stages give blue and green three times and red twice, 0x203030, so a stage left out
            // lowers its channel by 0x10.
            device->SetTexture(s, Tex(1, 1, {0xFF000000u | (0x10u << (s % 3 * 8))}));
            device->SetTextureStageState(s, TssColorOp, s ? TopAdd : TopSelectArg1);
            device->SetTextureStageState(s, TssColorArg1, TaTexture);
            device->SetTextureStageState(s, TssColorArg2, TaCurrent);
            // The quad has a single coordinate set, so the stages are told to share set 0; by
            // default each would look for the set of its own number.
            device->SetTextureStageState(s, TssTexCoordIndex, 0);
        }
        Clear();
        TexQuad(0, 0, 64, 64, 0, 0, 1, 1);
        EXPECT_EQ(Pixel(32, 32), 0xFF203030u);  // stages 0 3 6 blue, 1 4 7 green, 2 5 red
    }
    FreshDevice();
    {
        SCOPED_TRACE("maxActiveLights: eight lights add up");
        ASSERT_EQ(caps.maxActiveLights, 8u);
        device->SetRenderState(RsLighting, 1);
        device->SetRenderState(RsAmbient, 0);
        Material m{};
        m.diffuse = {1, 1, 1, 1};
        device->SetMaterial(&m);
        // The lights are equal, so their sum is 8 * 0.1 = 0.8 in red and 8 * 0.05 = 0.4 in green.
        // One light missing would lower red by about 25 levels, far more than the tolerance of 3.
        for (uint32_t i = 0; i < 8; ++i) {
            Light l{};
            l.type = LightDirectional;
            l.diffuse = {0.1f, 0.05f, 0, 1};
            l.direction = {0, 0, 1};
            device->SetLight(i, &l);
            device->LightEnable(i, 1);
        }
        NVertex v[4] = {{-1, 1, 0.5f, 0, 0, -1},
                        {1, 1, 0.5f, 0, 0, -1},
                        {-1, -1, 0.5f, 0, 0, -1},
                        {1, -1, 0.5f, 0, 0, -1}};
        device->SetFVF(FvfXyz | FvfNormal);
        Clear();
        ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(NVertex)), Ok);
        EXPECT_TRUE(Near(Pixel(32, 32), Argb(1, 0.8f, 0.4f, 0)));
    }
    FreshDevice();
    {
        SCOPED_TRACE("maxUserClipPlanes: six planes each cut their side");
        ASSERT_EQ(caps.maxUserClipPlanes, 6u);
        // x > -0.5, x < 0.5, y > -0.5, y < 0.5, z > 0.1, z < 0.9: a square in the middle.
        const float planes[6][4] = {{1, 0, 0, 0.5f},  {-1, 0, 0, 0.5f}, {0, 1, 0, 0.5f},
                                    {0, -1, 0, 0.5f}, {0, 0, 1, -0.1f}, {0, 0, -1, 0.9f}};
        for (uint32_t i = 0; i < 6; ++i) device->SetClipPlane(i, planes[i]);
        // One bit for each plane; 0x3F switches on planes 0 to 5. Setting a plane alone does not
        // make it cut.
        device->SetRenderState(RsClipPlaneEnable, 0x3F);
        Clear();
        ColorQuad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF);
        EXPECT_EQ(Pixel(32, 32), 0xFFFFFFFFu);
        EXPECT_EQ(Pixel(4, 32), 0xFF000000u);
        EXPECT_EQ(Pixel(60, 32), 0xFF000000u);
        EXPECT_EQ(Pixel(32, 4), 0xFF000000u);
        EXPECT_EQ(Pixel(32, 60), 0xFF000000u);
        // The depth 0.05 fails z - 0.1 >= 0, so the green quad is cut away whole and the white
        // from before must remain. The depth test is off and could not have hidden it.
        ColorQuad(-1, -1, 1, 1, 0.05f, 0xFF00FF00);  // before the near plane
        EXPECT_EQ(Pixel(32, 32), 0xFFFFFFFFu);
    }
    FreshDevice();
    {
        SCOPED_TRACE("maxVertexBlendMatrices: four weights over four world matrices");
        ASSERT_EQ(caps.maxVertexBlendMatrices, 4u);
        for (uint32_t i = 0; i < 4; ++i) {
            // Matrix 1 moves by 1 in x and matrix 2 by 1 in y, while 0 and 3 stay identities. With
            // weights of 0.25, the sum moves the quad by 0.25 in both directions.
            Matrix w = Translate(i == 1 ? 1.0f : 0, i == 2 ? 1.0f : 0, 0);
            device->SetTransform(TsWorldMatrix(i), &w);
        }
        // Three weights are stored in the vertex and blend four matrices; the last weight is what
        // is missing from 1, here 1 - 0.75 = 0.25.
        device->SetRenderState(RsVertexBlend, Vbf3Weights);
        struct B {
            float x, y, z, w[3];
            uint32_t color;
        };
        // Weights 0.25 each: x and y move by a quarter; the fourth matrix takes the rest.
        B q[4] = {{-0.5f, 0, 0.5f, {0.25f, 0.25f, 0.25f}, 0xFFFFFFFF},
                  {0, 0, 0.5f, {0.25f, 0.25f, 0.25f}, 0xFFFFFFFF},
                  {-0.5f, -0.5f, 0.5f, {0.25f, 0.25f, 0.25f}, 0xFFFFFFFF},
                  {0, -0.5f, 0.5f, {0.25f, 0.25f, 0.25f}, 0xFFFFFFFF}};
        device->SetFVF(FvfXyzB3 | FvfDiffuse);
        Clear();
        ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(B)), Ok);
        EXPECT_EQ(Pixel(28, 28), 0xFFFFFFFFu);  // the quad moved from (-0.5..0, -0.5..0) by 0.25
        // This pixel is inside the quad where it was before blending and outside it afterwards, so
        // a device that ignored the weights would leave it white.
        EXPECT_EQ(Pixel(18, 40), 0xFF000000u);
    }
    FreshDevice();
    if (caps.maxVertexBlendMatrixIndex > 0) {
        SCOPED_TRACE("maxVertexBlendMatrixIndex: the highest index blends");
        uint32_t top = caps.maxVertexBlendMatrixIndex;
        // Only the matrix with the highest index moves anything. Had the index been ignored or cut
        // short, the quad would stay at the left edge and the pixel tested below would be black.
        Matrix w = Translate(0.5f, 0.5f, 0);
        device->SetTransform(TsWorldMatrix(top), &w);
        device->SetRenderState(RsIndexedVertexBlendEnable, 1);
        // With zero weights in the vertex, a single matrix counts in full, and the first of the
        // four index bytes says which. The index is stored in one byte, so it can be 255 at most.
        device->SetRenderState(RsVertexBlend, Vbf0Weights);
        struct B {
            float x, y, z;
            uint8_t indices[4];
            uint32_t color;
        };
        B q[4] = {};
        const float corners[4][2] = {{-1, 0}, {-0.5f, 0}, {-1, -0.5f}, {-0.5f, -0.5f}};
        for (int i = 0; i < 4; ++i)
            q[i] = {corners[i][0], corners[i][1], 0.5f, {uint8_t(top), 0, 0, 0}, 0xFFFFFFFF};
        device->SetFVF(FvfXyzB1 | FvfLastBetaUByte4 | FvfDiffuse);
        Clear();
        ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(B)), Ok);
        EXPECT_EQ(Pixel(28, 28), 0xFFFFFFFFu);  // (-1..-0.5, -0.5..0) moved by (0.5, 0.5)
    }
    FreshDevice();
    {
        SCOPED_TRACE("maxPointSize: a point that large");
        float size = std::min(caps.maxPointSize, 64.0f);
        ASSERT_GE(caps.maxPointSize, 64.0f);
        // The point is drawn at the full reported size, but the pixel read is worked out from at
        // most 64, the width of the target: 32 - 32 + 1 = 1, next to the left edge.
        device->SetRenderState(RsPointSize, FloatBits(caps.maxPointSize));
        TlVertex p{32, 32, 0.5f, 1, 0xFFFFFFFF, 0, 0};
        device->SetFVF(TlFvf);
        Clear();
        ASSERT_EQ(device->DrawPrimitiveUP(PtPointList, 1, &p, sizeof(TlVertex)), Ok);
        EXPECT_EQ(Pixel(int(32 - size / 2 + 1), 32), 0xFFFFFFFFu);
    }
    FreshDevice();
    {
        SCOPED_TRACE("maxTextureWidth and maxTextureHeight: textures of that size sample");
        // One direction at a time is taken to the limit with the other at 1, which keeps the
        // memory small: a full square of that size would be very large.
        for (bool wide : {true, false}) {
            uint32_t w = wide ? caps.maxTextureWidth : 1, h = wide ? 1 : caps.maxTextureHeight;
            Texture* t = nullptr;
            ASSERT_EQ(device->CreateTexture(w, h, 1, 0, FmtA8R8G8B8, PoolManaged, &t, nullptr), Ok);
            Own(t);
            LockedRect l{};
            ASSERT_EQ(t->LockRect(0, &l, nullptr, 0), Ok);
            // Writes a single row or a single column: along the row a step is 4 bytes, down the
            // column it is the pitch. Only the last texel is green, so the lookup has to reach the
            // very end.
            for (uint32_t i = 0; i < w * h; ++i)
                *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(l.bits) +
                                             (wide ? i * 4 : i * uint32_t(l.pitch))) =
                    i + 1 == w * h ? 0xFF00FF00 : 0xFFFF0000;
            t->UnlockRect(0);
            ShowTexture(t);
            Clear();
            // Just under 1, so that the address does not wrap to the first texel. In a texture
            // 16384 wide it lands at about 16383.998, still in the last texel.
            TexQuad(0, 0, 64, 64, 0.9999999f, 0.9999999f, 0.9999999f, 0.9999999f);
            EXPECT_EQ(Pixel(32, 32), 0xFF00FF00u) << (wide ? "width" : "height");
        }
    }
    FreshDevice();
    {
        SCOPED_TRACE("maxTextureRepeat: coordinates that far still wrap to the texel");
        ShowTexture(Tex(2, 1, {0xFFFF0000, 0xFF00FF00}));
        // A quarter below a whole number leaves the fraction 0.75, the right texel. For a limit of
        // 8192 that is 8191.75, which a float holds exactly, so a failure would come from the
        // device's own precision.
        float u = float(caps.maxTextureRepeat) - 0.25f;
        Clear();
        TexQuad(0, 0, 64, 64, u, 0.5f, u, 0.5f);
        EXPECT_EQ(Pixel(32, 32), 0xFF00FF00u);
    }
    FreshDevice();
    {
        SCOPED_TRACE("maxStreams: sixteen streams feed one vertex shader");
        ASSERT_EQ(caps.maxStreams, 16u);
        std::vector<VertexElement> e;
        e.push_back({0, 0, DeclFloat3, 0, DeclUsagePosition, 0});
        // Streams 1 to 15 hold one float each and become texture coordinates 0 to 14, so that each
        // has its own usage index and its own input register in the shader.
        for (uint16_t s = 1; s < 16; ++s)
            e.push_back({s, 0, DeclFloat1, 0, DeclUsageTexCoord, uint8_t(s - 1)});
        e.push_back(DeclEnd);
        VertexDeclaration* d = nullptr;
        ASSERT_EQ(device->CreateVertexDeclaration(e.data(), &d), Ok);
        Own(d);
        const float pos[3] = {0, 0, 0.5f};
        device->SetStreamSource(0, Buffer(pos, 12, PoolManaged), 0, 12);
        std::string vs = "vs_3_0\ndcl_position v0\n";
        for (int s = 1; s < 16; ++s) {
            const float one = float(s);
            // The value in stream s is s itself, and Buffer copies it before the local goes away.
            // One vertex is drawn, so 4 bytes are enough for a stream.
            device->SetStreamSource(uint32_t(s), Buffer(&one, 4, PoolManaged), 0, 4);
            vs += "dcl_texcoord" + std::to_string(s - 1) + " v" + std::to_string(s) + "\n";
        }
        vs += "dcl_position o0\ndcl_texcoord o1\nmov o0, v0\nmov r0, v1.x\n";
        // The first value is copied to the four components and the rest are added, so the target
        // holds 120 throughout. Losing a stream or reading one twice changes the sum.
        for (int s = 2; s < 16; ++s) vs += "add r0, r0, v" + std::to_string(s) + ".x\n";
        vs += "mov o1, r0\n";
        Surface* rt = FloatTarget();
        device->SetVertexDeclaration(d);
        device->SetVertexShader(Vs(vs));
        device->SetPixelShader(Ps("ps_3_0\ndcl_texcoord v0\nmov oC0, v0\n"));
        device->SetRenderState(RsPointSize, FloatBits(8.0f));
        ASSERT_EQ(device->DrawPrimitive(PtPointList, 0, 1), Ok);
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {120, 120, 120, 120}));  // 1 + 2 + ... + 15
    }
    FreshDevice();
    {
        SCOPED_TRACE("maxStreamStride: vertices that far apart");
        // The four vertices are spread out at the largest stride with zeros between them, so the
        // buffer has four strides in it and a smaller step would hit those zeros.
        std::vector<uint8_t> bytes(caps.maxStreamStride * 4);
        std::vector<TlVertex> q = FullQuad(0xFF0080FF);
        for (int i = 0; i < 4; ++i)
            std::memcpy(&bytes[size_t(i) * caps.maxStreamStride], &q[size_t(i)], sizeof(TlVertex));
        VertexBuffer* vb = Buffer(bytes.data(), uint32_t(bytes.size()), PoolManaged);
        Clear();
        DrawBuffer(vb, caps.maxStreamStride, TlFvf, PtTriangleStrip, 2);
        EXPECT_EQ(Pixel(32, 32), 0xFF0080FFu);
    }
    FreshDevice();
    {
        SCOPED_TRACE(
            "maxVertexIndex: 32-bit indices past 16 bits (the 24-bit limit itself would take a "
            "vertex buffer of hundreds of megabytes)");
        ASSERT_GE(caps.maxVertexIndex, 0xFFFFu);
        // The filler vertices lie off the target. The triangle uses indices 0x10000, 0x10001 and
        // 0; cut to 16 bits these would be 0, 1 and 0, a triangle without area, and the pixel
        // would stay black.
        std::vector<TlVertex> v(0x10002, TlVertex{-100, -100, 0.5f, 1, 0xFFFFFFFF, 0, 0});
        std::vector<TlVertex> q = FullQuad(0xFFFFFFFF);
        v[0x10000] = q[0], v[0x10001] = q[1], v[0] = q[2];
        const uint32_t idx[3] = {0x10000, 0x10001, 0};
        device->SetFVF(TlFvf);
        Clear();
        ASSERT_EQ(device->DrawIndexedPrimitiveUP(PtTriangleList, 0, uint32_t(v.size()), 1, idx, FmtIndex32,
                                                 v.data(), sizeof(TlVertex)),
                  Ok);
        EXPECT_EQ(Pixel(8, 8), 0xFFFFFFFFu);
    }
    FreshDevice();
    {
        SCOPED_TRACE("maxPrimitiveCount: one draw of that many points");
        std::vector<TlVertex> points(caps.maxPrimitiveCount, TlVertex{-100, -100, 0.5f, 1, 0xFFFFFFFF, 0, 0});
        // All points but the last lie outside the target, so the green pixel appears only if the
        // draw went through to the end of the count.
        points.back() = TlVertex{10, 10, 0.5f, 1, 0xFF00FF00, 0, 0};
        VertexBuffer* vb = Buffer(points.data(), uint32_t(points.size() * sizeof(TlVertex)), PoolManaged);
        Clear();
        DrawBuffer(vb, sizeof(TlVertex), TlFvf, PtPointList, caps.maxPrimitiveCount);
        EXPECT_EQ(Pixel(10, 10), 0xFF00FF00u);
    }
    FreshDevice();
    {
        SCOPED_TRACE("guard band: pre-transformed vertices as far out as it reaches");
        // Stays one pixel inside the reported band on each side. The quad is far larger than the
        // target, so its corners must come through without wrapping or overflow for both opposite
        // corner pixels to be covered.
        const float l = caps.guardBandLeft + 1, t = caps.guardBandTop + 1, r = caps.guardBandRight - 1,
                    b = caps.guardBandBottom - 1;
        TlVertex quad[4] = {{l, t, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                            {r, t, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                            {l, b, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                            {r, b, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
        device->SetFVF(TlFvf);
        Clear();
        ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, quad, sizeof(TlVertex)), Ok);
        EXPECT_EQ(Pixel(63, 63), 0xFFFFFFFFu);
        EXPECT_EQ(Pixel(0, 0), 0xFFFFFFFFu);
    }
    FreshDevice();
    {
        SCOPED_TRACE("maxVertexW: a vertex that deep in a perspective projection");
        // The far plane is placed at the largest w, and the quad at half of it, where w equals z.
        // With a view of 90 degrees, a quad from -z to z fills the target at that depth.
        Matrix proj = Perspective(float(M_PI) / 2, 1, 1, caps.maxVertexW);
        device->SetTransform(TsProjection, &proj);
        float z = caps.maxVertexW / 2;
        Clear();
        ColorQuad(-z, -z, z, z, z, 0xFF00FFFF);
        EXPECT_EQ(Pixel(32, 32), 0xFF00FFFFu);
    }
    FreshDevice();
    {
        SCOPED_TRACE("numSimultaneousRts: one");
        EXPECT_EQ(caps.numSimultaneousRts, 1u);
        Surface* rt = nullptr;
        ASSERT_EQ(device->CreateRenderTarget(4, 4, FmtA8R8G8B8, 0, 0, 0, &rt, nullptr), Ok);
        Own(rt);
        // Targets are numbered from 0, so with one allowed, slot 1 is the first past the limit and
        // must be refused with an error, not ignored.
        EXPECT_EQ(device->SetRenderTarget(1, rt), ErrInvalidCall);
    }
    FreshDevice();
    {
        SCOPED_TRACE("maxAnisotropy: a sampler at that degree draws");
        // A degree of 1 means no anisotropic filtering, and then there is nothing to draw. The
        // texture is a single colour, so the block shows that the setting is accepted and samples
        // correctly, not how well it filters.
        if (caps.maxAnisotropy > 1) {
            ShowTexture(Tex(1, 1, {0xFF804020}));
            device->SetSamplerState(0, SampMinFilter, TexfAnisotropic);
            device->SetSamplerState(0, SampMaxAnisotropy, caps.maxAnisotropy);
            Clear();
            TexQuad(0, 0, 64, 64, 0, 0, 1, 1);
            EXPECT_EQ(Pixel(32, 32), 0xFF804020u);
        }
    }
}

// ============================================================================================
// Shaders
// ============================================================================================

TEST_F(CapsTest, ShaderCaps) {
    // One float target serves the whole test. That is why both audits below pass false for a fresh
    // device: a new one would take the target and the bound texture away.
    Surface* rt = FloatTarget();
    // Draws the shader over the target and compares one pixel within 1e-4. The text is added to
    // the message, since many of the shaders are put together in loops. The shader is taken off
    // afterwards for the next check.
    auto runsPixel = [&](const std::string& text, Float4 want) {
        device->SetPixelShader(Ps(text));
        DrawClipQuad();
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), want, 1e-4f)) << text;
        device->SetPixelShader(nullptr);
    };
    // The result goes from the vertex shader's first texture coordinate through a pixel shader
    // that only copies it into the float target, so values outside 0 to 1 are seen as they are.
    auto runsVertex = [&](const std::string& text, Float4 want) {
        device->SetVertexShader(Vs(text));
        device->SetPixelShader(Ps("ps_3_0\ndcl_texcoord v0\nmov oC0, v0\n"));
        DrawCentrePoint();
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), want, 1e-4f)) << text;
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    };
    EXPECT_EQ(caps.vertexShaderVersion, 0xFFFE0300u);
    EXPECT_EQ(caps.pixelShaderVersion, 0xFFFF0300u);
    {
        SCOPED_TRACE("maxVertexShaderConst: the last constant register");
        // Registers are counted from 0, so the last one is the limit minus 1. Four different
        // values show that the whole register arrives, in order.
        SetVsConst(caps.maxVertexShaderConst - 1, {1, 2, 3, 4});
        runsVertex("vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord o1\nmov o0, v0\nmov o1, c" +
                       std::to_string(caps.maxVertexShaderConst - 1) + "\n",
                   {1, 2, 3, 4});
    }
    {
        SCOPED_TRACE("pixelShader1xMaxValue: ps_1_x keeps values up to it");
        // Constants of the 1.x shaders are limited to 1, so the large value is made by the x8
        // modifier, held at the claimed maximum and scaled by 1 / 16 to be read. For a maximum of
        // 8, the result is 0.5. The check fits maxima up to 8, as the modifier gives no more.
        SetPsConst(1, {1, 1, 1, 1});
        SetPsConst(2, {0.0625f, 0.0625f, 0.0625f, 0.0625f});
        float m = caps.pixelShader1xMaxValue;
        runsPixel("ps_1_4\nmov_x8 r0, c1\nmul r0, r0, c2\n", {m / 16, m / 16, m / 16, m / 16});
    }
    Audit("vs20Caps", caps.vs20Caps[0],
          {{Vs20CapsPredication, "PREDICATION",
            [&] {
                // The predicate is set where c0 is above 0, which is true for x only. The register
                // starts at 0 and the predicated move writes 1, so just the first component
                // changes.
                SetVsConst(0, {1, -1, 0, 0});
                runsVertex(
                    "vs_2_x\ndcl_position v0\nsetp_gt p0, c0, c0.z\nmov r0, c0.z\n(p0) mov r0, c0.x\n"
                    "mov oPos, v0\nmov oT0, r0\n",
                    {1, 0, 0, 0});
            }}},
          false);
    {
        SCOPED_TRACE("vs_2_x limits: temporaries, static and dynamic flow-control depth");
        EXPECT_EQ(caps.vs20Caps[2], 32u);
        // Uses r31, the last of the 32 temporaries, as a plain carrier of the constant.
        runsVertex("vs_2_x\ndcl_position v0\ndef c0, 1, 0, 0, 0\nmov r31, c0\nmov oPos, v0\nmov oT0, r31\n",
                   {1, 0, 0, 0});
        std::string nested =
            "vs_2_x\ndcl_position v0\ndefi i0, 2, 0, 1, 0\ndef c0, 1, 0, 0, 0\nmov r0, c0.y\n";
        // Each rep runs twice, so the innermost add runs 2 to the power of the depth: 16 times at
        // a depth of 4. The result proves that each level was really repeated and not just
        // accepted.
        for (uint32_t i = 0; i < caps.vs20Caps[3]; ++i) nested += "rep i0\n";
        nested += "add r0, r0, c0.x\n";
        for (uint32_t i = 0; i < caps.vs20Caps[3]; ++i) nested += "endrep\n";
        nested += "mov oPos, v0\nmov oT0, r0\n";
        float runs = float(1u << caps.vs20Caps[3]);
        runsVertex(nested, {runs, runs, runs, runs});
        std::string dynamic = "vs_2_x\ndcl_position v0\ndef c0, 1, 0, 0, 0\nmov r0, c0.y\n";
        // The conditions compare 1 with 0 and are all true, so the innermost move is reached only
        // if each nested branch is taken. Until then the register holds 0.
        for (uint32_t i = 0; i < caps.vs20Caps[1]; ++i) dynamic += "if_gt c0.x, c0.y\n";
        dynamic += "mov r0, c0.x\n";
        for (uint32_t i = 0; i < caps.vs20Caps[1]; ++i) dynamic += "endif\n";
        dynamic += "mov oPos, v0\nmov oT0, r0\n";
        runsVertex(dynamic, {1, 1, 1, 1});
    }
    // Black and blue in the upper row, green and red in the lower one. The texture and its clamped
    // addressing stay bound for the pixel shader checks that follow.
    Texture* tex = Own(MakeTexture(2, 2, {0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000}));
    device->SetTexture(0, tex);
    device->SetSamplerState(0, SampAddressU, AddrClamp);
    device->SetSamplerState(0, SampAddressV, AddrClamp);
    Audit("ps20Caps", caps.ps20Caps[0],
          {{Ps20CapsArbitrarySwizzle, "ARBITRARYSWIZZLE",
            [&] {
                SetPsConst(0, {0.1f, 0.2f, 0.3f, 0.4f});
                // c0.wzyx gives (0.4, 0.3, 0.2, 0.1), and reading that as yxwz gives (0.3, 0.4,
                // 0.1, 0.2). Neither order is one of the simple replications.
                runsPixel("ps_2_x\nmov r0, c0.wzyx\nmov oC0, r0.yxwz\n", {0.3f, 0.4f, 0.1f, 0.2f});
            }},
           {Ps20CapsGradientInstructions, "GRADIENTINSTRUCTIONS",
            [&] {
                // t0 runs 0..1 over 8 pixels: its x grows by 1/8 a pixel.
                runsPixel("ps_2_x\ndcl t0\ndsx r0, t0\nmov oC0, r0.xxxx\n", {0.125f, 0.125f, 0.125f, 0.125f});
            }},
           {Ps20CapsPredication, "PREDICATION",
            [&] {
                SetPsConst(0, {1, -1, 0, 0});
                // The same test as for the vertex shader, run in the pixel shader: only x passes
                // the comparison and takes the value 1.
                runsPixel("ps_2_x\nsetp_gt p0, c0, c0.z\nmov r0, c0.z\n(p0) mov r0, c0.x\nmov oC0, r0\n",
                          {1, 0, 0, 0});
            }},
           {Ps20CapsNoDependentReadLimit, "NODEPENDENTREADLIMIT",
            [&] {
                // Five lookups, each at coordinates read by the one before (all land on texel (1, 1):
                // red, whose (r, 0) is the next coordinate, clamped into the last column).
                SetPsConst(0, {0.9f, 0.9f, 0, 0});
                std::string ps = "ps_2_x\ndcl_2d s0\nmov r0, c0\n";
                // The red texel's 1 is added to c0, so the next coordinate is (1.9, 0.9), clamped
                // to the same texel. The closing lookup then depends on a chain of five before it,
                // and a break in the chain would lead to another colour.
                for (int i = 0; i < 5; ++i) ps += "texld r0, r0, s0\nadd r0, r0.xxxx, c0\n";
                ps += "texld r0, r0, s0\nmov oC0, r0\n";
                runsPixel(ps, {1, 0, 0, 1});
            }},
           {Ps20CapsNoTexInstructionLimit, "NOTEXINSTRUCTIONLIMIT",
            [&] {
                // More lookups than ps_2_0's 32 texture instructions.
                SetPsConst(0, {0.9f, 0.9f, 0, 0});
                SetPsConst(1, {0.02f, 0.02f, 0.02f, 0.02f});
                std::string ps = "ps_2_x\ndcl_2d s0\nmov r1, c0.z\nmov r2, c0\n";
                // Each of the 40 lookups reads the red texel, (1, 0, 0, 1), and adds 0.02 of it:
                // 40 * 0.02 = 0.8 in red and alpha. The count shows in the sum, so a lookup left
                // out would be seen.
                for (int i = 0; i < 40; ++i) ps += "texld r0, r2, s0\nmad r1, r0, c1, r1\n";
                ps += "mov oC0, r1\n";
                runsPixel(ps, {0.8f, 0, 0, 0.8f});
            }}},
          false);
    {
        SCOPED_TRACE("ps_2_x limits: temporaries, flow control, instruction slots");
        EXPECT_EQ(caps.ps20Caps[2], 32u);
        runsPixel("ps_2_x\ndef c0, 1, 0, 0, 1\nmov r31, c0\nmov oC0, r31\n", {1, 0, 0, 1});
        std::string slots = "ps_2_x\ndef c0, 0.001, 0, 0, 0\nmov r0, c0.y\n";
        // One mov at each end and the adds between them fill the slots exactly: with 512 slots
        // there are 510 adds and a sum of 0.51. The def line sets a constant and takes no slot.
        for (uint32_t i = 0; i + 2 < caps.ps20Caps[4]; ++i) slots += "add r0, r0, c0.x\n";
        slots += "mov oC0, r0\n";
        float sum = 0.001f * float(caps.ps20Caps[4] - 2);
        device->SetPixelShader(Ps(slots));
        DrawClipQuad();
        // Hundreds of additions of 0.001, which a float cannot hold exactly, build up a rounding
        // error, so the tolerance is ten times that of the other checks.
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {sum, sum, sum, sum}, 1e-3f));
        device->SetPixelShader(nullptr);
    }
    {
        SCOPED_TRACE("shader model 3 slots and executed instructions");
        std::string vs =
            "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord o1\ndef c0, 0.001, 0, 0, 0\n"
            "mov o0, v0\nmov r0, c0.y\n";
        // Two moves before the adds and one after them take three slots, hence the 3 here and in
        // the expected sum; the declarations and the constant do not count.
        for (uint32_t i = 0; i + 3 < caps.maxVertexShader30InstructionSlots; ++i) vs += "add r0, r0, c0.x\n";
        vs += "mov o1, r0\n";
        float sum = 0.001f * float(caps.maxVertexShader30InstructionSlots - 3);
        device->SetVertexShader(Vs(vs));
        device->SetPixelShader(Ps("ps_3_0\ndcl_texcoord v0\nmov oC0, v0\n"));
        DrawCentrePoint();
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {sum, sum, sum, sum}, 1e-3f));
        // A loop of 255 runs of 250 instructions: 63750 executed, within the claimed count.
        ASSERT_GE(caps.maxVShaderInstructionsExecuted, 63750u + 10);
        std::string loop =
            "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord o1\ndefi i0, 255, 0, 0, 0\n"
            "def c0, 1, 0, 0, 0\nmov o0, v0\nmov r0, c0.y\nrep i0\n";
        // Adds whole ones, so the result is the number of adds that were run, and 63750 is held
        // exactly by a float. Few slots are used, which sets the executed count apart from the
        // slot limit tested above.
        for (int i = 0; i < 250; ++i) loop += "add r0, r0, c0.x\n";
        loop += "endrep\nmov o1, r0\n";
        device->SetVertexShader(Vs(loop));
        DrawCentrePoint();
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {63750, 63750, 63750, 63750}));
        std::string ps = "ps_3_0\ndef c0, 0.001, 0, 0, 0\nmov r0, c0.y\n";
        for (uint32_t i = 0; i + 2 < caps.maxPixelShader30InstructionSlots; ++i) ps += "add r0, r0, c0.x\n";
        ps += "mov oC0, r0\n";
        // The loop shader must go before runsPixel draws its quad, which is made for
        // fixed-function vertex processing.
        device->SetVertexShader(nullptr);
        float psum = 0.001f * float(caps.maxPixelShader30InstructionSlots - 2);
        runsPixel(ps, {psum, psum, psum, psum});
    }
}

}  // namespace
}  // namespace korvo::gfx::test
