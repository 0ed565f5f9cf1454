// Object commands seen through the camera loop on the offscreen device: a quad textured from an
// image keeps drawing, untextured, after the image is deleted or replaced (the image module clears
// every slot holding its texture before releasing it), and an object glued to a limb in mode 2
// stands at the limb, then stays there when unglued.
#include <cstring>

#include "draw_fixture.h"
#include "image/image.h"

namespace korvo::objects::test {
namespace {

constexpr uint32_t Red = 0xFFFF0000u;

// A quad of half size h facing -z: position, normal, one texture set; unlit.
MeshRecord* TexturedQuad(float h) {
    auto* m = new MeshRecord;
    m->fvf = korvo::test::FvfPosNormTex;
    m->vertexSize = 32;
    m->vertexCount = m->drawVertexCount = 4;
    m->vertices = AllocateArray<uint8_t>(4 * 32);
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (int k = 0; k < 4; ++k) {
        const float v[8] = {h * corners[k][0],       h * corners[k][1],      0, 0, 0, -1,
                            (corners[k][0] + 1) / 2, (1 - corners[k][1]) / 2};
        std::memcpy(m->vertices + k * 32, v, 32);
    }
    m->indexCount = 6;
    m->indices = AllocateArray<uint16_t>(6);
    const uint16_t i[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(m->indices, i, sizeof i);
    m->drawPrimitiveCount = 2;
    m->lighting = 0;
    return m;
}

// Image n of 4 x 4 texels of one colour; its texture.
gfx::Texture* SolidImage(int n, uint32_t colour) {
    gfx::Texture* t = image::MakeImage(n, 4, 4);
    if (!t) return nullptr;
    gfx::LockedRect r{};
    if (gfx::Succeeded(t->LockRect(0, &r, nullptr, 0))) {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                std::memcpy(static_cast<uint8_t*>(r.bits) + y * r.pitch + x * 4, &colour, 4);
        t->UnlockRect(0);
    }
    return t;
}

using CommandsDraw = DrawTest;

TEST_F(CommandsDraw, ATexturedQuadDrawsOnAfterItsImageGoes) {
    // The image module takes the object library's hook when it is given the core record.
    image::PassCoreData(core);
    camera::PositionCamera(0, 0, 0, -5);
    camera::PointCamera(0, 0, 0, 0);
    MeshRecord* quad = TexturedQuad(1);
    Add(1, quad);
    gfx::Texture* t = SolidImage(1, Red);
    ASSERT_NE(t, nullptr);
    GiveTexture(quad, t, 1);
    EXPECT_TRUE(Near(At(Frame(), 64, 64), Red, 2));

    image::DeleteImage(1);
    EXPECT_EQ(quad->textures[0].texture, nullptr);
    std::vector<uint32_t> screen = Frame();
    EXPECT_FALSE(Near(At(screen, 64, 64), Red, 2));
    EXPECT_FALSE(Near(At(screen, 64, 64), Background, 2));

    // Replacing the image releases the old texture: the slot lets go of it too.
    GiveTexture(quad, SolidImage(1, Red), 1);
    ASSERT_NE(quad->textures[0].texture, nullptr);
    SolidImage(1, 0xFF00FF00u);
    EXPECT_EQ(quad->textures[0].texture, nullptr);
    screen = Frame();
    EXPECT_FALSE(Near(At(screen, 64, 64), Red, 2));
    image::DeleteImage(1);
}

TEST_F(CommandsDraw, GlueModeTwoStandsAtTheLimbAndStaysWhenUnglued) {
    camera::PositionCamera(0, 0, 0, -20);
    camera::PointCamera(0, 0, 0, 0);
    // Object 1: an invisible root far off screen and a limb offset to (4, 0, 0).
    Add(1, ColouredQuad(0.1f, 0.1f, 0xFF000000u), {0, 0, 0});
    auto* limb = korvo::test::MakeFrame("hand");
    ObjectRecord* o = ObjectTable[1];
    limb->parent = o->rootFrame;
    o->rootFrame->firstChild = limb;
    ASSERT_TRUE(FinishNewObject(1, 1.0f));
    OffsetLimb(1, 1, 4, 0, 0);
    Add(2, ColouredQuad(1, 1, Red), {-8, 0, 0});
    GlueObjectToLimb(2, 1, 1, 2);
    EXPECT_EQ(LastRuntimeError(), 0);
    std::vector<uint32_t> screen = Frame();
    EXPECT_TRUE(Near(Seen(screen, {4, 0, 0}), Red, 2));
    EXPECT_FALSE(Near(Seen(screen, {-8, 0, 0}), Red, 2));
    UnglueObject(2);
    // The parent moves on; the unglued object stays where the limb was.
    PositionObject(1, 0, 6, 0);
    screen = Frame();
    EXPECT_TRUE(Near(Seen(screen, {4, 0, 0}), Red, 2));
    EXPECT_FALSE(Near(Seen(screen, {4, 6, 0}), Red, 2));
}

}  // namespace
}  // namespace korvo::objects::test
