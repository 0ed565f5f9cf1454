// The X reader's fuzz corpus, made by our own writers, run as the fuzz target runs it: every seed
// loads, and a fixed run of mutations neither crashes nor reads past the bytes. With
// KORVO_WRITE_CORPUS set to a folder the seeds are written there for fuzz_xfile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "support/fuzzing.h"
#include "xfile_corpus.h"

namespace korvo::mesh {
namespace {

TEST(XFuzzCorpus, SeedsLoadAndMutationsAreSafe) {
    const auto seeds = test::XCorpus();
    korvo::test::WriteSeedsWhenAsked(seeds, "x", ".x");
    for (const auto& s : seeds) {
        Mesh m;
        std::string error;
        EXPECT_TRUE(LoadXMeshFromMemory(s.data(), s.size(), &m, &error)) << error;
    }
    std::mt19937 rng(24);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> b = seeds[size_t(rng()) % seeds.size()];
        for (int e = 0, n = 1 + int(rng() % 4); e < n && b.size() > 16; ++e) {
            const size_t at = 16 + size_t(rng()) % (b.size() - 16);
            switch (rng() % 3) {
                case 0:
                    b[at] = uint8_t(rng());
                    break;
                case 1:
                    b.resize(at);
                    break;
                default:
                    b.insert(b.begin() + long(at), b[at]);
                    break;
            }
        }
        Mesh m;
        LoadXMeshFromMemory(b.data(), b.size(), &m);
    }
}

}  // namespace
}  // namespace korvo::mesh
