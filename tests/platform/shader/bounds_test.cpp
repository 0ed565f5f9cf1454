// What assembling a shader text asks of the heap: macros whose bodies name their parameter many
// times, each handing its body to the next, are refused having taken little, while the same
// macros at a depth whose expansion fits still assemble. The requests are counted by the test
// program's allocator.
#include <gtest/gtest.h>

#include <string>

#include "platform/shader/shader.h"
#include "support/allocation_count.h"
#include "support/fuzzing.h"

namespace korvo::shader {
namespace {

// A vertex shader whose one instruction takes its source from a chain of `depth` function-like
// macros, each passing its argument `copies` times to the next (the last adds them up), so that
// the source grows as copies^depth.
std::string NestedMacros(int depth, int copies) {
    std::string text;
    for (int d = 0; d < depth; ++d) {
        std::string uses;
        for (int c = 0; c < copies; ++c) uses += (c ? "+x" : "x");
        text += "#define M" + std::to_string(d) + "(x) " +
                (d + 1 < depth ? "M" + std::to_string(d + 1) + "(" + uses + ")" : "c[" + uses + "]") + "\n";
    }
    return text + "vs_1_1\nmov oPos, M0(0)\n";
}

TEST(ShaderBounds, MacrosThatMultiplyTheirArgumentsAreRefusedBeforeTheyTakeMuch) {
    // 100^4 copies of the argument: 200 MB of text (and 800 MB for its characters' columns) from
    // 1 KB.
    const std::string text = NestedMacros(4, 100);
    korvo::test::WriteSeedsWhenAsked({std::vector<uint8_t>(text.begin(), text.end())}, "asm_macros_multiply",
                                     ".vsh");
    ASSERT_LT(text.size(), 1200u);
    korvo::test::AllocationCount count;
    const AssembleResult r = Assemble(text);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.errors.find("macro expansion or text too long"), std::string::npos) << r.errors;
    // The bodies made before the bound (256 KB and 64 bytes for each byte of the text, with the
    // column of each character) and little more.
    EXPECT_LT(count.total(), size_t(4) << 20)
        << "asked for " << count.total() << " bytes, at most " << count.largest() << " at once";
}

TEST(ShaderBounds, MacrosThatMultiplyTheirArgumentsWithinTheBoundStillAssemble) {
    // 3^4 = 81 zeros added up: c[0].
    const AssembleResult r = Assemble(NestedMacros(4, 3));
    ASSERT_TRUE(r.ok) << r.errors;
    EXPECT_EQ(r.tokens, Assemble("vs_1_1\nmov oPos, c0\n").tokens);
}

}  // namespace
}  // namespace korvo::shader
