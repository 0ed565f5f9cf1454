// Model files: the native extension in any case, dispatch to converters by prefix (each free
// entry called, also after a failure), names without extension, missing files, saving that never
// replaces a file and leaves nothing behind, cloning, the data folder, and single meshes in X
// files (a saved mesh loads back equal; a missing file leaves the pointer).
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <memory>

#include "model_builder.h"
#include "objects_fixture.h"
#include "platform/os/os.h"
#include "support/support.h"

namespace korvo::objects {
namespace {

class Files : public test::ObjectsTest {
  protected:
    void TearDown() override {
        for (ModelConverter& c : ModelConverters)
            c.convert = nullptr, c.freeBlock = nullptr, c.setCoreData = nullptr, c.handsOverBlock = false,
            c.failure = nullptr, c.found = nullptr;
        ObjectsTest::TearDown();
    }
    std::string Saved(const std::string& name) {
        const std::string path = folder.File(name);
        ObjectRecord o;
        o.rootFrame = test::MakeFrame("saved", test::MakeFvfMesh(4, 2));
        EXPECT_TRUE(SaveObjectToFile(path.c_str(), &o));
        return path;
    }
    std::vector<std::string> Listing() {
        std::vector<std::string> names;
        if (DIR* d = opendir(folder.path().c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.' || std::strlen(e->d_name) > 2) names.push_back(e->d_name);
            closedir(d);
        }
        names.erase(std::remove(names.begin(), names.end(), ".."), names.end());
        names.erase(std::remove(names.begin(), names.end(), "."), names.end());
        return names;
    }
    test::ScratchFolder folder;
};

struct ConverterLog {
    static inline int converts = 0, frees = 0;
    static inline uint8_t* handedOut = nullptr;
    static inline uint8_t* freed = reinterpret_cast<uint8_t*>(0x1);
    static inline std::vector<uint8_t> block;
    static inline bool succeed = true;
    static inline ObjectRecord* object = nullptr;  // a converter's own object until its free entry
};

TEST_F(Files, DispatchByExtension) {
    const std::string native = Saved("model.KMO");
    ObjectRecord* o = nullptr;
    ASSERT_TRUE(LoadObjectFromFile(native.c_str(), &o));
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->rootFrame->name, "saved");
    delete o;
    // The X converter's entry takes every extension beginning with x.
    ObjectRecord sample;
    sample.rootFrame = test::MakeFrame("converted");
    ConverterLog::block = test::SaveToBytes(&sample);
    // The converter hands out a block of its own even when it fails (a part-built one); its free
    // entry releases whatever it is given, so a block not handed back leaks.
    ModelConverters[0].convert = [](const char*, uint8_t** block, uint32_t* size) {
        ++ConverterLog::converts;
        ConverterLog::handedOut = new uint8_t[ConverterLog::block.size()];
        std::memcpy(ConverterLog::handedOut, ConverterLog::block.data(), ConverterLog::block.size());
        *block = ConverterLog::handedOut;
        *size = uint32_t(ConverterLog::block.size());
        return ConverterLog::succeed;
    };
    ModelConverters[0].freeBlock = [](uint8_t* block) {
        ++ConverterLog::frees;
        ConverterLog::freed = block;
        delete[] block;
    };
    for (const char* name : {"a.X", "b.xof"}) {
        folder.Write(name, "anything");
        ASSERT_TRUE(LoadObjectFromFile(folder.File(name).c_str(), &o)) << name;
        EXPECT_STREQ(o->rootFrame->name, "converted");
        delete o;
        EXPECT_EQ(ConverterLog::freed, ConverterLog::handedOut);
    }
    EXPECT_EQ(ConverterLog::converts, 2);
    EXPECT_EQ(ConverterLog::frees, 2);
    ConverterLog::succeed = false;
    EXPECT_FALSE(LoadObjectFromFile(folder.File("a.X").c_str(), &o));
    EXPECT_EQ(Error(), 7018);
    EXPECT_EQ(ConverterLog::frees, 3);
    EXPECT_EQ(ConverterLog::freed, ConverterLog::handedOut) << "the failed converter's block goes back to it";
    // A converter that is not in the program yet: the load fails.
    folder.Write("m.md2", "anything");
    EXPECT_FALSE(LoadObjectFromFile(folder.File("m.md2").c_str(), &o));
    EXPECT_EQ(Error(), 7018);
    // A name whose only '.' is its first character has no extension and matches no converter.
    folder.Write(".hidden", "anything");
    EXPECT_FALSE(LoadObjectFromFile((folder.path() + "/.hidden").c_str(), &o));
    EXPECT_EQ(Error(), 7018);
    // A missing file records 105. A converter whose model is named by a file that need not exist
    // (MD3: a folder of parts) says whether the model is there; until it is in, the file must be.
    EXPECT_FALSE(LoadObjectFromFile(folder.File("gone.kmo").c_str(), &o));
    EXPECT_EQ(Error(), 105);
    EXPECT_FALSE(LoadObjectFromFile(folder.File("gone.md3").c_str(), &o));
    EXPECT_EQ(Error(), 105);
    ASSERT_STREQ(ModelConverters[2].prefix, "md3");
    ModelConverters[2].found = [](const char*) { return false; };
    EXPECT_FALSE(LoadObjectFromFile(folder.File("gone.md3").c_str(), &o));
    EXPECT_EQ(Error(), 105);
    ModelConverters[2].found = [](const char*) { return true; };
    EXPECT_FALSE(LoadObjectFromFile(folder.File("gone.md3").c_str(), &o));
    EXPECT_EQ(Error(), 7018) << "found, but no converter to read it";
    EXPECT_EQ(o, nullptr);
    // A native file that is not a model fails with 7018.
    folder.Write("broken.kmo", "not a model");
    EXPECT_FALSE(LoadObjectFromFile(folder.File("broken.kmo").c_str(), &o));
    EXPECT_EQ(Error(), 7018);
}

TEST_F(Files, AConverterOfTheLibrarysBlocksHandsItsBlockOver) {
    // The converter writes its block with the library's writer: the load parses that block itself
    // (no copy), and the free entry runs with null, releasing only the converter's object.
    ObjectRecord sample;
    sample.rootFrame = test::MakeFrame("handed over");
    ConverterLog::converts = ConverterLog::frees = 0;
    ModelConverters[0].handsOverBlock = true;
    ModelConverters[0].convert = [](const char*, uint8_t** block, uint32_t* size) {
        ++ConverterLog::converts;
        ConverterLog::object = new ObjectRecord;
        ConverterLog::object->rootFrame = test::MakeFrame("handed over");
        const bool ok = SaveObjectToModelBlock(ConverterLog::object, block, size);
        ConverterLog::handedOut = *block;
        return ok;
    };
    ModelConverters[0].freeBlock = [](uint8_t* block) {
        ++ConverterLog::frees;
        ConverterLog::freed = block;
        FreeModelBlock(block);
        delete ConverterLog::object;
        ConverterLog::object = nullptr;
    };
    folder.Write("a.x", "anything");
    uint8_t* block = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(ConvertModelFile(folder.File("a.x").c_str(), "x", &block, &size));
    EXPECT_EQ(block, ConverterLog::handedOut);
    EXPECT_EQ(ConverterLog::freed, nullptr);
    EXPECT_EQ(test::SaveToBytes(&sample), std::vector<uint8_t>(block, block + size));
    FreeModelBlock(block);
    // The next load writes into the same memory, as the block's memory is kept for it.
    ObjectRecord* o = nullptr;
    ASSERT_TRUE(LoadObjectFromFile(folder.File("a.x").c_str(), &o));
    EXPECT_STREQ(o->rootFrame->name, "handed over");
    delete o;
    EXPECT_EQ(ConverterLog::handedOut, block);
    EXPECT_EQ(ConverterLog::converts, 2);
    EXPECT_EQ(ConverterLog::frees, 2);
}

TEST_F(Files, TheModelBlockMemoryIsKeptForOneBlockAtATime) {
    // A freed block's memory serves the next block that fits, and grows for one that does not.
    uint8_t* first = NewModelBlock(1000);
    ASSERT_NE(first, nullptr);
    FreeModelBlock(first);
    uint8_t* again = NewModelBlock(900);
    EXPECT_EQ(again, first);
    // While it is lent out, a second block is memory of its own, freed for good.
    uint8_t* second = NewModelBlock(100);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, again);
    std::memset(second, 7, 100);
    FreeModelBlock(second);
    FreeModelBlock(again);
    uint8_t* grown = NewModelBlock(1 << 20);
    ASSERT_NE(grown, nullptr);
    std::memset(grown, 1, 1 << 20);
    FreeModelBlock(grown);
    EXPECT_EQ(NewModelBlock(1 << 20), grown);
    FreeModelBlock(grown);
    // A block past the kept size is never the kept memory; the kept memory stays for the next.
    uint8_t* huge = NewModelBlock(KeptModelBlockBytes + 1);
    if (huge) {
        EXPECT_NE(huge, grown);
        FreeModelBlock(huge);
    }
    EXPECT_EQ(NewModelBlock(10), grown);
    FreeModelBlock(grown);
    FreeModelBlock(nullptr);
}

TEST_F(Files, SavingNeverReplacesAFile) {
    const std::string path = Saved("keep.kmo");
    const auto before = os::ReadWholeFile(path);
    ObjectRecord other;
    other.rootFrame = test::MakeFrame("other");
    EXPECT_FALSE(SaveObjectToFile(path.c_str(), &other));
    EXPECT_EQ(Error(), 106);
    EXPECT_EQ(os::ReadWholeFile(path), before);
    // The writer leaves nothing beside the file; a write into a folder that is not there fails
    // and leaves no file.
    EXPECT_EQ(Listing(), std::vector<std::string>{"keep.kmo"});
    EXPECT_FALSE(SaveObjectToFile(folder.File("no/such/folder/m.kmo").c_str(), &other));
    EXPECT_FALSE(WriteModelFile(path.c_str(), reinterpret_cast<const uint8_t*>("x"), 1, false));
    EXPECT_EQ(os::ReadWholeFile(path), before);
    // Base vertices are written back over the vertices before saving.
    ObjectRecord o;
    o.rootFrame = test::MakeFrame("b", test::MakeFvfMesh(3, 1));
    MeshRecord* m = o.rootFrame->mesh;
    o.meshCount = 1;
    o.meshes = AllocateArray<MeshRecord*>(1);
    o.meshes[0] = m;
    KeepOriginalVertices(m);
    m->vertices[0] ^= 0xFF;
    ASSERT_TRUE(SaveObjectToFile(folder.File("base.kmo").c_str(), &o));
    EXPECT_EQ(std::memcmp(m->vertices, m->baseVertices, 96), 0);
}

TEST_F(Files, CloneAndDataFolder) {
    std::unique_ptr<ObjectRecord> rich(test::MakeRichObject());
    ObjectRecord* copy = nullptr;
    ASSERT_TRUE(CloneObjectRecord(&copy, rich.get()));
    std::unique_ptr<ObjectRecord> owned(copy);
    EXPECT_EQ(test::SaveToBytes(copy), test::SaveToBytes(rich.get()));
    struct Case {
        const char* root;
        const char* folder;
    };
    for (const Case& c :
         {Case{"", "\\"}, Case{"C:\\games", "C:\\games\\"}, Case{"C:\\games\\", "C:\\games\\"}}) {
        std::strcpy(core->rootFolder, c.root);
        BuildTempDataFolder();
        EXPECT_STREQ(DataFolder, c.folder) << c.root;
    }
}

TEST_F(Files, MeshesInXFiles) {
    std::unique_ptr<MeshRecord> mesh(test::MakeFvfMesh(20, 11, 1.25f));
    const std::string path = folder.File("mesh.x");
    ASSERT_TRUE(SaveMeshToX(path.c_str(), mesh.get()));
    MeshRecord* back = nullptr;
    ASSERT_TRUE(LoadMeshFromX(path.c_str(), &back));
    ASSERT_NE(back, nullptr);
    std::unique_ptr<MeshRecord> owned(back);
    EXPECT_EQ(back->fvf, mesh->fvf);
    EXPECT_EQ(back->vertexSize, 32u);
    ASSERT_EQ(back->vertexCount, 20u);
    ASSERT_EQ(back->indexCount, 33u);
    EXPECT_EQ(std::memcmp(back->vertices, mesh->vertices, 20 * 32), 0);
    EXPECT_EQ(std::memcmp(back->indices, mesh->indices, 33 * 2), 0);
    EXPECT_EQ(back->primitiveType, 4);
    EXPECT_EQ(back->drawVertexCount, 20u);
    EXPECT_EQ(back->drawPrimitiveCount, 11u);
    // A declaration mesh with colours keeps positions, colours and texture coordinates.
    std::unique_ptr<MeshRecord> decl(test::MakeDeclarationMesh(6));
    ASSERT_TRUE(SaveMeshToX(folder.File("decl.x").c_str(), decl.get()));
    back = nullptr;
    ASSERT_TRUE(LoadMeshFromX(folder.File("decl.x").c_str(), &back));
    owned.reset(back);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->fvf, uint32_t(gfx::FvfXyz | gfx::FvfDiffuse | gfx::FvfTex1));
    uint32_t colour = 0;
    std::memcpy(&colour, back->vertices + 5 * 24 + 12, 4);
    EXPECT_EQ(colour, 0xFF000000u | 5 * 0x010203u);
    // A missing file leaves the pointer untouched and still returns true.
    MeshRecord* untouched = reinterpret_cast<MeshRecord*>(0x10);
    EXPECT_TRUE(LoadMeshFromX(folder.File("missing.x").c_str(), &untouched));
    EXPECT_EQ(untouched, reinterpret_cast<MeshRecord*>(0x10));
}

}  // namespace
}  // namespace korvo::objects
