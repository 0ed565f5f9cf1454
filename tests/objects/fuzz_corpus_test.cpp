// The model reader's fuzz corpus, made by our own writer, run as the fuzz target runs it: every
// seed loads and writes back the same bytes, and a fixed run of mutations (bytes changed,
// blocks cut, sizes grown) neither crashes nor reads past the buffer. With KORVO_WRITE_CORPUS set
// to a folder the seeds are written there for fuzz_model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "model_builder.h"
#include "objects/objects_internal.h"
#include "support/fuzzing.h"

namespace korvo::objects {
namespace {

std::vector<std::vector<uint8_t>> ModelCorpus() {
    std::vector<std::vector<uint8_t>> seeds;
    ObjectRecord one;
    one.rootFrame = new FrameRecord;
    seeds.push_back(test::SaveToBytes(&one));
    std::unique_ptr<ObjectRecord> rich(test::MakeRichObject());
    seeds.push_back(test::SaveToBytes(rich.get()));
    ObjectRecord decl;
    decl.rootFrame = test::MakeFrame("d", test::MakeDeclarationMesh(9));
    decl.rootFrame->nextSibling = test::MakeFrame("e", test::MakeFvfMesh(6, 4));
    seeds.push_back(test::SaveToBytes(&decl));
    return seeds;
}

// What the fuzz target does with one input.
void RunOne(const std::vector<uint8_t>& bytes) {
    ObjectRecord* o = nullptr;
    if (!LoadObjectFromBlock(bytes.data(), bytes.size(), &o)) return;
    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (SaveObjectToBlock(o, &block, &size)) delete[] block;
    delete o;
}

TEST(ModelFuzzCorpus, SeedsRoundTripAndMutationsAreSafe) {
    const auto seeds = ModelCorpus();
    korvo::test::WriteSeedsWhenAsked(seeds, "model", ".kmo");
    for (const auto& s : seeds) {
        ObjectRecord* o = nullptr;
        ASSERT_TRUE(LoadObjectFromBlock(s.data(), s.size(), &o));
        std::unique_ptr<ObjectRecord> owned(o);
        EXPECT_EQ(test::SaveToBytes(o), s);
    }
    std::mt19937 rng(24);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> b = seeds[size_t(rng()) % seeds.size()];
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = 24 + size_t(rng()) % (b.size() - 24);
            switch (rng() % 4) {
                case 0:
                    b[at] = uint8_t(rng());
                    break;
                case 1:
                    b.resize(at);
                    break;
                case 2:  // a 32-bit value made large
                    if (at + 4 <= b.size()) {
                        const uint32_t v = uint32_t(rng()) | 0x80000000u;
                        std::memcpy(b.data() + at, &v, 4);
                    }
                    break;
                default:  // a value off by one
                    if (at + 4 <= b.size()) {
                        uint32_t v;
                        std::memcpy(&v, b.data() + at, 4);
                        v += (rng() & 1) ? 1 : uint32_t(-1);
                        std::memcpy(b.data() + at, &v, 4);
                    }
                    break;
            }
            if (b.size() <= 24) break;
        }
        RunOne(b);
    }
}

}  // namespace
}  // namespace korvo::objects
