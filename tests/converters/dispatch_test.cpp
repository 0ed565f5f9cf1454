// The converters through the object library: dispatch by extension prefix in any case, an
// extension no converter takes, two conversions of a file giving equal blocks, each block handed
// over in memory kept for the next load, and a conversion that fails half-way leaving its converter
// idle for the next.
#include <gtest/gtest.h>

#include "converters_fixture.h"
#include "model_writers.h"
#include "x_writer.h"

namespace korvo::test {
namespace {

class Dispatch : public ConvertersTest {
  protected:
    struct Format {
        const char* name;
        std::string path;    // a good file
        std::string broken;  // a file that fails half-way
        bool (*idle)();
    };
    std::vector<Format> Formats() {
        std::vector<Format> f;
        const std::string xText = SkinnedBox::File().Text();
        f.push_back({"x", Write("box.x", xText), Write("broken.x", xText.substr(0, xText.size() - 40)),
                     converters::XConverterIdle});
        const std::vector<uint8_t> scene = ThreeDSTestScene().Bytes();
        std::vector<uint8_t> badScene = scene;
        badScene.resize(scene.size() - 30);
        f.push_back({"3ds", Write("scene.3ds", scene), Write("broken.3ds", badScene),
                     converters::ThreeDSConverterIdle});
        const std::vector<uint8_t> md2 = MD2Grid(3, 4).Bytes();
        f.push_back({"md2", Write("grid.md2", md2),
                     Write("broken.md2", std::vector<uint8_t>(md2.begin(), md2.end() - 50)),
                     converters::MD2ConverterIdle});
        const MD3Character c = MD3TestCharacter();
        os::MakeFolders(folder.File("hero"));
        Write("hero/lower.md3", c.lower.Bytes());
        Write("hero/upper.md3", c.upper.Bytes());
        Write("hero/head.md3", c.head.Bytes());
        os::MakeFolders(folder.File("broken"));
        const std::vector<uint8_t> upper = c.upper.Bytes();
        Write("broken/lower.md3", c.lower.Bytes());
        Write("broken/upper.md3", std::vector<uint8_t>(upper.begin(), upper.end() - 20));
        f.push_back(
            {"md3", folder.File("hero.md3"), folder.File("broken.md3"), converters::MD3ConverterIdle});
        const std::vector<uint8_t> mdl = MDLTestModel().Bytes();
        std::vector<uint8_t> badMdl = mdl;
        badMdl.resize(mdl.size() - 800);  // the palette and some pixels gone
        f.push_back(
            {"mdl", Write("box.mdl", mdl), Write("broken.mdl", badMdl), converters::MDLConverterIdle});
        return f;
    }
};

TEST_F(Dispatch, ByExtensionPrefixInAnyCase) {
    const std::string xText = SkinnedBox::File().Text();
    const std::vector<uint8_t> md2 = MD2Grid(2, 1).Bytes();
    // Every extension beginning with x goes to the X converter; md2 in any case to MD2.
    for (const char* name : {"a.X", "a.xof", "a.xyz", "a.x"}) {
        EXPECT_NE(Load(Write(name, xText)), nullptr) << name;
        EXPECT_EQ(Error(), 0) << name;
    }
    for (const char* name : {"a.Md2", "a.MD2", "a.md2x"}) EXPECT_NE(Load(Write(name, md2)), nullptr) << name;
    // The contents must be what the extension says.
    EXPECT_EQ(Load(Write("md2.x", md2)), nullptr);
    EXPECT_EQ(Error(), 7018);
    EXPECT_EQ(Load(Write("x.md2", xText)), nullptr);
    EXPECT_EQ(Error(), 7018);
    // An extension no converter takes: no converter runs, neither its convert nor its free.
    static int calls;
    calls = 0;
    objects::ModelConverter saved[objects::ModelConverterCount];
    std::copy(std::begin(objects::ModelConverters), std::end(objects::ModelConverters), saved);
    for (objects::ModelConverter& c : objects::ModelConverters) {
        c.convert = [](const char*, uint8_t**, uint32_t*) { return ++calls, false; };
        c.freeBlock = [](uint8_t*) { ++calls; };
    }
    uint8_t* block = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(objects::ConvertModelFile(Write("a.obj", xText).c_str(), "obj", &block, &size));
    EXPECT_FALSE(objects::ConvertModelFile(Write("a.m", xText).c_str(), "m", &block, &size));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Load(folder.File("a.obj")), nullptr);
    EXPECT_EQ(Error(), 7018);
    std::copy(std::begin(saved), std::end(saved), objects::ModelConverters);
}

TEST_F(Dispatch, TwiceEqualAndIdleAfterFailure) {
    for (const Format& f : Formats()) {
        const std::vector<uint8_t> first = Block(f.path);
        ASSERT_FALSE(first.empty()) << f.name;
        EXPECT_TRUE(f.idle()) << f.name;  // the free entry ran once the block was handed over
        EXPECT_EQ(Block(f.path), first) << f.name;
        // A conversion that fails in the middle: nothing handed out, the converter idle, and the
        // next conversion as the first.
        EXPECT_TRUE(Block(f.broken).empty()) << f.name;
        EXPECT_TRUE(f.idle()) << f.name;
        EXPECT_EQ(Load(f.broken), nullptr) << f.name;
        EXPECT_EQ(Error(), 7018) << f.name;
        EXPECT_EQ(Block(f.path), first) << f.name;
        // The block parses into the object the file loads as.
        objects::ObjectRecord* parsed = nullptr;
        ASSERT_TRUE(objects::LoadObjectFromBlock(first.data(), first.size(), &parsed)) << f.name;
        delete parsed;
    }
}

TEST_F(Dispatch, EveryConverterHandsItsBlockOverInMemoryKeptForTheNextLoad) {
    for (const Format& f : Formats()) {
        const size_t dot = f.path.rfind('.');
        const std::string extension = f.path.substr(dot + 1);
        uint8_t* first = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(objects::ConvertModelFile(f.path.c_str(), extension.c_str(), &first, &size)) << f.name;
        // The converter has let go of its object before the block is read.
        EXPECT_TRUE(f.idle()) << f.name;
        const std::vector<uint8_t> bytes(first, first + size);
        objects::FreeModelBlock(first);
        uint8_t* again = nullptr;
        ASSERT_TRUE(objects::ConvertModelFile(f.path.c_str(), extension.c_str(), &again, &size)) << f.name;
        EXPECT_EQ(again, first) << f.name << ": a second load writes where the first did";
        EXPECT_EQ(std::vector<uint8_t>(again, again + size), bytes) << f.name;
        objects::FreeModelBlock(again);
    }
}

TEST_F(Dispatch, EntriesCalledDirectly) {
    // Each convert entry runs its own connect and, on failure, its own free: nothing to release.
    uint8_t* block = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 7;
    EXPECT_FALSE(converters::ConvertXFile(nullptr, &block, &size));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(converters::ConvertMD2File(folder.File("none.md2").c_str(), &block, &size));
    EXPECT_FALSE(converters::ConvertMD3File(nullptr, &block, &size));
    EXPECT_FALSE(converters::ConvertMDLFile(folder.File("none.mdl").c_str(), &block, &size));
    EXPECT_FALSE(converters::Convert3DSFile(folder.File("none.3ds").c_str(), &block, &size));
    EXPECT_EQ(block, nullptr);
    // A block handed out is the caller's to free through the converter, which is then idle.
    const std::string path = Write("grid.md2", MD2Grid(2, 1).Bytes());
    ASSERT_TRUE(converters::ConvertMD2File(path.c_str(), &block, &size));
    EXPECT_FALSE(converters::MD2ConverterIdle());
    EXPECT_GT(size, 0u);
    converters::FreeMD2Block(block);
    EXPECT_TRUE(converters::MD2ConverterIdle());
    EXPECT_TRUE(converters::ConnectXConverter() && converters::Connect3DSConverter() &&
                converters::ConnectMD2Converter() && converters::ConnectMD3Converter() &&
                converters::ConnectMDLConverter());
}

}  // namespace
}  // namespace korvo::test
