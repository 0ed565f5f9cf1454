// Mesh texture slots: the name search order (maps\wall.bmp in data\, short names, cut paths), the
// six texture modes with and without subsets and the full-size prefix, slot growth with owned
// textures kept, stage images with and without a texture, owned textures and their references
// (one per slot), copies, cleared pointers, resets with the effect, and deleting the private
// images a mesh loaded while callers' images and images other meshes still name stay.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "draw_fixture.h"
#include "mesh_ops_builder.h"
#include "objects_fixture.h"
#include "platform/imaging/imaging.h"
#include "platform/os/os.h"
#include "support/support.h"

namespace korvo::objects::test {
namespace {

// ---- With recorders in place of the image module ---------------------------------------------

struct Load {
    std::string path;
    int reduction;
};
std::vector<Load> loads;
std::vector<std::string> loadable;  // paths that load: image -(index + 1)
std::vector<int> deleted;

int RecordLoad(const char* path, int reduction) {
    loads.push_back({path, reduction});
    for (size_t i = 0; i < loadable.size(); ++i)
        if (loadable[i] == path) return -int(i) - 1;
    return 0;
}
// Image n has a texture (a stand-in pointer, never used as one) when n is negative or 1..99.
gfx::BaseTexture* FakeTexture(int image) {
    static char pool[200];
    return image != 0 && image < 100 ? reinterpret_cast<gfx::BaseTexture*>(pool + 100 + image) : nullptr;
}

class TextureSlots : public korvo::test::ObjectsTest {
  protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        loads.clear();
        loadable.clear();
        deleted.clear();
        ImageServices& s = Module().images;
        s = ImageServices{};
        s.FindOrLoadImageReduced = RecordLoad;
        s.GetImageTexture = FakeTexture;
        s.GetImageName = [](int image) -> const char* { return image == 7 ? "pics\\seven.png" : nullptr; };
        s.DeleteImageAnyNumber = [](int image) { deleted.push_back(image); };
    }
    static std::vector<std::string> Paths() {
        std::vector<std::string> p;
        for (const Load& l : loads) p.push_back(l.path);
        return p;
    }
    // A mesh of three triangles' vertices with slots named by `names`.
    static MeshRecord* SlottedMesh(const std::vector<const char*>& names) {
        MeshRecord* m = NumberedMesh(gfx::FvfXyz | gfx::FvfTex1, 3);
        m->textureCount = uint32_t(names.size());
        m->textures = new TextureSlot[names.size()];
        for (size_t i = 0; i < names.size(); ++i) CopyName(m->textures[i].fileName, names[i]);
        return m;
    }
};

TEST_F(TextureSlots, NameSearchOrder) {
    struct Case {
        const char* name;
        const char* folder;
        std::vector<std::string> tried;
    };
    const Case cases[] = {
        {"maps\\wall.bmp", "data\\", {"data\\wall.bmp", "data\\wall.dds", "maps\\wall.bmp", "wall.bmp"}},
        {"maps/deep\\a.b", "data\\", {"data\\a.b", "maps/deep\\a.b", "a.b"}},  // 4 characters: no .dds
        {"wall.tga", "", {"wall.tga", "wall.dds", "wall.tga", "wall.tga"}},
        {"x\x01sky.png", nullptr, {"sky.png", "sky.dds", "x\x01sky.png", "sky.png"}},
        {"", "data\\", {}},
    };
    for (const Case& c : cases) {
        loads.clear();
        EXPECT_EQ(LoadTextureByName(c.name, c.folder, 2), 0) << c.name;
        EXPECT_EQ(Paths(), c.tried) << c.name;
        for (const Load& l : loads) EXPECT_EQ(l.reduction, 2);
    }
    EXPECT_EQ(LoadTextureByName(nullptr, "data\\", 0), 0);
    // The first name that loads ends the search.
    loads.clear();
    loadable = {"x", "data\\wall.dds"};
    EXPECT_EQ(LoadTextureByNameFull("maps\\wall.bmp", "data\\"), -2);
    EXPECT_EQ(Paths(), (std::vector<std::string>{"data\\wall.bmp", "data\\wall.dds"}));
    EXPECT_EQ(loads[0].reduction, 0);
    // A folder and name of 260 characters or more are cut to fit a 260-byte path.
    loads.clear();
    LoadTextureByName("wall.bmp", std::string(300, 'f').c_str(), 0);
    EXPECT_EQ(loads[0].path, std::string(259, 'f'));
}

TEST_F(TextureSlots, TextureModesWithoutSubsets) {
    struct Want {
        uint32_t op0, arg10, arg20, op1, arg11, arg21;
        float diffuse, ambient;
    };
    // Slots start with operation 2, arguments 0 and 1; diffuse 0.5 and ambient 0.25.
    const Want modes[6] = {
        {4, 2, 1, 4, 2, 1, 1.0f, 1.0f},   // 0
        {4, 2, 1, 4, 2, 1, 1.0f, 1.0f},   // 1
        {2, 0, 1, 2, 0, 1, 0.5f, 0.25f},  // 2: images only
        {2, 2, 1, 2, 2, 1, 0.5f, 0.25f},  // 3: argument 1 only
        {4, 2, 0, 2, 0, 1, 0.5f, 0.25f},  // 4: slot 0 only
        {4, 2, 1, 4, 2, 1, 1.0f, 1.0f},   // 5
    };
    loadable = {"tex\\one.png", "tex\\two.png"};
    for (int mode = 0; mode < 6; ++mode) {
        MeshRecord* m = SlottedMesh({"one.png", "two.png"});
        for (uint32_t s = 0; s < 2; ++s) m->textures[s].colourArg2 = 1;
        m->material.diffuse = {0.5f, 0.5f, 0.5f, 1};
        m->material.ambient = {0.25f, 0.25f, 0.25f, 1};
        LoadMeshTextures(m, "tex\\", mode);
        const Want& w = modes[mode];
        const TextureSlot* t = m->textures;
        EXPECT_EQ(t[0].imageNumber, -1) << mode;
        EXPECT_EQ(t[1].imageNumber, -2) << mode;
        EXPECT_EQ(t[0].texture, FakeTexture(-1)) << mode;
        EXPECT_EQ(t[0].colourOp, w.op0) << mode;
        EXPECT_EQ(t[0].colourArg1, w.arg10) << mode;
        EXPECT_EQ(t[0].colourArg2, w.arg20) << mode;
        EXPECT_EQ(t[1].colourOp, w.op1) << mode;
        EXPECT_EQ(t[1].colourArg1, w.arg11) << mode;
        EXPECT_EQ(t[1].colourArg2, w.arg21) << mode;
        EXPECT_EQ(m->material.diffuse.r, w.diffuse) << mode;
        EXPECT_EQ(m->material.ambient.r, w.ambient) << mode;
        delete m;
    }
    // A slot whose image cannot be found ends with no image and no texture.
    MeshRecord* m = SlottedMesh({"missing.png"});
    m->textures[0].imageNumber = 5;
    m->textures[0].texture = FakeTexture(5);
    LoadMeshTextures(m, "tex\\", 0);
    EXPECT_EQ(m->textures[0].imageNumber, 0);
    EXPECT_EQ(m->textures[0].texture, nullptr);
    delete m;
}

TEST_F(TextureSlots, NamesWithThePrefixLoadAtFullSize) {
    MeshRecord* m = SlottedMesh({"LevelBank\\lightmaps\\0.dds", "stone.png"});
    LoadMeshTextures(m, "", 2, 4, "levelbank\\lightmaps");
    ASSERT_FALSE(loads.empty());
    for (const Load& l : loads)
        EXPECT_EQ(l.reduction, l.path.find("stone") == std::string::npos ? 0 : 4) << l.path;
    delete m;
}

TEST_F(TextureSlots, TextureModesWithSubsets) {
    loadable = {"b.png"};
    for (int mode : {0, 2, 5}) {
        MeshRecord* m = SlottedMesh({"old.png", "old2.png"});
        m->multiMaterialOn = 1;
        m->multiMaterialCount = 2;
        m->multiMaterials = AllocateArray<MultiMaterialRecord>(2);
        CopyName(m->multiMaterials[0].name, "a.png");
        CopyName(m->multiMaterials[1].name, "b.png");
        for (int i = 0; i < 2; ++i) {
            m->multiMaterials[i].material.diffuse = {0.5f, 0.5f, 0.5f, 1};
            m->multiMaterials[i].material.ambient = {0.25f, 0.25f, 0.25f, 1};
            m->multiMaterials[i].texture = FakeTexture(9);
        }
        LoadMeshTextures(m, "", mode);
        const MultiMaterialRecord* r = m->multiMaterials;
        EXPECT_EQ(r[0].texture, nullptr) << mode;
        EXPECT_EQ(r[1].texture, FakeTexture(-1)) << mode;
        EXPECT_EQ(r[0].material.diffuse.r, 0.5f) << mode;
        EXPECT_EQ(r[1].material.diffuse.r, mode == 0 ? 1.0f : 0.5f) << mode;
        const float ambient = mode == 0 ? 1.0f : mode == 2 || mode == 5 ? 0.25f : 0.5f;
        EXPECT_EQ(r[1].material.ambient.r, ambient) << mode;
        // The first subset that found an image gives the mesh one slot with it.
        ASSERT_EQ(m->textureCount, 1u);
        EXPECT_EQ(m->textures[0].imageNumber, -1);
        EXPECT_EQ(m->textures[0].texture, nullptr);
        EXPECT_EQ(m->textures[0].colourOp, 4u);
        EXPECT_EQ(m->textures[0].colourArg1, 2u);
        EXPECT_EQ(m->materialOn, mode == 5 ? 1 : 0);
        delete m;
    }
}

TEST_F(TextureSlots, SlotsGrowAndTakeStageImages) {
    MeshRecord* m = SlottedMesh({"base.png"});
    m->materialOn = 1;
    SetMeshTexture(m, 3, 0);
    ASSERT_EQ(m->textureCount, 4u);
    EXPECT_STREQ(m->textures[0].fileName, "base.png");  // moved to the front
    for (uint32_t s : {1u, 2u}) {
        const TextureSlot& t = m->textures[s];
        EXPECT_EQ(t.colourOp, 2u);
        EXPECT_EQ(t.addressU, 1u);
        EXPECT_EQ(t.magFilter, 2u);
        EXPECT_EQ(t.fileName[0], 0);
    }
    // No image and so no texture: the slot selects the diffuse colour.
    EXPECT_EQ(m->textures[3].stage, 3u);
    EXPECT_EQ(m->textures[3].colourOp, 2u);
    EXPECT_EQ(m->textures[3].colourArg1, 0u);
    EXPECT_EQ(m->materialOn, 0);
    EXPECT_EQ(core->progressCode, 11016);

    // An image with a texture modulates; a public image's name comes along.
    SetMeshStageImage(m, -1, 7);
    EXPECT_EQ(m->textures[0].imageNumber, 7);
    EXPECT_EQ(m->textures[0].texture, FakeTexture(7));
    EXPECT_EQ(m->textures[0].colourOp, 4u);
    EXPECT_EQ(m->textures[0].colourArg1, 2u);
    EXPECT_EQ(m->textures[0].colourArg2, 0u);
    EXPECT_STREQ(m->textures[0].fileName, "pics\\seven.png");
    EXPECT_EQ(m->textureCount, 4u);

    SetMeshStageImageOp(m, 1, 7, 3, 8);
    EXPECT_EQ(m->textures[1].colourOp, 7u);
    EXPECT_EQ(m->textures[1].colourArg1, 2u);
    EXPECT_EQ(m->textures[1].colourArg2, 1u);
    EXPECT_EQ(m->textures[1].texCoordMode, 3u);
    EXPECT_EQ(m->textures[1].texture, FakeTexture(8));

    // Growth writes its progress code; slots outside the device's stages are refused.
    core->progressCode = 0;
    EXPECT_TRUE(EnsureMeshTextureSlots(m, 2));
    EXPECT_EQ(core->progressCode, 0);
    EXPECT_TRUE(EnsureMeshTextureSlots(m, MaxTextureSlot));
    EXPECT_EQ(core->progressCode, 11013);
    EXPECT_EQ(m->textureCount, 8u);
    EXPECT_FALSE(EnsureMeshTextureSlots(m, 8));
    EXPECT_FALSE(EnsureMeshTextureSlots(m, -2));
    SetMeshStageImage(m, 1000000, 7);
    SetMeshTexture(m, -5, 7);
    EXPECT_EQ(m->textureCount, 8u);
    delete m;

    MeshRecord bare;  // no slot array: -1 resets into one slot
    bare.alphaFactorOn = 1;
    bare.alphaFactor = 0x80000000u;
    SetMeshTexture(&bare, -1, 7);
    EXPECT_EQ(bare.textureCount, 1u);
    EXPECT_EQ(bare.alphaFactorOn, 0);
    EXPECT_EQ(bare.alphaFactor, 0u);
}

TEST_F(TextureSlots, ColourAndClearedReferences) {
    MeshRecord* m = SlottedMesh({"a.png", "b.png"});
    m->textures[0].imageNumber = 3;
    m->textures[0].texture = FakeTexture(3);
    m->textures[0].colourOp = 4;
    m->textures[0].colourArg1 = 2;
    SetMeshColour(m, 0x80FF8000u);
    EXPECT_EQ(m->textures[0].imageNumber, 0);
    EXPECT_EQ(m->textures[0].texture, nullptr);
    EXPECT_EQ(m->textures[0].colourOp, 2u);
    EXPECT_EQ(m->textures[0].colourArg1, 0u);
    EXPECT_EQ(m->materialOn, 1);
    EXPECT_EQ(m->material.diffuse.r, 1.0f);
    EXPECT_NEAR(m->material.diffuse.g, 128 / 255.0f, 1e-6);
    EXPECT_EQ(m->material.ambient.b, 1.0f);
    EXPECT_EQ(m->material.power, 10.0f);

    // Slots and subsets let go of a texture that is about to be released.
    m->textures[1].texture = FakeTexture(4);
    m->multiMaterialCount = 2;
    m->multiMaterials = AllocateArray<MultiMaterialRecord>(2);
    m->multiMaterials[0].texture = FakeTexture(4);
    m->multiMaterials[1].texture = FakeTexture(5);
    ClearMeshTextureReference(m, FakeTexture(4));
    EXPECT_EQ(m->textures[1].texture, nullptr);
    EXPECT_EQ(m->multiMaterials[0].texture, nullptr);
    EXPECT_EQ(m->multiMaterials[1].texture, FakeTexture(5));
    delete m;
}

// An effect that counts its deletions.
int effectsDeleted = 0;
struct CountedEffect : cSpecialEffect {
    ~CountedEffect() override { ++effectsDeleted; }
};

TEST_F(TextureSlots, ResetRemovesTheEffect) {
    effectsDeleted = 0;
    MeshRecord* m = SlottedMesh({"keep.png"});
    m->textures[0].imageNumber = 9;
    m->textures[0].stage = 4;
    m->textures[0].colourOp = 4;
    m->textures[0].colourArg2 = 1;
    m->textures[0].texCoordMode = 2;
    m->hasEffect = 1;
    m->effect = new CountedEffect;
    CopyName(m->effectFile, "fx\\shine.fx");
    ResetMeshTextureSlots(m);
    EXPECT_EQ(effectsDeleted, 1);
    EXPECT_EQ(m->effect, nullptr);
    EXPECT_EQ(m->hasEffect, 0);
    EXPECT_EQ(m->effectFile[0], 0);
    const TextureSlot& t = m->textures[0];
    EXPECT_EQ(t.stage, 0u);
    EXPECT_EQ(t.colourOp, 2u);
    EXPECT_EQ(t.colourArg2, 0u);
    EXPECT_EQ(t.texCoordMode, 0u);
    EXPECT_EQ(t.imageNumber, 9);  // image and name are kept
    EXPECT_STREQ(t.fileName, "keep.png");
    // A shared effect is only let go.
    CountedEffect shared;
    m->hasEffect = 1;
    m->effect = &shared;
    m->effectShared = 1;
    RemoveMeshEffect(m);
    EXPECT_EQ(m->effect, nullptr);
    EXPECT_EQ(m->effectShared, 0);
    EXPECT_EQ(effectsDeleted, 1);
    // Nothing to remove: nothing changes.
    m->hasEffect = 0;
    m->effectShared = 1;
    RemoveMeshEffect(m);
    EXPECT_EQ(m->effectShared, 1);
    delete m;
}

TEST_F(TextureSlots, DeletesOnlyPrivateImagesNoOtherLiveMeshNames) {
    // Object 1's mesh still names image -2; numbered mesh 3 names -4.
    MeshRecord* other = SlottedMesh({"o.png"});
    other->textures[0].imageNumber = -2;
    auto* o = new ObjectRecord;
    o->rootFrame = korvo::test::MakeFrame("root", other);
    ASSERT_TRUE(PublishObject(1, o));
    ASSERT_TRUE(FinishNewObject(1, 1.0f));
    ASSERT_TRUE(GrowMeshTable(3));
    MeshTable[3] = SlottedMesh({"n.png"});
    MeshTable[3]->textures[0].imageNumber = -4;

    MeshRecord* m = SlottedMesh({"a", "b", "c", "d", "e"});
    const int32_t images[5] = {5, -1, -2, -3, -4};  // a caller's image in slot 0
    for (int i = 0; i < 5; ++i) m->textures[i].imageNumber = images[i];
    DeleteMeshTextureImages(m);
    EXPECT_EQ(deleted, (std::vector<int>{-1, -3}));
    EXPECT_EQ(m->textures[1].imageNumber, -1);  // the slots keep their numbers

    // A mesh with subsets: only slot 0, and only a private image.
    deleted.clear();
    m->multiMaterialOn = 1;
    DeleteMeshTextureImages(m);
    EXPECT_TRUE(deleted.empty());
    m->textures[0].imageNumber = -7;
    DeleteMeshTextureImages(m);
    EXPECT_EQ(deleted, (std::vector<int>{-7}));
    delete m;
}

// ---- With the image module and a device ------------------------------------------------------

class TextureSlotsOnDevice : public DrawTest {
  protected:
    void SetUp() override {
        char cwd[4096];
        oldFolder = getcwd(cwd, sizeof cwd) ? cwd : ".";
        ASSERT_EQ(chdir(folder.path().c_str()), 0);
        os::SetDriveRoot(folder.path());
        DrawTest::SetUp();
    }
    void TearDown() override {
        DrawTest::TearDown();
        os::SetDriveRoot("");
        EXPECT_EQ(chdir(oldFolder.c_str()), 0);
    }
    void WriteBmp(const std::string& name, uint32_t colour) {
        imaging::Surface s;
        ASSERT_TRUE(s.Allocate(gfx::FmtA8R8G8B8, 2, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) std::memcpy(static_cast<uint8_t*>(s.Row(y)) + x * 4, &colour, 4);
        ASSERT_TRUE(imaging::SaveSurfaceToFile(folder.File(name), imaging::FileBmp, s.View(), nullptr).ok());
    }
    // A drawable quad with slots named by `names`.
    static MeshRecord* TexturedMesh(const std::vector<const char*>& names) {
        MeshRecord* m = ColouredQuad(0.5f, 0.5f, 0xFFFFFFFFu);
        m->textureCount = uint32_t(names.size());
        m->textures = new TextureSlot[names.size()];
        for (size_t i = 0; i < names.size(); ++i) CopyName(m->textures[i].fileName, names[i]);
        return m;
    }
    // A reference count read without changing it.
    static uint32_t References(gfx::BaseTexture* t) {
        t->AddRef();
        return t->Release();
    }
    korvo::test::ScratchFolder folder;
    std::string oldFolder;
};

TEST_F(TextureSlotsOnDevice, PrivateImagesGoWithTheirLastMesh) {
    WriteBmp("wall.bmp", 0xFF808080u);
    WriteBmp("floor.bmp", 0xFF404040u);
    WriteBmp("mine.bmp", 0xFF202020u);
    image::LoadImageFile("mine.bmp", 5);
    ASSERT_EQ(image::ImageExists(5), 1);
    // Two objects load the wall privately (one image), the first also the floor; the caller's
    // image 5 is in slot 0 of the first.
    MeshRecord* first = TexturedMesh({"wall.bmp", "floor.bmp"});
    MeshRecord* second = TexturedMesh({"maps\\wall.bmp"});
    Add(1, first);
    Add(2, second);
    LoadMeshTextures(first, "", 0);
    LoadMeshTextures(second, "", 0);
    const int32_t wall = first->textures[0].imageNumber, floor = first->textures[1].imageNumber;
    ASSERT_LT(wall, 0);
    ASSERT_LT(floor, 0);
    EXPECT_EQ(second->textures[0].imageNumber, wall);
    EXPECT_NE(first->textures[0].texture, nullptr);
    SetMeshStageImage(first, 2, 5);

    DeleteMeshTextureImages(first);
    EXPECT_EQ(image::ImageExistsAnyNumber(floor), 0);
    EXPECT_EQ(image::ImageExistsAnyNumber(wall), 1);  // the second object still shows it
    EXPECT_EQ(image::ImageExists(5), 1);
    EXPECT_EQ(LastRuntimeError(), 0);
    DeleteObject(1);
    DeleteMeshTextureImages(second);
    EXPECT_EQ(image::ImageExistsAnyNumber(wall), 0);
    // Deleting again finds nothing to delete and records nothing.
    DeleteMeshTextureImages(second);
    EXPECT_EQ(LastRuntimeError(), 0);
}

TEST_F(TextureSlotsOnDevice, OwnedTexturesHoldOneReferencePerSlot) {
    gfx::Texture* cube = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, gfx::FmtA8R8G8B8, gfx::PoolManaged, &cube, nullptr), gfx::Ok);
    // The test keeps its own reference; each slot is handed one more.
    MeshRecord* a = TexturedMesh({"a"});
    MeshRecord* b = TexturedMesh({"b"});
    cube->AddRef();
    SetMeshStageTexture(a, 1, cube);
    cube->AddRef();
    SetMeshStageTexture(b, 1, cube);
    EXPECT_EQ(References(cube), 3u);
    const TextureSlot& t = a->textures[1];
    EXPECT_EQ(t.ownedTexture, cube);
    EXPECT_EQ(t.texture, nullptr);
    EXPECT_EQ(t.imageNumber, 0);
    EXPECT_EQ(t.colourOp, 4u);
    EXPECT_EQ(t.colourArg1, 2u);
    EXPECT_EQ(t.colourArg2, 1u);
    EXPECT_EQ(t.texCoordMode, 2u);
    // Setting the same texture again hands over another reference and gives back the old one.
    cube->AddRef();
    SetMeshStageTexture(a, 1, cube);
    EXPECT_EQ(References(cube), 3u);
    // Copies share it with a reference each; growth keeps it.
    MeshRecord* c = TexturedMesh({"c"});
    CopyMeshTextures(c, a);
    EXPECT_EQ(c->textureCount, 2u);
    EXPECT_EQ(References(cube), 4u);
    ASSERT_TRUE(EnsureMeshTextureSlots(c, 5));
    EXPECT_EQ(c->textures[1].ownedTexture, cube);
    EXPECT_EQ(References(cube), 4u);
    MeshRecord bare;  // no slot array: nothing copied
    CopyMeshTextures(&bare, a);
    EXPECT_EQ(bare.textures, nullptr);
    // A refused slot gives the reference back.
    cube->AddRef();
    SetMeshStageTexture(a, 9, cube);
    EXPECT_EQ(References(cube), 4u);
    // Rebinding the slot to an image or resetting slot 0 releases what the slot owned.
    SetMeshStageImageOp(b, 1, 4, 0, 0);
    EXPECT_EQ(References(cube), 3u);
    delete a;
    delete c;
    EXPECT_EQ(References(cube), 1u);
    SetMeshStageTexture(b, 0, nullptr);
    delete b;
    EXPECT_EQ(cube->Release(), 0u);
}

}  // namespace
}  // namespace korvo::objects::test
