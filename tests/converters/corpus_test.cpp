// The converters' fuzz corpora, made by our own writers, run as the fuzz targets run them: every
// seed converts, and every truncation and a fixed run of bounded mutations (bytes changed,
// values made large or off by one, bytes inserted and removed) neither crashes nor reads past
// the input (the sanitizer build checks that). With KORVO_WRITE_CORPUS set to a folder the seeds
// are written there, one folder a reader, for the fuzz targets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "converters/fuzz_entries.h"
#include "model_writers.h"
#include "platform/os/files.h"
#include "platform/os/os.h"
#include "x_writer.h"

namespace korvo::test {
namespace {

struct Seeds {
    FuzzReader reader;
    const char* folder;
    std::vector<std::vector<uint8_t>> files;
};

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<Seeds> Corpora() {
    const XFile box = SkinnedBox::File();
    const MD3Character c = MD3TestCharacter();
    MDLModel small = MDLTestModel();
    small.textureWidth = 12;
    small.textureHeight = 10;
    // The test scene with a smoothing group for each side of its base and a highlight strength.
    ThreeDSScene sides = ThreeDSTestScene();
    for (size_t f = 0; f < sides.objects[0].faces.size() / 3; ++f)
        sides.objects[0].smoothing.push_back(1u << (f / 2));
    sides.brickStrength = 40;
    // A part laid out as other exporters lay it out: frame records of 104 bytes, the tags last.
    MD3PartFile laidOut = c.lower;
    laidOut.frameSize = 104;
    laidOut.tagsLast = true;
    // Objects named as the X reader would not take them, two of them alike, with keyframer nodes.
    ThreeDSScene named = ThreeDSTestScene();
    named.objects[0].name = "J:\\PSP\\GAM";
    named.objects[1].name = "a#b";
    named.objects.push_back(ThreeDSBox("a_b", {4, 0, 0}, {1, 1, 1}));
    named.objects.push_back(ThreeDSBox("123", {8, 0, 0}, {1, 1, 1}));
    named.nodes[0].name = "J:\\PSP\\GAM";
    named.nodes[1].name = "a#b";
    named.nodes.push_back(named.nodes[1]);
    named.nodes.back().name = "a_b";
    named.nodes.back().parent = -1;
    // A model without triangles, and one without frames (its header still counts the vertices).
    MD2Model bare = MD2Grid(2, 2);
    bare.triangles.clear();
    MD2Model still = MD2Grid(2, 2);
    still.frames.clear();
    std::vector<uint8_t> stillBytes = still.Bytes();
    const int32_t gridVertices = 9;
    std::memcpy(stillBytes.data() + 24, &gridVertices, 4);
    // A still sequence of one frame, and drawing commands of one and two vertices among the others.
    MDLModel held = small;
    held.frames = 1;
    held.bones[0].value[2] = 20;
    held.bones[0].runs[5] = {{{1, 1}, {10}}};
    held.bones[1].runs[0] = {{{1, 1}, {4}}};
    MDLCommand one, two;
    one.vertices = {{0, 0, 0, 0}};
    two.fan = true;
    two.vertices = {{1, 0, 0, 0}, {2, 0, 0, 0}};
    held.meshes[0].commands.insert(held.meshes[0].commands.begin(), one);
    held.meshes[1].commands.insert(held.meshes[1].commands.begin() + 1, two);
    return {
        {FuzzReader::XText,
         "x_text",
         {Bytes(box.Text()), Bytes(GridModel(3).Text()),
          Bytes("xof 0303txt 0032\nMesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\nFrame A { { M } }\n"
                "AnimationSet S { Animation { { A } AnimationKey { 4; 1; 0; 16; "
                "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;; } } }")}},
        {FuzzReader::XBinary, "x_binary", {box.Binary(32), box.Binary(64), GridModel(2).Binary(32)}},
        {FuzzReader::ThreeDS, "3ds", {ThreeDSTestScene().Bytes(), sides.Bytes(), named.Bytes()}},
        {FuzzReader::MD2, "md2", {MD2Grid(3, 3).Bytes(), MD2Grid(1, 1).Bytes(), bare.Bytes(), stillBytes}},
        {FuzzReader::MD3Part,
         "md3_part",
         {c.lower.Bytes(), c.upper.Bytes(), c.head.Bytes(), laidOut.Bytes()}},
        {FuzzReader::MDL, "mdl", {small.Bytes(), held.Bytes()}},
    };
}

void Mutate(std::vector<uint8_t>& b, std::mt19937& rng) {
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits && b.size() > 8; ++e) {
        const size_t at = size_t(rng()) % b.size();
        switch (rng() % 6) {
            case 0:
                b[at] = uint8_t(rng());
                break;
            case 1:  // a 32-bit value made large
                if (at + 4 <= b.size()) {
                    const uint32_t v = uint32_t(rng()) | 0x40000000u;
                    std::memcpy(b.data() + at, &v, 4);
                }
                break;
            case 2:  // a 16- or 32-bit value off by one
                if (at + 4 <= b.size()) {
                    uint32_t v;
                    std::memcpy(&v, b.data() + at, 4);
                    v += (rng() & 1) ? 1 : uint32_t(-1);
                    std::memcpy(b.data() + at, &v, (rng() & 1) ? 4 : 2);
                }
                break;
            case 3:
                b.insert(b.begin() + long(at), uint8_t(rng()));
                break;
            case 4:
                b.erase(b.begin() + long(at));
                break;
            default:  // a digit of the text form changed
                b[at] = uint8_t('0' + rng() % 10);
                break;
        }
    }
}

TEST(ConverterFuzzCorpus, SeedsConvertAndMutationsAreSafe) {
    const auto corpora = Corpora();
    if (const char* dir = std::getenv("KORVO_WRITE_CORPUS")) {
        for (const Seeds& s : corpora) {
            const std::string folder = std::string(dir) + "/" + s.folder;
            os::MakeFolders(folder);
            for (size_t i = 0; i < s.files.size(); ++i)
                os::WriteWholeFile(folder + "/seed" + std::to_string(i), s.files[i].data(),
                                   s.files[i].size());
        }
    }
    std::mt19937 rng(35);
    for (const Seeds& s : corpora) {
        for (const std::vector<uint8_t>& file : s.files) {
            // The seed itself makes an object.
            RunConverterFuzz(s.reader, file.data(), file.size());
            // Every cut (every byte for small files, a stride for larger ones).
            const size_t stride = file.size() / 1500 + 1;
            for (size_t cut = 0; cut < file.size(); cut += stride) {
                std::vector<uint8_t> part(file.begin(), file.begin() + long(cut));
                RunConverterFuzz(s.reader, part.data(), part.size());
            }
        }
        for (int round = 0; round < 1500; ++round) {
            std::vector<uint8_t> b = s.files[size_t(rng()) % s.files.size()];
            Mutate(b, rng);
            RunConverterFuzz(s.reader, b.data(), b.size());
        }
    }
}

// The seeds are what the fuzz targets start from: each makes an object.
TEST(ConverterFuzzCorpus, EverySeedConverts) {
    for (const Seeds& s : Corpora()) {
        for (const std::vector<uint8_t>& file : s.files) {
            switch (s.reader) {
                case FuzzReader::XText:
                case FuzzReader::XBinary: {
                    converters::XConverter x;
                    EXPECT_TRUE(x.Build(file.data(), file.size())) << s.folder;
                    break;
                }
                case FuzzReader::ThreeDS: {
                    std::string text;
                    ASSERT_TRUE(converters::Write3DSAsXText(file.data(), file.size(), &text));
                    converters::XConverter x;
                    EXPECT_TRUE(x.Build(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
                    break;
                }
                case FuzzReader::MD2: {
                    converters::MD2Converter m;
                    EXPECT_TRUE(m.Build(file.data(), file.size()));
                    break;
                }
                case FuzzReader::MD3Part:
                    break;  // converted through the files in the MD3 tests
                case FuzzReader::MDL: {
                    converters::MDLConverter m;
                    EXPECT_TRUE(m.Build(file.data(), file.size(), nullptr, ""));
                    break;
                }
            }
        }
    }
}

}  // namespace
}  // namespace korvo::test
